// calibrate and pattern through the real executable: the gallery's
// measured points solve its projector, the table goes to standard output or
// the whole scene to a file with the other tables' comments kept; every bad
// input is one line, exit 1, and nothing written; pattern's picture and its
// list.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "media/image.h"
#include "support/child_environment.h"
#include "support/scratch_folder.h"

namespace surfproj {

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

Outcome RunIn(const ScratchFolder& scratch, const std::string& folder, const std::string& arguments) {
  const std::string command = "cd '" + scratch / folder + "' && " + DesignerChildEnvironment() + "'" +
                              SURFPROJ_EXE + "' " + arguments + " > '" + scratch / ".out" + "' 2> '" +
                              scratch / ".err" + "' < /dev/null";
  const int status = std::system(command.c_str());
  Outcome outcome;
  outcome.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.Out = scratch.Read(".out");
  outcome.Err = scratch.Read(".err");
  return outcome;
}

// The gallery's calibrated scene and the vault it stands in.
void CopyGallery(const ScratchFolder& scratch) {
  const std::string gallery = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/";
  scratch.MakeFolder("calibrated");
  scratch.MakeFolder("vault");
  for (const char* name :
       {"calibrated/scene.toml", "calibrated/points.csv", "calibrated/vault.obj", "calibrated/picture.png"}) {
    fs::copy_file(gallery + name, scratch / name);
  }
}

TEST(Calibrate, SolvesTheGallerysProjector) {
  const ScratchFolder scratch;
  CopyGallery(scratch);
  const Outcome table = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv");
  ASSERT_EQ(table.ExitCode, 0) << table.Err;
  EXPECT_EQ(table.Out.rfind("[projector]\nposition = [0.22", 0), 0U) << table.Out;
  EXPECT_NE(table.Out.find("\nthrow_ratio = 0.83"), std::string::npos) << table.Out;
  EXPECT_NE(table.Out.find("\nresolution = [1920, 1080]\n"), std::string::npos);
  EXPECT_NE(table.Out.find("\nimage = "), std::string::npos);
  EXPECT_NE(table.Err.find("\n30 points: RMS 0.2"), std::string::npos) << table.Err;
  EXPECT_EQ(table.Err.find("warning"), std::string::npos) << table.Err;

  const Outcome written =
      RunIn(scratch, "calibrated", "calibrate scene.toml points.csv --centre p1 -o solved.toml");
  ASSERT_EQ(written.ExitCode, 0) << written.Err;
  EXPECT_EQ(written.Out, "");
  const std::string scene = scratch.Read("calibrated/solved.toml");
  EXPECT_NE(scene.find(table.Out), std::string::npos);
  // The other tables and their comments as they were.
  const std::string original = scratch.Read("calibrated/scene.toml");
  for (const char* kept : {"# The audience, at the side of the nave.\n[viewer]\n",
                           "[output]\nfile = \"view.png\"", "# On the plan: on the floor"}) {
    EXPECT_NE(original.find(kept), std::string::npos) << kept;
    EXPECT_NE(scene.find(kept), std::string::npos) << kept;
  }
  const Outcome render = RunIn(scratch, "calibrated", "render solved.toml --quiet");
  EXPECT_EQ(render.ExitCode, 0) << render.Err;
  // Over its own scene: refused, the scene kept.
  const Outcome over = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv -o ./scene.toml");
  EXPECT_EQ(over.ExitCode, 1);
  EXPECT_EQ(over.Err, "surfproj: ./scene.toml: the output is an input (scene.toml): it is not replaced\n");
  EXPECT_EQ(scratch.Read("calibrated/scene.toml"), original);

  // The same points as a photograph taken from where the projector is:
  // the viewer solved comes out where the projector did.
  std::string asViewer = original;
  const std::string audience = "position = [1.8, 0.2, 1.7]\nlook_at = [0.0, 6.5, 5.2]\nfov = 56.0";
  asViewer.replace(asViewer.find(audience), audience.size(),
                   "position = [0.0, 1.0, 1.5]\nlook_at = [0.0, 7.0, 5.5]\nthrow_ratio = 0.8\n"
                   "lens_shift = [0.0, 0.2]\nresolution = [1920, 1080]");
  scratch.Write("calibrated/photo.toml", asViewer);
  const Outcome viewer = RunIn(scratch, "calibrated", "calibrate photo.toml points.csv --centre viewer");
  ASSERT_EQ(viewer.ExitCode, 0) << viewer.Err;
  EXPECT_EQ(viewer.Out.substr(0, 9), "[viewer]\n");
  const std::size_t keys = table.Out.find('\n') + 1;
  EXPECT_EQ(viewer.Out.substr(9, table.Out.find("\nimage") - keys),
            table.Out.substr(keys, table.Out.find("\nimage") - keys));

  // With the lens kept, the pose alone.
  const Outcome fixed = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv --fix lens");
  ASSERT_EQ(fixed.ExitCode, 0) << fixed.Err;
  EXPECT_NE(fixed.Out.find("\nthrow_ratio = 0.8\n"), std::string::npos) << fixed.Out;
  EXPECT_NE(fixed.Err.find("note: the lens is kept"), std::string::npos) << fixed.Err;
}

// The gallery's projector given as dotted keys, an inline table or an
// element of an array of inline tables: the scene written renders, the
// solved values in the centre's own form, and the table printed is the
// text written in its place.
TEST(Calibrate, EveryFormOfTheCentresTableIsWrittenBackInPlace) {
  const std::string planned =
      "position = [0.0, 1.0, 1.5]\nimage = \"picture.png\"\nlook_at = [0.0, 7.0, 5.5]\nthrow_ratio = 0.8\n"
      "lens_shift = [0.0, 0.2]\nresolution = [1920, 1080]\n";
  const struct {
    const char* Name;
    const char* Projector;  // the projector's keys, in place of the gallery's [projector] table
    const char* Solved;     // the solved position as the written scene gives it
  } forms[] = {
      {"dotted_keys",
       "projector.position = [0.0, 1.0, 1.5]\nprojector.image = \"picture.png\"\n"
       "projector.look_at = [0.0, 7.0, 5.5]\nprojector.throw_ratio = 0.8\nprojector.lens_shift = [0.0, 0.2]\n"
       "projector.resolution = [1920, 1080]\n",
       "\nprojector.position = [0.222676385, 1.30980536, 1.35978272]\n"},
      {"inline_table",
       "projector = { position = [0.0, 1.0, 1.5], image = \"picture.png\", look_at = [0.0, 7.0, 5.5], "
       "throw_ratio = 0.8, lens_shift = [0.0, 0.2], resolution = [1920, 1080] }\n",
       "\nprojector = { position = [0.222676385, 1.30980536, 1.35978272], "},
      {"array_of_inline_tables",
       "projector = [{ name = \"a\", position = [0.0, 1.0, 1.5], image = \"picture.png\", "
       "look_at = [0.0, 7.0, 5.5], throw_ratio = 0.8, lens_shift = [0.0, 0.2], resolution = [1920, 1080] "
       "}]\n",
       "\nprojector = [{ position = [0.222676385, 1.30980536, 1.35978272], "},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.Name);
    const ScratchFolder scratch;
    CopyGallery(scratch);
    std::string scene = scratch.Read("calibrated/scene.toml");
    // The root's keys come before the first table.
    const std::size_t table = scene.find("[projector]\n");
    ASSERT_NE(table, std::string::npos);
    scene.erase(table, std::string("[projector]\n").size() + planned.size());
    const std::size_t surface = scene.find("[surface]");
    scene.insert(surface, form.Projector);
    scratch.Write("calibrated/scene.toml", scene);

    const Outcome written = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv -o out.toml");
    ASSERT_EQ(written.ExitCode, 0) << written.Err;
    const std::string out = scratch.Read("calibrated/out.toml");
    EXPECT_NE(out.find(form.Solved), std::string::npos) << out;
    EXPECT_NE(out.find("throw_ratio = 0.830272779"), std::string::npos) << out;
    EXPECT_NE(out.find("[viewer]\nposition = [1.8, 0.2, 1.7]\n"), std::string::npos) << out;
    const Outcome render = RunIn(scratch, "calibrated", "render out.toml --quiet");
    EXPECT_EQ(render.ExitCode, 0) << render.Err;
    EXPECT_TRUE(scratch.Exists("calibrated/view.png"));

    const Outcome printed = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv");
    ASSERT_EQ(printed.ExitCode, 0) << printed.Err;
    ASSERT_FALSE(printed.Out.empty());
    EXPECT_NE(out.find(printed.Out.substr(0, printed.Out.size() - 1)), std::string::npos) << printed.Out;
    EXPECT_NE(printed.Out.find("position = [0.222676385, 1.30980536, 1.35978272]"), std::string::npos)
        << printed.Out;
  }
}

TEST(Calibrate, AMismatchedPointIsNamedAndStrictFails) {
  const ScratchFolder scratch;
  CopyGallery(scratch);
  std::string points = scratch.Read("calibrated/points.csv");
  // Point 8's pixel given as point 9's: a mismatch.
  const std::size_t at = points.find("\n8,");
  points.replace(at + 3, 6, "800.09");
  scratch.Write("calibrated/points.csv", points);
  const Outcome loose = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv");
  EXPECT_EQ(loose.ExitCode, 0) << loose.Err;
  EXPECT_NE(loose.Err.find("warning: points.csv:11: 8: its residual"), std::string::npos) << loose.Err;
  const Outcome strict = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv --strict -o out.toml");
  EXPECT_EQ(strict.ExitCode, 1);
  EXPECT_FALSE(scratch.Exists("calibrated/out.toml"));
}

TEST(Calibrate, BadInputIsOneLineAndWritesNothing) {
  const struct {
    const char* Name;
    const char* Points;   // the points file's text; empty: the gallery's
    const char* Replace;  // a line of the scene ...
    const char* With;     // ... and what stands there instead
    const char* Arguments;
    const char* Message;  // after "surfproj: "
  } cases[] = {
      {"fields", "1,2,3,4,5\n1,2,3,4\n", "", "", "",
       "p.csv:2: 4 fields, not 5 (u,v,x,y,z) as on the first line"},
      {"not_a_number", "name,u,v,x,y,z\na,1,2,3,4,5\nb,1,2,3,x4,5\n", "", "", "",
       "p.csv:3: y: \"x4\" is not a finite number"},
      {"too_few", "1,2,3,4,5\n3,4,5,6,7\n5,6,7,8,9.5\n", "", "", "",
       "p.csv: 3 points, fewer than the 6 that solve the pose and the lens (or give --fix lens: 4 solve the "
       "pose)"},
      {"duplicate", "1,2,3,4,5\n3,4,3,4,5\n", "", "", "",
       "p.csv:2: x,y,z: the point is given twice (also on line 1): each measured point once"},
      {"on_a_plane", "1,2,0,5,1\n300,2,1,5,1\n3,200,0,5,2\n400,400,2,5,3\n50,600,-1,5,1\n700,20,0.5,5,0\n",
       "", "", "",
       "p.csv: the points all lie on one plane, which does not solve the lens: add at least two points off "
       "that "
       "plane (6 in all), or keep the scene's lens with --fix lens"},
      {"unknown_centre", "", "", "", "--centre p2",
       "--centre: the scene has no centre \"p2\" (its centres: p1, viewer)"},
      {"viewer_without_resolution", "", "", "", "--centre viewer",
       "scene.toml:18:1: viewer.resolution: missing key (the pixels the points' u and v count: resolution = "
       "[width, height])"},
      {"fix_word", "", "", "", "--fix focal", "--fix: \"focal\" is not lens, shift or distortion"},
      {"resolution", "", "resolution = [1920, 1080]", "resolution = [1920, -5]", "",
       "scene.toml:15:21: projector.resolution[1]: must be from 1 to 30000, not -5"},
      {"no_resolution", "", "resolution = [1920, 1080]\n", "", "",
       "scene.toml:9:1: projector.resolution: missing key (the pixels the points' u and v count: resolution "
       "= "
       "[width, height])"},
      {"throw_ratio_with_fov", "", "throw_ratio = 0.8", "throw_ratio = 0.8\nfov = 60", "",
       "scene.toml:13:15: projector.throw_ratio: give either fov or throw_ratio, not both"},
      {"distortion_count", "", "throw_ratio = 0.8", "throw_ratio = 0.8\ndistortion = [0.1, 0.2, 0.3]", "",
       "scene.toml:14:14: projector.distortion: must be an array of five numbers [k1, k2, p1, p2, k3]"},
      {"missing_points", "", "", "", "gone",
       "gone.csv: cannot open the points file: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const ScratchFolder scratch;
    CopyGallery(scratch);
    std::string points = "points.csv";
    if (c.Points[0] != '\0') {
      scratch.Write("calibrated/p.csv", c.Points);
      points = "p.csv";
    }
    std::string arguments = c.Arguments;
    if (arguments == "gone") {
      points = "gone.csv";
      arguments = "";
    }
    if (c.Replace[0] != '\0') {
      std::string scene = scratch.Read("calibrated/scene.toml");
      const std::size_t at = scene.find(c.Replace);
      ASSERT_NE(at, std::string::npos);
      scene.replace(at, std::string(c.Replace).size(), c.With);
      scratch.Write("calibrated/scene.toml", scene);
    }
    const Outcome outcome =
        RunIn(scratch, "calibrated", "calibrate scene.toml " + points + " " + arguments + " -o out.toml");
    EXPECT_EQ(outcome.ExitCode, 1);
    EXPECT_EQ(outcome.Err, std::string("surfproj: ") + c.Message + "\n");
    EXPECT_FALSE(scratch.Exists("calibrated/out.toml"));
  }
}

TEST(Pattern, CrosshairsAtTheListedPixels) {
  const ScratchFolder scratch;
  const Outcome made = RunIn(scratch, "", "pattern --resolution 640x360 --grid 4x3 -o p.png --list");
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  EXPECT_EQ(made.Out.rfind("name,u,v,x,y,z\n1,80.5,60.5,,,\n2,240.5,60.5,,,\n", 0), 0U) << made.Out;
  EXPECT_NE(made.Out.find("\n12,560.5,300.5,,,\n"), std::string::npos) << made.Out;
  const LinearImage picture = ReadImage(scratch / "p.png", Rgb8{0, 0, 0});
  ASSERT_EQ(picture.Width, 640);
  ASSERT_EQ(picture.Height, 360);
  const auto at = [&picture](int x, int y) {
    return picture.Samples[3 * (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x))];
  };
  // Pixel (80, 60) holds the first crosshair's centre, 80.5, 60.5: its
  // lines run through it, one pixel wide, on black.
  EXPECT_EQ(at(80, 60), 65535);
  EXPECT_EQ(at(70, 60), 65535);
  EXPECT_EQ(at(80, 70), 65535);
  EXPECT_EQ(at(70, 61), 0);
  EXPECT_EQ(at(81, 70), 0);

  for (const char* bad :
       {"--resolution 0x10 -o p.png", "--resolution 640 -o p.png", "--resolution 64x-3 -o p.png"}) {
    const Outcome refused = RunIn(scratch, "", std::string("pattern ") + bad);
    EXPECT_EQ(refused.ExitCode, 2) << bad;
  }
}

}  // namespace

}  // namespace surfproj
