#pragma once
// The one message channel between the page and the host: calls in, replies and events out.
//
//   page -> host  {"id": 7, "op": "cmd:paste_result", "args": {"text": "..."}}
//   host -> page  {"id": 7, "ok": true, "value": ...}  or  {"id": 7, "ok": false, "error": E}
//                 {"event": "clipboard-text", "payload": "..."}
//                 {"channel": 3, "message": {...}}
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/operations.h"
#include "platform/platform.h"

namespace quorvel::bridge {

// Who sent a message from the page, as far as the web view and the document's secret tell.
struct PageSender {
  std::string origin;      // of the document that posted it
  bool top_frame = false;  // shown to come from that document's top frame, not from a frame inside it
};

class Channel {
 public:
  // deliver hands a message's JSON to the page, on the loop thread.
  Channel(platform::EventLoop& loop, std::string app_origin, const Operations& operations,
          std::function<void(std::string json)> deliver)
      : loop_(loop), app_origin_(std::move(app_origin)), operations_(operations), deliver_(std::move(deliver)) {}

  // A message from the page, on the loop thread. Only our own document's top frame may call; anything
  // malformed is refused with a text (or dropped when it cannot be answered), never a crash. The
  // page's messages are bounded in size (64 MiB) and nesting.
  void receive(const std::string& text, const PageSender& sender);

  // Sends an event to the page; from any thread.
  Result<> emit(std::string_view event, nlohmann::json payload);
  // Sends a message to a channel the page created and passed to a call (progress reports); any thread.
  Result<> send_to_channel(std::uint32_t channel, nlohmann::json message);

 private:
  // Logs why a message is refused and answers its call, when its id can be read without parsing it.
  void refuse(std::string_view text, const std::string& why);
  void reply(const nlohmann::json& id, bool ok, nlohmann::json value);
  void reply_text(const nlohmann::json& id, JsonText value);
  void post(const nlohmann::ordered_json& message);  // through the loop, from any thread

  platform::EventLoop& loop_;
  const std::string app_origin_;
  const Operations& operations_;
  std::function<void(std::string json)> deliver_;
};

}  // namespace quorvel::bridge
