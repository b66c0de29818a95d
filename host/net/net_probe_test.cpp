// The connectivity probe against loopback targets only: a listening port, a closed port and a
// port whose accept queue is full (its handshakes go unanswered, like a dropping firewall).
#include "net_probe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tulvar::host {
namespace {

// A loopback listener on a port chosen by the kernel; it also keeps the client sockets it opens,
// so they stay connected until it is destroyed.
class Listener {
 public:
  explicit Listener(int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays zero, so bind picks a free port and getsockname reads it back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      throw std::runtime_error("listener set-up failed");
    }
    port_ = ntohs(addr.sin_port);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  Listener(Listener&&) = delete;
  Listener& operator=(Listener&&) = delete;
  ~Listener() {
    for (const int fd : clients_) ::close(fd);
    ::close(fd_);
  }
  [[nodiscard]] std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

  // Fills the accept queue so that further handshakes are dropped.
  void fill() {
    // None of these eight connects is ever accepted, so on a listener made with backlog 0 they
    // occupy the queue and later handshakes go unanswered.
    for (int i = 0; i < 8; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<std::uint16_t>(port_));
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
      clients_.push_back(fd);
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

// A port that was just free: connecting to it is refused.
std::string closedTarget() {
  // The listener closes on return, leaving a port that nothing listens on.
  const Listener gone(1);
  return gone.target();
}

TEST(NetProbe, AnswersWhetherAnyTargetConnects) {
  Listener open(4);
  Listener dropping(0);
  dropping.fill();
  const std::string closed = closedTarget();
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    bool reachable;
  };
  const std::vector<Case> cases = {
      {"first reachable", {open.target(), closed}, true},
      {"first refused, second reachable", {closed, open.target()}, true},
      {"first unanswered until its time-out, second reachable", {dropping.target(), open.target()}, true},
      {"all refused", {closed, closed}, false},
      {"unanswered and refused", {dropping.target(), closed}, false},
      {"names and malformed targets are skipped", {"localhost:53", "nonsense", "127.0.0.1:http", open.target()}, true},
      {"nothing usable", {"localhost:53", ""}, false},
  };
  // 300 ms per attempt keeps the unanswered cases short; the dropping target costs one full
  // time-out before the next target is tried.
  for (const Case& c : cases) EXPECT_EQ(probeTargets(c.targets, std::chrono::milliseconds(300)), c.reachable) << c.what;
}

TEST(NetProbe, CommandNeverFails) {
  bridge::Registry registry;
  Listener open(4);
  // The closed target comes first, so a true result shows the command moved on to the second
  // target.
  registerNetCommands(registry, {closedTarget(), open.target()});
  // nullptr stands for no argument object; net_status reads none.
  const bridge::Outcome outcome = registry.call("net_status", nullptr);
  ASSERT_TRUE(outcome.isOk());
  EXPECT_EQ(outcome.value(), true);
  // The product's own targets, in their order.
  EXPECT_EQ(kProbeTargets, (std::vector<std::string>{"1.1.1.1:53", "8.8.8.8:53"}));
}

}  // namespace
}  // namespace tulvar::host
