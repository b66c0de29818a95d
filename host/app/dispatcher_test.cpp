/*
 * Tests Dispatcher::handle against a fake host: the order of the key, document and window checks,
 * the plugin page services, and how record arguments reach a command. Each call builds a fresh
 * Dispatcher over the shared registry and returns the answer captured by the reply callback. A
 * counter shows whether the registered store_lock command actually ran.
 */
#include "dispatcher.h"

#include "fake_services.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tulvar::host {
namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  testing::FakeHost host;
  HostServices& services = host.services;
  bridge::Registry registry;
  const std::string key = drawInvokeKey();
  // Reset before each case, so a refused call can be shown never to reach the command.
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
    // A new dispatcher per call starts with no idle parsers. The answer stays "no answer" if the
    // reply has not arrived by the time handle returns.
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
  // Two draws differing shows the key is drawn afresh each time rather than fixed.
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
    // Only the cases answered "null" may have run store_lock, exactly once.
    EXPECT_EQ(ran, c.answer == "null" ? 1 : 0) << c.what;
  }
}

TEST_F(DispatcherTest, PageServicesOpenOnlyExternalLinksAndAnswerDialogs) {
  EXPECT_EQ(call(keyed("plugin:opener|open_url", R"({"url":"https://example.test/a"})")), "null");
  // The scheme check ignores case, and the opener receives the URL unchanged, as the opened list
  // below shows.
  EXPECT_EQ(call(keyed("plugin:opener|open_url", R"({"url":"MAILTO:a@example.test"})")), "null");
  EXPECT_EQ(call(keyed("plugin:opener|open_url", R"({"url":"file:///etc/passwd"})")),
            "error: Only http, https, mailto and tel links can be opened.");
  EXPECT_EQ(call(keyed("plugin:opener|open_url", R"x({"url":"javascript:alert(1)"})x")),
            "error: Only http, https, mailto and tel links can be opened.");
  // The refused links never reached the opener.
  EXPECT_EQ(host.opener.opened, (std::vector<std::string>{"https://example.test/a", "MAILTO:a@example.test"}));

  // The two confirms below answer true and then false, showing the lines of this file are taken in
  // order, one per question.
  std::ofstream(host.dir.path() / "dialogs" / "answers") << "yes\nno\n";
  EXPECT_EQ(call(keyed("plugin:dialog|confirm", R"({"message":"Delete?"})")), "true");
  EXPECT_EQ(call(keyed("plugin:dialog|confirm", R"({"message":"Really?"})")), "false");
  EXPECT_EQ(call(keyed("plugin:dialog|message", R"({"message":"Saved"})")), "null");
  // Each shown dialog, confirms and plain messages alike, appears as one JSON line with its type,
  // title and text.
  std::ifstream shown(host.dir.path() / "dialogs" / "shown.jsonl");
  std::vector<std::string> seen;
  for (std::string line; std::getline(shown, line);) {
    auto d = bridge::Json::parse(line);
    seen.push_back(d["type"].get<std::string>() + " " + d["title"].get<std::string>() + ": " + d["text"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ask Tulvar ERP: Delete?", "ask Tulvar ERP: Really?", "message Tulvar ERP: Saved"}));
  EXPECT_EQ(call(keyed("plugin:nothing|here", "{}")), "error: Command plugin:nothing|here not found");
}

TEST_F(DispatcherTest, HandsRecordArgumentsOverAsTheyWereSent) {
  registry.add("keep", [](const bridge::Args& a) {
    std::string scratch;
    return bridge::Outcome::okText(std::string(a.raw("record", scratch)));
  });
  // The expected answers are the record as the test's dump of the returned value writes it, so
  // 1.50 reads as 1.5 and the escape reads as é.
  const std::string record = R"({"z":1.50,"a":"\u00e9 \"x\""})";
  // Keys in any order, the arguments anywhere in the message.
  EXPECT_EQ(call(R"({"key":")" + key + R"(", "args" : {"record":)" + record + R"(},"cmd":"keep"})"),
            R"({"z":1.5,"a":"é \"x\""})");
  EXPECT_EQ(call(R"({"cmd":"keep","args":{"record":)" + record + R"(},"key":")" + key + R"("})"), R"({"z":1.5,"a":"é \"x\""})");
  // With "cmd" given twice, store_lock runs instead of keep, which is why the answer is null and
  // the counter moves to one.
  EXPECT_EQ(call(R"({"cmd":"keep","args":{"record":1},"key":")" + key + R"(","cmd":"store_lock"})"), "null");
  EXPECT_EQ(ran, 1) << "a repeated key: the last one counts";
}

}  // namespace
}  // namespace tulvar::host
