#include "platform/linux/script_argument.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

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

// Makes `text` one dictionary entry {sv} with a one-letter key: the key and its NUL, padding to the
// variant's 8-byte alignment, the variant (the string, its NUL, a NUL separator, the type "s"), then
// the offset of the key's end.
void make_entry(std::string& text, char key) {
  const char prefix[8] = {key, 0, 0, 0, 0, 0, 0, 0};
  text.insert(0, prefix, sizeof prefix);
  text.append("\0\0s", 3);
  const std::size_t entry = with_offsets(text.size(), 1);
  append_offset(text, 2, entry - text.size());
}

}  // namespace

GVariant* message_arguments(std::string text, std::optional<std::string> attachment) {
  // The framing below is GLib's normal form, so only the strings can make the dictionary invalid.
  const bool trusted = plain_ascii(text) && (!attachment || plain_ascii(*attachment));
  // The attachment comes first, so that the long string is moved once and the short one follows.
  std::string data;
  std::vector<std::size_t> ends;  // where each entry ends: the array's framing
  if (attachment) {
    data = std::move(*attachment);
    make_entry(data, 'a');
    ends.push_back(data.size());
    data.resize((data.size() + 7) / 8 * 8, '\0');  // each entry starts 8-aligned
    make_entry(text, 'm');
    data += text;
  } else {
    data = std::move(text);
    make_entry(data, 'm');
  }
  ends.push_back(data.size());
  const std::size_t width = (with_offsets(data.size(), ends.size()) - data.size()) / ends.size();
  for (std::size_t end : ends) append_offset(data, end, width);

  auto* owned = new std::string(std::move(data));
  return g_variant_new_from_data(G_VARIANT_TYPE("a{sv}"), owned->data(), owned->size(), trusted,
                                 [](gpointer buffer) { delete static_cast<std::string*>(buffer); }, owned);
}

GVariant* message_arguments(std::string text, std::int64_t piece) {
  // Short JSON beside a number: GLib's builder is cheap here, and the text's check is the one above.
  GVariant* plain = g_variant_ref_sink(message_arguments(std::move(text)));
  GVariant* json = g_variant_lookup_value(plain, "m", G_VARIANT_TYPE_STRING);
  g_variant_unref(plain);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "a", g_variant_new_int64(piece));
  g_variant_builder_add(&builder, "{sv}", "m", json ? json : g_variant_new_string(""));
  if (json) g_variant_unref(json);
  return g_variant_builder_end(&builder);
}

}  // namespace quorvel::platform::linux_x11
