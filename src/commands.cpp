#include "commands.h"

#include "base/log.h"
#include "selection/paste.h"
#include "base/text.h"

namespace quorvel {

namespace {

// The named argument as T, or the refusal naming the command and the key.
template <class T>
Result<T> argument(std::string_view command, const nlohmann::json& args, const char* key) {
  const auto refusal = [&](std::string_view why) {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why));
  };
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return refusal("missing required key " + std::string(key));
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return refusal("expected a boolean");
  } else {
    if (!it->is_string()) return refusal("expected a string");
  }
  return it->get<T>();
}

// A command without arguments.
template <class Handle>
bridge::Operation command(std::string name, Handle handler) {
  return bridge::operation("cmd:" + name, bridge::Thread::Loop, std::move(handler));
}

// A command of one argument, read as T from the member `key`.
template <class T, class Handle>
bridge::Operation command(std::string name, const char* key, Handle handler) {
  auto read = [name, key](const nlohmann::json& args) { return argument<T>(name, args, key); };
  return bridge::operation("cmd:" + name, bridge::Thread::Loop, std::move(read), std::move(handler));
}

}  // namespace

std::vector<bridge::Operation> Commands::operations() {
  return {
      command("hide_window", [this] { return hide_window(); }),
      command<bool>("set_auth_mode", "active", [this](bool active) { return set_auth_mode(active); }),
      command<std::string>("open_browser", "url", [this](const std::string& url) { return open_browser(url); }),
      command<std::string>("paste_result", "text",
                           [this](const std::string& text) { return deps_.paste.paste_result(text); }),
      command("get_device_id", [this] { return deps_.device_id(); }),
  };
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
