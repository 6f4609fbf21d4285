#include "platform/windows/popup_window.h"

#include "platform/windows/popup_geometry.h"
#include "base/windows/text.h"
#include "platform/windows/window_owner.h"

namespace quorvel::platform::win32 {

namespace {

constexpr const wchar_t* kClassName = L"QuorvelPopup";

DWORD style_of(const WindowAttributes& a) {
  // Closable and minimisable without any drawn button: Alt+F4 and the taskbar's menu reach them.
  DWORD style = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  if (!a.decorations) return style | WS_POPUP;
  style |= WS_OVERLAPPED | WS_CAPTION;
  return a.resizable ? style | WS_THICKFRAME : style;
}

DWORD extended_style_of(const WindowAttributes& a) {
  DWORD style = a.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (a.always_on_top) style |= WS_EX_TOPMOST;
  if (a.transparent) style |= WS_EX_LAYERED;
  return style;
}

}  // namespace

Result<> register_popup_class() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = forward_to_owner<Win32Popup>;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.lpszClassName = kClassName;
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return windows::last_error("Could not register the popup's window class");
  return {};
}

Result<std::unique_ptr<Win32Popup>> Win32Popup::create(const WindowAttributes& a) {
  std::unique_ptr<Win32Popup> popup(new Win32Popup());
  // Created at its logical size on the primary monitor, then sized for that monitor's DPI.
  HWND window = CreateWindowExW(extended_style_of(a), kClassName, windows::wide(a.title).c_str(), style_of(a), 0, 0, a.width,
                                a.height, nullptr, nullptr, GetModuleHandleW(nullptr), popup.get());
  if (!window) return windows::last_error("Could not create the popup window");
  popup->window_ = window;
  // A layered window shows nothing until it is told its opacity.
  if (a.transparent && !SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA))
    return windows::last_error("Could not make the popup window opaque");

  const unsigned dpi = GetDpiForWindow(window);
  RECT frame{0, 0, scaled(a.width, dpi), scaled(a.height, dpi)};
  AdjustWindowRectExForDpi(&frame, style_of(a), FALSE, extended_style_of(a), dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor))
    return windows::last_error("Could not read the popup's monitor");
  const RECT& work = monitor.rcWork;
  const PixelBox place = centred({work.left, work.top, work.right, work.bottom}, frame.right - frame.left,
                                 frame.bottom - frame.top);
  if (!SetWindowPos(window, nullptr, place.left, place.top, place.width(), place.height(),
                    SWP_NOZORDER | SWP_NOACTIVATE))
    return windows::last_error("Could not place the popup window");
  return popup;
}

Win32Popup::~Win32Popup() {
  if (window_) destroy_owned_window(window_);
}

LRESULT Win32Popup::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // Never destroyed by a close request: the core decides whether it hides.
      if (event_handler_) event_handler_(WindowEvent::CloseRequested);
      return 0;
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP: {
      // Both arrive when another application takes over; the focus is lost once.
      const bool active = message == WM_ACTIVATE ? LOWORD(wparam) != WA_INACTIVE : wparam != FALSE;
      const bool lost = active_ && !active;
      if (message == WM_ACTIVATE || !active) active_ = active;
      if (lost && event_handler_) event_handler_(WindowEvent::FocusLost);
      break;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // Failing to cut the window leaves it whole, which shows the page all the same.
      (void)apply_region();
      return 0;
    }
    case WM_SIZE:
      tell(HostChange::Resized);
      break;
    case WM_SHOWWINDOW:
      if (wparam) tell(HostChange::Shown);
      break;
    case WM_SETFOCUS:
      tell(HostChange::Focused);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<> Win32Popup::show() {
  ShowWindow(window_, SW_SHOW);  // answers the earlier visibility, not success
  return {};
}

Result<> Win32Popup::hide() {
  ShowWindow(window_, SW_HIDE);
  return {};
}

Result<> Win32Popup::focus() {
  const bool foreground = SetForegroundWindow(window_);
  SetFocus(window_);
  // The system refuses a process that has not had the user's last input; say so rather than
  // pretend.
  if (!foreground) return fail("The system did not bring the popup window to the foreground");
  return {};
}

Result<> Win32Popup::unminimize() {
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return {};
}

Result<bool> Win32Popup::is_visible() { return IsWindowVisible(window_) != FALSE; }

Result<bool> Win32Popup::is_focused() { return GetForegroundWindow() == window_; }

Result<> Win32Popup::start_drag() {
  // The button went down in the web view's window, which holds the mouse; the move loop that a press
  // on a caption starts takes it over from there.
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return windows::last_error("Could not read the cursor's position");
  ReleaseCapture();
  const LPARAM at = MAKELPARAM(static_cast<short>(cursor.x), static_cast<short>(cursor.y));
  if (!PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, at)) return windows::last_error("Could not start dragging the popup");
  return {};
}

Result<> Win32Popup::set_visible_area(std::vector<RoundedRect> area) {
  area_ = std::move(area);
  return apply_region();
}

// A windowed web view cannot show the desktop through a transparent page, so the window is cut down to
// what the page draws: outside the region neither pixels nor clicks are the popup's.
Result<> Win32Popup::apply_region() {
  const auto boxes = region_boxes(area_, GetDpiForWindow(window_));
  HRGN region = nullptr;
  for (const RoundBox& piece : boxes) {
    // The rounded region leaves out its right column and bottom row; one more keeps the whole box.
    HRGN next = CreateRoundRectRgn(piece.box.left, piece.box.top, piece.box.right + 1, piece.box.bottom + 1,
                                   piece.ellipse, piece.ellipse);
    if (!next) {
      if (region) DeleteObject(region);
      return fail("Could not make the popup's visible area");
    }
    if (!region) {
      region = next;
      continue;
    }
    CombineRgn(region, region, next, RGN_OR);
    DeleteObject(next);
  }
  // The system owns the region once it is set; nullptr gives the whole window back.
  if (!SetWindowRgn(window_, region, TRUE)) {
    if (region) DeleteObject(region);
    return fail("Could not cut the popup window to its visible area");
  }
  return {};
}

}  // namespace quorvel::platform::win32
