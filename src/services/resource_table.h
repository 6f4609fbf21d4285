#pragma once
// Host resources the page names by integer id: stores, HTTP requests and bodies, pending updates.
// One table per process; every operation is thread-safe.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "base/result.h"

namespace quorvel {

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  // Ids start at 1 and are not reused while the table has ids left; 0 is never handed out.
  template <class T>
  ResourceId add(std::shared_ptr<T> resource) {
    return add_entry(typeid(T), std::move(resource));
  }

  // The resource of this id, when there is one and it is a T; otherwise invalid_id_text(id).
  template <class T>
  Result<std::shared_ptr<T>> get(ResourceId id) const {
    auto entry = get_entry(id, typeid(T));
    if (!entry) return fail(entry.error());
    return std::static_pointer_cast<T>(*entry);
  }

  // Drops the table's reference; holders of the resource keep it alive.
  Result<> remove(ResourceId id);
  std::size_t size() const;

  // "The resource id N is invalid."
  static std::string invalid_id_text(ResourceId id);

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  ResourceId add_entry(std::type_index type, std::shared_ptr<void> value);
  Result<std::shared_ptr<void>> get_entry(ResourceId id, std::type_index type) const;

  mutable std::mutex mutex_;
  std::unordered_map<ResourceId, Entry> entries_;
  ResourceId next_ = 1;
};

}  // namespace quorvel
