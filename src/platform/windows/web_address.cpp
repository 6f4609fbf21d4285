#include "platform/windows/web_address.h"

#include "base/text.h"

namespace quorvel::platform::win32 {

namespace {

struct Parts {
  std::string_view scheme, authority, rest;
};

// "scheme://authority/rest"; no authority when the address does not have "//" after its scheme.
Parts split(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || uri.substr(colon + 1, 2) != "//") return {{}, {}, uri};
  const std::string_view after = uri.substr(colon + 3);
  const std::size_t end = std::min(after.find_first_of("/?#"), after.size());
  return {uri.substr(0, colon), after.substr(0, end), after.substr(end)};
}

}  // namespace

std::string origin_of(std::string_view uri) {
  const Parts parts = split(uri);
  std::string_view host = parts.authority;
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.empty() || host.front() == ':') return {};
  return ascii_lower(parts.scheme) + "://" + ascii_lower(host);
}

std::string path_of(std::string_view uri) {
  std::string_view rest = split(uri).rest;
  rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
  return rest.empty() ? "/" : std::string(rest);
}

}  // namespace quorvel::platform::win32
