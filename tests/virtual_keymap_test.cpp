// The virtual keyboard's own keymap, compiled as a compositor compiles it: each key types what the
// chords need, at the place it has on a US keyboard, whatever layout the user has.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "platform/linux/virtual_keymap.h"

namespace quorvel::platform::linux_wayland {
namespace {

struct Keymap : ::testing::Test {
  void SetUp() override {
    // Nothing from the system's XKB files: the keymap must stand alone.
    context.reset(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES));
    keymap.reset(xkb_keymap_new_from_string(context.get(), virtual_keymap_text().c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_NE(keymap, nullptr) << virtual_keymap_text();
    state.reset(xkb_state_new(keymap.get()));
  }

  xkb_keysym_t sym(std::uint32_t keycode) { return xkb_state_key_get_one_sym(state.get(), keycode); }

  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{nullptr, xkb_context_unref};
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state{nullptr, xkb_state_unref};
};

TEST_F(Keymap, EveryLetterAndDigitIsTypedByItsKey) {
  for (char32_t ch : std::u32string(U"abcdefghijklmnopqrstuvwxyz0123456789")) {
    const auto keycode = virtual_keycode(ch);
    ASSERT_TRUE(keycode) << static_cast<char>(ch);
    EXPECT_EQ(sym(*keycode), xkb_utf32_to_keysym(ch)) << static_cast<char>(ch);
  }
}

TEST_F(Keymap, CopyAndPasteKeysSitWhereUsKeyboardsHaveThem) {
  // Applications that match shortcuts by key rather than by symbol find them there.
  EXPECT_EQ(virtual_keycode(U'c'), 54u);
  EXPECT_EQ(virtual_keycode(U'v'), 55u);
  EXPECT_EQ(sym(kInsertKeycode), XKB_KEY_Insert);
}

TEST_F(Keymap, ControlAndShiftAreTheirModifiers) {
  EXPECT_EQ(sym(kControlKeycode), XKB_KEY_Control_L);
  xkb_state_update_key(state.get(), kControlKeycode, XKB_KEY_DOWN);
  EXPECT_TRUE(xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_CTRL, XKB_STATE_MODS_DEPRESSED));
  xkb_state_update_key(state.get(), kControlKeycode, XKB_KEY_UP);
  xkb_state_update_key(state.get(), kShiftKeycode, XKB_KEY_DOWN);
  EXPECT_TRUE(xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_DEPRESSED));
  EXPECT_EQ(sym(*virtual_keycode(U'c')), XKB_KEY_C) << "Control+Shift+C of terminals";
}

TEST_F(Keymap, OneLayoutOnly) {
  // The user's layout switch must not reach keys of ours: there is no other group to switch to.
  EXPECT_EQ(xkb_keymap_num_layouts(keymap.get()), 1u);
}

TEST(VirtualKeycode, CharactersOutsideTheKeymapHaveNoKey) {
  for (char32_t ch : {U'C', U'é', U'с', U' ', U'\0'}) EXPECT_FALSE(virtual_keycode(ch)) << static_cast<std::uint32_t>(ch);
}

}  // namespace
}  // namespace quorvel::platform::linux_wayland
