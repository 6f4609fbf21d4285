#include "base/random.h"

#include <sodium.h>

namespace quorvel {

namespace {

class SodiumRandom : public Random {
 public:
  Result<> fill(std::span<std::byte> out) override {
    randombytes_buf(out.data(), out.size());
    return {};
  }
};

}  // namespace

Random& system_random() {
  // libsodium picks the system's source (getrandom, BCryptGenRandom) once it is initialised.
  static SodiumRandom random = [] {
    if (sodium_init() < 0) std::abort();
    return SodiumRandom{};
  }();
  return random;
}

}  // namespace quorvel
