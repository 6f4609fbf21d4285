#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/windows/popup_window.h"

namespace quorvel::platform::win32 {

// Our page's origin: HTTPS, so that the page is a secure context, under a name that never leaves the
// machine. The web view answers every request for it itself.
inline constexpr const char* kAppOrigin = "https://quorvel.localhost";

// Starts the WebView2 web view inside the popup, with its profile in user_data; done runs once on this
// thread, later, with the view or why there is none. The popup must outlive the view.
void create_edge_view(Win32Popup& popup, Random& random, const std::filesystem::path& user_data,
                      std::function<void(Result<std::unique_ptr<WebView>>)> done);

}  // namespace quorvel::platform::win32
