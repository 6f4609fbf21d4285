#include "platform/linux/base64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value: a 3-byte group is two lookups instead of four, which
// matters on the path of every body byte.
constexpr std::array<char, 2 * 4096> kPairs = [] {
  std::array<char, 2 * 4096> pairs{};
  for (std::size_t v = 0; v < 4096; ++v) {
    pairs[2 * v] = kAlphabet[v >> 6];
    pairs[2 * v + 1] = kAlphabet[v & 63];
  }
  return pairs;
}();

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  out.reserve(out.size() + (n + 2) / 3 * 4);
  // Encoded a block at a time in a buffer that stays in the cache, then appended: a megabyte piece
  // is written once, not zero-filled first.
  char block[4096];
  std::size_t i = 0;
  while (n - i >= 3) {
    const std::size_t end = i + std::min<std::size_t>((n - i) / 3 * 3, sizeof block / 4 * 3);
    char* o = block;
    for (; i < end; i += 3, o += 4) {
      const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
      std::memcpy(o, &kPairs[2 * (v >> 12)], 2);
      std::memcpy(o + 2, &kPairs[2 * (v & 4095)], 2);
    }
    out.append(block, o);
  }
  if (i < n) {
    const unsigned v = (in[i] << 16) | (i + 1 < n ? in[i + 1] << 8 : 0u);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace quorvel
