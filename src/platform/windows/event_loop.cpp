#include "platform/windows/event_loop.h"

#include <string>

#include "base/log.h"
#include "base/windows/text.h"
#include "platform/windows/window_owner.h"

namespace quorvel::platform::win32 {

namespace {

constexpr wchar_t kClassName[] = L"com.quorvel.desktop-loop";
constexpr UINT kWake = WM_APP + 1;
// Makes GetMessageW return: a message sent from another thread or process (the end of the session) is
// handled inside it, and a quit() there would otherwise wait for the next posted message.
constexpr UINT kNudge = WM_APP + 2;

void register_class() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = forward_to_owner<MessageLoop>;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kClassName;
  // Every loop of the process shares the class.
  if (!RegisterClassExW(&type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    QUORVEL_FATAL(windows::last_error("cannot register the message loop's window class").error());
}

}  // namespace

MessageLoop::MessageLoop() = default;

MessageLoop::~MessageLoop() {
  for (HWND window : {window_, session_window_}) {
    if (window) destroy_owned_window(window);
  }
}

void MessageLoop::create_windows() {
  // Made by the first run(), not before: a launch that only hands over to the running instance
  // creates no window at all.
  if (session_window_) return;
  register_class();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  if (!window) QUORVEL_FATAL(windows::last_error("cannot create the message loop's window").error());
  {
    std::lock_guard lock(mutex_);
    window_ = window;
  }
  // Never shown; a tool window, so that nothing lists it among the user's windows.
  session_window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    instance, this);
  if (!session_window_) QUORVEL_FATAL(windows::last_error("cannot create the message loop's session window").error());
}

void MessageLoop::wake_locked() {
  if (wake_pending_ || !window_) return;
  // A failed post (the thread's queue full) is tried again by the next post or run().
  wake_pending_ = PostMessageW(window_, kWake, 0, 0) != 0;
}

void MessageLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  wake_locked();
}

void MessageLoop::run() {
  create_windows();
  // A run() inside a posted function ends on its own quit(); the outer one then goes on.
  const bool outer_running = running_, outer_quit = quit_;
  running_ = true;
  quit_ = false;
  {
    // What was posted while the loop stood still, or left behind by the last quit().
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) wake_locked();
  }
  MSG message;
  while (!quit_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;  // WM_QUIT: somebody ended the thread's loop
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  running_ = outer_running;
  quit_ = outer_quit;
}

void MessageLoop::quit() {
  quit_ = true;
  if (window_) PostMessageW(window_, kNudge, 0, 0);
}

void MessageLoop::run_posted() {
  // Only what was queued when the wake-up arrived, so that a stream of posts cannot starve the
  // window messages behind it.
  std::size_t budget = 0;
  {
    std::lock_guard lock(mutex_);
    budget = queue_.size();
    // Work posted from here on wakes the loop again: a run() inside a function waits for it.
    wake_pending_ = false;
  }
  while (budget-- > 0 && !quit_) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
  // After quit() the rest waits for the next run(), which wakes itself.
  std::lock_guard lock(mutex_);
  if (!queue_.empty() && !quit_) wake_locked();
}

LRESULT MessageLoop::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kWake:
      if (window != window_) break;
      // A modal loop outside run() may dispatch the wake-up: the work waits for run().
      if (running_) {
        run_posted();
      } else {
        std::lock_guard lock(mutex_);
        wake_pending_ = false;
      }
      return 0;
    case WM_QUERYENDSESSION:
      // Only a question: the session may yet go on. Whoever answers yes is told the end in
      // WM_ENDSESSION, whatever the others answer.
      return TRUE;
    case WM_ENDSESSION:
      // The session ends, and the process may be ended as soon as this returns: the hook saves what
      // the user has before, and the loop is left for the orderly exit, which may not come.
      if (wparam) {
        if (session_end_) session_end_();
        quit();
      }
      return 0;
    case WM_CLOSE:
      // A request to end the process, as taskkill sends it; the window stays.
      quit();
      return 0;
    case kNudge:
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quorvel::platform::win32
