// The map files against readers of their own layouts: the PFM's header,
// byte order and both row orders, read back; its bad inputs; ffmpeg's
// maps' nearest columns and rows and their value for a pixel that shows
// nothing; the dome players' mesh, its node order and its values against
// the map interpolated at the nodes and its dark nodes as interpolating
// readers take them; the ST map read back by ffmpeg; the PFM read by
// netpbm; the weights for players that multiply encoded values; the same
// bytes on a pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "media/design_error.h"
#include "support/scratch_folder.h"
#include "warpmap/map_formats.h"
#include "warpmap/map_registry.h"

namespace surfproj {

namespace {

// A small map with a gradient in u and v, a pixel that shows nothing at the
// top left and a weight that falls off to the right.
ProjectorMap SmallMap(int32_t width = 6, int32_t height = 4) {
  ProjectorMap map;
  map.Name = "p1";
  map.Width = width;
  map.Height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool shows = !(x == 0 && y == 0);
      map.U.push_back(shows ? 0.1 + 0.8 * (x + 0.5) / width : NAN);
      map.V.push_back(shows ? 0.2 + 0.5 * (y + 0.5) / height + 0.01 * x : NAN);
      map.Weight.push_back(shows ? 1.0f - 0.1f * static_cast<float>(x) : 0.0f);
    }
  }
  return map;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

float FloatAt(const std::vector<uint8_t>& bytes, std::size_t at) {
  uint32_t bits = 0;
  for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(bytes[at + k]) << (8 * k);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

TEST(Pfm, HeaderLittleEndianAndBothRowOrders) {
  const ProjectorMap map = SmallMap();
  const std::string header = "PF\n6 4\n-1.0\n";
  for (const PfmRows rows : {PfmRows::TopFirst, PfmRows::BottomFirst}) {
    const std::vector<uint8_t> bytes = EncodePfm(map, rows);
    ASSERT_EQ(Text(bytes).substr(0, header.size()), header);
    ASSERT_EQ(bytes.size(), header.size() + 6 * 4 * 12);
    // The first stored pixel: the top left (which shows nothing) or the
    // bottom left.
    const float u = FloatAt(bytes, header.size());
    const float w = FloatAt(bytes, header.size() + 8);
    if (rows == PfmRows::TopFirst) {
      EXPECT_TRUE(std::isnan(u));
      EXPECT_TRUE(std::isnan(FloatAt(bytes, header.size() + 4)));
      EXPECT_EQ(w, 0.0f);
    } else {
      EXPECT_EQ(u, static_cast<float>(map.U[18]));
      EXPECT_EQ(FloatAt(bytes, header.size() + 4), static_cast<float>(map.V[18]));
      EXPECT_EQ(w, 1.0f);
    }
    const ProjectorMap back = DecodePfm("m.pfm", bytes.data(), bytes.size(), rows);
    ASSERT_EQ(back.Width, 6);
    ASSERT_EQ(back.Height, 4);
    for (std::size_t p = 0; p < map.U.size(); ++p) {
      if (std::isnan(map.U[p])) {
        EXPECT_TRUE(std::isnan(back.U[p]) && std::isnan(back.V[p]));
        continue;
      }
      EXPECT_EQ(back.U[p], static_cast<float>(map.U[p])) << p;
      EXPECT_EQ(back.V[p], static_cast<float>(map.V[p])) << p;
      EXPECT_EQ(back.Weight[p], map.Weight[p]) << p;
    }
  }
}

// The PFM that warpmap writes by default, read by netpbm's pfmtopam, which
// stores the first row of a PFM as the picture's bottom (as netpbm defines
// PFM, and as readers that follow netpbm take it): the PAM it gives, rows
// from the top, is the map from the top. A map that shows everywhere, so
// that every value is a number pfmtopam scales.
TEST(Pfm, NetpbmReadsTheDefaultRowsAsTheMapsRows) {
  ProjectorMap map = SmallMap(5, 3);
  map.U[0] = 0.05;
  map.V[0] = 0.15;
  map.Weight[0] = 0.5f;
  const MapFileOptions defaults;
  const std::vector<MapFile> files = FindMapFormat("pfm")->Write({map}, 5, 3, defaults);
  ASSERT_EQ(files.size(), 1u);
  const ScratchFolder scratch;
  scratch.Write("p1.pfm", Text(files[0].Bytes));
  const std::string command = "pfmtopam -maxval=65535 '" + scratch / "p1.pfm" + "' > '" + scratch / "p1.pam" +
                              "' 2> '" + scratch / "err.txt" + "'";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << "pfmtopam (netpbm, tools/install-deps.sh tests): " << scratch.Read("err.txt");
  const std::string pam = scratch.Read("p1.pam");
  const std::size_t body = pam.find("ENDHDR\n");
  ASSERT_NE(body, std::string::npos) << pam;
  ASSERT_EQ(pam.size() - body - 7, 5u * 3 * 3 * 2);
  const auto sample = [&](std::size_t k) {
    return static_cast<uint8_t>(pam[body + 7 + 2 * k]) * 256 + static_cast<uint8_t>(pam[body + 8 + 2 * k]);
  };
  for (std::size_t p = 0; p < map.U.size(); ++p) {
    EXPECT_NEAR(sample(3 * p), map.U[p] * 65535, 1.0) << p;
    EXPECT_NEAR(sample(3 * p + 1), map.V[p] * 65535, 1.0) << p;
    EXPECT_NEAR(sample(3 * p + 2), map.Weight[p] * 65535, 1.0) << p;
  }
}

TEST(Pfm, BigEndianAndNaNWeightsAreRead) {
  // One pixel, big-endian (positive scale): u 0.25, v 0.5, weight NaN.
  std::string file = "PF\n1 1\n1.0\n";
  for (const float value : {0.25f, 0.5f, NAN}) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(bits >> shift));
  }
  const auto* data = reinterpret_cast<const uint8_t*>(file.data());
  const ProjectorMap map = DecodePfm("b.pfm", data, file.size(), PfmRows::TopFirst);
  EXPECT_EQ(map.U[0], 0.25);
  EXPECT_EQ(map.V[0], 0.5);
  EXPECT_EQ(map.Weight[0], 1.0f);  // a map without weights
}

TEST(Pfm, BadFilesGiveOneLineNamingTheFault) {
  const std::string good = Text(EncodePfm(SmallMap(2, 1), PfmRows::TopFirst));
  const auto withFloat = [&good](std::size_t index, float value) {
    std::string text = good;
    std::memcpy(&text[text.size() - 24 + 4 * index], &value, 4);
    return text;
  };
  struct Case {
    std::string Bytes;
    std::string Message;
  };
  const Case cases[] = {
      {"", "m.pfm: header: not a PFM file (it does not start with 'PF')"},
      {"P6\n1 1\n255\n", "m.pfm: header: not a PFM file (it does not start with 'PF')"},
      {"Pf\n1 1\n-1.0\n0000",
       "m.pfm: header: a one-channel PFM ('Pf'); a map has three channels (u, v, weight: 'PF')"},
      {"PF\n0 1\n-1.0\n", "m.pfm: header: the width, '0', is not a whole number from 1 to 30000"},
      {"PF\n2 x\n-1.0\n", "m.pfm: header: the height, 'x', is not a whole number from 1 to 30000"},
      {"PF\n2 1\n0\n", "m.pfm: header: the scale, '0', is not a number other than 0"},
      {"PF\n2 1\n-1.0", "m.pfm: header: it ends before the pixels"},
      // A header without its last blank, with CR LF line ends, with a
      // scale too long to read, with bytes that are not text: the cause.
      {good.substr(0, 11) + good.substr(12),
       "m.pfm: header: no blank after the scale, '-1.0': the header ends with one blank (a line feed) before "
       "the pixels"},
      {"PF\r\n2 1\r\n-1.0\r\n" + good.substr(12),
       "m.pfm: header: its lines end in CR LF: the header ends with one blank (a line feed alone) before the "
       "pixels"},
      {"PF\n2 1\n-1" + std::string(39, '0') + "\n" + good.substr(12),
       "m.pfm: header: the scale, '-1" + std::string(30, '0') + "...', is longer than 32 characters"},
      {"PF\n\x01\x80 1\n-1.0\n",
       "m.pfm: header: the width, '\\x01\\x80', is not a whole number from 1 to 30000"},
      {"PF\n2 1\n-1.0x\n" + good.substr(12),
       "m.pfm: header: the scale, '-1.0x', is not a number other than 0"},
      // A header that promises far more than the file holds: refused
      // before anything of that size is allocated.
      {"PF\n30000 30000\n-1.0\n", "m.pfm: header: 30000 x 30000 pixels is larger than 100 Mpixel"},
      {"PF\n9000 9000\n-1.0\n" + std::string(10, '\0'),
       "m.pfm: truncated: 9000 x 9000 pixels of three float32 need 972000000 bytes after the header, it has "
       "10"},
      {good.substr(0, good.size() - 5),
       "m.pfm: truncated: 2 x 1 pixels of three float32 need 24 bytes after the header, it has 19"},
      {good + "x",
       "m.pfm: too long: 2 x 1 pixels of three float32 need 24 bytes after the header, it has 25"},
      {withFloat(3, NAN),
       "m.pfm: pixel (1, 0) from the top left: u and v must both be NaN (nothing shown) or both "
       "numbers"},
      {withFloat(4, INFINITY), "m.pfm: pixel (1, 0) from the top left: u or v is infinite"},
      {withFloat(5, -0.5f),
       "m.pfm: pixel (1, 0) from the top left: the weight, -0.500000, is not in 0 .. 1000 (a gain)"},
      {withFloat(5, 1500.0f),
       "m.pfm: pixel (1, 0) from the top left: the weight, 1500.000000, is not in 0 .. 1000 (a gain)"},
  };
  for (const Case& c : cases) {
    try {
      DecodePfm("m.pfm", reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size(), PfmRows::TopFirst);
      ADD_FAILURE() << "accepted: " << c.Message;
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), c.Message);
    }
  }
}

// The 16-bit values of a P5 PGM with maxval 65535, after its header.
std::vector<int> PgmValues(const std::vector<uint8_t>& bytes, const std::string& header) {
  EXPECT_EQ(Text(bytes).substr(0, header.size()), header);
  std::vector<int> values;
  for (std::size_t at = header.size(); at + 1 < bytes.size(); at += 2)
    values.push_back(bytes[at] * 256 + bytes[at + 1]);
  return values;
}

TEST(FfmpegMaps, NearestColumnAndRowAndOnePastForNothing) {
  ProjectorMap map = SmallMap(4, 1);
  // The content's edges, a value just below a pixel boundary that float32
  // rounds onto it, and one that float32 keeps below.
  map.U = {NAN, 0.0, 1.0, 0.25};
  map.V = {NAN, 0.5 - 1e-12, 1.0, 0.5 - 1e-6};
  map.Weight = {0, 1, 1, 1};
  const FfmpegMaps maps = EncodeFfmpegMaps(map, 10, 4);
  EXPECT_EQ(PgmValues(maps.X, "P5\n4 1\n65535\n"), (std::vector<int>{10, 0, 9, 2}));
  EXPECT_EQ(PgmValues(maps.Y, "P5\n4 1\n65535\n"), (std::vector<int>{4, 2, 3, 1}));
  // Every pixel is the one that a nearest pick of the PFM's values takes,
  // in double: floor(u x W) of what the file holds.
  const std::vector<uint8_t> pfm = EncodePfm(map, PfmRows::BottomFirst);
  const ProjectorMap read = DecodePfm("m.pfm", pfm.data(), pfm.size(), PfmRows::BottomFirst);
  const std::vector<int> xs = PgmValues(maps.X, "P5\n4 1\n65535\n");
  const std::vector<int> ys = PgmValues(maps.Y, "P5\n4 1\n65535\n");
  for (std::size_t p = 1; p < 4; ++p) {
    EXPECT_EQ(xs[p], std::min(9, static_cast<int>(std::floor(read.U[p] * 10)))) << p;
    EXPECT_EQ(ys[p], std::min(3, static_cast<int>(std::floor(read.V[p] * 4)))) << p;
  }
}

TEST(Mesh, NodesBottomRowFirstAndTheMapInterpolatedThere) {
  const ProjectorMap map = SmallMap(8, 6);
  const int32_t nx = 5, ny = 4;
  const std::vector<MeshNode> nodes = MeshNodes(map, nx, ny);
  const std::string text = EncodeMesh(nodes, nx, ny);
  std::istringstream in(text);
  int kind = 0, readX = 0, readY = 0;
  in >> kind >> readX >> readY;
  ASSERT_EQ(kind, 2);
  ASSERT_EQ(readX, nx);
  ASSERT_EQ(readY, ny);
  const double aspect = 8.0 / 6.0;
  for (int32_t j = 0; j < ny; ++j) {
    for (int32_t i = 0; i < nx; ++i) {
      double x, y, u, v, w;
      ASSERT_TRUE(in >> x >> y >> u >> v >> w);
      EXPECT_NEAR(x, aspect * (-1 + 2.0 * i / (nx - 1)), 1e-8);
      EXPECT_NEAR(y, -1 + 2.0 * j / (ny - 1), 1e-8);
      // The node's place in pixels from the top left, and the map there
      // between the four pixel centres around it (held at the border).
      const double px = std::min(std::max(8.0 * i / (nx - 1) - 0.5, 0.0), 7.0);
      const double py = std::min(std::max(6.0 * (1 - static_cast<double>(j) / (ny - 1)) - 0.5, 0.0), 5.0);
      if (i == 0 && j == ny - 1) {
        // The top left pixel shows nothing; its neighbours' values are
        // not taken either: the node is dark.
        EXPECT_EQ(w, 0.0);
        continue;
      }
      // The map is linear in x and y, so interpolation gives it exactly.
      const double wantU = 0.1 + 0.8 * (px + 0.5) / 8;
      const double wantV = 0.2 + 0.5 * (py + 0.5) / 6 + 0.01 * px;
      const double wantW = 1.0 - 0.1 * px;
      EXPECT_NEAR(u, wantU, 1e-7) << i << "," << j;
      EXPECT_NEAR(v, 1 - wantV, 1e-7) << i << "," << j;  // v = 0 at the content's bottom
      EXPECT_NEAR(w, wantW, 1e-6) << i << "," << j;
    }
  }
  double extra;
  EXPECT_FALSE(in >> extra);
}

// A node that shows nothing carries the u, v of its nearest node that shows
// something and i = 0. Interpolating readers take a cell's corners: the
// cluster toolkit's dome-mesh reader (SGCT, correction/paulbourke.cpp)
// interpolates u, v and i across every cell, so a dark node at u = v = 0
// drags the content's corner into the cells at the picture's edge; the
// game engine's dome reader (KX_Dome.cpp) skips a quad with a node of
// i < 0, and a planetarium viewer's reader (WarpMeshReader.java) takes u,
// v outside 0 .. 1 as unused: no node is either. Maps whose dark pixels
// lie at a side, in a corner and in a hole.
TEST(Mesh, DarkNodesCarryTheirNearestLitNodesCoordinates) {
  const struct {
    const char* Name;
    std::function<bool(int32_t x, int32_t y)> Dark;
  } cases[] = {
      {"left side", [](int32_t x, int32_t) { return x < 7; }},
      {"corner", [](int32_t x, int32_t y) { return x + y < 12; }},
      {"hole", [](int32_t x, int32_t y) { return (x - 12) * (x - 12) + (y - 9) * (y - 9) < 25; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ProjectorMap map = SmallMap(24, 18);
    for (int32_t y = 0; y < 18; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const std::size_t p = static_cast<std::size_t>(y * 24 + x);
        const bool dark = c.Dark(x, y) || (x == 0 && y == 0);
        map.U[p] = dark ? NAN : 0.3 + 0.6 * (x + 0.5) / 24;
        map.V[p] = dark ? NAN : 0.2 + 0.7 * (y + 0.5) / 18;
        map.Weight[p] = dark ? 0.0f : 0.8f;
      }
    }
    const int32_t nx = 13, ny = 10;
    const std::vector<MeshNode> nodes = MeshNodes(map, nx, ny);
    std::vector<std::size_t> lit;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      if (nodes[k].I > 0) lit.push_back(k);
    }
    ASSERT_FALSE(lit.empty());
    ASSERT_LT(lit.size(), nodes.size());
    int dark = 0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const MeshNode& node = nodes[k];
      EXPECT_GE(node.I, 0.0);
      EXPECT_TRUE(node.U >= 0 && node.U <= 1 && node.V >= 0 && node.V <= 1) << k;
      if (node.I > 0) continue;
      ++dark;
      // The nearest lit node by brute force (in grid steps); the node
      // carries the u, v of one at that distance.
      const auto distance = [nx](std::size_t a, std::size_t b) {
        const long dx = static_cast<long>(a % nx) - static_cast<long>(b % nx);
        const long dy = static_cast<long>(a / nx) - static_cast<long>(b / nx);
        return dx * dx + dy * dy;
      };
      long nearest = -1;
      for (const std::size_t l : lit) {
        if (nearest < 0 || distance(k, l) < nearest) nearest = distance(k, l);
      }
      bool carried = false;
      for (const std::size_t l : lit) {
        carried = carried || (distance(k, l) == nearest && nodes[l].U == node.U && nodes[l].V == node.V);
      }
      EXPECT_TRUE(carried) << "node " << k % nx << ", " << k / nx;
    }
    EXPECT_GT(dark, 0);
    // Across each cell with a dark corner, as an interpolating reader draws
    // it, u and v stay among the lit content's (no drag to the corner, 0,
    // 0): at least the smallest lit u, v less a cell's step of the content.
    double leastU = 1, leastV = 1;
    for (const std::size_t l : lit) {
      leastU = std::min(leastU, nodes[l].U);
      leastV = std::min(leastV, nodes[l].V);
    }
    for (int32_t j = 0; j + 1 < ny; ++j) {
      for (int32_t i = 0; i + 1 < nx; ++i) {
        for (const double t : {0.25, 0.5, 0.75}) {
          const MeshNode& a = nodes[static_cast<std::size_t>(j * nx + i)];
          const MeshNode& b = nodes[static_cast<std::size_t>((j + 1) * nx + i + 1)];
          EXPECT_GE(a.U * (1 - t) + b.U * t, leastU - 1e-12);
          EXPECT_GE(a.V * (1 - t) + b.V * t, leastV - 1e-12);
        }
      }
    }
  }
}

TEST(Mesh, DefaultGridKeepsTheAspect) {
  int32_t nx = 0, ny = 0;
  DefaultMeshGrid(1920, 1080, nx, ny);
  EXPECT_EQ(nx, 64);
  EXPECT_EQ(ny, 36);
  DefaultMeshGrid(1280, 800, nx, ny);
  EXPECT_EQ(ny, 40);
  DefaultMeshGrid(100, 100000, nx, ny);
  EXPECT_EQ(ny, MaxMeshSide);
}

// The ST map as compositing tools read it: u and v in R and G (v from the
// bottom), the weight in the fourth channel, which they take as alpha
// (openfx-misc Distortion.cpp:3654 reads the map's alpha), 0 there where
// nothing shows, and B, which they do not read, 0; read by ffmpeg.
TEST(Stmap, FfmpegReadsUAndVFromTheBottomAndTheWeightAsAlpha) {
  const ScratchFolder scratch;
  const ProjectorMap map = SmallMap();
  const std::vector<uint8_t> png = EncodeStmap(map);
  scratch.Write("st.png", Text(png));
  const std::string command = "ffmpeg -v error -y -i '" + scratch / "st.png" +
                              "' -f rawvideo -pix_fmt rgba64be '" + scratch / "st.raw" + "'";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << "ffmpeg (tools/install-deps.sh tests) could not read the ST map";
  const std::string raw = scratch.Read("st.raw");
  ASSERT_EQ(raw.size(), 8u * 6 * 4);
  const auto value = [&raw](std::size_t p, int c) {
    return static_cast<uint8_t>(raw[8 * p + 2 * c]) * 256 + static_cast<uint8_t>(raw[8 * p + 2 * c + 1]);
  };
  EXPECT_EQ(value(0, 3), 0);  // shows nothing: transparent
  for (std::size_t p = 1; p < map.U.size(); ++p) {
    EXPECT_EQ(value(p, 0), std::lround(map.U[p] * 65535)) << p;
    EXPECT_EQ(value(p, 1), std::lround((1 - map.V[p]) * 65535)) << p;
    EXPECT_EQ(value(p, 2), 0) << p;
    EXPECT_EQ(value(p, 3), std::lround(map.Weight[p] * 65535.0)) << p;
  }
}

// The ST map says that its values are linear (a gAMA of 1.0 right after
// the header), so that a reader that honours it does not decode them as
// sRGB: u = 0.501 would read as 0.215.
TEST(Stmap, TellsItsValuesAreLinear) {
  const std::vector<uint8_t> png = EncodeStmap(SmallMap());
  ASSERT_GT(png.size(), 49u);
  EXPECT_EQ(png[25], 6) << "colour type: RGBA";
  EXPECT_EQ(png[24], 16) << "bits a sample";
  EXPECT_EQ(Text(png).substr(33, 12), std::string("\0\0\0\x04gAMA\0\x01\x86\xA0", 12));
  // Its CRC, of the type and the data.
  EXPECT_EQ(Text(png).substr(45, 4), "\x31\xE8\x96\x5F");
  EXPECT_EQ(Text(png).find("sRGB"), std::string::npos);
  // pngcheck checks every chunk's CRC and reads the gamma.
  const ScratchFolder scratch;
  scratch.Write("st.png", Text(png));
  const std::string command =
      "pngcheck -v '" + scratch / "st.png" + "' > '" + scratch / "seen.txt" + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << "pngcheck (tools/install-deps.sh tests): " << scratch.Read("seen.txt");
  const std::string seen = scratch.Read("seen.txt");
  EXPECT_NE(seen.find("64-bit RGB+alpha"), std::string::npos) << seen;
  EXPECT_NE(seen.find("chunk gAMA at offset 0x00025, length 4: 1.0000"), std::string::npos) << seen;
  int32_t channels = 0;
  const std::vector<float> read = DecodeLinearPicture("st.png", png, 6, 4, channels);
  EXPECT_EQ(channels, 3);
  EXPECT_NEAR(read[3 * 7], SmallMap().U[7], 1.0 / 65535);
}

// Encoded weights, for players that multiply the sRGB-encoded pixel: each
// is the linear gain's sRGB encoding and reads back as the gain; for a
// pure power curve that is exact, and through the sRGB curve the encoded
// pixel times it is the linear share within the figures the manual gives
// (7.4 levels of 255 at worst, 3.3 for a gain of 0.5), where the linear
// weight is far off (grey 128 shared 50/50 gives 48% of the light meant).
TEST(Weights, EncodedWeightsGiveTheLinearShareOfAnEncodedPixel) {
  const auto encode = [](double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  };
  const auto decode = [](double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); };
  for (const float gain : {0.0f, 0.001f, 0.05f, 0.25f, 0.5f, 0.9f, 1.0f, 2.5f, MaxMapGain}) {
    EXPECT_NEAR(EncodedWeight(gain), encode(gain), 1e-6 * std::max(1.0f, EncodedWeight(gain))) << gain;
    EXPECT_NEAR(LinearWeight(EncodedWeight(gain)), gain, 1e-5 * std::max(1.0f, gain)) << gain;
  }
  const struct {
    float Least, Most;
    double Worst;
  } spans[] = {{0.0f, 1.0f, 7.5}, {0.25f, 1.0f, 5.5}, {0.5f, 0.5f, 3.3}};
  for (const auto& span : spans) {
    double worst = 0;
    for (float gain = span.Least; gain <= span.Most + 1e-6f; gain += 0.001f) {
      const double weight = EncodedWeight(gain);
      for (int level = 0; level < 256; ++level) {
        const double e = level / 255.0;
        const double got = encode(decode(weight * e)) * 255;
        const double meant = encode(gain * decode(e)) * 255;
        worst = std::max(worst, std::abs(got - meant));
      }
    }
    EXPECT_LT(worst, span.Worst) << span.Least << " .. " << span.Most;
  }
  // Two projectors sharing grey 128 half and half.
  const double meant = 0.5 * decode(128 / 255.0);
  EXPECT_NEAR(decode(0.5 * 128 / 255.0) / meant, 0.48, 0.01) << "a linear weight on the encoded pixel";
  EXPECT_NEAR(decode(EncodedWeight(0.5f) * 128 / 255.0) / meant, 1.0, 0.04) << "the encoded weight";
  // A map's weights, not its offsets, and back.
  ProjectorMap map = SmallMap(3, 1);
  map.Offset = {0.0f, 0.02f, 0.02f};
  const ProjectorMap encoded = WeightsFor(map, MapWeights::Encoded);
  EXPECT_EQ(encoded.Offset, map.Offset);
  EXPECT_EQ(encoded.Weight[1], EncodedWeight(map.Weight[1]));
  EXPECT_EQ(WeightsFor(map, MapWeights::Linear).Weight, map.Weight);
  ProjectorMap back = encoded;
  LinearWeights(back, MapWeights::Encoded);
  for (std::size_t p = 0; p < 3; ++p) EXPECT_NEAR(back.Weight[p], map.Weight[p], 1e-6) << p;
  // An encoded weight that a file may hold (up to the largest gain) is no
  // gain beyond the largest.
  back.Weight = {0.0f, 900.0f, MaxMapGain};
  LinearWeights(back, MapWeights::Encoded);
  EXPECT_EQ(back.Weight, (std::vector<float>{0.0f, MaxMapGain, MaxMapGain}));
}

// The light beside the coordinates: the gain and offset pictures of a map
// (grey, or in colour for one of three channels; clipped to 0 .. 1, 0 where
// nothing shows), the count of gains above 1, and the levels' 1D LUT read
// back as written, with its faults at their lines.
TEST(LightFiles, GainOffsetAndLevelsRoundTrip) {
  ProjectorMap map = SmallMap(3, 2);
  map.Weight = {0.5f, 1.0f, 1.5f, 0.25f, 2.5f, 0.75f};
  map.U[3] = NAN;
  map.V[3] = NAN;
  map.Offset = {0.01f, 0.02f, 0.03f, 0.5f, 0.05f, 0.06f};
  int32_t channels = 0;
  const std::vector<float> gains = DecodeLinearPicture("g.png", EncodeGainPicture(map), 3, 2, channels);
  EXPECT_EQ(channels, 1);
  // The top left pixel and the first of the second row show nothing.
  EXPECT_EQ(gains, (std::vector<float>{0.0f, 1.0f, 1.0f, 0.0f, 1.0f, std::round(0.75f * 65535) / 65535}));
  const std::vector<float> offsets = DecodeLinearPicture("b.png", EncodeOffsetPicture(map), 3, 2, channels);
  EXPECT_NEAR(offsets[1], 0.02f, 0.5 / 65535);
  EXPECT_EQ(offsets[3], 0.0f);
  const GainClip clip = ClippedGains(map);
  EXPECT_EQ(clip.Pixels, 2u);
  EXPECT_EQ(clip.Largest, 2.5f);
  try {
    DecodeLinearPicture("g.png", EncodeGainPicture(map), 4, 2, channels);
    ADD_FAILURE() << "a picture of another size was read";
  } catch (const DesignError& error) {
    EXPECT_EQ(std::string(error.what()), "g.png: 3 x 2 pixels, but the map is 4 x 2");
  }

  const std::vector<float> levels = {0.0f, 0.25f, 0.5f, 1.0f};
  const std::string cube = EncodeLevelsCube(levels);
  EXPECT_EQ(cube.substr(cube.find("LUT_1D_SIZE")),
            "LUT_1D_SIZE 4\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n"
            "0.00000000 0.00000000 0.00000000\n"
            "0.25000000 0.25000000 0.25000000\n"
            "0.50000000 0.50000000 0.50000000\n"
            "1.00000000 1.00000000 1.00000000\n");
  EXPECT_EQ(DecodeLevelsCube("l.cube", cube), levels);
  const std::pair<std::string, std::string> faults[] = {
      {"0 0 0\n", "l.cube:1: a value before LUT_1D_SIZE (a 1D LUT is read)"},
      {"LUT_1D_SIZE 1\n", "l.cube:1: LUT_1D_SIZE must be from 2 to 65536"},
      {"LUT_1D_SIZE 2\n0 0 0\n", "l.cube:2: 1 values for LUT_1D_SIZE 2"},
      {"LUT_1D_SIZE 2\nDOMAIN_MAX 2 2 2\n", "l.cube:2: the domain must be 0 .. 1 in every channel: 1 1 1"},
      {"LUT_1D_SIZE 2\n0 0 0\n1.5 0 0\n", "l.cube:3: the level is not in 0 .. 1"},
      {"LUT_1D_SIZE 2\n0 0\n", "l.cube:2: not three numbers"},
      {"TITLE \"x\"\n", "l.cube:1: no LUT_1D_SIZE: not a 1D LUT"},
  };
  for (const auto& [text, message] : faults) {
    try {
      DecodeLevelsCube("l.cube", text);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

// The encoders on a pool give the bytes they give on one thread, on a map
// of several bands of rows (the PFM's 400 rows of 12 KB are two).
TEST(MapFiles, SameBytesOnAPool) {
  const ProjectorMap map = SmallMap(1000, 400);
  WorkerPool pool(5);
  for (const PfmRows rows : {PfmRows::TopFirst, PfmRows::BottomFirst})
    EXPECT_TRUE(EncodePfm(map, rows, &pool) == EncodePfm(map, rows));
  const FfmpegMaps alone = EncodeFfmpegMaps(map, 640, 480);
  const FfmpegMaps pooled = EncodeFfmpegMaps(map, 640, 480, &pool);
  EXPECT_TRUE(pooled.X == alone.X);
  EXPECT_TRUE(pooled.Y == alone.Y);
  EXPECT_TRUE(EncodeStmap(map, &pool) == EncodeStmap(map));
}

}  // namespace

}  // namespace surfproj
