#pragma once
// The host facilities the page may reach besides the host commands. Every call has passed the
// permission table; answers are a JSON value or a plain error text.
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/platform.h"
#include "popup.h"
#include "services/http.h"
#include "services/store.h"

namespace quorvel::bridge {

// A value already written as JSON text: large answers (pieces of an HTTP body) skip the JSON tree.
// The attachment, when there is one, holds the bytes of the value's "data" member, handed to the
// page beside the JSON.
struct JsonText {
  std::string text;
  std::optional<std::string> attachment;
};
using FacilityValue = std::variant<nlohmann::json, JsonText>;
using FacilityAnswer = std::expected<FacilityValue, std::string>;

// The resource id in args["rid"]; otherwise "`rid` must be a " + what.
Result<ResourceId> handle_arg(const nlohmann::json& args, std::string_view what);

class Facilities {
 public:
  struct Deps {
    Popup& popup;
    platform::EventLoop& loop;
    platform::Clipboard& clipboard;
    platform::Shell& shell;
    StoreService& store;
    // Runs file and keyring work off the loop thread.
    WorkerPool& workers;
    // Sends an event to the page.
    std::function<void(std::string_view event, nlohmann::json payload)> emit;
    // Ends the process in order and starts it anew.
    std::function<void()> restart;
  };
  explicit Facilities(Deps deps) : deps_(std::move(deps)) {}

  // The HTTP transport starts with the rest of the running instance; until then http.* is unavailable.
  void set_http(HttpTransport* http) { http_ = http; }

  // On the loop thread. answer runs once, at once or later on the loop thread.
  void call(std::string_view operation, const nlohmann::json& args, std::function<void(FacilityAnswer)> answer);

 private:
  FacilityAnswer log_write(const nlohmann::json& args);
  FacilityAnswer window(std::string_view operation, const nlohmann::json& args);
  FacilityAnswer open_url(const nlohmann::json& args);
  FacilityAnswer store(std::string_view operation, const nlohmann::json& args);
  FacilityAnswer event(std::string_view operation, const nlohmann::json& args);

  Deps deps_;
  SerialQueue store_calls_{deps_.workers};  // in the page's order
  HttpTransport* http_ = nullptr;
  std::uint32_t last_listener_ = 0;
};

}  // namespace quorvel::bridge
