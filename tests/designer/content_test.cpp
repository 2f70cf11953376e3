// Content beyond a pinhole, through the pipelines: a viewer's
// equirectangular and fisheye lenses against ffmpeg's v360 filter, a dome's
// master thrown by three projectors and seen again, content on the
// surface's texture coordinates thrown and seen again from any viewer (and
// the exact homography of a planar quad), a fisheye projector's round trip,
// and the maps' coordinates in the content's own frame.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "designer/warp_maps.h"
#include "in_process.h"
#include "media/design_error.h"
#include "media/image.h"
#include "media/picture_file.h"
#include "support/scratch_folder.h"
#include "trace/finish.h"
#include "warpmap/map_formats.h"

namespace surfproj {

namespace {

using in_process::Collecting;
using in_process::TraceThrough;
using in_process::WithoutFiles;

// ---- Pictures and meshes

// An 8-bit sRGB picture of a colour function of the image coordinates of
// its pixels' centres (0 .. 1 from the top left), values 0 .. 255.
Picture Smooth(int32_t width, int32_t height,
               const std::function<void(double u, double v, double rgb[3])>& colour) {
  Picture picture{width, height, 3, {}};
  picture.Samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double rgb[3];
      colour((x + 0.5) / width, (y + 0.5) / height, rgb);
      for (int c = 0; c < 3; ++c) {
        picture.Samples[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(std::lround(std::fmin(std::fmax(rgb[c], 0.0), 255.0)));
      }
    }
  }
  return picture;
}

// The picture as the scene's reader reads the same 8-bit samples.
std::shared_ptr<const LinearImage> AsRead(const Picture& picture) {
  ImageHeader header;
  header.Width = picture.Width;
  header.Height = picture.Height;
  header.Channels = picture.Channels;
  return std::make_shared<const LinearImage>(SamplesToLinear(picture.Samples.data(), header, Rgb8{0, 0, 0}));
}

// A slowly varying picture, the same in every test that needs one smooth.
void Gentle(double u, double v, double rgb[3]) {
  rgb[0] = 128 + 90 * std::sin(2 * DoublePi * u * 2);
  rgb[1] = 40 + 170 * v;
  rgb[2] = 128 + 90 * std::cos(2 * DoublePi * (u + 2 * v));
}

void AddVertex(Mesh& mesh, Point3 p) {
  mesh.Vertices.insert(mesh.Vertices.end(),
                       {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
}

// A grid of (n + 1) x (m + 1) vertices of the surface `at(s, t)`, s and t
// from 0 to 1, two triangles a cell; with `uv`, each vertex's texture
// coordinates (image coordinates) from uv(s, t).
Mesh Grid(int n, int m, const std::function<Point3(double s, double t)>& at,
          const std::function<std::array<double, 2>(double s, double t)>& uv = {}) {
  Mesh mesh;
  for (int j = 0; j <= m; ++j) {
    for (int i = 0; i <= n; ++i) AddVertex(mesh, at(static_cast<double>(i) / n, static_cast<double>(j) / m));
  }
  const auto vertex = [n](int i, int j) { return static_cast<uint32_t>(j * (n + 1) + i); };
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < n; ++i) {
      const uint32_t corners[6] = {vertex(i, j), vertex(i + 1, j),     vertex(i + 1, j + 1),
                                   vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)};
      mesh.Triangles.insert(mesh.Triangles.end(), corners, corners + 6);
      if (!uv) continue;
      const int ci[6] = {i, i + 1, i + 1, i, i + 1, i};
      const int cj[6] = {j, j, j + 1, j, j + 1, j + 1};
      for (int k = 0; k < 6; ++k) {
        const std::array<double, 2> c = uv(static_cast<double>(ci[k]) / n, static_cast<double>(cj[k]) / m);
        mesh.CornerUv.insert(mesh.CornerUv.end(), {static_cast<float>(c[0]), static_cast<float>(c[1])});
      }
    }
  }
  return mesh;
}

void Append(Mesh& mesh, const Mesh& more) {
  const auto first = static_cast<uint32_t>(mesh.Vertices.size() / 3);
  mesh.Vertices.insert(mesh.Vertices.end(), more.Vertices.begin(), more.Vertices.end());
  for (const uint32_t v : more.Triangles) mesh.Triangles.push_back(first + v);
  mesh.CornerUv.insert(mesh.CornerUv.end(), more.CornerUv.begin(), more.CornerUv.end());
}

// A sphere of radius r about the origin, its faces facing in.
Mesh Sphere(double r) {
  return Grid(160, 80, [r](double s, double t) {
    const double longitude = 2 * DoublePi * s;
    const double latitude = DoublePi * (t - 0.5);
    return Point3{r * std::cos(latitude) * std::cos(longitude), r * std::cos(latitude) * std::sin(longitude),
                  r * std::sin(latitude)};
  });
}

// A hemisphere of radius r about the origin, its zenith tilted by `tilt`
// degrees towards +y (the front).
Mesh Dome(double r, double tilt) {
  const double a = tilt * DoublePi / 180;
  return Grid(192, 48, [r, a](double s, double t) {
    const double longitude = 2 * DoublePi * s;
    const double elevation = 0.5 * DoublePi * t - 0.02;  // a little below the spring line
    const Point3 p{r * std::cos(elevation) * std::cos(longitude),
                   r * std::cos(elevation) * std::sin(longitude), r * std::sin(elevation)};
    return Point3{p.x, std::cos(a) * p.y + std::sin(a) * p.z, -std::sin(a) * p.y + std::cos(a) * p.z};
  });
}

// The corner and the two edges of each face of the box of TexturedBox, as
// seen from outside, and each face's place in its 3 x 2 atlas.
struct BoxFace {
  Point3 Corner;
  Point3 Across;
  Point3 Up;
  double U0;
  double V0;
};

std::array<BoxFace, 6> BoxFaces() {
  const Point3 o{-1, 4, 0};
  const Point3 x{2, 0, 0};
  const Point3 y{0, 2, 0};
  const Point3 z{0, 0, 2};
  const Point3 ends[6][3] = {
      {o, x, z},     {o + x, y, z},       {o + x + y, -1.0 * x, z}, {o + y, -1.0 * y, z},
      {o + z, x, y}, {o + y, x, -1.0 * y}};
  std::array<BoxFace, 6> faces;
  for (int f = 0; f < 6; ++f) {
    faces[static_cast<std::size_t>(f)] =
        BoxFace{ends[f][0], ends[f][1], ends[f][2], (f % 3) / 3.0 + 0.01, (f / 3) / 2.0 + 0.01};
  }
  return faces;
}

constexpr double ChartWidth = 1 / 3.0 - 0.02;
constexpr double ChartHeight = 0.5 - 0.02;

// The box's atlas: each texel the colour of the point of the box that wears
// it (of the nearest one, between the charts), so that the texture is smooth
// as the box wears it, across its edges too.
Picture BoxAtlas(int32_t width, int32_t height) {
  const std::array<BoxFace, 6> faces = BoxFaces();
  return Smooth(width, height, [&faces](double u, double v, double rgb[3]) {
    const std::size_t f =
        static_cast<std::size_t>(std::min(2.0, std::floor(u * 3)) + 3 * std::min(1.0, std::floor(v * 2)));
    const BoxFace& face = faces[f];
    const double s = std::clamp((u - face.U0) / ChartWidth, 0.0, 1.0);
    const double t = 1 - std::clamp((v - face.V0) / ChartHeight, 0.0, 1.0);
    const Point3 p = face.Corner + s * face.Across + t * face.Up;
    rgb[0] = 128 + 90 * std::sin(1.3 * p.x + 0.4 * p.z);
    rgb[1] = 128 + 90 * std::cos(1.1 * p.y - 0.5 * p.z);
    rgb[2] = 128 + 80 * std::sin(0.9 * (p.x + p.y + p.z));
  });
}

// A box of side 2 on the floor about (0, 5, 0), each face a chart of its
// own in a 3 x 2 atlas with a margin between the charts.
Mesh TexturedBox() {
  Mesh box;
  for (const BoxFace& face : BoxFaces()) {
    Append(box, Grid(
                    8, 8, [&face](double s, double t) { return face.Corner + s * face.Across + t * face.Up; },
                    [&face](double s, double t) {
                      return std::array<double, 2>{face.U0 + s * ChartWidth, face.V0 + (1 - t) * ChartHeight};
                    }));
  }
  return box;
}

Picture GentleTexture(int32_t width, int32_t height) { return Smooth(width, height, Gentle); }

// A wall 4 wide and 2 high about y = 4, waving in depth, one chart.
Mesh WavyWall() {
  return Grid(
      64, 16,
      [](double s, double t) {
        return Point3{4 * s - 2, 4 + 0.25 * std::sin(2 * DoublePi * 1.5 * s), 2 * t};
      },
      [](double s, double t) {
        return std::array<double, 2>{s, 1 - t};
      });
}

// The PSNR in dB of b against a over the pixels where `use` is true, and
// the share of those.
double Psnr(const Picture& a, const Picture& b, const std::vector<bool>& use) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < use.size(); ++i) {
    if (!use[i]) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = static_cast<double>(a.Samples[3 * i + c]) - static_cast<double>(b.Samples[3 * i + c]);
      sum += d * d;
      ++count;
    }
  }
  if (count == 0) return 0;
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// The pixels of a film that every sample lights.
std::vector<bool> FullyLit(const Film& film, int32_t samples) {
  std::vector<bool> lit(film.PixelFates.size());
  for (std::size_t i = 0; i < lit.size(); ++i)
    lit[i] = film.PixelFates[i][static_cast<int>(Fate::Lit)] == samples;
  return lit;
}

std::size_t Count(const std::vector<bool>& flags) {
  std::size_t n = 0;
  for (const bool flag : flags) n += flag ? 1 : 0;
  return n;
}

// The rendering's request, with every pixel's fates kept.
TraceRequest Kept(TraceMode mode) {
  FilmLayers keep;
  keep.Fates = true;
  return WithoutFiles(mode, keep);
}

// ---- Against ffmpeg's v360

int Shell(const std::string& folder, const std::string& command) {
  const int status = std::system(("cd '" + folder + "' && " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveFfmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

// The 8-bit samples of a picture as ffmpeg decodes it.
std::vector<uint8_t> Rgb24(const ScratchFolder& scratch, const std::string& name) {
  EXPECT_EQ(
      Shell(scratch.Path(), "ffmpeg -v error -y -i '" + name + "' -f rawvideo -pix_fmt rgb24 decoded.rgb"),
      0);
  const std::string bytes = scratch.Read("decoded.rgb");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct V360Case {
  const char* Name;
  const char* Lens;   // the viewer's
  const char* Input;  // v360's input and its field
  int32_t Width;      // of the content
  int32_t Height;
  double Yaw;  // the projector's aim, degrees right of and above the viewer's
  double Pitch;
};

void PrintTo(const V360Case& c, std::ostream* os) { *os << c.Name; }

class AgainstV360 : public testing::TestWithParam<V360Case> {};

// A viewer with a wide lens at the centre of a sphere and a projector with
// a perspective lens at the same point: the projector's prewarp is the
// content seen flat through that lens, as ffmpeg's v360 makes it with the
// same angles (bilinear both): within 1 level on 99 % of its pixels.
TEST_P(AgainstV360, ThePrewarpIsTheFlatView) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/install-deps.sh tests)";
  const V360Case& c = GetParam();
  const ScratchFolder scratch;
  const Picture content = Smooth(c.Width, c.Height, Gentle);
  WritePicture(scratch / "content.png", content);
  const double yaw = c.Yaw * DoublePi / 180;
  const double pitch = c.Pitch * DoublePi / 180;
  char aim[160];
  std::snprintf(aim, sizeof aim, "[%.17g, %.17g, %.17g]", std::sin(yaw) * std::cos(pitch),
                std::cos(yaw) * std::cos(pitch), std::sin(pitch));
  const std::string scene =
      std::string("[surface]\nfile = \"sphere.obj\"\n[projector]\nposition = [0, 0, 0]\nlook_at = ") + aim +
      "\nfov = 90\nresolution = [320, 240]\n[viewer]\nposition = [0, 0, 0]\nlook_at = [0, 1, "
      "0]\nlens = \"" +
      c.Lens + "\"\n[output]\nsamples = 1\nbleed = 0\n";
  Inputs inputs;
  inputs.HasSurface = true;
  inputs.Surface = Sphere(10);
  inputs.Pictures = {nullptr, AsRead(content)};
  const in_process::Traced traced =
      TraceThrough(ParseScene(scene, scratch / "scene.toml"), WithoutFiles(TraceMode::Prewarp), inputs);
  const Picture& prewarp = traced.Written.at(0);
  ASSERT_EQ(prewarp.Width, 320);
  // The flat view's vertical field: the same lens's at the picture's aspect.
  const double vertical = 2 * std::atan(std::tan(DoublePi / 4) * 240 / 320) * 180 / DoublePi;
  char filter[256];
  std::snprintf(filter, sizeof filter,
                "v360=input=%s:output=flat:h_fov=90:v_fov=%.12g:w=320:h=240:yaw=%g:pitch=%g:interp=linear",
                c.Input, vertical, c.Yaw, c.Pitch);
  ASSERT_EQ(Shell(scratch.Path(), std::string("ffmpeg -v error -y -i content.png -vf ") + filter +
                                      " -pix_fmt rgb24 flat.png"),
            0)
      << filter;
  const std::vector<uint8_t> flat = Rgb24(scratch, "flat.png");
  ASSERT_EQ(flat.size(), prewarp.Samples.size());
  std::size_t within = 0;
  int largest = 0;
  for (std::size_t p = 0; p < flat.size() / 3; ++p) {
    int most = 0;
    for (std::size_t k = 0; k < 3; ++k)
      most = std::max(most, std::abs(flat[3 * p + k] - prewarp.Samples[3 * p + k]));
    within += most <= 1 ? 1 : 0;
    largest = std::max(largest, most);
  }
  const double share = static_cast<double>(within) / static_cast<double>(flat.size() / 3);
  EXPECT_GE(share, 0.99) << "the largest difference is " << largest << " levels";
  RecordProperty("within_one_level", std::to_string(share));
}

const V360Case V360Cases[] = {
    {"equirectangular", "equirectangular", "e", 1440, 720, 0, 0},
    {"equirectangular_aimed", "equirectangular", "e", 1440, 720, 40, 20},
    {"fisheye", "fisheye", "fisheye:ih_fov=180:iv_fov=180", 1024, 1024, 0, 0},
    {"fisheye_aimed", "fisheye", "fisheye:ih_fov=180:iv_fov=180", 1024, 1024, 25, -15},
};

INSTANTIATE_TEST_SUITE_P(Lenses, AgainstV360, testing::ValuesIn(V360Cases),
                         [](const testing::TestParamInfo<V360Case>& info) {
                           return std::string(info.param.Name);
                         });

// ---- A dome's master

const std::string DomeMaster = std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/fulldome/";

// The projectors' pictures as the prewarp wrote them, as inputs of a
// render: one entry a centre, the viewer's none.
std::vector<std::shared_ptr<const LinearImage>> Thrown(const std::vector<Picture>& written) {
  std::vector<std::shared_ptr<const LinearImage>> pictures;
  for (const Picture& picture : written) pictures.push_back(AsRead(picture));
  pictures.push_back(nullptr);
  return pictures;
}

// The gallery's dome (radius 10 m, tilted 15 degrees, three projectors)
// with a smooth master: prewarp, then render what the dome shows as a
// master again from the dome's centre; on the pixels that every sample
// lights, the master comes back at 45 dB or better.
TEST(DomeMaster, RoundTripOfASmoothMaster) {
  const Picture master = Smooth(768, 768, Gentle);
  Inputs prewarpInputs;
  prewarpInputs.Pictures = {nullptr, nullptr, nullptr, AsRead(master)};
  const in_process::Traced prewarp = TraceThrough(ReadSceneFile(DomeMaster + "fulldome.toml"),
                                                  WithoutFiles(TraceMode::Prewarp), prewarpInputs, 4);
  ASSERT_EQ(prewarp.Written.size(), 3U);
  Inputs renderInputs;
  renderInputs.Pictures = Thrown(prewarp.Written);
  const in_process::Traced seen =
      TraceThrough(ReadSceneFile(DomeMaster + "roundtrip.toml"), Kept(TraceMode::Render), renderInputs, 4);
  const std::vector<bool> lit = FullyLit(seen.FilmOf(), 4);
  const double share = static_cast<double>(Count(lit)) / static_cast<double>(lit.size());
  // The master's circle is a share pi / 4 of its square.
  EXPECT_GT(share, 0.7);
  const double psnr = Psnr(master, seen.Written.at(0), lit);
  EXPECT_GE(psnr, 45.0);
  RecordProperty("dome_master_round_trip_db", std::to_string(psnr));
}

// The front of a dome master is at the bottom of the frame, its zenith at
// the middle, its right the audience's right: the frame's pixel below the
// middle sees the dome's front, the one right of it the right (+x), and
// the maps' coordinates are the master's own (the dome players' mesh with v
// from the bottom).
TEST(DomeMaster, TheFrontIsAtTheBottomAndTheMapsAreInTheMastersFrame) {
  Collecting host;
  const DesignScene scene = ReadSceneFile(DomeMaster + "fulldome.toml");
  const WarpMapSetUp setUp = SetUpWarpMaps(scene, Inputs{}, host.Tells);
  const Camera& master = setUp.Rig.Viewer.View;
  const double zenith[3] = {0, std::sin(15 * DoublePi / 180), std::cos(15 * DoublePi / 180)};
  Point3 p;
  ASSERT_TRUE(CameraPoint(master, 0.5, 0.5, p));
  EXPECT_NEAR(Unit(p - master.Eye).y, zenith[1], 1e-12);
  ASSERT_TRUE(CameraPoint(master, 0.5, 0.999, p));  // the bottom: the front's spring line
  EXPECT_GT(Unit(p - master.Eye).y, 0.95);
  ASSERT_TRUE(CameraPoint(master, 0.999, 0.5, p));  // the right: +x
  EXPECT_GT(Unit(p - master.Eye).x, 0.99);
  EXPECT_EQ(setUp.Target.Width, 768);
  const std::vector<ProjectorMap> maps = TraceWarpMaps(setUp, host.Tells);
  ASSERT_EQ(maps.size(), 3U);
  const ProjectorMap& map = maps[1];
  const Camera& projector = setUp.Rig.Projectors[1].View;
  int checked = 0;
  for (const MeshNode& node : MeshNodes(map, 32, 20)) {
    if (!(node.I > 0)) continue;
    // The node's pixel, its ray to the dome, and where the master sees that point.
    const double u = (node.X / (static_cast<double>(map.Width) / map.Height) + 1) / 2;
    const double v = (1 - node.Y) / 2;
    Point3 through;
    if (!CameraPoint(projector, u, v, through)) continue;
    double t = 0;
    if (!NearestHit(*setUp.Rig.Surface.Rays, projector.Eye, through - projector.Eye, t)) continue;
    double mu = 0;
    double mv = 0;
    ASSERT_TRUE(CameraCoordinates(master, projector.Eye + t * (through - projector.Eye), mu, mv));
    EXPECT_NEAR(node.U, mu, 2e-3);
    EXPECT_NEAR(node.V, 1 - mv, 2e-3);
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// ---- Content on the texture

struct TexturedCase {
  const char* Name;
  Mesh (*Surface)();
  Picture (*Texture)(int32_t width, int32_t height);
  const char* Projectors;                      // their tables
  std::vector<std::array<Point3, 2>> Viewers;  // position and look_at
};

void PrintTo(const TexturedCase& c, std::ostream* os) { *os << c.Name; }

class Textured : public testing::TestWithParam<TexturedCase> {};

// The picture a viewer sees of the surface wearing the texture itself (no
// projector): the content's space as the trace's only source.
Picture Worn(const Rig& rig, const LinearImage& texture, const Camera& viewer, PixelSize size, Film& film) {
  TraceJob job;
  job.Surface = rig.Surface.Rays.get();
  job.Output = viewer;
  job.Width = size.Width;
  job.Height = size.Height;
  PictureSpace space;
  space.Texture = BuildTextureSpace(rig.Surface.Placed, texture.Width, texture.Height, true);
  job.Sources = {TraceSource{space, &texture, {}}};
  job.Samples = rig.Sampling;
  WorkerPool pool(4);
  FilmLayers layers;
  layers.Fates = true;
  film = Trace(job, layers, pool);
  return EncodeSrgb(FilmPicture(film), 8);
}

// A smooth texture on a textured surface: prewarp, then render what every
// viewer sees with the prewarps thrown; it is the surface wearing the
// texture, at 40 dB or better on the pixels that every sample of both
// lights. Rendered without a viewer, on the texture itself, the texture
// comes back too.
TEST_P(Textured, RoundTripFromAnyViewer) {
  const TexturedCase& c = GetParam();
  const std::string head = "[surface]\nfile = \"given.obj\"\n" + std::string(c.Projectors);
  const Picture texture = c.Texture(512, 256);
  Inputs inputs;
  inputs.HasSurface = true;
  inputs.Surface = c.Surface();
  inputs.Content = AsRead(texture);
  const DesignScene scene = ParseScene(
      head + "[content]\nspace = \"uv\"\nimage = \"given.png\"\n[output]\nwidth = 512\nsamples = 4\n",
      "uv.toml");
  const in_process::Traced prewarp = TraceThrough(scene, WithoutFiles(TraceMode::Prewarp), inputs, 4);
  inputs.Pictures = Thrown(prewarp.Written);
  inputs.Pictures.pop_back();
  // On the texture: the content's frame, where no viewer is.
  const in_process::Traced back = TraceThrough(scene, Kept(TraceMode::Render), inputs, 4);
  ASSERT_EQ(back.Written.at(0).Width, 512);
  ASSERT_EQ(back.Written.at(0).Height, 256);
  const std::vector<bool> litTexels = FullyLit(back.FilmOf(), 4);
  EXPECT_GT(Count(litTexels), 5000U);
  EXPECT_GE(Psnr(texture, back.Written.at(0), litTexels), 40.0);
  for (const std::array<Point3, 2>& viewer : c.Viewers) {
    char table[256];
    std::snprintf(table, sizeof table,
                  "[viewer]\nposition = [%g, %g, %g]\nlook_at = [%g, %g, %g]\nfov = 60\n", viewer[0].x,
                  viewer[0].y, viewer[0].z, viewer[1].x, viewer[1].y, viewer[1].z);
    const DesignScene seenBy = ParseScene(
        head + "[content]\nspace = \"uv\"\n" + table + "[output]\nwidth = 320\nheight = 240\nsamples = 4\n",
        "uv.toml");
    const in_process::Traced seen = TraceThrough(seenBy, Kept(TraceMode::Render), inputs, 4);
    Film wornFilm;
    const Picture worn =
        Worn(*seen.Result.Rig, *inputs.Content, seen.Result.Rig->Viewer.View, {320, 240}, wornFilm);
    std::vector<bool> lit = FullyLit(seen.FilmOf(), 4);
    const std::vector<bool> wears = FullyLit(wornFilm, 4);
    for (std::size_t i = 0; i < lit.size(); ++i) lit[i] = lit[i] && wears[i];
    EXPECT_GT(Count(lit), 5000U) << table;
    const double psnr = Psnr(worn, seen.Written.at(0), lit);
    EXPECT_GE(psnr, 40.0) << table;
    RecordProperty(std::string("round_trip_db_") + std::to_string(&viewer - c.Viewers.data()),
                   std::to_string(psnr));
  }
}

// Two projectors that blend on the box's top.
const char* const BoxProjectors = R"([[projector]]
name = "a"
position = [3, 1.5, 3.5]
look_at = [0, 5, 1]
fov = 55
resolution = [400, 300]
[[projector]]
name = "b"
position = [-3, 1.5, 3.5]
look_at = [0, 5, 1]
fov = 55
resolution = [400, 300]
)";

const char* const WallProjectors = R"([projector]
position = [0.3, 0, 1.2]
look_at = [0, 4, 1]
fov = 70
resolution = [480, 300]
)";

const TexturedCase TexturedCases[] = {
    {"box",
     TexturedBox,
     BoxAtlas,
     BoxProjectors,
     {{Point3{2, 1, 3}, Point3{0, 5, 1}}, {Point3{-1.5, 0.5, 2.5}, Point3{0, 5, 1}}}},
    {"wavy_wall",
     WavyWall,
     GentleTexture,
     WallProjectors,
     {{Point3{-1, 0.5, 1}, Point3{0, 4, 1}}, {Point3{1.2, 1, 1.5}, Point3{0, 4, 1}}}},
};

INSTANTIATE_TEST_SUITE_P(Surfaces, Textured, testing::ValuesIn(TexturedCases),
                         [](const testing::TestParamInfo<TexturedCase>& info) {
                           return std::string(info.param.Name);
                         });

// On a planar quad whose texture coordinates are its corners', a
// projector's prewarp is the exact homography from its pixels to the
// texture: its maps' coordinates at every pixel centre, against the
// analytic map.
TEST(TexturedQuad, ThePrewarpIsTheHomography) {
  Inputs inputs;
  inputs.HasSurface = true;
  // The quad 4 x 3 in the plane y = 5; the texture's (0, 0) at its top left.
  inputs.Surface = Grid(
      1, 1,
      [](double s, double t) {
        return Point3{-2 + 4 * s, 5, 3 * t};
      },
      [](double s, double t) {
        return std::array<double, 2>{s, 1 - t};
      });
  inputs.Content = AsRead(Smooth(64, 48, Gentle));
  const DesignScene scene = ParseScene(R"([surface]
file = "given.obj"
[projector]
position = [0.7, 0.5, 2.1]
look_at = [-0.2, 5, 1.4]
up = [0.1, 0, 1]
fov = 30
resolution = [160, 120]
[content]
space = "uv"
image = "given.png"
[output]
samples = 1
)",
                                       "quad.toml");
  Collecting host;
  const WarpMapSetUp setUp = SetUpWarpMaps(scene, inputs, host.Tells);
  const ProjectorMap map = TraceWarpMaps(setUp, host.Tells).at(0);
  const Camera& projector = setUp.Rig.Projectors[0].View;
  double largest = 0;
  for (int32_t y = 0; y < map.Height; ++y) {
    for (int32_t x = 0; x < map.Width; ++x) {
      // The pixel's ray meets the plane y = 5 at (X, 5, Z): u = (X + 2) / 4, v = 1 - Z / 3.
      Point3 through;
      ASSERT_TRUE(CameraPoint(projector, (x + 0.5) / map.Width, (y + 0.5) / map.Height, through));
      const Point3 dir = through - projector.Eye;
      const double t = (5 - projector.Eye.y) / dir.y;
      const Point3 p = projector.Eye + t * dir;
      const std::size_t at = static_cast<std::size_t>(y) * map.Width + x;
      ASSERT_FALSE(std::isnan(map.U[at])) << x << ", " << y;
      largest =
          std::max({largest, std::fabs(map.U[at] - (p.x + 2) / 4), std::fabs(map.V[at] - (1 - p.z / 3))});
    }
  }
  EXPECT_LT(largest, 2e-6);
}

// A mesh without texture coordinates is refused at content.space, with the
// mesh named; one with some triangles without them is warned of.
TEST(TexturedQuad, AMeshWithoutCoordinatesIsRefused) {
  const ScratchFolder scratch;
  scratch.Write("plain.obj", "v -1 5 0\nv 1 5 0\nv 1 5 2\nf 1 2 3\n");
  const std::string path = scratch.Write("uv.toml", R"([surface]
file = "plain.obj"
[projector]
position = [0, 0, 1]
look_at = [0, 5, 1]
fov = 40
resolution = [64, 48]
[content]
space = "uv"
image = "t.png"
[output]
)");
  WritePicture(scratch / "t.png", Smooth(8, 8, Gentle));
  try {
    TraceThrough(ReadSceneFile(path), WithoutFiles(TraceMode::Prewarp));
    ADD_FAILURE() << "a mesh without texture coordinates was taken";
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()),
              path + ":9:9: content.space: " + scratch / "plain.obj" +
                  ": the mesh has no texture coordinates, which a content on the texture "
                  "needs (OBJ vt, glTF TEXCOORD_0, PLY s and t or u and v)");
  }
  scratch.Write("plain.obj",
                "v -1 5 0\nv 1 5 0\nv 1 5 2\nv -1 5 2\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\nf 1 3 4\n");
  const in_process::Traced some = TraceThrough(ReadSceneFile(path), WithoutFiles(TraceMode::Prewarp));
  ASSERT_FALSE(some.Warned.empty());
  EXPECT_NE(some.Warned.front().find("1 of the 2 triangles have no texture coordinates"), std::string::npos)
      << some.Warned.front();
}

// ---- A fisheye projector

// A fisheye projector of 180 degrees with a distortion, at the middle of a
// dome, lights it all: its prewarp thrown back gives the viewer's target
// at 38 dB or better on the pixels that every sample lights.
TEST(FisheyeProjector, RoundTrip) {
  const Picture target = Smooth(320, 240, Gentle);
  Inputs inputs;
  inputs.HasSurface = true;
  inputs.Surface = Dome(5, 0);
  inputs.Pictures = {nullptr, AsRead(target)};
  const std::string projector = R"([surface]
file = "dome.obj"
[projector]
position = [0.2, -0.1, 0.3]
look_at = [0.2, 0.4, 5]
lens = "fisheye"
fov = 190
distortion = [0.03, -0.004, 0.0005, -0.00003]
lens_shift = [0.01, -0.02]
resolution = [800, 800]
)";
  const std::string viewer = R"([viewer]
position = [0, -2.5, 1.4]
look_at = [0, 2, 3]
fov = 80
)";
  const in_process::Traced prewarp =
      TraceThrough(ParseScene(projector + viewer + "[output]\nsamples = 4\n", "fisheye.toml"),
                   WithoutFiles(TraceMode::Prewarp), inputs, 4);
  // No pixel outside the lens's image circle shows anything: in the map
  // its corner is NaN, its middle the viewer's picture.
  const Picture& thrown = prewarp.Written.at(0);
  EXPECT_EQ(thrown.Samples[0] + thrown.Samples[1] + thrown.Samples[2], 0);
  Collecting host;
  const WarpMapSetUp setUp = SetUpWarpMaps(
      ParseScene(projector + viewer + "[output]\nsamples = 4\n", "fisheye.toml"), inputs, host.Tells);
  const ProjectorMap map = TraceWarpMaps(setUp, host.Tells).at(0);
  EXPECT_TRUE(std::isnan(map.U[0]));
  EXPECT_EQ(map.Weight[0], 0.0F);
  const std::size_t middle = 400 * 800 + 400;
  EXPECT_FALSE(std::isnan(map.U[middle]));
  Inputs back;
  back.HasSurface = true;
  back.Surface = inputs.Surface;
  back.Pictures = {AsRead(thrown), nullptr};
  const in_process::Traced seen = TraceThrough(
      ParseScene(projector + viewer + "[output]\nwidth = 320\nheight = 240\nsamples = 4\n", "fisheye.toml"),
      Kept(TraceMode::Render), back, 4);
  const std::vector<bool> lit = FullyLit(seen.FilmOf(), 4);
  EXPECT_GT(static_cast<double>(Count(lit)) / static_cast<double>(lit.size()), 0.8);
  const double psnr = Psnr(target, seen.Written.at(0), lit);
  EXPECT_GE(psnr, 38.0);
  RecordProperty("fisheye_projector_round_trip_db", std::to_string(psnr));
}

}  // namespace

}  // namespace surfproj
