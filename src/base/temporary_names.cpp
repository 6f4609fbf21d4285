#include "base/temporary_names.h"

#include <array>
#include <string>

#include "base/path_text.h"

namespace quorvel::temporary_names {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t hex_digits = 16;

std::string prefix_of(const fs::path& file) { return "." + utf8(file.filename()) + "."; }

bool is_named_for(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + hex_digits + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  for (const char c : name.substr(prefix.size(), hex_digits))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::error_code sibling(const fs::path& file, Random& random, std::string_view suffix, fs::path& out) {
  std::array<std::byte, hex_digits / 2> bytes{};
  if (!random.fill(bytes)) return std::make_error_code(std::errc::io_error);
  constexpr std::string_view hex = "0123456789abcdef";
  std::string name = prefix_of(file);
  for (auto b : bytes) {
    name += hex[std::to_integer<unsigned>(b) >> 4];
    name += hex[std::to_integer<unsigned>(b) & 0x0F];
  }
  name += suffix;
  out = file.parent_path() / path_from_utf8(name);
  return {};
}

std::vector<fs::path> siblings_of(const fs::path& file, std::string_view suffix) {
  const std::string prefix = prefix_of(file);
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_named_for(utf8(it->path().filename()), prefix, suffix)) continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::regular) found.push_back(it->path());
  }
  return found;
}

}  // namespace quorvel::temporary_names
