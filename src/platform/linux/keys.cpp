#include "platform/linux/keys.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/key_lookup.h"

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

// The keyboard as the key choice sees it: every keycode with its unshifted symbols per layout.
std::vector<KeyDescription> key_table(const Keyboard& keyboard) {
  xkb_keymap* keymap = keyboard.keymap.get();
  std::vector<KeyDescription> keys;
  const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= max; ++kc) {
    KeyDescription key{.keycode = kc};
    // Per key, so that a key with fewer groups than the active one uses its own wrap or clamp rule.
    const xkb_layout_index_t active = xkb_state_key_get_layout(keyboard.state.get(), kc);
    if (active != XKB_LAYOUT_INVALID) key.active_layout = active;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, kc);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms);
      key.unshifted.emplace_back(syms, syms + std::max(count, 0));
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// A pause long enough for applications to have read the keys sent with a temporarily bound key before
// the binding goes: they translate a key with the keymap as it is when they read the event.
constexpr auto kBoundKeyLinger = std::chrono::milliseconds(100);

class XTestKeySession : public KeySession {
 public:
  XTestKeySession(xcb_connection_t* connection, Context context, std::int32_t device)
      : connection_(connection), context_(std::move(context)), device_(device) {}

  ~XTestKeySession() override {
    // A release that failed earlier is tried once more: no modifier may stay down for the user.
    for (const auto& [sym, keycode] : held_) (void)send(XCB_KEY_RELEASE, keycode);
    if (bound_) {
      std::this_thread::sleep_for(kBoundKeyLinger);
      (void)bind(*bound_, XKB_KEY_NoSymbol, XKB_KEY_NoSymbol);
    }
    xcb_disconnect(connection_);
  }

  XTestKeySession(const XTestKeySession&) = delete;
  XTestKeySession& operator=(const XTestKeySession&) = delete;

  Result<> press_control() override { return press(XKB_KEY_Control_L, "left Control"); }
  Result<> release_control() override { return release(XKB_KEY_Control_L, "left Control"); }
  Result<> press_shift() override { return press(XKB_KEY_Shift_L, "left Shift"); }
  Result<> release_shift() override { return release(XKB_KEY_Shift_L, "left Shift"); }

  Result<> click_insert() override {
    auto keycode = keycode_of(XKB_KEY_Insert, "Insert");
    if (!keycode) return fail(keycode.error());
    return click(*keycode);
  }

  Result<> click_char(char32_t ch) override {
    const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(ch));
    if (sym == XKB_KEY_NoSymbol) return fail("no key symbol stands for " + describe(ch));
    // Read afresh on every click: the user may switch layouts while the session is open.
    auto keyboard = read_keyboard();
    if (!keyboard) return fail(keyboard.error());
    const auto choice = choose_key(key_table(*keyboard), sym);
    if (!choice) return fail("no key produces " + describe(ch) + " in any keyboard layout, and no key is free to bind it to");
    const auto code = static_cast<xcb_keycode_t>(choice->keycode);
    if (choice->via == KeyChoice::Via::SpareKey) {
      if (auto bound = bind_spare(code, sym); !bound)
        return fail("no key produces " + describe(ch) + " in any keyboard layout, and " + bound.error());
    }
    return click(code);
  }

 private:
  Result<Keyboard> read_keyboard() {
    Keymap keymap(xkb_x11_keymap_new_from_device(context_.get(), connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return fail("could not read the keyboard map from the X server");
    State state(xkb_x11_state_new_from_device(keymap.get(), connection_, device_));
    if (!state) return fail("could not read the keyboard state from the X server");
    return Keyboard{std::move(keymap), std::move(state)};
  }

  // A key of the keyboard as it is, never a bound one: modifiers and Insert exist on every keyboard.
  Result<xcb_keycode_t> keycode_of(xkb_keysym_t sym, const std::string& name) {
    auto keyboard = read_keyboard();
    if (!keyboard) return fail(keyboard.error());
    const auto choice = choose_key(key_table(*keyboard), sym);
    if (!choice || choice->via == KeyChoice::Via::SpareKey) return fail("the keyboard has no " + name + " key");
    return static_cast<xcb_keycode_t>(choice->keycode);
  }

  Result<> press(xkb_keysym_t sym, const std::string& name) {
    auto keycode = keycode_of(sym, name);
    if (!keycode) return fail(keycode.error());
    // Marked before sending: a press that errors may still have reached the server.
    held_[sym] = *keycode;
    return send(XCB_KEY_PRESS, *keycode);
  }

  Result<> release(xkb_keysym_t sym, const std::string& name) {
    xcb_keycode_t keycode = 0;
    if (auto held = held_.find(sym); held != held_.end()) {
      keycode = held->second;
    } else {
      auto found = keycode_of(sym, name);
      if (!found) return fail(found.error());
      keycode = *found;
    }
    auto sent = send(XCB_KEY_RELEASE, keycode);
    if (sent) held_.erase(sym);
    return sent;
  }

  Result<> click(xcb_keycode_t code) {
    if (auto pressed = send(XCB_KEY_PRESS, code); !pressed) {
      // Do not leave the key down for the user when only the press went through.
      (void)send(XCB_KEY_RELEASE, code);
      return pressed;
    }
    return send(XCB_KEY_RELEASE, code);
  }

  // Binds a key without symbols to sym (and its capital, for chords with Shift) until the session
  // closes, as XTest clients do for characters missing from the keymap; checked by reading the keymap
  // back, since a server may keep its keymap without saying so.
  Result<> bind_spare(xcb_keycode_t code, xkb_keysym_t sym) {
    if (bound_ && *bound_ != code) return fail("another key is already bound");
    if (auto done = bind(code, sym, xkb_keysym_to_upper(sym)); !done) return done;
    bound_ = code;
    auto keyboard = read_keyboard();
    if (!keyboard) return fail(keyboard.error());
    const auto choice = choose_key(key_table(*keyboard), sym);
    if (!choice || choice->keycode != code || choice->via == KeyChoice::Via::SpareKey)
      return fail("the X server did not take a key bound to it");
    return {};
  }

  Result<> bind(xcb_keycode_t code, xkb_keysym_t lower, xkb_keysym_t upper) {
    const xcb_keysym_t syms[2] = {lower, upper};
    const xcb_void_cookie_t cookie = xcb_change_keyboard_mapping_checked(connection_, 1, code, 2, syms);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      std::string text = x_error_text(*error);
      std::free(error);
      return fail(std::move(text));
    }
    return {};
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
  std::map<xkb_keysym_t, xcb_keycode_t> held_;  // modifiers pressed and not yet released
  std::optional<xcb_keycode_t> bound_;           // a spare key bound for this session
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
