#pragma once

// Commands of the benchmark build of the host only (tulvar-desktop-bench).
#include "../../host/bridge/registry.h"
#include "../../host/platform/shell.h"

#include <chrono>
#include <iostream>

namespace tulvar::host {

inline void registerBenchCommands(bridge::Registry& registry, platform::Shell& shell) {
  // A trivial command: decodes its argument and answers it.
  registry.add("bench_echo", [](const bridge::Args& args) { return bridge::Outcome::ok(args.any("data")); });
  // A command with a large byte argument, decoded the way printer_print_raw decodes its data.
  registry.add("bench_sink", [](const bridge::Args& args) {
    return bridge::Outcome::ok(static_cast<std::int64_t>(args.bytes("data").size()));
  });
  // Called by the injected probe once the client page has painted; the runner reads the line.
  registry.add("bench_painted", [](const bridge::Args&) {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    std::cout << "painted " << now.count() << std::endl;
    return bridge::Outcome::ok();
  });
  // After the first load: two animation frames after "load" means the page has been drawn.
  shell.addInitScript(R"JS(
    window.addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {
      if (!sessionStorage.getItem('bench-painted')) {
        sessionStorage.setItem('bench-painted', '1');
        window.__TULVAR__.invoke('bench_painted', {});
      }
    })));)JS",
                      platform::ScriptScope::OwnDocuments);
}

}  // namespace tulvar::host
