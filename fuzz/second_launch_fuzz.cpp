// Any bytes as the message a second launch hands to the running instance. The reader splits the text
// before the first zero byte at every "|": nothing it gives may hold a "|" or a zero byte, the pieces
// joined again must be that text, and a message made from what it read must read back the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "base/text.h"
#include "second_launch.h"

namespace {

using namespace quorvel;

[[noreturn]] void fault(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "second_launch fuzz: %s\ninput of %zu bytes\n", what.c_str(), input.size());
  std::abort();
}

bool plain(std::string_view piece) { return piece.find_first_of(std::string_view("|\0", 2)) == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto launch = decode_second_launch(std::as_bytes(std::span(data, size)));

  if (!plain(launch.directory) || !std::all_of(launch.args.begin(), launch.args.end(), plain))
    fault("a piece holds a bar or a zero byte", input);
  std::string joined = launch.directory;
  for (const auto& arg : launch.args) joined += "|" + arg;
  if (joined != input.substr(0, input.find('\0'))) fault("the pieces do not make the text: " + joined, input);

  // The sender writes at least one bar, so only a message with arguments comes back as it was; the
  // directory is sent only when it is text.
  if (launch.args.empty()) return 0;
  const auto again = decode_second_launch(encode_second_launch(launch.directory, launch.args));
  const std::string directory = is_valid_utf8(launch.directory) ? launch.directory : "";
  if (again.directory != directory || again.args != launch.args) fault("a message made from it reads otherwise", input);
  return 0;
}
