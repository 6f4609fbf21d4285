/*
 * Hands out numeric ids for shared values and finds them again by id and type, with mutex_
 * guarding the map and the id counter together.
 */
#include "services/resource_table.h"

namespace quorvel {

std::string ResourceTable::invalid_id_text(ResourceId id) {
  return "The resource id " + std::to_string(id) + " is invalid.";
}

ResourceId ResourceTable::add_entry(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  // After a wrap-around, skip 0 and the ids still in use.
  while (next_ == 0 || entries_.contains(next_)) ++next_;
  const ResourceId id = next_++;
  entries_.emplace(id, Entry{type, std::move(value)});
  return id;
}

Result<std::shared_ptr<void>> ResourceTable::get_entry(ResourceId id, std::type_index type) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  // A value of another type fails like an unknown id, since a void pointer carries no type to
  // check later.
  if (it == entries_.end() || it->second.type != type) return fail(invalid_id_text(id));
  // The copy shares ownership, so the value outlives a later remove.
  return it->second.value;
}

Result<> ResourceTable::remove(ResourceId id) {
  std::lock_guard lock(mutex_);
  if (entries_.erase(id) == 0) return fail(invalid_id_text(id));
  return {};
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace quorvel
