#pragma once
// Everything the host is made of, built once at start over one platform and wired the one way the
// program runs it; the tests and the fuzz targets assemble the same. Only the popup's window and its
// web view come later, on the loop, to popup.attach and page.attach.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/worker_pool.h"
#include "bridge/facilities.h"
#include "bridge/operations.h"
#include "bridge/page.h"
#include "commands.h"
#include "platform/platform.h"
#include "popup/popup.h"
#include "selection/capture.h"
#include "selection/paste.h"
#include "services/cookies.h"
#include "services/http.h"
#include "services/resource_table.h"
#include "services/store.h"
#include "services/update_fetch.h"
#include "services/updater.h"

namespace quorvel {

struct HostParts {
  // What the host reaches and trusts. The program takes its build's (of_build); by default nothing
  // can be fetched and the updater has no endpoint, as tests and fuzz targets want.
  struct Settings {
    std::string service_url;   // the rewriting service, which also serves the releases
    std::string extra_ca_pem;  // trusted besides the system's store, on connections to the service only
    std::string version;
    std::string updater_public_key;
    std::function<bool(std::string_view)> fetch_scope;  // what the page may fetch; nothing when empty
    bool packaged = false;  // a system package's: the package manager updates it
    std::vector<std::string> program_args;  // what a new version is started with

    static Settings of_build(std::vector<std::string> program_args);
  };
  struct Hooks {
    WorkerPool& workers;
    // Ends the process in order and starts it anew.
    std::function<void()> restart;
    // The device identifier; the device file by default.
    std::function<std::expected<std::string, CommandError>()> device_id;
  };

  HostParts(platform::Platform& system, Settings given, Hooks hooks);

  // Each made from those above it, and gone before them.
  platform::Platform& platform;
  const Settings settings;
  Popup popup;
  Paste paste;
  Commands commands;
  bridge::Operations operations;  // the commands' and the facilities', added once both exist
  bridge::Page page;
  Capture capture;
  // None when there is no local data folder. Every request's handle, held in resources, goes first.
  std::unique_ptr<CookieJar> cookies;
  ResourceTable resources;
  StoreService store;
  HttpTransport http;
  UpdateFetch update_fetch;
  Updater updater;
  bridge::Facilities facilities;

  // What the user has, on disk: every open store and the cookies. Before an exit or an installer.
  void save_all();

 private:
  // What installing a verified update needs of this system and this process.
  Result<> install(std::string_view bytes, const PendingUpdate& update);
};

}  // namespace quorvel
