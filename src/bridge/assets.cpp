#include "bridge/assets.h"

#include <algorithm>
#include <zlib.h>

namespace quorvel::bridge {

std::string_view request_path(std::string_view path) { return path.substr(0, path.find_first_of("?#")); }

std::optional<Asset> find_asset(std::string_view path) {
  path = request_path(path);
  const auto assets = embedded_assets();
  const auto it = std::ranges::find(assets, path, &EmbeddedAsset::path);
  if (it == assets.end()) return std::nullopt;

  std::string body(it->size, '\0');
  uLongf length = static_cast<uLongf>(body.size());
  const int rc = uncompress(reinterpret_cast<Bytef*>(body.data()), &length, it->deflated.data(),
                            static_cast<uLong>(it->deflated.size()));
  // The table is made by our own build; a stream that does not inflate to its recorded size means a
  // broken build, and serving nothing beats serving a truncated script.
  if (rc != Z_OK || length != body.size()) return std::nullopt;
  return Asset{it->mime, std::move(body)};
}

}  // namespace quorvel::bridge
