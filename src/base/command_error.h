#pragma once
// The error value of every host command. Creating one writes its Error record at once.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct CommandError {
  std::string code;     // upper-case words joined by underscores
  std::string message;  // a fixed sentence belonging to the code
  std::optional<std::string> details;

  // target is the command's log target, e.g. "command.hide_window".
  static CommandError make(std::string_view target, std::string code, std::string message,
                           std::optional<std::string> details = std::nullopt);

  // {"code":...,"details":...|null,"message":...}: the members sort into that order.
  nlohmann::json to_value() const;
  std::string to_json() const;
};

}  // namespace quorvel
