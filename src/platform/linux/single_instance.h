#pragma once
#include <string>

#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// A lock file held by the running instance and a Unix-domain socket on which it takes the payloads of
// later launches, both in the user's runtime directory.
class SocketSingleInstance : public SingleInstance {
 public:
  explicit SocketSingleInstance(std::string identifier) : identifier_(std::move(identifier)) {}
  ~SocketSingleInstance() override;
  Result<Outcome> acquire(std::span<const std::byte> payload) override;
  void listen(std::function<void(std::span<const std::byte>)> handler) override;
  void release() override;

  // Internal: connection handling on the loop thread.
  void accept_one();

 private:
  std::string identifier_;
  int lock_fd_ = -1, listen_fd_ = -1;
  unsigned watch_ = 0;  // the loop's source for listen_fd_
  std::string socket_path_;
  std::function<void(std::span<const std::byte>)> handler_;
  struct Pending;
};

}  // namespace quorvel::platform::linux_x11
