#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/windows/com.h"
#include "platform/windows/popup_window.h"
#include "platform/windows/webview2.h"

namespace quorvel::platform::win32 {

// Our page's origin, under a name that never leaves the machine; the web view answers every request
// for it itself. Plain http, as the popup's settings ask: a localhost name is a secure context all the
// same.
inline constexpr const char* kAppOrigin = "http://quorvel.localhost";

// Starts the WebView2 web view inside the popup from the runtime the loader finds, with user_data as
// the engine's user data folder (unless WEBVIEW2_USER_DATA_FOLDER names another); done runs once on
// this thread with the view or why there is none. The popup must outlive the view.
void create_edge_view(Win32Popup& popup, const std::filesystem::path& user_data,
                      std::function<void(Result<std::unique_ptr<WebView>>)> done);

// The same from an environment already made: the loader's, or a test's.
void create_edge_view(Win32Popup& popup, Com<webview2::ICoreWebView2Environment> environment,
                      std::function<void(Result<std::unique_ptr<WebView>>)> done);

}  // namespace quorvel::platform::win32
