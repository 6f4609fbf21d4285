#pragma once
// The content policy of the page, fixed at build time.
#include <string>
#include <string_view>

namespace quorvel::bridge::policy {

// The local development service, reachable from the page besides the configured service.
inline constexpr std::string_view local_dev_origin = "http://localhost:8080";
// The HTTPS origin under which the web view serves the asset protocol.
inline constexpr std::string_view asset_origin = "https://asset.localhost";

// The Content-Security-Policy value sent with every resource of the page.
std::string content_security_policy();

// Whether the page may call a facility operation ("store.get", "http.fetch_send", ...). Host
// commands ("cmd:...") are not in this table: they are always callable from our document.
bool permitted(std::string_view operation);

// A pattern matches when the address equals it with "*" standing for any run of characters. The
// patterns begin with a whole origin and "/", so a look-alike host or userinfo never matches.
bool matches(std::string_view pattern, std::string_view address);

// Addresses the HTTP facility may fetch and the opener may open.
bool in_fetch_scope(std::string_view url);
bool in_open_scope(std::string_view url);

}  // namespace quorvel::bridge::policy
