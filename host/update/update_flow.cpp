/*
 * Runs one update check, and an install if the user agrees. setUp turns UpdateSettings into a
 * checked Updater. check fetches the release manifest over HTTPS and lets readManifest decide
 * whether a newer build exists for this target. runUpdateFlow then answers with dialogs or calls
 * install. install downloads into a hidden file beside the executable, verifies the minisign
 * signature and trusted comment, renames the file over the executable and hands over to
 * settings.relaunch, which replaces the process when it succeeds. Every path ends in a short
 * outcome word, which registerUpdateCommands returns to the bridge. The quiet path keeps a
 * one-line record of the day it last prompted.
 */
#include "update_flow.h"

#include "../app/main_thread.h"
#include "https_client.h"
#include "release_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

namespace tulvar::host {
namespace {

namespace fs = std::filesystem;
using platform::DialogKind;

// These byte limits are passed as maxBytes. 1 << 20 is 1 MiB for the manifest, and 1 << 30 is 1
// GiB for a build.
constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxBuildBytes = std::uint64_t{1} << 30;

// One install at a time: two flows must not rename over the executable together.
std::mutex installMutex;

// Each line is flushed at once. The tests capture stderr and compare these lines exactly, so the
// "[update] " prefix and the trailing newline are part of what callers see.
void log(const std::string& line) { std::cerr << "[update] " << line << "\n" << std::flush; }

using update::Release;

// The checked inputs of one flow. settings is held by reference, so the UpdateSettings given to
// setUp must outlive the Updater. key and running are the parsed forms of settings.publicKey and
// settings.runningVersion.
struct Updater {
  const UpdateSettings& settings;
  update::PublicKey key;
  update::Version running;
};

// Step 1: everything the flow needs must be there and well formed.
std::variant<Updater, std::string> setUp(const UpdateSettings& settings) {
  // The checks run in this order and stop at the first failure, so the reason names one problem
  // only. An empty endpoint is reported as missing before the https test could call it malformed.
  if (settings.endpoint.empty()) return std::string("no update endpoint is configured");
  if (!update::isHttpsUrl(settings.endpoint)) return "the update endpoint is not an https:// address: " + settings.endpoint;
  if (settings.publicKey.empty()) return std::string("no update public key is configured");
  // parsePublicKey answers either the key or a reason, and the reason is passed up unchanged.
  auto key = update::parsePublicKey(settings.publicKey);
  if (auto* error = std::get_if<std::string>(&key)) return *error;
  const auto running = update::parseVersion(settings.runningVersion);
  if (!running) return "the running version is not a semantic version: " + settings.runningVersion;
  return Updater{settings, std::get<update::PublicKey>(key), *running};
}

// Step 2: the manifest; an answer without a release means no newer version.
std::variant<std::optional<Release>, std::string> check(const Updater& updater) {
  std::string body;
  const auto answer = update::httpsGet(
      updater.settings.endpoint,
      {.accept = "application/json", .caBundle = updater.settings.caBundle, .maxBytes = kMaxManifestBytes}, body);
  // A transport failure, such as a refused connection or a certificate the CA bundle does not
  // accept, arrives in answer.error. Only a 2xx status is read as a manifest, so a 404 is a check
  // failure and not "no update".
  if (answer.error) return *answer.error;
  if (answer.status < 200 || answer.status > 299) {
    return "the update server answered with status " + std::to_string(answer.status);
  }
  // readManifest gives a Release when the target's build is newer than running, an empty optional
  // when it is not, and a string when the manifest is refused.
  return update::readManifest(body, updater.running, updater.settings.target);
}

// The download file: closed, and removed unless it became the executable.
class StagedFile {
 public:
  // Takes ownership of fd. Copying and moving are deleted, so exactly one object closes and
  // unlinks the file.
  StagedFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile(StagedFile&&) = delete;
  StagedFile& operator=(StagedFile&&) = delete;
  // On every early return from install, this closes the descriptor and removes the partial or
  // rejected download. After keep(), the path names the new executable and is left alone.
  ~StagedFile() {
    (void)close();
    if (!kept_) ::unlink(path_.c_str());
  }
  // The file must be closed before it runs: exec refuses a file still open for writing.
  int close() {
    // fd_ is set to -1 so the destructor does not close the descriptor a second time. A second
    // call returns 0.
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  int fd_;
  fs::path path_;
  bool kept_ = false;
};

// The caller passes the errno of the call that failed, giving text such as "could not store the
// download: No space left on device".
std::string errnoText(const std::string& what, int code) { return what + ": " + std::strerror(code); }

// Step 6: download beside the executable, verify, rename over it, start it. Answers a failure
// reason; on success it does not return (the new version has taken over the process).
std::string install(const Updater& updater, const Release& release) {
  const UpdateSettings& settings = updater.settings;
  const auto offered = update::parseVersion(release.version);
  // The offered version is compared again here, apart from readManifest, so install never
  // reinstalls or goes back. With running 0.1.2, an offer of 0.1.2 compares as 0 and 0.1.2-rc.1 as
  // below 0, and both are refused. A version that does not parse is refused too.
  if (!offered || update::compareVersions(*offered, updater.running) <= 0) {
    return "version " + release.version + " is not newer than " + settings.runningVersion;
  }
  // The lock is held until install returns, which covers the download, verification and rename.
  // When the relaunch succeeds, the process is replaced while it still holds the lock.
  const std::lock_guard lock(installMutex);
  // The new build lands in the executable's folder, so the final rename stays on one file system.
  std::string pattern =
      (settings.executable.parent_path() / ("." + settings.executable.filename().string() + ".update-XXXXXX")).string();
  // mkostemp replaces the trailing XXXXXX in pattern itself, so pattern then holds the real name.
  // It creates the file with owner-only permissions. O_CLOEXEC keeps the descriptor from reaching
  // the program started later by exec.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return errnoText("could not create the download file beside " + settings.executable.string(), errno);
  const fs::path staged(pattern);
  // cleanup is created as soon as the file exists, so every later return removes it.
  StagedFile cleanup(fd, staged);

  const auto answer = update::httpsDownload(
      release.url, {.accept = "application/octet-stream", .caBundle = settings.caBundle, .maxBytes = kMaxBuildBytes}, fd);
  if (answer.error) return *answer.error;
  if (answer.status < 200 || answer.status > 299) return "Download request failed with status: " + std::to_string(answer.status);
  // fsync puts the downloaded bytes on disk before the rename can make them the executable.
  if (::fsync(fd) != 0) return errnoText("could not store the download", errno);

  std::ifstream in(staged, std::ios::binary);
  // The bytes are read back from the file instead of being kept from the download, so the
  // signature is checked over exactly what will run. The whole build, up to kMaxBuildBytes, is
  // held in memory.
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // eof on its own is the normal end of reading. Any other failed state means the read stopped
  // early.
  if (!in.good() && !in.eof()) return "could not read the download back";
  std::string comment;
  // comment is filled only when the signature verifies, and it is then what checkReleaseComment
  // compares with the product and the manifest's version.
  if (auto failure = update::verifySignature(data, release.signature, updater.key, &comment)) return *failure;
  // The signature vouches for the manifest's claim only when it names the same product and version.
  if (auto mismatch = update::checkReleaseComment(comment, settings.product, release.version)) return *mismatch;

  // 0755 gives the owner read, write and execute, and everyone else read and execute. It is set
  // through the still-open descriptor, before the close.
  if (::fchmod(fd, 0755) != 0) return errnoText("could not make the new build executable", errno);
  // close can report a write error that was deferred, so its result is checked before the file
  // replaces anything.
  if (cleanup.close() != 0) return errnoText("could not store the download", errno);
  // The running file is replaced in one step: until this rename the old version is untouched.
  if (::rename(staged.c_str(), settings.executable.c_str()) != 0) {
    return errnoText("could not replace " + settings.executable.string(), errno);
  }
  // After the rename, the staged name points to the new executable. keep stops the destructor from
  // unlinking it.
  cleanup.keep();
  // Syncing the folder makes the rename itself durable. Failing to open or sync the folder is
  // ignored, because the new file is already in place.
  if (const int dir = ::open(settings.executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  log("installed " + release.version + "; relaunching");
  // relaunch returns only when starting the new version failed. Reaching the return therefore
  // always means failure, even though the build is installed.
  return "the new version is installed but could not be started: " + settings.relaunch(settings.executable, settings.commandLine);
}

// /proc/self/cmdline holds the arguments, each ended by a NUL, so splitting on '\0' gives back
// argv as the process was started. The result is empty when the file cannot be read.
std::vector<std::string> ownCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

// A record that does not exist reads as empty text.
std::string readRecord(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Strips whitespace at both ends, so a record written as a day followed by "\n" still matches that
// day. Text that is empty or all whitespace gives an empty string.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// install returns only on failure, because success replaces the process. Its result is therefore
// always logged and shown as an error, and it is never treated as success.
void installOrReport(HostServices& services, const Updater& updater, const Release& release) {
  const std::string failure = install(updater, release);
  log("download/install failed: " + failure);
  showMessageAndWait(services, "Update failed", "The update could not be installed: " + failure, DialogKind::Error);
}

}  // namespace

// The values come from the build's config, and caBundle stays empty so the system's authorities
// are used. The manifest key for target is chosen at compile time from the architecture macro.
UpdateSettings UpdateSettings::forBuild(const HostServices& services) {
  UpdateSettings settings;
  settings.endpoint = std::string(services.config.updateEndpoint);
  settings.publicKey = std::string(services.config.updatePublicKey);
  settings.runningVersion = std::string(services.config.version);
  settings.product = std::string(services.config.bundleId);
#if defined(__x86_64__)
  settings.target = "linux-x86_64";
#elif defined(__aarch64__)
  settings.target = "linux-aarch64";
#else
  settings.target = "linux-unknown";
#endif
  std::error_code ignored;
  // /proc/self/exe links to the running binary. A read error is ignored and leaves the path empty.
  settings.executable = fs::read_symlink("/proc/self/exe", ignored);
  settings.promptRecord = services.folders.appData() / "update-prompt.txt";
  settings.commandLine = ownCommandLine();
  settings.relaunch = relaunchByExec;
  return settings;
}

// argv points into the strings of commandLine, which stay alive across the execv call. execv needs
// the array ended by a null pointer. An empty command line falls back to the executable's path as
// argv[0].
std::string relaunchByExec(const fs::path& executable, const std::vector<std::string>& commandLine) {
  std::vector<char*> argv;
  for (const std::string& arg : commandLine) argv.push_back(const_cast<char*>(arg.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(executable.c_str()));
  argv.push_back(nullptr);
  ::execv(executable.c_str(), argv.data());
  // execv returns only on failure, with errno set. A missing file, for example, gives "No such
  // file or directory".
  return std::strerror(errno);
}

std::string runUpdateFlow(HostServices& services, const std::optional<std::string>& today) {
  return runUpdateFlow(services, UpdateSettings::forBuild(services), today);
}

std::string runUpdateFlow(HostServices& services, const UpdateSettings& settings, const std::optional<std::string>& today) {
  // With no day, the check is interactive and each outcome gets a dialog. With a day, setup
  // failures, check failures and "up to date" stay silent. An optional update is offered at most
  // once per day value, and a required one is always asked.
  const bool interactive = !today.has_value();
  const std::string product(services.config.productName);

  auto setup = setUp(settings);
  if (auto* reason = std::get_if<std::string>(&setup)) {
    log("updater unavailable: " + *reason);
    if (interactive) {
      showMessageAndWait(services, "Update check unavailable", "Updates aren't available for this installation.",
                         DialogKind::Error);
    }
    return "unavailable";
  }
  const Updater& updater = std::get<Updater>(setup);

  auto checked = check(updater);
  if (auto* reason = std::get_if<std::string>(&checked)) {
    log("check failed: " + *reason);
    if (interactive)
      showMessageAndWait(services, "Update check failed", "Couldn't check for updates: " + *reason, DialogKind::Error);
    return "check-failed";
  }
  const auto& release = std::get<std::optional<Release>>(checked);
  if (!release) {
    if (interactive) {
      showMessageAndWait(services, "You're up to date", product + " v" + settings.runningVersion + " is the latest version.",
                         DialogKind::Info);
    }
    return "up-to-date";
  }

  // A critical release ignores the day record and asks in both modes, and refusing it ends the
  // application.
  if (release->critical) {
    const bool update = askAndWait(services, "Update required",
                                   "A required update (v" + release->version + ") must be installed to keep using " + product +
                                       ".\n\nThe app will update and restart.",
                                   "Update now", "Quit", DialogKind::Warning);
    if (!update) {
      // The quit is posted to the shell instead of being called on this worker thread. services is
      // captured by reference and must outlive the posted task.
      services.shell.post([&services] { services.shell.quit(0); });
      return "forced-declined-exit";
    }
    installOrReport(services, updater, *release);
    // This outcome is returned only after install failed and its error dialog was shown.
    return "forced-installing";
  }

  if (today) {
    // The record is written before the question, so a second quiet check on the same day stays
    // silent whatever the user answered.
    if (trim(readRecord(settings.promptRecord)) == *today) return "skipped-prompted-today";
    std::error_code ignored;  // a record that cannot be written only means asking again
    fs::create_directories(settings.promptRecord.parent_path(), ignored);
    std::ofstream(settings.promptRecord, std::ios::trunc) << *today;
  }
  const bool update = askAndWait(services, "Update available",
                                 "Version " + release->version + " is available.\n\nUpdate now? The app will restart.",
                                 "Update now", "Later", DialogKind::Info);
  if (!update) return "declined";
  installOrReport(services, updater, *release);
  // As with the forced path, this is reached only when install failed.
  return "installing";
}

// maybe_check_update passes its "today" text and so runs the quiet flow. check_update_now passes
// no day and so runs the interactive flow. Both are registered as Background, because the flow
// waits on dialogs shown through the main thread.
void registerUpdateCommands(bridge::Registry& registry, HostServices& services) {
  registry.add(
      "maybe_check_update",
      [&services](const bridge::Args& args) {
        const std::string today = args.text("today");
        return bridge::Outcome::ok(runUpdateFlow(services, today));
      },
      bridge::Mode::Background);
  registry.add(
      "check_update_now", [&services](const bridge::Args&) { return bridge::Outcome::ok(runUpdateFlow(services, std::nullopt)); },
      bridge::Mode::Background);
}

}  // namespace tulvar::host
