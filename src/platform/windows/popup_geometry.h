#pragma once
// The popup's geometry in physical pixels: pure arithmetic over the monitor's DPI, so that it is
// tested without a window.
#include <vector>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The DPI at which a logical pixel is one physical pixel.
inline constexpr unsigned kBaseDpi = 96;

struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PixelBox&) const = default;
};

// Logical pixels at dpi, rounded to the nearest physical pixel.
int scaled(double logical, unsigned dpi);

// A box of the given size centred on the work area; a box larger than the area keeps its top-left
// corner inside it, so that the card's top (where it is dragged) stays reachable.
PixelBox centred(const PixelBox& work_area, int width, int height);

// One rounded rectangle of a window region, as CreateRoundRectRgn takes it: the corners of the box
// (right and bottom exclusive) and the width and height of the ellipse that rounds the corners.
struct RoundBox {
  PixelBox box;
  int ellipse = 0;
  bool operator==(const RoundBox&) const = default;
};

// The visible area at dpi: each rectangle's edges rounded to whole pixels, its radius clamped to half
// the shorter side. Rectangles that cover no whole pixel are left out; an empty answer means the
// whole window.
std::vector<RoundBox> region_boxes(const std::vector<RoundedRect>& area, unsigned dpi);

}  // namespace quorvel::platform::win32
