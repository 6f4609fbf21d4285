/*
 * Checks a minisign signature over a block of data and hands back the signed comment. Both inputs
 * are decoded twice: the whole text from base64 to a small file, then single lines of that file
 * from base64 to fixed-size binary records. The readers cut the records into algorithm, key id and
 * payload; verify_minisign compares the ids, hashes the data if the algorithm asks for it and
 * checks two Ed25519 signatures with the same key. Every step reports failure through Result and
 * ends the check there.
 */
#include "services/minisign.h"

#include <sodium.h>

#include <optional>
#include <string>

#include "base/base64.h"
#include "base/text.h"

namespace quorvel {

namespace {

constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported_algorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view other_key = "The signature was created with a different key than the one provided";
constexpr std::string_view verification_failed = "The signature verification failed";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Both record kinds start with algorithm and key id: a key line decodes to 2 + 8 + 32 = 42 bytes,
// a signature line to 2 + 8 + 64 = 74.
constexpr std::size_t algorithm_size = 2, key_id_size = 8;
// The two differ only in the case of the second letter, so comparisons must stay case-sensitive.
constexpr std::string_view prehashed = "ED", legacy = "Ed";

// The strings are byte buffers that may hold NUL, so go by their size, not by c_str().
struct PublicKey {
  std::string algorithm, key_id, key;
};

struct Signature {
  std::string algorithm, key_id, signature;
  std::string trusted_comment;  // after its prefix
  // Covers the 64 bytes of signature followed by trusted_comment, which ties the comment to this
  // signature.
  std::string global_signature;
};

// The next line of rest without its line end (LF or CRLF); empty when nothing is left.
std::optional<std::string_view> next_line(std::string_view& rest) {
  // A blank line gives an empty view instead, so callers can tell it from the end of the text.
  if (rest.empty()) return std::nullopt;
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  // A CR counts as part of the line end only when an LF followed it; on an unterminated last line
  // it stays.
  if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// A base64 text that must decode to UTF-8.
Result<std::string> decode_text(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return text;
  if (!is_valid_utf8(*text))
    return fail("The signature " + std::string(base64) +
                " could not be decoded, please check if it is a valid base64 string. The signature must be the "
                "contents of the signature file, as a string.");
  return text;
}

// A base64 line that must decode to exactly size bytes.
Result<std::string> decode_line(std::string_view line, std::size_t size) {
  auto bytes = decode_base64(line);
  if (!bytes) return bytes;
  // The exact size lets the readers cut the record at fixed offsets without further checks.
  if (bytes->size() != size) return fail(std::string(invalid_encoding));
  return bytes;
}

bool known_algorithm(std::string_view algorithm) { return algorithm == prehashed || algorithm == legacy; }

Result<PublicKey> read_public_key(std::string_view file) {
  std::string_view rest = file;
  if (!next_line(rest)) return fail(std::string(invalid_encoding));  // the comment
  const auto line = next_line(rest);
  if (!line) return fail(std::string(invalid_encoding));
  auto bytes = decode_line(*line, algorithm_size + key_id_size + crypto_sign_PUBLICKEYBYTES);
  if (!bytes) return fail(bytes.error());
  // A view into bytes, which must live until the three fields are copied out.
  const std::string_view all = *bytes;
  PublicKey key{std::string(all.substr(0, algorithm_size)), std::string(all.substr(algorithm_size, key_id_size)),
                std::string(all.substr(algorithm_size + key_id_size))};
  if (!known_algorithm(key.algorithm)) return fail(std::string(unsupported_algorithm));
  return key;
}

// Takes four lines in fixed order and ignores what follows them. The algorithm is not judged here
// but in verify_minisign.
Result<Signature> read_signature(std::string_view file) {
  std::string_view rest = file;
  if (!next_line(rest)) return fail(std::string(invalid_encoding));  // the untrusted comment
  const auto signature_line = next_line(rest);
  if (!signature_line) return fail(std::string(invalid_encoding));
  auto line = decode_line(*signature_line, algorithm_size + key_id_size + crypto_sign_BYTES);
  if (!line) return fail(line.error());
  const auto comment_line = next_line(rest);
  // The comment's text is kept byte for byte, since the global signature is computed over it.
  if (!comment_line || !comment_line->starts_with(trusted_prefix)) return fail(std::string(invalid_encoding));
  const auto global_line = next_line(rest);
  if (!global_line) return fail(std::string(invalid_encoding));
  auto global = decode_line(*global_line, crypto_sign_BYTES);
  if (!global) return fail(global.error());

  const std::string_view all = *line;
  return Signature{.algorithm = std::string(all.substr(0, algorithm_size)),
                   .key_id = std::string(all.substr(algorithm_size, key_id_size)),
                   .signature = std::string(all.substr(algorithm_size + key_id_size)),
                   .trusted_comment = std::string(comment_line->substr(trusted_prefix.size())),
                   .global_signature = std::move(*global)};
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Picks libsodium's fastest implementations (the vectorised BLAKE2b among them) once; without it the
// functions still work, only slower.
void start_sodium() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const int started = sodium_init();
  (void)started;
}

}  // namespace

bool ed25519_valid(std::string_view public_key, std::string_view signature, std::string_view message) {
  start_sodium();
  // libsodium takes no lengths for key and signature and reads 32 and 64 bytes, so shorter input
  // would be read past its end.
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(), bytes(public_key)) == 0;
}

Result<std::string> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64, std::string_view data) {
  start_sodium();
  const auto key_file = decode_text(public_key_base64);
  if (!key_file) return fail(key_file.error());
  const auto key = read_public_key(*key_file);
  if (!key) return fail(key.error());

  const auto signature_file = decode_text(signature_base64);
  if (!signature_file) return fail(signature_file.error());
  const auto signature = read_signature(*signature_file);
  if (!signature) return fail(signature.error());
  if (!known_algorithm(signature->algorithm)) return fail(std::string(unsupported_algorithm));
  // The id only tells a foreign key from a bad signature; a match proves nothing until the checks
  // below.
  if (signature->key_id != key->key_id) return fail(std::string(other_key));

  // Declared outside the branch because signed_bytes still views it when the signature is checked.
  std::string digest;
  std::string_view signed_bytes = data;
  if (signature->algorithm == prehashed) {
    digest.resize(crypto_generichash_BYTES_MAX);  // 64 bytes: BLAKE2b-512
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(), bytes(data), data.size(),
                       nullptr, 0);
    signed_bytes = digest;
  }
  if (!ed25519_valid(key->key, signature->signature, signed_bytes)) return fail(std::string(verification_failed));

  // The raw signature without algorithm and key id, then the comment without prefix or line end.
  std::string global_message(signature->signature);
  global_message += signature->trusted_comment;
  if (!ed25519_valid(key->key, signature->global_signature, global_message))
    return fail(std::string(verification_failed));
  return signature->trusted_comment;
}

}  // namespace quorvel
