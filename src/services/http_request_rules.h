#pragma once
// What a page's request may carry, checked before anything is sent: the address (its scheme, then the
// scope), the method and the headers; and what of it a followed redirection keeps, as Fetch has it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "services/curl_exchange.h"

namespace quorvel::page_request {

inline constexpr std::string_view not_allowed_text = "url not allowed on the configured scope: ";

// Whether an address may be requested: http or https, then admitted by the scope, both as given and as
// libcurl reads it, so that a match cannot rest on a spelling libcurl reads differently. The same
// check for the first address and every redirection.
Result<> check_address(const std::string& url, const std::function<bool(std::string_view)>& admitted);

// The method as it is sent, the common ones in upper case. Refused when it is no token, is CONNECT,
// TRACE or TRACK, or is GET or HEAD with a body.
Result<std::string> method_of(const std::string& method, bool has_body);

struct Header {
  std::string name;  // in lower case
  std::string line;  // as libcurl takes it
};
// The page's headers as they are sent, without the ones a page may not set and with no blanks around
// a value. Refused when a name is no token or a value holds a control character other than tab.
Result<std::vector<Header>> headers_of(const std::vector<HttpHeader>& headers);

// The redirections that are followed (when the request allows any).
bool is_followed_redirect(long status);
// Whether a followed redirection turns the request into a GET without a body: a POST after 301 or
// 302, anything but GET or HEAD after 303.
bool redirect_drops_body(long status, std::string_view method);
// Headers that describe a request body; they go with it.
bool is_request_body_header(std::string_view lower_name);

}  // namespace quorvel::page_request
