// The host's side of one bridge call, without WebKit and without the store's own work: a call
// message carrying one page of 500 invoice records (about 1 MB) to store_bulk_upsert is decoded
// through the dispatcher into the command, which answers "Local store is locked." once every row
// is read. A trivial call beside it. Prints medians of 200 runs, wall time and the thread's CPU
// time (the CPU figure holds on a loaded machine, where the wall figure includes waiting for a core).
//   build/bench/bridge_decode_bench
#include "host/app/dispatcher.h"
#include "host/app/fake_services.h"
#include "host/app/store_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace tulvar;

std::string page(const std::string& key) {
  std::string rows;
  for (int id = 0; id < 500; ++id) {
    bridge::Json items = bridge::Json::array();
    for (int line = 0; line < 6; ++line) {
      items.push_back({{"item_id", (id + line) % 400},
                       {"name", "Item number " + std::to_string((id + line) % 400)},
                       {"hsn", "847130"},
                       {"qty", line + 1},
                       {"rate", 199.5 + line},
                       {"tax_rate", 18},
                       {"amount", (line + 1) * (199.5 + line)}});
    }
    const bridge::Json record = {{"id", id},
                                 {"invoice_no", "INV/24-25/" + std::to_string(100000 + id)},
                                 {"invoice_date", "2024-06-12"},
                                 {"party_id", id % 50},
                                 {"party", {{"name", "Party Traders"}, {"gstin", "27ABCDE1234F1Z5"}}},
                                 {"status", "paid"},
                                 {"items", items},
                                 {"bill_amount", 1234.5},
                                 {"narration", "regular counter sale"},
                                 {"updated_at", "2025-03-01T10:00:00.000000Z"}};
    const bridge::Json row = {{"id", id},
                              {"updatedAt", "2025-03-01T10:00:00.000000Z"},
                              {"docDate", "2024-06-12"},
                              {"partyId", id % 50},
                              {"warehouseId", 1},
                              {"status", "paid"},
                              {"amount", 1234.5},
                              {"deletedAt", nullptr},
                              {"record", record}};
    rows += (id ? "," : "") + row.dump();
  }
  return R"({"cmd":"store_bulk_upsert","args":{"tenantId":1,"resource":"sales/invoices","rows":[)" + rows + R"(]},"key":")" +
         key + "\"}";
}

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Median {
  double wallMs;
  double cpuMs;
};

double medianMs(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  host::testing::FakeHost host;
  bridge::Registry registry;
  host::registerStoreCommands(registry, host.services);
  const std::string key = host::drawInvokeKey();
  host::Dispatcher dispatcher(registry, host.services, key);
  const std::string origin = std::string(host.config.origin) + "/";
  const std::string big = page(key);
  const std::string small = R"({"cmd":"store_is_unlocked","args":{},"key":")" + key + "\"}";

  auto time = [&](const std::string& message, int runs) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
      std::string answer;
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = threadCpuMs();
      dispatcher.handle(
          {"main", origin, message, [&](const bridge::Outcome& o) { answer = o.isOk() ? o.value().dump() : o.error(); }});
      cpu.push_back(threadCpuMs() - cpuStart);
      wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (answer != "Local store is locked." && answer != "false")
        std::fprintf(stderr, "unexpected answer: %s\n", answer.c_str());
    }
    return Median{medianMs(wall), medianMs(cpu)};
  };
  const Median bigRun = time(big, 200);
  const Median smallRun = time(small, 2000);
  std::printf("page of 500 records, %.2f MB: median %.3f ms wall, %.3f ms CPU (%.0f MB/s of CPU)\n", big.size() / 1e6,
              bigRun.wallMs, bigRun.cpuMs, big.size() / 1e3 / bigRun.cpuMs);
  std::printf("trivial call: median %.4f ms wall, %.4f ms CPU\n", smallRun.wallMs, smallRun.cpuMs);
}
