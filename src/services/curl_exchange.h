#pragma once
// One exchange of a request with libcurl, the way the page's transport and the updater both make it:
// one address at a time, redirections followed by the caller rather than by libcurl, so that each
// address is seen before anything goes to it and the extra CA goes only where it belongs. What each
// caller does differently (the page's header and method rules, the service's own headers) stays with
// the caller.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

using HttpHeader = std::pair<std::string, std::string>;

// libcurl's process-wide state, set up once, before the first handle of any kind.
void initialise_curl();

// What libcurl is to trust on connections to an extra CA's host: the extra CA, given to it in place of
// its CA file (CURLOPT_CAINFO_BLOB), with the system's store still trusted. Empty when pem holds no
// certificate.
std::string extra_ca_trust(std::string_view pem);

// Scheme, host and port of an address as libcurl reads it: scheme and host in lower case ("[::1]" for
// IPv6), the scheme's default port when none is written.
struct UrlOrigin {
  std::string scheme, host, port;
  bool operator==(const UrlOrigin&) const = default;
};
std::optional<UrlOrigin> origin_of(std::string_view url);

// A Location value resolved against the address that answered it, as libcurl itself would follow it;
// none when the result is no address.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location);

// Whether going from one address to the next leaves https for cleartext http: whoever sits on the path
// could then answer in the server's place.
bool leaves_https(std::string_view from, std::string_view to);

// Whether a header's name or value could split its line or end the head early. The page's own rules
// are stricter still.
bool splits_header_line(std::string_view name, std::string_view value);

// Whether a line the header callback is given is the blank one that ends a head.
bool ends_head(std::string_view line);

// The head just completed (the final one of the exchange, not an interim 1xx), in the order and
// spelling it came in, from libcurl's own store of it.
std::vector<HttpHeader> received_headers(CURL* easy);

// The extra CA and the one host it is for, kept by whoever makes the exchanges for as long as they run.
class ExtraTrust {
 public:
  ExtraTrust() = default;
  // host as origin_of reads it, in any case; nothing is trusted when pem or host is empty.
  ExtraTrust(std::string_view pem, std::string_view host);

 private:
  friend class CurlExchange;
  bool covers(std::string_view url) const;
  std::string trust_;  // as extra_ca_trust gives it
  std::string host_;   // in lower case
};

// Header lines as libcurl takes them: "Name: value"; "Name:" keeps one of libcurl's own out and
// "Name;" sends one with an empty value.
class HeaderLines {
 public:
  void add(const std::string& line) { list_.reset(curl_slist_append(list_.release(), line.c_str())); }

 private:
  friend class CurlExchange;
  struct Free {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, Free> list_;
};

// A request's libcurl handle, aimed at one address at a time. It reaches http and https only and
// follows no redirection itself. It stays where it is made: libcurl keeps pointers into it.
class CurlExchange {
 public:
  CurlExchange();
  ~CurlExchange();
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // False when libcurl could not make the handle.
  explicit operator bool() const { return easy_ != nullptr; }
  CURL* easy() const { return easy_; }

  // Sets the address and the header lines of the next exchange, and the extra CA when the address is
  // at its host. libcurl reuses a connection only for the same CA settings, so none made with the
  // extra CA ever serves another host. trust must outlive the exchanges.
  void aim(const std::string& url, HeaderLines lines, const ExtraTrust& trust);

  // The text of a failed exchange: libcurl's own message for it, or the code's.
  std::string failure(CURLcode code) const;

 private:
  CURL* easy_ = nullptr;
  HeaderLines lines_;  // of the exchange under way
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace quorvel
