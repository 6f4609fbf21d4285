#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The popup's window class, registered once per process; a second registration is no failure.
Result<> register_popup_class();

// What the web view inside the popup follows.
enum class HostChange {
  Resized,  // the client area changed size (a move to a monitor of another DPI among the causes)
  Shown,    // the window is about to appear
  Focused,  // the window took the keyboard focus, which belongs to the page inside it
};

// The popup: an undecorated top-level window, topmost and layered as its attributes say, hidden at
// creation and centred on the work area of its monitor.
class Win32Popup : public PopupWindow {
 public:
  // After register_popup_class(), on the thread whose messages the window gets.
  static Result<std::unique_ptr<Win32Popup>> create(const WindowAttributes& attributes);
  ~Win32Popup() override;
  Win32Popup(const Win32Popup&) = delete;
  Win32Popup& operator=(const Win32Popup&) = delete;

  Result<> show() override;
  Result<> hide() override;
  Result<> focus() override;
  Result<> unminimize() override;
  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<> start_drag() override;
  Result<> set_visible_area(std::vector<RoundedRect> area) override;
  void on_event(std::function<void(WindowEvent)> handler) override { event_handler_ = std::move(handler); }

  HWND handle() const { return window_; }
  // One listener, the web view's.
  void on_host_change(std::function<void(HostChange)> listener) { host_listener_ = std::move(listener); }
  // Internal: the window's procedure.
  LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  Win32Popup() = default;
  Result<> apply_region();
  void tell(HostChange change) {
    if (host_listener_) host_listener_(change);
  }

  HWND window_ = nullptr;
  bool active_ = false;
  std::vector<RoundedRect> area_;
  std::function<void(WindowEvent)> event_handler_;
  std::function<void(HostChange)> host_listener_;
};

}  // namespace quorvel::platform::win32
