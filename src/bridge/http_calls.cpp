#include "bridge/http_calls.h"

#include "base/sealing.h"
#include "base/base64.h"
#include "bridge/facilities.h"

namespace quorvel::bridge {

namespace {

// {"data": the piece's bytes in base64, "done": bool}.
JsonText piece_text(std::string_view bytes, bool done) {
  // Base64 needs no JSON escaping, so the text is joined directly: the bytes "Hi" with `done` set
  // give {"data":"SGk=","done":true}.
  return {R"({"data":")" + to_base64(bytes) + (done ? R"(","done":true})" : R"(","done":false})")};
}

// The head, with the start of the body in "data" and "done" when the whole body came with it.
JsonText head_text(HttpHead head) {
  nlohmann::json headers = nlohmann::json::array();
  // Each header becomes a two-element list, not an object member, so repeated names such as
  // set-cookie all survive in order.
  for (auto& [name, value] : head.headers) headers.push_back({std::move(name), std::move(value)});
  const nlohmann::json fields = {{"status", head.status},
                                 {"statusText", head.status_text},
                                 {"url", std::move(head.url)},
                                 {"headers", std::move(headers)},
                                 {"rid", head.body ? nlohmann::json(*head.body) : nlohmann::json(nullptr)}};
  // Header values and status text may hold bytes that are not UTF-8; they are replaced here, where
  // the default handler would throw.
  std::string text = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.pop_back();  // the closing brace: the piece's members follow
  text += ',';
  // Position 1 skips the piece's opening brace: {"status":200} and {"data":"","done":true} join as
  // {"status":200,"data":"","done":true}.
  text.append(piece_text(head.start, head.whole).text, 1);
  return {std::move(text)};
}

}  // namespace

// Only `url` is required. Any other member that is absent or null leaves the default of
// HttpRequest in place, while a wrong type refuses the whole request.
Result<HttpRequest> request_from_args(const nlohmann::json& args) {
  HttpRequest request;
  const auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return fail("`url` must be a string");
  request.url = url->get<std::string>();
  if (const auto method = args.find("method"); method != args.end() && !method->is_null()) {
    if (!method->is_string()) return fail("`method` must be a string");
    request.method = method->get<std::string>();
  }
  if (const auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
    if (!headers->is_array()) return fail("`headers` must be a list of [name, value] pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return fail("`headers` must be a list of [name, value] pairs");
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (const auto body = args.find("body"); body != args.end() && !body->is_null()) {
    // get_ref throws on a type mismatch, so it is reached only for a string. Other types and
    // undecodable text share one error.
    auto bytes = body->is_string() ? from_base64(body->get_ref<const std::string&>()) : std::nullopt;
    if (!bytes) return fail("`body` must be base64 text");
    request.body = std::move(*bytes);
  }
  if (const auto timeout = args.find("connectTimeout"); timeout != args.end() && !timeout->is_null()) {
    if (!timeout->is_number() || timeout->get<double>() < 0) return fail("`connectTimeout` must be a number of milliseconds");
    // Capped while still a double, because converting one beyond the int64 range is undefined.
    // Fractions are cut off: 1500.7 becomes 1500 ms.
    request.connect_timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(timeout->get<double>(), 1e12)));
  }
  if (const auto limit = args.find("maxRedirections"); limit != args.end() && !limit->is_null()) {
    if (!limit->is_number_unsigned()) return fail("`maxRedirections` must be a count");
    // Capped before narrowing to long, so a count of 5000 becomes 1000 and a huge one cannot wrap.
    request.max_redirections = static_cast<long>(std::min<std::uint64_t>(limit->get<std::uint64_t>(), 1000));
  }
  return request;
}

std::vector<Operation> http_operations(HttpTransport& transport) {
  // The transport answers sends and reads on its own thread; the table brings the answer to the loop.
  auto rid = [](const nlohmann::json& args) { return handle_arg(args, "request or body handle"); };
  return {
      operation("http.fetch", Thread::Loop, request_from_args,
                [&transport](HttpRequest request) { return transport.prepare(std::move(request)); }),
      operation("http.fetch_send", Thread::Loop, rid,
                [&transport](ResourceId request, Reply reply) {
                  transport.send(request, [reply = std::move(reply)](Result<HttpHead> head) {
                    if (!head) return reply(failed(std::move(head.error())));
                    reply(head_text(std::move(*head)));
                  });
                }),
      operation("http.fetch_read_body", Thread::Loop, rid,
                [&transport](ResourceId body, Reply reply) {
                  transport.read_body(body, [reply = std::move(reply)](Result<BodyPiece> piece) {
                    if (!piece) return reply(failed(std::move(piece.error())));
                    reply(piece_text(piece->data, piece->done));
                  });
                }),
      operation("http.fetch_cancel", Thread::Loop, rid,
                [&transport](ResourceId request) { return transport.cancel_request(request); }),
      operation("http.fetch_cancel_body", Thread::Loop, rid,
                [&transport](ResourceId body) { return transport.cancel_body(body); }),
  };
}

}  // namespace quorvel::bridge
