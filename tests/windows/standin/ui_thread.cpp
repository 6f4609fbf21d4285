#include "ui_thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorvel::standin::ui {

namespace {

constexpr wchar_t kClass[] = L"QuorvelStandinQueue";
constexpr UINT kRun = WM_APP + 0x51;

std::atomic<HWND> queue_window{nullptr};
std::atomic<DWORD> ui_thread{0};

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRun) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lparam));
    (*fn)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

bool attach_to_this_thread() {
  if (queue_window) return on_ui_thread();
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = on_message;
  type.hInstance = this_module();
  type.lpszClassName = kClass;
  if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  HWND window = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  if (!window) return false;
  ui_thread = GetCurrentThreadId();
  queue_window = window;
  return true;
}

bool on_ui_thread() { return ui_thread != 0 && GetCurrentThreadId() == ui_thread; }

bool post(std::function<void()> fn) {
  HWND window = queue_window;
  if (!window) return false;
  auto* task = new std::function<void()>(std::move(fn));
  if (PostMessageW(window, kRun, 0, reinterpret_cast<LPARAM>(task))) return true;
  delete task;
  return false;
}

std::optional<nlohmann::json> ask(std::function<nlohmann::json()> fn, std::chrono::milliseconds timeout) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<nlohmann::json> value;
  };
  auto answer = std::make_shared<Answer>();
  const bool posted = post([answer, fn = std::move(fn)] {
    nlohmann::json value = fn();
    std::lock_guard lock(answer->mutex);
    answer->value = std::move(value);
    answer->ready.notify_all();
  });
  if (!posted) return std::nullopt;
  std::unique_lock lock(answer->mutex);
  answer->ready.wait_for(lock, timeout, [&] { return answer->value.has_value(); });
  return answer->value;
}

}  // namespace quorvel::standin::ui
