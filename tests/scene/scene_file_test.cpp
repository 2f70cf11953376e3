// The scene file: what a good file gives, and the one message of each
// mistake (file, line and column, item, cause).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "media/design_error.h"
#include "scene/scene.h"

namespace surfproj {

namespace {

const char* const GoodScene = R"([surface]
file = "vault.obj"

[projector]
position = [0.0, 0.0, 1.0]
image = "picture.png"
look_at = [0.0, 4.0, 3.0]
up = [0.0, 0.0, 1.0]
fov = 40.0

[viewer]
position = [0.0, -5.5, 1.7]
corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]

[output]
file = "view.png"
width = 1600
samples = 9
filter = "nearest"
background = [10, 20, 30]
)";

// The projector is given by aim and the viewer by corners, so one scene covers both ways to give a
// rectangle.
TEST(SceneFile, GoodSceneGivesEveryItem) {
  // The text is passed in directly; the second argument is the name that supplies the folder for
  // relative names and the prefix of every place that Locate reports.
  const DesignScene scene = ParseScene(GoodScene, "scenes/a.toml");
  EXPECT_EQ(scene.Folder, "scenes");
  EXPECT_EQ(ResolveName(scene, scene.SurfaceFile), "scenes/vault.obj");
  // An absolute name is kept as it stands, while the relative surface name above gets the scene's
  // folder in front.
  EXPECT_EQ(ResolveName(scene, "/abs/x.png"), "/abs/x.png");
  EXPECT_EQ(ProjectorsOf(scene)[0]->Image, "picture.png");
  EXPECT_FALSE(ProjectorsOf(scene)[0]->Camera.ByCorners);
  EXPECT_DOUBLE_EQ(ProjectorsOf(scene)[0]->Camera.Fov, 40.0);
  EXPECT_DOUBLE_EQ(ProjectorsOf(scene)[0]->Camera.LookAt.y, 4.0);
  EXPECT_DOUBLE_EQ(ProjectorsOf(scene)[0]->Camera.Position.z, 1.0);
  EXPECT_TRUE(ViewerOf(scene).Camera.ByCorners);
  EXPECT_DOUBLE_EQ(ViewerOf(scene).Camera.Corners[2].z, 1.0);
  EXPECT_TRUE(ViewerOf(scene).Image.empty());
  EXPECT_EQ(scene.Output.Width, 1600);
  // The scene gives a width but no height, and 0 is how an absent height reads. Zero cannot be
  // confused with a height that was asked for.
  EXPECT_EQ(scene.Output.Height, 0);
  EXPECT_EQ(scene.Output.Samples, 9);
  EXPECT_EQ(scene.Output.Sampling, Filter::Nearest);
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
  // without them the commas inside Rgb8{...} would split the macro's arguments.
  EXPECT_EQ(scene.Output.Background, (Rgb8{10, 20, 30}));
  EXPECT_EQ(Locate(scene, ProjectorsOf(scene)[0]->ImageWhere), "scenes/a.toml:6:9: projector.image");
}

// Only keys without a usable default are given here, and the numbers are written as integers,
// which must be accepted where a coordinate or an angle is wanted.
TEST(SceneFile, DefaultsAndFolderOfABareName) {
  const DesignScene scene = ParseScene(R"([surface]
file = "s.dxf"
[projector]
position = [0, 0, 0]
look_at = [0, 1, 0]
fov = 30
[viewer]
position = [0, 0, 0]
look_at = [1, 1, 0]
fov = 30
[output]
width = 10
height = 20
)",
                                       "a.toml");
  // The scene's name has no folder part, so the surface name must come back unchanged, with no
  // leading slash that would make it absolute.
  EXPECT_EQ(ResolveName(scene, scene.SurfaceFile), "s.dxf");
  // From here on the values come from the parser's defaults: 4 samples, bilinear filtering, a
  // black background and an up along z. Changing a default in the parser means changing it here
  // too.
  EXPECT_EQ(scene.Output.Samples, 4);
  EXPECT_EQ(scene.Output.Sampling, Filter::Bilinear);
  EXPECT_EQ(scene.Output.Background, (Rgb8{0, 0, 0}));
  EXPECT_DOUBLE_EQ(ProjectorsOf(scene)[0]->Camera.Up.z, 1.0);
  // Leaving output.file out is allowed and reads as an empty name; writing an empty string is an
  // error, as the empty_name case below shows. So an empty File can only mean that the key was
  // absent.
  EXPECT_TRUE(scene.Output.File.empty());
  EXPECT_EQ(scene.Output.Height, 20);
}

// Lens keys and surface placement are independent of each other, so one edited copy of GoodScene
// checks both.
TEST(SceneFile, LensAndPlacementKeys) {
  std::string text = GoodScene;
  // The count 10 is the length of the text searched for, "fov = 40.0". It has to go, not just be
  // joined by throw_ratio, because giving both is an error (throw_ratio_with_fov below).
  text.replace(text.find("fov = 40.0"), 10,
               "throw_ratio = 0.5\nlens_shift = [0.1, 0.5]\ndistortion = [0.1, 0, 0, 0, 0]\nresolution = "
               "[1920, 1080]");
  // The count 18 is the length of the old file line. The new extension matters: .glb is what makes
  // the default up Y further down. The matrix is written row by row with the translation in the
  // last column, so its first row reads x' = -y + 2 and its second y' = x.
  text.replace(text.find("file = \"vault.obj\""), 18,
               "file = \"vault.glb\"\nscale = 0.001\ntransform = [[0, -1, 0, 2], [1, 0, 0, 0], [0, 0, 1, 0], "
               "[0, 0, 0, 1]]");
  const DesignScene scene = ParseScene(text, "a.toml");
  const SceneCentre& projector = *ProjectorsOf(scene)[0];
  // The names are not in the scene text: a single [projector] table is named p1 and the viewer is
  // named viewer. Error messages still use the table's own key, as in projector.fov.
  EXPECT_EQ(projector.Name, "p1");
  EXPECT_EQ(ViewerOf(scene).Name, "viewer");
  // The throw ratio is distance over image width, so 0.5 means a width of 2 at distance 1, and the
  // field is 2 atan(1) = 90 degrees. Fov is filled in from the ratio, and the ratio itself is kept
  // beside it.
  EXPECT_DOUBLE_EQ(projector.Camera.Fov, 90.0);  // half-width 1 at distance 1
  EXPECT_DOUBLE_EQ(projector.Camera.Lens.ThrowRatio, 0.5);
  EXPECT_DOUBLE_EQ(projector.Camera.Lens.Shift[1], 0.5);
  EXPECT_TRUE(projector.Camera.Lens.Distorted);
  EXPECT_EQ(projector.Camera.Resolution.Width, 1920);
  EXPECT_EQ(projector.Camera.Resolution.Height, 1080);
  // A glTF file is Y up unless surface.up says otherwise.
  EXPECT_EQ(scene.Placement.Up, MeshUp::Y);
  // UpFromFormat tells an up taken from the file's format from one written in the scene; the last
  // lines of this test check the other case.
  EXPECT_TRUE(scene.UpFromFormat);
  EXPECT_DOUBLE_EQ(scene.Placement.Scale, 0.001);
  ASSERT_TRUE(scene.Placement.HasTransform);
  // The numbers fix the order of the steps. Scaling first gives (1, 0, 0), the quarter turn (0, 1,
  // 0), the move (2, 1, 0). Scaling last would give (0.002, 1, 0), and moving before turning would
  // give (0, 3, 0). The point lies on the x axis, so it does not show how y and z are exchanged
  // for a Y-up mesh.
  const double in[3] = {1000, 0, 0};  // 1 m along x, then turned a quarter about z and moved 2 along x
  double out[3];
  PlacePoint(scene.Placement, in, out);
  EXPECT_NEAR(out[0], 2, 1e-12);
  EXPECT_NEAR(out[1], 1, 1e-12);
  // The scale line is overwritten because its value is no longer needed. The file is still a .glb,
  // so this shows that a written surface.up wins over the format's default.
  text.replace(text.find("scale = 0.001"), 13, "up = \"z\"");
  EXPECT_EQ(ParseScene(text, "a.toml").Placement.Up, MeshUp::Z);
  EXPECT_FALSE(ParseScene(text, "a.toml").UpFromFormat);
}

// One mistake made by a single text replacement in GoodScene, so that the rest of the scene stays
// good and the message can only come from that edit.
struct BadScene {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores, or GoogleTest rejects it.
  const char* name;
  // Matched as plain text, and the first match is taken: "position = [0.0, 0.0, 1.0]" is the
  // projector's. It may also be part of a line or span several, as in "[viewer]\nposition = ...".
  const char* replace;  // a line of GoodScene ...
  const char* with;     // ... and what stands there instead
  // The place depends on the mistake: a bad value is reported where the value starts (9:7 for
  // fov), a bad array element at its own column (5:18), an unknown key at the key (10:1), and a
  // missing key at its table's header (4:1). A table that is missing altogether has no place, so
  // its message starts with the bracketed name.
  const char* message;  // the whole message after "s.toml:"
};

// Some numbers are derived. In up_parallel the aim is (0, 4, 2) and up is twice that. In
// distortion_folds_in_the_middle, r(1 - 0.3 r^2) turns back at r^2 = 1/0.9, r = 1.054, which lands
// at 1.054 * 2/3 = 0.703. A field of 100 degrees gives a half-width of tan 50 = 1.192, and 320 x
// 240 a half-height of 0.894; the corner is at 1.490, and half of that is 0.745, beyond the fold.
const BadScene BadScenes[] = {
    {"syntax", "fov = 40.0", "fov = = 40.0", "9:7: syntax error: "},
    {"unknown_key", "fov = 40.0", "fov = 40.0\nlookat = [1, 2, 3]",
     "10:1: projector.lookat: unknown key (did you mean projector.look_at?)"},
    {"unknown_table", "[output]", "[outptu]", "15:2: outptu: unknown key (did you mean output?)"},
    {"missing_key", "file = \"vault.obj\"", "", "1:1: surface.file: missing key"},
    {"missing_table", "[surface]\nfile = \"vault.obj\"", "", "[surface]: missing table"},
    {"wrong_type", "fov = 40.0", "fov = \"wide\"", "9:7: projector.fov: must be a number, not a string"},
    {"point_size", "position = [0.0, 0.0, 1.0]", "position = [0.0, 1.0]",
     "5:12: projector.position: must be an array of three numbers [x, y, z]"},
    {"point_type", "position = [0.0, 0.0, 1.0]", "position = [0.0, true, 1.0]",
     "5:18: projector.position[1]: must be a number, not a boolean"},
    {"not_finite", "position = [0.0, 0.0, 1.0]", "position = [0.0, nan, 1.0]",
     "5:18: projector.position[1]: must be a finite number"},
    {"fov_zero", "fov = 40.0", "fov = 0",
     "9:7: projector.fov: the field of view must be more than 0 and less than 180 degrees"},
    {"fov_straight", "fov = 40.0", "fov = 180.0",
     "9:7: projector.fov: the field of view must be more than 0 and less than 180 degrees"},
    {"look_at_position", "look_at = [0.0, 4.0, 3.0]", "look_at = [0.0, 0.0, 1.0]",
     "7:11: projector.look_at: look_at is the position itself: there is no aim"},
    {"up_parallel", "up = [0.0, 0.0, 1.0]", "up = [0.0, 8.0, 4.0]",
     "8:6: projector.up: up is parallel to the aim (look_at - position)"},
    {"up_zero", "up = [0.0, 0.0, 1.0]", "up = [0, 0, 0]", "8:6: projector.up: up is the zero vector"},
    {"both_rectangles", "fov = 40.0", "fov = 40.0\ncorners = []",
     "7:11: projector.look_at: give the rectangle either by corners or by look_at and fov, not both"},
    {"no_rectangle", "look_at = [0.0, 4.0, 3.0]\n", "",
     "4:1: projector.look_at: missing key (the rectangle is given by look_at and fov, or by corners)"},
    {"no_fov", "fov = 40.0", "", "4:1: projector.fov: missing key"},
    {"three_corners", "[1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]", "[1.0, 2.0, 1.0]]",
     "13:11: viewer.corners: must be an array of four points: top left, top right, bottom right, bottom "
     "left"},
    {"corners_coincide", "[1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]", "[1.0, 2.0, 3.0], [-1.0, 2.0, 1.0]]",
     "13:11: viewer.corners: the quad is degenerate (two corners coincide)"},
    {"corners_not_planar", "[1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]", "[1.0, 2.5, 1.0], [-1.0, 2.0, 1.0]]",
     "13:11: viewer.corners: the four corners are not in one plane"},
    {"corners_crossed", "[1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]", "[-1.0, 2.0, 1.0], [1.0, 2.0, 1.0]]",
     "13:11: viewer.corners: the quad is degenerate or its sides cross (it encloses no area)"},
    {"corners_dart", "[1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]", "[0.0, 2.0, 2.5], [-1.0, 2.0, 1.0]]",
     "13:11: viewer.corners: the quad is not convex (or its corners are not in order around it)"},
    {"corners_in_line", "[1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]", "[3.0, 2.0, 3.0], [5.0, 2.0, 3.0]]",
     "13:11: viewer.corners: the quad is degenerate or its sides cross (it encloses no area)"},
    {"corners_through_position", "position = [0.0, -5.5, 1.7]", "position = [0.0, 2.0, 1.7]",
     "13:11: viewer.corners: the quad's plane passes through the position"},
    {"position_beyond_reach", "position = [0.0, 0.0, 1.0]", "position = [0.0, -2e18, 1.0]",
     "5:18: projector.position[1]: -2e+18 is beyond 1e18 in magnitude, the largest coordinate that the ray "
     "queries take"},
    {"position_huge", "position = [0.0, 0.0, 1.0]", "position = [1e308, 1, 1.5]",
     "5:13: projector.position[0]: 1e+308 is beyond 1e18 in magnitude, the largest coordinate that the ray "
     "queries take"},
    {"look_at_beyond_reach", "look_at = [0.0, 4.0, 3.0]", "look_at = [0.0, 4.0, 1e19]",
     "7:22: projector.look_at[2]: 1e+19 is beyond 1e18 in magnitude, the largest coordinate that the ray "
     "queries take"},
    {"corners_beyond_reach", "[[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0]", "[[-1e200, 2.0, 3.0], [1e200, 2.0, 3.0]",
     "13:13: viewer.corners[0][0]: -1e+200 is beyond 1e18 in magnitude, the largest coordinate that the ray "
     "queries take"},
    {"fov_tiny", "fov = 40.0", "fov = 1e-15",
     "9:7: projector.fov: the rectangle is too small to be one: a side is less than 1e-6 of its distance "
     "from the position"},
    {"fov_tinier", "fov = 40.0", "fov = 1e-300",
     "9:7: projector.fov: the rectangle is too small to be one: a side is less than 1e-6 of its distance "
     "from the position"},
    {"corners_tiny", "[[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "[[-1e-7, 2.0, 2.0000001], [1e-7, 2.0, 2.0000001], [1e-7, 2.0, 1.9999999], [-1e-7, 2.0, 1.9999999]]",
     "13:11: viewer.corners: the rectangle is too small to be one: a side is less than 1e-6 of its distance "
     "from the position"},
    {"width_float", "width = 1600", "width = 1600.0",
     "17:9: output.width: must be a whole number, not a floating-point number"},
    {"width_large", "width = 1600", "width = 30001",
     "17:9: output.width: must be from 1 to 30000, not 30001"},
    {"samples_not_square", "samples = 9", "samples = 8",
     "18:11: output.samples: must be a square number (1, 4, 9, 16 ...), not 8"},
    {"filter_unknown", "filter = \"nearest\"", "filter = \"cubic\"",
     "19:10: output.filter: must be \"bilinear\" or \"nearest\", not \"cubic\""},
    {"background_range", "background = [10, 20, 30]", "background = [10, 256, 30]",
     "20:19: output.background[1]: must be from 0 to 255, not 256"},
    {"empty_name", "file = \"view.png\"", "file = \"\"", "16:8: output.file: must not be empty"},
    {"table_is_value", "[surface]\nfile = \"vault.obj\"", "surface = 3",
     "1:11: surface: must be a table, not an integer"},
    {"throw_ratio_with_fov", "fov = 40.0", "fov = 40.0\nthrow_ratio = 1.2",
     "10:15: projector.throw_ratio: give either fov or throw_ratio, not both"},
    {"throw_ratio_zero", "fov = 40.0", "throw_ratio = 0",
     "9:15: projector.throw_ratio: must be more than 0 (the throw distance over the image's width)"},
    {"throw_ratio_with_corners", "position = [0.0, -5.5, 1.7]",
     "position = [0.0, -5.5, 1.7]\nthrow_ratio = 1",
     "13:15: viewer.throw_ratio: give the rectangle either by corners or by look_at and fov, not both"},
    {"distortion_count", "fov = 40.0", "fov = 40.0\ndistortion = [0.1, 0.0]",
     "10:14: projector.distortion: must be an array of five numbers [k1, k2, p1, p2, k3]"},
    {"distortion_type", "fov = 40.0", "fov = 40.0\ndistortion = [0.1, 0, 0, \"a\", 0]",
     "10:26: projector.distortion[3]: must be a number, not a string"},
    {"distortion_absurd", "fov = 40.0", "fov = 40.0\ndistortion = [1e300, 0, 0, 0, 0]",
     "10:14: projector.distortion: k1 is 1e+300: no lens's coefficient is beyond 1e6 in size (they are a few "
     "tenths, in the lens's coordinates of one focal length)"},
    {"distortion_folds_in_the_middle", "fov = 40.0",
     "fov = 100.0\ndistortion = [-0.3, 0, 0, 0, 0]\nresolution = [320, 240]",
     "10:14: projector.distortion: the distortion folds back at a radius of 0.703 from the lens's axis (in "
     "focal lengths), inside the middle half of the picture (which reaches 0.745): the pixels past the fold "
     "would show nothing"},
    {"lens_shift_with_corners", "position = [0.0, -5.5, 1.7]",
     "position = [0.0, -5.5, 1.7]\nlens_shift = [0, 0.5]",
     "13:14: viewer.lens_shift: goes with look_at and fov (or throw_ratio): corners are absolute points, "
     "already "
     "shifted"},
    {"resolution_fraction", "fov = 40.0", "fov = 40.0\nresolution = [1920.5, 1080]",
     "10:15: projector.resolution[0]: must be a whole number, not a floating-point number"},
    {"resolution_zero", "fov = 40.0", "fov = 40.0\nresolution = [1920, 0]",
     "10:21: projector.resolution[1]: must be from 1 to 30000, not 0"},
    {"resolution_one_number", "fov = 40.0", "fov = 40.0\nresolution = [1920]",
     "10:14: projector.resolution: must be an array of two whole numbers [width, height] in pixels"},
    {"surface_up", "file = \"vault.obj\"", "file = \"vault.obj\"\nup = \"x\"",
     "3:6: surface.up: must be \"z\" or \"y\", not \"x\""},
    {"surface_scale", "file = \"vault.obj\"", "file = \"vault.obj\"\nscale = 0",
     "3:9: surface.scale: must be more than 0 (0.001 for a mesh in millimetres)"},
    {"transform_rows", "file = \"vault.obj\"", "file = \"vault.obj\"\ntransform = [[1, 0, 0, 0]]",
     "3:13: surface.transform: must be an array of four rows of four numbers (a 4 x 4 matrix, row by row)"},
    {"transform_singular", "file = \"vault.obj\"",
     "file = \"vault.obj\"\ntransform = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 0], [0, 0, 0, 1]]",
     "3:13: surface.transform: the 3 x 3 part is singular: it flattens the mesh"},
    {"transform_projective", "file = \"vault.obj\"",
     "file = \"vault.obj\"\ntransform = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 1, 1]]",
     "3:13: surface.transform: the last row must be [0, 0, 0, 1] (an affine map)"},
    // The lenses beyond a pinhole.
    {"lens_unknown", "fov = 40.0", "fov = 40.0\nlens = \"fish\"",
     "10:8: projector.lens: must be \"perspective\" or \"fisheye\", not \"fish\""},
    {"projector_equirectangular", "fov = 40.0", "fov = 40.0\nlens = \"equirectangular\"",
     "10:8: projector.lens: must be \"perspective\" or \"fisheye\", not \"equirectangular\""},
    {"fisheye_fov_zero", "fov = 40.0", "lens = \"fisheye\"\nfov = 0",
     "10:7: projector.fov: the field of view of a fisheye lens must be more than 0 and at most 360 degrees"},
    {"projector_fisheye_fov_400", "fov = 40.0", "lens = \"fisheye\"\nfov = 400",
     "10:7: projector.fov: a projector's fisheye lens sees at most 220 degrees, not 400"},
    {"projector_fisheye_fov_230", "fov = 40.0", "lens = \"fisheye\"\nfov = 230",
     "10:7: projector.fov: a projector's fisheye lens sees at most 220 degrees, not 230"},
    {"viewer_fisheye_fov_400",
     "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "lens = \"fisheye\"\nlook_at = [0, 1, 1.7]\nfov = 400",
     "15:7: viewer.fov: the field of view of a fisheye lens must be more than 0 and at most 360 degrees"},
    {"equirectangular_fov_0",
     "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "lens = \"equirectangular\"\nlook_at = [0, 1, 1.7]\nfov = 0",
     "15:7: viewer.fov: the field of view of an equirectangular lens must be more than 0 and at most 360 "
     "degrees"},
    {"fisheye_by_corners", "position = [0.0, -5.5, 1.7]", "position = [0.0, -5.5, 1.7]\nlens = \"fisheye\"",
     "14:11: viewer.corners: a fisheye lens has no image rectangle: give look_at (and fov) instead of "
     "corners"},
    {"fov_vertical_perspective", "fov = 40.0", "fov = 40.0\nfov_vertical = 30",
     "10:16: projector.fov_vertical: goes with lens = \"equirectangular\" (the latitudes down its picture)"},
    {"fov_vertical_beyond_the_poles",
     "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "lens = \"equirectangular\"\nlook_at = [0, 1, 1.7]\nfov_vertical = 200",
     "15:16: viewer.fov_vertical: must be more than 0 and at most 180 degrees (pole to pole)"},
    {"fisheye_throw_ratio", "fov = 40.0", "lens = \"fisheye\"\nthrow_ratio = 0.3",
     "10:15: projector.throw_ratio: gives a perspective lens's field: a fisheye lens's is its fov"},
    {"fisheye_five_coefficients", "fov = 40.0",
     "lens = \"fisheye\"\nfov = 180\ndistortion = [0.1, 0, 0, 0, 0]",
     "11:14: projector.distortion: must be an array of four numbers [k1, k2, k3, k4] (a fisheye's, of the "
     "angle from its axis)"},
    {"equirectangular_shift",
     "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "lens = \"equirectangular\"\nlook_at = [0, 1, 1.7]\nlens_shift = [0.1, 0]",
     "15:14: viewer.lens_shift: an equirectangular lens has no shift: aim it instead"},
    {"dome_master_with_look_at",
     "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "dome_master = { front = [0, 1, 1.7] }\nlook_at = [0, 1, 1.7]",
     "14:11: viewer.look_at: goes with look_at: dome_master aims the viewer itself (its axis the dome's "
     "zenith, "
     "the dome's back up in the frame)"},
    {"dome_master_tilt", "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "dome_master = { front = [0, 1, 1.7], tilt = 95 }",
     "13:45: viewer.dome_master.tilt: must be from 0 up to 90 degrees (the dome's tilt towards its front)"},
    {"dome_master_front_above",
     "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "dome_master = { front = [0, -5.5, 9] }",
     "13:25: viewer.dome_master.front: the front is straight above or below the dome's centre (the viewer's "
     "position): it gives no direction to face"},
    {"dome_master_unknown_key",
     "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "dome_master = { front = [0, 1, 1.7], tilted = 5 }",
     "13:38: viewer.dome_master.tilted: unknown key (did you mean viewer.dome_master.tilt?)"},
    {"dome_master_perspective",
     "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]",
     "lens = \"perspective\"\ndome_master = { front = [0, 1, 1.7] }",
     "13:8: viewer.lens: a dome master is a fisheye's frame: lens must be \"fisheye\" (or left out)"},
    {"projector_dome_master", "fov = 40.0", "fov = 40.0\ndome_master = { front = [0, 1, 1.7] }",
     "10:1: projector.dome_master: unknown key (did you mean projector.look_at?)"},
    // The content's space.
    {"content_space", "[output]", "[content]\nspace = \"texture\"\n[output]",
     "16:9: content.space: must be \"view\" or \"uv\", not \"texture\""},
    {"content_no_space", "[output]", "[content]\nimage = \"t.png\"\n[output]",
     "15:1: content.space: missing key"},
    {"content_image_of_a_view", "[output]", "[content]\nspace = \"view\"\nimage = \"t.png\"\n[output]",
     "17:9: content.image: goes with space = \"uv\": the content of a view is the viewer's image"},
    {"content_wrap", "[output]", "[content]\nspace = \"uv\"\nwrap = \"mirror\"\n[output]",
     "17:8: content.wrap: must be \"repeat\" or \"clamp\", not \"mirror\""},
    {"uv_viewer_image", "[viewer]\nposition = [0.0, -5.5, 1.7]",
     "[content]\nspace = \"uv\"\n[viewer]\nposition = [0.0, -5.5, 1.7]\nimage = \"v.png\"",
     "15:9: viewer.image: the content lies on the texture (content.space = \"uv\"): its picture is "
     "content.image, and the viewer only looks"},
};

class BadSceneFile : public testing::TestWithParam<BadScene> {};

// Runs once for every entry of BadScenes, each on a fresh copy of GoodScene, so entries cannot
// affect one another and may be added in any order.
TEST_P(BadSceneFile, OneMessageNamesPlaceItemAndCause) {
  const BadScene& bad = GetParam();
  std::string text = GoodScene;
  const std::size_t at = text.find(bad.replace);
  // Guards the table against edits of GoodScene: if the text is gone, the case stops here and
  // names it, where the replace below would throw out_of_range instead.
  ASSERT_NE(at, std::string::npos) << bad.replace;
  text.replace(at, std::string(bad.replace).size(), bad.with);
  try {
    ParseScene(text, "s.toml");
    // Reached only when the parser accepts the mistake. The edited scene is printed because the
    // table shows just the fragment that was changed. An exception of another type is not caught
    // below and fails the test as well.
    FAIL() << "accepted:\n" << text;
  } catch (const DesignError& error) {
    const std::string message = error.what();
    // A message with a place follows the file name directly, as in "s.toml:9:7: ...", while one
    // without a place, starting with a bracket, has a space after the colon: "s.toml: [surface]:
    // missing table".
    const std::string expected = std::string("s.toml") + (bad.message[0] == '[' ? ": " : ":") + bad.message;
    // A syntax error's cause is the parser's own words: only its start is fixed.
    EXPECT_EQ(message.substr(0, expected.size()), expected);
    // For the other cases the whole text must match, so words added at the end of a message also
    // fail; the prefix check above would let them pass.
    if (std::string(bad.name) != "syntax") {
      EXPECT_EQ(message, expected);
    }
    // Holds for the syntax case too, where the parser's own words are included: whatever they are,
    // the message must stay on one line.
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

// Without this instantiation the cases would not run. The lambda names each test after its entry,
// so a single mistake can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, BadSceneFile, testing::ValuesIn(BadScenes),
                         [](const testing::TestParamInfo<BadScene>& info) {
                           return std::string(info.param.name);
                         });

// A dome master: a fisheye of 180 degrees from the dome's centre whose axis
// is the scene's up tilted towards the front, with the front at the bottom
// of the frame (its back up in the picture); a uv content may go without a
// viewer; the lenses' defaults.
TEST(SceneFile, LensesBeyondAPinholeAndTheContent) {
  // Three separate edits of GoodScene follow, one each for the dome master, the uv content and the
  // lens defaults, each parsed on its own.
  std::string text = GoodScene;
  const std::string viewer =
      "corners = [[-1.0, 2.0, 3.0], [1.0, 2.0, 3.0], [1.0, 2.0, 1.0], [-1.0, 2.0, 1.0]]";
  // The front is at the same height as the viewer's position (0, -5.5, 1.7), so the direction to
  // face is exactly +y. Neither a lens nor a fov is written: the fisheye kind and the 180 degrees
  // checked below must come from dome_master alone.
  text.replace(text.find(viewer), viewer.size(), "dome_master = { front = [0, 10, 1.7], tilt = 30 }");
  const DesignScene dome = ParseScene(text, "a.toml");
  const CameraSettings& master = ViewerOf(dome).Camera;
  EXPECT_EQ(master.Lens.Kind, LensKind::Fisheye);
  EXPECT_DOUBLE_EQ(master.Fov, 180);
  // The distance of LookAt from the position is not fixed by the scene, so only the direction is
  // compared: cos 30 of the scene's up plus sin 30 of the front, which is (0, 0.5, 0.866).
  const Point3 axis = Unit(master.LookAt - master.Position);
  EXPECT_NEAR(axis.x, 0, 1e-12);
  EXPECT_NEAR(axis.y, 0.5, 1e-12);  // sin 30: tilted towards the front (+y)
  EXPECT_NEAR(axis.z, std::sqrt(0.75), 1e-12);
  // Up in the frame is the back: the front at the bottom.
  EXPECT_LT(master.Up.y, 0);
  // Up must be square to the tilted axis; together with the negative y above, that leaves it
  // pointing to the back and not merely along the scene's z.
  EXPECT_NEAR(Dot(master.Up, axis), 0, 1e-12);
  EXPECT_EQ(Locate(dome, ViewerOf(dome).CameraWhere.Where), "a.toml:13:15: viewer.dome_master");

  std::string uv = GoodScene;
  // Cuts everything from [viewer] up to [output] and puts the [content] table in its place. The
  // length is the distance between the two headers, so this relies on [viewer] standing before
  // [output] in GoodScene.
  uv.replace(uv.find("[viewer]"), uv.find("[output]") - uv.find("[viewer]"),
             "[content]\nspace = \"uv\"\nimage = \"texture.png\"\nwrap = \"clamp\"\n\n");
  const DesignScene worn = ParseScene(uv, "a.toml");
  EXPECT_TRUE(UvContent(worn));
  // FindViewer answers with a null pointer when the scene has no viewer, so code that handles uv
  // content must test for it before use.
  EXPECT_EQ(FindViewer(worn), nullptr);
  EXPECT_EQ(worn.Content.Image, "texture.png");
  EXPECT_EQ(worn.Content.Wrap, TextureWrap::Clamp);
  // A scene without a [content] table counts as view content, so scenes that never mention content
  // keep their meaning.
  EXPECT_EQ(ParseScene(GoodScene, "a.toml").Content.Space, ContentKind::View);

  std::string wide = GoodScene;
  // The viewer gets no fov, so the 360 degrees checked below are the equirectangular default, all
  // the way round.
  wide.replace(wide.find(viewer), viewer.size(), "lens = \"equirectangular\"\nlook_at = [0, 1, 1.7]");
  // The field of 200 degrees is more than a perspective lens may have but under the 220 allowed to
  // a projector's fisheye. The distortion has four numbers, as a fisheye takes, not five. The text
  // is searched anew here, so the viewer's edit before it, which changed the length, does no harm.
  wide.replace(wide.find("fov = 40.0"), 10, "lens = \"fisheye\"\nfov = 200\ndistortion = [0.01, 0, 0, 0]");
  const DesignScene lenses = ParseScene(wide, "a.toml");
  EXPECT_DOUBLE_EQ(ViewerOf(lenses).Camera.Fov, 360);
  EXPECT_EQ(ViewerOf(lenses).Camera.Lens.Kind, LensKind::Equirectangular);
  EXPECT_EQ(ProjectorsOf(lenses)[0]->Camera.Lens.Kind, LensKind::Fisheye);
  EXPECT_DOUBLE_EQ(ProjectorsOf(lenses)[0]->Camera.Lens.Distortion[0], 0.01);
}

// The only test here that goes through ReadSceneFile and so the file system; the others hand their
// text to ParseScene.
TEST(SceneFile, MissingFileNamesItsCause) {
  try {
    ReadSceneFile("/nonexistent/scene.toml");
    FAIL();
  } catch (const DesignError& error) {
    // There is no line or column, since nothing was read. The end of the message is the system's
    // own text for a file that does not exist, so the comparison depends on the platform's wording
    // and on an English locale.
    EXPECT_EQ(std::string(error.what()),
              "/nonexistent/scene.toml: cannot open the scene file: No such file or directory");
  }
}

}  // namespace

}  // namespace surfproj
