// The points file: its forms, and one message for each mistake.
#include <gtest/gtest.h>

#include <string>

#include "calibration/measured_points.h"
#include "media/design_error.h"

namespace surfproj {

namespace {

// Text literals go straight to ParseMeasuredPoints, with p.csv as the name that its messages start
// with. Good text must come back as points with names, line numbers and coordinates, and bad text
// must throw a DesignError with exactly the expected message.
TEST(MeasuredPoints, HeaderNamesCommentsAndLineEnds) {
  const std::vector<MeasuredPoint> points = ParseMeasuredPoints(
      "# measured on site\r\nname,u,v,x,y,z\r\n\r\nkeystone, 960.5, 12.5, 0, 7.5, 5.25 # top\r\n"
      "left foot,10,1070,-3.2,1e-3,0\n",
      "p.csv");
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points[0].Name, "keystone");
  EXPECT_EQ(points[0].Line, 4);
  EXPECT_DOUBLE_EQ(points[0].U, 960.5);
  EXPECT_DOUBLE_EQ(points[0].P.z, 5.25);
  EXPECT_EQ(points[1].Name, "left foot");
  EXPECT_DOUBLE_EQ(points[1].P.y, 0.001);
  const std::vector<MeasuredPoint> bare = ParseMeasuredPoints("1,2,3,4,5\n6,7,8,9,10", "p.csv");
  ASSERT_EQ(bare.size(), 2U);
  EXPECT_EQ(bare[1].Name, "line 2");
  EXPECT_DOUBLE_EQ(bare[1].P.z, 10);
}

TEST(MeasuredPoints, EachMistakeIsOneLine) {
  // The first line settles the number of fields for the rest. Points are compared by position
  // alone: in the repeated case the pixels 1,2 and 7,8 differ, yet the shared 3,4,5 is refused,
  // and the comment between them still counts as a line.
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"1,2,3,4\n", "p.csv:1: 4 fields, not 5 (u,v,x,y,z) or 6 (name,u,v,x,y,z)"},
      {"u,v,x,y,z\n1,2,3,4,5\n1,2,3,4,5,6\n", "p.csv:3: 6 fields, not 5 (u,v,x,y,z) as on the first line"},
      {"1,2,3,4,5\n1,2,abc,4,5\n", "p.csv:2: x: \"abc\" is not a finite number"},
      {"a,1,2,3,4,inf\n", "p.csv:1: z: \"inf\" is not a finite number"},
      {"1,2,3,4,5\n1,2,,4,5\n", "p.csv:2: x: \"\" is not a finite number"},
      {"1,2,3,4,5\n# again\n7,8,3,4,5\n",
       "p.csv:3: x,y,z: the point is given twice (also on line 1): each "
       "measured point once"},
      {"# nothing\n\nname,u,v,x,y,z\n", "p.csv: no point in the file (u,v,x,y,z a line)"},
  };
  for (const auto& c : cases) {
    try {
      ParseMeasuredPoints(c.Text, "p.csv");
      ADD_FAILURE() << c.Text;
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), c.Message);
    }
  }
}

}  // namespace

}  // namespace surfproj
