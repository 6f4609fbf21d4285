#pragma once
// The host facilities the page may reach besides the host commands: log, window, opener, clipboard,
// event, process, store, http and updater. Every call has passed the permission table; answers are a
// JSON value or a plain error text.
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "bridge/operations.h"
#include "bridge/to_page.h"
#include "build_config.h"
#include "platform/platform.h"
#include "popup/popup.h"
#include "services/http.h"
#include "services/store.h"
#include "services/updater.h"

namespace quorvel::bridge {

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
    HttpTransport& http;
    const Updater& updater;
    ToPage& page;
    // Ends the process in order and starts it anew.
    std::function<void()> restart;
    // A system package's build: the package manager updates it, so updater.* is refused.
    bool packaged = build::packaged;
  };
  explicit Facilities(Deps deps) : deps_(std::move(deps)) {}

  // The facilities' entries for the operation table. Store operations run one at a time on a worker
  // (files and the keyring), the updater's on the pool, the others on the loop thread.
  std::vector<Operation> operations();

 private:
  std::vector<Operation> window_operations();
  std::vector<Operation> store_operations();
  std::vector<Operation> event_operations();

  Deps deps_;
  std::uint32_t last_listener_ = 0;
};

}  // namespace quorvel::bridge
