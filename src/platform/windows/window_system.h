#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

// Per-monitor DPI awareness and COM for the thread, the popup and its WebView2 web view, whose profile
// lives in the local data folder.
class Win32WindowSystem : public WindowSystem {
 public:
  Win32WindowSystem(EventLoop& loop, Paths& paths) : loop_(loop), paths_(paths) {}
  Result<> connect() override;
  std::string app_origin() const override;
  Result<std::unique_ptr<PopupWindow>> create_popup(const WindowAttributes& attributes) override;
  void create_web_view(PopupWindow& window, std::function<void(Result<std::unique_ptr<WebView>>)> done) override;

 private:
  EventLoop& loop_;
  Paths& paths_;
};

}  // namespace quorvel::platform::win32
