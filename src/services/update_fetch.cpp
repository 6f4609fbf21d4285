#include "services/update_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/text.h"

namespace quorvel {

namespace {

constexpr int kMaxRedirections = 10;
constexpr long kReadBuffer = 256 * 1024;

struct Exchange {
  const std::function<bool(const UpdateResponse&)>* on_head;
  const std::function<bool(std::string_view)>* on_chunk;
  const std::atomic<bool>* stopped;
  UpdateResponse response;
  bool head_done = false;
  bool stopped_by_caller = false;
  bool redirect = false;
};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new response: an interim one or a redirection came before
    const auto space = line.find(' ');
    exchange.response = {.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str())};
    return line.size();
  }
  if (trim(line).empty()) {  // the end of this response's head
    const long status = exchange.response.status;
    exchange.redirect = status >= 300 && status < 400 && std::ranges::any_of(exchange.response.headers, [](const auto& h) {
      return equals_ignoring_ascii_case(h.first, "Location");
    });
    return line.size();
  }
  if (const auto colon = line.find(':'); colon != std::string_view::npos)
    exchange.response.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return line.size();
}

// The head ends where the body begins: the first body bytes, or the end of an empty body.
bool finish_head(Exchange& exchange) {
  if (exchange.head_done) return !exchange.stopped_by_caller;
  exchange.head_done = true;
  exchange.stopped_by_caller = !(*exchange.on_head)(exchange.response);
  return !exchange.stopped_by_caller;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (exchange.redirect) return size * count;  // the body of a redirection is not ours
  if (!finish_head(exchange)) return CURL_WRITEFUNC_ERROR;
  if (!(*exchange.on_chunk)(std::string_view(data, size * count))) {
    exchange.stopped_by_caller = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->stopped->load() ? 1 : 0;
}

// Scheme, host and port as libcurl reads them; empty when the address does not parse.
std::string origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  std::string origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* text = nullptr;
      if (curl_url_get(parsed, part, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) origin += std::string(text) + "|";
      curl_free(text);
    }
  }
  curl_url_cleanup(parsed);
  return origin;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

UpdateFetch::UpdateFetch(Options options) : options_(std::move(options)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  extra_trust_ = extra_ca_trust(options_.extra_ca_pem);
}

Result<UpdateResponse> UpdateFetch::get(const UpdateRequest& request,
                                        const std::function<bool(const UpdateResponse&)>& on_head,
                                        const std::function<bool(std::string_view)>& on_chunk) const {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("could not start an HTTP request");
  bool has_user_agent = false;
  for (const auto* headers : {&request.headers, &request.service_headers}) {
    for (const auto& [name, value] : *headers) {
      // A name or value that could split the header line is refused, not sent.
      if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
        return fail("invalid HTTP header: " + name);
      has_user_agent |= headers == &request.headers && equals_ignoring_ascii_case(name, "User-Agent");
    }
  }
  const std::string service = request.service_url.empty() ? std::string() : origin_of(request.service_url);
  std::unique_ptr<curl_slist, ListDeleter> list;
  Exchange exchange{.on_head = &on_head, .on_chunk = &on_chunk, .stopped = &stopped_};
  char error[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  if (!has_user_agent) curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Larger reads: fewer progress events for the page to take in, and a faster download.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReadBuffer);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);

  // Redirections are followed here rather than by libcurl, so that the extra CA and the service's
  // headers go only with the exchanges to their own host.
  std::string address = request.url;
  for (int redirections = 0;; ++redirections) {
    if (stopped_) return fail(std::string(HttpTransport::canceled_text));
    list.reset();
    auto send = [&](const std::vector<HttpHeader>& headers) {
      for (const auto& [name, value] : headers) list.reset(curl_slist_append(list.release(), (name + ": " + value).c_str()));
    };
    send(request.headers);
    if (!service.empty() && equals_ignoring_ascii_case(origin_of(address), service)) send(request.service_headers);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    curl_blob blob{.data = const_cast<char*>(extra_trust_.data()), .len = extra_trust_.size(), .flags = CURL_BLOB_NOCOPY};
    const bool trusted = !extra_trust_.empty() && !options_.extra_ca_host.empty() &&
                         equals_ignoring_ascii_case(HttpTransport::host_of(address), options_.extra_ca_host);
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, trusted ? &blob : nullptr);
    error[0] = '\0';
    // A redirection's head arrives with its status; whether to follow it is known before its body.
    const CURLcode code = curl_easy_perform(e);
    char* next = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
    const long status = exchange.response.status;
    if (code == CURLE_OK && next && status >= 300 && status < 400 && redirections < kMaxRedirections) {
      // Whoever sits on the path could answer the cleartext request in the service's place.
      if (origin_of(address).starts_with("https|") && origin_of(next).starts_with("http|"))
        return fail("url not allowed: an https request may not be redirected to http: " + redact_url(next));
      address = next;
      exchange.response = {};
      exchange.head_done = false;
      continue;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) return fail(std::string(HttpTransport::canceled_text));
    if (code == CURLE_WRITE_ERROR && exchange.stopped_by_caller) return exchange.response;
    if (code != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
    if (!finish_head(exchange)) return exchange.response;  // an empty body: the head is all there was
    return exchange.response;
  }
}

}  // namespace quorvel
