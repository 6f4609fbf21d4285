// Any bytes as what the web process writes to the host's end of the page link, cut into reads of any
// size (the first byte picks it): the frames must not depend on where the reads fall, and nothing in
// the stream may make the reader read past what arrived.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/page_link.h"

namespace {

using quorvel::platform::linux_x11::FrameReader;
using quorvel::platform::linux_x11::LinkFrame;

constexpr std::uint64_t kLimit = 4096;

[[noreturn]] void fault(const char* what, std::size_t size) {
  std::fprintf(stderr, "page_link fuzz: %s\ninput of %zu bytes\n", what, size);
  std::abort();
}

bool same(const LinkFrame& a, const LinkFrame& b) {
  return a.text == b.text && a.bytes == b.bytes && a.piece == b.piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0] % 64 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  FrameReader at_once(kLimit), in_pieces(kLimit);
  std::vector<LinkFrame> whole, pieces;
  const bool whole_ok = at_once.feed(stream, whole);
  bool pieces_ok = true;
  for (std::size_t at = 0; at < stream.size() && pieces_ok; at += cut)
    pieces_ok = in_pieces.feed(stream.substr(at, cut), pieces);

  if (whole_ok != pieces_ok) fault("the stream broke in one reading and not in the other", size);
  if (whole.size() != pieces.size()) fault("the readings found different numbers of frames", size);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (!same(whole[i], pieces[i])) fault("the readings found different frames", size);
    if (whole[i].text.size() + (whole[i].bytes ? whole[i].bytes->size() : 0) > kLimit) fault("a frame over the limit", size);
  }
  return 0;
}
