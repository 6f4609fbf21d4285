#pragma once
// Verification of minisign signatures, as the updater checks a downloaded update before it is written
// anywhere. Pure: the same answer on every system for the same inputs.
#include <string_view>

#include "base/result.h"

namespace quorvel {

// public_key_base64: base64 of a minisign public key file (a comment line, then the key line).
// signature_base64: base64 of a minisign signature file (comment, signature, trusted comment, global
// signature). Accepts the prehashed "ED" form (over the BLAKE2b-512 digest of data) and the legacy "Ed"
// form (over data itself); the global signature must cover the signature and the trusted comment.
// Answers the trusted comment (without its "trusted comment: " prefix), now known to be the signer's.
// Failures: "Invalid encoding in minisign data", "This signature algorithm is not supported by this
// implementation", "The signature was created with a different key than the one provided", "The
// signature verification failed", the base64 decoder's message, or a text saying the signature could
// not be decoded when a decoded text is not UTF-8.
Result<std::string> verify_minisign(std::string_view public_key_base64, std::string_view signature_base64, std::string_view data);

// One Ed25519 signature (64 bytes) over message with a 32-byte public key; false for any other length.
bool ed25519_valid(std::string_view public_key, std::string_view signature, std::string_view message);

}  // namespace quorvel
