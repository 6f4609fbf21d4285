#include "platform/linux/keys.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::platform::linux_x11 {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Context = std::unique_ptr<xkb_context, Deleter<xkb_context, xkb_context_unref>>;
using Keymap = std::unique_ptr<xkb_keymap, Deleter<xkb_keymap, xkb_keymap_unref>>;
using State = std::unique_ptr<xkb_state, Deleter<xkb_state, xkb_state_unref>>;

std::string code_point(std::uint32_t c) {
  char text[16] = {};
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// The character as it would be typed, or its code point when it has no visible form.
std::string describe(char32_t ch) {
  const auto c = static_cast<std::uint32_t>(ch);
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || (c >= 0xd800 && c < 0xe000) || c > 0x10ffff)
    return code_point(c);
  char utf8[8] = {};
  if (xkb_keysym_to_utf8(xkb_utf32_to_keysym(c), utf8, sizeof utf8) <= 1) return code_point(c);
  return std::string("'") + utf8 + "'";
}

std::string x_error_text(const xcb_generic_error_t& error) {
  return "X server refused the request (error " + std::to_string(error.error_code) + ", opcode " +
         std::to_string(error.major_code) + "." + std::to_string(error.minor_code) + ")";
}

// A keyboard as the server sees it right now: keymap plus the effective layout group.
struct Keyboard {
  Keymap keymap;
  State state;
};

// The first keycode whose unshifted symbol in the layout currently in effect for it is sym.
std::optional<xkb_keycode_t> find_unshifted(const Keyboard& keyboard, xkb_keysym_t sym) {
  xkb_keymap* keymap = keyboard.keymap.get();
  const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= max; ++kc) {
    // Per key, so that a key with fewer groups than the active one uses its own wrap or clamp rule.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(keyboard.state.get(), kc);
    if (layout == XKB_LAYOUT_INVALID) continue;
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms);
    for (int i = 0; i < count; ++i)
      if (syms[i] == sym) return kc;
  }
  return std::nullopt;
}

class XTestKeySession : public KeySession {
 public:
  XTestKeySession(xcb_connection_t* connection, Context context, std::int32_t device)
      : connection_(connection), context_(std::move(context)), device_(device) {}

  ~XTestKeySession() override {
    // A release that failed earlier is tried once more: Control must not stay down for the user.
    if (held_control_) (void)send(XCB_KEY_RELEASE, *held_control_);
    xcb_disconnect(connection_);
  }

  XTestKeySession(const XTestKeySession&) = delete;
  XTestKeySession& operator=(const XTestKeySession&) = delete;

  Result<> press_control() override {
    auto keycode = control_keycode();
    if (!keycode) return fail(keycode.error());
    // Marked before sending: a press that errors may still have reached the server.
    held_control_ = *keycode;
    return send(XCB_KEY_PRESS, *keycode);
  }

  Result<> release_control() override {
    xcb_keycode_t keycode = 0;
    if (held_control_) {
      keycode = *held_control_;
    } else {
      auto found = control_keycode();
      if (!found) return fail(found.error());
      keycode = *found;
    }
    auto sent = send(XCB_KEY_RELEASE, keycode);
    if (sent) held_control_.reset();
    return sent;
  }

  Result<> click_char(char32_t ch) override {
    const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(ch));
    if (sym == XKB_KEY_NoSymbol) return fail("no key symbol stands for " + describe(ch));
    // Read afresh on every click: the user may switch layouts while the session is open.
    auto keyboard = read_keyboard();
    if (!keyboard) return fail(keyboard.error());
    const auto keycode = find_unshifted(*keyboard, sym);
    if (!keycode) return fail("no key produces " + describe(ch) + " in the active keyboard layout");
    const auto code = static_cast<xcb_keycode_t>(*keycode);
    if (auto pressed = send(XCB_KEY_PRESS, code); !pressed) {
      // Do not leave the key down for the user when only the press went through.
      (void)send(XCB_KEY_RELEASE, code);
      return pressed;
    }
    return send(XCB_KEY_RELEASE, code);
  }

 private:
  Result<Keyboard> read_keyboard() {
    Keymap keymap(xkb_x11_keymap_new_from_device(context_.get(), connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return fail("could not read the keyboard map from the X server");
    State state(xkb_x11_state_new_from_device(keymap.get(), connection_, device_));
    if (!state) return fail("could not read the keyboard state from the X server");
    return Keyboard{std::move(keymap), std::move(state)};
  }

  Result<xcb_keycode_t> control_keycode() {
    auto keyboard = read_keyboard();
    if (!keyboard) return fail(keyboard.error());
    const auto keycode = find_unshifted(*keyboard, XKB_KEY_Control_L);
    if (!keycode) return fail("the keyboard has no left Control key");
    return static_cast<xcb_keycode_t>(*keycode);
  }

  // The checked request waits for the server's verdict, so the event has been queued in order when
  // this returns.
  Result<> send(std::uint8_t type, xcb_keycode_t keycode) {
    const xcb_void_cookie_t cookie =
        xcb_test_fake_input_checked(connection_, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      std::string text = x_error_text(*error);
      std::free(error);
      return fail(std::move(text));
    }
    if (xcb_connection_has_error(connection_)) return fail("the connection to the X server was lost");
    return {};
  }

  xcb_connection_t* connection_;
  Context context_;
  std::int32_t device_;
  std::optional<xcb_keycode_t> held_control_;
};

}  // namespace

Result<std::unique_ptr<KeySession>> XTestKeySender::open() {
  // A connection per session: xcb reports errors as values and never shares GTK's display.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return fail("cannot connect to the X display: DISPLAY is not set");
    return fail(std::string("cannot connect to the X display \"") + display + "\"");
  }
  auto refuse = [connection](std::string text) {
    xcb_disconnect(connection);
    return fail(std::move(text));
  };

  // Asked first: a request to a missing extension would close the connection instead of failing.
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
  if (!xtest || !xtest->present) return refuse("the X server does not offer the XTEST extension");

  if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
    return refuse("the X server does not offer a usable XKB extension");
  const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
  if (device == -1) return refuse("the X server reports no core keyboard");

  // The keymap comes from the server, so no include paths or environment defaults are needed.
  Context context(xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                                 XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
  if (!context) return refuse("could not create a keyboard context");

  return std::make_unique<XTestKeySession>(connection, std::move(context), device);
}

}  // namespace quorvel::platform::linux_x11
