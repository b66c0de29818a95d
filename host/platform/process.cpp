/*
 * Starts an external program with posix_spawn and collects its output. Optional standard input
 * goes through a one-way socket pair; captured output and errors go through close-on-exec pipes,
 * and every stream not in use is /dev/null. One poll loop feeds input and drains both outputs
 * together under an optional deadline. The Fd, FileActions and SpawnAttributes wrappers release
 * their resources on every early return. After the loop, awaitExit waits for the exit without
 * reaping the child, so a timed-out child can still be killed by pid before waitpid collects its
 * status.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace tulvar::platform {
namespace {

std::string errnoText(int code) { return std::strerror(code); }

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  // The self-check matters: without it, reset would close the descriptor that release has just
  // handed back.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// `ours` stays in the host; `theirs` is given to the child and closed in the host once the child
// is spawned.
struct Pair {
  Fd ours;
  Fd theirs;
};

// With childReads false, which is how runProcess calls it, the host keeps the read end and the
// child gets the write end.
std::optional<Pair> makePipe(bool childReads) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return std::nullopt;
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  if (childReads) return Pair{std::move(writeEnd), std::move(readEnd)};
  return Pair{std::move(readEnd), std::move(writeEnd)};
}

// Standard input goes through a socket pair rather than a pipe: `send` with MSG_NOSIGNAL reports
// a reader that went away as EPIPE instead of killing the whole host with SIGPIPE.
std::optional<Pair> makeInputChannel() {
  std::array<int, 2> fds{};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) return std::nullopt;
  Pair pair{Fd(fds[0]), Fd(fds[1])};
  ::shutdown(pair.ours.get(), SHUT_RD);
  ::shutdown(pair.theirs.get(), SHUT_WR);
  // The two shutdowns make the pair one-way, host to child, like a pipe.
  return pair;
}

class FileActions {
 public:
  // ok_ records whether init succeeded, so the destructor only destroys what was initialised.
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  FileActions(FileActions&&) = delete;
  FileActions& operator=(FileActions&&) = delete;
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  SpawnAttributes(SpawnAttributes&&) = delete;
  SpawnAttributes& operator=(SpawnAttributes&&) = delete;
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  [[nodiscard]] bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll(): -1 without one, never below 0.
int pollWait(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  // Rounding up keeps a short wait above zero: 2.3 ms left gives 3. A deadline already past gives
  // a negative count, which the clamp raises to 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

bool passed(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

// Waits until the process `pid` has exited (without reaping it) or the deadline passes; answers
// whether it exited.
bool awaitExit(pid_t pid, const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return true;  // the blocking waitpid that follows does the waiting
  const Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its pid stays valid for a kill after a timeout.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) return true;
    if (passed(deadline)) return false;
    // If pidfd_open failed, the fallback sleeps at most 10 ms before it checks again.
    if (process.valid()) {
      // Readable once the process has exited.
      pollfd wait{process.get(), POLLIN, 0};
      (void)::poll(&wait, 1, pollWait(deadline));
    } else {
      ::usleep(static_cast<useconds_t>(std::min(pollWait(deadline), 10) * 1000));
    }
  }
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessRun run;
  if (argv.empty()) {
    run.startError = "no program given";
    return run;
  }
  std::optional<Pair> in;
  std::optional<Pair> out;
  std::optional<Pair> err;
  if (options.input) in = makeInputChannel();
  if (options.captureOutput) out = makePipe(false);
  if (options.captureErrors) err = makePipe(false);
  // errno here is still the one set by the failed pipe2 or socketpair call.
  if ((options.input && !in) || (options.captureOutput && !out) || (options.captureErrors && !err)) {
    run.startError = errnoText(errno);
    return run;
  }

  FileActions actions;
  if (!actions.ok()) {
    run.startError = "could not prepare the process";
    return run;
  }
  auto* fa = actions.get();
  if (in) {
    ::posix_spawn_file_actions_adddup2(fa, in->theirs.get(), STDIN_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (out) {
    ::posix_spawn_file_actions_adddup2(fa, out->theirs.get(), STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (err) {
    ::posix_spawn_file_actions_adddup2(fa, err->theirs.get(), STDERR_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Nothing else of the host (sockets, database files) leaks into the program.
  ::posix_spawn_file_actions_addclosefrom_np(fa, STDERR_FILENO + 1);

  // With a time limit the program leads a process group of its own, so whatever it started goes
  // with it when it is killed.
  SpawnAttributes attributes;
  if (!attributes.ok()) {
    run.startError = "could not prepare the process";
    return run;
  }
  if (options.timeout) {
    ::posix_spawnattr_setpgroup(attributes.get(), 0);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  }
  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp returns its error code rather than setting errno.
  if (const int rc = ::posix_spawnp(&pid, args[0], fa, attributes.get(), args.data(), environ); rc != 0) {
    run.startError = errnoText(rc);
    return run;
  }
  // The host must drop its copies of the child's ends, or the output pipes would never reach
  // end-of-file while the host still held a writer.
  if (in) in->theirs.reset();
  if (out) out->theirs.reset();
  if (err) err->theirs.reset();

  // Pump input and output together until the input is written and both outputs are at end.
  std::span<const std::uint8_t> pending = options.input.value_or(std::span<const std::uint8_t>{});
  Fd input = in ? std::move(in->ours) : Fd();
  Fd output = out ? std::move(out->ours) : Fd();
  Fd errors = err ? std::move(err->ours) : Fd();
  // Empty input is closed at once, so the child reads end-of-file straight away.
  if (input.valid() && pending.empty()) input.reset();
  std::array<char, 16384> buffer{};
  while (input.valid() || output.valid() || errors.valid()) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    auto watch = [&](const Fd& fd, short events) {
      if (fd.valid()) fds[count++] = pollfd{fd.get(), events, 0};
    };
    watch(input, POLLOUT);
    watch(output, POLLIN);
    watch(errors, POLLIN);
    const int ready = ::poll(fds.data(), count, pollWait(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      run.waitError = errnoText(errno);
      break;
    }
    // A return of 0 before the deadline, from a millisecond rounded up, just polls again.
    if (ready == 0 && passed(deadline)) {
      run.timedOut = true;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (input.valid() && fds[i].fd == input.get()) {
        // MSG_DONTWAIT lets a partial write return, and the remaining bytes wait for the next
        // POLLOUT.
        const ssize_t sent = ::send(input.get(), pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent < 0) {
          run.inputError = errnoText(errno);
          input.reset();
          continue;
        }
        pending = pending.subspan(static_cast<std::size_t>(sent));
        if (pending.empty()) input.reset();
        continue;
      }
      // Any ready descriptor that is neither the input nor the output must be the errors pipe.
      Fd& source = (output.valid() && fds[i].fd == output.get()) ? output : errors;
      std::string& sink = (&source == &output) ? run.output : run.errors;
      const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      // Zero is end-of-file, which includes a hang-up; a read error also drops that stream, so the
      // loop ends once all three are closed.
      if (got <= 0) {
        source.reset();
        continue;
      }
      sink.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  input.reset();
  output.reset();
  errors.reset();

  // Without a deadline, awaitExit returns true and the blocking waitpid below does all the
  // waiting.
  if (!run.timedOut && !awaitExit(pid, deadline)) run.timedOut = true;
  // timedOut can only be set when there is a deadline, and then the child leads its own group, so
  // -pid kills that whole group.
  if (run.timedOut) ::kill(-pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    run.waitError = errnoText(errno);
    return run;
  }
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A timed-out run reports -1 even if the program exited with a code of its own.
  if (run.timedOut) run.exitStatus = -1;
  return run;
}

}  // namespace tulvar::platform
