#include "bridge/channel.h"

#include <optional>

#include "base/log.h"
#include "base/text.h"

namespace quorvel::bridge {

namespace {

constexpr std::string_view kTarget = "window";
// Far above any real call; a runaway page must not make the host parse gigabytes.
constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;
// Parsing is iterative, but copying a parsed value recurses once per level: some 60,000 levels
// overflow the loop thread's stack. Real calls nest a few levels; a store holds at most 512.
constexpr std::size_t kMaxDepth = 1024;

// The call id of a message that is refused unread: the page writes it first ({"id":7,...}), so the
// call can still be answered and does not wait for ever.
std::optional<std::uint64_t> leading_call_id(std::string_view text) {
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  };
  const auto take = [&](std::string_view expected) {
    skip_space();
    if (text.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip_space();
  std::uint64_t id = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    if (digits == 15) return std::nullopt;  // past what the page's numbers hold exactly
    id = id * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  skip_space();
  if (digits == 0 || at >= text.size() || (text[at] != ',' && text[at] != '}')) return std::nullopt;
  return id;
}

}  // namespace

void Channel::refuse(std::string_view text, const std::string& why) {
  log::warn(kTarget, "Refused a page message " + why);
  if (const auto id = leading_call_id(text)) reply(*id, false, "The host refused the message " + why);
}

void Channel::receive(const std::string& text, const PageSender& sender) {
  if (sender.origin != app_origin_) {
    log::warn(kTarget, "Refused a page message from another origin: " + sender.origin);
    return;
  }
  // A frame inside our document (a sandboxed or an about:blank iframe) is not our document: it gets
  // no reply, and nothing of what it sent is written down.
  if (!sender.top_frame) {
    log::warn(kTarget, "Refused a page message from a frame other than our document's top frame");
    return;
  }
  if (text.size() > kMaxMessageBytes)
    return refuse(text, "of " + std::to_string(text.size()) + " bytes (at most " + std::to_string(kMaxMessageBytes >> 20) + " MiB)");
  if (json_text_depth(text) > kMaxDepth)
    return refuse(text, "nested more than " + std::to_string(kMaxDepth) + " levels deep");
  auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return refuse(text, "that is not a JSON object");
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) {
    log::warn(kTarget, "Refused a page message without a call id");
    return;
  }
  const auto op = message.find("op");
  if (op == message.end() || !op->is_string()) return reply(*id, false, "missing operation name");
  const auto args = message.find("args");
  operations_.call(op->get_ref<const std::string&>(), args == message.end() ? nlohmann::json(nullptr) : std::move(*args),
                   [this, id = *id](Answer answer) {
                     if (!answer) {
                       if (auto* error = std::get_if<CommandError>(&answer.error())) return reply(id, false, error->to_value());
                       return reply(id, false, std::move(std::get<std::string>(answer.error())));
                     }
                     if (auto* written = std::get_if<JsonText>(&*answer)) return reply_text(id, std::move(*written));
                     reply(id, true, std::move(std::get<nlohmann::json>(*answer)));
                   });
}

void Channel::reply(const nlohmann::json& id, bool ok, nlohmann::json value) {
  nlohmann::ordered_json message;
  message["id"] = id;
  message["ok"] = ok;
  message[ok ? "value" : "error"] = std::move(value);
  deliver_(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Channel::reply_text(const nlohmann::json& id, JsonText value) {
  deliver_(R"({"id":)" + id.dump() + R"(,"ok":true,"value":)" + value.text + '}');
}

Result<> Channel::emit(std::string_view event, nlohmann::json payload) {
  nlohmann::ordered_json message;
  message["event"] = event;
  message["payload"] = std::move(payload);
  post(message);
  return {};
}

Result<> Channel::send_to_channel(std::uint32_t channel, nlohmann::json message) {
  nlohmann::ordered_json envelope;
  envelope["channel"] = channel;
  envelope["message"] = std::move(message);
  post(envelope);
  return {};
}

void Channel::post(const nlohmann::ordered_json& message) {
  auto text = message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  loop_.post([this, text = std::move(text)]() mutable { deliver_(std::move(text)); });
}

}  // namespace quorvel::bridge
