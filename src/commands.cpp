#include "commands.h"

#include "base/log.h"
#include "paste.h"
#include "base/text.h"

namespace quorvel {

namespace {

std::string refusal(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

// The named argument as T, or the channel's refusal.
template <class T>
std::expected<T, std::string> argument(std::string_view command, const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::unexpected(refusal(command, key, "missing required key " + std::string(key)));
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return std::unexpected(refusal(command, key, "expected a boolean"));
  } else {
    if (!it->is_string()) return std::unexpected(refusal(command, key, "expected a string"));
  }
  return it->get<T>();
}

template <class T>
CommandAnswer lift(std::expected<T, CommandError> outcome) {
  if (!outcome) return std::unexpected(CommandRejection(std::move(outcome.error())));
  return nlohmann::json(std::move(*outcome));
}

}  // namespace

CommandAnswer Commands::call(std::string_view name, const nlohmann::json& raw_args) {
  const nlohmann::json args = raw_args.is_object() ? raw_args : nlohmann::json::object();
  if (!raw_args.is_null() && !raw_args.is_object())
    return std::unexpected(CommandRejection("invalid args for command `" + std::string(name) + "`: expected an object"));

  if (name == "hide_window") return lift(hide_window());
  if (name == "set_auth_mode") {
    auto active = argument<bool>(name, args, "active");
    if (!active) return std::unexpected(CommandRejection(active.error()));
    return lift(set_auth_mode(*active));
  }
  if (name == "open_browser") {
    auto url = argument<std::string>(name, args, "url");
    if (!url) return std::unexpected(CommandRejection(url.error()));
    return lift(open_browser(*url));
  }
  if (name == "paste_result") {
    auto text = argument<std::string>(name, args, "text");
    if (!text) return std::unexpected(CommandRejection(text.error()));
    return lift(deps_.paste.paste_result(*text));
  }
  if (name == "get_device_id") return lift(deps_.device_id());
  return std::unexpected(CommandRejection("command " + std::string(name) + " not found"));
}

std::expected<nlohmann::json, CommandError> Commands::hide_window() {
  constexpr std::string_view target = "command.hide_window";
  log::info(target, "Command received");
  if (auto error = deps_.popup.hide()) return std::unexpected(*error);
  log::info(target, "Command completed");
  return nullptr;
}

std::expected<nlohmann::json, CommandError> Commands::set_auth_mode(bool active) {
  constexpr std::string_view target = "command.set_auth_mode";
  const std::string value = active ? "true" : "false";
  log::info(target, "Command received | active=" + value);
  deps_.popup.flags().set_auth_mode(active, [&] { log::info(target, "Auth mode updated | active=" + value); });
  return nullptr;
}

std::expected<nlohmann::json, CommandError> Commands::open_browser(const std::string& url) {
  constexpr std::string_view target = "command.open_browser";
  const std::string redacted = redact_url(url);
  log::info(target, "Command received | url=" + redacted);
  // Byte for byte: an upper-case scheme is refused too.
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return std::unexpected(CommandError::make(target, "INVALID_URL", "Only http and https URLs are allowed", redacted));
  if (auto opened = deps_.shell.open_url(url); !opened)
    return std::unexpected(
        CommandError::make(target, "OPEN_BROWSER_FAILED", "Failed to launch default browser", opened.error()));
  log::info(target, "Browser launched | url=" + redacted);
  return nullptr;
}

}  // namespace quorvel
