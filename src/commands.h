#pragma once
// The host commands the page calls by name, with a JSON object of named arguments.
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "command_error.h"
#include "platform/platform.h"
#include "popup.h"

namespace quorvel {

class Paste;

// A command's own failure (a CommandError), or the channel's plain-text refusal of the call itself
// (no such command, a missing or ill-typed argument): then nothing ran and nothing was logged.
using CommandRejection = std::variant<CommandError, std::string>;
using CommandAnswer = std::expected<nlohmann::json, CommandRejection>;

class Commands {
 public:
  struct Deps {
    Popup& popup;
    Paste& paste;
    platform::Shell& shell;
    std::function<std::expected<std::string, CommandError>()> device_id;
  };
  explicit Commands(Deps deps) : deps_(std::move(deps)) {}

  // On the loop thread.
  CommandAnswer call(std::string_view name, const nlohmann::json& args);

 private:
  std::expected<nlohmann::json, CommandError> hide_window();
  std::expected<nlohmann::json, CommandError> set_auth_mode(bool active);
  std::expected<nlohmann::json, CommandError> open_browser(const std::string& url);

  Deps deps_;
};

}  // namespace quorvel
