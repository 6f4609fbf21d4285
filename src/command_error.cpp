#include "command_error.h"

#include <nlohmann/json.hpp>

#include "log.h"

namespace quorvel {

CommandError CommandError::make(std::string_view target, std::string code, std::string message,
                                std::optional<std::string> details) {
  std::string text = message + " | code=" + code;
  if (details) text += " | details=" + *details;
  log::error(target, text);
  return CommandError{std::move(code), std::move(message), std::move(details)};
}

std::string CommandError::to_json() const {
  nlohmann::ordered_json json;
  json["code"] = code;
  json["details"] = details ? nlohmann::ordered_json(*details) : nlohmann::ordered_json(nullptr);
  json["message"] = message;
  // Replace invalid UTF-8 (details may carry system texts) instead of throwing.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quorvel
