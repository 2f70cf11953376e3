// The map container against independent readers (Python's zipfile and
// its XML parser): its members at the root, mpcdi.xml's profile, buffer,
// region and file set as the container's readers spell them, the region's
// PFM with the top row first and NaN in its third channel, and the alpha
// map's 16-bit values; read back by apply's reader, with its faults. Then
// the XML reader's own faults, each at its line and column.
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

// What Python's own zip and XML readers see in the container.
const char* const Inspect = R"(import sys, zipfile, struct, math, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
print(sorted(z.namelist()))
root = ET.fromstring(z.read('mpcdi.xml'))
print(root.tag, root.get('profile'), root.get('geometry'), root.get('version'))
b = root.find('display/buffer')
print('buffer', b.get('xResolution'), b.get('yResolution'))
for r in b.findall('region'):
    print('region', r.get('id'), r.get('x'), r.get('y'), r.get('xSize'), r.get('ySize'), r.get('xResolution'), r.get('yResolution'))
for f in root.findall('files/fileset'):
    a = f.find('alphaMap')
    print('fileset', f.get('region'), f.find('geometryWarpFile/path').text, f.find('geometryWarpFile/interpolation').text,
          a.find('path').text, a.find('componentDepth').text, a.find('bitDepth').text, a.find('gammaEmbedded').text)
pfm = z.read('left.pfm')
head, body = pfm[:pfm.index(b'-1.0\n') + 5], pfm[pfm.index(b'-1.0\n') + 5:]
first = struct.unpack('<3f', body[:12])
print('pfm', head.split(), round(first[0], 6), round(first[1], 6), math.isnan(first[2]))
print('pfm top right unlit', math.isnan(struct.unpack('<f', body[36:40])[0]))
)";

TEST(Mpcdi, IndependentReadersSeeTheLayout) {
  const ScratchFolder scratch;
  const std::vector<uint8_t> bytes = EncodeMpcdi({RegionMap("left"), RegionMap("right")}, 1920, 1080);
  ASSERT_FALSE(bytes.empty());
  scratch.Write("maps.mpcdi", std::string(bytes.begin(), bytes.end()));
  scratch.Write("inspect.py", Inspect);
  const std::string command = "/usr/bin/python3 '" + scratch / "inspect.py" + "' '" + scratch / "maps.mpcdi" +
                              "' > '" + scratch / "seen.txt" + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << scratch.Read("seen.txt");
  EXPECT_EQ(scratch.Read("seen.txt"),
            "['left-alpha.png', 'left.pfm', 'mpcdi.xml', 'right-alpha.png', 'right.pfm']\n"
            "MPCDI 2d 2 2.0\n"
            "buffer 1920 1080\n"
            "region left 0 0 1 1 4 3\n"
            "region right 0 0 1 1 4 3\n"
            "fileset left left.pfm linear left-alpha.png 1 16 1.0\n"
            "fileset right right.pfm linear right-alpha.png 1 16 1.0\n"
            "pfm [b'PF', b'4', b'3', b'-1.0'] 0.1 0.05 True\n"
            "pfm top right unlit True\n");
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
      EncodeMpcdi({large, RegionMap("small")}, 640, 480, MpcdiDeflateLevel, &pool);
  ASSERT_FALSE(pooled.empty());
  const ScratchFolder scratch;
  scratch.Write("alone.mpcdi", std::string(alone.begin(), alone.end()));
  scratch.Write("pooled.mpcdi", std::string(pooled.begin(), pooled.end()));
  scratch.Write("check.py", R"(import sys, zipfile
a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
print(a.testzip(), b.testzip())
for i in b.infolist():
    print(i.filename, i.compress_type, i.file_size, b.read(i.filename) == a.read(i.filename))
)");
  const std::string command = "/usr/bin/python3 '" + scratch / "check.py" + "' '" + scratch / "alone.mpcdi" +
                              "' '" + scratch / "pooled.mpcdi" + "' > '" + scratch / "seen.txt" + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << scratch.Read("seen.txt");
  const std::string seen = scratch.Read("seen.txt");
  EXPECT_EQ(seen.substr(0, seen.find('\n')), "None None");
  EXPECT_NE(seen.find("wide.pfm 8 2400016 True\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("False"), std::string::npos) << seen;
  const ProjectorMap map = DecodeMpcdi("m.mpcdi", pooled.data(), pooled.size(), "wide");
  ASSERT_EQ(map.U.size(), large.U.size());
  for (std::size_t p = 0; p < map.U.size(); p += 997) {
    EXPECT_EQ(std::isnan(map.U[p]), std::isnan(large.U[p])) << p;
    if (!std::isnan(large.U[p])) EXPECT_EQ(map.U[p], static_cast<float>(large.U[p])) << p;
  }
}

TEST(Mpcdi, ReadBackWithTheAlphaMapsWeights) {
  const std::vector<uint8_t> bytes = EncodeMpcdi({RegionMap("left"), RegionMap("right")}, 64, 48);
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
      "left 3 ('left-beta.png', '3', '16')\n"
      "right 1 None\n");
  const ProjectorMap map = DecodeMpcdi("m.mpcdi", bytes.data(), bytes.size(), "left");
  ASSERT_EQ(map.Channels, 3);
  ASSERT_EQ(map.Weight.size(), lit.Weight.size());
  ASSERT_EQ(map.Offset.size(), lit.Offset.size());
  for (std::size_t k = 0; k < lit.Weight.size(); ++k) {
    EXPECT_NEAR(map.Weight[k], lit.Weight[k], 2.0 / 65535) << k;
    EXPECT_NEAR(map.Offset[k], lit.Offset[k], 0.5 / 65535) << k;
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
