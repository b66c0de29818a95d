#pragma once

#include <functional>
#include <string>

namespace tulvar::platform {

enum class DialogKind { Info, Warning, Error };

// Native message dialogs. Main thread only; both return at once and report through `done`.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void message(const std::string& title, const std::string& text, DialogKind kind, std::function<void()> done) = 0;
  // Two buttons; `done(true)` for the first (accepting) one.
  virtual void ask(const std::string& title, const std::string& text, const std::string& yesLabel, const std::string& noLabel,
                   DialogKind kind, std::function<void(bool)> done) = 0;
};

}  // namespace tulvar::platform
