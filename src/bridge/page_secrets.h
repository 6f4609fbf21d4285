#pragma once
// The secrets that tell our document's top frame from any other frame posting to the web view. Each
// of our documents gets one of its own as it comes in, which only the script the web view runs in that
// frame knows; a message counts only when it begins with the secret of the document shown or of the
// one coming in.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/random.h"

namespace quorvel::bridge {

class PageSecrets {
 public:
  static constexpr std::size_t kBytes = 32;
  static constexpr std::size_t kChars = 2 * kBytes;  // hexadecimal

  // A new secret for the document coming in; the one it replaces stays good until committed(). Empty
  // when the random source failed: then no message is taken until the next draw.
  const std::string& draw(Random& random) {
    std::array<std::byte, kBytes> bytes{};
    previous_ = std::move(current_);
    current_.clear();
    if (random.fill(bytes)) {
      current_.resize(kChars + 1);  // the encoder ends the text with a NUL
      sodium_bin2hex(current_.data(), current_.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
      current_.resize(kChars);
    }
    sodium_memzero(bytes.data(), bytes.size());
    return current_;
  }

  // The document coming in has replaced the one shown: the old secret is no longer the page's.
  void committed() { previous_.clear(); }

  // Whether the message begins with one of the two secrets, compared in constant time; what follows
  // the secret is the message itself.
  bool opens(std::string_view message) const {
    if (message.size() < kChars) return false;
    bool matched = false;
    for (const std::string* secret : {&current_, &previous_})
      matched |= secret->size() == kChars && sodium_memcmp(message.data(), secret->data(), kChars) == 0;
    return matched;
  }

 private:
  std::string current_;
  std::string previous_;
};

}  // namespace quorvel::bridge
