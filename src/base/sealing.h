#pragma once
// Authenticated encryption of small secrets under a 32-byte key (XChaCha20-Poly1305), shared by the
// protectors. A sealed text is one kind byte, a 24-byte random nonce, then the ciphertext and its tag;
// the kind byte names the key that sealed it and is authenticated with the rest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/random.h"
#include "base/result.h"

namespace quorvel::sealing {

inline constexpr std::size_t key_size = 32;
using Key = std::array<std::byte, key_size>;

// Which key sealed a text, so that a protector with two keys opens each text with the right one.
enum class KeyKind : std::uint8_t { File = 1, Keyring = 2 };

Result<std::string> seal(KeyKind kind, const Key& key, std::string_view plain, Random& random);
// Fails when the text is not of this kind, is damaged or was sealed under another key.
Result<std::string> open(KeyKind kind, const Key& key, std::string_view sealed);
std::optional<KeyKind> kind_of(std::string_view sealed);

// A fresh key from the random source.
Result<Key> make_key(Random& random);
// Zeroes a key or any other buffer in a way the compiler does not remove.
void wipe(void* data, std::size_t size);

}  // namespace quorvel::sealing
