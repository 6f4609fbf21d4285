#include "second_launch.h"

#include <algorithm>

namespace quorvel {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t min = 0, cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; min = 0x80; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; min = 0x800; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; min = 0x10000; cp = c & 0x07; }
    else return false;
    if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::vector<std::byte> encode_second_launch(std::string_view directory, std::span<const std::string> args) {
  std::string text(is_valid_utf8(directory) ? directory : std::string_view{});
  text += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += '|';
    text += args[i];
  }
  std::vector<std::byte> payload(text.size() + 1);
  std::transform(text.begin(), text.end(), payload.begin(), [](char c) { return static_cast<std::byte>(c); });
  payload.back() = std::byte{0};
  return payload;
}

SecondLaunch decode_second_launch(std::span<const std::byte> payload) {
  const auto end = std::find(payload.begin(), payload.end(), std::byte{0});
  std::string text(reinterpret_cast<const char*>(payload.data()), static_cast<std::size_t>(end - payload.begin()));
  SecondLaunch launch;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const auto bar = text.find('|', start);
    std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first) launch.directory = std::move(piece);
    else launch.args.push_back(std::move(piece));
    first = false;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return launch;
}

}  // namespace quorvel
