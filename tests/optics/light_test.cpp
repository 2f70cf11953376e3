// A projector's light: its responses (the sRGB one is the pictures' own
// curve; each kind's level and light invert one another; a measured table
// is read relative to its rows, and its mistakes are one cause at their
// line and column); the light on a surface of a projector with a black and
// a colour; the blend's curves (from 0 to 1, rising, and two ramps across
// one overlap adding up to 1 where the curve is symmetric).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/image.h"
#include "optics/light.h"

namespace surfproj {

namespace {

ProjectorResponse Parsed(const std::string& text) {
  ProjectorResponse response;
  bool table = false;
  EXPECT_EQ(ParseResponse(text, response, table), "") << text;
  return response;
}

ProjectorResponse Table(const std::string& csv) {
  ResponseTable rows;
  int line = 0, column = 0;
  EXPECT_EQ(ReadResponseTable(csv, rows, line, column), "");
  ProjectorResponse response;
  response.Kind = ResponseKind::Table;
  response.Rows = std::make_shared<const ResponseTable>(rows);
  return response;
}

TEST(Response, TheSrgbResponseIsThePicturesCurve) {
  const ProjectorResponse srgb;
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(static_cast<float>(ResponseLight(srgb, k / 255.0)), SrgbToLinear(static_cast<uint8_t>(k))) << k;
    EXPECT_EQ(LinearToSrgb(static_cast<float>(
                  SrgbDecoded(ResponseLevel(srgb, SrgbToLinear(static_cast<uint8_t>(k)))))),
              k);
  }
}

TEST(Response, LevelAndLightInvertOneAnother) {
  const std::vector<ProjectorResponse> responses = {Parsed("srgb"), Parsed("gamma 2.2"), Parsed("gamma 0.5"),
                                                    Table("0,0\n0.25,0.02\n0.5,0.2\n0.75,0.5\n1,1\n")};
  for (const ProjectorResponse& response : responses) {
    SCOPED_TRACE(ResponseName(response));
    EXPECT_EQ(ResponseLight(response, 0), 0);
    EXPECT_NEAR(ResponseLight(response, 1), 1, 1e-12);
    double last = -1;
    for (int k = 0; k <= 1000; ++k) {
      const double level = k / 1000.0;
      const double light = ResponseLight(response, level);
      EXPECT_GE(light, last);
      last = light;
      EXPECT_NEAR(ResponseLevel(response, light), level, 1e-9);
    }
    // Outside 0 .. 1, clamped.
    EXPECT_EQ(ResponseLight(response, -0.5), ResponseLight(response, 0));
    EXPECT_EQ(ResponseLevel(response, 2), ResponseLevel(response, 1));
  }
  const ProjectorResponse gamma = Parsed("gamma 2.2");
  EXPECT_EQ(gamma.Kind, ResponseKind::Gamma);
  EXPECT_EQ(ResponseLight(gamma, 0.5), std::pow(0.5, 2.2));
  EXPECT_EQ(ResponseName(gamma), "gamma 2.2");
}

TEST(Response, AMeasuredTableIsReadRelativeToItsRows) {
  // Levels of 255, light in candela with a black of 0.5: both relative.
  const ProjectorResponse response =
      Table("level, light\r\n# a comment\r\n\r\n  0 , 0.5\r\n128,25.5\r\n255 ,100.5\r\n");
  const ResponseTable& rows = *response.Rows;
  ASSERT_EQ(rows.Levels.size(), 3u);
  EXPECT_EQ(rows.Levels[1], 128.0 / 255);
  EXPECT_EQ(rows.Lights[1], 0.25);
  EXPECT_NEAR(ResponseLight(response, 64 / 255.0), 0.125, 1e-12);
  // A level stretch of light gives its first level.
  const ProjectorResponse flat = Table("0,0\n1,0.5\n2,0.5\n4,1\n");
  EXPECT_EQ(ResponseLevel(flat, 0.5), 0.25);
  EXPECT_EQ(ResponseLevel(flat, 0.75), 0.75);
}

TEST(Response, NamesAndTablesThatAreNoResponseSayWhy) {
  struct Case {
    const char* Text;
    const char* Cause;
  };
  const Case names[] = {
      {"sRGB",
       "must be \"srgb\", \"gamma G\" (G from 0.1 to 10) or a CSV table's file (.csv) of input level "
       "and light"},
      {"gamma", "\"gamma\" takes its exponent: \"gamma 2.2\""},
      {"gamma 0", "the gamma, 0, is not from 0.1 to 10"},
      {"gamma two",
       "must be \"srgb\", \"gamma G\" (G from 0.1 to 10) or a CSV table's file (.csv) of input "
       "level and light"},
      {"srgb 2",
       "must be \"srgb\", \"gamma G\" (G from 0.1 to 10) or a CSV table's file (.csv) of input level "
       "and light"},
  };
  for (const Case& c : names) {
    ProjectorResponse response;
    bool table = false;
    EXPECT_EQ(ParseResponse(c.Text, response, table), c.Cause) << c.Text;
  }
  ProjectorResponse response;
  bool table = false;
  EXPECT_EQ(ParseResponse("measured/Left.CSV", response, table), "");
  EXPECT_TRUE(table);
  EXPECT_EQ(response.File, "measured/Left.CSV");

  struct TableCase {
    const char* Csv;
    int Line, Column;
    const char* Cause;
  };
  const TableCase tables[] = {
      {"0,0\n0.5\n1,1\n", 2, 4,
       "a row holds two numbers, the input level and the light: the light is missing"},
      {"0,0\n0.5,0.1,7\n1,1\n", 2, 9, "a row holds two numbers, the input level and the light, not 3"},
      {"0,0\nhalf,0.1\n1,1\n", 2, 1, "the input level, 'half', is not a number"},
      {"0,0\n0.5, nan\n1,1\n", 2, 6, "the light, 'nan', is not a number"},
      {"0.1,0\n1,1\n", 1, 1, "the first row's input level is 0.1: the table starts at level 0"},
      {"0,0\n0.5,0.2\n0.5,0.3\n1,1\n", 3, 1,
       "the input level, 0.5, does not rise from the row before's, 0.5"},
      {"0,0\n0.5,0.3\n0.7,0.2\n1,1\n", 3, 5,
       "the light, 0.2, falls below the row before's, 0.3: a response rises with the level"},
      {"0,-1\n1,1\n", 1, 3, "the light, -1, is below 0"},
      {"0,0\n", 1, 1, "the table holds 1 row: a response needs at least 2 (level 0 and the full input)"},
      {"level,light\n", 1, 1,
       "the table holds 0 rows: a response needs at least 2 (level 0 and the full input)"},
      {"0,0.5\n1,0.5\n", 2, 1,
       "the light at the full input is no more than at level 0: the table gives no light"},
  };
  for (const TableCase& c : tables) {
    ResponseTable rows;
    int line = 0, column = 0;
    EXPECT_EQ(ReadResponseTable(c.Csv, rows, line, column), c.Cause) << c.Csv;
    EXPECT_EQ(line, c.Line) << c.Csv;
    EXPECT_EQ(column, c.Column) << c.Csv;
  }
}

TEST(ProjectorLightTest, BlackAndColourAreInTheLightOnTheSurface) {
  ProjectorLight light;
  float plain[3] = {0.25f, 0.5f, 1.0f};
  LightOnSurface(light, 1.0, plain);
  EXPECT_EQ(plain[0], 0.25f);
  EXPECT_EQ(plain[2], 1.0f);
  light.Black = 0.01;
  light.Colour = {1.0, 0.5, 0.8};
  float rgb[3] = {0.0f, 0.5f, 1.0f};
  LightOnSurface(light, 2.0, rgb);
  EXPECT_FLOAT_EQ(rgb[0], 2.0f * 0.01f);
  EXPECT_FLOAT_EQ(rgb[1], 2.0f * 0.5f * (0.01f + 0.99f * 0.5f));
  EXPECT_FLOAT_EQ(rgb[2], 2.0f * 0.8f);
  EXPECT_DOUBLE_EQ(ChannelSpan(light, 1), 0.5 * 0.99);
  EXPECT_DOUBLE_EQ(ChannelBlack(light, 2), 0.8 * 0.01);
  EXPECT_FALSE(PlainLight(light));
  EXPECT_TRUE(PlainLight(ProjectorLight{}));
}

TEST(BlendCurves, RiseFromZeroToOneAndAddUpAcrossAnOverlap) {
  std::vector<BlendShape> shapes;
  for (const char* text : {"smooth", "linear", "cosine", "power 2", "power 0.5", "power 3.5"}) {
    BlendShape shape;
    EXPECT_EQ(ParseBlendShape(text, shape), "") << text;
    EXPECT_EQ(BlendShapeName(shape), text);
    shapes.push_back(shape);
  }
  // The default is the smooth step of before.
  EXPECT_EQ(BlendShape{}.Curve, &SmoothCurve());
  for (const BlendShape& shape : shapes) {
    SCOPED_TRACE(BlendShapeName(shape));
    EXPECT_NEAR(BlendRampAt(shape, 0), 0, 1e-15);
    EXPECT_NEAR(BlendRampAt(shape, 1), 1, 1e-15);
    double last = 0;
    for (int k = 0; k <= 200; ++k) {
      const double t = k / 200.0;
      const double ramp = BlendRampAt(shape, t);
      EXPECT_GE(ramp, last);
      last = ramp;
      EXPECT_NEAR(ramp + BlendRampAt(shape, 1 - t), 1, 1e-12);
    }
  }
  EXPECT_EQ(BlendRampAt(shapes[0], 0.25), 0.25 * 0.25 * (3 - 2 * 0.25));
  EXPECT_EQ(BlendRampAt(shapes[3], 0.25), 0.125);
  struct Case {
    const char* Text;
    const char* Cause;
  };
  const Case mistakes[] = {
      {"power", "\"power\" takes its exponent: \"power 2\""},
      {"cosine 2", "\"cosine\" takes no exponent"},
      {"power 20", "the exponent, 20, is not from 0.1 to 10"},
      {"steep", "must be \"smooth\", \"linear\", \"cosine\" or \"power P\""},
  };
  for (const Case& c : mistakes) {
    BlendShape shape;
    EXPECT_EQ(ParseBlendShape(c.Text, shape), c.Cause) << c.Text;
    EXPECT_EQ(shape.Curve, &SmoothCurve()) << "a refused shape changes nothing";
  }
}

}  // namespace

}  // namespace surfproj
