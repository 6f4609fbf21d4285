#pragma once
// The host facilities the page may reach besides the host commands: log, window, opener, clipboard,
// event, process, store, (once the transport runs) http and (once started) updater. Every call has passed the permission
// table; answers are a JSON value or a plain error text.
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "bridge/operations.h"
#include "build_config.h"
#include "platform/platform.h"
#include "popup/popup.h"
#include "services/http.h"
#include "services/store.h"
#include "services/updater.h"
#include "base/worker_pool.h"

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
    // Sends an event to the page.
    std::function<void(std::string_view event, nlohmann::json payload)> emit;
    // Ends the process in order and starts it anew.
    std::function<void()> restart;
    // Where the updater's blocking requests run.
    WorkerPool& workers;
    // Sends a message to a channel the page passed with a call; any thread.
    std::function<void(std::uint32_t channel, nlohmann::json message)> send_to_channel;
    // A system package's build: the package manager updates it, so updater.* is refused.
    bool packaged = build::packaged;
  };
  explicit Facilities(Deps deps) : deps_(std::move(deps)) {}

  // The HTTP transport starts with the rest of the running instance; until then http.* is unavailable.
  void set_http(HttpTransport* http) { http_ = http; }
  // The updater comes up in its place in the start-up order; until then updater.* is unavailable.
  void set_updater(const Updater* updater) { updater_ = updater; }

  // The facilities' entries for the operation table. Store operations run on a worker (files and the
  // keyring); the others on the loop thread.
  std::vector<Operation> operations();

 private:
  std::vector<Operation> window_operations();
  std::vector<Operation> store_operations();
  std::vector<Operation> event_operations();

  Deps deps_;
  HttpTransport* http_ = nullptr;
  std::atomic<const Updater*> updater_ = nullptr;
  std::uint32_t last_listener_ = 0;
};

}  // namespace quorvel::bridge
