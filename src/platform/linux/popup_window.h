#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// The app's own URL scheme; the page is served as quorvel://localhost/...
inline constexpr const char* kScheme = "quorvel";
inline constexpr const char* kAppOrigin = "quorvel://localhost";

// Creates the popup and its web view, hidden. On the loop thread, after gtk_init.
Result<std::unique_ptr<PopupWindow>> create_popup_window(const WindowAttributes& attributes);

}  // namespace quorvel::platform::linux_x11
