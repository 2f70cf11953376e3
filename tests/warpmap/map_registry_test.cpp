// The table of map formats: the lists that --format takes and their
// messages; every format's writer names its files by its patterns and
// hands the options to its encoder (read back where a reader exists); no
// two files of the table can share a name, whatever the projectors are
// called.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/design_error.h"
#include "warpmap/map_formats.h"
#include "warpmap/map_registry.h"
#include "warpmap/mpcdi.h"

namespace surfproj {

namespace {

std::vector<std::string> NamesOf(const std::vector<const MapFormat*>& formats) {
  std::vector<std::string> names;
  names.reserve(formats.size());
  for (const MapFormat* format : formats) names.emplace_back(format->Name);
  return names;
}

TEST(MapRegistry, FormatListsGiveEachFormatOnceInTheOrderGiven) {
  const struct {
    std::string List;
    std::vector<std::string> Formats;
  } cases[] = {
      {"", {"ffmpeg", "pfm", "bourke", "stmap"}},
      {"mpcdi", {"mpcdi"}},
      {"stmap,pfm,stmap,ffmpeg,pfm", {"stmap", "pfm", "ffmpeg"}},
      {"ffmpeg,pfm,mpcdi,bourke,stmap", {"ffmpeg", "pfm", "mpcdi", "bourke", "stmap"}},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesOf(ParseMapFormats(c.List)), c.Formats) << c.List;
}

TEST(MapRegistry, AnythingElseInAListNamesItAndEveryFormat) {
  const struct {
    std::string List, Named;
  } cases[] = {
      {"pfm,tiff", "tiff"}, {"pfm,", ""}, {",", ""}, {"pfm,,stmap", ""}, {"PFM", "PFM"}, {" pfm", " pfm"},
  };
  for (const auto& c : cases) {
    try {
      ParseMapFormats(c.List);
      ADD_FAILURE() << c.List << ": accepted";
    } catch (const DesignError& error) {
      EXPECT_EQ(std::string(error.what()),
                "'" + c.Named + "' is not a format (ffmpeg, pfm, mpcdi, bourke, stmap)")
          << c.List;
    }
  }
}

// A map with a gradient in u and v, a pixel that shows nothing and weights
// below 1, of its own size and name.
ProjectorMap GradientMap(const std::string& name, int32_t width, int32_t height) {
  ProjectorMap map;
  map.Name = name;
  map.Width = width;
  map.Height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool shows = !(x == 1 && y == 0);
      map.U.push_back(shows ? 0.05 + 0.9 * (x + 0.5) / width : NAN);
      map.V.push_back(shows ? 0.1 + 0.8 * (y + 0.5) / height : NAN);
      map.Weight.push_back(shows ? 0.5f + 0.5f * static_cast<float>(y) / static_cast<float>(height) : 0.0f);
    }
  }
  return map;
}

// Two projectors whose names share a beginning, of different aspects.
const std::vector<ProjectorMap> Maps = {GradientMap("left", 8, 6), GradientMap("left-top", 5, 9)};

void ExpectSameMap(const ProjectorMap& read, const ProjectorMap& written, const std::string& what) {
  ASSERT_EQ(read.Width, written.Width) << what;
  ASSERT_EQ(read.Height, written.Height) << what;
  for (std::size_t p = 0; p < written.U.size(); ++p) {
    if (std::isnan(written.U[p])) {
      EXPECT_TRUE(std::isnan(read.U[p])) << what << " pixel " << p;
      continue;
    }
    EXPECT_EQ(read.U[p], static_cast<float>(written.U[p])) << what << " pixel " << p;
    EXPECT_EQ(read.V[p], static_cast<float>(written.V[p])) << what << " pixel " << p;
  }
}

TEST(MapRegistry, EveryWriterNamesItsFilesByItsPatterns) {
  MapFileOptions options;
  for (const MapFormat& format : MapFormats()) {
    SCOPED_TRACE(format.Name);
    std::vector<std::string> expected;
    if (format.Scope == MapFileScope::OneForAll) {
      for (const char* pattern : format.Files) expected.emplace_back(pattern);
    } else {
      for (const ProjectorMap& map : Maps) {
        for (const char* pattern : format.Files) expected.push_back(MapFileName(pattern, map.Name));
      }
    }
    std::vector<std::string> names;
    for (const MapFile& file : format.Write(Maps, 320, 200, options)) {
      names.push_back(file.Name);
      EXPECT_FALSE(file.Bytes.empty()) << file.Name;
    }
    EXPECT_EQ(names, expected);
  }
}

const MapFormat& Format(const char* name) {
  const MapFormat* format = FindMapFormat(name);
  EXPECT_NE(format, nullptr) << name;
  return *format;
}

TEST(MapRegistry, TheOptionsReachTheFiles) {
  // The PFM in either row order reads back in that order.
  for (const PfmRows rows : {PfmRows::TopFirst, PfmRows::BottomFirst}) {
    MapFileOptions options;
    options.Rows = rows;
    const std::vector<MapFile> files = Format("pfm").Write(Maps, 320, 200, options);
    ASSERT_EQ(files.size(), Maps.size());
    for (std::size_t k = 0; k < Maps.size(); ++k) {
      ExpectSameMap(DecodePfm(files[k].Name, files[k].Bytes.data(), files[k].Bytes.size(), rows), Maps[k],
                    files[k].Name);
    }
  }
  // The container's regions are the maps.
  const std::vector<MapFile> container = Format("mpcdi").Write(Maps, 320, 200, {});
  ASSERT_EQ(container.size(), 1u);
  for (const ProjectorMap& map : Maps) {
    ExpectSameMap(DecodeMpcdi("maps.mpcdi", container[0].Bytes.data(), container[0].Bytes.size(), map.Name),
                  map, map.Name);
  }
  // The mesh's grid: as asked, else each projector's own default.
  MapFileOptions grid;
  grid.GridX = 7;
  grid.GridY = 3;
  for (const MapFile& file : Format("bourke").Write(Maps, 320, 200, grid)) {
    EXPECT_EQ(std::string(file.Bytes.begin(), file.Bytes.begin() + 6), "2\n7 3\n") << file.Name;
  }
  const std::vector<MapFile> meshes = Format("bourke").Write(Maps, 320, 200, {});
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(std::string(meshes[0].Bytes.begin(), meshes[0].Bytes.begin() + 8), "2\n64 48\n");
  EXPECT_EQ(std::string(meshes[1].Bytes.begin(), meshes[1].Bytes.begin() + 9), "2\n64 115\n");
  // ffmpeg's maps address the content's size: a pixel that shows nothing
  // (the second of the first row) is one past its last column and row.
  const std::vector<MapFile> ffmpeg = Format("ffmpeg").Write(Maps, 320, 200, {});
  ASSERT_EQ(ffmpeg.size(), 4u);
  const std::string header = "P5\n8 6\n65535\n";
  for (int k = 0; k < 2; ++k) {
    const std::vector<uint8_t>& bytes = ffmpeg[k].Bytes;
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
    EXPECT_EQ(bytes[header.size() + 2] * 256 + bytes[header.size() + 3], k == 0 ? 320 : 200);
  }
}

TEST(MapRegistry, NoTwoFilesCanShareAName) {
  // Every projector's file is its name and a tail of the format's own, and
  // the statistics line finds a projector's files by that name followed by
  // '.' or '-'.
  const std::string place = "{name}";
  std::vector<std::string> tails, whole;
  for (const MapFormat& format : MapFormats()) {
    for (const std::string pattern : format.Files) {
      if (format.Scope == MapFileScope::OneForAll) {
        EXPECT_EQ(pattern.find(place), std::string::npos) << pattern;
        whole.push_back(pattern);
        continue;
      }
      ASSERT_EQ(pattern.rfind(place, 0), 0u) << pattern;
      const std::string tail = pattern.substr(place.size());
      EXPECT_EQ(tail.find(place), std::string::npos) << pattern;
      ASSERT_FALSE(tail.empty()) << pattern;
      EXPECT_TRUE(tail[0] == '.' || tail[0] == '-') << pattern;
      tails.push_back(tail);
    }
  }
  const auto endsWith = [](const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  };
  // A tail that ends another could give one projector the other's file.
  for (std::size_t a = 0; a < tails.size(); ++a) {
    for (std::size_t b = 0; b < tails.size(); ++b) {
      if (a != b) {
        EXPECT_FALSE(endsWith(tails[a], tails[b])) << tails[a] << " and " << tails[b];
      }
    }
    for (const std::string& name : whole) EXPECT_FALSE(endsWith(name, tails[a])) << name;
  }
  for (std::size_t a = 0; a < whole.size(); ++a) {
    for (std::size_t b = a + 1; b < whole.size(); ++b) EXPECT_NE(whole[a], whole[b]);
  }
}

}  // namespace

}  // namespace surfproj
