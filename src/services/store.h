#pragma once
// The key-value store facility: named stores of JSON values, one file each in the roaming application
// data folder, held in memory from their first opening until the process ends and written only by an
// explicit save (or save_all at an orderly exit).
//
// In auth.json the string values of accessToken and refreshToken are sealed with the platform's
// Protector when written, as sealed_prefix + base64 of the sealed bytes; reading unseals them, and a
// plain value from an older file is taken as it is and sealed at the next save. Callers only ever
// see plain values.
//
// Every operation is thread-safe. Failures are plain texts meant for the page.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "base/result.h"
#include "services/resource_table.h"

namespace quorvel {

inline constexpr std::string_view sealed_prefix = "qv1:";

// A store name in the form Windows opens it: each part without its trailing dots and spaces and with
// A-Z in lower case, so that "AUTH.JSON" and "auth.json." are the one auth.json; empty for a name
// that reaches no ordinary file there (a ":" names a stream or a drive, a part of only dots and
// spaces vanishes). Used where the build is for Windows; a pure function, so any build tests it.
std::string store_name_as_windows_opens(std::string_view name);

class StoreService {
 public:
  StoreService(platform::Paths& paths, platform::Protector& protector, Random& random,
               ResourceTable& resources);
  ~StoreService();

  // Resolves a relative file name against <roaming data>/com.quorvel.desktop and answers the store's
  // handle. A file opened before answers the same handle and is not read again. A missing, unreadable
  // or damaged file, or one whose top level is not an object, opens as an empty store and stays as it
  // is until the next save replaces it. The first opening removes the temporary files that killed
  // saves of this file left. Names that are empty, absolute or climb out of the folder ("..") are
  // refused.
  Result<ResourceId> open(std::string_view name);

  // [value, true], or [null, false] when the key is absent.
  Result<nlohmann::json> get(ResourceId store, const std::string& key);
  // The keys present, in order of name.
  Result<std::vector<std::string>> keys(ResourceId store);
  // Replaces any earlier value; nothing is written to the file.
  Result<> set(ResourceId store, const std::string& key, nlohmann::json value);
  // Whether the key was present; nothing is written to the file.
  Result<bool> remove(ResourceId store, const std::string& key);
  // Writes every entry, creating missing folders. The file is replaced whole through a temporary file
  // that reaches the disk before it takes the name, so a failed or interrupted save, or a power loss,
  // leaves the previous file as it was. On failure the entries in memory stay as they are.
  Result<> save(ResourceId store);

  // Saves every open store, changed or not; failures are ignored. For an orderly exit.
  void save_all();

 private:
  struct Store;
  Result<std::shared_ptr<Store>> find(ResourceId id);
  Result<std::filesystem::path> resolve(std::string_view name, bool& holds_credentials);
  void load(Store& store);
  Result<> save(Store& store);

  platform::Paths& paths_;
  platform::Protector& protector_;
  Random& random_;
  ResourceTable& resources_;

  std::mutex openings_;  // serialises open, so one file never gets two stores
  struct Opened {
    ResourceId id;
    std::shared_ptr<Store> store;
  };
  std::map<std::filesystem::path, Opened> opened_;
};

}  // namespace quorvel
