#include "bridge/http_calls.h"

#include "base/sealing.h"
#include "base/base64.h"

namespace quorvel::bridge {

namespace {

template <class T>
FacilityAnswer as_answer(Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) return nullptr;
  else return nlohmann::json(std::move(*result));
}

// {"data": the piece's bytes in base64, "done": bool}.
JsonText piece_text(std::string_view bytes, bool done) {
  return {R"({"data":")" + to_base64(bytes) + (done ? R"(","done":true})" : R"(","done":false})")};
}

// The head, with the start of the body in "data" and "done" when the whole body came with it.
JsonText head_text(HttpHead head) {
  nlohmann::json headers = nlohmann::json::array();
  for (auto& [name, value] : head.headers) headers.push_back({std::move(name), std::move(value)});
  const nlohmann::json fields = {{"status", head.status},
                                 {"statusText", head.status_text},
                                 {"url", std::move(head.url)},
                                 {"headers", std::move(headers)},
                                 {"rid", head.body ? nlohmann::json(*head.body) : nlohmann::json(nullptr)}};
  std::string text = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.pop_back();  // the closing brace: the piece's members follow
  text += ',';
  text.append(piece_text(head.start, head.whole).text, 1);
  return {std::move(text)};
}

}  // namespace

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
    auto bytes = body->is_string() ? from_base64(body->get_ref<const std::string&>()) : std::nullopt;
    if (!bytes) return fail("`body` must be base64 text");
    request.body = std::move(*bytes);
  }
  if (const auto timeout = args.find("connectTimeout"); timeout != args.end() && !timeout->is_null()) {
    if (!timeout->is_number() || timeout->get<double>() < 0) return fail("`connectTimeout` must be a number of milliseconds");
    request.connect_timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(timeout->get<double>(), 1e12)));
  }
  if (const auto limit = args.find("maxRedirections"); limit != args.end() && !limit->is_null()) {
    if (!limit->is_number_unsigned()) return fail("`maxRedirections` must be a count");
    request.max_redirections = static_cast<long>(std::min<std::uint64_t>(limit->get<std::uint64_t>(), 1000));
  }
  return request;
}

void call_http(HttpTransport& http, std::string_view operation, const nlohmann::json& args,
               std::function<void(FacilityAnswer)> answer) {
  if (operation == "http.fetch") {
    auto request = request_from_args(args);
    if (!request) return answer(std::unexpected(request.error()));
    return answer(as_answer(http.prepare(std::move(*request))));
  }
  const auto handle = handle_arg(args, "request or body handle");
  if (!handle) return answer(std::unexpected(handle.error()));
  if (operation == "http.fetch_send")
    return http.send(*handle, [answer = std::move(answer)](Result<HttpHead> head) {
      answer(head ? FacilityAnswer(head_text(std::move(*head))) : std::unexpected(std::move(head.error())));
    });
  if (operation == "http.fetch_read_body")
    return http.read_body(*handle, [answer = std::move(answer)](Result<BodyPiece> piece) {
      if (!piece) return answer(std::unexpected(std::move(piece.error())));
      answer(piece_text(piece->data, piece->done));
    });
  if (operation == "http.fetch_cancel") return answer(as_answer(http.cancel_request(*handle)));
  if (operation == "http.fetch_cancel_body") return answer(as_answer(http.cancel_body(*handle)));
  answer(std::unexpected(std::string(operation) + " not allowed by ACL"));
}

}  // namespace quorvel::bridge
