#include "warpmap/mpcdi.h"

#include <stb_image.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "media/design_error.h"
#include "media/png_encoder.h"
#include "media/regular_file.h"
#include "warpmap/map_formats.h"
#include "warpmap/xml.h"

namespace surfproj {

namespace {

// The largest mpcdi.xml that is read.
constexpr zip_uint64_t MaxDescription = 16 << 20;

// Each input character is replaced once, so the & of an entity is not escaped again: a&b becomes
// a&amp;b. The attributes here are written in double quotes, so an apostrophe can stay as it is.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

bool AnyOffset(const std::vector<ProjectorMap>& maps) {
  for (const ProjectorMap& map : maps) {
    if (!map.Offset.empty()) return true;
  }
  return false;
}

// The description. Readers differ in the names they look for and none
// minds an attribute it does not know, so each is written in every
// spelling read: xResolution (the standard's), Xresolution (its reference
// library's) and XResolution; xSize and xsize. The reference library reads
// version 1.0 only and needs the profile's date and level, and a warp
// file's geometricUnit, interpolation and originof3DData.
std::string Description(const std::vector<ProjectorMap>& maps, int32_t contentWidth, int32_t contentHeight,
                        const MpcdiOptions& options) {
  const auto resolution = [](int32_t width, int32_t height) {
    const std::string w = "\"" + std::to_string(width) + "\"";
    const std::string h = "\"" + std::to_string(height) + "\"";
    return "xResolution=" + w + " yResolution=" + h + " Xresolution=" + w + " Yresolution=" + h +
           " XResolution=" + w + " YResolution=" + h;
  };
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                    "<MPCDI profile=\"2d\" level=\"2\" geometry=\"2\" color=\"" +
                    (AnyOffset(maps) ? "3" : "1") + "\" version=\"1.0\" date=\"" + MpcdiDate +
                    "\">\n"
                    "  <display>\n"
                    "    <buffer id=\"content\" " +
                    resolution(contentWidth, contentHeight) + ">\n";
  for (const ProjectorMap& map : maps) {
    xml += "      <region id=\"" + Escaped(map.Name) +
           "\" x=\"0\" y=\"0\" xSize=\"1\" ySize=\"1\" xsize=\"1\" ysize=\"1\" " +
           resolution(map.Width, map.Height) + "/>\n";
  }
  xml += "    </buffer>\n  </display>\n  <files>\n";
  const std::string depth = std::to_string(options.AlphaDepth);
  for (const ProjectorMap& map : maps) {
    const std::string name = Escaped(map.Name);
    xml += "    <fileset region=\"" + name + "\">\n";
    xml += "      <geometryWarpFile>\n";
    xml += "        <path>" + name + ".pfm</path>\n";
    xml += "        <geometricUnit>2D</geometricUnit>\n";
    xml += "        <interpolation>linear</interpolation>\n";
    xml += "        <originof3DData>unknown</originof3DData>\n";
    xml += "      </geometryWarpFile>\n";
    xml += "      <alphaMap>\n";
    xml += "        <path>" + name + "-alpha.png</path>\n";
    xml += "        <componentDepth>" + std::to_string(map.Channels) + "</componentDepth>\n";
    xml += "        <bitDepth>" + depth + "</bitDepth>\n";
    xml += "        <gammaEmbedded>1.0</gammaEmbedded>\n";
    xml += "      </alphaMap>\n";
    if (!map.Offset.empty()) {
      xml += "      <betaMap>\n";
      xml += "        <path>" + name + "-beta.png</path>\n";
      xml += "        <componentDepth>" + std::to_string(map.Channels) + "</componentDepth>\n";
      xml += "        <bitDepth>" + depth + "</bitDepth>\n";
      xml += "      </betaMap>\n";
    }
    xml += "    </fileset>\n";
  }
  xml += "  </files>\n</MPCDI>\n";
  return xml;
}

// The region's PFM: its rows bottom first, as the reference library reads
// them; u, and v from the top (or the bottom); NaN in the third channel.
std::vector<uint8_t> RegionPfm(const ProjectorMap& map, const MpcdiOptions& options, WorkerPool* pool) {
  std::vector<uint8_t> bytes;
  if (options.VFromBottom) {
    ProjectorMap flipped = map;
    for (double& v : flipped.V) v = 1 - v;  // NaN stays NaN
    bytes = EncodePfm(flipped, PfmRows::BottomFirst, pool);
  } else {
    bytes = EncodePfm(map, PfmRows::BottomFirst, pool);
  }
  const float nan = NAN;
  uint8_t nanBytes[4];
  std::memcpy(nanBytes, &nan, 4);
  const std::size_t header = bytes.size() - 12 * map.U.size();
  const auto width = static_cast<std::size_t>(map.Width);
  ForEachRowBand(map.Height, 12 * width, pool, [&](int32_t first, int32_t end) {
    for (std::size_t p = width * static_cast<std::size_t>(first); p < width * static_cast<std::size_t>(end);
         ++p)
      std::memcpy(&bytes[header + 12 * p + 8], nanBytes, 4);
  });
  return bytes;
}

// A light picture of the container (the alpha or the beta map) at the
// depth asked: value(at) of each sample, 0 .. 1, times 255 or 65535 and
// rounded; filled by bands of rows on the pool.
template <typename Value>
std::vector<uint8_t> ContainerPng(const ProjectorMap& map, int32_t depth, WorkerPool* pool, Value value) {
  Picture picture;
  picture.Width = map.Width;
  picture.Height = map.Height;
  picture.Channels = map.Channels;
  picture.Depth = depth;
  const auto channels = static_cast<std::size_t>(map.Channels);
  const std::size_t samples = map.U.size() * channels;
  if (depth == 8) {
    picture.Samples.resize(samples);
  } else {
    picture.Wide.resize(samples);
  }
  const std::size_t row = static_cast<std::size_t>(map.Width) * channels;
  ForEachRowBand(map.Height, row * (depth == 8 ? 1 : 2), pool, [&](int32_t first, int32_t end) {
    for (std::size_t at = row * static_cast<std::size_t>(first); at < row * static_cast<std::size_t>(end);
         ++at) {
      const double v = value(at);
      if (depth == 8) {
        picture.Samples[at] = static_cast<uint8_t>(std::lround(v * 255));
      } else {
        picture.Wide[at] = static_cast<uint16_t>(std::lround(v * 65535));
      }
    }
  });
  return EncodePng(picture, pool);
}

// The alpha map: the gain over 1 - the offset (the formula multiplies the
// content by alpha x (1 - beta)), clipped to 0 .. 1, 0 where nothing shows.
std::vector<uint8_t> AlphaPng(const ProjectorMap& map, int32_t depth, WorkerPool* pool) {
  const auto channels = static_cast<std::size_t>(map.Channels);
  return ContainerPng(map, depth, pool, [&map, channels](std::size_t at) {
    if (std::isnan(map.U[at / channels])) return 0.0;
    const double beta = map.Offset.empty() ? 0.0 : map.Offset[at];
    const double gain = beta < 1 ? map.Weight[at] / (1 - beta) : 1.0;
    return std::clamp(gain, 0.0, 1.0);
  });
}

// The beta map: the offset clipped to 0 .. 1, 0 where nothing shows.
std::vector<uint8_t> BetaPng(const ProjectorMap& map, int32_t depth, WorkerPool* pool) {
  const auto channels = static_cast<std::size_t>(map.Channels);
  return ContainerPng(map, depth, pool, [&map, channels](std::size_t at) {
    if (std::isnan(map.U[at / channels])) return 0.0;
    return std::clamp(static_cast<double>(map.Offset[at]), 0.0, 1.0);
  });
}

// A member deflated before the archive takes it: raw deflate in bands of
// MemberBandBytes, each on a thread of its own and ended by a sync flush
// (the last by the stream's end), so that the bands joined in order are one
// deflate stream; with the size and CRC-32 of what it packs.
constexpr std::size_t MemberBandBytes = std::size_t{1} << 20;
struct PackedMember {
  std::vector<uint8_t> Packed;
  uint64_t Size = 0;
  uint32_t Crc = 0;
  std::size_t Read = 0;  // how much of Packed the archive has read
};

// Deflates one band; false when zlib refuses (no memory).
bool DeflateBand(const uint8_t* bytes, std::size_t size, int level, bool last, std::vector<uint8_t>& out) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&stream, static_cast<uLong>(size)) + 16);
  stream.next_in = const_cast<uint8_t*>(bytes);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool ok = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return ok;
}

// The member packed on the pool; false when zlib refuses.
bool PackMember(const std::vector<uint8_t>& bytes, int level, WorkerPool* pool, PackedMember& member) {
  const std::size_t bands = bytes.empty() ? 1 : (bytes.size() - 1) / MemberBandBytes + 1;
  std::vector<std::vector<uint8_t>> packed(bands);
  std::vector<uint32_t> crcs(bands);
  std::vector<char> ok(bands, 0);
  ForEachTask(pool, static_cast<int32_t>(bands), [&](int32_t b) {
    const std::size_t first = static_cast<std::size_t>(b) * MemberBandBytes;
    const std::size_t size = std::min(MemberBandBytes, bytes.size() - first);
    const uint8_t* at = bytes.data() + first;
    crcs[static_cast<std::size_t>(b)] = static_cast<uint32_t>(crc32(0, at, static_cast<uInt>(size)));
    ok[static_cast<std::size_t>(b)] = DeflateBand(at, size, level, static_cast<std::size_t>(b) + 1 == bands,
                                                  packed[static_cast<std::size_t>(b)]);
  });
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return false;
  std::size_t total = 0;
  for (const std::vector<uint8_t>& band : packed) total += band.size();
  member.Packed.reserve(total);
  uLong crc = crcs[0];
  for (std::size_t b = 0; b < bands; ++b) {
    member.Packed.insert(member.Packed.end(), packed[b].begin(), packed[b].end());
    if (b > 0) {
      const std::size_t size = std::min(MemberBandBytes, bytes.size() - b * MemberBandBytes);
      crc = crc32_combine(crc, crcs[b], static_cast<z_off_t>(size));
    }
  }
  member.Size = bytes.size();
  member.Crc = static_cast<uint32_t>(crc);
  return true;
}

// The archive's source of a packed member: its deflated bytes, which it
// stores as they are, with their size and CRC.
zip_int64_t PackedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  PackedMember& member = *static_cast<PackedMember*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      member.Read = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::size_t count =
          std::min(static_cast<std::size_t>(length), member.Packed.size() - member.Read);
      std::memcpy(data, member.Packed.data() + member.Read, count);
      member.Read += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
      stat->size = member.Size;
      stat->comp_size = member.Packed.size();
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->crc = member.Crc;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return 2 * sizeof(int);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

// The members' time: the description's date, 2000-01-01 00:00:00, taken
// as local time, which is what the archive keeps (zip files hold no zone):
// the same bytes in any time zone.
time_t ContainerTime() {
  std::tm date{};
  date.tm_year = 100;
  date.tm_mday = 1;
  date.tm_isdst = -1;
  return std::mktime(&date);
}

// Lets a unique_ptr hold the archive. Discarding closes it without writing, which suits one opened
// for reading, and also releases the source it was opened from.
struct ZipCloser {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};

// One file of the archive, whole; at most `largest` bytes.
std::vector<uint8_t> ReadMember(const std::string& name, zip_t* zip, const std::string& member,
                                zip_uint64_t largest) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  // Names match exactly, as the file set writes them.
  if (zip_stat(zip, member.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    throw DesignError(ShownName(name) + ": " + ShownName(member) + ": not in the archive");
  }
  // Deflate packs at most about 1032 bytes into one: a larger claim is no
  // file's, and nothing of its size is allocated.
  const bool packedKnown = (stat.valid & ZIP_STAT_COMP_SIZE) != 0;
  if (stat.size > largest || (packedKnown && stat.size / 1032 > stat.comp_size + 1)) {
    throw DesignError(ShownName(name) + ": " + ShownName(member) + ": " + std::to_string(stat.size) +
                      " bytes, more than such a file can hold (" + std::to_string(largest) + ")");
  }
  zip_file_t* file = zip_fopen(zip, member.c_str(), 0);
  if (file == nullptr) {
    throw DesignError(ShownName(name) + ": " + ShownName(member) + ": cannot read: " + zip_strerror(zip));
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(stat.size));
  const zip_int64_t got = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
  const std::string error = got < 0 ? zip_file_strerror(file) : "";
  zip_fclose(file);
  if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
    throw DesignError(ShownName(name) + ": " + ShownName(member) +
                      ": cannot read: " + (error.empty() ? "the archive ends early" : error));
  }
  return bytes;
}

// Takes the first element named `kind` and its first path; further ones are ignored. The message
// gives the file set's place in the XML.
std::string PathIn(const std::string& name, const XmlElement& fileset, const char* kind,
                   const std::string& region) {
  const std::vector<const XmlElement*> holders = ChildrenNamed(fileset, kind);
  const std::vector<const XmlElement*> paths =
      holders.empty() ? std::vector<const XmlElement*>() : ChildrenNamed(*holders.front(), "path");
  if (paths.empty()) {
    throw DesignError(ShownName(name) + ": mpcdi.xml:" + std::to_string(fileset.Line) + ":" +
                      std::to_string(fileset.Column) + ": fileset of region '" + ShownName(region) +
                      "': no <" + kind + "><path>");
  }
  // Blanks around the path come from the XML's layout and would make the member lookup fail;
  // blanks inside it are kept.
  std::string path = paths.front()->Text;
  while (!path.empty() &&
         (path.back() == ' ' || path.back() == '\n' || path.back() == '\r' || path.back() == '\t'))
    path.pop_back();
  std::size_t lead = 0;
  while (lead < path.size() &&
         (path[lead] == ' ' || path[lead] == '\n' || path[lead] == '\r' || path[lead] == '\t'))
    ++lead;
  return path.substr(lead);
}

}  // namespace

std::vector<uint8_t> EncodeMpcdi(const std::vector<ProjectorMap>& maps, int32_t contentWidth,
                                 int32_t contentHeight, const MpcdiOptions& options, int level,
                                 WorkerPool* pool) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (source == nullptr) return {};
  zip_source_keep(source);
  zip_t* zip = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (zip == nullptr) {
    zip_source_free(source);
    return {};
  }
  // The members' bytes, until they are packed.
  std::vector<std::vector<uint8_t>> members;
  std::vector<std::string> names;
  const int32_t depth = options.AlphaDepth == 16 ? 16 : 8;
  MpcdiOptions written = options;
  written.AlphaDepth = depth;
  const std::string xml = Description(maps, contentWidth, contentHeight, written);
  members.emplace_back(xml.begin(), xml.end());
  names.emplace_back("mpcdi.xml");
  for (const ProjectorMap& map : maps) {
    members.push_back(RegionPfm(map, written, pool));
    names.push_back(map.Name + ".pfm");
    members.push_back(AlphaPng(map, depth, pool));
    names.push_back(map.Name + "-alpha.png");
    if (!map.Offset.empty()) {
      members.push_back(BetaPng(map, depth, pool));
      names.push_back(map.Name + "-beta.png");
    }
    if (!map.Levels.empty()) {
      const std::string cube = EncodeLevelsCube(map.Levels);
      members.emplace_back(cube.begin(), cube.end());
      names.push_back(map.Name + "-response.cube");
    }
  }
  // Each member deflated on the pool, the archive storing the packed bytes.
  std::vector<PackedMember> packed(members.size());
  bool ok = true;
  for (std::size_t k = 0; k < members.size() && ok; ++k) {
    ok = PackMember(members[k], level, pool, packed[k]);
    members[k] = {};
  }
  for (std::size_t k = 0; k < members.size() && ok; ++k) {
    zip_source_t* member = zip_source_function(zip, PackedSource, &packed[k]);
    const zip_int64_t index =
        member == nullptr ? -1
                          : zip_file_add(zip, names[k].c_str(), member, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    ok = index >= 0 && zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                                static_cast<zip_uint32_t>(level)) == 0;
    // Every member dated as the description is, so that one scene writes
    // one container byte for byte.
    ok = ok && zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), ContainerTime(), 0) == 0;
    if (index < 0 && member != nullptr) zip_source_free(member);
  }
  if (!ok || zip_close(zip) != 0) {
    zip_discard(zip);
    zip_source_free(source);
    return {};
  }
  std::vector<uint8_t> bytes;
  zip_stat_t stat;
  if (zip_source_stat(source, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
      zip_source_open(source) == 0) {
    bytes.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t got = zip_source_read(source, bytes.data(), bytes.size());
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) bytes.clear();
    zip_source_close(source);
  }
  zip_source_free(source);
  return bytes;
}

namespace {

// The file set of the region `wanted` (empty: the only region, whose name
// it then becomes).
const XmlElement& FilesetOf(const std::string& name, const XmlElement& root, std::string& wanted) {
  // The returned element lies inside `root`, so `root` must outlive the reference.
  if (AttributeOf(root, "profile") != "2d") {
    throw DesignError(ShownName(name) + ": mpcdi.xml:" + std::to_string(root.Line) + ":" +
                      std::to_string(root.Column) + ": <" + ShownName(root.Name) + "> profile '" +
                      ShownName(AttributeOf(root, "profile")) + "': only the 2d profile is read");
  }
  // Gathered over all displays and buffers, but used only to find the default region and to list
  // names in the last message. The file sets alone decide whether `wanted` is found.
  std::vector<const XmlElement*> regions;
  for (const XmlElement* display : ChildrenNamed(root, "display")) {
    for (const XmlElement* buffer : ChildrenNamed(*display, "buffer")) {
      for (const XmlElement* r : ChildrenNamed(*buffer, "region")) regions.push_back(r);
    }
  }
  if (wanted.empty()) {
    if (regions.size() != 1) {
      throw DesignError(ShownName(name) + ": " + std::to_string(regions.size()) +
                        " regions in mpcdi.xml: name one with --projector");
    }
    // Changes the caller's string, which DecodeMpcdi then uses in messages and as the map's name.
    wanted = AttributeOf(*regions.front(), "id");
  }
  for (const XmlElement* files : ChildrenNamed(root, "files")) {
    for (const XmlElement* set : ChildrenNamed(*files, "fileset")) {
      // The first file set of that region wins.
      if (AttributeOf(*set, "region") == wanted) return *set;
    }
  }
  std::string known;
  for (const XmlElement* r : regions) known += (known.empty() ? "" : ", ") + ShownName(AttributeOf(*r, "id"));
  throw DesignError(
      ShownName(name) + ": no region '" + ShownName(wanted) +
      "' with files in mpcdi.xml (its regions: " + (known.empty() ? std::string("none") : known) + ")");
}

// The gains and offsets of the map from the region's alpha map and, when
// it has one, its beta map: gain = alpha x (1 - beta), offset = beta.
void ReadAlphaAndBeta(const std::string& name, zip_t* zip, const std::string& alphaPath,
                      const std::string& betaPath, ProjectorMap& map) {
  int32_t alphaChannels = 1;
  const std::vector<float> alpha =
      DecodeLinearPicture(name + ": " + alphaPath, ReadMember(name, zip, alphaPath, 64 + MaxMapPixels * 8),
                          map.Width, map.Height, alphaChannels);
  int32_t betaChannels = 0;
  std::vector<float> beta;
  if (!betaPath.empty()) {
    beta = DecodeLinearPicture(name + ": " + betaPath, ReadMember(name, zip, betaPath, 64 + MaxMapPixels * 8),
                               map.Width, map.Height, betaChannels);
  }
  map.Channels = std::max(alphaChannels, betaChannels);
  const auto channels = static_cast<std::size_t>(map.Channels);
  map.Weight.assign(map.U.size() * channels, 0.0f);
  if (!beta.empty()) map.Offset.assign(map.U.size() * channels, 0.0f);
  for (std::size_t p = 0; p < map.U.size(); ++p) {
    if (std::isnan(map.U[p])) continue;
    for (std::size_t c = 0; c < channels; ++c) {
      const float a = alpha[alphaChannels == 1 ? p : 3 * p + c];
      if (beta.empty()) {
        map.Weight[p * channels + c] = a;
        continue;
      }
      const float b = beta[betaChannels == 1 ? p : 3 * p + c];
      map.Weight[p * channels + c] = a * (1 - b);
      map.Offset[p * channels + c] = b;
    }
  }
}

}  // namespace

ProjectorMap DecodeMpcdi(const std::string& name, const uint8_t* data, std::size_t size,
                         const std::string& region, const MpcdiOptions& options) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_t* opened =
      source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (opened == nullptr) {
    if (source != nullptr) zip_source_free(source);
    const std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw DesignError(ShownName(name) + ": not a readable zip archive: " + cause);
  }
  zip_error_fini(&error);
  const std::unique_ptr<zip_t, ZipCloser> zip(opened);
  const std::vector<uint8_t> xmlBytes = ReadMember(name, zip.get(), "mpcdi.xml", MaxDescription);
  const XmlElement root = ParseXml(name + ": mpcdi.xml", std::string(xmlBytes.begin(), xmlBytes.end()));
  std::string wanted = region;
  const XmlElement& fileset = FilesetOf(name, root, wanted);
  const std::string warpPath = PathIn(name, fileset, "geometryWarpFile", wanted);
  const std::vector<uint8_t> warp = ReadMember(name, zip.get(), warpPath, 64 + MaxMapPixels * 12);
  // A version 1 description's rows are bottom first, as its reference
  // library reads them; the version 2.0 containers that this program wrote
  // before kept them top first.
  const std::string version = AttributeOf(root, "version");
  const PfmRows rows =
      version.rfind("1.", 0) == 0 || version == "1" ? PfmRows::BottomFirst : PfmRows::TopFirst;
  ProjectorMap map = DecodePfm(name + ": " + warpPath, warp.data(), warp.size(), rows, false);
  if (options.VFromBottom) {
    for (double& v : map.V) v = 1 - v;
  }
  map.Name = wanted;
  if (!ChildrenNamed(fileset, "alphaMap").empty()) {
    const std::string beta =
        ChildrenNamed(fileset, "betaMap").empty() ? "" : PathIn(name, fileset, "betaMap", wanted);
    ReadAlphaAndBeta(name, zip.get(), PathIn(name, fileset, "alphaMap", wanted), beta, map);
  }
  // The levels of a projector of another response, beside the standard's files.
  const std::string cube = wanted + "-response.cube";
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(zip.get(), cube.c_str(), 0, &stat) == 0) {
    const std::vector<uint8_t> text = ReadMember(name, zip.get(), cube, 16 << 20);
    map.Levels = DecodeLevelsCube(name + ": " + cube, std::string(text.begin(), text.end()));
  }
  return map;
}

namespace {

std::string ReadContainer(const std::string& path) {
  RegularFile file;
  OpenRegularFile(path, "cannot open", file);
  constexpr int64_t Largest = int64_t{4} << 30;
  return ReadWholeFile(file, path, "cannot read", Largest,
                       ShownName(path) + ": larger than any map container (4 GiB)");
}

}  // namespace

ProjectorMap ReadMpcdiFile(const std::string& path, const std::string& region, const MpcdiOptions& options) {
  const std::string bytes = ReadContainer(path);
  return DecodeMpcdi(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), region, options);
}

std::vector<ProjectorMap> ReadMpcdiRegions(const std::string& path, const MpcdiOptions& options) {
  const std::string bytes = ReadContainer(path);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The regions' names from mpcdi.xml (a fault there is told by the first
  // region's decoding, or by an empty list's).
  std::vector<std::string> names;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, bytes.size(), 0, &error);
  zip_t* opened =
      source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (opened == nullptr) {
    if (source != nullptr) zip_source_free(source);
  } else {
    const std::unique_ptr<zip_t, ZipCloser> zip(opened);
    const std::vector<uint8_t> xmlBytes = ReadMember(path, zip.get(), "mpcdi.xml", MaxDescription);
    const XmlElement root = ParseXml(path + ": mpcdi.xml", std::string(xmlBytes.begin(), xmlBytes.end()));
    for (const XmlElement* display : ChildrenNamed(root, "display")) {
      for (const XmlElement* buffer : ChildrenNamed(*display, "buffer")) {
        for (const XmlElement* r : ChildrenNamed(*buffer, "region")) names.push_back(AttributeOf(*r, "id"));
      }
    }
  }
  if (names.size() <= 1) return {DecodeMpcdi(path, data, bytes.size(), "", options)};
  std::vector<ProjectorMap> maps;
  maps.reserve(names.size());
  for (const std::string& name : names) maps.push_back(DecodeMpcdi(path, data, bytes.size(), name, options));
  return maps;
}

}  // namespace surfproj
