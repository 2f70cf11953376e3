// The map container against independent readers (Python's zipfile, its
// XML parser and Pillow): its members at the root, mpcdi.xml's profile,
// buffer, region and file set as each of the container's readers spells
// them, the region's PFM with the bottom row first and NaN in its third
// channel, and the alpha map's values at 8 or 16 bits; read back by
// apply's reader, with its faults. Then the XML reader's own faults, each
// at its line and column.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/design_error.h"
#include "support/scratch_folder.h"
#include "warpmap/map_formats.h"
#include "warpmap/mpcdi.h"
#include "warpmap/xml.h"

namespace surfproj {

namespace {

ProjectorMap RegionMap(const std::string& name) {
  ProjectorMap map;
  map.Name = name;
  map.Width = 4;
  map.Height = 3;
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const bool shows = y != 0 || x != 3;
      map.U.push_back(shows ? 0.25 * x + 0.1 : NAN);
      map.V.push_back(shows ? 0.3 * y + 0.05 : NAN);
      map.Weight.push_back(shows ? 0.25f * static_cast<float>(x) : 0.0f);
    }
  }
  return map;
}

// What the container's readers look up in it, checked with Python's zip,
// XML (names compared exactly, as tinyxml2 and a browser's DOM compare
// them) and PNG readers. Each reader's names:
// - the reference library: version major 1 only (mpcdiReaderIntern.cpp:27,
//   s_MaxSupportedMajorVersion), the profile's date (:184) and level (:188),
//   a region's Xresolution, Yresolution, x, y, xsize, ysize (:273-278), a
//   warp file's geometricUnit (:455), interpolation and originof3DData
//   (:461), an alpha map's componentDepth, bitDepth, gammaEmbedded;
// - PyMPCDI: the buffer's and the regions' Xresolution, Yresolution
//   (MpcdiFile.py:87, BufferDef and RegionDef; XResolution in an earlier
//   version) and x, y, xsize, ysize (:108), each a KeyError when missing;
// - the browser viewer: the buffer's xResolution, yResolution
//   (src/parser/mpcdi.ts:81-82) and the region's x, y, xSize, ySize,
//   xResolution, yResolution (:91-96), a default of its own when missing;
// - the projector maker's example (example.mpcdi.xml:5): xResolution with
//   xsize, and a date.
// Then the region's PFM as the reference library reads it: the first
// stored row into its last row in memory (mpcdiPfmIO.cpp:70-73), its
// memory's first row the top, where its sample warp has v = 0
// (CreateSampleData.h, DrawGradientInPFM: g grows with the row); and the
// alpha map's depth and a value as a PNG reader sees them (the library
// keeps 8 bits: mpcdiDataMap.h:87, mpcdiPNGReadWrite.cpp:139 reads a row
// byte by byte).
const char* const Inspect = R"(import sys, io, zipfile, struct, math, xml.etree.ElementTree as ET
from PIL import Image
z = zipfile.ZipFile(sys.argv[1])
print(sorted(z.namelist()))
root = ET.fromstring(z.read('mpcdi.xml'))
print(root.tag, root.get('profile'), root.get('level'), root.get('version'), root.get('date'))
region = 'display/buffer/region'
needs = {
    'reference': [('.', 'version'), ('.', 'profile'), ('.', 'date'), ('.', 'level'),
                  (region, 'Xresolution'), (region, 'Yresolution'), (region, 'x'), (region, 'y'),
                  (region, 'xsize'), (region, 'ysize')],
    'pympcdi': [('display/buffer', 'Xresolution'), ('display/buffer', 'Yresolution'),
                (region, 'Xresolution'), (region, 'Yresolution'), (region, 'x'), (region, 'y'),
                (region, 'xsize'), (region, 'ysize'),
                ('display/buffer', 'XResolution'), (region, 'XResolution'), (region, 'YResolution')],
    'viewer': [('display/buffer', 'xResolution'), ('display/buffer', 'yResolution'), (region, 'x'), (region, 'y'),
               (region, 'xSize'), (region, 'ySize'), (region, 'xResolution'), (region, 'yResolution')],
    'maker': [('.', 'date'), (region, 'xResolution'), (region, 'yResolution'), (region, 'xsize'), (region, 'ysize')],
}
for reader, lookups in needs.items():
    missing = [a for p, a in lookups for e in ([root] if p == '.' else root.findall(p)) if e.get(a) is None]
    print(reader, 'missing', missing)
b = root.find('display/buffer')
print('buffer', b.get('Xresolution'), b.get('YResolution'), b.get('xResolution'))
for r in b.findall('region'):
    print('region', r.get('id'), r.get('x'), r.get('y'), r.get('xsize'), r.get('ySize'), r.get('Xresolution'), r.get('yResolution'))
for f in root.findall('files/fileset'):
    g, a = f.find('geometryWarpFile'), f.find('alphaMap')
    print('fileset', f.get('region'), [g.find(k).text for k in ('path', 'geometricUnit', 'interpolation', 'originof3DData')],
          [a.find(k).text for k in ('path', 'componentDepth', 'bitDepth', 'gammaEmbedded')])
pfm = z.read('left.pfm')
head, body = pfm[:pfm.index(b'-1.0\n') + 5], pfm[pfm.index(b'-1.0\n') + 5:]
w, h = int(head.split()[1]), int(head.split()[2])
rows = [body[12 * w * k:12 * w * (k + 1)] for k in range(h)]
memory = rows[::-1]
top = [struct.unpack('<3f', memory[0][12 * x:12 * x + 12]) for x in range(w)]
print('pfm', head.split(), 'top left', round(top[0][0], 6), round(top[0][1], 6), math.isnan(top[0][2]),
      'top right unlit', math.isnan(top[w - 1][0]))
alpha = Image.open(io.BytesIO(z.read('left-alpha.png')))
print('alpha', alpha.mode, alpha.size, alpha.getpixel((2, 1)), alpha.getpixel((3, 0)))
)";

// The container as each of its readers reads it, with the default options
// and with those for the readers that differ: v from the bottom (the
// browser viewer, shaders.ts:153-159, and PyMPCDI, MpacsWarp2DShader.py:
// its flipMat, count v from the content's bottom) and the alpha map in 16
// bits; read back by apply's reader with the same options.
TEST(Mpcdi, ItsReadersFindWhatTheyLookUp) {
  const std::string names =
      "['left-alpha.png', 'left.pfm', 'mpcdi.xml', 'right-alpha.png', 'right.pfm']\n"
      "MPCDI 2d 2 1.0 2000-01-01 00:00:00\n"
      "reference missing []\n"
      "pympcdi missing []\n"
      "viewer missing []\n"
      "maker missing []\n"
      "buffer 1920 1080 1920\n"
      "region left 0 0 1 1 4 3\n"
      "region right 0 0 1 1 4 3\n";
  const struct {
    const char* Name;
    MpcdiOptions Options;
    std::string Seen;
  } cases[] = {
      {"default",
       {},
       names + "fileset left ['left.pfm', '2D', 'linear', 'unknown'] ['left-alpha.png', '1', '8', '1.0']\n"
               "fileset right ['right.pfm', '2D', 'linear', 'unknown'] ['right-alpha.png', '1', '8', '1.0']\n"
               "pfm [b'PF', b'4', b'3', b'-1.0'] top left 0.1 0.05 True top right unlit True\n"
               // 0.5 x 255 = 127.5, rounded up; 0 where nothing shows.
               "alpha L (4, 3) 128 0\n"},
      {"v from the bottom",
       {true, 8},
       names + "fileset left ['left.pfm', '2D', 'linear', 'unknown'] ['left-alpha.png', '1', '8', '1.0']\n"
               "fileset right ['right.pfm', '2D', 'linear', 'unknown'] ['right-alpha.png', '1', '8', '1.0']\n"
               "pfm [b'PF', b'4', b'3', b'-1.0'] top left 0.1 0.95 True top right unlit True\n"
               "alpha L (4, 3) 128 0\n"},
      {"16-bit alpha",
       {false, 16},
       names +
           "fileset left ['left.pfm', '2D', 'linear', 'unknown'] ['left-alpha.png', '1', '16', '1.0']\n"
           "fileset right ['right.pfm', '2D', 'linear', 'unknown'] ['right-alpha.png', '1', '16', '1.0']\n"
           "pfm [b'PF', b'4', b'3', b'-1.0'] top left 0.1 0.05 True top right unlit True\n"
           "alpha I (4, 3) 32768 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const ScratchFolder scratch;
    const std::vector<uint8_t> bytes =
        EncodeMpcdi({RegionMap("left"), RegionMap("right")}, 1920, 1080, c.Options);
    ASSERT_FALSE(bytes.empty());
    scratch.Write("maps.mpcdi", std::string(bytes.begin(), bytes.end()));
    scratch.Write("inspect.py", Inspect);
    const std::string command = "/usr/bin/python3 '" + scratch / "inspect.py" + "' '" +
                                scratch / "maps.mpcdi" + "' > '" + scratch / "seen.txt" + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << scratch.Read("seen.txt");
    EXPECT_EQ(scratch.Read("seen.txt"), c.Seen);
    // Read back as it was written: the same u, v and the alpha's weight to
    // its depth.
    const ProjectorMap map = DecodeMpcdi("m.mpcdi", bytes.data(), bytes.size(), "left", c.Options);
    const ProjectorMap want = RegionMap("left");
    ASSERT_EQ(map.U.size(), want.U.size());
    const double step = 0.5 / (c.Options.AlphaDepth == 16 ? 65535 : 255);
    for (std::size_t p = 0; p < want.U.size(); ++p) {
      ASSERT_EQ(std::isnan(map.U[p]), std::isnan(want.U[p])) << p;
      if (std::isnan(want.U[p])) continue;
      EXPECT_EQ(map.U[p], static_cast<float>(want.U[p])) << p;
      EXPECT_NEAR(map.V[p], want.V[p], 1e-7) << p;
      EXPECT_NEAR(map.Weight[p], want.Weight[p], step + 1e-7) << p;
    }
  }
}

// Members of several deflate bands (a region's PFM of 2.4 MB), packed on a
// pool: Python's zipfile checks every member's CRC-32 and size and unpacks
// the same bytes as a container made on one thread, which apply's reader
// reads back.
TEST(Mpcdi, MembersOfSeveralBandsOnAPool) {
  ProjectorMap large;
  large.Name = "wide";
  large.Width = 500;
  large.Height = 400;
  for (int32_t y = 0; y < large.Height; ++y) {
    for (int32_t x = 0; x < large.Width; ++x) {
      const bool shows = (x * 7 + y * 3) % 11 != 0;
      large.U.push_back(shows ? (x + 0.5) / large.Width : NAN);
      large.V.push_back(shows ? (y + 0.5) / large.Height : NAN);
      large.Weight.push_back(shows ? static_cast<float>(x % 100) / 99.0f : 0.0f);
    }
  }
  WorkerPool pool(4);
  const std::vector<uint8_t> alone = EncodeMpcdi({large, RegionMap("small")}, 640, 480);
  const std::vector<uint8_t> pooled =
      EncodeMpcdi({large, RegionMap("small")}, 640, 480, {}, MpcdiDeflateLevel, &pool);
  ASSERT_FALSE(pooled.empty());
  // One container for one set of maps, whatever the time or the threads:
  // every member dated as the description.
  EXPECT_TRUE(pooled == alone);
  const ScratchFolder scratch;
  scratch.Write("alone.mpcdi", std::string(alone.begin(), alone.end()));
  scratch.Write("pooled.mpcdi", std::string(pooled.begin(), pooled.end()));
  scratch.Write("check.py", R"(import sys, zipfile
a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
print(a.testzip(), b.testzip())
for i in b.infolist():
    print(i.filename, i.compress_type, i.file_size, b.read(i.filename) == a.read(i.filename), i.date_time)
)");
  const std::string command = "/usr/bin/python3 '" + scratch / "check.py" + "' '" + scratch / "alone.mpcdi" +
                              "' '" + scratch / "pooled.mpcdi" + "' > '" + scratch / "seen.txt" + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << scratch.Read("seen.txt");
  const std::string seen = scratch.Read("seen.txt");
  EXPECT_EQ(seen.substr(0, seen.find('\n')), "None None");
  EXPECT_NE(seen.find("wide.pfm 8 2400016 True (2000, 1, 1, 0, 0, 0)\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("False"), std::string::npos) << seen;
  const ProjectorMap map = DecodeMpcdi("m.mpcdi", pooled.data(), pooled.size(), "wide");
  ASSERT_EQ(map.U.size(), large.U.size());
  for (std::size_t p = 0; p < map.U.size(); p += 997) {
    EXPECT_EQ(std::isnan(map.U[p]), std::isnan(large.U[p])) << p;
    if (!std::isnan(large.U[p])) EXPECT_EQ(map.U[p], static_cast<float>(large.U[p])) << p;
  }
}

// A container of version 2.0, as this program wrote before (its PFM's rows
// top first, a 16-bit alpha map), is read as it was written.
TEST(Mpcdi, AnEarlierContainerOfVersion2IsReadTopFirst) {
  const ScratchFolder scratch;
  scratch.Write("make.py", R"(import sys, io, struct, zipfile
from PIL import Image
xml = """<?xml version="1.0" encoding="UTF-8"?>
<MPCDI profile="2d" geometry="2" color="1" version="2.0">
  <display><buffer id="content" xResolution="64" yResolution="48">
    <region id="right" x="0" y="0" xSize="1" ySize="1" xResolution="4" yResolution="3"/>
  </buffer></display>
  <files><fileset region="right">
    <geometryWarpFile><path>right.pfm</path><interpolation>linear</interpolation></geometryWarpFile>
    <alphaMap><path>right-alpha.png</path><componentDepth>1</componentDepth><bitDepth>16</bitDepth>
      <gammaEmbedded>1.0</gammaEmbedded></alphaMap>
  </fileset></files>
</MPCDI>
"""
nan = float('nan')
body = b''
alpha = Image.new('I;16', (4, 3))
for y in range(3):
    for x in range(4):
        shows = y != 0 or x != 3
        body += struct.pack('<3f', 0.25 * x + 0.1 if shows else nan, 0.3 * y + 0.05 if shows else nan, nan)
        alpha.putpixel((x, y), round(0.25 * x * 65535) if shows else 0)
png = io.BytesIO()
alpha.save(png, 'PNG')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('mpcdi.xml', xml)
    z.writestr('right.pfm', b'PF\n4 3\n-1.0\n' + body)
    z.writestr('right-alpha.png', png.getvalue())
)");
  const std::string command = "/usr/bin/python3 '" + scratch / "make.py" + "' '" + scratch / "old.mpcdi" +
                              "' > '" + scratch / "seen.txt" + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << scratch.Read("seen.txt");
  const std::string old = scratch.Read("old.mpcdi");
  const std::vector<uint8_t> bytes(old.begin(), old.end());
  const ProjectorMap map = DecodeMpcdi("m.mpcdi", bytes.data(), bytes.size(), "right");
  const ProjectorMap want = RegionMap("right");
  EXPECT_EQ(map.Name, "right");
  ASSERT_EQ(map.Width, 4);
  ASSERT_EQ(map.Height, 3);
  for (std::size_t p = 0; p < want.U.size(); ++p) {
    EXPECT_EQ(std::isnan(map.U[p]), std::isnan(want.U[p])) << p;
    if (std::isnan(want.U[p])) continue;
    EXPECT_EQ(map.U[p], static_cast<float>(want.U[p]));
    EXPECT_EQ(map.V[p], static_cast<float>(want.V[p]));
    EXPECT_NEAR(map.Weight[p], want.Weight[p], 0.5 / 65535);
  }
}

// What Python's readers see of the light of the container's regions.
const char* const InspectLight = R"(import sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
print(sorted(z.namelist()))
root = ET.fromstring(z.read('mpcdi.xml'))
print(root.get('color'))
for f in root.findall('files/fileset'):
    b = f.find('betaMap')
    print(f.get('region'), f.find('alphaMap/componentDepth').text,
          None if b is None else (b.find('path').text, b.find('componentDepth').text, b.find('bitDepth').text))
)";

// A region of gains in three channels, with a black lift and the levels of
// another response: an alpha map in colour (the gain over 1 - the offset),
// a beta map (colour level 3) and the levels beside them; read back, gain
// = alpha x (1 - beta) and offset = beta.
TEST(Mpcdi, AlphaBetaAndLevelsOfARegionOfLight) {
  ProjectorMap lit = RegionMap("left");
  lit.Channels = 3;
  std::vector<float> gains;
  for (std::size_t p = 0; p < lit.U.size(); ++p) {
    for (const float share : {1.0f, 0.9f, 0.8f}) gains.push_back(share * lit.Weight[p] * 0.9f);
    for (int c = 0; c < 3; ++c)
      lit.Offset.push_back(std::isnan(lit.U[p]) ? 0.0f : 0.01f * static_cast<float>(c + 1));
  }
  lit.Weight = gains;
  for (int k = 0; k < 5; ++k) lit.Levels.push_back(static_cast<float>(std::sqrt(k / 4.0)));
  const std::vector<uint8_t> bytes = EncodeMpcdi({lit, RegionMap("right")}, 64, 48);
  const ScratchFolder scratch;
  scratch.Write("maps.mpcdi", std::string(bytes.begin(), bytes.end()));
  scratch.Write("inspect.py", InspectLight);
  const std::string command = "/usr/bin/python3 '" + scratch / "inspect.py" + "' '" + scratch / "maps.mpcdi" +
                              "' > '" + scratch / "seen.txt" + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << scratch.Read("seen.txt");
  EXPECT_EQ(
      scratch.Read("seen.txt"),
      "['left-alpha.png', 'left-beta.png', 'left-response.cube', 'left.pfm', 'mpcdi.xml', 'right-alpha.png', "
      "'right.pfm']\n"
      "3\n"
      "left 3 ('left-beta.png', '3', '8')\n"
      "right 1 None\n");
  const ProjectorMap map = DecodeMpcdi("m.mpcdi", bytes.data(), bytes.size(), "left");
  ASSERT_EQ(map.Channels, 3);
  ASSERT_EQ(map.Weight.size(), lit.Weight.size());
  ASSERT_EQ(map.Offset.size(), lit.Offset.size());
  for (std::size_t k = 0; k < lit.Weight.size(); ++k) {
    EXPECT_NEAR(map.Weight[k], lit.Weight[k], 2.0 / 255) << k;
    EXPECT_NEAR(map.Offset[k], lit.Offset[k], 0.5 / 255) << k;
  }
  ASSERT_EQ(map.Levels.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(map.Levels[k], lit.Levels[k], 1e-8) << k;
  const ProjectorMap plain = DecodeMpcdi("m.mpcdi", bytes.data(), bytes.size(), "right");
  EXPECT_EQ(plain.Channels, 1);
  EXPECT_TRUE(plain.Offset.empty());
  EXPECT_TRUE(plain.Levels.empty());
}

// Regions whose names differ only in case (as a container made elsewhere
// may hold): each region reads its own files, matched by their exact names.
TEST(Mpcdi, MembersAreMatchedByTheirExactNames) {
  ProjectorMap upper = RegionMap("L");
  ProjectorMap lower = RegionMap("l");
  for (double& u : lower.U) u = 1 - u;
  const std::vector<uint8_t> bytes = EncodeMpcdi({upper, lower}, 64, 48);
  for (const ProjectorMap* want : {&upper, &lower}) {
    SCOPED_TRACE(want->Name);
    const ProjectorMap map = DecodeMpcdi("m.mpcdi", bytes.data(), bytes.size(), want->Name);
    ASSERT_EQ(map.U.size(), want->U.size());
    for (std::size_t p = 0; p < want->U.size(); ++p) {
      if (!std::isnan(want->U[p])) EXPECT_EQ(map.U[p], static_cast<float>(want->U[p])) << p;
    }
  }
}

TEST(Mpcdi, FaultsNameTheContainerAndTheCause) {
  const std::vector<uint8_t> two = EncodeMpcdi({RegionMap("left"), RegionMap("right")}, 64, 48);
  const std::string garbage = "PK\x03\x04 not really a zip";
  struct Case {
    std::vector<uint8_t> Bytes;
    std::string Region;
    std::string Message;
  };
  const Case cases[] = {
      {two, "middle", "m.mpcdi: no region 'middle' with files in mpcdi.xml (its regions: left, right)"},
      {two, "", "m.mpcdi: 2 regions in mpcdi.xml: name one with --projector"},
      {std::vector<uint8_t>(garbage.begin(), garbage.end()), "left",
       "m.mpcdi: not a readable zip archive: Not a zip archive"},
      {{}, "left", "m.mpcdi: mpcdi.xml: not in the archive"},
  };
  for (const Case& c : cases) {
    try {
      DecodeMpcdi("m.mpcdi", c.Bytes.data(), c.Bytes.size(), c.Region);
      ADD_FAILURE() << "accepted: " << c.Message;
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), c.Message);
    }
  }
}

TEST(Xml, ElementsAttributesTextAndReferences) {
  const XmlElement root =
      ParseXml("d.xml",
               "\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- a note -->\n<A b = \"1 &amp; 2\" C='&#x41;'>"
               "<c>x &lt; y</c><c/><![CDATA[<raw>]]></A>\n");
  EXPECT_EQ(root.Name, "A");
  EXPECT_EQ(AttributeOf(root, "B"), "1 & 2");  // names compared without case
  EXPECT_EQ(AttributeOf(root, "c"), "A");
  EXPECT_EQ(root.Text, "<raw>");
  ASSERT_EQ(ChildrenNamed(root, "C").size(), 2u);
  EXPECT_EQ(root.Children[0].Text, "x < y");
  EXPECT_EQ(root.Children[0].Line, 3);
  EXPECT_EQ(root.Children[0].Column, 31);
}

TEST(Xml, FaultsAtTheirLineAndColumn) {
  std::string deep;
  for (int k = 0; k <= MaxXmlDepth; ++k) deep += "<a>";
  const struct {
    std::string Text, Message;
  } cases[] = {
      {"", "d.xml:1:1: an element is expected"},
      {"<a>\n  <b></c>\n</a>", "d.xml:2:8: </c> closes <b>"},
      {"<a x=1/>", "d.xml:1:6: a quoted value is expected"},
      {"<a>&nbsp;</a>", "d.xml:1:4: an unknown entity '&nbsp;'"},
      {"<a>&#0;</a>", "d.xml:1:4: a character reference out of range"},
      {"<a>", "d.xml:1:1: the element <a> is not closed"},
      {"<a/><b/>", "d.xml:1:5: text after the root element"},
      {"<!-- open", "d.xml:1:1: the comment is not closed"},
      {deep, "d.xml:1:193: elements nested deeper than 64"},
  };
  for (const auto& c : cases) {
    try {
      ParseXml("d.xml", c.Text);
      ADD_FAILURE() << "accepted: " << c.Message;
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()), c.Message);
    }
  }
}

}  // namespace

}  // namespace surfproj
