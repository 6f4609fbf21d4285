#include "platform/windows/window_system.h"

#include <windows.h>
#include <ole2.h>

#include <system_error>

#include "base/path_text.h"
#include "build_config.h"
#include "platform/windows/popup_window.h"
#include "base/windows/text.h"
#include "platform/windows/webview.h"

namespace quorvel::platform::win32 {

Result<> Win32WindowSystem::connect() {
  // Sharp on every monitor. The executable's manifest may have said so already, and then the call is
  // refused; a system too old for the second version gets the first. Blurry is no reason not to start.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) &&
      GetLastError() != ERROR_ACCESS_DENIED)
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  // The web view's objects live in the loop thread's single-threaded apartment; OLE also serves files
  // dropped on the page. Kept for the life of the process.
  if (const HRESULT result = OleInitialize(nullptr); FAILED(result))
    return fail("Could not start COM on the loop thread: " + windows::error_text(static_cast<DWORD>(result)));
  return register_popup_class();
}

std::string Win32WindowSystem::app_origin() const { return kAppOrigin; }

Result<std::unique_ptr<PopupWindow>> Win32WindowSystem::create_popup(const WindowAttributes& attributes) {
  auto popup = Win32Popup::create(attributes);
  if (!popup) return fail(popup.error());
  return std::unique_ptr<PopupWindow>(std::move(*popup));
}

void Win32WindowSystem::create_web_view(PopupWindow& window,
                                        std::function<void(Result<std::unique_ptr<WebView>>)> done) {
  // After the current loop iteration, which finishes start-up, so that Ctrl+1 does not wait for the
  // runtime.
  loop_.post([this, &window, done = std::move(done)]() mutable {
    auto base = paths_.local_data();
    if (!base) return done(fail("Could not find the web view's data folder: " + base.error()));
    // The engine keeps its profile in an EBWebView folder of its own inside the folder it is given.
    const auto user_data = *base / path_from_utf8(build::identifier);
    std::error_code ignored;  // the runtime makes what is missing, or says why it cannot
    std::filesystem::create_directories(user_data, ignored);
    create_edge_view(static_cast<Win32Popup&>(window), user_data, std::move(done));
  });
}

}  // namespace quorvel::platform::win32
