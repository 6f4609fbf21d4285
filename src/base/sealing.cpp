#include "base/sealing.h"

#include <sodium.h>

#include <span>

namespace quorvel::sealing {
namespace {

constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tag_size = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(key_size == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

Result<> ready() {
  // Safe to call from several threads and more than once; negative only when the library cannot start.
  static const int started = sodium_init();
  if (started < 0) return fail("the cryptography library could not start");
  return {};
}

const unsigned char* bytes(const Key& key) { return reinterpret_cast<const unsigned char*>(key.data()); }
const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

Result<std::string> seal(KeyKind kind, const Key& key, std::string_view plain, Random& random) {
  if (auto r = ready(); !r) return fail(r.error());
  std::string out(1 + nonce_size + plain.size() + tag_size, '\0');
  out[0] = static_cast<char>(kind);
  if (auto filled = random.fill(std::as_writable_bytes(std::span(out.data() + 1, nonce_size))); !filled)
    return fail("could not read the random source: " + filled.error());
  const auto* nonce = bytes(out) + 1;
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(bytes(out) + 1 + nonce_size, &written, bytes(plain), plain.size(),
                                             bytes(out), 1, nullptr, nonce, bytes(key));
  out.resize(1 + nonce_size + static_cast<std::size_t>(written));
  return out;
}

Result<std::string> open(KeyKind kind, const Key& key, std::string_view sealed) {
  if (auto r = ready(); !r) return fail(r.error());
  if (kind_of(sealed) != kind) return fail("the sealed value is of another kind");
  if (sealed.size() < 1 + nonce_size + tag_size) return fail("the sealed value is too short");
  std::string plain(sealed.size() - 1 - nonce_size - tag_size, '\0');
  unsigned long long written = 0;
  const auto* in = bytes(sealed);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(bytes(plain), &written, nullptr, in + 1 + nonce_size,
                                                 sealed.size() - 1 - nonce_size, in, 1, in + 1, bytes(key)) != 0)
    return fail("the sealed value is damaged or was sealed with another key");
  plain.resize(static_cast<std::size_t>(written));
  return plain;
}

std::optional<KeyKind> kind_of(std::string_view sealed) {
  if (sealed.empty()) return std::nullopt;
  const auto kind = static_cast<KeyKind>(static_cast<unsigned char>(sealed[0]));
  if (kind != KeyKind::File && kind != KeyKind::Keyring) return std::nullopt;
  return kind;
}

Result<Key> make_key(Random& random) {
  Key key{};
  if (auto filled = random.fill(key); !filled) return fail("could not read the random source: " + filled.error());
  return key;
}

void wipe(void* data, std::size_t size) { sodium_memzero(data, size); }

}  // namespace quorvel::sealing
