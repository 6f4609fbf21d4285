#pragma once
// The host's parts over one platform, wired to each other the one way the program runs them and the
// tests and fuzz targets assemble them: popup, paste, commands, capture, the store and the page's
// facilities, and the table of operations the page calls. What reaches the page, and how work leaves
// the loop thread, is the owner's.
#include <expected>
#include <functional>
#include <string>

#include "bridge/facilities.h"
#include "bridge/operations.h"
#include "selection/capture.h"
#include "commands.h"
#include "selection/paste.h"
#include "platform/platform.h"
#include "popup/popup.h"
#include "services/resource_table.h"
#include "services/store.h"
#include "base/worker_pool.h"

namespace quorvel {

struct HostParts {
  struct Hooks {
    WorkerPool& workers;
    std::function<std::expected<std::string, CommandError>()> device_id;
    // What a capture run sends to the page: the clipboard's text, or why there is none.
    std::function<Result<>(std::string_view event, nlohmann::json payload)> emit_capture;
    // A facility's event to the page.
    std::function<void(std::string_view event, nlohmann::json payload)> emit;
    std::function<void()> restart;
    // A message to a channel the page passed with a call.
    std::function<void(std::uint32_t channel, nlohmann::json message)> send_to_channel;
  };

  HostParts(platform::Platform& platform, Hooks hooks);

  Popup popup;
  Paste paste;
  Commands commands;
  Capture capture;
  ResourceTable resources;
  StoreService store;
  bridge::Facilities facilities;
  bridge::Operations operations;  // the commands' and the facilities'
};

}  // namespace quorvel
