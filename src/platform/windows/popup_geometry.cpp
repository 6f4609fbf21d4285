#include "platform/windows/popup_geometry.h"

#include <algorithm>
#include <cmath>

namespace quorvel::platform::win32 {

int scaled(double logical, unsigned dpi) {
  // Far beyond any screen, and well inside int after scaling.
  constexpr double kLimit = 1e6;
  const double physical = std::clamp(logical, -kLimit, kLimit) * static_cast<double>(dpi) / kBaseDpi;
  return static_cast<int>(std::lround(physical));
}

PixelBox centred(const PixelBox& work_area, int width, int height) {
  const int left = std::max(work_area.left, work_area.left + (work_area.width() - width) / 2);
  const int top = std::max(work_area.top, work_area.top + (work_area.height() - height) / 2);
  return {left, top, left + width, top + height};
}

std::vector<RoundBox> region_boxes(const std::vector<RoundedRect>& area, unsigned dpi) {
  std::vector<RoundBox> boxes;
  for (const RoundedRect& r : area) {
    // The page's numbers: nothing that is not finite takes part.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height) ||
        !std::isfinite(r.radius) || r.width <= 0 || r.height <= 0)
      continue;
    const PixelBox box{scaled(r.x, dpi), scaled(r.y, dpi), scaled(r.x + r.width, dpi), scaled(r.y + r.height, dpi)};
    if (box.width() <= 0 || box.height() <= 0) continue;
    const double radius = std::clamp(r.radius, 0.0, std::min(r.width, r.height) / 2);
    // The region's corner is an ellipse whose width is the diameter.
    const int ellipse = std::min({2 * scaled(radius, dpi), box.width(), box.height()});
    boxes.push_back({box, ellipse});
  }
  return boxes;
}

}  // namespace quorvel::platform::win32
