#include "platform/windows/popup_geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorvel::platform::win32 {
namespace {

using Boxes = std::vector<RoundBox>;

TEST(PopupGeometry, ScalesLogicalPixelsByTheMonitorsDpi) {
  struct Case {
    double logical;
    unsigned dpi;
    int physical;
  };
  for (const Case& c : {Case{400, 96, 400}, Case{400, 144, 600}, Case{490, 120, 613}, Case{490, 192, 980},
                        Case{1.5, 96, 2}, Case{-8, 144, -12}, Case{1e12, 96, 1000000}}) {
    EXPECT_EQ(scaled(c.logical, c.dpi), c.physical) << c.logical << " at " << c.dpi;
  }
}

TEST(PopupGeometry, CentresOnTheWorkAreaOfItsMonitor) {
  struct Case {
    PixelBox work;
    int width, height;
    PixelBox placed;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 400, 490, {760, 275, 1160, 765}},
      // A second monitor left of the primary one, with a taskbar at its top.
      {{-1920, 40, 0, 1080}, 600, 735, {-1260, 192, -660, 927}},
      // Larger than the area: the top-left corner stays on it.
      {{0, 0, 800, 600}, 1000, 735, {0, 0, 1000, 735}},
  };
  for (const Case& c : cases) EXPECT_EQ(centred(c.work, c.width, c.height), c.placed);
}

TEST(PopupGeometry, TheVisibleAreaBecomesRoundedBoxesAtTheDpi) {
  const RoundedRect card{8, 8, 384, 474, 16};
  EXPECT_EQ(region_boxes({card}, 96), (Boxes{{{8, 8, 392, 482}, 32}}));
  EXPECT_EQ(region_boxes({card}, 144), (Boxes{{{12, 12, 588, 723}, 48}}));
  // The radius is at most half the shorter side: a pill, never a bow tie.
  EXPECT_EQ(region_boxes({{0, 0, 100, 20, 50}}, 96), (Boxes{{{0, 0, 100, 20}, 20}}));
  EXPECT_EQ(region_boxes({{0, 0, 100, 20, -5}}, 96), (Boxes{{{0, 0, 100, 20}, 0}}));
  // Two pieces stay two pieces: the window unites them.
  EXPECT_EQ(region_boxes({card, {150, 480, 100, 10, 0}}, 96),
            (Boxes{{{8, 8, 392, 482}, 32}, {{150, 480, 250, 490}, 0}}));
}

TEST(PopupGeometry, AnAreaWithoutWholePixelsGivesTheWholeWindowBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(region_boxes({}, 96).empty());
  EXPECT_TRUE(region_boxes({{10, 10, 0, 100, 0}, {10, 10, 100, -1, 0}, {10, 10, 0.2, 100, 0}}, 96).empty());
  EXPECT_TRUE(region_boxes({{nan, 0, 10, 10, 0}, {0, 0, infinity, 10, 0}, {0, 0, 10, 10, nan}}, 96).empty());
}

}  // namespace
}  // namespace quorvel::platform::win32
