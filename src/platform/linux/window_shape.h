#pragma once
// The whole pixels that rounded rectangles cover: the pieces of an X11 window shape, which knows no
// partial pixels.
#include <vector>

#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// A pixel belongs to a rounded rectangle when its centre lies inside it; the radius is clamped to half
// the shorter side. Rows of one rounded rectangle that span the same columns merge into one piece;
// pieces of different rounded rectangles may overlap, the caller unites them.
std::vector<PixelRect> pixel_rects(const std::vector<RoundedRect>& area);

}  // namespace quorvel::platform::linux_x11
