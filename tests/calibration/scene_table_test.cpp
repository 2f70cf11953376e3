// The solved centre written back into its scene file whatever TOML form
// holds it: a [table], an element of [[tables]], an inline table alone or
// in an array, dotted keys. The scene written reads back with the solved
// values and the centre's other keys; the other centres stay as they were;
// the text printed for the centre is the text written in its place.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <string>

#include "calibration/scene_table.h"
#include "media/design_error.h"
#include "scene/scene.h"

namespace surfproj {

namespace {

struct Form {
  const char* Name;
  const char* Scene;   // the scene file's text
  const char* Centre;  // the centre solved, by its name
  const char* Other;   // another centre, which must stay as it was
  // How the printed text is read on its own: "%s" as it is; an element of
  // an array is read inside one.
  const char* Reading;
};

const char* const Tail =
    "[output]\n"
    "file = \"view.png\"\n";

const Form Forms[] = {
    {"table",
     "[surface]\nfile = \"vault.obj\"\n\n"
     "# the plan's projector\n[projector]\nposition = [0.0, 1.0, 1.5]\nimage = \"picture.png\"\n"
     "look_at = [0.0, 7.0, 5.5]\nthrow_ratio = 0.8\nbrightness = 2.0\nresolution = [1920, 1080]\n\n"
     "[viewer]\nposition = [1.8, 0.2, 1.7]\nlook_at = [0.0, 6.5, 5.2]\nfov = 56.0\n\n",
     "p1", "viewer", "%s"},
    {"array_of_tables",
     "[surface]\nfile = \"vault.obj\"\n\n"
     "[[projector]]\nname = \"a\"\nposition = [-1.0, 1.0, 1.5]\nlook_at = [0.0, 7.0, 5.5]\nfov = 50.0\n"
     "resolution = [1920, 1080]\n\n"
     "[[projector]]  # the right one\nname = \"b\"\nposition = [1.0, 1.0, 1.5]\nimage = \"b.png\"\n"
     "look_at = [0.0, 7.0, 5.5]\nthrow_ratio = 0.8\nresolution = [1920, 1080]\n\n"
     "[viewer]\nposition = [1.8, 0.2, 1.7]\nlook_at = [0.0, 6.5, 5.2]\nfov = 56.0\n\n",
     "b", "a", "%s"},
    {"inline_table",
     "surface = { file = \"vault.obj\" }\n"
     "projector = { position = [0.0, 1.0, 1.5], image = \"picture.png\", look_at = [0.0, 7.0, 5.5], "
     "throw_ratio = 0.8, brightness = 2.0, resolution = [1920, 1080] }  # as planned\n"
     "viewer = { position = [1.8, 0.2, 1.7], look_at = [0.0, 6.5, 5.2], fov = 56.0 }\n\n",
     "p1", "viewer", "%s"},
    // The second element on the line of the first, after a name that is
    // not ASCII (toml++ counts columns in characters, not bytes).
    {"array_of_inline_tables",
     "projector = [{ name = \"a\", image = \"\xc3\xa9t\xc3\xa9.png\", position = [-1.0, 1.0, 1.5], "
     "look_at = [0.0, 7.0, 5.5], fov = 50.0 }, { name = \"b\", position = [1.0, 1.0, 1.5], "
     "look_at = [0.0, 7.0, 5.5], throw_ratio = 0.8, resolution = [1920, 1080], brightness = 2.0 }]\n"
     "[surface]\nfile = \"vault.obj\"\n\n"
     "[viewer]\nposition = [1.8, 0.2, 1.7]\nlook_at = [0.0, 6.5, 5.2]\nfov = 56.0\n\n"
     "[light]\nmodel = \"flat\"\n\n",
     "b", "a", "projector = [%s]"},
    {"array_of_inline_tables_over_lines",
     "projector = [\n"
     "  { name = \"a\", position = [-1.0, 1.0, 1.5], look_at = [0.0, 7.0, 5.5], fov = 50.0 },\n"
     "  { name = \"b\", position = [1.0,\n    1.0, 1.5], look_at = [0.0, 7.0, 5.5], throw_ratio = 0.8, "
     "resolution = [\n"
     "    1920, 1080] },  # the right one\n"
     "]\n"
     "[surface]\nfile = \"vault.obj\"\n\n"
     "[viewer]\nposition = [1.8, 0.2, 1.7]\nlook_at = [0.0, 6.5, 5.2]\nfov = 56.0\n\n",
     "b", "a", "projector = [%s]"},
    {"dotted_keys",
     "surface.file = \"vault.obj\"\n"
     "# the plan's projector\n"
     "projector.position = [0.0, 1.0, 1.5]\n"
     "projector.image = \"picture.png\"  # the content\n"
     "viewer.position = [1.8, 0.2, 1.7]\n"
     "projector.look_at = [\n  0.0, 7.0, 5.5]\n"
     "projector.throw_ratio = 0.8\nprojector.resolution = [1920, 1080]\n"
     "viewer.look_at = [0.0, 6.5, 5.2]\nviewer.fov = 56.0\n\n",
     "p1", "viewer", "%s"},
    {"dotted_keys_crlf",
     "surface.file = \"vault.obj\"\r\n"
     "projector.position = [0.0, 1.0, 1.5]\r\nprojector.look_at = [0.0, 7.0, 5.5]\r\n"
     "projector.fov = 50.0\r\n"
     "viewer.position = [1.8, 0.2, 1.7]\r\nviewer.look_at = [0.0, 6.5, 5.2]\r\nviewer.fov = 56.0\r\n"
     "viewer.resolution = [800, 600]\r\n",
     "viewer", "p1", "%s"},
    {"viewer_inline",
     "viewer = { position = [1.8, 0.2, 1.7], look_at = [0.0, 6.5, 5.2], fov = 56.0, resolution = [800, 600] "
     "}\n"
     "[surface]\nfile = \"vault.obj\"\n\n[projector]\nposition = [0.0, 1.0, 1.5]\nlook_at = [0.0, 7.0, 5.5]\n"
     "fov = 50.0\n\n",
     "viewer", "p1", "%s"},
};

std::string SceneOf(const Form& form) { return std::string(form.Scene) + Tail; }

const SceneCentre& Named(const DesignScene& scene, const std::string& name) {
  for (const SceneCentre& centre : scene.Centres) {
    if (centre.Name == name) return centre;
  }
  throw DesignError("no centre " + name);
}

// Values that 9 significant digits write exactly.
SceneCentre SolvedFrom(const SceneCentre& centre) {
  SceneCentre solved = centre;
  CameraSettings& camera = solved.Camera;
  camera.Position = {0.25, 1.375, 1.125};
  camera.LookAt = {0.125, 6.5, 4.75};
  camera.Up = {0.0, -0.5, 0.75};
  if (camera.Lens.ThrowRatio > 0) {
    camera.Lens.ThrowRatio = 0.828125;
  } else {
    camera.Fov = 47.5;
  }
  camera.Lens.Shift = {0.03125, 0.1875};
  camera.Lens.Distortion = {-0.0625, 0.015625, 0.0, 0.00125, 0.0};
  camera.Lens.Distorted = true;
  return solved;
}

void ExpectSolved(const SceneCentre& read, const SceneCentre& solved) {
  const CameraSettings& a = read.Camera;
  const CameraSettings& b = solved.Camera;
  EXPECT_EQ(a.Position.x, b.Position.x);
  EXPECT_EQ(a.Position.y, b.Position.y);
  EXPECT_EQ(a.Position.z, b.Position.z);
  EXPECT_EQ(a.LookAt.y, b.LookAt.y);
  EXPECT_EQ(a.Up.z, b.Up.z);
  EXPECT_EQ(a.Lens.ThrowRatio, b.Lens.ThrowRatio);
  if (b.Lens.ThrowRatio == 0) {
    EXPECT_EQ(a.Fov, b.Fov);
  }
  EXPECT_EQ(a.Lens.Shift[1], b.Lens.Shift[1]);
  EXPECT_EQ(a.Lens.Distortion[0], b.Lens.Distortion[0]);
  EXPECT_EQ(a.Lens.Distortion[3], b.Lens.Distortion[3]);
  EXPECT_EQ(a.Resolution.Width, b.Resolution.Width);
  EXPECT_EQ(a.Resolution.Height, b.Resolution.Height);
  EXPECT_EQ(read.Image, solved.Image);
  EXPECT_EQ(read.Brightness, solved.Brightness);
  EXPECT_EQ(read.Name, solved.Name);
}

void PrintTo(const Form& form, std::ostream* os) { *os << form.Name; }

class EveryForm : public testing::TestWithParam<Form> {};

TEST_P(EveryForm, TheWrittenSceneReadsBackWithTheSolvedCentre) {
  const Form& form = GetParam();
  const std::string text = SceneOf(form);
  const DesignScene scene = ParseScene(text, "scene.toml");
  SceneCentre solved = SolvedFrom(Named(scene, form.Centre));
  // A scan's correction map, named in a string that needs its escapes.
  if (solved.Role == CentreRole::Projector) solved.Correction = "maps/\"solved\" \\ 1.pfm";

  const std::string written = WithCentreTable(text, solved);
  DesignScene again;
  try {
    again = ParseScene(written, "scene.toml");
  } catch (const DesignError& error) {
    FAIL() << error.what() << "\nin\n" << written;
  }
  ASSERT_EQ(again.Centres.size(), scene.Centres.size()) << written;
  ExpectSolved(Named(again, form.Centre), solved);
  EXPECT_EQ(Named(again, form.Centre).Correction, solved.Correction) << written;
  // The other centre, the surface and the output as they were.
  const SceneCentre& other = Named(again, form.Other);
  const SceneCentre& before = Named(scene, form.Other);
  EXPECT_EQ(other.Camera.Position.x, before.Camera.Position.x);
  EXPECT_EQ(other.Camera.LookAt.z, before.Camera.LookAt.z);
  EXPECT_EQ(other.Camera.Fov, before.Camera.Fov);
  EXPECT_EQ(other.Image, before.Image);
  EXPECT_EQ(again.SurfaceFile, "vault.obj");
  EXPECT_EQ(again.Output.File, "view.png");

  // The printed text stands in the written scene in the centre's place,
  // and holds the solved values when read on its own.
  const std::string printed = CentreTable(solved, text);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), '\n');
  EXPECT_NE(written.find(printed.substr(0, printed.size() - 1)), std::string::npos) << printed << written;
  std::string alone = form.Reading;
  alone.replace(alone.find("%s"), 2, printed);
  toml::table table;
  try {
    table = toml::parse(alone);
  } catch (const toml::parse_error& error) {
    FAIL() << error.description() << "\nin\n" << alone;
  }
  const std::string item = solved.Role == CentreRole::Viewer ? "viewer" : "projector";
  toml::node_view<toml::node> centre = table[item];
  if (centre.is_array()) centre = centre[0];
  EXPECT_EQ(centre["position"][1].value<double>(), 1.375) << alone;
  EXPECT_EQ(centre["distortion"][0].value<double>(), -0.0625) << alone;
}

INSTANTIATE_TEST_SUITE_P(SceneTable, EveryForm, testing::ValuesIn(Forms),
                         [](const testing::TestParamInfo<Form>& info) {
                           return std::string(info.param.Name);
                         });

// A table's own correction key gives its place (among the other keys, in
// their order) to the centre's; a centre with the table's, as read, writes
// it back.
TEST(SceneTable, TheCorrectionKeyIsTheCentresOwn) {
  const std::string text =
      std::string(
          "[surface]\nfile = \"vault.obj\"\n[projector]\nposition = [0.0, 1.0, 1.5]\ncorrection = 'old.pfm'\n"
          "look_at = [0.0, 7.0, 5.5]\nfov = 50.0\nbrightness = 2.0\nresolution = [400, 250]\n") +
      "[viewer]\nposition = [1.8, 0.2, 1.7]\nlook_at = [0.0, 6.5, 5.2]\nfov = 56.0\n" + std::string(Tail);
  const DesignScene scene = ParseScene(text, "scene.toml");
  SceneCentre solved = SolvedFrom(Named(scene, "p1"));
  ASSERT_EQ(solved.Correction, "old.pfm");
  const std::string kept = WithCentreTable(text, solved);
  EXPECT_NE(kept.find("\nbrightness = 2.0\ncorrection = 'old.pfm'\n"), std::string::npos) << kept;
  solved.Correction = "new.pfm";
  const std::string replaced = WithCentreTable(text, solved);
  EXPECT_NE(replaced.find("\nbrightness = 2.0\ncorrection = 'new.pfm'\n"), std::string::npos) << replaced;
  EXPECT_EQ(replaced.find("old.pfm"), std::string::npos) << replaced;
  EXPECT_EQ(Named(ParseScene(replaced, "scene.toml"), "p1").Correction, "new.pfm");
}

// The comments and keys around the centre stay where they were.
TEST(SceneTable, WhatSurroundsTheCentreIsKept) {
  const std::string inlineText = SceneOf(Forms[2]);
  const DesignScene inlineScene = ParseScene(inlineText, "scene.toml");
  const std::string inlineWritten = WithCentreTable(inlineText, SolvedFrom(Named(inlineScene, "p1")));
  EXPECT_EQ(inlineWritten.rfind("surface = { file = \"vault.obj\" }\nprojector = { position = [0.25, ", 0),
            0U)
      << inlineWritten;
  EXPECT_NE(inlineWritten.find(" }  # as planned\nviewer = { position = [1.8, 0.2, 1.7]"), std::string::npos)
      << inlineWritten;

  const std::string dotted = SceneOf(Forms[5]);
  const DesignScene dottedScene = ParseScene(dotted, "scene.toml");
  const std::string dottedWritten = WithCentreTable(dotted, SolvedFrom(Named(dottedScene, "p1")));
  EXPECT_EQ(dottedWritten.rfind("surface.file = \"vault.obj\"\n# the plan's projector\n"
                                "projector.position = [0.25, 1.375, 1.125]\n",
                                0),
            0U)
      << dottedWritten;
  EXPECT_NE(dottedWritten.find("projector.image = 'picture.png'\nviewer.position = [1.8, 0.2, 1.7]\n"
                               "viewer.look_at = [0.0, 6.5, 5.2]\nviewer.fov = 56.0\n\n[output]\n"),
            std::string::npos)
      << dottedWritten;
}

}  // namespace

}  // namespace surfproj
