// calibrate and pattern through the real executable: the gallery's
// measured points solve its projector, the table goes to standard output or
// the whole scene to a file with the other tables' comments kept; every bad
// input is one line, exit 1, and nothing written; pattern's picture and its
// list.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The gallery's points, each data line's numbers changed by `change`
// (its number as the name, then u, v, x, y, z); the comments and the
// header kept.
std::string ChangedPoints(const std::string& csv, void (*change)(int, double*)) {
  std::string out;
  std::size_t at = 0;
  while (at < csv.size()) {
    const std::size_t end = csv.find('\n', at);
    const std::string line = csv.substr(at, end - at);
    at = end + 1;
    int name = 0;
    double values[5];
    if (line.empty() || line[0] == '#' ||
        std::sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf,%lf", &name, &values[0], &values[1], &values[2],
                    &values[3], &values[4]) != 6) {
      out += line + "\n";
      continue;
    }
    change(name, values);
    char text[200];
    std::snprintf(text, sizeof text, "%d,%.17g,%.17g,%.17g,%.17g,%.17g\n", name, values[0], values[1],
                  values[2], values[3], values[4]);
    out += text;
  }
  return out;
}

// A point measured 0.3 m off, or point 8's pixel given as point 9's: the
// point is set aside by name and the solution is the others'; with
// --no-outliers it stays and drags the RMS to many pixels; --strict fails
// on either warning and writes nothing.
TEST(Calibrate, AnOutlierIsSetAsideByNameAndStrictFails) {
  const struct {
    const char* Name;
    void (*Change)(int, double*);
    const char* SetAside;  // the warning, from its start
    const char* Row;       // the point's row of the residual table, from its start
    const char* Kept;      // the warning with every point kept
  } cases[] = {
      {"point_off_by_0.3_m", [](int name, double* v) { v[4] += name == 15 ? 0.3 : 0; },
       "surfproj: warning: points.csv:18: 15: set aside: its residual, 50.5 px, is far beyond the others' "
       "(RMS 0.25 px): is the pixel matched to the right point? (--no-outliers keeps it)\n",
       "\n15        800.17     540.34      50.5",
       "surfproj: warning: points.csv:18: 15: its residual, 43.6 px"},
      {"pixel_of_another_point", [](int name, double* v) { v[0] = name == 8 ? 800.09 : v[0]; },
       "surfproj: warning: points.csv:11: 8: set aside: its residual, 320 px, is far beyond the others' "
       "(RMS 0.249 px): is the pixel matched to the right point? (--no-outliers keeps it)\n",
       "\n8         800.09     324.25     319.6",
       "surfproj: warning: points.csv:11: 8: its residual, 273 px"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const ScratchFolder scratch;
    CopyGallery(scratch);
    scratch.Write("calibrated/points.csv", ChangedPoints(scratch.Read("calibrated/points.csv"), c.Change));
    const Outcome robust = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv");
    EXPECT_EQ(robust.ExitCode, 0) << robust.Err;
    EXPECT_NE(robust.Err.find(c.SetAside), std::string::npos) << robust.Err;
    EXPECT_NE(robust.Err.find(std::string(c.Row)), std::string::npos) << robust.Err;
    EXPECT_NE(robust.Err.find("  set aside\n"), std::string::npos) << robust.Err;
    EXPECT_NE(robust.Err.find("\n29 points (1 more set aside: "), std::string::npos) << robust.Err;
    EXPECT_NE(robust.Err.find("): RMS 0.2"), std::string::npos) << robust.Err;
    // The gallery's solution, to a millimetre.
    EXPECT_EQ(robust.Out.rfind("[projector]\nposition = [0.222", 0), 0U) << robust.Out;

    const Outcome kept = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv --no-outliers");
    EXPECT_EQ(kept.ExitCode, 0) << kept.Err;
    EXPECT_EQ(kept.Err.find("set aside"), std::string::npos) << kept.Err;
    EXPECT_NE(kept.Err.find(c.Kept), std::string::npos) << kept.Err;
    const std::size_t rms = kept.Err.find("\n30 points: RMS ");
    ASSERT_NE(rms, std::string::npos) << kept.Err;
    EXPECT_GT(std::atof(kept.Err.c_str() + rms + 16), 5.0) << kept.Err;

    for (const char* options : {"", " --no-outliers"}) {
      const Outcome strict =
          RunIn(scratch, "calibrated",
                std::string("calibrate scene.toml points.csv --strict -o out.toml") + options);
      EXPECT_EQ(strict.ExitCode, 1) << options;
      EXPECT_FALSE(scratch.Exists("calibrated/out.toml")) << options;
    }
  }
}

// Points that no projector could have measured: refused in one line that
// says what is wrong with them, nothing written; the solved centre read
// back as a scene key is.
TEST(Calibrate, ImpossiblePointsAreRefusedAndWriteNothing) {
  const struct {
    const char* Name;
    void (*Change)(int, double*);
    const char* Message;  // after "surfproj: ", up to a '*' and from there to its end
  } cases[] = {
      {"every_pixel_negated",
       [](int, double* v) {
         v[0] = -v[0];
         v[1] = -v[1];
       },
       "points.csv:4: 1: the pixel (-161.04, -108.22) lies outside the projector's picture of 1920 x 1080 "
       "pixels, and so do 29 more of the 30 points: u and v count pixels from the picture's top-left corner, "
       "v "
       "downwards"},
      {"points_times_1e30",
       [](int, double* v) {
         for (int k = 2; k < 5; ++k) v[k] *= 1e30;
       },
       "points.csv: the solved projector is refused as a scene's would be: projector.position[0]: * is "
       "beyond 1e18 "
       "in magnitude, the largest coordinate that the ray queries take"},
      {"every_pixel_at_one_place",
       [](int, double* v) {
         v[0] = 500;
         v[1] = 400;
       },
       "points.csv: the points' pixels all lie within 0 px of (500, 400), at one place of the picture: no "
       "pose "
       "is solved from them; measure points spread over the picture"},
      {"points_too_small",
       [](int, double* v) {
         for (int k = 2; k < 5; ++k) v[k] *= 1e-5;
       },
       "points.csv: the points are too close together for their pixels: seen from where the scene puts the "
       "projector they would cover * times less of its picture than their pixels do: are they in the scene's "
       "units?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const ScratchFolder scratch;
    CopyGallery(scratch);
    scratch.Write("calibrated/points.csv", ChangedPoints(scratch.Read("calibrated/points.csv"), c.Change));
    for (const char* output : {"", " -o out.toml"}) {
      const Outcome outcome =
          RunIn(scratch, "calibrated", std::string("calibrate scene.toml points.csv") + output);
      EXPECT_EQ(outcome.ExitCode, 1) << output;
      EXPECT_EQ(outcome.Out, "");
      const std::string expected = std::string("surfproj: ") + c.Message + "\n";
      const std::size_t star = std::min(expected.find('*'), expected.size());
      EXPECT_EQ(outcome.Err.substr(0, star), expected.substr(0, star)) << outcome.Err;
      if (star < expected.size()) {
        const std::string tail = expected.substr(star + 1);
        ASSERT_GE(outcome.Err.size(), tail.size()) << outcome.Err;
        EXPECT_EQ(outcome.Err.substr(outcome.Err.size() - tail.size()), tail) << outcome.Err;
      }
      EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << outcome.Err;
      EXPECT_FALSE(scratch.Exists("calibrated/out.toml"));
    }
  }
}

// Points in other units than the surface, or in another frame: one line
// for them all, not one a point; --strict fails on it.
TEST(Calibrate, PointsOffTheSurfaceForTheMostPartGiveOneLine) {
  const struct {
    const char* Name;
    void (*Change)(int, double*);
    const char* Replace;  // a line of the scene ...
    const char* With;     // ... and what stands there instead
    const char* Warning;
  } cases[] = {
      {"points_in_millimetres",
       [](int, double* v) {
         for (int k = 2; k < 5; ++k) v[k] *= 1000;
       },
       "", "",
       "surfproj: warning: points.csv: the points lie 1000 times farther than the surface's size: are they "
       "in "
       "millimetres? (30 of the 30 points are off the surface by more than 1% of its size, 14.7; divided by "
       "1000 they lie on it)\n"},
      {"surface_in_millimetres", [](int, double*) {}, "file = \"vault.obj\"",
       "file = \"vault.obj\"\nscale = 1000.0",
       "surfproj: warning: points.csv: the surface is 1000 times larger than the points: is the mesh in "
       "millimetres? (surface.scale = 1.0 puts the points on it; 30 of the 30 points are off the surface by "
       "more "
       "than 1% of its size, 1.47e+04)\n"},
      {"points_in_another_frame", [](int, double* v) { v[4] -= 1; }, "", "",
       "surfproj: warning: points.csv: 29 of the 30 points are off the surface by more than 1% of its size, "
       "14.7, by 0.702 at the median: are the points in the scene's frame, after the surface's up, scale and "
       "transform?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const ScratchFolder scratch;
    CopyGallery(scratch);
    scratch.Write("calibrated/points.csv", ChangedPoints(scratch.Read("calibrated/points.csv"), c.Change));
    if (c.Replace[0] != '\0') {
      std::string scene = scratch.Read("calibrated/scene.toml");
      scene.replace(scene.find(c.Replace), std::string(c.Replace).size(), c.With);
      scratch.Write("calibrated/scene.toml", scene);
    }
    const Outcome outcome = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv");
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Err;
    const std::size_t first = outcome.Err.find("surfproj: warning: ");
    ASSERT_NE(first, std::string::npos) << outcome.Err;
    EXPECT_EQ(outcome.Err.substr(first), c.Warning);
    const Outcome strict =
        RunIn(scratch, "calibrated", "calibrate scene.toml points.csv --strict -o out.toml");
    EXPECT_EQ(strict.ExitCode, 1);
    EXPECT_FALSE(scratch.Exists("calibrated/out.toml"));
  }
}

// A point's name with a terminal's escape sequences, a C1 control and a
// byte that is not UTF-8 is shown escaped in the table and the warnings;
// other names as they are.
TEST(Calibrate, PointNamesAreShownEscaped) {
  const ScratchFolder scratch;
  CopyGallery(scratch);
  std::string points = scratch.Read("calibrated/points.csv");
  // Point 8 renamed and given point 9's pixel: it is named in a warning.
  points.replace(points.find("\n8,480.43,"), 10, "\n\x1b]0;owned\x07\x1b[2J\xc2\x9b\xff\\8 \xc3\xa9,800.09,");
  points.replace(points.find("\n9,"), 3, "\nv\xc3\xa9rifi\xc3\xa9,");
  scratch.Write("calibrated/points.csv", points);
  const Outcome outcome = RunIn(scratch, "calibrated", "calibrate scene.toml points.csv");
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Err;
  const std::string shown = "\\x1B]0;owned\\x07\\x1B[2J\\xC2\\x9B\\xFF\\\\8 \xc3\xa9";
  EXPECT_EQ(outcome.Err.find('\x1b'), std::string::npos);
  EXPECT_EQ(outcome.Err.find('\x07'), std::string::npos);
  EXPECT_EQ(outcome.Err.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(outcome.Err.find('\xff'), std::string::npos);
  EXPECT_NE(outcome.Err.find("\n" + shown + "  "), std::string::npos) << outcome.Err;  // its row
  EXPECT_NE(outcome.Err.find("set aside: " + shown + ")"), std::string::npos) << outcome.Err;
  EXPECT_NE(outcome.Err.find("warning: points.csv:11: " + shown + ": set aside"), std::string::npos)
      << outcome.Err;
  EXPECT_NE(outcome.Err.find("\nv\xc3\xa9rifi\xc3\xa9 "), std::string::npos) << outcome.Err;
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
      {"equirectangular", "", "fov = 56.0", "lens = \"equirectangular\"\nresolution = [800, 400]",
       "--centre viewer",
       "scene.toml:21:8: viewer.lens: calibrate solves a perspective or fisheye lens, not an equirectangular "
       "one"},
      {"dome_master", "", "look_at = [0.0, 6.5, 5.2]\nfov = 56.0",
       "dome_master = { front = [0, 5, 1.7] }\nresolution = [800, 800]", "--centre viewer",
       "scene.toml:20:15: viewer.dome_master: a dome master is aimed by the dome, not solved: give the "
       "viewer by "
       "look_at to calibrate it"},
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
