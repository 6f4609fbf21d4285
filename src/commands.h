#pragma once
// The host commands the page calls by name ("cmd:<name>"), with a JSON object of named arguments.
// A missing or ill-typed argument is refused with a text before the command runs (nothing is
// logged then); a command's own failure is a CommandError.
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/operations.h"
#include "base/command_error.h"
#include "platform/platform.h"
#include "popup/popup.h"

namespace quorvel {

class Paste;

class Commands {
 public:
  struct Deps {
    Popup& popup;
    Paste& paste;
    platform::Shell& shell;
    std::function<std::expected<std::string, CommandError>()> device_id;
  };
  explicit Commands(Deps deps) : deps_(std::move(deps)) {}

  // The commands' entries for the operation table; all run on the loop thread.
  std::vector<bridge::Operation> operations();

 private:
  std::expected<nlohmann::json, CommandError> hide_window();
  std::expected<nlohmann::json, CommandError> set_auth_mode(bool active);
  std::expected<nlohmann::json, CommandError> open_browser(const std::string& url);

  Deps deps_;
};

}  // namespace quorvel
