#pragma once

#include <string>
#include <string_view>

namespace tulvar::host {

// The bridge object `window.__TULVAR__` ({invoke, listen}), the alert and confirm overrides and
// the link handling, for the documents the host serves itself. Runs in the page's script world.
std::string bridgeScript(std::string_view origin);

// The other half of the bridge: holds the invoke key and posts the page's calls to the host.
// Runs in the isolated bridge world (`platform::ScriptWorld::Bridge`).
std::string relayScript(std::string_view origin, std::string_view invokeKey);

// The label of the window a document runs in (`window.__TULVAR_WINDOW__`, frozen), for the
// documents the host serves itself: the client runs its session and device store in the main
// window only.
std::string windowLabelScript(std::string_view origin, std::string_view label);

// The installation's server address for the client (`window.__TULVAR_CONFIG__`); empty when the
// build's own setting applies.
std::string serverConfigScript(std::string_view apiBaseUrl);

// Delivers a host event to the page's `listen` handlers.
std::string eventScript(std::string_view event);

}  // namespace tulvar::host
