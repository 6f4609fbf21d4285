// Any bytes as the cookie file. The cookies the reader takes out must come back from the writer: the
// persistent ones, in order and unchanged but for an expiry past 9999, which stops at its last second.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/cookie_file.h"

namespace {

using namespace quorvel;

// Every persistent cookie has expired by no time after this, so the writer keeps them all.
const std::chrono::system_clock::time_point epoch{};
constexpr std::int64_t last_writable_second = 253402300799;  // 9999-12-31T23:59:59Z

[[noreturn]] void fault(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "cookie_file fuzz: %s\ninput of %zu bytes\n", what.c_str(), input.size());
  std::abort();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// The lines the writer keeps, as the reader gives them back. The expiry is the fifth of seven
// tab-separated fields; 0 marks a session cookie.
std::vector<std::string> persistent(const std::vector<std::string>& lines, std::string_view input) {
  std::vector<std::string> kept;
  for (const auto& line : lines) {
    std::size_t start = 0;
    for (int field = 0; field < 4; ++field) start = line.find('\t', start) + 1;
    const std::size_t end = line.find('\t', start);
    if (start == 0 || end == std::string::npos) fault("the reader gave a line without seven fields: " + line, input);
    std::int64_t expires = 0;
    const auto [stop, error] = std::from_chars(line.data() + start, line.data() + end, expires);
    if (error != std::errc{} || stop != line.data() + end) fault("the reader gave an expiry that is no number: " + line, input);
    if (expires == 0) continue;
    const std::string clamped = std::to_string(std::min(expires, last_writable_second));
    kept.push_back(line.substr(0, start) + clamped + line.substr(end));
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lines = cookie_file::parse(text);
  if (!lines) return 0;

  const std::string written = cookie_file::serialize(*lines, epoch);
  const auto again = cookie_file::parse(written);
  if (!again) fault("the written file does not parse: " + again.error() + "\n" + written, text);
  if (*again != persistent(*lines, text))
    fault("cookies changed by writing and reading:\nread\n" + joined(*lines) + "written\n" + written + "\nread back\n" +
              joined(*again),
          text);
  if (cookie_file::serialize(*again, epoch) != written) fault("the writer's output is not stable:\n" + written, text);
  return 0;
}
