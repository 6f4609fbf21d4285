#pragma once
// The updater facility: asks the update endpoint whether a newer release exists, keeps what it found
// under a resource id, and on request downloads that release's installer while reporting progress,
// verifies its signature and hands it to the installer step. Both requests block: callers run them on
// a worker.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "services/release.h"
#include "services/resource_table.h"
#include "services/update_fetch.h"

namespace quorvel {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // address templates, tried in order
  std::string current_version;
  release::Target target;
  std::vector<std::string> platform_keys;  // looked for in a manifest's platforms, in order
  std::string public_key;                  // base64 of the minisign .pub file
};

// A found update, kept until the process ends.
struct PendingUpdate {
  release::Installer installer;
  std::string current_version;
  std::string version;
  std::vector<HttpHeader> headers;  // as given to the check
  std::string service_url;          // the endpoint that answered: the given headers go to its origin only
};

class Updater {
 public:
  struct Deps {
    ResourceTable& resources;
    UpdateGet get;
    // Answers the signature's trusted comment once the signature holds (minisign.h).
    std::function<Result<std::string>(std::string_view public_key, std::string_view signature, std::string_view data)> verify;
    // Puts the verified installer to work; where it replaces the running program it returns.
    std::function<Result<>(std::string_view bytes, const PendingUpdate& update)> install;
  };

  // Refuses an endpoint that is not https: every request then answers insecure_endpoint_text.
  Updater(UpdaterConfig config, Deps deps);

  // The update record {rid, currentVersion, version, date, body, rawJson}, or null when the endpoint
  // offers nothing newer. The given headers (but Accept and User-Agent) go only to the endpoint's
  // origin, by the check and by the download. An installer address that is not https fails the check.
  Result<nlohmann::json> check(std::vector<HttpHeader> headers) const;

  // Downloads the pending update rid, sending Started, Progress and Finished events, verifies it and
  // installs it. A signature whose trusted comment names another version or file than the one offered,
  // or a version not newer than the running one, is refused (release::check_signed_release).
  Result<> download_and_install(ResourceId rid, const std::function<void(nlohmann::json event)>& send) const;

  // Whether start-up refused the configuration, and why.
  const std::optional<std::string>& refused() const { return refused_; }

  static constexpr std::string_view insecure_endpoint_text =
      "The configured updater endpoint must use a secure protocol like `https`.";
  static constexpr std::string_view no_endpoints_text = "Updater does not have any endpoints set.";
  static constexpr std::string_view insecure_installer_text =
      "The update's installer address must use a secure protocol like `https`: ";
  // The largest manifest read; far above any real one, so that a runaway answer cannot fill memory.
  static constexpr std::size_t max_manifest_bytes = 16 << 20;
  // The largest installer downloaded: several times any real one, and what the process may hold of it.
  static constexpr std::size_t max_installer_bytes = 256 << 20;

 private:
  UpdaterConfig config_;
  Deps deps_;
  std::optional<std::string> refused_;
};

}  // namespace quorvel
