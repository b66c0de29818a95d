// The update service against a local HTTPS server: a certificate authority, a server
// certificate and a minisign key pair are made for the run; builds are signed with the minisign
// tool. Dialogs are answered from a script; the "installed application" is a throw-away script.
#include "update_flow.h"

#include "../app/fake_services.h"
#include "../platform/process.h"
#include "release_checks.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace tulvar::host {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::TempDir;

// Reads the whole file as bytes, or gives empty text when the file cannot be opened.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The permissions default to owner read and write. They are applied after writing, so the scripts
// that stand for executables get owner_all.
void writeFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

// Throws, carrying the program's error output, when the program cannot start or exits with a
// non-zero status. A failing openssl or minisign step therefore stops the setup.
void run(const std::vector<std::string>& argv) {
  const platform::ProcessRun r = platform::runProcess(argv, {});
  if (r.startError || r.exitStatus != 0) {
    throw std::runtime_error(argv[0] + " failed: " + r.startError.value_or("") + r.errors);
  }
}

std::string base64(const std::string& text) {
  // sodium_base64_encoded_len counts a terminating NUL, which is cut off below, so the result is
  // exactly the Base64 text that settings and manifests carry.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Keys, certificates and the HTTPS server, shared by every test of the file.
struct UpdateServer {
  UpdateServer() {
    const fs::path d = dir.path();
    // A test authority and a certificate for 127.0.0.1 that it signs.
    run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Tulvar Test CA", "-keyout",
         (d / "ca.key").string(), "-out", (d / "ca.pem").string()});
    run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", (d / "server.key").string(),
         "-out", (d / "server.csr").string()});
    writeFile(d / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
    run({"openssl", "x509", "-req", "-in", (d / "server.csr").string(), "-CA", (d / "ca.pem").string(), "-CAkey",
         (d / "ca.key").string(), "-CAcreateserial", "-days", "2", "-extfile", (d / "san.cnf").string(), "-out",
         (d / "server.pem").string()});
    // The signing key pair and a second, untrusted one.
    run({"minisign", "-G", "-W", "-p", (d / "release.pub").string(), "-s", (d / "release.key").string()});
    // This second pair signs the builds that must be refused as signed with a different key.
    run({"minisign", "-G", "-W", "-p", (d / "other.pub").string(), "-s", (d / "other.key").string()});
    fs::create_directories(d / "builds");

    server = std::make_unique<httplib::SSLServer>((d / "server.pem").c_str(), (d / "server.key").c_str());
    // Serves whatever setManifest last stored. An empty manifest answers 404, which the flow
    // reports as check-failed.
    server->Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      const std::lock_guard lock(mutex);
      if (manifest.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(manifest, "application/json");
    });
    // Records each download's Accept header so a test can check it. The pattern allows only word
    // characters, dots and dashes, so a requested name cannot leave the builds folder.
    server->Get(R"(/builds/([\w.-]+))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        const std::lock_guard lock(mutex);
        downloadAccept = req.get_header_value("Accept");
      }
      const fs::path file = dir.path() / "builds" / req.matches[1].str();
      if (!fs::exists(file)) {
        res.status = 404;
        return;
      }
      res.set_content(readFile(file), "application/octet-stream");
    });
    // Binding before listening gives a free port at once, so url() can be built before the server
    // thread runs.
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    // Waits up to 500 × 10 ms, that is 5 s, for the server to start.
    for (int i = 0; i < 500 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;
  UpdateServer(UpdateServer&&) = delete;
  UpdateServer& operator=(UpdateServer&&) = delete;
  // stop makes listen_after_bind return, so the join can finish.
  ~UpdateServer() {
    server->stop();
    thread.join();
  }

  [[nodiscard]] std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }

  // A build named `name` that prints "v<version>" when run, and its signature in the manifest's
  // form, its trusted comment naming the product and that version unless `comment` says otherwise.
  std::string addBuild(const std::string& name, const std::string& version, const std::string& key = "release",
                       const std::vector<std::string>& extra = {}, const std::optional<std::string>& comment = std::nullopt) {
    // The build is a shell script. minisign -S signs it with the chosen key's secret file, -x
    // writes the .minisig outside the builds folder, -t sets the trusted comment, and extra adds
    // flags such as -l for the legacy form.
    const fs::path file = dir.path() / "builds" / name;
    writeFile(file, "#!/bin/sh\necho 'v" + version + "'\n");
    std::vector<std::string> argv{"minisign", "-S",
                                  "-s",       (dir.path() / (key + ".key")).string(),
                                  "-m",       file.string(),
                                  "-x",       (dir.path() / (name + ".minisig")).string(),
                                  "-t",       comment.value_or("product:com.tulvar.desktop version:" + version)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    run(argv);
    // The Base64 of the whole .minisig is what a manifest's signature field holds.
    return base64(readFile(dir.path() / (name + ".minisig")));
  }

  void setManifest(const std::string& text) {
    // Taken under the mutex, because the server thread reads manifest while the test thread
    // changes it.
    const std::lock_guard lock(mutex);
    manifest = text;
  }

  TempDir dir;
  std::unique_ptr<httplib::SSLServer> server;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  std::string manifest;
  std::string downloadAccept;
};

// Set by UpdateEnvironment before any test runs and deleted after all tests end, so every test
// shares one server and one set of keys.
UpdateServer* server = nullptr;

class UpdateEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { server = new UpdateServer(); }  // NOLINT(cppcoreguidelines-owning-memory)
  void TearDown() override {
    delete server;  // NOLINT(cppcoreguidelines-owning-memory)
    server = nullptr;
  }
};
// Registering during static initialization makes gtest run SetUp and TearDown around the whole
// test program.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new UpdateEnvironment);

// Stands for the exec of the new version: runs it, proving it is in place and executable, and
// leaves the flow the way a successful exec would.
struct Relaunched {
  // Thrown by the test relaunch, so runUpdateFlow unwinds the way a successful exec would leave
  // it. flow catches it and turns it into an outcome.
  std::string output;
};

class UpdateFlow : public ::testing::Test {
 protected:
  // Each test gets a fresh host folder with a fake executable that prints "v0.1.2". The settings
  // point to the shared server, its CA and the release key.
  void SetUp() override {
    fs::create_directories(host.dir.path() / "app");
    writeFile(executable(), "#!/bin/sh\necho 'v0.1.2'\n", fs::perms::owner_all);
    settings.endpoint = server->url("/latest.json");
    settings.publicKey = base64(readFile(server->dir.path() / "release.pub"));
    settings.caBundle = (server->dir.path() / "ca.pem").string();
    settings.runningVersion = "0.1.2";
    settings.product = "com.tulvar.desktop";
    settings.target = "linux-x86_64";
    settings.executable = executable();
    settings.promptRecord = host.folders.appData() / "update-prompt.txt";
    // The "--automation" argument lets the tests check that the relaunch gets the same command
    // line.
    settings.commandLine = {executable().string(), "--automation"};
    // The relaunch records its arguments and runs the file now at the executable's path. An output
    // of "v0.2.0" proves that the verified build replaced it and can be executed.
    settings.relaunch = [this](const fs::path& file, const std::vector<std::string>& args) -> std::string {
      relaunchArgs = args;
      const auto r = platform::runProcess({file.string()}, {});
      throw Relaunched{r.output};
    };
  }

  [[nodiscard]] fs::path executable() const { return host.dir.path() / "app" / "tulvar-desktop"; }

  // extra is placed inside the top-level object, so text such as `,"critical":true` adds a field.
  // Only the linux-x86_64 platform is listed.
  static std::string manifest(const std::string& version, const std::string& build, const std::string& signature,
                              const std::string& extra = "") {
    return R"({"version":")" + version +
           R"(","notes":"n","pub_date":"2026-03-01T10:00:00Z","platforms":{"linux-x86_64":{"url":")" +
           server->url("/builds/" + build) + R"(","signature":")" + signature + R"("}})" + extra + "}";
  }

  // Sets the scripted answers for the dialogs of the next flow.
  void answers(const std::string& lines) { writeFile(host.dir.path() / "dialogs" / "answers", lines); }

  // Each dialog shown: "kind|title|text|buttons".
  std::vector<std::string> dialogs() {
    // Removing shown.jsonl after reading means each call sees only the dialogs shown since the
    // last call.
    std::vector<std::string> out;
    std::ifstream in(host.dir.path() / "dialogs" / "shown.jsonl");
    for (std::string line; std::getline(in, line);) {
      const auto j = nlohmann::json::parse(line);
      out.push_back(j["kind"].get<std::string>() + "|" + j["title"].get<std::string>() + "|" + j["text"].get<std::string>() +
                    "|" + j["buttons"].get<std::string>());
    }
    fs::remove(host.dir.path() / "dialogs" / "shown.jsonl");
    return out;
  }

  // Runs one flow, capturing its log lines.
  std::string flow(const std::optional<std::string>& today, std::string* log = nullptr) {
    ::testing::internal::CaptureStderr();
    std::string outcome;
    // A relaunch becomes "relaunched:" followed by the new build's output. Any other outcome is
    // runUpdateFlow's own word.
    try {
      outcome = runUpdateFlow(host.services, settings, today);
    } catch (const Relaunched& relaunched) {
      outcome = "relaunched:" + relaunched.output;
    }
    const std::string captured = ::testing::internal::GetCapturedStderr();
    if (log) *log = captured;
    return outcome;
  }

  FakeHost host;
  UpdateSettings settings;
  std::vector<std::string> relaunchArgs;
};

const std::string kAvailable =
    "info|Update available|Version 0.2.0 is available.\n\nUpdate now? The app will restart.|Update now|Later";
const std::string kRequired =
    "warning|Update required|A required update (v0.2.0) must be installed to keep using Tulvar ERP.\n\nThe app will update and "
    "restart.|"
    "Update now|Quit";

// No case reaches the download. Each either stops before asking or answers "no", except the forced
// case, where "no" quits.
TEST_F(UpdateFlow, ChecksWithoutInstalling) {
  const std::string signature = server->addBuild("check", "0.2.0");
  struct Case {
    const char* what;
    std::string manifest;
    std::optional<std::string> today;
    std::optional<std::string> recordBefore;
    std::string answers;
    std::string outcome;
    std::vector<std::string> dialogs;
    std::optional<std::string> recordAfter;
  };
  const std::string optional = manifest("0.2.0", "check", signature);
  // These cases show that a string "true" and the number 1 do not make a release critical. Only
  // JSON true forces the update, and it ignores the day record.
  const std::vector<Case> cases = {
      {"same version, quiet",
       manifest("0.1.2", "check", signature),
       "2026-03-01",
       std::nullopt,
       "",
       "up-to-date",
       {},
       std::nullopt},
      {"same version, interactive",
       manifest("0.1.2", "check", signature),
       std::nullopt,
       std::nullopt,
       "",
       "up-to-date",
       {"info|You're up to date|Tulvar ERP v0.1.2 is the latest version.|OK"},
       std::nullopt},
      {"a pre-release of the running version is older",
       manifest("0.1.2-rc.1", "check", signature),
       "2026-03-01",
       std::nullopt,
       "",
       "up-to-date",
       {},
       std::nullopt},
      {"prompted today already (record ends in a newline)",
       optional,
       "2026-03-01",
       "2026-03-01\n",
       "",
       "skipped-prompted-today",
       {},
       "2026-03-01\n"},
      {"first prompt of the day writes the record",
       optional,
       "2026-03-02",
       "2026-03-01\n",
       "no\n",
       "declined",
       {kAvailable},
       "2026-03-02"},
      {"no record yet", optional, "2026-03-02", std::nullopt, "no\n", "declined", {kAvailable}, "2026-03-02"},
      {"the menu's check asks regardless of the record",
       optional,
       std::nullopt,
       "2026-03-01",
       "no\n",
       "declined",
       {kAvailable},
       "2026-03-01"},
      {"a newer pre-release is offered",
       manifest("0.2.0-beta.1", "check", signature),
       std::nullopt,
       std::nullopt,
       "no\n",
       "declined",
       {"info|Update available|Version 0.2.0-beta.1 is available.\n\nUpdate now? The app will restart.|Update now|Later"},
       std::nullopt},
      {"critical as the text \"true\" is optional",
       manifest("0.2.0", "check", signature, R"(,"critical":"true")"),
       "2026-03-01",
       "2026-03-01",
       "",
       "skipped-prompted-today",
       {},
       "2026-03-01"},
      {"critical as 1 is optional",
       manifest("0.2.0", "check", signature, R"(,"critical":1)"),
       std::nullopt,
       std::nullopt,
       "no\n",
       "declined",
       {kAvailable},
       std::nullopt},
      {"a required update ignores the record and quits when refused",
       manifest("0.2.0", "check", signature, R"(,"critical":true)"),
       "2026-03-01",
       "2026-03-01",
       "no\n",
       "forced-declined-exit",
       {kRequired},
       "2026-03-01"},
  };
  // The app data folder is removed before each case, so the day record comes only from
  // recordBefore. quitCode is reset to -1, so only forced-declined-exit sets it to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->setManifest(c.manifest);
    fs::remove_all(host.folders.appData());
    if (c.recordBefore) {
      fs::create_directories(host.folders.appData());
      writeFile(settings.promptRecord, *c.recordBefore);
    }
    answers(c.answers);
    host.shell.quitCode = -1;
    EXPECT_EQ(flow(c.today), c.outcome);
    EXPECT_EQ(dialogs(), c.dialogs);
    if (c.recordAfter) {
      EXPECT_EQ(readFile(settings.promptRecord), *c.recordAfter);
    } else {
      EXPECT_FALSE(fs::exists(settings.promptRecord));
    }
    EXPECT_EQ(host.shell.quitCode, c.outcome == "forced-declined-exit" ? 0 : -1);
  }
  // The quiet check that prompted today stays quiet for the rest of the day.
  server->setManifest(optional);
  // Two quiet flows on one day: the first writes the record and asks, the second is skipped, and
  // only one dialog is shown.
  fs::remove_all(host.folders.appData());
  answers("no\n");
  EXPECT_EQ(flow("2026-03-05"), "declined");
  EXPECT_EQ(flow("2026-03-05"), "skipped-prompted-today");
  EXPECT_EQ(dialogs(), std::vector<std::string>{kAvailable});
}

// Each failing step ends in its own outcome word and log line. Interactive cases also show one
// error dialog, and quiet ones show none.
TEST_F(UpdateFlow, FailuresEndInTheirOutcomeWithALogLine) {
  const std::string signature = server->addBuild("fail", "0.2.0");
  struct Case {
    const char* what;
    std::function<void(UpdateSettings&)> change;
    std::string manifest;
    bool interactive;
    std::string outcome;
    std::string log;
    std::vector<std::string> dialogs;
  };
  const std::string unavailable = "error|Update check unavailable|Updates aren't available for this installation.|OK";
  const std::vector<Case> cases = {
      {"plain HTTP endpoint",
       [](UpdateSettings& s) { s.endpoint = "http://127.0.0.1:1/latest.json"; },
       "",
       true,
       "unavailable",
       "[update] updater unavailable: the update endpoint is not an https:// address: http://127.0.0.1:1/latest.json\n",
       {unavailable}},
      {"no endpoint",
       [](UpdateSettings& s) { s.endpoint.clear(); },
       "",
       false,
       "unavailable",
       "[update] updater unavailable: no update endpoint is configured\n",
       {}},
      {"public key that is not one",
       [](UpdateSettings& s) { s.publicKey = base64("untrusted comment: x\nnot a key\n"); },
       "",
       true,
       "unavailable",
       "[update] updater unavailable: the update public key is not a minisign public key\n",
       {unavailable}},
      {"unreachable endpoint, quiet",
       [](UpdateSettings& s) { s.endpoint = "https://127.0.0.1:1/latest.json"; },
       "",
       false,
       "check-failed",
       "[update] check failed: Failed to connect to 127.0.0.1 port 1",
       {}},
      {"no manifest",
       [](UpdateSettings&) {},
       "",
       true,
       "check-failed",
       "[update] check failed: the update server answered with status 404\n",
       {"error|Update check failed|Couldn't check for updates: the update server answered with status 404|OK"}},
      {"pub_date that is not RFC 3339",
       [](UpdateSettings&) {},
       R"({"version":"0.2.0","pub_date":"2026-02-30T10:00:00Z","platforms":{}})",
       false,
       "check-failed",
       "[update] check failed: the release manifest's pub_date is not an RFC 3339 date-time: \"2026-02-30T10:00:00Z\"\n",
       {}},
      {"version that is not semantic",
       [](UpdateSettings&) {},
       R"({"version":"v2","platforms":{}})",
       false,
       "check-failed",
       "[update] check failed: the release manifest's version is not a semantic version: v2\n",
       {}},
      {"no build for this target",
       [](UpdateSettings& s) { s.target = "linux-riscv64"; },
       manifest("0.2.0", "fail", signature),
       false,
       "check-failed",
       "[update] check failed: the release manifest has no build for linux-riscv64\n",
       {}},
      {"a server the test authority did not sign for",
       [](UpdateSettings& s) { s.caBundle = "/etc/ssl/certs/ca-certificates.crt"; },
       manifest("0.2.0", "fail", signature),
       false,
       "check-failed",
       "[update] check failed: SSL certificate problem",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // settings is restored after each case, so one case's change does not carry into the next.
    UpdateSettings saved = settings;
    c.change(settings);
    server->setManifest(c.manifest);
    std::string log;
    EXPECT_EQ(flow(c.interactive ? std::nullopt : std::optional<std::string>("2026-03-01"), &log), c.outcome);
    // The log is matched by prefix, because transport and certificate errors add detail after the
    // fixed text.
    EXPECT_TRUE(log.starts_with(c.log)) << log;
    EXPECT_EQ(dialogs(), c.dialogs);
    settings = saved;
  }
}

// The full path: ask, download, verify, rename, relaunch. After it, the executable holds the
// signed build's bytes, is executable, and is the only file in its folder.
TEST_F(UpdateFlow, VerifiedBuildReplacesTheExecutableAndIsStarted) {
  const std::string signature = server->addBuild("good", "0.2.0");
  server->setManifest(manifest("0.2.0", "good", signature));
  answers("yes\n");
  std::string log;
  EXPECT_EQ(flow(std::nullopt, &log), "relaunched:v0.2.0\n");
  EXPECT_EQ(log, "[update] installed 0.2.0; relaunching\n");
  EXPECT_EQ(relaunchArgs, (std::vector<std::string>{executable().string(), "--automation"}));
  EXPECT_EQ(readFile(executable()), readFile(server->dir.path() / "builds" / "good"));
  EXPECT_NE(fs::status(executable()).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(server->downloadAccept, "application/octet-stream");
  EXPECT_EQ(dialogs(), std::vector<std::string>{kAvailable});
  // Only the executable is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(executable().parent_path()), fs::directory_iterator()), 1);
}

// Each case answers "yes", so two dialogs are shown: the offer and then the error. After every
// case the old executable is unchanged, the staged file is gone, nothing quit and nothing was
// relaunched.
TEST_F(UpdateFlow, AnyInstallFailureKeepsTheRunningVersion) {
  const std::string good = server->addBuild("intact", "0.2.0");
  const std::string tampered = server->addBuild("tampered", "0.2.0");
  // The build is rewritten after signing, so its signature no longer matches the bytes served.
  writeFile(server->dir.path() / "builds" / "tampered", "#!/bin/sh\necho 'evil'\n");
  const std::string otherKey = server->addBuild("other-key", "0.2.0", "other");
  // The legacy form (-l) signed with the other key checks that the key id is also compared for
  // legacy signatures.
  const std::string legacy = server->addBuild("legacy", "0.2.0", "other", {"-l"});
  // The trusted comment changed after signing.
  std::string minisig = readFile(server->dir.path() / "intact.minisig");
  // 13 is the length of "version:0.2.0". The data signature still matches, but the signature over
  // the trusted comment does not.
  minisig.replace(minisig.find("version:0.2.0"), 13, "version:0.3.0");
  const std::string badComment = base64(minisig);
  // Signed builds whose trusted comment does not vouch for what the manifest offers.
  const std::string older = server->addBuild("older", "0.1.9");
  // A trusted comment with only timestamp and file fields names neither product nor version.
  const std::string unversioned = server->addBuild("unversioned", "0.2.0", "release", {}, "timestamp:1767225600\tfile:x");
  const std::string foreign = server->addBuild("foreign", "0.2.0", "release", {}, "product:com.other.app version:0.2.0");
  const std::string original = readFile(executable());
  struct Case {
    const char* what;
    std::string manifest;
    std::string answers;
    std::string outcome;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"tampered build", manifest("0.2.0", "tampered", tampered), "yes\n", "installing",
       "the signature does not match the downloaded build"},
      {"tampered trusted comment", manifest("0.2.0", "intact", badComment), "yes\n", "installing",
       "the signature's trusted comment does not verify"},
      {"another key", manifest("0.2.0", "other-key", otherKey), "yes\n", "installing",
       "the build was signed with a different key"},
      {"another key, legacy signature", manifest("0.2.0", "legacy", legacy), "yes\n", "installing",
       "the build was signed with a different key"},
      {"an older signed build offered as a newer version", manifest("0.2.0", "older", older), "yes\n", "installing",
       "the signed build is version 0.1.9, not the 0.2.0 the release manifest offers"},
      {"the same, as a required update", manifest("0.2.0", "older", older, R"(,"critical":true)"), "yes\n", "forced-installing",
       "the signed build is version 0.1.9, not the 0.2.0 the release manifest offers"},
      {"a signed build in minisign's default form, naming neither", manifest("0.2.0", "unversioned", unversioned), "yes\n",
       "installing", "the signed build does not name its product"},
      {"another product's signed build", manifest("0.2.0", "foreign", foreign), "yes\n", "installing",
       "the signed build is for com.other.app, not com.tulvar.desktop"},
      {"signature that is not one", manifest("0.2.0", "intact", base64("hello")), "yes\n", "installing",
       "the signature is not a minisign signature"},
      {"missing build", manifest("0.2.0", "absent", good), "yes\n", "installing", "Download request failed with status: 404"},
      {"plain HTTP download",
       R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/x","signature":"s"}}})", "yes\n",
       "installing", "only https:// addresses are used for updates, not http://127.0.0.1:1/x"},
      {"required update whose build is tampered", manifest("0.2.0", "tampered", tampered, R"(,"critical":true)"), "yes\n",
       "forced-installing", "the signature does not match the downloaded build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->setManifest(c.manifest);
    answers(c.answers);
    std::string log;
    EXPECT_EQ(flow(std::nullopt, &log), c.outcome);
    EXPECT_EQ(log, "[update] download/install failed: " + c.reason + "\n");
    const std::vector<std::string> shown = dialogs();
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[1], "error|Update failed|The update could not be installed: " + c.reason + "|OK");
    EXPECT_EQ(readFile(executable()), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(executable().parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(host.shell.quitCode, -1);
    EXPECT_TRUE(relaunchArgs.empty());
  }
}

// The real relaunch, in a child process of its own: the new file takes the process over with the
// same command line.
TEST(UpdateRelaunchDeathTest, ExecReplacesTheProcessWithTheNewVersion) {
  // The server thread is running, so the death test re-runs the test binary for the child instead
  // of forking a process that has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TempDir dir;
  const fs::path script = dir.path() / "tulvar-desktop";
  // The script exits with 7 only when its first argument is --automation, so exit code 7 proves
  // that the command line reached the new program.
  writeFile(script, "#!/bin/sh\n[ \"$1\" = --automation ] && exit 7\nexit 3\n", fs::perms::owner_all);
  EXPECT_EXIT((void)relaunchByExec(script, {script.string(), "--automation"}), ::testing::ExitedWithCode(7), "");
  // When the file is missing, execv fails and relaunchByExec returns the strerror text instead of
  // replacing the process.
  EXPECT_EQ(relaunchByExec(dir.path() / "missing", {}), "No such file or directory");
}

// Numeric identifiers compare as numbers (beta.2 < beta.11), a numeric identifier is lower than an
// alphanumeric one, and more identifiers rank higher when the shared ones are equal.
TEST(ReleaseChecks, VersionsOrderBySemanticPrecedence) {
  // Each is lower than the next.
  const std::vector<std::string> ordered = {"0.1.1",          "0.1.2-alpha",  "0.1.2-alpha.1", "0.1.2-alpha.beta",
                                            "0.1.2-beta",     "0.1.2-beta.2", "0.1.2-beta.11", "0.1.2-rc.1",
                                            "0.1.2",          "0.1.10",       "0.2.0",         "1.0.0-0.3.7",
                                            "1.0.0-x.7.z.92", "1.0.0",        "10.0.0"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    const auto a = update::parseVersion(ordered[i]);
    const auto b = update::parseVersion(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(update::compareVersions(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(update::compareVersions(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata after "+" plays no part in the order.
  EXPECT_EQ(update::compareVersions(*update::parseVersion("1.2.3+build.5"), *update::parseVersion("1.2.3")), 0);
  // Refused forms include leading zeros, empty pre-release identifiers, a "v" prefix, missing or
  // extra parts, characters outside the allowed set, and a number too large for uint64.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "v1.2.3", "1.2.3+", "1.2.x",
                          "1.2.3-a_b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(update::parseVersion(bad)) << bad;
  }
}

// Lowercase "t" and "z", a leap second of 60 and numeric offsets are accepted. The day must exist
// in its month (a leap day only in a leap year), and the time must have a zone.
TEST(ReleaseChecks, PublicationDatesAreRfc3339) {
  for (const char* good :
       {"2026-03-01T10:00:00Z", "2026-03-01t10:00:00z", "2024-02-29T23:59:60.123+05:30", "2026-12-31T00:00:00-00:00"}) {
    EXPECT_TRUE(update::isRfc3339DateTime(good)) << good;
  }
  for (const char* bad :
       {"2026-03-01", "2026-03-01 10:00:00Z", "2026-03-01T10:00:00", "2025-02-29T10:00:00Z", "2026-13-01T10:00:00Z",
        "2026-04-31T10:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T10:00:00+5:30", "yesterday", "2026-03-01T10:00:00Z "}) {
    EXPECT_FALSE(update::isRfc3339DateTime(bad)) << bad;
  }
}

// Fields may be separated by spaces or tabs, with trailing blanks. Names are case-sensitive, the
// product must match exactly, a repeated version is refused, and a version carrying build metadata
// does not equal the offered one.
TEST(ReleaseChecks, TrustedCommentMustNameProductAndVersion) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"product:com.tulvar.desktop version:0.2.0", std::nullopt},
      {"timestamp:1767225600\tfile:tulvar-desktop\tproduct:com.tulvar.desktop\tversion:0.2.0  ", std::nullopt},
      {"product:com.tulvar.desktop version:0.2.0+linux",
       "the signed build is version 0.2.0+linux, not the 0.2.0 the release manifest offers"},
      {"product:com.tulvar.desktop version:0.2.0 version:0.1.0", "the signed build names its version twice"},
      {"product:com.tulvar.desktop", "the signed build does not name its version"},
      {"version:0.2.0", "the signed build does not name its product"},
      {"product:com.tulvar.desktopx version:0.2.0", "the signed build is for com.tulvar.desktopx, not com.tulvar.desktop"},
      {"Product:com.tulvar.desktop version:0.2.0", "the signed build does not name its product"},
      {"", "the signed build does not name its product"},
  };
  for (const auto& [comment, failure] : cases) {
    EXPECT_EQ(update::checkReleaseComment(comment, "com.tulvar.desktop", "0.2.0"), failure) << comment;
  }
}

TEST(ReleaseChecks, KeysAndSignaturesInEitherTextForm) {
  const std::string pubFile = readFile(server->dir.path() / "release.pub");
  // The key line is everything after the first line, which is the comment line of the public key
  // file.
  const std::string keyLine = pubFile.substr(pubFile.find('\n') + 1);
  const std::string encodedFile = base64(pubFile);
  EXPECT_EQ(encodedFile.size(), 152U);
  for (const std::string& form : {encodedFile, keyLine}) {
    const auto key = update::parsePublicKey(form);
    ASSERT_TRUE(std::holds_alternative<update::PublicKey>(key)) << form;
  }
  const auto key = std::get<update::PublicKey>(update::parsePublicKey(keyLine));
  (void)server->addBuild("forms", "0.2.0");
  (void)server->addBuild("forms-legacy", "0.2.0", "release", {"-l"});
  for (const char* name : {"forms", "forms-legacy"}) {
    const std::string data = readFile(server->dir.path() / "builds" / name);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    const std::string minisig = readFile(server->dir.path() / (std::string(name) + ".minisig"));
    std::string comment;
    EXPECT_EQ(update::verifySignature(bytes, minisig, key, &comment), std::nullopt) << name;
    EXPECT_EQ(comment, "product:com.tulvar.desktop version:0.2.0") << name;
    EXPECT_EQ(update::verifySignature(bytes, base64(minisig), key), std::nullopt) << name;
    // Dropping the last byte of the data must make verification fail.
    EXPECT_TRUE(update::verifySignature(bytes.first(bytes.size() - 1), minisig, key).has_value()) << name;
  }
}

}  // namespace
}  // namespace tulvar::host
