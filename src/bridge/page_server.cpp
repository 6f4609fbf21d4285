#include "bridge/page_server.h"

#include "bridge/assets.h"
#include "bridge/policy.h"

namespace quorvel::bridge {

platform::Resource serve_page(const std::string& path) {
  std::string_view wanted = request_path(path);
  if (wanted.empty() || wanted == "/") wanted = "/index.html";

  platform::Resource response;
  response.headers = {
      {"Content-Security-Policy", policy::content_security_policy()},
      {"X-Content-Type-Options", "nosniff"},
  };
  if (auto asset = find_asset(wanted)) {
    response.mime = asset->mime;
    response.body = std::move(asset->body);
  } else {
    response.status = 404;
    response.mime = "text/plain; charset=utf-8";
    response.body = "Not found.";
  }
  return response;
}

}  // namespace quorvel::bridge
