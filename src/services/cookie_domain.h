#pragma once
// Which domains a cookie that also goes to subdomains may name. No site can set such a cookie for a
// public suffix (com, co.uk, github.io: every site under it would receive it) or for an IP address
// or a piece of one ("1" or "0.0.1" would reach 127.0.0.1), so one found in the cookie file was put
// there by someone else. The public suffixes are those of the system's Public Suffix List (libpsl,
// the list libcurl itself checks Set-Cookie against), not a list of our own.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::cookie_domain {

// Why a cookie for this domain and all its subdomains must not be kept, or nothing when it may be.
// The domain is given without a leading dot; letter case does not matter. A domain outside the list
// (localhost, an intranet name) may be kept. Thread-safe.
std::optional<std::string> why_refused(std::string_view domain);

}  // namespace quorvel::cookie_domain
