#include "platform/linux/key_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::platform::linux_x11 {
namespace {

// Key symbols by their X values.
constexpr std::uint32_t c = 0x63, v = 0x76, Cyrillic_es = 0x6d3, Cyrillic_em = 0x6cd, Control_L = 0xffe3;
constexpr std::uint32_t greek_psi = 0x7f8;

using Via = KeyChoice::Via;

// A few keys of a keyboard with the layouts us and ru (in that order) and group `active` locked; the
// Control key has one layout only, which every group clamps to.
std::vector<KeyDescription> us_ru(std::uint32_t active) {
  return {{37, 0, {{Control_L}}},
          {54, active, {{c}, {Cyrillic_es}}},
          {55, active, {{v}, {Cyrillic_em}}},
          {200, std::nullopt, {}},
          {250, std::nullopt, {{}, {}}}};
}

// Russian alone, as a keyboard without a Latin layout has it.
std::vector<KeyDescription> ru_only() {
  return {{37, 0, {{Control_L}}}, {54, 0, {{Cyrillic_es}}}, {55, 0, {{Cyrillic_em}}}, {200, std::nullopt, {}},
          {250, std::nullopt, {{}}}};
}

struct Case {
  std::string name;
  std::vector<KeyDescription> keys;
  std::uint32_t sym;
  std::optional<KeyChoice> want;
};

TEST(KeyLookup, ChoosesTheKeyInTheActiveLayoutThenAnotherLayoutThenASpareKey) {
  const std::vector<Case> cases = {
      {"letter in the active layout", us_ru(0), c, KeyChoice{54, Via::ActiveLayout}},
      {"letter only in another layout (ru active, us first)", us_ru(1), v, KeyChoice{55, Via::OtherLayout}},
      {"letter only in a later layout (ru first and active)",
       {{54, 0, {{Cyrillic_es}, {c}}}, {55, 0, {{Cyrillic_em}, {v}}}},
       c,
       KeyChoice{54, Via::OtherLayout}},
      {"a key with one layout serves every group", us_ru(1), Control_L, KeyChoice{37, Via::ActiveLayout}},
      {"the active layout wins over a lower keycode of another layout",
       {{30, 1, {{c}, {Cyrillic_es}}}, {40, 1, {{Cyrillic_em}, {c}}}},
       c,
       KeyChoice{40, Via::ActiveLayout}},
      {"no layout has the letter: the highest key without symbols", ru_only(), c, KeyChoice{250, Via::SpareKey}},
      {"no layout has it and no key is free",
       {{54, 0, {{Cyrillic_es}}}, {66, 0, {{greek_psi}}}},
       c,
       std::nullopt},
  };
  for (const auto& t : cases) {
    const auto got = choose_key(t.keys, t.sym);
    ASSERT_EQ(got.has_value(), t.want.has_value()) << t.name;
    if (!got) continue;
    EXPECT_EQ(got->keycode, t.want->keycode) << t.name;
    EXPECT_EQ(got->via, t.want->via) << t.name;
  }
}

}  // namespace
}  // namespace quorvel::platform::linux_x11
