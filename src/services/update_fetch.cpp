#include "services/update_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace quorvel {

namespace {

constexpr int kMaxRedirections = 10;
constexpr long kReadBuffer = 256 * 1024;

// What the callbacks of one get share.
struct Transfer {
  CURL* easy;
  const std::function<bool(const UpdateResponse&)>* on_head;
  const std::function<bool(std::string_view)>* on_chunk;
  const std::atomic<bool>* stopped;
  UpdateResponse response;
  std::string location;  // of a redirection's head
  bool head_done = false;
  bool stopped_by_caller = false;
  bool redirect = false;
};

// At the end of each head, interim and redirection heads included: the last one is the response.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!ends_head(std::string_view(data, length))) return length;
  transfer.response = {.headers = received_headers(transfer.easy)};
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  const long status = transfer.response.status;
  const auto location = std::ranges::find_if(transfer.response.headers, [](const auto& h) {
    return equals_ignoring_ascii_case(h.first, "Location");
  });
  transfer.redirect = status >= 300 && status < 400 && location != transfer.response.headers.end();
  transfer.location = transfer.redirect ? location->second : std::string();
  return length;
}

// The head ends where the body begins: the first body bytes, or the end of an empty body.
bool finish_head(Transfer& transfer) {
  if (transfer.head_done) return !transfer.stopped_by_caller;
  transfer.head_done = true;
  transfer.stopped_by_caller = !(*transfer.on_head)(transfer.response);
  return !transfer.stopped_by_caller;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.redirect) return size * count;  // the body of a redirection is not ours
  if (!finish_head(transfer)) return CURL_WRITEFUNC_ERROR;
  if (!(*transfer.on_chunk)(std::string_view(data, size * count))) {
    transfer.stopped_by_caller = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stopped->load() ? 1 : 0;
}

}  // namespace

UpdateFetch::UpdateFetch(Options options) : options_(std::move(options)) {
  initialise_curl();
  trust_ = ExtraTrust(options_.extra_ca_pem, options_.extra_ca_host);
}

Result<UpdateResponse> UpdateFetch::get(const UpdateRequest& request,
                                        const std::function<bool(const UpdateResponse&)>& on_head,
                                        const std::function<bool(std::string_view)>& on_chunk) const {
  CurlExchange exchange;
  if (!exchange) return fail("could not start an HTTP request");
  bool has_user_agent = false;
  for (const auto* headers : {&request.headers, &request.service_headers}) {
    for (const auto& [name, value] : *headers) {
      if (splits_header_line(name, value)) return fail("invalid HTTP header: " + name);
      has_user_agent |= headers == &request.headers && equals_ignoring_ascii_case(name, "User-Agent");
    }
  }
  const auto service = request.service_url.empty() ? std::nullopt : origin_of(request.service_url);
  CURL* e = exchange.easy();
  Transfer transfer{.easy = e, .on_head = &on_head, .on_chunk = &on_chunk, .stopped = &stopped_};
  if (!has_user_agent) curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Larger reads: fewer progress events for the page to take in, and a faster download.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReadBuffer);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);

  // The extra CA and the service's headers go only with the exchanges to their own host.
  std::string address = request.url;
  for (int redirections = 0;; ++redirections) {
    if (stopped_) return fail(std::string(HttpTransport::canceled_text));
    HeaderLines lines;
    const auto send = [&](const std::vector<HttpHeader>& headers) {
      for (const auto& [name, value] : headers) lines.add(name + ": " + value);
    };
    send(request.headers);
    if (service && origin_of(address) == service) send(request.service_headers);
    exchange.aim(address, std::move(lines), trust_);
    // A redirection's head arrives with its status; whether to follow it is known before its body.
    const CURLcode code = curl_easy_perform(e);
    if (code == CURLE_OK && transfer.redirect && !transfer.location.empty() && redirections < kMaxRedirections) {
      const auto next = resolve_location(address, transfer.location);
      if (!next) return fail("the update server redirected to an address that does not parse: " + redact_url(transfer.location));
      if (leaves_https(address, *next))
        return fail("url not allowed: an https request may not be redirected to http: " + redact_url(*next));
      address = *next;
      transfer.response = {};
      transfer.head_done = false;
      continue;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) return fail(std::string(HttpTransport::canceled_text));
    if (code == CURLE_WRITE_ERROR && transfer.stopped_by_caller) return transfer.response;
    if (code != CURLE_OK) return fail(exchange.failure(code));
    if (!finish_head(transfer)) return transfer.response;  // an empty body: the head is all there was
    return transfer.response;
  }
}

}  // namespace quorvel
