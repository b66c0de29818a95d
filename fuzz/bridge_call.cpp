// Call messages as a page could send them, through the dispatcher into the store commands of an
// unlocked store. Every answer must be one valid JSON value, and every record argument must be
// handed over as the value the decoder read.
#include "host/app/dispatcher.h"
#include "host/app/fake_services.h"
#include "host/app/store_commands.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace tulvar;

struct World {
  host::testing::FakeHost host;
  bridge::Registry registry;
  std::string key = host::drawInvokeKey();
  std::unique_ptr<host::Dispatcher> dispatcher;

  World() {
    host::registerStoreCommands(registry, host.services);
    registry.add("raw_check", [](const bridge::Args& args) {
      for (const bridge::Fields& row : args.records("rows")) {
        std::string scratch;
        const std::string_view text = row.raw("record", scratch);
        const bridge::Json parsed = bridge::Json::parse(text, nullptr, false);
        if (parsed.is_discarded() || parsed != row.any("record")) std::abort();
      }
      return bridge::Outcome::ok();
    });
    registry.add("bytes", [](const bridge::Args& args) {
      return bridge::Outcome::ok(static_cast<std::int64_t>(args.bytes("data").size()));
    });
    dispatcher = std::make_unique<host::Dispatcher>(registry, host.services, key);
    const auto unlocked = registry.call("store_unlock", {{"tenantId", 1}, {"passphrase", "fuzz"}});
    if (!unlocked.isOk()) std::abort();
  }
};

World& world() {
  static World* w = new World;
  return *w;
}

constexpr const char* kCommands[] = {
    "store_bulk_upsert", "store_query", "store_get", "store_apply_deletions", "store_meta_set", "sale_enqueue",
    "sale_list",         "raw_check",   "bytes"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string message;
  if (data[0] >= 0xf0) {
    message = rest;  // a whole message
  } else {
    const char* command = kCommands[data[0] % std::size(kCommands)];
    message = std::string(R"({"cmd":")") + command + R"(","key":")" + w.key + R"(","args":)" + std::string(rest) + "}";
  }
  w.dispatcher->handle({"main", std::string(w.host.config.origin) + "/", std::move(message), [](const bridge::Outcome& o) {
                          if (o.isOk() && !bridge::Json::accept(o.text())) std::abort();
                        }});
  return 0;
}
