#include "base/command_error.h"

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace quorvel {

CommandError CommandError::make(std::string_view target, std::string code, std::string message,
                                std::optional<std::string> details) {
  std::string text = message + " | code=" + code;
  if (details) text += " | details=" + *details;
  log::error(target, text);
  return CommandError{std::move(code), std::move(message), std::move(details)};
}

nlohmann::json CommandError::to_value() const {
  return {{"code", code}, {"details", details ? nlohmann::json(*details) : nlohmann::json(nullptr)}, {"message", message}};
}

std::string CommandError::to_json() const {
  // Replace invalid UTF-8 (details may carry system texts) instead of throwing.
  return to_value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvel
