#pragma once
// The page's http.* calls: JSON in, the transport's operations, JSON out. Bytes travel as base64.
//
//   http.fetch            {method, url, headers: [[name, value]...], body: base64 | null,
//                          connectTimeout: ms, maxRedirections?}          -> request handle
//   http.fetch_send       {rid} -> {status, statusText, url, headers: [[name, value]...],
//                                   rid: body handle | null, data: base64, done}
//   http.fetch_read_body  {rid} -> {data: base64, done}
//
// data is the next piece of the body (with the head: what arrived with it); done says the body ends
// there and its handle, if it had one, is released.
//   http.fetch_cancel     {rid}    http.fetch_cancel_body {rid}          -> null
#include <nlohmann/json.hpp>
#include <vector>

#include "bridge/operations.h"
#include "services/http.h"

namespace quorvel::bridge {

Result<HttpRequest> request_from_args(const nlohmann::json& args);

// The http.* operations over the transport.
std::vector<Operation> http_operations(HttpTransport& transport);

}  // namespace quorvel::bridge
