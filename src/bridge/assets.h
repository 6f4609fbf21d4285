#pragma once
// The built page, stored zlib-compressed in the executable and inflated on request. There is no
// file system behind it: a path either names a table entry exactly or nothing.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// One file of the built page as the build stored it.
struct EmbeddedAsset {
  std::string_view path;  // absolute within the page, e.g. "/index.html"
  std::string_view mime;
  std::size_t size;  // inflated
  std::span<const unsigned char> deflated;  // a zlib stream
};

// Every embedded file, sorted by path. Defined by the table generated at build time.
std::span<const EmbeddedAsset> embedded_assets();

// The path part of a request: everything before the first '?' or '#'.
std::string_view request_path(std::string_view path);

struct Asset {
  std::string_view mime;
  std::string body;
};

// The file stored under exactly this path (query and fragment ignored); nothing for any other path.
std::optional<Asset> find_asset(std::string_view path);

}  // namespace quorvel::bridge
