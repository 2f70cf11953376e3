#include "view/page.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "media/png_encoder.h"
#include "optics/camera_matrix.h"
#include "preview/preview.h"
#include "trace/coverage.h"
#include "view/page_script.h"

namespace surfproj {

namespace {

// JSON text, written in order.
struct Json {
  std::string Text;

  void Raw(const char* text) { Text += text; }
  void Number(double value) {
    if (!std::isfinite(value)) {
      Text += "null";
      return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    Text += buffer;
  }
  // A string, with "<" escaped too, so that the text never closes the
  // script element that holds it.
  void String(const std::string& value) {
    Text += '"';
    for (const char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        Text += '\\';
        Text += c;
      } else if (byte < 0x20 || c == '<') {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
        Text += buffer;
      } else {
        Text += c;
      }
    }
    Text += '"';
  }
  void Key(const char* key) {
    if (!Text.empty() && Text.back() != '{' && Text.back() != '[') Text += ',';
    String(key);
    Text += ':';
  }
  void Item() {
    if (!Text.empty() && Text.back() != '{' && Text.back() != '[') Text += ',';
  }
  void Point(Point3 p) {
    Raw("[");
    Number(p.x);
    Raw(",");
    Number(p.y);
    Raw(",");
    Number(p.z);
    Raw("]");
  }
  template <typename T>
  void Numbers(const T* values, std::size_t count) {
    Raw("[");
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) Raw(",");
      Number(static_cast<double>(values[i]));
    }
    Raw("]");
  }
  void Colour(const Rgb8& c) { Numbers(c.data(), 3); }
};

// A wide lens has no projective map (its rows are its nominal plane's):
// the page sees and draws through the lens's own frame and field.
void WriteLens(Json& json, const Camera& camera) {
  json.Key("lens");
  json.String(LensName(camera.Kind));
  if (WideLens(camera)) {
    const Camera::WideLens& wide = camera.Wide;
    json.Key("wide");
    json.Raw("{");
    json.Key("forward");
    json.Point(wide.Forward);
    json.Key("right");
    json.Point(wide.Right);
    json.Key("up");
    json.Point(wide.Up);
    json.Key("across");
    json.Number(wide.Across);
    json.Key("down");
    json.Number(wide.Down);
    json.Key("aspect");
    json.Number(wide.Aspect);
    json.Key("centre");
    json.Numbers(wide.Centre, 2);
    json.Key("distorted");
    json.Raw(wide.Distorted ? "true" : "false");
    json.Key("k");
    json.Numbers(wide.K, 4);
    json.Key("reach");
    json.Number(wide.Reach);
    json.Raw("}");
  }
}

// The points on the rays that the frustum is drawn along, and the field's
// outline as the preview draws it (none for a plain image plane, whose
// corners are its outline).
void WriteField(Json& json, const Camera& camera) {
  json.Key("marks");
  json.Raw("[");
  for (const Point3& mark : MarkPoints(camera)) {
    json.Item();
    json.Point(mark);
  }
  json.Raw("]");
  const FieldOutline outline = OutlineOf(camera);
  json.Key("outline");
  json.Raw("[");
  for (const std::vector<Point3>& line : outline.Lines) {
    json.Item();
    json.Raw("[");
    for (const Point3& p : line) {
      json.Item();
      json.Point(p);
    }
    json.Raw("]");
  }
  json.Raw("]");
  json.Key("outlineTop");
  if (outline.Lines.empty()) {
    json.Point(camera.Corners[0]);
  } else {
    json.Point(outline.Top);
  }
}

void WriteCamera(Json& json, const Camera& camera) {
  json.Key("eye");
  json.Point(camera.Eye);
  json.Key("corners");
  json.Raw("[");
  for (std::size_t k = 0; k < 4; ++k) {
    json.Item();
    json.Point(camera.Corners[k]);
  }
  json.Raw("]");
  json.Key("axis");
  json.Point(CameraAxis(camera));
  json.Key("aspect");
  json.Number(CameraAspect(camera));
  const CameraRows rows = CameraMatrix(camera);
  json.Key("matrix");
  json.Numbers(rows.data(), rows.size());
  json.Key("distorted");
  json.Raw(camera.Distorted ? "true" : "false");
  json.Key("distortion");
  json.Numbers(camera.Distortion, 5);
  json.Key("lensCentre");
  json.Numbers(camera.LensCentre, 2);
  json.Key("lensScale");
  json.Numbers(camera.LensScale, 2);
  WriteLens(json, camera);
  WriteField(json, camera);
}

void WriteCentre(Json& json, const ViewCentre& centre, const Camera& camera) {
  json.Item();
  json.Raw("{");
  json.Key("name");
  json.String(centre.Name);
  json.Key("label");
  json.String(centre.Label);
  json.Key("role");
  json.String(centre.Projector ? "projector" : centre.IsCamera ? "camera" : "viewer");
  json.Key("colour");
  json.Colour(centre.Colour);
  json.Key("pixels");
  const int32_t pixels[2] = {centre.Pixels.Width, centre.Pixels.Height};
  json.Numbers(pixels, 2);
  WriteCamera(json, camera);
  json.Key("hits");
  json.Raw("[");
  for (std::size_t k = 0; k < 4; ++k) {
    json.Item();
    if (centre.Marks.Hits[k]) {
      json.Point(centre.Marks.HitPoints[k]);
    } else {
      json.Raw("null");
    }
  }
  json.Raw("]}");
}

const char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(std::string& out, const uint8_t* data, std::size_t size) {
  out.reserve(out.size() + (size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += Base64Digits[(v >> shift) & 63];
  }
  if (i < size) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0);
    out += Base64Digits[(v >> 18) & 63];
    out += Base64Digits[(v >> 12) & 63];
    out += i + 1 < size ? Base64Digits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// The bytes as one zlib stream, which the browser's DecompressionStream
// ("deflate") reads.
std::vector<uint8_t> Deflated(const uint8_t* data, std::size_t size) {
  uLongf room = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> out(room);
  if (compress2(out.data(), &room, data, static_cast<uLong>(size), 6) != Z_OK) {
    throw std::runtime_error("the page's data could not be compressed");
  }
  out.resize(room);
  return out;
}

template <typename T>
void AppendBlock(std::string& page, const char* id, const char* encoding, const std::vector<T>& values) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
  const std::size_t size = values.size() * sizeof(T);
  page += "<script type=\"application/octet-stream\" id=\"";
  page += id;
  page += "\" data-encoding=\"";
  page += encoding;
  page += "\">";
  if (std::strcmp(encoding, "zlib") == 0) {
    const std::vector<uint8_t> packed = Deflated(bytes, size);
    AppendBase64(page, packed.data(), packed.size());
  } else {
    AppendBase64(page, bytes, size);
  }
  page += "</script>\n";
}

// A surface in the page's frame, its blocks' names starting with `prefix`:
// the vertices less the origin (single precision, little-endian as every
// browser's typed arrays), the triangles' vertex numbers, and, with the
// light, each corner's texel coordinates doubled (whole numbers: every
// corner lies on a whole or half texel).
void AppendSurface(std::string& page, const std::string& prefix, const SceneView& view, const Mesh& mesh,
                   const BakedLight* light) {
  std::vector<float> positions(mesh.Vertices.size());
  for (std::size_t i = 0; i < mesh.Vertices.size(); i += 3) {
    positions[i] = static_cast<float>(static_cast<double>(mesh.Vertices[i]) - view.Origin.x);
    positions[i + 1] = static_cast<float>(static_cast<double>(mesh.Vertices[i + 1]) - view.Origin.y);
    positions[i + 2] = static_cast<float>(static_cast<double>(mesh.Vertices[i + 2]) - view.Origin.z);
  }
  AppendBlock(page, (prefix + "positions").c_str(), "zlib", positions);
  AppendBlock(page, (prefix + "triangles").c_str(), "zlib", mesh.Triangles);
  if (light == nullptr) return;
  std::vector<uint16_t> texels;
  texels.reserve(6 * light->Atlas.Cells.size());
  for (const AtlasCell& cell : light->Atlas.Cells) {
    for (const double t : CornerTexels(cell)) texels.push_back(static_cast<uint16_t>(std::lround(2 * t)));
  }
  AppendBlock(page, (prefix + "texels").c_str(), "zlib", texels);
}

// The textures: each projector's light, then its fate and share three
// projectors a picture (one in each channel), as PNG files.
void AppendTextures(std::string& page, const std::string& prefix, const BakedLight& light, WorkerPool& pool) {
  for (std::size_t k = 0; k < light.Light.size(); ++k) {
    const std::string id = prefix + "light-" + std::to_string(k);
    AppendBlock(page, id.c_str(), "png", EncodePng(light.Light[k], &pool));
  }
  const std::size_t texels = light.Lit.size();
  for (std::size_t group = 0; 3 * group < light.Reach.size(); ++group) {
    Picture reach{light.Atlas.Width, light.Atlas.Height, 3, PictureBytes(3 * texels, 0), 8, {}};
    for (std::size_t c = 0; c < 3 && 3 * group + c < light.Reach.size(); ++c) {
      const std::vector<uint8_t>& from = light.Reach[3 * group + c];
      for (std::size_t i = 0; i < texels; ++i) reach.Samples[3 * i + c] = from[i];
    }
    const std::string id = prefix + "reach-" + std::to_string(group);
    AppendBlock(page, id.c_str(), "png", EncodePng(reach, &pool));
  }
}

const char PageStyle[] =
    "*{box-sizing:border-box}"
    "body{margin:0;background:#1a1c22;color:#e6e6e6;font:13px/1.4 sans-serif}"
    "#app{display:flex;flex-wrap:wrap;align-items:flex-start;gap:12px;padding:12px}"
    "#stage{position:relative;flex:none;overflow:hidden;background:#262a34}"
    "#stage canvas{display:block}"
    "#labels{position:absolute;left:0;top:0;right:0;bottom:0;pointer-events:none}"
    ".label{position:absolute;padding:1px 5px;background:rgba(0,0,0,.6);font-weight:bold;"
    "white-space:nowrap;transform:translate(8px,-120%)}"
    "#panel{width:300px;flex:none}"
    "#panel h1{font-size:14px;margin:0 0 8px}"
    "#panel h2{font-size:12px;margin:12px 0 4px;color:#aab;text-transform:uppercase}"
    "#panel button{margin:0 4px 4px 0;padding:3px 8px;background:#333846;color:#eee;"
    "border:1px solid #555;border-radius:3px;cursor:pointer}"
    "#panel button.on{background:#4a5878;border-color:#8aa}"
    "#panel label{display:block;margin:2px 0}"
    "#look-note{color:#aab;font-size:12px}"
    ".swatch{display:inline-block;width:10px;height:10px;margin-right:5px;border:1px solid #000}"
    "#pick{white-space:pre-wrap;font-family:monospace;font-size:12px;background:#111318;padding:6px;"
    "min-height:4em}";

}  // namespace

const char* BundledThreeVersion() { return ViewPageThreeVersion; }

std::string ViewJson(const SceneView& view) {
  const Rig& rig = *view.Rig;
  Json json;
  json.Raw("{");
  json.Key("title");
  json.String(view.Title);
  json.Key("width");
  json.Number(view.Width);
  json.Key("height");
  json.Number(view.Height);
  json.Key("origin");
  json.Point(view.Origin);
  json.Key("size");
  json.Number(view.Size);
  json.Key("vertices");
  const std::size_t vertices = rig.Surface.Placed.Vertices.size() / 3;
  json.Number(static_cast<double>(vertices));
  json.Key("triangles");
  json.Number(static_cast<double>(TriangleCount(rig.Surface.Placed)));
  json.Key("baked");
  json.Raw(view.Baked ? "true" : "false");
  json.Key("atlas");
  const int32_t atlas[2] = {view.Light.Atlas.Width, view.Light.Atlas.Height};
  json.Numbers(atlas, 2);
  json.Key("texelsPerPixel");
  json.Number(view.Light.Atlas.TexelsPerPixel);
  json.Key("standIn");
  if (view.HasStandIn) {
    json.Raw("{");
    json.Key("triangles");
    json.Number(static_cast<double>(TriangleCount(view.StandIn.Surface)));
    json.Key("atlas");
    const int32_t standInAtlas[2] = {view.StandIn.Light.Atlas.Width, view.StandIn.Light.Atlas.Height};
    json.Numbers(standInAtlas, 2);
    json.Raw("}");
  } else {
    json.Raw("null");
  }
  json.Key("shareSteps");
  json.Number(ShareSteps);
  json.Key("samplesPerSide");
  json.Number(rig.Sampling.SamplesPerSide);
  json.Key("centres");
  json.Raw("[");
  for (std::size_t k = 0; k < view.Centres.size(); ++k) WriteCentre(json, view.Centres[k], ViewOf(rig, k));
  json.Raw("]");
  json.Key("start");
  json.Raw("{");
  json.Key("eye");
  json.Point(view.Start.View.Eye);
  json.Key("target");
  json.Point(view.Target);
  json.Key("up");
  json.Point(view.Up);
  json.Key("fov");
  json.Number(view.StartFov);
  json.Raw("}");
  json.Key("fateColours");
  json.Raw("[");
  for (const Rgb8& c : FateColours) {
    json.Item();
    json.Colour(c);
  }
  json.Raw("]");
  json.Key("litByColours");
  json.Raw("[");
  for (const Rgb8& c : LitByColours) {
    json.Item();
    json.Colour(c);
  }
  json.Raw("]");
  json.Key("three");
  json.String(ViewPageThreeVersion);
  json.Raw("}");
  return json.Text;
}

std::vector<uint8_t> ViewPage(const SceneView& view, WorkerPool& pool) {
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  for (const char c : view.Title) {
    if (c == '<') {
      page += "&lt;";
    } else if (c == '&') {
      page += "&amp;";
    } else {
      page += c;
    }
  }
  page += "</title>\n<style>";
  page += PageStyle;
  page +=
      "</style>\n</head>\n<body>\n<div id=\"app\"><div id=\"stage\"></div><aside "
      "id=\"panel\"></aside></div>\n";
  page += "<script type=\"application/json\" id=\"surfproj-rig\">";
  page += ViewJson(view);
  page += "</script>\n";
  const BakedLight* light = view.Baked ? &view.Light : nullptr;
  AppendSurface(page, "surfproj-", view, view.Rig->Surface.Placed, light);
  if (light != nullptr) AppendTextures(page, "surfproj-", *light, pool);
  if (view.HasStandIn) {
    const BakedLight* worn = view.Baked ? &view.StandIn.Light : nullptr;
    AppendSurface(page, "surfproj-stand-in-", view, view.StandIn.Surface, worn);
    if (worn != nullptr) AppendTextures(page, "surfproj-stand-in-", *worn, pool);
  }
  page += "<script>";
  page.append(ViewPageScript, ViewPageScriptSize);
  page += "</script>\n</body>\n</html>\n";
  return std::vector<uint8_t>(page.begin(), page.end());
}

}  // namespace surfproj
