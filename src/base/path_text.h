#pragma once
// Paths as text. Wherever a path meets text (records, messages, names compared or built) the text is
// UTF-8 on every system; path::string() and a path made from a std::string use the ANSI code page
// on Windows.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

inline std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace quorvel
