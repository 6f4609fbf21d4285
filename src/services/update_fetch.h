#pragma once
// The updater's own GET requests: blocking, on the caller's thread (a worker), with no time-out and no
// proxy setting of their own. Not the page's transport: no fetch scope, no Origin, no cookies.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "services/http.h"

namespace quorvel {

struct UpdateResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // of the final response, names as received
};

struct UpdateRequest {
  std::string url;
  std::vector<HttpHeader> headers;  // on every exchange, a redirection's included
  // What the page gave for the service (its token, the device id): sent only on exchanges with the
  // service's origin (scheme, host and port of service_url), the first one included.
  std::vector<HttpHeader> service_headers;
  std::string service_url;
};

// One GET: on_head once the final response's head is there, then on_chunk for every piece of the body
// as it arrives; either stops the transfer by answering false, and the head is answered all the same
// (the caller knows why it stopped). Answers the head, or the transport's message. A redirection from
// https to http is not followed: the request fails before anything goes to the cleartext address.
using UpdateGet = std::function<Result<UpdateResponse>(const UpdateRequest& request,
                                                       const std::function<bool(const UpdateResponse&)>& on_head,
                                                       const std::function<bool(std::string_view)>& on_chunk)>;

class UpdateFetch {
 public:
  struct Options {
    std::string user_agent;
    std::string extra_ca_pem;   // trusted besides the system's store, on connections to extra_ca_host only
    std::string extra_ca_host;  // as HttpTransport::host_of gives it
  };
  explicit UpdateFetch(Options options);

  Result<UpdateResponse> get(const UpdateRequest& request, const std::function<bool(const UpdateResponse&)>& on_head,
                             const std::function<bool(std::string_view)>& on_chunk) const;

  // This fetcher as the updater's way of sending a request; it must outlive what it is handed to.
  UpdateGet getter() const {
    return [this](const UpdateRequest& request, const std::function<bool(const UpdateResponse&)>& on_head,
                  const std::function<bool(std::string_view)>& on_chunk) { return get(request, on_head, on_chunk); };
  }

  // Transfers under way fail with "Request canceled" and later ones do not start: the process is ending.
  void stop() { stopped_ = true; }

 private:
  Options options_;
  ExtraTrust trust_;
  std::atomic<bool> stopped_ = false;
};

}  // namespace quorvel
