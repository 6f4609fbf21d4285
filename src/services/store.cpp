#include "services/store.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "build_config.h"
#include "base/log.h"
#include "base/atomic_file.h"
#include "base/path_text.h"
#include "base/sealing.h"
#include "base/text.h"
#include "services/store_file.h"
#include "base/base64.h"

namespace quorvel {

namespace fs = std::filesystem;

struct StoreService::Store {
  fs::path path;
  bool holds_credentials = false;
  std::mutex mutex;
  store_file::Entries entries;
  // Sealed credential values that could not be unsealed in this run (another key, a keyring that did
  // not answer): not handed out, but written back as found so that they are not lost.
  std::map<std::string, std::string> unreadable;
};

namespace {

constexpr std::string_view target = "store";
constexpr std::string_view credentials_file = "auth.json";
constexpr std::array<std::string_view, 2> credential_keys = {"accessToken", "refreshToken"};

bool is_credential(std::string_view key) {
  for (auto k : credential_keys)
    if (k == key) return true;
  return false;
}

}  // namespace

std::string store_name_as_windows_opens(std::string_view name) {
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part.find(':') != std::string_view::npos) return {};
    // "." and ".." keep their meaning; any other part loses what the file system drops.
    if (part != "." && part != "..") {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
      if (part.empty()) return {};
    }
    out += ascii_lower(part);
    if (end == name.size()) break;
    out += '/';
    start = end + 1;
  }
  return out;
}

StoreService::StoreService(platform::Paths& paths, platform::Protector& protector, Random& random,
                           ResourceTable& resources)
    : paths_(paths), protector_(protector), random_(random), resources_(resources) {}

StoreService::~StoreService() = default;

Result<fs::path> StoreService::resolve(std::string_view name, bool& holds_credentials) {
  const auto invalid = [&] { return fail("The store file name \"" + std::string(name) + "\" is invalid."); };
  if (name.empty() || name.find('\0') != std::string_view::npos) return invalid();
#ifdef _WIN32
  // Compared and opened as the file system sees it: otherwise "AUTH.JSON" would be the token file
  // unsealed, and a second store over the same file.
  const std::string seen = store_name_as_windows_opens(name);
  if (seen.empty()) return invalid();
  const fs::path relative = path_from_utf8(seen);
#else
  const fs::path relative = path_from_utf8(name);
#endif
  if (relative.has_root_path() || !relative.has_filename()) return invalid();
  for (const auto& part : relative)
    if (part == "..") return invalid();

  auto base = paths_.roaming_data();
  if (!base || base->empty()) return fail("The application data folder is unknown: " + (base ? "empty path" : base.error()));
  const fs::path dir = (*base / build::identifier).lexically_normal();
  const fs::path path = (dir / relative).lexically_normal();
  if (!path.has_filename()) return invalid();  // "." and the like name the folder itself
  holds_credentials = path == dir / credentials_file;
  return path;
}

Result<ResourceId> StoreService::open(std::string_view name) {
  std::lock_guard lock(openings_);
  bool holds_credentials = false;
  auto path = resolve(name, holds_credentials);
  if (!path) return fail(path.error());

  if (auto it = opened_.find(*path); it != opened_.end()) {
    auto& known = it->second;
    // Someone may have dropped the handle from the table; the store itself stays, under a new handle.
    if (auto held = resources_.get<Store>(known.id); held && *held == known.store) return known.id;
    known.id = resources_.add(known.store);
    return known.id;
  }

  auto store = std::make_shared<Store>();
  store->path = *path;
  store->holds_credentials = holds_credentials;
  load(*store);
  const auto id = resources_.add(store);
  opened_.emplace(*path, Opened{id, std::move(store)});
  return id;
}

void StoreService::load(Store& store) {
  const auto shown = utf8(store.path);
  // Left by a save that was killed part-way; this is the file's first opening, so no save of ours runs.
  remove_leftover_temporaries(store.path);
  auto text = read_whole_file(store.path);
  if (!text) {
    log::warn(target, "Could not read the store file " + shown + ", opening it empty: " + text.error());
    return;
  }
  if (!*text) return;  // a missing file is an empty store
  auto entries = store_file::parse(**text);
  if (!entries) {
    log::warn(target, "The store file " + shown + " is not a JSON object, opening it empty: " + entries.error());
    return;
  }
  store.entries = std::move(*entries);
  if (!store.holds_credentials) return;

  for (auto key : credential_keys) {
    auto it = store.entries.find(std::string(key));
    if (it == store.entries.end() || !it->second.is_string()) continue;
    const auto& stored = it->second.get_ref<const std::string&>();
    if (!stored.starts_with(sealed_prefix)) continue;  // an older plain value, sealed at the next save
    Result<std::string> plain = fail("the value is not valid base64");
    if (auto sealed = from_base64(std::string_view(stored).substr(sealed_prefix.size())))
      plain = protector_.unprotect(*sealed);
    if (plain) {
      it->second = std::move(*plain);
    } else {
      log::warn(target, "Could not unprotect " + std::string(key) + " in " + shown + ", keeping it as stored: " + plain.error());
      store.unreadable.emplace(it->first, stored);
      store.entries.erase(it);
    }
  }
}

Result<std::shared_ptr<StoreService::Store>> StoreService::find(ResourceId id) { return resources_.get<Store>(id); }

Result<nlohmann::json> StoreService::get(ResourceId id, const std::string& key) {
  auto store = find(id);
  if (!store) return fail(store.error());
  std::lock_guard lock((*store)->mutex);
  const auto& entries = (*store)->entries;
  if (auto it = entries.find(key); it != entries.end()) return nlohmann::json::array({it->second, true});
  return nlohmann::json::array({nullptr, false});
}

Result<std::vector<std::string>> StoreService::keys(ResourceId id) {
  auto store = find(id);
  if (!store) return fail(store.error());
  std::lock_guard lock((*store)->mutex);
  std::vector<std::string> names;
  for (const auto& [key, value] : (*store)->entries) names.push_back(key);
  return names;
}

Result<> StoreService::set(ResourceId id, const std::string& key, nlohmann::json value) {
  auto store = find(id);
  if (!store) return fail(store.error());
  // Refused here rather than at the save, where it would be too late to tell the caller which value.
  if (store_file::depth_of(value) >= store_file::max_depth)
    return fail("The value is nested more than " + std::to_string(store_file::max_depth - 1) + " levels deep.");
  std::lock_guard lock((*store)->mutex);
  (*store)->unreadable.erase(key);
  (*store)->entries.insert_or_assign(key, std::move(value));
  return {};
}

Result<bool> StoreService::remove(ResourceId id, const std::string& key) {
  auto store = find(id);
  if (!store) return fail(store.error());
  std::lock_guard lock((*store)->mutex);
  const bool was_unreadable = (*store)->unreadable.erase(key) > 0;
  return (*store)->entries.erase(key) > 0 || was_unreadable;
}

Result<> StoreService::save(ResourceId id) {
  auto store = find(id);
  if (!store) return fail(store.error());
  return save(**store);
}

Result<> StoreService::save(Store& store) {
  std::lock_guard lock(store.mutex);
  store_file::Entries out = store.entries;
  if (store.holds_credentials) {
    for (auto& [key, value] : out) {
      if (!is_credential(key) || !value.is_string()) continue;
      auto sealed = protector_.protect(value.get_ref<const std::string&>());
      if (!sealed) return fail("Failed to serialize store. Could not protect " + key + ": " + sealed.error());
      value = std::string(sealed_prefix) + to_base64(*sealed);
    }
    for (const auto& [key, stored] : store.unreadable) out.insert_or_assign(key, stored);
  }
  auto text = store_file::serialize(std::move(out));
  if (!text) return fail("Failed to serialize store. " + text.error());

  std::error_code ec;
  fs::create_directories(store.path.parent_path(), ec);
  if (ec) return fail(ec.message());
  return replace_file(store.path, *text, random_);
}

void StoreService::save_all() {
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(openings_);
    for (const auto& [path, opened] : opened_) stores.push_back(opened.store);
  }
  for (const auto& store : stores) (void)save(*store);
}

}  // namespace quorvel
