#pragma once
// The page's updater.* calls. Both block on the network, so they run on the pool rather than in the
// page's serial queue, where a download would hold up every store call behind it.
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
#include "bridge/to_page.h"
#include "services/updater.h"

namespace quorvel::bridge {

struct UpdaterCalls {
  const Updater& updater;
  ToPage& page;  // the download's progress goes to the channel the page passed
  // A system package's build: both calls are refused, since the package manager updates it.
  bool packaged = false;
};

std::vector<Operation> updater_operations(UpdaterCalls calls);

}  // namespace quorvel::bridge
