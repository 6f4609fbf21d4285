#pragma once
// The page's updater.* calls. Both block on the network, so they run on a worker of their own rather
// than in the page's ordered worker queue, where a download would hold up every store call behind it.
// A system package's build refuses both: the page leaves them alone there, and the host does not rely
// on that.
//
//   updater.check                 {headers: [[name, value]...]}  -> update record | null
//   updater.download_and_install  {rid, channel}                 -> null once installed; events on the channel:
//                                 {"event":"Started","data":{"contentLength":N|null}}
//                                 {"event":"Progress","data":{"chunkLength":N}}
//                                 {"event":"Finished"}
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "bridge/operations.h"
#include "services/updater.h"
#include "base/worker_pool.h"

namespace quorvel::bridge {

struct UpdaterCalls {
  // The updater once the program has started it; until then the calls are refused as not available.
  std::function<const Updater*()> updater;
  WorkerPool& workers;
  // Sends a message to a channel the page passed; any thread.
  std::function<void(std::uint32_t channel, nlohmann::json message)> send_to_channel;
  // A system package's build: both calls are refused, since the package manager updates it.
  bool packaged = false;
};

std::vector<Operation> updater_operations(UpdaterCalls calls);

}  // namespace quorvel::bridge
