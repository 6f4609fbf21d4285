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
  MutexSingleInstance(const MutexSingleInstance&) = delete;
  MutexSingleInstance& operator=(const MutexSingleInstance&) = delete;
  Result<Outcome> acquire(std::span<const std::byte> payload) override;
  void listen(std::function<void(std::span<const std::byte>)> handler) override;
  void release() override;

  // The message's kind (dwData) and the largest payload taken from it.
  static constexpr ULONG_PTR kMessageKind = 1542;
  static constexpr std::size_t kMaxPayload = 64 * 1024;

  // Internal: the instance window's procedure.
  LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  Result<> create_window();

  std::string identifier_;
  HANDLE mutex_ = nullptr;
  bool owner_ = false;  // this thread owns mutex_
  HWND window_ = nullptr;
  std::function<void(std::span<const std::byte>)> handler_;
};

}  // namespace quorvel::platform::win32
