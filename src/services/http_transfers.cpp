#include "services/http.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "services/http_request_rules.h"
#include "services/http_transfer_thread.h"

namespace quorvel {

namespace {

// Body bytes held per transfer before it pauses until the page reads; bounds memory per request. The
// bytes counted are the decoded ones: the write callback pauses the transfer itself.
constexpr std::size_t kHighWater = 4 << 20;
// The largest piece handed out by one read: large enough that a read per piece costs little.
constexpr std::size_t kMaxPiece = 1 << 20;
constexpr long kDefaultRedirections = 20;

bool without_body(long status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

bool has_header(CURL* easy, const char* name, unsigned origin) {
  curl_header* h = nullptr;
  return curl_easy_header(easy, name, 0, origin, -1, &h) == CURLHE_OK;
}

}  // namespace

struct HttpTransport::Transfer : std::enable_shared_from_this<Transfer> {
  enum class Stage { Prepared, Sending, Streaming, Ended };

  HttpTransport* owner = nullptr;
  CurlExchange exchange;

  // The exchange that goes out next. Redirections are followed here, not by libcurl, so that every
  // address is checked before anything is sent to it; a followed one may change method and body.
  // Touched by the caller's thread in prepare, then only by the loop thread.
  std::string url;
  std::string method;
  bool has_body = false;
  std::string body;  // libcurl reads the request body from here
  std::vector<page_request::Header> page_headers;
  long max_redirections = kDefaultRedirections;
  long redirections = 0;  // followed so far
  std::optional<std::string> redirect_to;  // admitted by end_of_head; followed when this exchange ends
  long redirect_status = 0;

  // Touched only by the loop thread.
  std::vector<HttpHeader> headers;
  bool cookies_seen = false;
  long status = 0;
  bool head_due = false;  // the final head is complete and goes out at the end of this loop pass

  std::mutex mutex;
  Stage stage = Stage::Prepared;
  ResourceId request_id = 0;
  ResourceId body_id = 0;
  bool discard_body = false;
  Reply<HttpHead> on_head;
  Reply<BodyPiece> on_piece;
  std::string buffer;
  std::size_t offset = 0;  // of the first byte not yet handed out
  bool paused = false;       // the write callback refused bytes; libcurl holds them until resumed
  bool complete = false;
  std::optional<std::string> failure;

  std::size_t buffered() const { return buffer.size() - offset; }

  // With the mutex held. Sets resume when the transfer was paused and may go on.
  std::string take_piece(bool& resume) {
    const std::size_t n = std::min(kMaxPiece, buffered());
    std::string piece = buffer.substr(offset, n);
    offset += n;
    if (offset == buffer.size()) {
      buffer.clear();
      offset = 0;
    } else if (offset >= kMaxPiece) {
      // Drop what was handed out, or a reader that never quite catches up would keep the whole body.
      buffer.erase(0, offset);
      offset = 0;
    }
    resume = paused && buffered() < kHighWater;
    if (resume) paused = false;
    return piece;
  }
};

struct HttpTransport::RequestHandle {
  std::shared_ptr<Transfer> transfer;
};

struct HttpTransport::BodyHandle {
  std::shared_ptr<Transfer> transfer;
};

HttpTransport::HttpTransport(ResourceTable& resources, Options options)
    : resources_(resources), options_(std::move(options)) {
  initialise_curl();
  extra_trust_ = ExtraTrust(options_.extra_ca_pem, options_.extra_ca_host);
  loop_ = std::make_unique<Loop>();
  loop_->completed = [this](Transfer& transfer, CURLcode code) { on_completed(transfer, code); };
  loop_->head_due = [this](Transfer& transfer) { finish_head(transfer); };
  loop_->thread = std::thread([loop = loop_.get()] { loop->run(); });
}

HttpTransport::~HttpTransport() = default;

void HttpTransport::stop() { loop_->stop(); }

std::string_view HttpTransport::reason_phrase(long status) {
  static const std::map<long, std::string_view> phrases = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"}};
  const auto it = phrases.find(status);
  return it == phrases.end() ? std::string_view{} : it->second;
}

std::string HttpTransport::host_of(std::string_view url) {
  const auto origin = origin_of(url);
  return origin ? origin->host : std::string();
}

Result<ResourceId> HttpTransport::prepare(HttpRequest request) {
  if (auto checked = page_request::check_address(request.url, options_.admitted); !checked) return fail(checked.error());
  const bool has_body = request.body.has_value();
  auto method = page_request::method_of(request.method, has_body);
  if (!method) return fail(method.error());

  auto headers = page_request::headers_of(request.headers);
  if (!headers) return fail(headers.error());

  auto transfer = std::make_shared<Transfer>();
  transfer->owner = this;
  if (!transfer->exchange) return fail("the HTTP transport could not start a request");
  CURL* easy = transfer->exchange.easy();
  const auto has = [&](std::string_view name) {
    return std::ranges::any_of(*headers, [&](const page_request::Header& h) { return h.name == name; });
  };
  const bool has_user_agent = has("user-agent"), has_range = has("range");
  transfer->page_headers = std::move(*headers);
  transfer->url = std::move(request.url);
  transfer->method = std::move(*method);
  transfer->has_body = has_body;
  transfer->body = std::move(request.body).value_or("");
  transfer->max_redirections = std::max(0L, request.max_redirections.value_or(kDefaultRedirections));
  configure_exchange(*transfer);

  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.connect_timeout.count())));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, has_range ? "identity" : "");
  if (!has_user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (options_.cookies) {
    curl_easy_setopt(easy, CURLOPT_SHARE, options_.cookies);
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // switches the cookie engine on, reads no file
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransport::on_header_line);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransport::on_body_bytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

  std::lock_guard lock(transfer->mutex);
  transfer->request_id = resources_.add(std::make_shared<RequestHandle>(transfer));
  return transfer->request_id;
}

void HttpTransport::configure_exchange(Transfer& transfer) {
  CURL* easy = transfer.exchange.easy();
  const std::string& method = transfer.method;
  const bool sends_body = transfer.has_body || method == "POST" || method == "PUT";
  HeaderLines lines;
  bool has_content_type = false;
  for (const auto& [name, line] : transfer.page_headers) {
    lines.add(line);
    has_content_type |= name == "content-type";
  }
  lines.add("Origin: " + options_.origin);
  lines.add("Expect:");  // no 100-continue round trip before larger bodies
  if (!has_content_type && sends_body) lines.add("Content-Type:");  // libcurl would otherwise claim a form
  // A redirection's exchange included: the extra CA goes with the exchanges to its host only.
  transfer.exchange.aim(transfer.url, std::move(lines), extra_trust_);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  if (sends_body) {
    // Also without a body: libcurl then sends "Content-Length: 0".
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.body.data());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// The redirection's exchange, as Fetch's HTTP-redirect fetch makes it: a POST after 301 or 302, and
// anything but GET or HEAD after 303, becomes a GET without a body; Authorization stays with its origin.
bool HttpTransport::follow_redirection(Transfer& transfer) {
  {
    std::lock_guard lock(transfer.mutex);
    if (transfer.stage != Transfer::Stage::Sending) return true;  // canceled, and answered so
  }
  const std::string next = *std::exchange(transfer.redirect_to, std::nullopt);
  const long status = transfer.redirect_status;
  if (page_request::redirect_drops_body(status, transfer.method)) {
    transfer.method = "GET";
    transfer.has_body = false;
    transfer.body.clear();
    std::erase_if(transfer.page_headers, [](const auto& header) { return page_request::is_request_body_header(header.name); });
  }
  if (origin_of(transfer.url) != origin_of(next))
    std::erase_if(transfer.page_headers, [](const auto& header) { return header.name == "authorization"; });
  transfer.url = next;
  ++transfer.redirections;
  configure_exchange(transfer);
  if (loop_->add(transfer.exchange.easy(), transfer.shared_from_this())) return true;
  std::lock_guard lock(transfer.mutex);
  transfer.failure = "the HTTP transport could not follow the redirection to " + next;
  return false;
}

void HttpTransport::send(ResourceId request, Reply<HttpHead> reply) {
  auto handle = resources_.get<RequestHandle>(request);
  if (!handle) return reply(fail(handle.error()));
  auto transfer = (*handle)->transfer;
  {
    std::lock_guard lock(transfer->mutex);
    if (transfer->stage != Transfer::Stage::Prepared) return reply(fail("the request has already been sent"));
    transfer->stage = Transfer::Stage::Sending;
    transfer->on_head = std::move(reply);
  }
  loop_->post([loop = loop_.get(), transfer] {
    bool still_wanted;
    {
      std::lock_guard lock(transfer->mutex);
      still_wanted = transfer->stage == Transfer::Stage::Sending;
    }
    if (still_wanted) loop->add(transfer->exchange.easy(), transfer);
  });
}

void HttpTransport::read_body(ResourceId body, Reply<BodyPiece> reply) {
  auto handle = resources_.get<BodyHandle>(body);
  if (!handle) return reply(fail(handle.error()));
  auto transfer = (*handle)->transfer;
  std::unique_lock lock(transfer->mutex);
  if (transfer->on_piece) {
    lock.unlock();
    return reply(fail("the body is already being read"));
  }
  transfer->on_piece = std::move(reply);
  deliver_piece(*transfer, lock);
}

// With the mutex held: answers a waiting read when there is something to answer.
void HttpTransport::deliver_piece(Transfer& transfer, std::unique_lock<std::mutex>& lock) {
  if (!transfer.on_piece) return;
  Result<BodyPiece> piece = BodyPiece{};
  bool resume = false;
  if (transfer.buffered() > 0) {
    piece = BodyPiece{.data = transfer.take_piece(resume)};
    if (transfer.complete && transfer.buffered() == 0 && !transfer.failure) {
      piece->done = true;  // the last piece ends the body: no read just to hear that
      transfer.stage = Transfer::Stage::Ended;
      resources_.remove(transfer.body_id);
    }
  } else if (transfer.complete) {
    if (transfer.failure) piece = fail(*transfer.failure);
    else piece = BodyPiece{.done = true};
    transfer.stage = Transfer::Stage::Ended;
    resources_.remove(transfer.body_id);
  } else {
    return;  // answered when bytes arrive
  }
  auto reply = std::move(transfer.on_piece);
  transfer.on_piece = nullptr;
  lock.unlock();
  if (resume) loop_->post([loop = loop_.get(), t = transfer.shared_from_this()] { loop->resume(t->exchange.easy()); });
  reply(std::move(piece));
  lock.lock();
}

Result<> HttpTransport::cancel_request(ResourceId request) {
  auto handle = resources_.get<RequestHandle>(request);
  if (!handle) return fail(handle.error());
  auto transfer = (*handle)->transfer;
  Reply<HttpHead> reply;
  {
    std::lock_guard lock(transfer->mutex);
    if (transfer->stage == Transfer::Stage::Sending) reply = std::move(transfer->on_head);
    transfer->stage = Transfer::Stage::Ended;
  }
  resources_.remove(request);
  loop_->post([loop = loop_.get(), transfer] { loop->remove(transfer->exchange.easy()); });
  if (reply) reply(fail(std::string(canceled_text)));
  return {};
}

Result<> HttpTransport::cancel_body(ResourceId body) {
  auto handle = resources_.get<BodyHandle>(body);
  if (!handle) return fail(handle.error());
  auto transfer = (*handle)->transfer;
  Reply<BodyPiece> reply;
  {
    std::lock_guard lock(transfer->mutex);
    reply = std::move(transfer->on_piece);
    transfer->on_piece = nullptr;
    transfer->stage = Transfer::Stage::Ended;
  }
  resources_.remove(body);
  loop_->post([loop = loop_.get(), transfer] { loop->remove(transfer->exchange.easy()); });
  if (reply) reply(fail(std::string(canceled_text)));
  return {};
}

// Only the blank line that ends a head matters here: the head's lines are read from libcurl's store.
std::size_t HttpTransport::on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!ends_head(std::string_view(data, length))) return length;
  return transfer.owner->end_of_head(transfer) ? length : 0;
}

// The blank line after a head. Interim answers and redirections that will be followed are skipped;
// the final head goes to the waiting send. False aborts the transfer.
//
// A redirection's target is checked here, before anything is sent to it, by the same check as the
// first address; an https address never leads to an http one. A refusal ends the transfer now.
bool HttpTransport::end_of_head(Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.exchange.easy(), CURLINFO_RESPONSE_CODE, &status);
  auto refuse = [&](std::string text) {
    std::lock_guard lock(transfer.mutex);
    transfer.failure = std::move(text);
    return false;
  };
  if (status >= 100 && status < 200 && status != 101) {  // interim
    transfer.cookies_seen |= has_header(transfer.exchange.easy(), "Set-Cookie", CURLH_1XX);
    return true;
  }
  transfer.headers = received_headers(transfer.exchange.easy());
  transfer.cookies_seen |= has_header(transfer.exchange.easy(), "Set-Cookie", CURLH_HEADER);
  if (transfer.max_redirections > 0 && page_request::is_followed_redirect(status)) {
    const auto location = std::ranges::find_if(transfer.headers, [](const HttpHeader& h) { return curl_strequal(h.first.c_str(), "location"); });
    if (location != transfer.headers.end() && !location->second.empty()) {
      if (transfer.redirections >= transfer.max_redirections)
        return refuse("Maximum (" + std::to_string(transfer.max_redirections) + ") redirects followed");
      const auto next = resolve_location(transfer.url, location->second);
      if (!next) return refuse(std::string(page_request::not_allowed_text) + location->second);
      if (auto checked = page_request::check_address(*next, options_.admitted); !checked) return refuse(checked.error());
      if (leaves_https(transfer.url, *next)) return refuse(std::string(page_request::not_allowed_text) + *next);
      transfer.redirect_to = *next;
      transfer.redirect_status = status;
      transfer.headers.clear();
      return true;
    }
  }
  for (const auto& [name, value] : transfer.headers)
    if (!is_valid_utf8(value)) return refuse("the value of the response header " + name + " is not valid UTF-8");
  transfer.status = status;
  transfer.head_due = true;
  {
    std::lock_guard lock(transfer.mutex);
    transfer.discard_body = without_body(status);
  }
  loop_->heads.push_back(transfer.shared_from_this());
  return true;
}

void HttpTransport::finish_head(Transfer& transfer) {
  if (!transfer.head_due) return;  // sent already, or never complete
  transfer.head_due = false;
  HttpHead head{.status = transfer.status, .status_text = std::string(reason_phrase(transfer.status))};
  char* url = nullptr;
  curl_easy_getinfo(transfer.exchange.easy(), CURLINFO_EFFECTIVE_URL, &url);
  head.url = url ? url : "";
  head.headers = std::move(transfer.headers);
  transfer.headers.clear();
  Reply<HttpHead> reply;
  ResourceId request = 0;
  bool resume = false;
  {
    std::lock_guard lock(transfer.mutex);
    if (transfer.stage != Transfer::Stage::Sending) return;  // canceled meanwhile
    transfer.stage = Transfer::Stage::Streaming;
    if (!transfer.discard_body) {
      if (transfer.buffered() > 0) head.start = transfer.take_piece(resume);
      if (transfer.complete && transfer.buffered() == 0 && !transfer.failure) {
        head.whole = true;  // nothing left to read: no handle
        transfer.stage = Transfer::Stage::Ended;
      } else {
        transfer.body_id = resources_.add(std::make_shared<BodyHandle>(transfer.shared_from_this()));
        head.body = transfer.body_id;
      }
    }
    reply = std::move(transfer.on_head);
    transfer.on_head = nullptr;
    request = transfer.request_id;
  }
  resources_.remove(request);
  if (resume) loop_->post([loop = loop_.get(), t = transfer.shared_from_this()] { loop->resume(t->exchange.easy()); });
  if (transfer.cookies_seen && options_.cookies_received) options_.cookies_received();
  reply(std::move(head));
}

std::size_t HttpTransport::on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::unique_lock lock(transfer.mutex);
  if (transfer.stage == Transfer::Stage::Ended) return 0;  // canceled: stop the transfer
  // The body of an interim answer or of a redirection being followed: not the page's.
  if (transfer.stage == Transfer::Stage::Sending && !transfer.head_due) return length;
  if (transfer.discard_body) return length;
  // Full: libcurl keeps these bytes, and what it decodes meanwhile, and hands them to us again once
  // resumed. They are not taken now, or they would be taken twice.
  if (transfer.buffered() >= kHighWater) {
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.buffer.append(data, length);
  transfer.owner->deliver_piece(transfer, lock);
  return length;
}

void HttpTransport::on_completed(Transfer& transfer, CURLcode code) {
  if (code == CURLE_OK && transfer.redirect_to && follow_redirection(transfer)) return;
  std::unique_lock lock(transfer.mutex);
  transfer.complete = true;
  if (code != CURLE_OK && !transfer.failure)
    transfer.failure = transfer.exchange.failure(code);
  if (transfer.stage == Transfer::Stage::Streaming) return deliver_piece(transfer, lock);
  if (transfer.stage != Transfer::Stage::Sending) return;
  if (transfer.head_due && !transfer.failure) return;  // the head goes out after this pass, whole
  if (!transfer.failure) transfer.failure = "the answer ended before its head was complete";
  auto reply = std::move(transfer.on_head);
  transfer.on_head = nullptr;
  transfer.stage = Transfer::Stage::Ended;
  const auto request = transfer.request_id;
  const auto failure = *transfer.failure;
  lock.unlock();
  resources_.remove(request);
  reply(fail(failure));
}

}  // namespace quorvel
