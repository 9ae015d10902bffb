// The list of areas a window must paint again: separate changes stay separate, overlapping ones
// become one, and a long list ends as one bounding box.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "vcl/backend_support.h"

namespace {

using vcl::backend::DamageList;
using vcl::backend::Rect;

std::string Describe(std::vector<Rect> areas) {
  std::sort(areas.begin(), areas.end(), [](const Rect& a, const Rect& b) {
    return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.w != b.w ? a.w < b.w : a.h < b.h;
  });
  std::ostringstream out;
  for (const Rect& r : areas) out << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
  return out.str();
}

TEST(DamageList, KeepsSeparateChangesApartAndMergesOverlappingOnes) {
  struct Case {
    const char* what;
    std::vector<Rect> added;
    std::string expected;
  };
  const Case cases[] = {
      {"a button and a line of text",
       {{5, 5, 25, 25}, {10, 40, 58, 13}},
       "{5,5,25,25}{10,40,58,13}"},
      {"side by side, not overlapping",
       {{0, 0, 10, 10}, {10, 0, 10, 10}},
       "{0,0,10,10}{10,0,10,10}"},
      {"overlapping", {{0, 0, 10, 10}, {5, 5, 10, 10}}, "{0,0,15,15}"},
      {"inside another", {{0, 0, 50, 50}, {10, 10, 5, 5}}, "{0,0,50,50}"},
      {"around another", {{10, 10, 5, 5}, {0, 0, 50, 50}}, "{0,0,50,50}"},
      // The third joins the first two, and the box of all three then takes in the fourth.
      {"a merge that reaches further",
       {{0, 0, 10, 10}, {20, 0, 10, 10}, {5, 2, 20, 2}, {12, 8, 2, 2}},
       "{0,0,30,10}"},
      {"empty ones", {{0, 0, 0, 10}, {3, 3, 10, -1}}, ""},
  };
  for (const Case& c : cases) {
    DamageList damage;
    for (const Rect& r : c.added) damage.Add(r);
    EXPECT_EQ(damage.Empty(), c.expected.empty()) << c.what;
    EXPECT_EQ(Describe(damage.Take()), c.expected) << c.what;
    EXPECT_TRUE(damage.Empty()) << c.what;
  }
}

TEST(DamageList, ManySeparateChangesBecomeOneBox) {
  DamageList damage;
  for (size_t i = 0; i < DamageList::kMost; ++i) damage.Add({static_cast<int>(i) * 10, 0, 5, 5});
  EXPECT_EQ(damage.Area(), static_cast<long long>(DamageList::kMost) * 25);
  damage.Add({0, 100, 5, 5});
  EXPECT_EQ(Describe(damage.Take()),
            "{0,0," + std::to_string((DamageList::kMost - 1) * 10 + 5) + ",105}");
}

}  // namespace

// The off-screen buffer every back-end paints into: a bar lengthened by a pixel at a time
// costs a new buffer now and then, not at every click; one left far too large is made small.
TEST(GrowBuffer, GrowsWithRoomWithinTheScreenAndShrinksOnlyWhenFarTooLarge) {
  using vcl::backend::BufferSize;
  const BufferSize screen{1024, 768};
  struct Case {
    const char* what;
    BufferSize have, needed, expected;
  };
  const Case cases[] = {
      {"none yet: as large as needed", {0, 0}, {100, 20}, {100, 20}},
      {"a pixel wider: room on that side", {100, 20}, {101, 20}, {151, 20}},
      {"another pixel fits", {151, 20}, {102, 20}, {151, 20}},
      {"taller: room for a small side too", {151, 20}, {102, 21}, {151, 53}},
      {"room ends at the screen", {1000, 20}, {1010, 20}, {1024, 20}},
      {"never short of what is needed", {1000, 20}, {1100, 20}, {1100, 20}},
      {"shrunk a little: kept", {151, 53}, {120, 20}, {151, 53}},
      {"shrunk for good: as needed", {1500, 53}, {100, 20}, {100, 20}},
  };
  for (const Case& c : cases) {
    const BufferSize got = vcl::backend::GrowBuffer(c.have, c.needed, screen);
    EXPECT_EQ(got.w, c.expected.w) << c.what;
    EXPECT_EQ(got.h, c.expected.h) << c.what;
  }
}
