#include "platform/linux/wayland_keys.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <virtual-keyboard-unstable-v1-client-protocol.h>

#include "base/text.h"
#include "platform/linux/keys_down.h"
#include "platform/linux/memory_file.h"
#include "platform/linux/virtual_keymap.h"

namespace quorvel::platform::linux_wayland {

namespace {

// wl_keyboard's enumerations, which the virtual keyboard uses.
constexpr std::uint32_t kKeymapFormatXkbV1 = 1;
constexpr std::uint32_t kKeyReleased = 0, kKeyPressed = 1;

std::uint32_t now_ms() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::string describe(char32_t ch) {
  const auto c = static_cast<std::uint32_t>(ch);
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

struct Compiled {
  std::string text;  // as xkbcommon writes it out: what every compositor reads
  std::uint32_t control_mask = 0, shift_mask = 0;
};

Result<Compiled> compile_keymap() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
  if (!context) return fail("could not create a keyboard context");
  const std::string source = virtual_keymap_text();
  xkb_keymap* keymap = xkb_keymap_new_from_string(context, source.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_context_unref(context);
  if (!keymap) return fail("our keyboard map does not compile");
  Compiled compiled;
  if (char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)) {
    compiled.text = text;
    std::free(text);
  }
  compiled.control_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
  compiled.shift_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
  xkb_keymap_unref(keymap);
  return compiled;
}

// The keymap as the protocol takes it: a file the compositor maps, sealed so that it stays as sent,
// with its final NUL, which the compositor expects within the size.
Result<int> keymap_file(const std::string& text) {
  auto fd = linux_x11::memory_file("quorvel-keymap", std::string_view(text.c_str(), text.size() + 1), MFD_ALLOW_SEALING);
  if (fd) fcntl(*fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

class VirtualKeySession : public linux_x11::KeyCodeSession {
 public:
  VirtualKeySession(VirtualKeySender& sender, WaylandConnection& wayland, std::unique_lock<std::mutex> turn)
      : KeyCodeSession({kControlKeycode, kShiftKeycode, kInsertKeycode},
                       [&sender, &wayland](std::uint32_t keycode, bool pressed) {
                         return wayland.call([&] { return sender.key(keycode, pressed); });
                       }),
        wayland_(wayland),
        turn_(std::move(turn)) {}

  ~VirtualKeySession() override {
    wayland_.call([this] {
      keys_.release_all();
      // The keys are the compositor's when the next step (the wait for the copy) begins.
      wayland_.roundtrip();
      return 0;
    });
  }

  VirtualKeySession(const VirtualKeySession&) = delete;
  VirtualKeySession& operator=(const VirtualKeySession&) = delete;

  Result<> click_char(char32_t ch) override {
    const auto keycode = virtual_keycode(ch);
    if (!keycode) return fail("our keyboard map has no key for " + describe(ch));
    return keys_.click(*keycode);
  }

 private:
  WaylandConnection& wayland_;
  std::unique_lock<std::mutex> turn_;
};

}  // namespace

VirtualKeySender::~VirtualKeySender() {
  wayland_.call([this] {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    keyboard_ = nullptr;
    return 0;
  });
}

Result<std::unique_ptr<KeySession>> VirtualKeySender::open() {
  std::unique_lock turn(sessions_);
  if (auto made = wayland_.call([this] { return make_keyboard(); }); !made) return fail(made.error());
  return std::make_unique<VirtualKeySession>(*this, wayland_, std::move(turn));
}

Result<> VirtualKeySender::make_keyboard() {
  if (keyboard_) return {};
  if (failed_) return fail(*failed_);
  const Globals& g = wayland_.globals();
  if (!wayland_.alive()) return fail("not connected to the Wayland compositor");
  if (!g.seat || !g.virtual_keyboards) {
    failed_ = "the compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)";
    return fail(*failed_);
  }
  auto compiled = compile_keymap();
  if (!compiled) {
    failed_ = compiled.error();
    return fail(*failed_);
  }
  auto fd = keymap_file(compiled->text);
  if (!fd) return fail(fd.error());
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.virtual_keyboards, g.seat);
  zwp_virtual_keyboard_v1_keymap(keyboard_, kKeymapFormatXkbV1, *fd, static_cast<std::uint32_t>(compiled->text.size() + 1));
  close(*fd);
  control_mask_ = compiled->control_mask;
  shift_mask_ = compiled->shift_mask;
  // A key sent right after the keymap may come before the compositor has taken the keymap in, and
  // be lost: the first key waits for the compositor's answer. A compositor that refuses the keyboard
  // ends the connection here.
  if (!wayland_.roundtrip()) {
    failed_ = "the compositor refused our virtual keyboard";
    keyboard_ = nullptr;
    return fail(*failed_);
  }
  return {};
}

Result<> VirtualKeySender::key(std::uint32_t keycode, bool pressed) {
  if (!keyboard_ || !wayland_.alive()) return fail("not connected to the Wayland compositor");
  zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), keycode - 8, pressed ? kKeyPressed : kKeyReleased);
  // The virtual keyboard's modifiers are what we say they are, not what its keys imply.
  const std::uint32_t mask = keycode == kControlKeycode ? control_mask_ : keycode == kShiftKeycode ? shift_mask_ : 0;
  if (mask) {
    depressed_ = pressed ? (depressed_ | mask) : (depressed_ & ~mask);
    zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed_, 0, 0, 0);
  }
  wayland_.flush();
  if (!wayland_.alive()) return fail("the Wayland compositor closed the connection");
  return {};
}

}  // namespace quorvel::platform::linux_wayland
