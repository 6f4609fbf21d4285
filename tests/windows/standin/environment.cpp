// The environment, the controller and the entry point the host's loader calls.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <string>

#include "driver.h"
#include "objects.h"
#include "platform/windows/com.h"
#include "session.h"
#include "ui_thread.h"
#include "web_view.h"

namespace quorvel::standin {

namespace {

using platform::win32::Com;

constexpr wchar_t kVersion[] = L"120.0.2210.91";
constexpr wchar_t kViewClass[] = L"QuorvelStandinView";

// The web view's own window inside the host's: what takes the keyboard focus and is sized by the
// controller's bounds. It paints the default background colour, as a page that draws nothing.
LRESULT CALLBACK view_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ERASEBKGND) {
    RECT area{};
    GetClientRect(window, &area);
    FillRect(reinterpret_cast<HDC>(wparam), &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_view_window(HWND parent) {
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = view_window;
    type.hInstance = ui::this_module();
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = kViewClass;
    return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return nullptr;
  RECT area{};
  GetClientRect(parent, &area);
  return CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, area.right, area.bottom,
                         parent, nullptr, ui::this_module(), nullptr);
}

// ICoreWebView2Controller2: the owner of the web view, its window's bounds, visibility and focus.
class Controller final : public Object<wv::ICoreWebView2Controller2> {
 public:
  Controller(wv::ICoreWebView2Environment* environment, HWND parent, HWND window)
      : Object(Kind::Controller),
        environment_(Com<wv::ICoreWebView2Environment>::retain(environment)),
        parent_(parent),
        window_(window),
        view_(new WebView(parent, window)) {
    GetClientRect(window, &view_->record().bounds);
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return give_if(open(), visible, record().visible); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (!open()) return kClosed;
    record().visible = visible != FALSE;
    ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override { return give_if(open(), bounds, record().bounds); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (!open()) return kClosed;
    record().bounds = bounds;
    SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
  }
  STANDIN_NOT_IMPLEMENTED(get_ZoomFactor(double*))
  STANDIN_NOT_IMPLEMENTED(put_ZoomFactor(double))
  STANDIN_NO_EVENT(ZoomFactorChanged)
  STANDIN_NOT_IMPLEMENTED(SetBoundsAndZoomFactor(RECT, double))
  // MoveFocus: the keyboard focus goes into the web view's window.
  HRESULT STDMETHODCALLTYPE MoveFocus(wv::COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    if (!open()) return kClosed;
    ++record().focus_moves;
    SetFocus(window_);
    return S_OK;
  }
  STANDIN_NO_EVENT(MoveFocusRequested)
  STANDIN_NO_EVENT(GotFocus)
  STANDIN_NO_EVENT(LostFocus)
  STANDIN_NO_EVENT(AcceleratorKeyPressed)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override { return give_if(open(), parent, parent_); }
  STANDIN_NOT_IMPLEMENTED(put_ParentWindow(HWND))
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (!open()) return kClosed;
    ++record().position_notices;
    return S_OK;
  }
  // Close: synchronous; every method fails afterwards and the web view gives back its handlers.
  HRESULT STDMETHODCALLTYPE Close() override {
    if (!alive()) return kClosed;
    close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv::ICoreWebView2** view) override {
    return give_reference_if(open(), view, view_);
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(wv::COREWEBVIEW2_COLOR* color) override {
    return give_if(open(), color, background_);
  }
  // Only opaque or fully transparent colours are supported: any other alpha is E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv::COREWEBVIEW2_COLOR color) override {
    if (!open()) return kClosed;
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    background_ = color;
    record().background = {color.A, color.R, color.G, color.B};
    return S_OK;
  }

 protected:
  bool answers(REFIID wanted) const override { return wanted == wv::ICoreWebView2Controller::iid; }
  // The controller's last reference closes the web view.
  void let_go() override {
    close();
    view_->Release();
    environment_.reset();
  }

 private:
  bool open() const { return alive() && !closed_; }
  void close() {
    if (closed_) return;
    closed_ = true;
    view_->close();
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    record().window = nullptr;
  }
  ViewRecord& record() { return view_->record(); }

  Com<wv::ICoreWebView2Environment> environment_;
  const HWND parent_;
  HWND window_;
  WebView* view_;
  bool closed_ = false;
  wv::COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

// ICoreWebView2Environment.
class Environment final : public Object<wv::ICoreWebView2Environment> {
 public:
  Environment() : Object(Kind::Environment) {}

  // The web view's window is made inside parent before the call returns; the controller comes later.
  // A parent destroyed meanwhile ends the creation with E_ABORT.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, wv::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!alive()) return kClosed;
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    HWND window = make_view_window(parent);
    if (!window) return HRESULT_FROM_WIN32(GetLastError());
    AddRef();
    ui::post([this, parent, window, held = Held(handler)] {
      if (!IsWindow(parent) || !IsWindow(window)) {
        call_host(held.get(), E_ABORT, static_cast<wv::ICoreWebView2Controller*>(nullptr));
      } else {
        auto* controller = new Controller(this, parent, window);
        call_host(held.get(), S_OK, static_cast<wv::ICoreWebView2Controller*>(controller));
        controller->Release();
      }
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      wv::ICoreWebView2WebResourceResponse** response) override {
    if (!alive()) return kClosed;
    if (!response) return E_POINTER;
    *response = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return alive() ? give_text(kVersion, version) : kClosed;
  }
  STANDIN_NO_EVENT(NewBrowserVersionAvailable)
};

// The profile folder: the one given, or "<executable>.WebView2" beside the executable. The engine keeps
// its own data in an EBWebView folder inside it.
HRESULT prepare_profile(PCWSTR given, std::wstring& folder) {
  if (given && *given) {
    folder = given;
  } else {
    wchar_t executable[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, executable, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
    folder = std::wstring(executable) + L".WebView2";
  }
  const std::wstring own = (std::filesystem::path(folder) / L"EBWebView").wstring();
  const int made = SHCreateDirectoryExW(nullptr, own.c_str(), nullptr);
  if (made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) return S_OK;
  return made == ERROR_ACCESS_DENIED ? E_ACCESSDENIED : HRESULT_FROM_WIN32(static_cast<DWORD>(made));
}

}  // namespace

}  // namespace quorvel::standin

// What the loader calls in the runtime's client library: whether to join a browser process already
// running on the profile, which kind of runtime this is, the profile folder, the environment's
// options (none) and the handler that gets the environment, later, on this thread.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    quorvel::standin::wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace quorvel::standin;
  if (!handler) return E_POINTER;
  // One UI thread: the one the first environment was made on.
  if (!ui::attach_to_this_thread()) return RPC_E_WRONG_THREAD;
  std::wstring folder;
  if (const HRESULT r = prepare_profile(user_data_folder, folder); FAILED(r)) return r;
  Session::get().environments.push_back({folder, check_running_instance, runtime_kind, options != nullptr});
  start_driver();
  ui::post([held = Held(handler)] {
    auto* environment = new Environment();
    call_host(held.get(), S_OK, static_cast<wv::ICoreWebView2Environment*>(environment));
    environment->Release();
  });
  return S_OK;
}
