#include "platform/windows/single_instance.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/windows/text.h"
#include "platform/windows/window_owner.h"

namespace quorvel::platform::win32 {

namespace {

// How long a launch keeps looking for the instance window of a running instance that is still
// starting (it holds the mutex before its window exists).
constexpr auto kFindPatience = std::chrono::seconds(2);
constexpr auto kFindRetry = std::chrono::milliseconds(20);

// Sends the payload to the instance window and waits until the running instance has handled it.
bool hand_over(HWND window, std::span<const std::byte> payload) {
  // The running instance brings its popup forward; the launch the user just started may let it.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process) AllowSetForegroundWindow(process);
  COPYDATASTRUCT data{};
  data.dwData = MutexSingleInstance::kMessageKind;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = const_cast<std::byte*>(payload.data());
  // 0 only when the window has gone meanwhile: the instance window always answers 1.
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != 0;
}

}  // namespace

MutexSingleInstance::~MutexSingleInstance() { release(); }

void MutexSingleInstance::release() {
  if (window_) {
    destroy_owned_window(window_);
    window_ = nullptr;
    UnregisterClassW(windows::wide(identifier_ + "-sic").c_str(), GetModuleHandleW(nullptr));
  }
  if (mutex_) {
    // Free at once for the successor, whoever else still holds a handle to it.
    if (owner_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
    mutex_ = nullptr;
    owner_ = false;
  }
}

Result<SingleInstance::Outcome> MutexSingleInstance::acquire(std::span<const std::byte> payload) {
  if (payload.size() > kMaxPayload) payload = payload.first(kMaxPayload);
  mutex_ = CreateMutexW(nullptr, TRUE, windows::wide(identifier_ + "-sim").c_str());
  // Access denied: the mutex exists, made by an instance of the same user under another token (one
  // run as administrator); look for its window all the same.
  if (!mutex_ && GetLastError() != ERROR_ACCESS_DENIED) return windows::last_error("cannot create the instance mutex");
  owner_ = mutex_ && GetLastError() != ERROR_ALREADY_EXISTS;
  if (owner_) {
    if (auto made = create_window(); !made) return fail(made.error());
    return Outcome::First;
  }

  const std::wstring window_class = windows::wide(identifier_ + "-sic");
  const std::wstring title = windows::wide(identifier_ + "-siw");
  const auto deadline = std::chrono::steady_clock::now() + kFindPatience;
  for (;;) {
    if (HWND window = FindWindowW(window_class.c_str(), title.c_str()); window && hand_over(window, payload)) {
      release();
      return Outcome::HandedOver;
    }
    // The holder ended meanwhile (its mutex released or abandoned): this launch is the instance.
    const DWORD wait = mutex_ ? WaitForSingleObject(mutex_, 0) : WAIT_TIMEOUT;
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      owner_ = true;
      if (auto made = create_window(); !made) return fail(made.error());
      return Outcome::First;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kFindRetry);
  }
  // Another instance holds the mutex but cannot be reached: run beside it, without an instance window.
  release();
  return Outcome::Independent;
}

Result<> MutexSingleInstance::create_window() {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  const std::wstring window_class = windows::wide(identifier_ + "-sic");
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = forward_to_owner<MutexSingleInstance>;
  type.hInstance = module;
  type.lpszClassName = window_class.c_str();
  if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return windows::last_error("cannot register the instance window class");
  window_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                            window_class.c_str(), windows::wide(identifier_ + "-siw").c_str(), 0, 0, 0, 0, 0, nullptr,
                            nullptr, module, this);
  if (!window_) return windows::last_error("cannot create the instance window");
  // Visible but 0 by 0, layered and transparent: nothing to see and nothing to click.
  SetWindowLongPtrW(window_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  return {};
}

void MutexSingleInstance::listen(std::function<void(std::span<const std::byte>)> handler) {
  handler_ = std::move(handler);
}

LRESULT MutexSingleInstance::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COPYDATA: {
      // Any process of the desktop may send this. A payload only ever brings the popup forward, so it
      // is taken as such, bounded, and never trusted beyond that.
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!data || data->dwData != kMessageKind || !handler_) return 1;
      std::span<const std::byte> bytes;
      if (data->lpData && data->cbData)
        bytes = std::span(static_cast<const std::byte*>(data->lpData), std::min<std::size_t>(data->cbData, kMaxPayload));
      if (!bytes.empty() && bytes.back() == std::byte{0}) bytes = bytes.first(bytes.size() - 1);
      handler_(bytes);
      return 1;
    }
    case WM_CLOSE:
      // taskkill asks every top-level window of the process; ending is the message loop's business.
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace quorvel::platform::win32
