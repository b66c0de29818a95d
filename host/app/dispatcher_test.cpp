#include "dispatcher.h"

#include "task_runtime.h"

#include <gtest/gtest.h>

#include <optional>

namespace tulvar::host {
namespace {

// Platform stand-ins: the dispatcher's own rules are under test, not the windows.
struct NoShell : platform::Shell {
  void registerScheme(std::string, std::function<platform::SchemeResponse(std::string_view)>) override {}
  void addInitScript(std::string, platform::ScriptScope) override {}
  void setMenu(std::vector<platform::Submenu>, platform::AboutInfo, std::function<void(const std::string&)>) override {}
  void setCallHandler(std::function<void(platform::PageCall)>) override {}
  platform::Window& createWindow(const platform::WindowSpec&) override { throw std::logic_error("no windows here"); }
  platform::Window* window(std::string_view) override { return nullptr; }
  std::vector<platform::Window*> windows() override { return {}; }
  void post(std::function<void()> task) override { task(); }
  int run(std::function<void()>) override { return 0; }
  void quit(int) override {}
};

struct RecordingDialogs : platform::Dialogs {
  std::vector<std::string> shown;
  void message(const std::string& title, const std::string& text, platform::DialogKind, std::function<void()> done) override {
    shown.push_back(title + ": " + text);
    if (done) done();
  }
  void ask(const std::string& title, const std::string& text, const std::string&, const std::string&, platform::DialogKind,
           std::function<void(bool)> done) override {
    shown.push_back(title + "? " + text);
    done(true);
  }
};

struct RecordingOpener : platform::Opener {
  std::vector<std::string> opened;
  std::optional<std::string> openUrl(const std::string& url) override {
    opened.push_back(url);
    return std::nullopt;
  }
  std::optional<std::string> openPath(const std::filesystem::path&) override { return std::nullopt; }
};

struct NoFolders : platform::Folders {
  std::filesystem::path appData() const override { return "/nonexistent"; }
  std::filesystem::path appCache() const override { return "/nonexistent"; }
  std::filesystem::path downloads() const override { return "/nonexistent"; }
  std::filesystem::path temp() const override { return "/nonexistent"; }
};

class DispatcherTest : public ::testing::Test {
 protected:
  HostConfig config;
  NoShell shell;
  RecordingDialogs dialogs;
  RecordingOpener opener;
  NoFolders folders;
  TaskRuntime tasks;
  HostServices services{config, shell, dialogs, opener, folders, tasks};
  bridge::Registry registry;
  const std::string key = drawInvokeKey();
  int ran = 0;

  void SetUp() override {
    registry.add("store_lock", [this](const bridge::Args&) {
      ++ran;
      return bridge::Outcome::ok();
    });
  }

  // Sends one call and returns its answer: the value as JSON text, or "error: <text>".
  std::string call(const std::string& message, const std::string& window = "main",
                   const std::string& document = "tulvar://app/settings/printer") {
    Dispatcher dispatcher(registry, services, key);
    std::string answer = "no answer";
    dispatcher.handle({window, document, message,
                       [&](const bridge::Outcome& o) { answer = o.isOk() ? o.value().dump() : "error: " + o.error(); }});
    return answer;
  }

  std::string keyed(const std::string& cmd, const std::string& args) {
    return R"({"cmd":")" + cmd + R"(","args":)" + args + R"(,"key":")" + key + "\"}";
  }
};

TEST_F(DispatcherTest, ChecksKeyDocumentAndWindowBeforeAnything) {
  EXPECT_EQ(key.size(), 32u);
  EXPECT_NE(key, drawInvokeKey());
  struct Case {
    const char* what;
    std::string message;
    std::string window;
    std::string document;
    std::string answer;
  };
  const Case cases[] = {
      {"own document, right key", keyed("store_lock", "{}"), "main", "tulvar://app/", "null"},
      {"preview window", keyed("store_lock", "null"), "preview", "tulvar://app/print/bulk-preview", "null"},
      {"wrong key", R"({"cmd":"store_lock","args":{},"key":"00000000000000000000000000000000"})", "main", "tulvar://app/",
       "error: Command call refused: invalid invoke key."},
      {"no key", R"({"cmd":"store_lock","args":{}})", "main", "tulvar://app/",
       "error: Command call refused: invalid invoke key."},
      {"remote document even with the key", keyed("store_lock", "{}"), "main", "https://evil.example/",
       "error: Command call refused: the calling document is not served by the application."},
      {"look-alike origin", keyed("store_lock", "{}"), "main", "tulvar://app.evil/",
       "error: Command call refused: the calling document is not served by the application."},
      {"unknown window", keyed("store_lock", "{}"), "other", "tulvar://app/",
       "error: Command store_lock is not allowed in window other"},
      {"not JSON", "store_lock", "main", "tulvar://app/", "error: Malformed command call."},
  };
  for (const Case& c : cases) {
    ran = 0;
    EXPECT_EQ(call(c.message, c.window, c.document), c.answer) << c.what;
    EXPECT_EQ(ran, c.answer == "null" ? 1 : 0) << c.what;
  }
}

TEST_F(DispatcherTest, PageServicesOpenOnlyExternalLinksAndAnswerDialogs) {
  EXPECT_EQ(call(keyed("plugin:opener|open_url", R"({"url":"https://example.test/a"})")), "null");
  EXPECT_EQ(call(keyed("plugin:opener|open_url", R"({"url":"MAILTO:a@example.test"})")), "null");
  EXPECT_EQ(call(keyed("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})")),
            "error: Only http, https, mailto and tel links can be opened.");
  EXPECT_EQ(call(keyed("plugin:opener|open_url", R"x({"url":"javascript:alert(1)"})x")),
            "error: Only http, https, mailto and tel links can be opened.");
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.test/a", "MAILTO:a@example.test"}));

  EXPECT_EQ(call(keyed("plugin:dialog|confirm", R"({"message":"Delete?"})")), "true");
  EXPECT_EQ(call(keyed("plugin:dialog|message", R"({"message":"Saved"})")), "null");
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Tulvar ERP? Delete?", "Tulvar ERP: Saved"}));
  EXPECT_EQ(call(keyed("plugin:nothing|here", "{}")), "error: Command plugin:nothing|here not found");
}

}  // namespace
}  // namespace tulvar::host
