#pragma once
// Random bytes from the system's cryptographic source. One implementation, libsodium's, for every
// system; the interface lets tests hand in a source of their own (one that fails, or repeats).
#include <cstddef>
#include <span>

#include "base/result.h"

namespace quorvel {

class Random {
 public:
  virtual ~Random() = default;
  virtual Result<> fill(std::span<std::byte> out) = 0;
};

// The system's source, through libsodium; thread-safe, lives for the whole process.
Random& system_random();

}  // namespace quorvel
