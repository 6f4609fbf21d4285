#include "platform/windows/keys.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "platform/windows/key_choice.h"
#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {

// The layout the keys will be read with: the one of the thread that owns the foreground window.
HKL foreground_layout() {
  return GetKeyboardLayout(GetWindowThreadProcessId(GetForegroundWindow(), nullptr));
}

std::vector<HKL> installed_layouts() {
  const int count = GetKeyboardLayoutList(0, nullptr);
  if (count <= 0) return {};
  std::vector<HKL> layouts(static_cast<std::size_t>(count));
  layouts.resize(static_cast<std::size_t>(std::max(GetKeyboardLayoutList(count, layouts.data()), 0)));
  return layouts;
}

// The character as it would be typed, or its code point when it has no visible form.
std::string describe(char32_t ch) {
  const auto c = static_cast<std::uint32_t>(ch);
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || (c >= 0xd800 && c < 0xe000) || c > 0xffff) {
    char text[16] = {};
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
  }
  return "'" + windows::narrow(std::wstring(1, static_cast<wchar_t>(c))) + "'";
}

bool is_down(int virtual_key) { return (GetAsyncKeyState(virtual_key) & 0x8000) != 0; }

INPUT key_input(WORD virtual_key, bool up, HKL layout) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, layout) & 0xff);
  // Insert shares its scan code with the keypad's 0; the extended flag tells them apart.
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (virtual_key == VK_INSERT ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

// Every input or a failure: the system says how many it took, and stops at the first it refused
// (another desktop, or a window of higher integrity in the foreground).
Result<> send(std::span<INPUT> inputs) {
  SetLastError(ERROR_SUCCESS);
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  if (sent == inputs.size()) return {};
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_ACCESS_DENIED);
  return windows::last_error("the system refused the synthetic keys");
}

class SendInputSession : public KeySession {
 public:
  ~SendInputSession() override {
    // A release that failed earlier is tried once more: no modifier may stay down for the user.
    if (control_) (void)release(VK_LCONTROL, control_);
    if (shift_) (void)release(VK_LSHIFT, shift_);
  }

  Result<> press_control() override { return press(VK_LCONTROL, VK_CONTROL, control_); }
  Result<> release_control() override { return release(VK_LCONTROL, control_); }
  Result<> press_shift() override { return press(VK_LSHIFT, VK_SHIFT, shift_); }
  Result<> release_shift() override { return release(VK_LSHIFT, shift_); }
  Result<> click_insert() override { return click(VK_INSERT, foreground_layout()); }

  Result<> click_char(char32_t ch) override {
    // Read afresh on every click: the user may switch layouts while the session is open.
    const HKL layout = foreground_layout();
    std::vector<LayoutAnswer> answers;
    if (ch <= 0xffff && (ch < 0xd800 || ch >= 0xe000)) {
      const auto unit = static_cast<wchar_t>(ch);
      answers.push_back(VkKeyScanExW(unit, layout));
      for (HKL other : installed_layouts())
        if (other != layout) answers.push_back(VkKeyScanExW(unit, other));
    }
    const auto key = choose_virtual_key(ch, answers);
    if (!key) return fail("no key produces " + describe(ch) + " in any keyboard layout");
    return click(*key, layout);
  }

 private:
  // A key the user holds already is theirs: pressing it again and releasing it would let it go under
  // their finger, so the session leaves it alone.
  Result<> press(WORD key, int either_side, bool& pressed) {
    if (pressed || is_down(either_side)) return {};
    std::array inputs{key_input(key, false, foreground_layout())};
    auto sent = send(inputs);
    if (sent) pressed = true;
    return sent;
  }

  Result<> release(WORD key, bool& pressed) {
    if (!pressed) return {};
    std::array inputs{key_input(key, true, foreground_layout())};
    auto sent = send(inputs);
    if (sent) pressed = false;
    return sent;
  }

  Result<> click(WORD key, HKL layout) {
    std::array inputs{key_input(key, false, layout), key_input(key, true, layout)};
    SetLastError(ERROR_SUCCESS);
    const UINT sent = SendInput(2, inputs.data(), sizeof(INPUT));
    if (sent == 2) return {};
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_ACCESS_DENIED);
    auto failed = windows::last_error("the system refused the synthetic keys");
    // Do not leave the key down for the user when only the press went through.
    if (sent == 1) (void)send(std::span(inputs).subspan(1));
    return failed;
  }

  bool control_ = false;  // pressed by this session and not yet released
  bool shift_ = false;
};

}  // namespace

Result<std::unique_ptr<KeySession>> SendInputKeySender::open() {
  // SendInput needs no connection: the session only keeps what it pressed.
  return std::make_unique<SendInputSession>();
}

}  // namespace quorvel::platform::win32
