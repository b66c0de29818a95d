#include "dispatcher.h"

#include "host_config.h"
#include "task_runtime.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tulvar::host {
namespace {

// Compares without an early exit, so the time taken says nothing about the key.
bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool externalScheme(std::string_view url) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(),
                                                  [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); }))
      return true;
  }
  return false;
}

}  // namespace

std::string drawInvokeKey() {
  std::array<unsigned char, 16> bytes{};
  if (getentropy(bytes.data(), bytes.size()) != 0) {
    throw std::runtime_error(std::string("could not draw the invoke key: ") + std::strerror(errno));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

Dispatcher::Dispatcher(const bridge::Registry& registry, HostServices& services, std::string invokeKey)
    : registry_(registry), services_(services), invokeKey_(std::move(invokeKey)) {}

bool Dispatcher::windowMayCall(const std::string& window, const std::string& /*command*/) const {
  // Both windows may use every command.
  return window == kMainWindow || window == kPreviewWindow;
}

void Dispatcher::handle(platform::PageCall call) {
  // A parser per call in progress: a command that waits in a nested main loop (a dialog, a
  // keychain prompt) may see another call arrive before its own arguments are read.
  std::unique_ptr<simdjson::dom::parser> parser;
  if (idleParsers_.empty()) {
    parser = std::make_unique<simdjson::dom::parser>();
  } else {
    parser = std::move(idleParsers_.back());
    idleParsers_.pop_back();
  }
  struct Return {
    std::vector<std::unique_ptr<simdjson::dom::parser>>& idle;
    std::unique_ptr<simdjson::dom::parser>& parser;
    ~Return() {
      if (idle.size() < 4) idle.push_back(std::move(parser));
    }
  } giveBack{idleParsers_, parser};

  bridge::Element message;
  std::string rewritten;
  if (bridge::parseJson(*parser, call.message, message, rewritten) != simdjson::SUCCESS || !message.is_object()) {
    call.reply(bridge::Outcome::fail("Malformed command call."));
    return;
  }
  const std::string_view text = rewritten.empty() ? std::string_view(call.message) : std::string_view(rewritten);
  const auto cmd = bridge::member(message, "cmd");
  if (!cmd || !cmd->is_string()) {
    call.reply(bridge::Outcome::fail("Malformed command call."));
    return;
  }
  const std::string name{std::string_view(*cmd)};
  const auto key = bridge::member(message, "key");
  if (!key || !key->is_string() || !sameKey(std::string_view(*key), invokeKey_)) {
    call.reply(bridge::Outcome::fail(std::string(kWrongKey)));
    return;
  }
  // The key only ever reaches the host's own documents; a call from anything else is refused
  // even with it.
  const std::string origin(services_.config.origin);
  if (!call.documentUrl.starts_with(origin + "/")) {
    call.reply(bridge::Outcome::fail(std::string(kForeignDocument)));
    return;
  }
  if (!windowMayCall(call.window, name)) {
    call.reply(bridge::Outcome::fail("Command " + name + " is not allowed in window " + call.window));
    return;
  }
  const std::optional<bridge::Element> args = bridge::member(message, "args");
  // The arguments' own text: records are taken from it as sent, never written again.
  const std::string_view argsText = bridge::memberText(text.data(), text.data() + text.size(), "args");

  if (name.starts_with("plugin:")) {
    plugin(name, args ? bridge::toJson(*args) : bridge::Json(), std::move(call));
    return;
  }
  const bridge::Registry::Entry* entry = registry_.find(name);
  if (!entry) {
    call.reply(bridge::Outcome::fail(bridge::Registry::notFound(name)));
    return;
  }
  if (entry->mode == bridge::Mode::Immediate) {
    call.reply(bridge::Registry::run(*entry, name, args, argsText));
    return;
  }
  // Background: the worker decodes its own copy of the arguments and answers on the main thread.
  std::string copy = !args ? std::string("null") : argsText.empty() ? simdjson::minify(*args) : std::string(argsText);
  services_.tasks.spawn([this, entry, name, copy = std::move(copy), reply = std::move(call.reply)]() mutable {
    bridge::Outcome outcome = bridge::Registry::runText(*entry, name, copy);
    services_.shell.post([reply = std::move(reply), outcome = std::move(outcome)] { reply(outcome); });
  });
}

void Dispatcher::plugin(const std::string& name, const bridge::Json& args, platform::PageCall call) {
  const std::string title(services_.config.productName);
  auto text = [&](const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
  };
  if (name == "plugin:dialog|message") {
    // Returns at once; the dialog stays up on its own.
    services_.dialogs.message(title, text("message"), platform::DialogKind::Info, nullptr);
    call.reply(bridge::Outcome::ok());
  } else if (name == "plugin:dialog|confirm") {
    services_.dialogs.ask(title, text("message"), "OK", "Cancel", platform::DialogKind::Info,
                          [reply = std::move(call.reply)](bool yes) { reply(bridge::Outcome::ok(yes)); });
  } else if (name == "plugin:opener|open_url") {
    const std::string url = text("url");
    if (!externalScheme(url)) {
      call.reply(bridge::Outcome::fail("Only http, https, mailto and tel links can be opened."));
      return;
    }
    auto error = services_.opener.openUrl(url);
    call.reply(error ? bridge::Outcome::fail(*error) : bridge::Outcome::ok());
  } else {
    call.reply(bridge::Outcome::fail(bridge::Registry::notFound(name)));
  }
}

}  // namespace tulvar::host
