#include "platform/linux/window_shape.h"

#include <algorithm>
#include <cmath>

namespace quorvel::platform::linux_x11 {

namespace {

// The first pixel whose centre is at or after the edge.
int first_pixel_from(double edge) { return static_cast<int>(std::ceil(edge - 0.5)); }

void add_rounded(const RoundedRect& r, std::vector<PixelRect>& out) {
  const double radius = std::clamp(r.radius, 0.0, std::min(r.width, r.height) / 2);
  const std::size_t first_piece = out.size();
  for (int row = first_pixel_from(r.y), end = first_pixel_from(r.y + r.height); row < end; ++row) {
    const double centre = row + 0.5;
    // How far into a corner's square this row lies, and so how far the arc pulls the row in.
    const double dy = std::max({r.y + radius - centre, centre - (r.y + r.height - radius), 0.0});
    const double inset = radius - std::sqrt(std::max(radius * radius - dy * dy, 0.0));
    const int left = first_pixel_from(r.x + inset), right = first_pixel_from(r.x + r.width - inset);
    if (right <= left) continue;
    if (out.size() > first_piece) {
      PixelRect& last = out.back();
      if (last.x == left && last.width == right - left && last.y + last.height == row) {
        ++last.height;
        continue;
      }
    }
    out.push_back({left, row, right - left, 1});
  }
}

}  // namespace

std::vector<PixelRect> pixel_rects(const std::vector<RoundedRect>& area) {
  std::vector<PixelRect> pieces;
  for (const auto& rect : area) add_rounded(rect, pieces);
  return pieces;
}

}  // namespace quorvel::platform::linux_x11
