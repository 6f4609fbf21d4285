#include "services/http_request_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/text.h"

namespace quorvel::page_request {

namespace {

// Request headers a page may not set, in lower case.
constexpr std::array<std::string_view, 19> kForbiddenHeaders = {
    "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
    "connection", "content-length", "cookie", "date", "dnt", "expect", "host", "origin", "referer",
    "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via"};

// A token of HTTP: what method and header names are made of. Anything else could split a header line.
bool is_token(std::string_view text) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
  });
}

bool has_control_character(std::string_view value) {
  return std::ranges::any_of(value, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

// The address as libcurl will understand it.
std::optional<std::string> normalised(const std::string& url) {
  CURLU* parsed = curl_url();
  std::optional<std::string> out;
  char* text = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK)
    out = text;
  curl_free(text);
  curl_url_cleanup(parsed);
  return out;
}

}  // namespace

Result<> check_address(const std::string& url, const std::function<bool(std::string_view)>& admitted) {
  const auto scheme = scheme_of(url);
  if (!scheme) return fail("invalid url: " + url);
  if (*scheme != "http" && *scheme != "https") return fail("scheme " + *scheme + " not supported");
  const auto parsed = normalised(url);
  if (!admitted || !admitted(url) || !parsed || !admitted(*parsed)) return fail(std::string(not_allowed_text) + url);
  return {};
}

Result<std::string> method_of(const std::string& given, bool has_body) {
  if (!is_token(given)) return fail("invalid method: " + given);
  std::string method = given;
  for (const char* known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
    if (curl_strequal(given.c_str(), known)) method = known;
  for (const char* refused : {"CONNECT", "TRACE", "TRACK"})
    if (curl_strequal(method.c_str(), refused)) return fail("method " + method + " is not allowed");
  if (has_body && (method == "GET" || method == "HEAD")) return fail("a " + method + " request cannot have a body");
  return method;
}

Result<std::vector<Header>> headers_of(const std::vector<HttpHeader>& headers) {
  std::vector<Header> out;
  for (const auto& [raw_name, raw_value] : headers) {
    const std::string_view value = trim_blanks(raw_value);
    if (!is_token(raw_name)) return fail("invalid header name: " + raw_name);
    if (has_control_character(value)) return fail("invalid header value for " + raw_name);
    std::string name = ascii_lower(raw_name);
    if (std::ranges::find(kForbiddenHeaders, name) != kForbiddenHeaders.end() || name.starts_with("proxy-") ||
        name.starts_with("sec-"))
      continue;
    // "Name;" is how libcurl sends a header with an empty value; "Name:" would remove it.
    out.push_back({std::move(name), value.empty() ? raw_name + ";" : raw_name + ": " + std::string(value)});
  }
  return out;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool redirect_drops_body(long status, std::string_view method) {
  return ((status == 301 || status == 302) && method == "POST") || (status == 303 && method != "GET" && method != "HEAD");
}

bool is_request_body_header(std::string_view lower_name) {
  return lower_name == "content-type" || lower_name == "content-encoding" || lower_name == "content-language" ||
         lower_name == "content-location";
}

}  // namespace quorvel::page_request
