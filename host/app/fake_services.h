/*
 * Implements the platform shell, window, opener and folder interfaces in memory for native tests,
 * plus a temporary folder that deletes itself. FakeHost wires them, with a HostConfig,
 * ScriptedDialogs and a TaskRuntime, into one HostServices, so a test builds one object and hands
 * `services` to the code under test. Nothing is drawn or launched. Windows only keep their URL,
 * the scripts they were asked to evaluate and a focus count, and the opener only lists what it was
 * asked to open. The shell runs posted tasks on the caller's thread, and tests read the results
 * back from these public fields.
 */
#pragma once
// Stand-ins for the platform layer in native tests: a shell without windows on screen that runs
// posted tasks at once, an opener that records, folders under one temporary directory.

#include "../platform/scripted_dialogs.h"
#include "services.h"
#include "task_runtime.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tulvar::host::testing {

class FakeWindow : public platform::Window {
 public:
  // spec_ is declared before url_, so spec_ has already been moved in when url_ copies spec_.url;
  // swapping the two fields would copy from a moved-from string.
  explicit FakeWindow(platform::WindowSpec spec) : spec_(std::move(spec)), url_(spec_.url) {}
  [[nodiscard]] const std::string& label() const override { return spec_.label; }
  [[nodiscard]] std::string currentUrl() const override { return url_; }
  void navigate(const std::string& url) override { url_ = url; }
  // Scripts are recorded in call order and never run; tests read `scripts` to see which events or
  // calls reached the window.
  void evaluate(const std::string& script) override { scripts.push_back(script); }
  void focus() override { ++focusCount; }
  [[nodiscard]] const platform::WindowSpec& spec() const { return spec_; }

  std::vector<std::string> scripts;
  int focusCount = 0;

 private:
  platform::WindowSpec spec_;
  std::string url_;
};

class FakeShell : public platform::Shell {
 public:
  // Scheme, init-script, menu and call-handler registrations are discarded, so nothing installed
  // through them ever runs here.
  void registerScheme(std::string, std::function<platform::SchemeResponse(std::string_view)>) override {}
  void addInitScript(std::string, platform::ScriptScope, platform::ScriptWorld = platform::ScriptWorld::Page) override {}
  void setMenu(std::vector<platform::Submenu>, platform::AboutInfo, std::function<void(const std::string&)>) override {}
  void setCallHandler(std::function<void(platform::PageCall)>) override {}
  platform::Window& createWindow(const platform::WindowSpec& spec) override {
    // Windows are held by unique_ptr, so the returned reference stays valid when the vector grows;
    // labels are not checked, so duplicates are kept.
    windows_.push_back(std::make_unique<FakeWindow>(spec));
    return *windows_.back();
  }
  [[nodiscard]] platform::Window* window(std::string_view label) override {
    // Returns the first window with a matching label, or null when none matches.
    for (auto& w : windows_)
      if (w->label() == label) return w.get();
    return nullptr;
  }
  [[nodiscard]] std::vector<platform::Window*> windows() override {
    std::vector<platform::Window*> out;
    for (auto& w : windows_) out.push_back(w.get());
    return out;
  }
  // Runs at once on the calling thread, serialised like the main thread would.
  void post(std::function<void()> task) override {
    // The mutex is recursive, so a task that posts another task nests on the same thread instead
    // of deadlocking; the task has finished when post returns.
    const std::lock_guard lock(mutex_);
    task();
  }
  int run(std::function<void()> onStart) override {
    // There is no event loop: run returns 0 as soon as onStart returns, so quit only stores its
    // code, which stays -1 until then.
    onStart();
    return 0;
  }
  void quit(int code) override { quitCode = code; }

  std::vector<std::unique_ptr<FakeWindow>>& all() { return windows_; }
  std::atomic<int> quitCode{-1};

 private:
  std::vector<std::unique_ptr<FakeWindow>> windows_;
  std::recursive_mutex mutex_;
};

class RecordingOpener : public platform::Opener {
 public:
  std::optional<std::string> openUrl(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
  std::optional<std::string> openPath(const std::filesystem::path& path) override {
    opened.push_back(path.string());
    return std::nullopt;
  }
  std::vector<std::string> opened;
};

// A fresh folder removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulvar-test.XXXXXX").string();
    // mkdtemp overwrites the six trailing X characters in the buffer and creates the folder, so
    // the edited string is the new path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&&) = delete;
  TempDir& operator=(TempDir&&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind.
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TempFolders : public platform::Folders {
 public:
  explicit TempFolders(std::filesystem::path root) : root_(std::move(root)) {}
  [[nodiscard]] std::filesystem::path appData() const override { return root_ / "data" / "com.tulvar.desktop"; }
  [[nodiscard]] std::filesystem::path appCache() const override { return root_ / "cache"; }
  [[nodiscard]] std::filesystem::path downloads() const override { return root_ / "home" / "Downloads"; }
  [[nodiscard]] std::filesystem::path temp() const override { return root_ / "tmp"; }
  [[nodiscard]] std::filesystem::path runtime() const override { return root_ / "run"; }

 private:
  std::filesystem::path root_;
};

// Everything a service needs, wired to the stand-ins; dialogs answered from a script folder.
struct FakeHost {
  // dir is declared before folders and dialogs, so it already exists when they are built from its
  // path; only the dialogs folder and the temp folder are created, not the other TempFolders
  // paths.
  FakeHost() : folders(dir.path()), dialogs(dir.path() / "dialogs") {
    std::filesystem::create_directories(dir.path() / "dialogs");
    std::filesystem::create_directories(folders.temp());
  }
  TempDir dir;
  HostConfig config;
  FakeShell shell;
  RecordingOpener opener;
  TempFolders folders;
  platform::ScriptedDialogs dialogs;
  TaskRuntime tasks;
  // With no keychain, store commands in keychain mode answer with the "No keychain is available on
  // this system." error.
  HostServices services{config, shell, dialogs, opener, folders, tasks, nullptr};
};

}  // namespace tulvar::host::testing
