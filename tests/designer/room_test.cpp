// The room as the modeller made it: the same room from an OBJ file (Z up)
// and a GLB file (Y up, as glTF declares), in metres and in millimetres
// with surface.scale, renders the same picture; the scale warning fires
// for positions in millimetres on a mesh in metres and for none of the
// gallery's scenes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "designer/build_rig.h"
#include "designer/convert_mesh.h"
#include "designer/in_process.h"
#include "designer/scene_preview.h"
#include "media/design_error.h"
#include "media/picture_file.h"
#include "support/scratch_folder.h"
#include "trace/trace_scenes.h"

namespace surfproj {

namespace {

// A room 6 x 5 x 3 m with a pillar in it.
Mesh Room() {
  // The three sides differ in length, so a room with its axes swapped has another shape. The
  // pillar reaches from the floor to the full height of 3.
  Mesh mesh;
  trace_scenes::AddBox(mesh, {0, 0, 0}, {6, 5, 3});
  trace_scenes::AddBox(mesh, {2.5, 3.0, 0}, {3.0, 3.5, 3});
  return mesh;
}

// Binary mode keeps the bytes as they are. Text mode may translate line ends on some platforms,
// which would damage the GLB file.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Writes plain vertex and face lines, with each coordinate multiplied by `unit`: with 1000 the
// side of 6 becomes 6000.
void WriteObj(const Mesh& mesh, const std::string& path, double unit) {
  std::string text;
  char line[128];
  for (std::size_t v = 0; v < mesh.Vertices.size(); v += 3) {
    // Nine significant digits are enough to read back the same float when the unit is 1.
    std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", mesh.Vertices[v] * unit,
                  mesh.Vertices[v + 1] * unit, mesh.Vertices[v + 2] * unit);
    text += line;
  }
  for (std::size_t t = 0; t < mesh.Triangles.size(); t += 3) {
    // OBJ counts vertices from 1, the mesh from 0.
    text += "f " + std::to_string(mesh.Triangles[t] + 1) + " " + std::to_string(mesh.Triangles[t + 1] + 1) +
            " " + std::to_string(mesh.Triangles[t + 2] + 1) + "\n";
  }
  WriteText(path, text);
}

// The mesh as a binary glTF file, its coordinates turned Y up as glTF
// wants them: (x, y, z) of the scene is (x, z, -y) in the file.
void WriteGlb(const Mesh& mesh, const std::string& path) {
  std::vector<float> positions;
  // glTF requires the bounds of a position accessor, so they are gathered from the turned
  // coordinates and not from the mesh's own.
  float low[3] = {1e30F, 1e30F, 1e30F};
  float high[3] = {-1e30F, -1e30F, -1e30F};
  for (std::size_t v = 0; v < mesh.Vertices.size(); v += 3) {
    // The room's corner (6, 5, 3) is written as (6, 3, -5).
    const float p[3] = {mesh.Vertices[v], mesh.Vertices[v + 2], -mesh.Vertices[v + 1]};
    for (int k = 0; k < 3; ++k) {
      positions.push_back(p[k]);
      low[k] = std::min(low[k], p[k]);
      high[k] = std::max(high[k], p[k]);
    }
  }
  // Floats and indices take 4 bytes each. Positions come first in the one buffer and the indices
  // right after them, so this length is also the offset of the second buffer view.
  const std::size_t vertexBytes = positions.size() * 4;
  const std::size_t indexBytes = mesh.Triangles.size() * 4;
  char bounds[160];
  std::snprintf(bounds, sizeof bounds, "\"min\":[%.9g,%.9g,%.9g],\"max\":[%.9g,%.9g,%.9g]", low[0], low[1],
                low[2], high[0], high[1], high[2]);
  std::string json =
      "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
      "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
      "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" +
      std::to_string(positions.size() / 3) + ",\"type\":\"VEC3\"," + bounds +
      "},{\"bufferView\":1,\"componentType\":5125,\"count\":" + std::to_string(mesh.Triangles.size()) +
      ",\"type\":\"SCALAR\"}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" +
      std::to_string(vertexBytes) + "},{\"buffer\":0,\"byteOffset\":" + std::to_string(vertexBytes) +
      ",\"byteLength\":" + std::to_string(indexBytes) +
      "}],\"buffers\":[{\"byteLength\":" + std::to_string(vertexBytes + indexBytes) + "}]}";
  while (json.size() % 4 != 0) json += ' ';
  std::string bin(vertexBytes + indexBytes, '\0');
  std::memcpy(bin.data(), positions.data(), vertexBytes);
  std::memcpy(bin.data() + vertexBytes, mesh.Triangles.data(), indexBytes);
  const auto word = [](std::string& out, uint32_t value) {
    // The low byte goes first, as GLB wants its header words on any machine.
    for (int k = 0; k < 4; ++k) out += static_cast<char>(value >> (8 * k) & 0xFF);
  };
  std::string file;
  word(file, 0x46546C67);
  word(file, 2);
  // The length of the whole file: 12 bytes of file header, then each chunk with 8 bytes of its own
  // header before its data.
  word(file, static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  word(file, static_cast<uint32_t>(json.size()));
  word(file, 0x4E4F534A);
  file += json;
  word(file, static_cast<uint32_t>(bin.size()));
  word(file, 0x004E4942);
  file += bin;
  WriteText(path, file);
}

// `unit` scales only the positions and aim points. The throw ratio, lens shift and angle have no
// length in them and stay the same.
std::string SceneText(const std::string& surface, const std::string& surfaceKeys, double unit) {
  char centres[512];
  std::snprintf(centres, sizeof centres,
                "[projector]\nposition = [%g, %g, %g]\nimage = \"picture.ppm\"\nlook_at = [%g, %g, %g]\n"
                "throw_ratio = 0.7\nlens_shift = [0.0, 0.2]\nresolution = [1280, 800]\n\n"
                "[viewer]\nposition = [%g, %g, %g]\nlook_at = [%g, %g, %g]\nfov = 70\n\n",
                3 * unit, 0.4 * unit, 1.2 * unit, 3.5 * unit, 5 * unit, 1.5 * unit, 5.2 * unit, 0.6 * unit,
                1.6 * unit, 2 * unit, 5 * unit, 1.2 * unit);
  return "[surface]\nfile = \"" + surface + "\"\n" + surfaceKeys + "\n" + centres +
         "[output]\nwidth = 240\nheight = 180\nsamples = 1\nfilter = \"nearest\"\n";
}

struct Rendered {
  Picture Output;
  Warnings Warned;
  Warnings Notes;
};

// The scene's render through the pipeline, with the warnings and notes
// told on the way (those of the surface, then of the cameras).
Rendered RenderScene(const std::string& path) {
  const DesignScene scene = ReadSceneFile(path);
  const in_process::Traced traced =
      in_process::TraceThrough(scene, in_process::WithoutFiles(TraceMode::Render));
  return Rendered{traced.Written.at(0), traced.Warned, traced.Notes};
}

double ShareThatDiffers(const Picture& a, const Picture& b) {
  // A mismatch is reported but does not stop the function, so the loop checks its range against b
  // as well.
  EXPECT_EQ(a.Samples.size(), b.Samples.size());
  std::size_t differ = 0;
  const std::size_t pixels = a.Samples.size() / 3;
  for (std::size_t p = 0; p < pixels && 3 * p < b.Samples.size(); ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (a.Samples[3 * p + c] != b.Samples[3 * p + c]) {
        ++differ;
        // A pixel counts once, however many of its channels differ. At 240 x 180, a share of 0.001
        // is 43 pixels.
        break;
      }
    }
  }
  return static_cast<double>(differ) / static_cast<double>(pixels);
}

bool SaysScale(const Warnings& warned) {
  for (const std::string& text : warned) {
    if (text.find("surface.scale") != std::string::npos) return true;
  }
  return false;
}

// Each test gets its own folder with the picture and three files of the same room: OBJ in metres,
// OBJ in millimetres and GLB. folder_ is constructed before SetUp runs.
class RoomFiles : public testing::Test {
 protected:
  void SetUp() override {
    Picture picture{64, 40, 3, {}, 8, {}};
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Two ramps and a checkerboard of 8-pixel squares, so pixels taken from elsewhere in the
        // picture show as different. The ramps end at 252 and 234 and fit a byte.
        picture.Samples.insert(picture.Samples.end(),
                               {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6),
                                static_cast<uint8_t>((x / 8 + y / 8) % 2 * 255)});
      }
    }
    WritePicture(folder_ / "picture.ppm", picture);
    WriteObj(Room(), folder_ / "room.obj", 1);
    WriteObj(Room(), folder_ / "room-mm.obj", 1000);
    WriteGlb(Room(), folder_ / "room.glb");
  }
  // The scene is written beside the meshes and the picture, which it names without a folder. The
  // path returned goes to RenderScene.
  std::string Scene(const std::string& name, const std::string& text) {
    WriteText(folder_ / name, text);
    return folder_ / name;
  }
  ScratchFolder folder_;
};

TEST_F(RoomFiles, AxesAndUnitsGiveTheSamePicture) {
  const Rendered metres = RenderScene(Scene("obj.toml", SceneText("room.obj", "", 1)));
  // The text after << is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(metres.Warned.empty()) << metres.Warned.front();
  EXPECT_TRUE(metres.Notes.empty());
  // Counts samples that are not zero. Without this check, pictures that are wholly black would
  // agree with each other and pass the comparisons below.
  std::size_t lit = 0;
  for (const uint8_t v : metres.Output.Samples) lit += v != 0 ? 1 : 0;
  EXPECT_GT(lit, metres.Output.Samples.size() / 3);

  const Rendered glb = RenderScene(Scene("glb.toml", SceneText("room.glb", "", 1)));
  ASSERT_EQ(glb.Notes.size(), 1U);
  EXPECT_NE(glb.Notes[0].find("Y up"), std::string::npos) << glb.Notes[0];
  EXPECT_LE(ShareThatDiffers(metres.Output, glb.Output), 0.001);

  // The scale applies to the mesh alone: 6000 * 0.001 is 6 again, while the centres are given in
  // metres and stay put.
  const Rendered millimetres = RenderScene(Scene("mm.toml", SceneText("room-mm.obj", "scale = 0.001", 1)));
  EXPECT_TRUE(millimetres.Warned.empty());
  EXPECT_LE(ShareThatDiffers(metres.Output, millimetres.Output), 0.001);

  // A transform after the scale: the room moved 10 m along x and the
  // centres with it.
  const std::string moved =
      SceneText("room.obj", "transform = [[1, 0, 0, 10], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]", 1);
  std::string shifted = moved;
  // Only the first number after each bracket, the x, is raised: 3 becomes 13.000000. The search
  // goes on one character past the last match, so it finds the projector's and the viewer's keys
  // in turn, and neither key occurs in the transform.
  for (const char* key : {"position = [", "look_at = ["}) {
    for (std::size_t at = shifted.find(key); at != std::string::npos; at = shifted.find(key, at + 1)) {
      const std::size_t number = at + std::strlen(key);
      const std::size_t comma = shifted.find(',', number);
      const double x = std::stod(shifted.substr(number, comma - number)) + 10;
      shifted.replace(number, comma - number, std::to_string(x));
    }
  }
  const Rendered transformed = RenderScene(Scene("moved.toml", shifted));
  EXPECT_LE(ShareThatDiffers(metres.Output, transformed.Output), 0.001);

  // glTF's own axes kept: the room stands on its side, the picture differs.
  const Rendered kept = RenderScene(Scene("kept.toml", SceneText("room.glb", "up = \"z\"", 1)));
  // With the axes kept nothing is turned, so there is no note about Y up either.
  EXPECT_TRUE(kept.Notes.empty());
  EXPECT_GT(ShareThatDiffers(metres.Output, kept.Output), 0.1);
}

TEST_F(RoomFiles, ScaleWarningNamesTheFiguresAndTheKey) {
  // Positions in millimetres, the mesh in metres.
  const Rendered wrong = RenderScene(Scene("wrong.toml", SceneText("room.obj", "", 1000)));
  ASSERT_TRUE(SaysScale(wrong.Warned));
  EXPECT_NE(
      wrong.Warned.front().find(
          "surface.scale: the projector stands 3.25e+03 from the surface's box, more than 100 times the "
          "box's size (8.37)"),
      std::string::npos)
      << wrong.Warned.front();
  // The mesh in millimetres, the positions in metres: the centres stand
  // inside its box, but their axes meet it a thousand times farther off
  // than they stand apart.
  const Rendered small = RenderScene(Scene("small.toml", SceneText("room-mm.obj", "", 1)));
  ASSERT_TRUE(SaysScale(small.Warned));
  EXPECT_EQ(
      small.Warned.front().substr(small.Warned.front().find("surface.scale")),
      "surface.scale: the projector's axis meets the surface 5.04e+03 away, more than 1000 times the "
      "distance between the projector and the viewer (2.24): are the mesh and the positions in the same "
      "units? (surface.scale multiplies the mesh's coordinates)");
  // Both in millimetres: spaced alike, but farther than any room, dome or
  // facade in metres.
  const Rendered both = RenderScene(Scene("both.toml", SceneText("room-mm.obj", "", 1000)));
  ASSERT_TRUE(SaysScale(both.Warned));
  EXPECT_EQ(both.Warned.front().substr(both.Warned.front().find("surface.scale")),
            "surface.scale: the viewer's axis meets the surface 5.46e+03 away, farther than a room, dome or "
            "facade reaches (2000 in the scene's metres): are the mesh and the positions in metres? "
            "(surface.scale multiplies the mesh's coordinates: 0.001 for a mesh in millimetres)");
  const Rendered far = RenderScene(Scene("far.toml", SceneText("room.obj", "scale = 1e-5", 1)));
  ASSERT_TRUE(SaysScale(far.Warned));
  EXPECT_NE(
      far.Warned.front().find("3:9: surface.scale: the surface's box (size 8.37e-05) is smaller than 1/1000 "
                              "of the distance between the projector and the viewer (2.24)"),
      std::string::npos)
      << far.Warned.front();
}

// A field of view under 3.2 given as fov reads as radians: a warning told
// when the rig is built, naming the key; a throw ratio's narrow field
// (20: 2.9 degrees) is not one.
TEST_F(RoomFiles, AFieldOfViewInRadiansIsWarned) {
  std::string text = SceneText("room.obj", "", 1);
  text.replace(text.find("fov = 70"), 8, "fov = 1.22");
  const Rendered radians = RenderScene(Scene("radians.toml", text));
  ASSERT_EQ(radians.Warned.size(), 1U);
  EXPECT_EQ(radians.Warned[0], folder_ / "radians.toml" +
                                   ":15:7: viewer.fov: 1.22 looks like radians: degrees are meant; 1.22 rad "
                                   "is 69.9 degrees");
  text.replace(text.find("throw_ratio = 0.7"), 17, "throw_ratio = 20");
  text.replace(text.find("fov = 1.22"), 10, "fov = 3.2");
  const Rendered narrow = RenderScene(Scene("narrow.toml", text));
  for (const std::string& warning : narrow.Warned)
    EXPECT_EQ(warning.find("radians"), std::string::npos) << warning;
}

TEST_F(RoomFiles, ConvertMeshTurnsAndScalesAlike) {
  const MeshConversion obj = ConvertMeshToDxf(folder_ / "room.obj", folder_ / "a.dxf", 1000);
  EXPECT_TRUE(obj.Notes.empty());
  const MeshConversion glb = ConvertMeshToDxf(folder_ / "room.glb", folder_ / "b.dxf", 1000);
  ASSERT_EQ(glb.Notes.size(), 1U);
  EXPECT_NE(glb.Notes[0].find("; --up z keeps the file's axes"), std::string::npos) << glb.Notes[0];
  // The texts must match exactly, so the turned GLB has to give the same coordinates and the same
  // order of faces as the OBJ.
  EXPECT_EQ(glb.Text, obj.Text);
  const MeshConversion kept = ConvertMeshToDxf(folder_ / "room.glb", folder_ / "c.dxf", 1000, {"z", 1});
  EXPECT_TRUE(kept.Notes.empty());
  EXPECT_NE(kept.Text, obj.Text);
  const MeshConversion scaled = ConvertMeshToDxf(folder_ / "room.obj", folder_ / "d.dxf", 1000, {"", 1000});
  // Scaling moves the corners but neither adds nor drops a face.
  EXPECT_EQ(scaled.Faces, obj.Faces);
  EXPECT_NE(scaled.Text.find("\r\n6000\r\n"), std::string::npos);  // the room's 6 m as 6000
  // Neither x as the up axis nor a scale of 0 is accepted.
  for (const ConversionPlacement& bad : {ConversionPlacement{"x", 1}, ConversionPlacement{"", 0}}) {
    EXPECT_THROW(ConvertMeshToDxf(folder_ / "room.obj", folder_ / "e.dxf", 1000, bad), DesignError);
  }
}

TEST(GalleryScale, NoGalleryScaleWarns) {
  for (const char* name :
       {"vault/vault.toml", "vault2/vault2.toml", "vault2/roundtrip.toml", "corner/corner.toml",
        "dome/dome.toml", "dome3/dome3.toml", "dome3/roundtrip.toml", "warpmap/dome-maps.toml",
        "warpmap/seen20.toml", "calibrated/scene.toml", "calibrated/calibrated.toml"}) {
    const DesignScene scene = ReadSceneFile(std::string(SURFPROJ_SOURCE_DIR) + "/examples/designer/" + name);
    // The preview's rig: it needs no picture that the scene may lack.
    PreviewRequest request;
    request.Files = false;
    in_process::Collecting host;
    const Rig rig = BuildRig(scene, PlanPreview(scene, request).Rig, {}, host.Tells);
    EXPECT_FALSE(SaysScale(host.Warned)) << name;
  }
}

}  // namespace

}  // namespace surfproj
