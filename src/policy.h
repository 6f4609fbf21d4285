#pragma once
// The content policy of the page, fixed at build time.
#include <string>
#include <string_view>

namespace quorvel::policy {

// The local development service, reachable from the page besides the configured service.
inline constexpr std::string_view local_dev_origin = "http://localhost:8080";
// The HTTPS origin under which the web view serves the asset protocol.
inline constexpr std::string_view asset_origin = "https://asset.localhost";

// The Content-Security-Policy value sent with every resource of the page.
std::string content_security_policy();

}  // namespace quorvel::policy
