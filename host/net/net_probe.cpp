/*
 * Answers whether the network is reachable by trying plain TCP connections to numeric address:port
 * targets. resolve splits each target and asks getaddrinfo for numeric addresses only;
 * probeTargets walks every address of every target in order and stops at the first connect that
 * completes within the time-out. Each attempt's socket is closed by its owner when the attempt
 * ends, whatever the result.
 */
#include "net_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tulvar::host {
namespace {

using Clock = std::chrono::steady_clock;

struct AddrInfoFree {
  void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// Owns one descriptor and closes it on destruction; copying and moving are both deleted, so
// exactly one owner closes it.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&&) = delete;
  Socket& operator=(Socket&&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Numeric "host:port" only: the probe must not depend on name resolution.
AddrInfoPtr resolve(const std::string& target) {
  // rfind splits at the last colon, so an unbracketed IPv6 target such as "::1:53" gives host
  // "::1" and port "53"; no colon at all yields no addresses.
  const auto colon = target.rfind(':');
  if (colon == std::string::npos) return nullptr;
  const std::string host = target.substr(0, colon);
  const std::string port = target.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // A host name such as "localhost" or a service name such as "http" makes getaddrinfo fail, and
  // the target is skipped.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return nullptr;
  return AddrInfoPtr(found);
}

bool connects(const addrinfo& address, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // Non-blocking, so connect returns at once and the wait is bounded by poll.
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
  if (socket.get() < 0) return false;
  if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0) return true;
  // EINPROGRESS and EINTR both leave the connection pending, so the result is read after poll.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  for (;;) {
    // Rounded up, so a fraction of a millisecond left still gets a 1 ms poll instead of an
    // immediate give-up.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{socket.get(), POLLOUT, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;  // resumed with what remains of the attempt
    if (ready <= 0) return false;
    int error = 0;
    socklen_t length = sizeof(error);
    // Writability only means the handshake ended; SO_ERROR tells whether it succeeded or was
    // refused.
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    return error == 0;
  }
}

}  // namespace

bool probeTargets(const std::vector<std::string>& targets, std::chrono::milliseconds timeout) {
  for (const std::string& target : targets) {
    const AddrInfoPtr addresses = resolve(target);
    // A null list from resolve leaves this loop without any attempt.
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
      if (connects(*address, timeout)) return true;
    }
  }
  return false;
}

void registerNetCommands(bridge::Registry& registry, const std::vector<std::string>& targets) {
  // The targets are copied into the handler; the command always succeeds with a boolean, since
  // probeTargets reports no errors.
  registry.add("net_status",
               [targets](const bridge::Args&) { return bridge::Outcome::ok(probeTargets(targets, kProbeTimeout)); });
}

}  // namespace tulvar::host
