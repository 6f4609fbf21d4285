#include "platform/linux/window_shape.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel::platform::linux_x11 {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

bool covers(const std::vector<PixelRect>& pieces, int x, int y) {
  for (const auto& p : pieces)
    if (x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height) return true;
  return false;
}

// The popup's card: 360 px wide in the 400 px window, corner radius 20.
const RoundedRect kCard{20, 100, 360, 200, 20};

TEST(WindowShape, ASquareCornerRectangleIsOnePiece) {
  EXPECT_THAT(pixel_rects({{20, 100, 360, 200, 0}}), ElementsAre(PixelRect{20, 100, 360, 200}));
}

TEST(WindowShape, RoundedCornersLeaveTheCornerPixelsOut) {
  const auto pieces = pixel_rects({kCard});
  struct Case {
    const char* where;
    int x, y;
    bool inside;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"top-left corner pixel", 20, 100, false},
           {"top-right corner pixel", 379, 100, false},
           {"bottom-left corner pixel", 20, 299, false},
           {"bottom-right corner pixel", 379, 299, false},
           {"a few pixels in along the diagonal", 24, 104, false},
           {"where the arc passes the diagonal", 27, 107, true},
           {"top edge past the corner", 40, 100, true},
           {"left edge past the corner", 20, 120, true},
           {"centre", 200, 200, true},
           {"left of the card", 19, 200, false},
           {"right of the card", 380, 200, false},
           {"above the card", 200, 99, false},
           {"below the card", 200, 300, false},
       })
    EXPECT_EQ(covers(pieces, c.x, c.y), c.inside) << c.where;
}

TEST(WindowShape, CornersAreMirrorImagesAndTheAreaIsTheCardsArea) {
  const auto pieces = pixel_rects({kCard});
  int count = 0;
  for (int y = 100; y < 300; ++y)
    for (int x = 20; x < 380; ++x) {
      const bool in = covers(pieces, x, y);
      count += in;
      ASSERT_EQ(in, covers(pieces, 399 - x, y)) << x << "," << y;
      ASSERT_EQ(in, covers(pieces, x, 399 - y)) << x << "," << y;
    }
  // 360 x 200 less four corners of (1 - pi/4) x 20 x 20: 71,656.6 pixels.
  EXPECT_NEAR(count, 71657, 8);
  // Straight rows between the corners are one piece, not one per row.
  EXPECT_LE(pieces.size(), 41u);
}

TEST(WindowShape, RadiusIsClampedToHalfTheShorterSide) {
  // A pill: 999 px asked, 15 px drawn, as the page's style engine does.
  const auto pill = pixel_rects({{100, 400, 200, 30, 999}});
  EXPECT_EQ(pill, pixel_rects({{100, 400, 200, 30, 15}}));
  EXPECT_TRUE(covers(pill, 115, 401));
  EXPECT_FALSE(covers(pill, 100, 401));
  EXPECT_TRUE(covers(pill, 100, 415)) << "the ends are half circles";
}

TEST(WindowShape, FractionalEdgesTakeThePixelsWhoseCentresAreInside) {
  EXPECT_THAT(pixel_rects({{10.4, 20.6, 5.2, 2.0, 0}}), ElementsAre(PixelRect{10, 21, 6, 2}));
  EXPECT_THAT(pixel_rects({{10.6, 20.0, 0.5, 3.0, 0}}), IsEmpty()) << "no centre inside";
}

TEST(WindowShape, EmptyRectanglesCoverNothingAndSeveralAreKept) {
  EXPECT_THAT(pixel_rects({}), IsEmpty());
  EXPECT_THAT(pixel_rects({{5, 5, 0, 40, 0}, {5, 5, 40, 0, 10}}), IsEmpty());
  // A banner over the card: both are there, overlapping, for the window to unite.
  const auto pieces = pixel_rects({kCard, {12, 12, 376, 40, 10}});
  EXPECT_TRUE(covers(pieces, 200, 30));
  EXPECT_TRUE(covers(pieces, 200, 200));
  EXPECT_FALSE(covers(pieces, 200, 70));
}

}  // namespace
}  // namespace quorvel::platform::linux_x11
