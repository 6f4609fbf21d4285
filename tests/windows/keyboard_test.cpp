#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <thread>

#include "platform/windows/clipboard.h"
#include "platform/windows/clipboard_changes.h"
#include "platform/windows/desktop.h"
#include "platform/windows/held_keys.h"
#include "platform/windows/keys.h"
#include "platform/windows/shortcut.h"
#include "base/windows/text.h"
#include "pump.h"

namespace quorvel::platform::win32 {
namespace {

using namespace std::chrono_literals;

bool down(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

void send_key(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

// A window of the test in the foreground, with an edit control holding the keyboard focus.
class EditWindow {
 public:
  explicit EditWindow(const wchar_t* text) {
    frame_ = CreateWindowExW(0, L"STATIC", L"input test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 200,
                             nullptr, nullptr, nullptr, nullptr);
    edit_ = CreateWindowExW(0, L"EDIT", text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ES_NOHIDESEL, 10, 10, 360, 30,
                            frame_, nullptr, nullptr, nullptr);
    SetForegroundWindow(frame_);
    SetFocus(edit_);
    pump_until([&] { return GetForegroundWindow() == frame_ && GetFocus() == edit_; }, 3s);
  }
  ~EditWindow() { DestroyWindow(frame_); }
  bool focused() const { return GetForegroundWindow() == frame_ && GetFocus() == edit_; }
  void select(int from, int to) { SendMessageW(edit_, EM_SETSEL, from, to); }
  HWND frame() const { return frame_; }

 private:
  HWND frame_ = nullptr, edit_ = nullptr;
};

Result<std::string> read(Clipboard& clipboard) {
  std::optional<Result<std::string>> answer;
  clipboard.read_text([&](Result<std::string> text) { answer = std::move(text); });
  pump_until([&] { return answer.has_value(); }, 5s);
  return answer ? std::move(*answer) : Result<std::string>(fail("no answer"));
}

TEST(SendInputKeys, ControlCCopiesTheSelectionOfTheForegroundWindow) {
  EditWindow window(L"x Grüße 😀 y");
  ASSERT_TRUE(window.focused()) << "the test window did not get the focus";
  window.select(2, 10);  // UTF-16 units: the emoji takes two
  UnicodeClipboard clipboard;
  ASSERT_TRUE(clipboard.write_text("before"));
  SequenceClipboardChanges changes;
  const auto before = changes.count();

  SendInputKeySender sender;
  auto session = sender.open();
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE((*session)->press_control());
  ASSERT_TRUE((*session)->click_char(U'c'));
  ASSERT_TRUE((*session)->release_control());
  ASSERT_TRUE(pump_until([&] { return changes.count() != before; }, 3s)) << "the window copied nothing";
  EXPECT_EQ(read(clipboard).value_or("?"), "Grüße 😀");
  EXPECT_FALSE(down(VK_CONTROL));
}

TEST(SendInputKeys, ClosingTheSessionReleasesControl) {
  SendInputKeySender sender;
  {
    auto session = sender.open();
    ASSERT_TRUE(session);
    ASSERT_TRUE((*session)->press_control());
    ASSERT_TRUE((*session)->press_shift());
    EXPECT_TRUE(down(VK_CONTROL));
    EXPECT_TRUE(down(VK_SHIFT));
  }
  EXPECT_FALSE(down(VK_CONTROL));
  EXPECT_FALSE(down(VK_SHIFT));
}

TEST(SendInputKeys, LeavesTheUsersOwnControlKeyDown) {
  send_key(VK_RCONTROL, false);  // the user's finger
  ASSERT_TRUE(down(VK_CONTROL));
  AsyncHeldKeys held;
  EXPECT_EQ(held.any_held().value_or(false), true);
  SendInputKeySender sender;
  {
    auto session = sender.open();
    ASSERT_TRUE(session);
    EXPECT_TRUE((*session)->press_control());
    EXPECT_TRUE((*session)->release_control());
    EXPECT_TRUE(down(VK_CONTROL)) << "the session let go of the user's key";
  }
  EXPECT_TRUE(down(VK_CONTROL));
  send_key(VK_RCONTROL, true);
  EXPECT_FALSE(down(VK_CONTROL));
  EXPECT_EQ(held.any_held().value_or(true), false);
}

TEST(SendInputKeys, ACharacterWithoutAKeyIsAnError) {
  SendInputKeySender sender;
  auto session = sender.open();
  ASSERT_TRUE(session);
  auto clicked = (*session)->click_char(U'😀');
  ASSERT_FALSE(clicked);
  EXPECT_EQ(clicked.error(), "no key produces U+1F600 in any keyboard layout");
}

// One use of the chord, the digit repeating while held.
void use_ctrl1(int repeats) {
  send_key(VK_LCONTROL, false);
  for (int i = 0; i <= repeats; ++i) send_key('1', false);
  send_key('1', true);
  send_key(VK_LCONTROL, true);
}

TEST(HotKeyShortcut, FiresOncePerUseOfCtrl1) {
  HotKeyShortcut shortcut;
  int fired = 0;
  ASSERT_TRUE(shortcut.register_ctrl_digit1([&] { ++fired; }));
  use_ctrl1(2);
  EXPECT_TRUE(pump_until([&] { return fired > 0; }, 3s));
  pump_until([] { return false; }, 150ms);
  EXPECT_EQ(fired, 1);
  use_ctrl1(0);
  EXPECT_TRUE(pump_until([&] { return fired > 1; }, 3s));
  pump_until([] { return false; }, 150ms);
  EXPECT_EQ(fired, 2);
  // The keypad's 1 is another key.
  send_key(VK_LCONTROL, false);
  send_key(VK_NUMPAD1, false);
  send_key(VK_NUMPAD1, true);
  send_key(VK_LCONTROL, true);
  pump_until([] { return false; }, 150ms);
  EXPECT_EQ(fired, 2);
}

TEST(HotKeyShortcut, FailsWithTheSystemsTextWhileAnotherThreadHoldsCtrl1) {
  std::atomic<bool> registered{false}, release{false}, ready{false};
  std::thread other([&] {
    registered = RegisterHotKey(nullptr, 7, MOD_CONTROL, '1');
    ready = true;
    while (!release) Sleep(2);
    if (registered) UnregisterHotKey(nullptr, 7);
  });
  while (!ready) Sleep(1);
  ASSERT_TRUE(registered);
  {
    HotKeyShortcut shortcut;
    auto refused = shortcut.register_ctrl_digit1([] {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the system refused the hot key Ctrl+1: " + windows::error_text(ERROR_HOTKEY_ALREADY_REGISTERED));
  }
  release = true;
  other.join();
  HotKeyShortcut after;
  EXPECT_TRUE(after.register_ctrl_digit1([] {})) << "a refused registration left something behind";
}

TEST(Win32Desktop, ReportsAndActivatesWindows) {
  EditWindow window(L"text");
  ASSERT_TRUE(window.focused());
  Win32Desktop desktop;
  const NativeWindow foreground = desktop.foreground_window();
  EXPECT_EQ(foreground.id, reinterpret_cast<std::uintptr_t>(window.frame()));
  Win32WindowKeys keys;
  EXPECT_TRUE(keys.text_keys(foreground).kind.empty());
  EditWindow other(L"other");
  ASSERT_TRUE(other.focused());
  desktop.activate(foreground);
  EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == window.frame(); }, 3s));
  desktop.activate(NativeWindow{});  // nothing to do
  EXPECT_TRUE(keys.text_keys(NativeWindow{0x7ffffff0}).kind.empty());  // no such window
}

}  // namespace
}  // namespace quorvel::platform::win32
