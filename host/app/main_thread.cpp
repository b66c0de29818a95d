/*
 * Lets a worker thread show a dialog through the shell's posted tasks and block until the dialog's
 * callback fires, handing the answer back through a promise.
 */
#include "main_thread.h"

#include <future>
#include <memory>

namespace tulvar::host {

void showMessageAndWait(HostServices& services, const std::string& title, const std::string& text, platform::DialogKind kind) {
  // The promise is shared by the posted task and the callback, so it lives until the last of them
  // finishes; the caller must not be the thread that runs posted tasks.
  auto done = std::make_shared<std::promise<void>>();
  auto closed = done->get_future();
  services.shell.post(
      [&services, title, text, kind, done] { services.dialogs.message(title, text, kind, [done] { done->set_value(); }); });
  closed.wait();
}

bool askAndWait(HostServices& services, const std::string& title, const std::string& text, const std::string& yesLabel,
                const std::string& noLabel, platform::DialogKind kind) {
  auto done = std::make_shared<std::promise<bool>>();
  auto answered = done->get_future();
  services.shell.post([&services, title, text, yesLabel, noLabel, kind, done] {
    services.dialogs.ask(title, text, yesLabel, noLabel, kind, [done](bool yes) { done->set_value(yes); });
  });
  return answered.get();
}

}  // namespace tulvar::host
