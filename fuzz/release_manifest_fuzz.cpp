// Any bytes as an update endpoint's answer. Whatever the reader accepts must hold together: a version
// that reads back as itself and orders consistently, and an installer pick that either finds an entry
// with both an address and a signature or names the keys it tried.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/release.h"

namespace {

using namespace quorvel;

[[noreturn]] void fault(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "release_manifest fuzz: %s\ninput of %zu bytes\n", what.c_str(), input.size());
  std::abort();
}

void check_manifest(std::string_view body) {
  const auto json = release::parse_json(body);
  if (!json) return;
  const auto manifest = release::read_manifest(*json);
  if (!manifest) return;
  const auto& version = manifest->version;
  const auto again = release::parse_version(version.text());
  if (!again || !(*again == version)) fault("version does not read back as itself: " + version.text(), body);
  const auto current = *release::parse_version("0.1.7");
  if ((version > current) == (version < current) && !(version == current)) fault("inconsistent order", body);
  const auto picked = release::pick_installer(*manifest, {"windows-x86_64-nsis", "windows-x86_64", "linux-x86_64"});
  if (picked && (picked->url.empty() || picked->signature.empty())) fault("picked an incomplete entry", body);
  if (!picked && !picked.error().starts_with("None of the fallback platforms `[")) fault("unexpected pick error", body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_manifest(input);
  // The same bytes as a version text and as an endpoint's current version.
  if (const auto version = release::parse_version(input); version && version->text() != input)
    fault("version text changed: " + version->text(), input);
  (void)release::fill_endpoint("https://s/?v={{current_version}}&t={{target}}", input, {"linux", "x86_64", ""});
  (void)release::content_length(input);
  return 0;
}
