#pragma once

#include <string>
#include <string_view>

namespace tulvar::host {

// The bridge object `window.__TULVAR__` ({invoke, listen}) with the invoke key, the alert and
// confirm overrides and the link handling, for the documents the host serves itself.
std::string bridgeScript(std::string_view origin, std::string_view invokeKey);

// The installation's server address for the client (`window.__TULVAR_CONFIG__`); empty when the
// build's own setting applies.
std::string serverConfigScript(std::string_view apiBaseUrl);

// Delivers a host event to the page's `listen` handlers.
std::string eventScript(std::string_view event);

}  // namespace tulvar::host
