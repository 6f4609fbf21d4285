#include "base/base64.h"

#include <sodium.h>

namespace quorvel {

namespace {

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string to_base64(std::string_view in) {
  // sodium_init is not needed for the encoders.
  std::string out(sodium_base64_encoded_len(in.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes(in), in.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes(out), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Why the decoder refused text: the first fault met reading it from the start.
std::string refusal(std::string_view text) {
  std::size_t data = 0;  // symbols before the padding
  while (data < text.size() && sextet(text[data]) >= 0) ++data;
  for (std::size_t i = data; i < text.size(); ++i)
    if (text[i] != '=')
      return "Invalid byte " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " + std::to_string(i) + ".";
  if (data % 4 == 1) return "Invalid input length.";
  const std::size_t padding = text.size() - data;
  if (text.size() % 4 != 0 || padding != (4 - data % 4) % 4) return "Invalid padding";
  // The last symbol carries bits past the end of the data, which must be zero.
  if (data % 4 != 0) {
    const int unused = data % 4 == 2 ? 0x0f : 0x03;
    if ((sextet(text[data - 1]) & unused) != 0)
      return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[data - 1])) + ", offset " +
             std::to_string(data - 1) + ".";
  }
  return "Invalid base64";
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (auto bytes = from_base64(text)) return std::move(*bytes);
  return fail(refusal(text));
}

}  // namespace quorvel
