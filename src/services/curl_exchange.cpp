#include "services/curl_exchange.h"

#include <mutex>

#include "base/atomic_file.h"
#include "base/text.h"
#include "services/certificate_text.h"

namespace quorvel {

void initialise_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The system's store stays trusted there through libcurl's CA folder, whose certificates are looked up
// only when a chain needs one; a libcurl without a folder gets its CA file's text added to the blob
// instead, and reads all of it for every new connection.
std::string extra_ca_trust(std::string_view pem) {
  if (pem.empty() || !has_certificate(pem)) return {};
  initialise_curl();
  std::string trusted(pem);
  CURL* easy = curl_easy_init();
  char* folder = nullptr;
  char* file = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
  if (!folder && file)
    if (auto system = read_whole_file(file); system && *system) trusted += "\n" + **system;
  curl_easy_cleanup(easy);
  return trusted;
}

std::optional<UrlOrigin> origin_of(std::string_view url) {
  CURLU* parsed = curl_url();
  std::optional<UrlOrigin> out;
  if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    UrlOrigin origin;
    bool complete = true;
    for (auto [part, into] : {std::pair{CURLUPART_SCHEME, &origin.scheme}, {CURLUPART_HOST, &origin.host}, {CURLUPART_PORT, &origin.port}}) {
      char* text = nullptr;
      complete &= curl_url_get(parsed, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK;
      if (text) *into = ascii_lower(text);
      curl_free(text);
    }
    if (complete) out = std::move(origin);
  }
  curl_url_cleanup(parsed);
  return out;
}

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  CURLU* parsed = curl_url();
  std::optional<std::string> out;
  char* text = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK)
    out = text;
  curl_free(text);
  curl_url_cleanup(parsed);
  return out;
}

bool leaves_https(std::string_view from, std::string_view to) {
  return scheme_of(from) == "https" && scheme_of(to) == "http";
}

bool splits_header_line(std::string_view name, std::string_view value) {
  return name.empty() || name.find_first_of(":\r\n") != std::string_view::npos ||
         value.find_first_of("\r\n") != std::string_view::npos;
}

bool ends_head(std::string_view line) { return line.find_first_not_of("\r\n") == std::string_view::npos; }

// libcurl has already refused what it cannot store: a line without a colon ends the transfer.
std::vector<HttpHeader> received_headers(CURL* easy) {
  std::vector<HttpHeader> headers;
  for (curl_header* h = nullptr; (h = curl_easy_nextheader(easy, CURLH_HEADER, -1, h));) headers.emplace_back(h->name, h->value);
  return headers;
}

ExtraTrust::ExtraTrust(std::string_view pem, std::string_view host)
    : trust_(extra_ca_trust(pem)), host_(ascii_lower(host)) {}

bool ExtraTrust::covers(std::string_view url) const {
  if (trust_.empty() || host_.empty()) return false;
  const auto origin = origin_of(url);
  return origin && origin->host == host_;
}

CurlExchange::CurlExchange() {
  initialise_curl();
  easy_ = curl_easy_init();
  if (!easy_) return;
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);  // the caller checks each address first
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
}

CurlExchange::~CurlExchange() {
  if (easy_) curl_easy_cleanup(easy_);
}

void CurlExchange::aim(const std::string& url, HeaderLines lines, const ExtraTrust& trust) {
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, lines.list_.get());
  lines_ = std::move(lines);  // after libcurl has let go of the previous exchange's
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_blob blob{.data = const_cast<char*>(trust.trust_.data()), .len = trust.trust_.size(), .flags = CURL_BLOB_NOCOPY};
  curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, trust.covers(url) ? &blob : nullptr);
  error_[0] = '\0';
}

std::string CurlExchange::failure(CURLcode code) const {
  return error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code));
}

}  // namespace quorvel
