/*
 * Turns HTML into PDF bytes by writing it into a private temporary folder, running a headless
 * Chromium with print-to-PDF on it, and reading back the file it writes. TempDir ties the folder's
 * lifetime to one render, so input, output and browser profile go away on every exit path,
 * including the 500 errors that fail() raises. Slots is a counting semaphore that lets at most two
 * browser runs proceed at once across every caller of the single engine pdfEngine() hands out.
 * Within render the slot is taken only after the input is written, and a scope guard gives it
 * back.
 */
#include "print/pdf.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/api.h"

extern char** environ;

namespace tulvar::print {

namespace fs = std::filesystem;

namespace {

// A private folder removed with everything in it when the render ends.
class TempDir {
 public:
  // mkdtemp rewrites the trailing XXXXXX inside tmpl's own buffer and creates the folder, so the
  // name is read back from tmpl afterwards.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tulvar-pdf-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fail(500, "Could not create a folder for the PDF.");
    path_ = tmpl;
  }
  // The error_code overload keeps removal from throwing in a destructor, which may run while a
  // fail() exception is already unwinding.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Copying is deleted so that two objects can never both remove the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Each browser run takes a few hundred megabytes; two at a time keeps the machine responsive.
class Slots {
 public:
  explicit Slots(int n) : free_(n) {}
  // The predicate form of wait rechecks free_ after each wakeup, so free_ is only decremented
  // while it is positive and never goes below zero.
  void acquire() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  // The count is raised under the lock, and one waiter is woken after the lock is dropped; each
  // acquire must be matched by exactly one release.
  void release() {
    {
      std::lock_guard<std::mutex> lock(m_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int free_;
};

class ChromiumPdf final : public PdfEngine {
 public:
  // Steps run in this order: write the HTML, build argv, take a slot, spawn, poll until exit or
  // the deadline, kill the process group, then read and check the output.
  std::string render(const std::string& html) override {
    TempDir dir;
    fs::path in = dir.path() / "document.html";
    fs::path out = dir.path() / "document.pdf";
    {
      std::ofstream f(in, std::ios::binary);
      f << html;
      // The stream is checked after writing, so a failed open or write stops the render before a
      // browser is started.
      if (!f) fail(500, "Could not write the document for PDF output.");
    }
    const char* env = std::getenv("TULVAR_CHROMIUM");
    // An unset or empty TULVAR_CHROMIUM falls back to "chromium", which posix_spawnp looks up on
    // PATH.
    std::string binary = env && *env ? env : "chromium";
    std::vector<std::string> args = {binary,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-extensions",
                                     "--mute-audio",
                                     "--user-data-dir=" + (dir.path() / "profile").string(),
                                     "--no-pdf-header-footer",
                                     "--print-to-pdf=" + out.string(),
                                     "file://" + in.string()};
    // argv points into the strings held by args, so args must outlive the spawn; the closing
    // nullptr ends the list as posix_spawnp requires.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    slots_.acquire();
    // The guard returns the slot on every way out of render, including fail() from a failed start,
    // a lost child or the deadline.
    struct Release {
      Slots& s;
      ~Release() { s.release(); }
    } release{slots_};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams are opened on /dev/null, so the browser neither reads from nor
    // writes to the server's own streams.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a stuck render can be stopped with all its helpers.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // A process group of 0 makes the child's group id equal to its pid, and that is the group
    // kill(-pid, …) later targets.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than setting errno, which is why rc is passed to
    // strerror.
    int rc = posix_spawnp(&pid, binary.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) fail(500, "Could not start the PDF renderer (" + binary + "): " + std::strerror(rc));

    int status = 0;
    // Polling with WNOHANG every 20 ms, instead of a blocking wait, is what lets the 240-second
    // deadline be enforced.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (true) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      // A result of 0 means the child is still running; a negative result means waitpid itself
      // failed.
      if (w < 0) fail(500, "The PDF renderer could not be watched.");
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-pid, SIGKILL);
        // After the whole group is killed, this blocking waitpid reaps the child so it does not
        // remain a zombie.
        waitpid(pid, &status, 0);
        fail(500, "The PDF renderer took too long.");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The browser leaves helpers behind for a moment; they share its process group.
    kill(-pid, SIGKILL);
    // The exit status is not examined; success is decided only by the output file existing and
    // starting with the PDF header.
    std::ifstream f(out, std::ios::binary);
    if (!f) fail(500, "The PDF renderer produced no file.");
    std::ostringstream ss;
    ss << f.rdbuf();
    std::string pdf = ss.str();
    // rfind from position 0 acts as a prefix test: the bytes must begin with "%PDF".
    if (pdf.rfind("%PDF", 0) != 0) fail(500, "The PDF renderer produced an unreadable file.");
    return pdf;
  }

 private:
  // One instance lives inside the engine pdfEngine() returns, so this limit is shared by every
  // handler.
  Slots slots_{2};
};

}  // namespace

std::unique_ptr<PdfEngine> makeChromiumPdf() { return std::make_unique<ChromiumPdf>(); }

PdfEngine& pdfEngine() {
  // A function-local static is built once, on first use, with thread-safe initialisation, and
  // lives until the process exits.
  static std::unique_ptr<PdfEngine> engine = makeChromiumPdf();
  return *engine;
}

}  // namespace tulvar::print
