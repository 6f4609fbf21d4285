// Any bytes as an updater public key and a signature. The reader must refuse what is malformed with one
// of its texts, never crash, and never accept a signature that the Ed25519 check did not pass.
//
// Input: a first byte of 0 hands the rest, split at the first NUL, to the verifier as the base64 texts
// themselves (the decoder's side); otherwise the same split gives the decoded key and signature files,
// which are encoded here, so that the fuzzer works on the lines of the files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "services/minisign.h"

namespace {

constexpr std::string_view data = "the installer";

void check(std::string_view key, std::string_view signature) {
  const auto result = quorvel::verify_minisign(key, signature, data);
  if (result) {
    // Nothing here holds a secret key: an accepted signature means the verifier let a forgery through.
    std::fprintf(stderr, "minisign fuzz: accepted a signature nobody made\n");
    std::abort();
  }
  if (result.error().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const bool raw = !input.empty() && input.front() == '\0';
  if (raw) input.remove_prefix(1);
  const auto split = input.find('\0');
  const std::string_view key = input.substr(0, split);
  const std::string_view signature = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  if (raw) check(key, signature);
  else check(quorvel::to_base64(key), quorvel::to_base64(signature));
  return 0;
}
