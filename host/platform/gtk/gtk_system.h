#pragma once

#include "../dialogs.h"
#include "../system.h"
#include "gtk_shell.h"

#include <string>

namespace tulvar::platform::gtk {

// Native modal message dialogs, shown without blocking the event loop.
class GtkDialogs : public Dialogs {
 public:
  explicit GtkDialogs(GtkShell& shell) : shell_(shell) {}
  void message(const std::string& title, const std::string& text, DialogKind kind, std::function<void()> done) override;
  void ask(const std::string& title, const std::string& text, const std::string& yesLabel, const std::string& noLabel,
           DialogKind kind, std::function<void(bool)> done) override;

 private:
  GtkShell& shell_;
};

// The system opener: `xdg-open`, started without a shell with the URL or path as its one argument.
class XdgOpener : public Opener {
 public:
  std::optional<std::string> openUrl(const std::string& url) override;
  std::optional<std::string> openPath(const std::filesystem::path& path) override;
};

// XDG folders.
class XdgFolders : public Folders {
 public:
  explicit XdgFolders(std::string bundleId) : bundleId_(std::move(bundleId)) {}
  [[nodiscard]] std::filesystem::path appData() const override;
  [[nodiscard]] std::filesystem::path appCache() const override;
  [[nodiscard]] std::filesystem::path downloads() const override;
  [[nodiscard]] std::filesystem::path temp() const override;
  [[nodiscard]] std::filesystem::path runtime() const override;

 private:
  std::string bundleId_;
};

}  // namespace tulvar::platform::gtk
