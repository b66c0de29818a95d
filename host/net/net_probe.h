#pragma once

#include "../bridge/registry.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tulvar::host {

// Two public DNS resolvers, reached on their DNS port by address, so the probe needs no working DNS.
inline const std::vector<std::string> kProbeTargets = {"1.1.1.1:53", "8.8.8.8:53"};
inline constexpr std::chrono::milliseconds kProbeTimeout{1500};

// Tries a TCP connection to each "address:port" in order, each attempt bounded by `timeout`;
// true at the first one that connects (closed again at once, nothing sent). A target that is
// not a numeric address is skipped.
bool probeTargets(const std::vector<std::string>& targets, std::chrono::milliseconds timeout);

// net_status over the given targets (the product's two, except in tests).
void registerNetCommands(bridge::Registry& registry, const std::vector<std::string>& targets = kProbeTargets);

}  // namespace tulvar::host
