#include "platform/linux/script_argument.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvel::platform::linux_x11 {

namespace {

// A container's framing offsets are all as wide as the smallest width that fits its whole size,
// offsets included.
std::size_t with_offsets(std::size_t body, std::size_t offsets) {
  for (std::uint64_t width : {1u, 2u, 4u}) {
    const std::uint64_t total = body + width * offsets;
    if (total < (std::uint64_t{1} << (8 * width))) return total;
  }
  return body + 8 * offsets;
}

void append_offset(std::string& data, std::size_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) data += static_cast<char>((value >> (8 * i)) & 0xff);
}

// ASCII without NUL bytes, a word at a time: nearly every message, body pieces above all, and far
// cheaper than GLib's UTF-8 check of a megabyte string.
bool plain_ascii(std::string_view text) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t seen = 0;  // a high bit for a byte over 0x7f, or for a zero byte
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    seen |= word | ((word - kOnes) & ~word);
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    seen |= c == 0 ? 0x80u : c;
  }
  return (seen & kHigh) == 0;
}

}  // namespace

GVariant* message_arguments(std::string text) {
  // The framing below is GLib's normal form, so only the string can make the dictionary invalid.
  const bool trusted = plain_ascii(text);
  // One dictionary entry {sv}: the key "m" and its NUL, padding to the variant's 8-byte alignment,
  // the variant (the string, its NUL, a NUL separator, the type "s"), then the offset of the key's
  // end. The array of that one entry ends with the offset of the entry's end.
  static constexpr char kKey[8] = {'m', 0, 0, 0, 0, 0, 0, 0};
  text.insert(0, kKey, sizeof kKey);
  text.append("\0\0s", 3);
  const std::size_t entry = with_offsets(text.size(), 1);
  append_offset(text, 2, entry - text.size());
  append_offset(text, entry, with_offsets(entry, 1) - entry);

  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(G_VARIANT_TYPE("a{sv}"), owned->data(), owned->size(), trusted,
                                 [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

}  // namespace quorvel::platform::linux_x11
