#include "platform/linux/file_key_protector.h"

#include <cstring>
#include <system_error>

#include "build_config.h"
#include "base/log.h"
#include "base/atomic_file.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view target = "store";

std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return {text.begin(), text.end()};
}

}  // namespace

FileKeyProtector::~FileKeyProtector() {
  if (key_) sealing::wipe(key_->data(), key_->size());
}

Result<fs::path> FileKeyProtector::key_file() {
  auto base = paths_.local_data();
  if (!base) return fail(base.error());
  return *base / build::identifier / "store.key";
}

Result<sealing::Key> FileKeyProtector::key() {
  if (key_) return *key_;
  auto file = key_file();
  if (!file) return fail("the local data folder is unknown: " + file.error());
  std::error_code ec;
  fs::create_directories(file->parent_path(), ec);
  if (ec) return fail(ec.message());

  // What a creation killed part-way left beside the key; no write of ours can be under way yet.
  remove_leftover_temporaries(*file);

  // A second attempt covers another process creating the file between our look and our write.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto stored = read_owner_only_file(*file);
    if (!stored) return fail("could not read the key file: " + stored.error());
    // A key others can read, or one reached through a link, may be known to someone else; a damaged
    // one opens nothing. Either is set aside rather than deleted, and a new key is started.
    std::string fault;
    if (stored->bytes) {
      auto& bytes = *stored->bytes;
      if (bytes.size() == sealing::key_size) {
        sealing::Key key{};
        std::memcpy(key.data(), bytes.data(), key.size());
        sealing::wipe(bytes.data(), bytes.size());
        key_ = key;
        return key;
      }
      sealing::wipe(bytes.data(), bytes.size());
      fault = "was damaged";
    } else if (!stored->exposed.empty()) {
      fault = stored->exposed;
    }
    if (!fault.empty()) {
      fs::path aside = *file;
      aside += ".damaged";
      fs::rename(*file, aside, ec);
      if (ec) return fail("could not set the key file aside: " + ec.message());
      log::warn(target, "The store key file " + fault + " and is set aside as " + utf8(aside));
    }
    auto key = sealing::make_key(random_);
    if (!key) return fail(key.error());
    const auto created = create_new_file(
        *file, std::string_view(reinterpret_cast<const char*>(key->data()), key->size()), random_);
    if (!created) {
      log::info(target, "Created the store key file " + utf8(*file));
      key_ = *key;
      return *key;
    }
    if (created != std::errc::file_exists) return fail("could not create the key file: " + created.message());
  }
  return fail("could not create the key file: it keeps changing");
}

Result<std::string> FileKeyProtector::protect(const std::string& plain) {
  std::lock_guard lock(mutex_);
  auto k = key();
  if (!k) return fail(k.error());
  return sealing::seal(sealing::KeyKind::File, *k, plain, random_);
}

Result<std::string> FileKeyProtector::unprotect(const std::string& sealed) {
  std::lock_guard lock(mutex_);
  auto k = key();
  if (!k) return fail(k.error());
  return sealing::open(sealing::KeyKind::File, *k, sealed);
}

}  // namespace quorvel
