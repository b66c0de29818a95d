#pragma once

#include "dialogs.h"

#include <filesystem>

namespace tulvar::platform {

// Test seam: answers dialogs from a script instead of showing them, so flows run unattended.
// Every dialog is appended as one JSON line to <dir>/shown.jsonl; `ask` takes the first line of
// <dir>/answers ("yes" or "no", removed once used; none left means "no").
// Chosen at start-up when TULVAR_TEST_DIALOGS names a folder; never set outside tests.
class ScriptedDialogs : public Dialogs {
 public:
  explicit ScriptedDialogs(std::filesystem::path dir) : dir_(std::move(dir)) {}
  void message(const std::string& title, const std::string& text, DialogKind kind, std::function<void()> done) override;
  void ask(const std::string& title, const std::string& text, const std::string& yesLabel, const std::string& noLabel,
           DialogKind kind, std::function<void(bool)> done) override;

 private:
  void record(const std::string& type, const std::string& title, const std::string& text, DialogKind kind,
              const std::string& buttons);
  bool nextAnswer();
  std::filesystem::path dir_;
};

}  // namespace tulvar::platform
