// Any bytes as a store file. What the reader accepts, the writer must write and the reader must read
// back unchanged: otherwise a store that opened could not be saved, or a save would alter its values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/store_file.h"

namespace {

using namespace quorvel;

[[noreturn]] void fault(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "store_file fuzz: %s\ninput of %zu bytes\n", what.c_str(), input.size());
  std::abort();
}

void check_round_trip(std::string_view text) {
  const auto entries = store_file::parse(text);
  if (!entries) return;
  // The reader refuses what is not UTF-8 and what is nested too deeply, so nothing it gives is unwritable.
  const auto written = store_file::serialize(*entries);
  if (!written) fault("parsed but cannot be written: " + written.error(), text);
  const auto again = store_file::parse(*written);
  if (!again) fault("written text does not parse: " + again.error() + "\n" + *written, text);
  if (*again != *entries) fault("values changed by writing and reading:\n" + *written, text);
  const auto rewritten = store_file::serialize(*again);
  if (!rewritten || *rewritten != *written) fault("the writer's layout is not stable:\n" + *written, text);
}

// The same bytes as one string value: the writer either refuses them (not UTF-8) or writes a text
// that reads back to the same string.
void check_string_value(std::string_view bytes) {
  store_file::Entries entries;
  entries.emplace(std::string(bytes), nlohmann::json(std::string(bytes)));
  const auto written = store_file::serialize(entries);
  if (!written) return;
  const auto again = store_file::parse(*written);
  if (!again || *again != entries) fault("a string value did not survive writing and reading", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_round_trip(text);
  check_string_value(text);
  return 0;
}
