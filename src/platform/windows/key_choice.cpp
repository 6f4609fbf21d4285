#include "platform/windows/key_choice.h"

namespace quorvel::platform::win32 {

namespace {
bool has_key(LayoutAnswer answer) { return answer != -1 && (answer & 0xff) != 0xff; }
std::uint8_t key_of(LayoutAnswer answer) { return static_cast<std::uint8_t>(answer & 0xff); }
std::uint8_t shift_state(LayoutAnswer answer) { return static_cast<std::uint8_t>((answer >> 8) & 0xff); }
}  // namespace

std::optional<std::uint8_t> choose_virtual_key(char32_t ch, std::span<const LayoutAnswer> answers) {
  for (const LayoutAnswer answer : answers)
    if (has_key(answer) && shift_state(answer) == 0) return key_of(answer);
  if (ch >= U'a' && ch <= U'z') return static_cast<std::uint8_t>(ch - U'a' + 'A');
  if (ch >= U'A' && ch <= U'Z') return static_cast<std::uint8_t>(ch);
  for (const LayoutAnswer answer : answers)
    if (has_key(answer)) return key_of(answer);
  return std::nullopt;
}

}  // namespace quorvel::platform::win32
