#include "services/atomic_file.h"

#include <array>
#include <cerrno>
#include <fstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The stream classes keep the system's reason in errno only; take it while it is fresh.
std::error_code last_error(std::errc fallback) {
  const int code = errno;
  return code != 0 ? std::error_code(code, std::generic_category()) : std::make_error_code(fallback);
}

std::error_code random_hex(platform::Random& random, std::string& out) {
  std::array<std::byte, 8> bytes{};
  if (!random.fill(bytes)) return std::make_error_code(std::errc::io_error);
  constexpr std::string_view hex = "0123456789abcdef";
  out.clear();
  for (auto b : bytes) {
    out += hex[std::to_integer<unsigned>(b) >> 4];
    out += hex[std::to_integer<unsigned>(b) & 0x0F];
  }
  return {};
}

// Writes a fresh temporary file beside `file` and hands its path to `commit`, which gives it the real
// name; the temporary file is gone afterwards whatever happened.
template <class Commit>
std::error_code write_through_temp(const fs::path& file, std::string_view bytes, platform::Random& random,
                                   Commit commit) {
  constexpr int attempts = 8;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string unique;
    if (auto ec = random_hex(random, unique)) return ec;
    // Hidden and named after the file, so a leftover of a killed process is recognisable.
    const fs::path temp = file.parent_path() / ("." + file.filename().string() + "." + unique + ".tmp");
    errno = 0;
    std::ofstream out(temp, std::ios::binary | std::ios::out | std::ios::noreplace);
    if (!out) {
      const auto ec = last_error(std::errc::io_error);
      std::error_code ignored;
      if (fs::exists(temp, ignored)) continue;  // never clobber another writer's file
      return ec;
    }
    std::error_code ec;
    // Restricted while still empty, so nothing is ever readable by others.
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (!ec) {
      errno = 0;
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) ec = last_error(std::errc::io_error);
    }
    if (!ec) ec = commit(temp);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return ec;
  }
  return std::make_error_code(std::errc::file_exists);
}

}  // namespace

Result<> replace_file(const fs::path& file, std::string_view bytes, platform::Random& random) {
  const auto ec = write_through_temp(file, bytes, random, [&](const fs::path& temp) {
    std::error_code e;
    fs::rename(temp, file, e);
    return e;
  });
  if (ec) return fail(ec.message());
  return {};
}

std::error_code create_new_file(const fs::path& file, std::string_view bytes, platform::Random& random) {
  // A hard link, unlike a rename, refuses to replace an existing name.
  return write_through_temp(file, bytes, random, [&](const fs::path& temp) {
    std::error_code e;
    fs::create_hard_link(temp, file, e);
    return e;
  });
}

Result<std::optional<std::string>> read_whole_file(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (status.type() == fs::file_type::directory) return fail(std::make_error_code(std::errc::is_a_directory).message());
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(last_error(std::errc::io_error).message());
  std::string text;
  std::array<char, 4096> chunk{};
  errno = 0;
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  if (!in.eof()) return fail(last_error(std::errc::io_error).message());
  return text;
}

}  // namespace quorvel
