#pragma once
// What the host's modules send to the page: events, and messages to the channels the page passes with
// its calls. The page object delivers them in order once the page can take them.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace quorvel::bridge {

class ToPage {
 public:
  virtual ~ToPage() = default;
  // {"event": event, "payload": payload}; from any thread.
  virtual Result<> emit(std::string_view event, nlohmann::json payload) = 0;
  // {"channel": channel, "message": message}; from any thread.
  virtual Result<> send_to_channel(std::uint32_t channel, nlohmann::json message) = 0;
};

}  // namespace quorvel::bridge
