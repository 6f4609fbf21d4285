#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// Creates the popup, hidden, at once; its web view joins it when the web-view module has loaded.
// On the loop thread, after gtk_init. The web view draws what proves a page message's sender from
// `random`, which must outlive the popup.
Result<std::unique_ptr<PopupWindow>> create_popup_window(const WindowAttributes& attributes, Random& random);

}  // namespace quorvel::platform::linux_x11
