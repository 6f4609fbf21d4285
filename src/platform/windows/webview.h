#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/windows/popup_window.h"

namespace quorvel::platform::win32 {

// Our page's origin, under a name that never leaves the machine; the web view answers every request
// for it itself. Plain http, as the popup's settings ask: a localhost name is a secure context all the
// same.
inline constexpr const char* kAppOrigin = "http://quorvel.localhost";

// Starts the WebView2 web view inside the popup, with its profile in user_data; done runs once on this
// thread, later, with the view or why there is none. The popup must outlive the view.
void create_edge_view(Win32Popup& popup, const std::filesystem::path& user_data,
                      std::function<void(Result<std::unique_ptr<WebView>>)> done);

}  // namespace quorvel::platform::win32
