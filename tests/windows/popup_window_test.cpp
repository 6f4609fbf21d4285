#include "platform/windows/popup_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "platform/windows/popup_geometry.h"
#include "platform/windows/webview.h"

namespace quorvel::platform::win32 {
namespace {

const WindowAttributes kAttributes{.label = "main", .title = "Quorvel", .width = 400, .height = 490};

// Delivers this thread's messages until the condition holds, at most about two seconds.
template <class Condition>
bool pump_until(Condition condition) {
  for (int round = 0; round < 200; ++round) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class PopupWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ASSERT_TRUE(register_popup_class());
    ASSERT_TRUE(register_popup_class()) << "a second registration is no failure";
    auto created = Win32Popup::create(kAttributes);
    ASSERT_TRUE(created) << created.error();
    popup_ = std::move(*created);
    popup_->on_event([this](WindowEvent event) { events_.push_back(event); });
  }

  std::unique_ptr<Win32Popup> popup_;
  std::vector<WindowEvent> events_;
};

TEST_F(PopupWindowTest, IsCreatedHiddenAtItsSizeInTheMiddleOfTheWorkArea) {
  HWND window = popup_->handle();
  EXPECT_EQ(popup_->is_visible().value(), false);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE), extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(extended & WS_EX_TOPMOST);
  EXPECT_TRUE(extended & WS_EX_LAYERED);
  EXPECT_FALSE(extended & WS_EX_TOOLWINDOW) << "the popup has a taskbar button";

  const unsigned dpi = GetDpiForWindow(window);
  RECT client{}, frame{};
  ASSERT_TRUE(GetClientRect(window, &client));
  ASSERT_TRUE(GetWindowRect(window, &frame));
  EXPECT_EQ(client.right - client.left, scaled(400, dpi));
  EXPECT_EQ(client.bottom - client.top, scaled(490, dpi));
  MONITORINFO monitor{.cbSize = sizeof(MONITORINFO)};
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT& work = monitor.rcWork;
  EXPECT_EQ(centred({work.left, work.top, work.right, work.bottom}, frame.right - frame.left, frame.bottom - frame.top),
            (PixelBox{frame.left, frame.top, frame.right, frame.bottom}));
}

TEST_F(PopupWindowTest, SkippingTheTaskbarMakesAToolWindow) {
  WindowAttributes attributes = kAttributes;
  attributes.skip_taskbar = true;
  auto tool = Win32Popup::create(attributes);
  ASSERT_TRUE(tool) << tool.error();
  EXPECT_TRUE(GetWindowLongPtrW((*tool)->handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
}

TEST_F(PopupWindowTest, ShowsAndHides) {
  ASSERT_TRUE(popup_->show());
  EXPECT_EQ(popup_->is_visible().value(), true);
  ASSERT_TRUE(popup_->hide());
  EXPECT_EQ(popup_->is_visible().value(), false);
  ASSERT_TRUE(popup_->hide()) << "hiding a hidden window succeeds";
  ASSERT_TRUE(popup_->unminimize());
}

TEST_F(PopupWindowTest, ACloseRequestIsReportedAndTheWindowStays) {
  ASSERT_TRUE(popup_->show());
  SendMessageW(popup_->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(events_, std::vector<WindowEvent>{WindowEvent::CloseRequested});
  EXPECT_TRUE(IsWindow(popup_->handle()));
  EXPECT_EQ(popup_->is_visible().value(), true);
}

TEST_F(PopupWindowTest, ReportsTheFocusLostWhenAnotherWindowTakesIt) {
  ASSERT_TRUE(popup_->show());
  (void)popup_->focus();
  ASSERT_TRUE(pump_until([&] { return popup_->is_focused().value(); })) << "the popup never became the active window";

  auto other = Win32Popup::create(kAttributes);
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE((*other)->show());
  (void)(*other)->focus();
  ASSERT_TRUE(pump_until([&] { return (*other)->is_focused().value(); }));
  pump_until([] { return false; });  // lets any late activation message arrive
  // Under Wine the X window manager may hand the focus back and forth once more while it maps the
  // second window: each loss is reported, and nothing else is.
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(std::count(events_.begin(), events_.end(), WindowEvent::FocusLost), std::ssize(events_));
  EXPECT_EQ(popup_->is_focused().value(), false);
}

// Another application taking over sends both the window's and the application's deactivation, in
// either order: one loss.
TEST_F(PopupWindowTest, TheWindowsAndTheApplicationsDeactivationAreOneLoss) {
  for (const bool application_first : {true, false}) {
    SCOPED_TRACE(application_first ? "application first" : "window first");
    events_.clear();
    HWND window = popup_->handle();
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageW(window, WM_ACTIVATEAPP, TRUE, 0);
    if (application_first) SendMessageW(window, WM_ACTIVATEAPP, FALSE, 0);
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    if (!application_first) SendMessageW(window, WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_EQ(events_, std::vector<WindowEvent>{WindowEvent::FocusLost});
  }
}

TEST_F(PopupWindowTest, IsCutToTheVisibleAreaAndGivenBackWhole) {
  HWND window = popup_->handle();
  const unsigned dpi = GetDpiForWindow(window);
  ASSERT_TRUE(popup_->set_visible_area({{8, 8, 384, 474, 16}}));
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(window, region), ERROR);
  RECT box{};
  GetRgnBox(region, &box);
  EXPECT_EQ(box.left, scaled(8, dpi));
  EXPECT_EQ(box.top, scaled(8, dpi));
  EXPECT_EQ(box.right, scaled(392, dpi));
  EXPECT_EQ(box.bottom, scaled(482, dpi));
  // Inside the card but outside its rounded corner.
  EXPECT_FALSE(PtInRegion(region, scaled(9, dpi), scaled(9, dpi)));
  EXPECT_TRUE(PtInRegion(region, scaled(200, dpi), scaled(200, dpi)));

  ASSERT_TRUE(popup_->set_visible_area({}));
  EXPECT_EQ(GetWindowRgn(window, region), ERROR) << "no region: the whole window";
  DeleteObject(region);
}

// The web view's start through the real search, told to look where there is no runtime: whatever
// the machine has installed, the answer names the folder and the file it missed.
TEST_F(PopupWindowTest, WithoutARuntimeTheWebViewSaysWhy) {
  const auto folder = std::filesystem::temp_directory_path() / L"quorvel-no-runtime" / L"120.0.2210.91";
  ASSERT_TRUE(SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str()));
  std::optional<Result<std::unique_ptr<WebView>>> answer;
  create_edge_view(*popup_, std::filesystem::temp_directory_path() / L"quorvel-test-profile",
                   [&](Result<std::unique_ptr<WebView>> view) { answer.emplace(std::move(view)); });
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
  ASSERT_FALSE(*answer);
  const std::string named = folder.lexically_normal().string();
  EXPECT_EQ(answer->error(), "WebView2 runtime not found: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" + folder.string() +
                                 ": no " + named + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

}  // namespace
}  // namespace quorvel::platform::win32
