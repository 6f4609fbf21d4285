#pragma once

namespace quorvel::platform::linux_x11 {

// While one is alive (on the loop thread), this process may take the PRIMARY selection: for a text it
// hands to a terminal on purpose. Otherwise the popup never takes it (primary_selection.cpp).
class PrimaryOwnership {
 public:
  PrimaryOwnership();
  ~PrimaryOwnership();
  PrimaryOwnership(const PrimaryOwnership&) = delete;
  PrimaryOwnership& operator=(const PrimaryOwnership&) = delete;
};

// Whether a PrimaryOwnership is alive now.
bool primary_ownership_allowed();

}  // namespace quorvel::platform::linux_x11
