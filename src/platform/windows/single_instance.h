#pragma once
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

// A named mutex held by the running instance, and a hidden instance window that takes the payloads
// of later launches as WM_COPYDATA.
class MutexSingleInstance : public SingleInstance {
 public:
  explicit MutexSingleInstance(std::string identifier) : identifier_(std::move(identifier)) {}
  ~MutexSingleInstance() override;
  Result<Outcome> acquire(std::span<const std::byte> payload) override;
  void listen(std::function<void(std::span<const std::byte>)> handler) override;
  void release() override;

 private:
  std::string identifier_;
  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  std::function<void(std::span<const std::byte>)> handler_;
};

}  // namespace quorvel::platform::win32
