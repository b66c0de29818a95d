// Printing and document output. The queue tests run against the private cupsd that
// scripts/with-cupsd.sh starts; a raw queue points at a listener here that captures what arrives.
#include "printing_commands.h"

#include "../app/dispatcher.h"
#include "../app/fake_services.h"
#include "../app/page_scripts.h"
#include "../platform/process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace tulvar::host {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::TempDir;

// Returns an empty string when the file cannot be opened, so a path that does not exist reads as
// empty rather than throwing; the /proc check further down relies on this.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Records the variable's current value before overwriting it, so the destructor can put it back
  // exactly as it was.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Copying and moving are deleted so that only one object ever restores the variable, and it does
  // so once.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv(ScopedEnv&&) = delete;
  ScopedEnv& operator=(ScopedEnv&&) = delete;
  // Puts back the saved value, or removes the variable if it had not been set before the scope
  // began.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; every use here passes a string
  // literal.
  const char* name_;
  // Empty means the variable was unset, which is different from being set to an empty string.
  std::optional<std::string> old_;
};

// A TCP listener on loopback that collects everything sent over its connections.
class CaptureListener {
 public:
  // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then
  // reads back which port was chosen.
  CaptureListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    // A failure at any of the three set-up steps throws, so a listener that is constructed always
    // has a usable port.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      throw std::runtime_error("listener set-up failed");
    }
    port_ = ntohs(addr.sin_port);
  }
  // Copying and moving are deleted so the descriptor is closed only once, by the destructor.
  CaptureListener(const CaptureListener&) = delete;
  CaptureListener& operator=(const CaptureListener&) = delete;
  CaptureListener(CaptureListener&&) = delete;
  CaptureListener& operator=(CaptureListener&&) = delete;
  ~CaptureListener() { ::close(fd_); }
  [[nodiscard]] int port() const { return port_; }

  // The bytes of the next connection, once its sender closes it; empty after `limit`.
  std::string nextJob(std::chrono::seconds limit) {
    // Waits up to `limit` for a connection; a timeout or a poll error gives an empty job.
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) <= 0) return {};
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return {};
    std::string data;
    std::array<char, 8192> buffer{};
    for (;;) {
      pollfd in{conn, POLLIN, 0};
      // Each read gets the full `limit` again, so a slow sender can keep the call going longer
      // than `limit` in total.
      if (::poll(&in, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) <= 0) break;
      const ssize_t got = ::read(conn, buffer.data(), buffer.size());
      // A read of 0 means the sender closed the connection, which marks the end of the job.
      if (got <= 0) break;
      data.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(conn);
    return data;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Creates an enabled raw queue whose device is a socket to the listener on `port`, so the listener
// receives the job's bytes unfiltered.
void addQueue(const std::string& name, int port) {
  const auto run =
      platform::runProcess({"lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(port), "-m", "raw"}, {});
  ASSERT_FALSE(run.startError) << *run.startError;
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
}

// The result is ignored, so cleanup does not fail a test that has already passed its checks.
void removeQueue(const std::string& name) { (void)platform::runProcess({"lpadmin", "-x", name}, {}); }

// The commands take their data as a JSON array of byte values. The cast through unsigned char
// keeps bytes from 0x80 up in the range 128..255 instead of turning them negative where char is
// signed.
bridge::Json bytesJson(const std::string& bytes) {
  bridge::Json array = bridge::Json::array();
  for (const char c : bytes) array.push_back(static_cast<unsigned char>(c));
  return array;
}

// Each test gets a new registry that holds the printing commands with their default deadlines.
class Printing : public ::testing::Test {
 protected:
  void SetUp() override { registerPrintingCommands(registry, host.services); }
  FakeHost host;
  bridge::Registry registry;
};

// Tracing the fourth case: the default output "x: y: b" names "b" because only the text after the
// last ": " counts. So "b" is marked, while "a: b" and "bb" are not. Blank lines and CRLF endings
// are dropped, and a default name that is only spaces marks nothing.
TEST(PrinterParsing, SplitsTrimsAndMarksTheDefault) {
  struct Case {
    const char* destinations;
    const char* defaults;
    std::vector<std::pair<std::string, bool>> expected;
  };
  const std::vector<Case> cases = {
      {"Receipt\nOffice\n", "system default destination: Office\n", {{"Receipt", false}, {"Office", true}}},
      {"Receipt\r\nOffice\r\n\r\n\n", "system default destination: Receipt\r\n", {{"Receipt", true}, {"Office", false}}},
      {"  Receipt  \n\n", "no system default destination\n", {{"Receipt", false}}},
      // The last ": " counts, and a name that merely starts like the default is not it.
      {"a: b\nb\nbb\n", "x: y: b", {{"a: b", false}, {"b", true}, {"bb", false}}},
      {"Receipt\n", "system default destination:   \n", {{"Receipt", false}}},
      {"", "system default destination: Receipt", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, bool>> got;
    for (const PrinterEntry& e : parsePrinters(c.destinations, c.defaults)) got.emplace_back(e.name, e.isDefault);
    EXPECT_EQ(got, c.expected) << c.destinations;
  }
}

// The payload is 16 rounds of every byte value from 0 to 255, 4096 bytes in all, so any byte
// altered or dropped by the raw queue shows up.
TEST_F(Printing, RawJobDeliversEveryByteValueUnchanged) {
  CaptureListener printer;
  addQueue("Receipt", printer.port());
  std::string payload;
  for (int round = 0; round < 16; ++round) {
    for (int value = 0; value < 256; ++value) payload.push_back(static_cast<char>(value));
  }
  // A successful job answers with JSON null.
  const bridge::Outcome outcome = registry.call("printer_print_raw", {{"printer", "Receipt"}, {"data", bytesJson(payload)}});
  ASSERT_TRUE(outcome.isOk()) << outcome.error();
  EXPECT_TRUE(outcome.value().is_null());
  EXPECT_EQ(printer.nextJob(std::chrono::seconds(60)), payload);
  removeQueue("Receipt");
}

// The messages are checked in full, so a refusal must carry its own cause and not a generic
// failure.
TEST_F(Printing, RefusedJobsAnswerTheirOwnMessage) {
  const TempDir noPrograms;
  struct Case {
    const char* what;
    bridge::Json args;
    std::optional<std::string> path;  // PATH during the call
    std::string expectedStart;
  };
  // The second case sends 1 << 20 bytes, which is 1048576, so the error path is also exercised
  // while lp has stopped reading its input.
  const std::vector<Case> cases = {
      {"unknown queue",
       {{"printer", "NoSuchQueue"}, {"data", {27, 64}}},
       std::nullopt,
       "lp: Error - The printer or class does not exist."},
      // Large enough that lp stops reading before it is all written.
      {"unknown queue, large job",
       {{"printer", "NoSuchQueue"}, {"data", bytesJson(std::string(1 << 20, 'x'))}},
       std::nullopt,
       "lp: Error - The printer or class does not exist."},
      // With lp out of reach, only an attempt to start it would fail differently.
      {"empty payload",
       {{"printer", "Receipt"}, {"data", bridge::Json::array()}},
       noPrograms.path().string(),
       "Nothing to print (empty payload)."},
      {"no lp", {{"printer", "Receipt"}, {"data", {1}}}, noPrograms.path().string(), "Could not run lp: "},
  };
  // The optional ScopedEnv is destroyed at the end of each iteration, so PATH is changed only for
  // the cases that set `path`.
  for (const Case& c : cases) {
    std::optional<ScopedEnv> path;
    if (c.path) path.emplace("PATH", *c.path);
    const bridge::Outcome outcome = registry.call("printer_print_raw", c.args);
    ASSERT_FALSE(outcome.isOk()) << c.what;
    // An expectation that ends in ": " is a prefix, because the operating system's message follows
    // it.
    if (c.expectedStart.ends_with(": ")) {
      EXPECT_TRUE(outcome.error().starts_with(c.expectedStart)) << c.what << ": " << outcome.error();
    } else {
      EXPECT_EQ(outcome.error(), c.expectedStart) << c.what;
    }
  }
}

// The list keeps the order that lpstat reports. Both entries are unmarked until `lpadmin -d` makes
// Kitchen the default.
TEST_F(Printing, ListsQueuesInOrderWithTheDefaultMarked) {
  CaptureListener printer;
  addQueue("Counter", printer.port());
  addQueue("Kitchen", printer.port());
  const bridge::Outcome none = registry.call("printer_list", bridge::Json::object());
  ASSERT_TRUE(none.isOk()) << none.error();
  EXPECT_EQ(none.value(), bridge::Json::parse(R"([{"name":"Counter","isDefault":false},{"name":"Kitchen","isDefault":false}])"));

  const auto setDefault = platform::runProcess({"lpadmin", "-d", "Kitchen"}, {});
  ASSERT_EQ(setDefault.exitStatus, 0) << setDefault.errors;
  const bridge::Outcome marked = registry.call("printer_list", bridge::Json::object());
  ASSERT_TRUE(marked.isOk()) << marked.error();
  EXPECT_EQ(marked.value(), bridge::Json::parse(R"([{"name":"Counter","isDefault":false},{"name":"Kitchen","isDefault":true}])"));
  removeQueue("Counter");
  removeQueue("Kitchen");
}

// Two failures are told apart. An unreachable scheduler gives an empty list that counts as
// success, while lpstat missing from PATH is an error whose exact text is checked.
TEST_F(Printing, NoSchedulerMeansNoPrintersAndNoToolsIsAnError) {
  {
    // A scheduler socket that nobody listens on, as when cupsd is stopped.
    const ScopedEnv server("CUPS_SERVER", (host.dir.path() / "no-cupsd.sock").string());
    const bridge::Outcome outcome = registry.call("printer_list", nullptr);
    ASSERT_TRUE(outcome.isOk()) << outcome.error();
    EXPECT_EQ(outcome.value(), bridge::Json::array());
  }
  const TempDir noPrograms;
  const ScopedEnv path("PATH", noPrograms.path().string());
  const bridge::Outcome outcome = registry.call("printer_list", nullptr);
  ASSERT_FALSE(outcome.isOk());
  EXPECT_EQ(outcome.error(), "Could not run lpstat (is CUPS installed?): No such file or directory");
}

// The downloads folder does not exist beforehand, so the command must create it. Each saved file
// holds the name's own bytes, which shows which call wrote it.
TEST_F(Printing, SavedDownloadsStayInsideDownloads) {
  const fs::path downloads = host.folders.downloads();
  ASSERT_FALSE(fs::exists(downloads));
  // Separators of either kind are removed, so "../a/b.csv" becomes "..ab.csv". Surrounding spaces
  // are trimmed. Names that end up empty or as a dot name, such as "/", "..", "./" or all spaces,
  // fall back to "export".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../a/b.csv", "..ab.csv"},
      {"  sales report.xlsx  ", "sales report.xlsx"},
      {"..\\..\\x", "....x"},
      {"   ", "export"},
      {"/", "export"},
      {"..", "export"},
      {"./", "export"},
  };
  for (const auto& [name, saved] : cases) {
    const bridge::Outcome outcome = registry.call("save_download", {{"name", name}, {"data", bytesJson(name)}});
    ASSERT_TRUE(outcome.isOk()) << name << ": " << outcome.error();
    EXPECT_EQ(outcome.value(), (downloads / saved).string()) << name;
    EXPECT_EQ(readFile(downloads / saved), name) << name;
  }
  // A link planted under the name is replaced, not written through.
  const fs::path outside = host.dir.path() / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, downloads / "linked.csv");
  ASSERT_TRUE(registry.call("save_download", {{"name", "linked.csv"}, {"data", {65}}}).isOk());
  EXPECT_EQ(readFile(outside), "keep");
  EXPECT_EQ(readFile(downloads / "linked.csv"), "A");
  EXPECT_FALSE(fs::is_symlink(downloads / "linked.csv"));
}

// The runtime folder does not exist beforehand. Two calls write the same file, and the opener is
// asked to open it both times.
TEST_F(Printing, PreviewPdfKeepsOnlyTheLatestDocumentPrivatelyAndOpensIt) {
  const fs::path file = host.folders.runtime() / "tulvar-preview.pdf";
  ASSERT_FALSE(fs::exists(host.folders.runtime()));
  ASSERT_TRUE(registry.call("preview_pdf", {{"data", bytesJson("%PDF-1.4 first, longer document")}}).isOk());
  // A wider file left under the name (an older build's) is replaced, not kept.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(registry.call("preview_pdf", {{"data", bytesJson("%PDF-1.4 second")}}).isOk());
  EXPECT_EQ(readFile(file), "%PDF-1.4 second");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(host.opener.opened, (std::vector<std::string>{file.string(), file.string()}));
}

// Only an absolute, existing folder owned by the user with owner-only permissions is used. Unset,
// empty, relative or missing values fall back, and so do "/" and a folder that also grants group
// access.
TEST(RuntimeFolder, OnlyAPrivateFolderOfTheUserIsTaken) {
  const TempDir dir;
  const fs::path fallback = dir.path() / "cache";
  const fs::path own = dir.path() / "own";
  const fs::path open = dir.path() / "open";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all);
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const std::vector<std::pair<const char*, fs::path>> cases = {
      {nullptr, fallback},           {"", fallback},     {"run/user/1000", fallback},  // relative
      {"/no/such/folder", fallback}, {"/", fallback},                                  // not the user's
      {open.c_str(), fallback},      {own.c_str(), own},
  };
  for (const auto& [environment, chosen] : cases) {
    EXPECT_EQ(platform::userRuntimeDir(environment, fallback), chosen) << (environment ? environment : "(unset)");
  }
}

// lp and lpstat that never answer, each leaving a child behind that holds their output open.
TEST_F(Printing, HungPrintToolsTimeOutWithoutHoldingTheMainThread) {
  // Each fake tool starts a background sleep, appends its pid to `children` and then waits on it,
  // so it never exits by itself and the sleep keeps its output open.
  const TempDir programs;
  const fs::path children = programs.path() / "children";
  for (const char* tool : {"lp", "lpstat"}) {
    std::ofstream(programs.path() / tool) << "#!/bin/sh\nsleep 60 &\necho $! >> '" << children.string() << "'\nwait\n";
    fs::permissions(programs.path() / tool, fs::perms::owner_all);
  }
  // The fake tools come first in PATH, so they shadow the real lp and lpstat.
  const ScopedEnv path("PATH", programs.path().string() + ":" + std::getenv("PATH"));
  bridge::Registry fast;
  // Deadlines of 1500 ms keep the test short; the expected messages show this as 2 seconds.
  registerPrintingCommands(fast, host.services,
                           {.list = std::chrono::milliseconds(1500), .print = std::chrono::milliseconds(1500)});
  for (const char* command : {"printer_list", "printer_print_raw"}) {
    // Both printer commands must run in Background mode, or a hung tool would block the
    // dispatcher's caller.
    EXPECT_EQ(fast.find(command)->mode, bridge::Mode::Background) << command;
  }
  const std::string key = drawInvokeKey();
  Dispatcher dispatcher(fast, host.services, key);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"cmd":"printer_list","args":{})",
       "The print system did not list its printers within 2 seconds (lpstat is not answering). Check that the printing "
       "service is running, then refresh the list."},
      {R"({"cmd":"printer_print_raw","args":{"printer":"Receipt","data":[27,64]})",
       "The print system did not take the job within 2 seconds (lp is not answering). Check the printer's queue before "
       "printing again."},
  };
  for (const auto& [call, expected] : cases) {
    std::promise<std::string> answer;
    const auto start = std::chrono::steady_clock::now();
    // The call goes through the Dispatcher with the invoke key, and the callback fulfils the
    // promise with either the JSON value or the error text.
    dispatcher.handle({"main", "tulvar://app/settings/printer", call + R"(,"key":")" + key + "\"}",
                       [&answer](const bridge::Outcome& o) { answer.set_value(o.isOk() ? o.value().dump() : o.error()); }});
    // The main thread is free at once; the answer comes when the deadline has passed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << call;
    auto future = answer.get_future();
    // A 20 second wait catches an answer that never comes; the check after it then bounds the
    // actual time at 5 seconds.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << call;
    EXPECT_EQ(future.get(), expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << call;
  }
  // The tools' children went with them.
  std::ifstream in(children);
  int count = 0;
  // Reads one pid per line; there must be two, one for each tool.
  for (pid_t child = 0; in >> child; ++count) {
    bool gone = false;
    // Polls each pid up to 100 times, 20 ms apart, which gives killed children about 2 seconds to
    // disappear.
    for (int i = 0; i < 100 && !gone; ++i) {
      // A zombie waiting for whoever adopted it counts as gone.
      const std::string stat = readFile("/proc/" + std::to_string(child) + "/stat");
      // An empty stat means the process no longer exists, and state Z means it has exited and only
      // waits to be reaped.
      gone = stat.empty() || stat.find(") Z ") != std::string::npos;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "child " << child << " of a killed tool still runs";
  }
  EXPECT_EQ(count, 2);
}

TEST_F(Printing, PreviewWindowIsMadeOnceThenReusedAndMoved) {
  // The first call creates the only window, with the route appended to the app origin and the
  // label set up through an init script.
  ASSERT_TRUE(registry.call("open_preview_window", {{"path", "/print/bulk-preview"}}).isOk());
  ASSERT_EQ(host.shell.all().size(), 1U);
  const testing::FakeWindow& preview = *host.shell.all()[0];
  EXPECT_EQ(preview.spec().label, "preview");
  EXPECT_EQ(preview.spec().title, "Tulvar ERP \u2014 Preview");
  EXPECT_EQ(preview.spec().url, "tulvar://app/print/bulk-preview");
  EXPECT_EQ(preview.spec().width, 1024);
  EXPECT_EQ(preview.spec().height, 800);
  // The client tells the preview from the main window by this label.
  EXPECT_EQ(preview.spec().initScripts, std::vector<std::string>{windowLabelScript("tulvar://app", "preview")});

  // The second call creates no new window; it focuses the existing one and runs a navigation
  // script. The doubled leading slash of the path becomes a single slash.
  ASSERT_TRUE(registry.call("open_preview_window", {{"path", "//reports/print-preview?x=1#top"}}).isOk());
  ASSERT_EQ(host.shell.all().size(), 1U);
  EXPECT_EQ(preview.focusCount, 1);
  EXPECT_EQ(preview.scripts, std::vector<std::string>{R"(window.location.replace("/reports/print-preview?x=1#top"))"});
}

// Single quotes are dropped, while backslashes, double quotes, newlines and U+2028 are escaped, so
// the route cannot end the literal. Leading slashes collapse, so "///" becomes "/".
TEST(PreviewNavigation, RouteTextCannotLeaveItsStringLiteral) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a'b", R"(window.location.replace("/ab"))"},
      {"x');alert(1);('", R"(window.location.replace("/x);alert(1);("))"},
      {"a\\", R"(window.location.replace("/a\\"))"},
      {"a\"+alert(1)+\"", R"(window.location.replace("/a\"+alert(1)+\""))"},
      {"a\nb\u2028c", R"(window.location.replace("/a\nb\u2028c"))"},
      {"///", R"(window.location.replace("/"))"},
  };
  for (const auto& [path, script] : cases) EXPECT_EQ(previewNavigationScript(path), script) << path;
}

}  // namespace
}  // namespace tulvar::host
