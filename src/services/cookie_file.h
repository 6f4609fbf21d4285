#pragma once
// The text of the cookie file and libcurl's cookie list lines, one converted into the other.
//
// The file is one compact JSON array with an object per cookie:
//   {"raw_cookie":"sid=abc; Secure; Path=/; Domain=example.com; Expires=Fri, 01 Jan 2100 00:00:00 GMT",
//    "path":["/",true],"domain":{"Suffix":"example.com"},"expires":{"AtUtc":"2100-01-01T00:00:00Z"}}
// domain is {"HostOnly":host}, {"Suffix":domain}, "NotPresent" or "Empty"; expires is
// {"AtUtc":RFC 3339 date-time} or "SessionEnd". The path, domain and expires members decide; of the
// raw cookie only the name, the value and the Secure and HttpOnly flags are read.
//
// A curl line is what CURLINFO_COOKIELIST gives and CURLOPT_COOKIELIST takes, seven fields separated
// by tabs: domain ("#HttpOnly_" in front for HttpOnly, a leading dot when subdomains match), TRUE or
// FALSE for subdomains, path, TRUE or FALSE for Secure, expiry in unix seconds (0 for a session
// cookie), name, value.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quorvel::cookie_file {

// A cookie of the file that no site could have set: one for a domain and its subdomains where the
// domain is a public suffix or (a piece of) an IP address (see cookie_domain.h). Never the value.
struct Refused {
  std::string name, domain;
  std::string reason;  // "the domain is a public suffix", ...
};

// The curl lines of the file's cookies, in the file's order. Fails only when the text is not a JSON
// array; an element that does not make a usable cookie (no host, a member missing or of the wrong
// type, a name, value, host or path that a cookie cannot hold, text that is not UTF-8, an expiry at or
// before the start of 1970) is left out. Session cookies come back as session cookies. Refused
// cookies are left out too, and listed in `refused` when it is given. Never throws.
Result<std::vector<std::string>> parse(std::string_view text, std::vector<Refused>* refused = nullptr);

// The file's text for the persistent cookies among the lines that expire after now, in the lines'
// order; "[]" when there are none. Lines that are not a usable cookie, and cookies that JSON cannot
// hold as they are (bytes that are not UTF-8), are left out. parse gives back the same lines, except
// that an expiry after the year 9999 comes back as the last second of 9999.
std::string serialize(const std::vector<std::string>& curl_lines, std::chrono::system_clock::time_point now);

}  // namespace quorvel::cookie_file
