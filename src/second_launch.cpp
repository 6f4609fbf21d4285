#include "second_launch.h"

#include <algorithm>

#include "base/text.h"

namespace quorvel {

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

bool asks_for_capture(std::span<const std::string> args) {
  return args.size() > 1 && std::find(args.begin() + 1, args.end(), kCaptureArgument) != args.end();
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
