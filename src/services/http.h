#pragma once
// Outbound HTTP for the page. A request is prepared under a handle, sent, and its body read piece by
// piece under a second handle; every transfer runs in one libcurl multi loop on a thread of its own,
// so any number of requests can be in flight while the caller's thread never blocks.
//
// Replies are called on the transfer thread, once each; callers hand them on to their own thread.
#include <chrono>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "services/curl_exchange.h"
#include "services/resource_table.h"

namespace quorvel {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;  // none for an empty body
  std::chrono::milliseconds connect_timeout{15000};
  std::optional<long> max_redirections;
};

struct HttpHead {
  long status = 0;
  std::string status_text;  // the standard reason phrase, not the server's
  std::string url;          // after redirections
  std::vector<HttpHeader> headers;
  // The start of the body when it arrived with the head; whole when that was all of it. The handle
  // is for the rest: none when the body is whole or the status never has one.
  std::string start;
  bool whole = false;
  std::optional<ResourceId> body;
};

struct BodyPiece {
  std::string data;
  bool done = false;  // the body ends with this piece and its handle is released
};

template <class T>
using Reply = std::function<void(Result<T>)>;

class HttpTransport {
 public:
  struct Options {
    std::string origin;        // sent as Origin with every request
    // Trusted besides the system's store, on connections to extra_ca_host only; empty for none.
    std::string extra_ca_pem;
    std::string extra_ca_host;  // the service's host, as host_of gives it
    std::string user_agent;    // for requests that bring none
    CURLSH* cookies = nullptr;               // the one cookie jar, shared by every request
    std::function<void()> cookies_received;  // after an answer that carried Set-Cookie
    // Addresses that may be fetched; none when empty.
    std::function<bool(std::string_view)> admitted;
  };

  HttpTransport(ResourceTable& resources, Options options);
  // stop(), then every transfer is let go.
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  // Checks the address and the headers and keeps the request; nothing is sent yet.
  Result<ResourceId> prepare(HttpRequest request);
  // Answers the head once it has arrived; the request handle is then released.
  void send(ResourceId request, Reply<HttpHead> reply);
  // The next piece of the body as soon as there is one, or the end.
  void read_body(ResourceId body, Reply<BodyPiece> reply);
  // A send still waiting fails with "Request canceled".
  Result<> cancel_request(ResourceId request);
  Result<> cancel_body(ResourceId body);

  // Ends the transfer thread: transfers still running are dropped without replies, and none starts
  // after. For the end of the process, once the loop has stopped.
  void stop();

  static std::string_view reason_phrase(long status);
  // The host of an absolute address as libcurl reads it ("[::1]" for IPv6); empty when it has none.
  static std::string host_of(std::string_view url);
  static constexpr std::string_view canceled_text = "Request canceled";

 private:
  struct Transfer;
  struct RequestHandle;
  struct BodyHandle;
  struct Loop;

  // Sets the address, the method, the body and the header lines of the transfer's next exchange.
  void configure_exchange(Transfer& transfer);
  // The next exchange of a redirection that end_of_head admitted; false when it cannot start.
  bool follow_redirection(Transfer& transfer);
  static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* transfer);
  static std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* transfer);
  bool end_of_head(Transfer& transfer);
  void finish_head(Transfer& transfer);
  void deliver_piece(Transfer& transfer, std::unique_lock<std::mutex>& lock);
  void on_completed(Transfer& transfer, CURLcode code);

  ResourceTable& resources_;
  Options options_;
  // Before the loop, which uses it until it stops.
  ExtraTrust extra_trust_;
  std::unique_ptr<Loop> loop_;
};

}  // namespace quorvel
