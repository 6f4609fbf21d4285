#include "services/updater.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <new>

#include "base/log.h"
#include "base/text.h"
#include "services/http.h"

namespace quorvel {

namespace {

constexpr std::string_view kTarget = "updater";

bool is_named(const HttpHeader& header, std::string_view name) {
  return equals_ignoring_ascii_case(header.first, name);
}

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::ranges::any_of(headers, [name](const HttpHeader& h) { return is_named(h, name); });
}

bool successful(long status) { return status >= 200 && status <= 299; }

// Accept and User-Agent describe the request and go wherever it goes; the rest of what the page gives
// (its token, the device id) is for the service alone.
UpdateRequest request_to(std::string url, const std::vector<HttpHeader>& given, std::string_view accept,
                         std::string service_url) {
  UpdateRequest request{.url = std::move(url), .service_url = std::move(service_url)};
  for (const auto& header : given)
    (is_named(header, "Accept") || is_named(header, "User-Agent") ? request.headers : request.service_headers).push_back(header);
  if (!has_header(given, "Accept")) request.headers.emplace_back("Accept", accept);
  return request;
}

Result<> parse_address(const std::string& url) {
  CURLU* parsed = curl_url();
  const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(parsed);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  return {};
}

std::string status_text(long status) {
  const auto reason = HttpTransport::reason_phrase(status);
  return std::to_string(status) + (reason.empty() ? "" : " " + std::string(reason));
}

}  // namespace

Updater::Updater(UpdaterConfig config, Deps deps) : config_(std::move(config)), deps_(std::move(deps)) {
  for (const auto& endpoint : config_.endpoints)
    if (scheme_of(endpoint) != "https") refused_ = std::string(insecure_endpoint_text);
}

Result<nlohmann::json> Updater::check(std::vector<HttpHeader> given) const {
  if (refused_) return fail(*refused_);
  if (config_.endpoints.empty()) return fail(std::string(no_endpoints_text));
  const auto current = release::parse_version(config_.current_version);
  if (!current) return fail("the current version " + config_.current_version + " is not a semantic version");

  std::optional<std::string> last_error;
  struct Found {
    release::Manifest manifest;
    nlohmann::json raw;
    std::string endpoint;
  };
  std::optional<Found> found;
  for (const auto& endpoint : config_.endpoints) {
    const std::string url = release::fill_endpoint(endpoint, config_.current_version, config_.target);
    if (auto address = parse_address(url); !address) return fail(address.error());
    log::debug(kTarget, "checking for updates " + redact_url(url));
    std::string body;
    bool too_large = false;
    auto response = deps_.get(request_to(url, given, "application/json", url), [](const UpdateResponse&) { return true; },
                              [&](std::string_view chunk) {
                                too_large = body.size() + chunk.size() > max_manifest_bytes;
                                if (!too_large) body.append(chunk);
                                return !too_large;
                              });
    if (response && too_large) response = fail("the update response is larger than " + std::to_string(max_manifest_bytes >> 20) + " MiB");
    if (!response) {
      log::error(kTarget, "failed to check for updates: " + response.error());
      last_error = response.error();
      continue;
    }
    if (!successful(response->status)) {
      log::error(kTarget, "update endpoint did not respond with a successful status code");
      continue;
    }
    if (response->status == 204) {
      log::debug(kTarget, "update endpoint returned 204 No Content");
      return nlohmann::json(nullptr);
    }
    auto json = release::parse_json(body);
    if (!json) return fail(json.error());
    log::debug(kTarget, [&] { return "update response: " + json->dump(); });
    auto manifest = release::read_manifest(*json);
    if (!manifest) {
      log::error(kTarget, "failed to deserialize update response: " + manifest.error());
      last_error = manifest.error();
      continue;
    }
    log::debug(kTarget, [&] { return "parsed release response " + json->dump(); });
    last_error.reset();
    found.emplace(Found{std::move(*manifest), std::move(*json), url});
    break;
  }
  if (last_error) return fail(*last_error);
  if (!found) return fail("Could not fetch a valid release JSON from the remote");

  auto& [manifest, raw, endpoint] = *found;
  if (!(manifest.version > *current)) return nlohmann::json(nullptr);
  auto installer = release::pick_installer(manifest, config_.platform_keys, [](const std::string& key) {
    log::debug(kTarget, "Searching for updater target '" + key + "' in release data");
  });
  if (!installer) return fail(installer.error());
  if (scheme_of(installer->url) != "https") return fail(std::string(insecure_installer_text) + redact_url(installer->url));

  const std::string version = manifest.version.text();
  const ResourceId rid = deps_.resources.add(std::make_shared<PendingUpdate>(
      PendingUpdate{std::move(*installer), config_.current_version, version, std::move(given), std::move(endpoint)}));
  return nlohmann::json{
      {"rid", rid},
      {"currentVersion", config_.current_version},
      {"version", version},
      {"date", manifest.pub_date ? nlohmann::json(*manifest.pub_date) : nlohmann::json(nullptr)},
      {"body", manifest.notes ? nlohmann::json(*manifest.notes) : nlohmann::json(nullptr)},
      {"rawJson", std::move(raw)},
  };
}

Result<> Updater::download_and_install(ResourceId rid, const std::function<void(nlohmann::json event)>& send) const {
  if (refused_) return fail(*refused_);
  auto pending = deps_.resources.get<PendingUpdate>(rid);
  if (!pending) return fail(pending.error());
  const PendingUpdate& update = **pending;

  // The one copy of the installer: verified and installed from here, never copied.
  std::string body;
  std::optional<std::uint64_t> total;
  bool started = false;
  bool out_of_memory = false;
  bool too_large = false;
  auto response = deps_.get(
      request_to(update.installer.url, update.headers, "application/octet-stream", update.service_url),
      [&](const UpdateResponse& head) {
        if (!successful(head.status)) return false;
        for (const auto& header : head.headers)
          if (is_named(header, "Content-Length")) total = release::content_length(header.second);
        if (total && *total > max_installer_bytes) {
          too_large = true;
          return false;
        }
        // The bound itself is reserved, whatever the server announced: its pages are taken only as the
        // bytes arrive, and the buffer never moves (a growing one holds two copies for a moment).
        try {
          body.reserve(max_installer_bytes);
        } catch (const std::bad_alloc&) {
          // Grown as the bytes come instead.
        }
        return true;
      },
      [&](std::string_view chunk) {
        // Counted as received: a length the server announced (or left out) bounds nothing.
        if (chunk.size() > max_installer_bytes - body.size()) {
          too_large = true;
          return false;
        }
        if (!started) {
          send({{"event", "Started"}, {"data", {{"contentLength", total ? nlohmann::json(*total) : nlohmann::json(nullptr)}}}});
          started = true;
        }
        send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
        try {
          body.append(chunk);
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
        }
        return !out_of_memory;
      });
  if (!response) return fail(response.error());
  if (too_large) return fail("The update is larger than " + std::to_string(max_installer_bytes >> 20) + " MiB");
  if (out_of_memory) return fail("the download does not fit in memory");
  if (!successful(response->status)) return fail("Download request failed with status: " + status_text(response->status));
  send({{"event", "Finished"}});

  const auto trusted_comment = deps_.verify(config_.public_key, update.installer.signature, body);
  if (!trusted_comment) return fail(trusted_comment.error());
  const auto offered = release::parse_version(update.version), current = release::parse_version(update.current_version);
  if (!offered || !current) return fail("the versions of the update " + update.version + " are not semantic versions");
  if (auto same = release::check_signed_release(*trusted_comment, *offered, release::file_name_of(update.installer.url), *current);
      !same)
    return same;
  return deps_.install(body, update);
}

}  // namespace quorvel
