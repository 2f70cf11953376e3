#include "preview/preview.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/workers.h"
#include "trace/kernel.h"
#include "trace/visibility.h"

namespace surfproj {

namespace {

// Each channel runs from 0 to 1, as Cairo takes it.
struct Colour {
  double r;
  double g;
  double b;
};

// A projector's colour in the drawing (sRGB) and the light it throws when
// it has no picture (linear): distinct hues, none near the viewer's blue,
// the first one the colour of a scene with one projector.
struct ProjectorLook {
  Colour Line;
  float Light[3];
};
// Fewer rows than ProjectorPaletteSize would leave the rest zero, so those projectors would be
// drawn black and throw no plain light.
const ProjectorLook Palette[ProjectorPaletteSize] = {
    {{1.0, 0.62, 0.16}, {1.0f, 0.8f, 0.35f}},   // orange
    {{1.0, 0.36, 0.78}, {1.0f, 0.42f, 0.8f}},   // magenta
    {{0.42, 0.92, 0.3}, {0.45f, 1.0f, 0.35f}},  // green
    {{0.72, 0.55, 1.0}, {0.6f, 0.45f, 1.0f}},   // violet
    {{1.0, 0.93, 0.2}, {1.0f, 0.95f, 0.3f}},    // yellow
    {{1.0, 0.3, 0.28}, {1.0f, 0.3f, 0.25f}},    // red
    {{0.2, 0.9, 0.72}, {0.25f, 1.0f, 0.75f}},   // teal
    {{0.95, 0.75, 0.62}, {0.95f, 0.7f, 0.6f}},  // sand
};
// Past the end of the palette the colours repeat: number ProjectorPaletteSize gets the first look
// again. k must not be negative, because % keeps the sign and would index before the array.
const ProjectorLook& LookOf(int32_t k) { return Palette[k % ProjectorPaletteSize]; }

const Colour ViewerColour{0.24, 0.78, 1.0};
const Colour HitColour{1.0, 1.0, 1.0};
// The picture around the surface and the legend's strip (sRGB).
const Rgb8 Backdrop{38, 42, 52};
const Rgb8 LegendBackdrop{24, 26, 32};

std::size_t Projectors(const PreviewScene& scene) { return scene.Rig->Projectors.size(); }

// The eye of centre k: a projector's, or the viewer's for the last.
Point3 EyeOf(const PreviewScene& scene, std::size_t k) { return ViewOf(*scene.Rig, k).Eye; }

// For each centre of the scene, its number among the projectors (-1 for the viewer).
std::vector<int32_t> ProjectorSlots(const PreviewScene& scene) {
  std::vector<int32_t> slots;
  for (std::size_t k = 0; k < scene.Marks.size(); ++k) {
    slots.push_back(k < Projectors(scene) ? static_cast<int32_t>(k) : -1);
  }
  return slots;
}

// The viewer's -1 must be caught here, before LookOf takes the remainder.
const Colour& ColourOf(int32_t slot) { return slot < 0 ? ViewerColour : LookOf(slot).Line; }

// How much of the picture shows where the projector lights the far side of
// the surface, as seen from the camera.
constexpr float FarSideShare = 0.3f;

// A content on the texture: how much of it shows where no projector lights
// it, and how much a projector without a picture tints it.
constexpr float UnlitContentShare = 0.35f;
constexpr float TintShare = 0.25f;

// The grey of the surface: ambient light and a light at the camera.
float SurfaceGrey(double facing) { return static_cast<float>(0.06 + 0.5 * facing); }

struct Sampler {
  const PreviewScene& Scene;
  const PreviewCamera& Camera;
  double CutDepth;  // surface nearer the camera than this is cut away

  // The colour (linear light) seen through image coordinates (u, v) of the camera.
  void Sample(double u, double v, float rgb[3]) const {
    const Point3 eye = Camera.View.Eye;
    Point3 through;
    const bool ray = CameraPoint(Camera.View, u, v, through);
    const Point3 dir = through - eye;
    const double tNear = CutDepth > 0 ? CutDepth / Dot(dir, Camera.Forward) : 0;
    double t = 0;
    Point3 normal;
    HitFace face;
    const Rig& rig = *Scene.Rig;
    if (!ray || !NearestHitBeyond(*rig.Surface.Rays, eye, dir, tNear, t, normal, face)) {
      for (int c = 0; c < 3; ++c) rgb[c] = SrgbToLinear(Backdrop[static_cast<std::size_t>(c)]);
      return;
    }
    const Point3 p = eye + t * dir;
    const double facing = std::fabs(Dot(normal, Unit(dir)));
    if (OnTexture(rig.Content.Space) && rig.Content.Picture) {
      Wearing(p, normal, face, facing, rgb);
      return;
    }
    const float grey = SurfaceGrey(facing);
    for (int c = 0; c < 3; ++c) rgb[c] = grey;

    // Lit: seen from a projector and inside its picture, as the trace
    // finds it; the light of every projector adds up, its picture's value
    // times its light model's factor and colour, above its black.
    bool lit = false;
    for (std::size_t k = 0; k < rig.Projectors.size(); ++k) {
      const Projector& projector = rig.Projectors[k];
      double su = 0;
      double sv = 0;
      double factor = 0;
      if (ProjectorLightAt(rig, k, p, normal, su, sv, factor) != Fate::Lit) continue;
      const float* plain = LookOf(static_cast<int32_t>(k)).Light;
      float light[3] = {plain[0], plain[1], plain[2]};
      if (projector.Picture) SampleSource(*projector.Picture, rig.Sampling.Filter, su, sv, light);
      LightOnSurface(projector.Light, factor, light);
      const auto shade = static_cast<float>(0.35 + 0.65 * facing);
      // The far side of the face from the camera: the picture shows through, faint.
      const bool sameSide = Dot(normal, eye - p) * Dot(normal, projector.View.Eye - p) > 0;
      const float share = sameSide ? 1.0f : FarSideShare;
      for (int c = 0; c < 3; ++c) {
        rgb[c] = lit ? rgb[c] + share * light[c] * shade : (1 - share) * grey + share * light[c] * shade;
      }
      lit = true;
    }
  }

  // The surface wearing the content on its texture: faint where no
  // projector lights it, whole where one does, tinted by the light of a
  // projector without a picture, with the picture of one that has one.
  void Wearing(Point3 p, Point3 normal, const HitFace& face, double facing, float rgb[3]) const {
    const Rig& rig = *Scene.Rig;
    const PictureSpace& content = rig.Content.Space;
    const auto shade = static_cast<float>(0.35 + 0.65 * facing);
    float worn[3] = {SurfaceGrey(facing), SurfaceGrey(facing), SurfaceGrey(facing)};
    double tu = 0;
    double tv = 0;
    if (TextureAt(*content.Texture, face, tu, tv)) {
      SampleSpace(content, *rig.Content.Picture, Filter::Bilinear, tu, tv,
                  content.Texture->Chart[face.Triangle], worn);
      for (float& c : worn) c *= shade;
    }
    for (int c = 0; c < 3; ++c) rgb[c] = UnlitContentShare * worn[c];
    bool lit = false;
    for (std::size_t k = 0; k < rig.Projectors.size(); ++k) {
      double su = 0;
      double sv = 0;
      double factor = 0;
      if (ProjectorLightAt(rig, k, p, normal, su, sv, factor) != Fate::Lit) continue;
      const Projector& projector = rig.Projectors[k];
      const float* plain = LookOf(static_cast<int32_t>(k)).Light;
      float light[3] = {plain[0], plain[1], plain[2]};
      const bool picture = projector.Picture != nullptr;
      if (picture) SampleSource(*projector.Picture, rig.Sampling.Filter, su, sv, light);
      for (int c = 0; c < 3; ++c) {
        const float added = static_cast<float>(factor) * light[c] * shade * (picture ? 1.0f : TintShare);
        rgb[c] = (lit || picture ? rgb[c] : worn[c]) + added;
      }
      lit = true;
    }
  }
};

// The surface, rendered into Cairo's pixel layout (0x00RRGGBB words).
void RenderSurface(const Sampler& sampler, int32_t width, int32_t height, unsigned char* data, int stride,
                   WorkerPool& pool) {
  constexpr int Side = 2;  // 2 x 2 samples a pixel
  ParallelFor(pool, height, [&](int32_t row) {
    {
      auto* line = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
      for (int32_t column = 0; column < width; ++column) {
        float sum[3] = {0, 0, 0};
        for (int b = 0; b < Side; ++b) {
          for (int a = 0; a < Side; ++a) {
            float rgb[3];
            sampler.Sample((column + (a + 0.5) / Side) / width, (row + (b + 0.5) / Side) / height, rgb);
            for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
          }
        }
        uint32_t word = 0;
        for (int c = 0; c < 3; ++c) word = (word << 8) | LinearToSrgb(sum[c] / (Side * Side));
        line[column] = word;
      }
    }
  });
}

// Drawing over the rendered surface.
struct Overlay {
  // Borrowed: DrawPreview creates and destroys it. Its font, source and line width are shared by
  // everything drawn, so each drawing step sets what it needs.
  cairo_t* Cr;
  const PreviewCamera& Camera;
  double Scale;  // line widths and type sizes, for the picture's width
  double Near;   // lines are cut at this depth in front of the camera

  void SetColour(const Colour& c, double alpha) const { cairo_set_source_rgba(Cr, c.r, c.g, c.b, alpha); }

  // The segment a b as far as it is in front of the camera, in picture
  // coordinates, with the share of a b where each end now lies.
  bool Project(Point3 a, Point3 b, double xy[4], double share[2]) const {
    // Depth changes linearly along the segment, so both cuts are shares measured from a. With Near
    // = 1, da = -1 and db = 3, share[0] is 2 / 4 = 0.5. A division happens only when one end is
    // nearer than Near and the other is not, so db - da is not zero.
    const double da = DepthOf(Camera, a);
    const double db = DepthOf(Camera, b);
    if (da < Near && db < Near) return false;
    share[0] = 0;
    share[1] = 1;
    if (da < Near) share[0] = (Near - da) / (db - da);
    if (db < Near) share[1] = (Near - da) / (db - da);
    const Point3 p = a + share[0] * (b - a);
    const Point3 q = a + share[1] * (b - a);
    // Must come after the cut, because a point behind the camera has no picture coordinates.
    if (!ToPicture(Camera, p, xy[0], xy[1]) || !ToPicture(Camera, q, xy[2], xy[3])) return false;
    // Cairo keeps coordinates in 24.8 fixed point: far ends are pulled in
    // along the line (it stays straight in the picture).
    const double limit = 8.0 * std::max(Camera.Width, Camera.Height);
    // Each end is checked in turn with the other as its anchor. For a picture 1000 wide and 700
    // high the limit is 8000.
    for (std::size_t end = 0; end < 2; ++end) {
      double& x = xy[2 * end];
      double& y = xy[2 * end + 1];
      const double ox = xy[2 * (1 - end)];
      const double oy = xy[2 * (1 - end) + 1];
      const double over = std::max(std::fabs(x), std::fabs(y));
      if (over > limit && std::max(std::fabs(ox), std::fabs(oy)) < limit) {
        // Walk back from the far end until inside the limit.
        double lo = 0;
        double hi = 1;
        // Bisection: lo stays inside the limit and hi outside, and 50 halvings bring them together
        // to rounding. With the anchor at (0, 0) and the far end at (32000, 0), lo approaches 0.25
        // and the end lands just below 8000. Using lo afterwards keeps the result inside.
        for (int k = 0; k < 50; ++k) {
          const double mid = 0.5 * (lo + hi);
          const double mx = ox + mid * (x - ox);
          const double my = oy + mid * (y - oy);
          (std::max(std::fabs(mx), std::fabs(my)) < limit ? lo : hi) = mid;
        }
        x = ox + lo * (x - ox);
        y = oy + lo * (y - oy);
      } else if (over > limit) {
        return false;
      }
    }
    return true;
  }

  void Line(Point3 a, Point3 b, const Colour& c, double width, double alphaA, double alphaB) const {
    double xy[4];
    double share[2];
    if (!Project(a, b, xy, share)) return;
    // The opacity at each cut end is read off the whole segment, so a fade keeps its place when
    // part of the line is cut. From 0.85 to 0 with share[0] = 0.5, the line starts at 0.425.
    const double from = alphaA + share[0] * (alphaB - alphaA);
    const double to = alphaA + share[1] * (alphaB - alphaA);
    cairo_pattern_t* pattern = nullptr;
    if (from == to) {
      SetColour(c, from);
    } else {
      pattern = cairo_pattern_create_linear(xy[0], xy[1], xy[2], xy[3]);
      cairo_pattern_add_color_stop_rgba(pattern, 0, c.r, c.g, c.b, from);
      cairo_pattern_add_color_stop_rgba(pattern, 1, c.r, c.g, c.b, to);
      cairo_set_source(Cr, pattern);
    }
    cairo_set_line_width(Cr, width * Scale);
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(Cr, xy[0], xy[1]);
    cairo_line_to(Cr, xy[2], xy[3]);
    cairo_stroke(Cr);
    // Cairo holds its own reference while the pattern is its source; this gives up the one from
    // the creation.
    if (pattern != nullptr) cairo_pattern_destroy(pattern);
  }

  void Dot(double x, double y, double radius, const Colour& c) const {
    // Without a new path, the arc would be joined by a straight line to a current point left by
    // earlier drawing, such as a text.
    cairo_new_path(Cr);
    cairo_arc(Cr, x, y, radius * Scale, 0, 2 * DoublePi);
    SetColour(c, 1);
    // Keeps the circle as the path, so the dark rim can be stroked around the same shape.
    cairo_fill_preserve(Cr);
    cairo_set_source_rgba(Cr, 0, 0, 0, 0.85);
    cairo_set_line_width(Cr, 1.5 * Scale);
    cairo_stroke(Cr);
  }

  void Dot(Point3 p, double radius, const Colour& c) const {
    double x = 0;
    double y = 0;
    // A point nearer than Near is skipped, the same depth at which lines are cut.
    if (DepthOf(Camera, p) >= Near && ToPicture(Camera, p, x, y)) Dot(x, y, radius, c);
  }

  // The width of a label's box.
  double TextWidth(const std::string& text, double size) const {
    cairo_select_font_face(Cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(Cr, size * Scale);
    cairo_text_extents_t extents;
    cairo_text_extents(Cr, text.c_str(), &extents);
    // The 6 is twice the padding of 3 in Label. Font, size and padding must match there, or a
    // label placed to the left of its marker would be off by the difference.
    return extents.x_advance + 6 * Scale;
  }

  // Text on a dark box, its top-left corner at (x, y) but kept inside
  // the area from (0, top) to (width, bottom).
  void Label(const std::string& text, double x, double y, double size, const Colour& c, double top,
             double bottom) const {
    cairo_select_font_face(Cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(Cr, size * Scale);
    cairo_text_extents_t extents;
    cairo_text_extents(Cr, text.c_str(), &extents);
    const double pad = 3 * Scale;
    const double w = extents.x_advance + 2 * pad;
    const double h = size * Scale * 1.3 + 2 * pad;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A text wider than the picture therefore starts at the left edge and runs out on
    // the right.
    x = std::clamp(x, 0.0, std::max(0.0, Camera.Width - w));
    y = std::clamp(y, top, std::max(top, bottom - h));
    cairo_rectangle(Cr, x, y, w, h);
    cairo_set_source_rgba(Cr, 0, 0, 0, 0.6);
    cairo_fill(Cr);
    SetColour(c, 1);
    // Cairo places text by its baseline, so the type size is added to the top of the box.
    cairo_move_to(Cr, x + pad, y + pad + size * Scale);
    cairo_show_text(Cr, text.c_str());
  }
};

void DrawCentre(const Overlay& o, const Camera& r, const CentreMarks& centre, const Colour& c,
                double missLength) {
  const std::array<Point3, 4> marks = MarkPoints(r);
  for (int k = 0; k < 4; ++k) {
    if (centre.Hits[static_cast<std::size_t>(k)]) {
      o.Line(r.Eye, centre.HitPoints[static_cast<std::size_t>(k)], c, 1.4, 0.85, 0.85);
    } else {
      // A miss fades out along the ray, well past the corner.
      const Point3 corner = marks[static_cast<std::size_t>(k)];
      const Point3 far = r.Eye + (missLength / std::max(Length(corner - r.Eye), 1e-300)) * (corner - r.Eye);
      o.Line(r.Eye, far, c, 1.4, 0.85, 0.0);
    }
  }
  const FieldOutline outline = OutlineOf(r);
  if (outline.Lines.empty()) {
    // The rectangle, its top edge thick, a dot at its top-left corner.
    for (int k = 0; k < 4; ++k) {
      o.Line(r.Corners[static_cast<std::size_t>(k)], r.Corners[static_cast<std::size_t>((k + 1) % 4)], c,
             k == 0 ? 4.0 : 2.0, 1, 1);
    }
    o.Dot(r.Corners[0], 3.5, c);
  } else {
    // The field's outline as the curves it is, its top thick.
    for (std::size_t l = 0; l < outline.Lines.size(); ++l) {
      const std::vector<Point3>& line = outline.Lines[l];
      for (std::size_t k = 0; k + 1 < line.size(); ++k)
        o.Line(line[k], line[k + 1], c, l < outline.Thick ? 4.0 : 2.0, 1, 1);
    }
    o.Dot(outline.Top, 3.5, c);
  }
  for (int k = 0; k < 4; ++k) {
    if (centre.Hits[static_cast<std::size_t>(k)])
      o.Dot(centre.HitPoints[static_cast<std::size_t>(k)], 3, HitColour);
  }
}

// The centre's marker and its label, on the side away from the nearest
// other centre in the picture.
void DrawMarker(const Overlay& o, const PreviewScene& scene, std::size_t index, const Colour& c) {
  const CentreMarks& centre = scene.Marks[index];
  double x = 0;
  double y = 0;
  if (!ToPicture(o.Camera, EyeOf(scene, index), x, y)) return;
  double ox = x - 1;
  double oy = y + 1;
  double nearest = -1;
  for (std::size_t k = 0; k < scene.Marks.size(); ++k) {
    double kx = 0;
    double ky = 0;
    if (k == index || !ToPicture(o.Camera, EyeOf(scene, k), kx, ky)) continue;
    const double apart = std::hypot(kx - x, ky - y);
    if (nearest < 0 || apart < nearest) {
      nearest = apart;
      ox = kx;
      oy = ky;
    }
  }
  o.Dot(x, y, 7, c);
  const double size = 15;
  const double w = o.TextWidth(centre.Label, size);
  const double h = size * o.Scale * 1.3 + 6 * o.Scale;
  const double lx = ox <= x ? x + 10 * o.Scale : x - 10 * o.Scale - w;
  const double ly = oy >= y ? y - 10 * o.Scale - h : y + 10 * o.Scale;
  o.Label(centre.Label, lx, ly, size, c, 0, o.Camera.Height);
}

// A thumbnail of the projector's picture (or its plain light) for the legend.
cairo_surface_t* Thumbnail(const Projector& projector, int32_t slot, int width, int height) {
  const LinearImage* picture = projector.Picture.get();
  const float* plain = LookOf(slot).Light;
  cairo_surface_t* thumb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(thumb);
  unsigned char* data = cairo_image_surface_get_data(thumb);
  const int stride = cairo_image_surface_get_stride(thumb);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      float rgb[3] = {plain[0], plain[1], plain[2]};
      if (picture != nullptr)
        SampleSource(*picture, Filter::Bilinear, (x + 0.5) / width, (y + 0.5) / height, rgb);
      uint32_t word = 0;
      for (int c = 0; c < 3; ++c) word = (word << 8) | LinearToSrgb(rgb[c]);
      line[x] = word;
    }
  }
  cairo_surface_mark_dirty(thumb);
  return thumb;
}

// The legend's list of projectors: its rows and how many entries a row holds.
constexpr int32_t ListRowsAtMost = 4;
constexpr int32_t EntriesPerRow = 6;

int32_t ListRows(int32_t projectors) {
  // A single projector is covered by the keys and needs no list. Otherwise the count is divided by
  // six and rounded up: 7 projectors take 2 rows, and 100 would take 17 but stop at 4.
  if (projectors <= 1) return 0;
  return std::min(ListRowsAtMost, (projectors + EntriesPerRow - 1) / EntriesPerRow);
}

// The text cut short with "..." so that it is at most `room` wide.
std::string Fitted(cairo_t* cr, const std::string& text, double room) {
  // Measures with the font now set on cr, so the caller must select the one it will draw with.
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  if (extents.x_advance <= room) return text;
  // Tries the longest cut first, so the first that fits is the longest that does. When none fits,
  // the dots alone are returned even if they are wider than the room.
  for (std::size_t keep = text.size(); keep > 0; --keep) {
    std::string shorter = text.substr(0, keep - 1) + "...";
    cairo_text_extents(cr, shorter.c_str(), &extents);
    if (extents.x_advance <= room) return shorter;
  }
  return "...";
}

// Each projector in its colour: its dot, a thumbnail of its picture (or
// its plain light) framed in its colour, and its name; the entries that do
// not fit are counted in the last one.
void DrawProjectorList(const Overlay& o, const PreviewScene& scene, double top, double rowHeight) {
  cairo_t* cr = o.Cr;
  const double s = o.Scale;
  const std::vector<int32_t> slots = ProjectorSlots(scene);
  const int32_t projectors = ProjectorCount(scene);
  const int32_t room = ListRows(projectors) * EntriesPerRow;
  const double entryWidth = (o.Camera.Width - 14 * s) / EntriesPerRow;
  const int tw = std::max(1, static_cast<int>(34 * s));
  const int th = std::max(1, static_cast<int>(18 * s));
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 13 * s);
  for (std::size_t k = 0; k < scene.Marks.size(); ++k) {
    const int32_t slot = slots[k];
    if (slot < 0 || slot >= room) continue;
    const double x = 14 * s + (slot % EntriesPerRow) * entryWidth;
    const int32_t row = slot / EntriesPerRow;
    const double y = top + (row + 0.5) * rowHeight;
    const Colour& c = ColourOf(slot);
    if (slot == room - 1 && projectors > room) {
      cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
      cairo_move_to(cr, x, y + 4.5 * s);
      cairo_show_text(cr, ("and " + std::to_string(projectors - room + 1) + " more").c_str());
      continue;
    }
    o.Dot(x + 6 * s, y, 6, c);
    const double tx = x + 18 * s;
    cairo_surface_t* thumb = Thumbnail(scene.Rig->Projectors[k], slot, tw, th);
    cairo_set_source_surface(cr, thumb, tx, y - th / 2.0);
    cairo_paint(cr);
    cairo_surface_destroy(thumb);
    cairo_rectangle(cr, tx, y - th / 2.0, tw, th);
    o.SetColour(c, 1);
    cairo_set_line_width(cr, 2 * s);
    cairo_stroke(cr);
    const double nx = tx + tw + 8 * s;
    o.SetColour(c, 1);
    cairo_move_to(cr, nx, y + 4.5 * s);
    cairo_show_text(cr, Fitted(cr, scene.Marks[k].Label, x + entryWidth - 8 * s - nx).c_str());
  }
}

// The legend's line of several projectors: in the colours of the first ones.
void DrawColoursSwatch(const Overlay& o, int32_t projectors, double x, double y, double swatch) {
  // The swatch is split evenly among at most four colours: three projectors get a third each.
  const int32_t shown = std::min(projectors, 4);
  cairo_set_line_width(o.Cr, 2 * o.Scale);
  for (int32_t k = 0; k < shown; ++k) {
    o.SetColour(ColourOf(k), 1);
    cairo_move_to(o.Cr, x + swatch * k / shown, y);
    cairo_line_to(o.Cr, x + swatch * (k + 1) / shown, y);
    cairo_stroke(o.Cr);
  }
  o.Dot(x + swatch / 2, y, 6, ColourOf(0));
}

// The thumbnails of the projectors' pictures side by side, in strips of
// the swatch (one projector's fills it).
void DrawPictureStrips(const Overlay& o, const PreviewScene& scene, double x, double y, double swatch) {
  const int tw = std::max(1, static_cast<int>(swatch));
  const int th = std::max(1, static_cast<int>(18 * o.Scale));
  const std::vector<int32_t> slots = ProjectorSlots(scene);
  const int32_t strips = std::min(std::max(ProjectorCount(scene), 1), tw);
  for (std::size_t k = 0; k < scene.Marks.size(); ++k) {
    const int32_t slot = slots[k];
    if (slot < 0 || slot >= strips) continue;
    const int from = tw * slot / strips;
    const int to = tw * (slot + 1) / strips;
    cairo_surface_t* thumb = Thumbnail(scene.Rig->Projectors[k], slot, to - from, th);
    cairo_set_source_surface(o.Cr, thumb, x + from, y - th / 2.0);
    cairo_paint(o.Cr);
    cairo_surface_destroy(thumb);
  }
}

// The legend's words for the surface: grey, or wearing a content on its texture.
const char* SurfaceKey(const Rig& rig) {
  return OnTexture(rig.Content.Space) && rig.Content.Picture
             ? "the surface wearing the content, faint where no projector lights it"
             : "the surface, shaded grey by its normal";
}

// The legend's words for the viewer, by its lens.
const char* ViewerKey(const Rig& rig) {
  if (!rig.HasViewer) return "no viewer: the content lies on the surface's texture";
  switch (rig.Viewer.View.Kind) {
    case LensKind::Fisheye:
      return "viewer: its centre, its fisheye's image circle, the rays at its rim";
    case LensKind::Equirectangular:
      return "viewer: its centre, its part of the sphere, the rays at its corners";
    default:
      return rig.Viewer.View.Distorted
                 ? "viewer: its centre, its lens's outline, the rays through its corners"
                 : "viewer: its centre, its rectangle, the rays through its corners";
  }
}

void DrawLegend(const Overlay& o, const PreviewScene& scene, double top, double height) {
  cairo_t* cr = o.Cr;
  const double s = o.Scale;
  cairo_rectangle(cr, 0, top, o.Camera.Width, height);
  cairo_set_source_rgb(cr, LegendBackdrop[0] / 255.0, LegendBackdrop[1] / 255.0, LegendBackdrop[2] / 255.0);
  cairo_fill(cr);
  // Several projectors: their list first, then the keys of the drawing.
  const int32_t projectors = ProjectorCount(scene);
  const double keysHeight = LegendHeight(o.Camera.Width);
  const double rowHeight = keysHeight / 3;
  if (projectors > 1) {
    DrawProjectorList(o, scene, top, (height - keysHeight) / ListRows(projectors));
    top += height - keysHeight;
  }
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 13 * s);
  const double columnWidth = o.Camera.Width / 2.0;
  const double swatch = 34 * s;
  auto at = [&](int index, double& x, double& y) {
    const int column = index / 3;
    x = column * columnWidth + 14 * s;
    y = top + (index % 3 + 0.5) * rowHeight;
  };
  auto text = [&](int index, const char* words) {
    double x = 0;
    double y = 0;
    at(index, x, y);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_move_to(cr, x + swatch + 10 * s, y + 4.5 * s);
    cairo_show_text(cr, words);
  };
  auto line = [&](double x, double y, const Colour& c, double width, double fade) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(x, y, x + swatch, y);
    cairo_pattern_add_color_stop_rgba(pattern, 0, c.r, c.g, c.b, 1);
    cairo_pattern_add_color_stop_rgba(pattern, 1, c.r, c.g, c.b, fade);
    cairo_set_source(cr, pattern);
    cairo_set_line_width(cr, width * s);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + swatch, y);
    cairo_stroke(cr);
    cairo_pattern_destroy(pattern);
  };
  double x = 0;
  double y = 0;
  at(0, x, y);
  if (projectors > 1) {
    DrawColoursSwatch(o, projectors, x, y, swatch);
    text(0, "projectors, each in its colour: centre, rectangle, corner rays");
  } else {
    line(x, y, ColourOf(0), 2, 1);
    o.Dot(x + swatch / 2, y, 6, ColourOf(0));
    text(0, "projector: its centre, its rectangle, the rays through its corners");
  }
  at(1, x, y);
  line(x, y, ViewerColour, 2, 1);
  o.Dot(x + swatch / 2, y, 6, ViewerColour);
  text(1, ViewerKey(*scene.Rig));
  at(2, x, y);
  line(x, y - 5 * s, HitColour, 4, 1);
  line(x, y + 5 * s, HitColour, 1.4, 0);
  o.Dot(x, y - 5 * s, 3.5, HitColour);
  text(2, "thick edge: a rectangle's top, dot: its top left; fading: a ray that misses");
  at(3, x, y);
  cairo_pattern_t* grey = cairo_pattern_create_linear(x, y, x + swatch, y);
  cairo_pattern_add_color_stop_rgb(grey, 0, 0.25, 0.25, 0.25);
  cairo_pattern_add_color_stop_rgb(grey, 1, 0.75, 0.75, 0.75);
  cairo_set_source(cr, grey);
  cairo_rectangle(cr, x, y - 9 * s, swatch, 18 * s);
  cairo_fill(cr);
  cairo_pattern_destroy(grey);
  text(3, SurfaceKey(*scene.Rig));
  at(4, x, y);
  DrawPictureStrips(o, scene, x, y, swatch);
  text(4, projectors > 1 ? "lit: the projectors' pictures added in light (faint: far side)"
          : scene.Rig->Projectors.front().Picture
              ? "lit by the projector: its picture (faint: lit on the far side)"
              : "lit by the projector (faint: lit on the far side)");
  at(5, x, y);
  o.Dot(x + swatch / 2, y, 3, HitColour);
  text(5, "where a corner ray meets the surface");
}

}  // namespace

namespace {

// The point on the pixel's ray at (u, v), or `instead` when it has none.
Point3 RayPoint(const Camera& camera, double u, double v, Point3 instead) {
  Point3 p;
  return CameraPoint(camera, u, v, p) ? p : instead;
}

// A line of the pixels' points from (u0, v0) to (u1, v1) in `steps`, cut
// where pixels have no ray; each piece of two points or more kept.
void AddLine(const Camera& camera, double u0, double v0, double u1, double v1, int steps,
             std::vector<std::vector<Point3>>& lines) {
  std::vector<Point3> line;
  for (int k = 0; k <= steps; ++k) {
    const double s = static_cast<double>(k) / steps;
    Point3 p;
    if (CameraPoint(camera, u0 + s * (u1 - u0), v0 + s * (v1 - v0), p)) {
      line.push_back(p);
      continue;
    }
    if (line.size() > 1) lines.push_back(line);
    line.clear();
  }
  if (line.size() > 1) lines.push_back(line);
}

// A fisheye's rim: for each direction from its axis in the picture, the
// farthest pixel with a ray, within its circle and its picture.
Point3 RimPoint(const Camera& camera, double a, double b) {
  const Camera::WideLens& wide = camera.Wide;
  // How far the picture reaches that way, in its widths.
  double reach = 0.5;
  const double low[2] = {-wide.Centre[0], -wide.Centre[1] / wide.Aspect};
  const double high[2] = {1 - wide.Centre[0], (1 - wide.Centre[1]) / wide.Aspect};
  const double step[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    if (step[k] > 0) reach = std::min(reach, high[k] / step[k]);
    if (step[k] < 0) reach = std::min(reach, low[k] / step[k]);
  }
  reach *= 1 - 1e-9;
  // Inwards until the pixel has a ray (a distortion's fold within the circle).
  for (int k = 0; k < 64; ++k, reach *= 0.97) {
    Point3 p;
    if (CameraPoint(camera, wide.Centre[0] + reach * a, wide.Centre[1] + reach * b * wide.Aspect, p))
      return p;
  }
  return camera.Eye + wide.Scale * wide.Forward;
}

constexpr int OutlineSteps = 48;

FieldOutline FisheyeOutline(const Camera& camera) {
  FieldOutline outline;
  std::vector<Point3> top;
  std::vector<Point3> rest;
  // From the top's left end round by the right; the top a quarter turn.
  for (int k = 0; k <= 4 * OutlineSteps; ++k) {
    const double angle = -0.75 * DoublePi + 2 * DoublePi * k / (4 * OutlineSteps);
    const Point3 p = RimPoint(camera, std::cos(angle), std::sin(angle));
    if (k <= OutlineSteps) top.push_back(p);
    if (k >= OutlineSteps) rest.push_back(p);
  }
  outline.Lines = {top, rest};
  outline.Thick = 1;
  outline.Top = RimPoint(camera, 0, -1);
  return outline;
}

FieldOutline EquirectangularOutline(const Camera& camera) {
  FieldOutline outline;
  AddLine(camera, 0, 0, 1, 0, 2 * OutlineSteps, outline.Lines);
  outline.Thick = outline.Lines.size();
  AddLine(camera, 1, 0, 1, 1, OutlineSteps, outline.Lines);
  AddLine(camera, 1, 1, 0, 1, 2 * OutlineSteps, outline.Lines);
  AddLine(camera, 0, 1, 0, 0, OutlineSteps, outline.Lines);
  // Its middle: the equator and the meridian of its aim.
  AddLine(camera, 0, 0.5, 1, 0.5, 2 * OutlineSteps, outline.Lines);
  AddLine(camera, 0.5, 0, 0.5, 1, OutlineSteps, outline.Lines);
  outline.Top = RayPoint(camera, 0.5, 0, camera.Eye);
  return outline;
}

}  // namespace

std::array<Point3, 4> MarkPoints(const Camera& camera) {
  if (camera.Kind == LensKind::Perspective && !camera.Distorted) return camera.Corners;
  const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::array<Point3, 4> marks = camera.Corners;
  for (std::size_t k = 0; k < 4; ++k) {
    if (camera.Kind == LensKind::Fisheye) {
      const Camera::WideLens& wide = camera.Wide;
      const double a = corner[k][0] - wide.Centre[0];
      const double b = (corner[k][1] - wide.Centre[1]) / wide.Aspect;
      const double length = std::hypot(a, b);
      marks[k] = length > 0 ? RimPoint(camera, a / length, b / length) : RimPoint(camera, 0, -1);
    } else {
      marks[k] = RayPoint(camera, corner[k][0], corner[k][1], camera.Corners[k]);
    }
  }
  return marks;
}

FieldOutline OutlineOf(const Camera& camera) {
  if (camera.Kind == LensKind::Fisheye) return FisheyeOutline(camera);
  if (camera.Kind == LensKind::Equirectangular) return EquirectangularOutline(camera);
  FieldOutline outline;
  if (!camera.Distorted) return outline;
  AddLine(camera, 0, 0, 1, 0, OutlineSteps, outline.Lines);
  outline.Thick = outline.Lines.size();
  AddLine(camera, 1, 0, 1, 1, OutlineSteps, outline.Lines);
  AddLine(camera, 1, 1, 0, 1, OutlineSteps, outline.Lines);
  AddLine(camera, 0, 1, 0, 0, OutlineSteps, outline.Lines);
  outline.Top = RayPoint(camera, 0, 0, camera.Corners[0]);
  return outline;
}

CentreMarks TraceCorners(const RayScene& surface, const Camera& camera, std::string label) {
  CentreMarks centre;
  centre.Label = std::move(label);
  const std::array<Point3, 4> marks = MarkPoints(camera);
  for (std::size_t k = 0; k < 4; ++k) {
    const Point3 dir = marks[k] - camera.Eye;
    double t = 0;
    centre.Hits[k] = NearestHit(surface, camera.Eye, dir, t);
    if (centre.Hits[k]) centre.HitPoints[k] = camera.Eye + t * dir;
  }
  return centre;
}

std::vector<Point3> PointsToShow(const PreviewScene& scene) {
  std::vector<Point3> points;
  const Rig& rig = *scene.Rig;
  for (std::size_t c = 0; c < scene.Marks.size(); ++c) points.push_back(EyeOf(scene, c));
  for (std::size_t c = 0; c < scene.Marks.size(); ++c) {
    const CentreMarks& centre = scene.Marks[c];
    const std::array<Point3, 4> marks =
        WideLens(ViewOf(rig, c)) ? MarkPoints(ViewOf(rig, c)) : ViewOf(rig, c).Corners;
    for (std::size_t k = 0; k < 4; ++k) {
      points.push_back(marks[k]);
      if (centre.Hits[k]) points.push_back(centre.HitPoints[k]);
    }
  }
  if (!rig.Surface.Sample.empty()) {
    points.insert(points.end(), rig.Surface.Sample.begin(), rig.Surface.Sample.end());
    return points;
  }
  const Point3 low = rig.Surface.Rays->BoxMin;
  const Point3 high = rig.Surface.Rays->BoxMax;
  for (int corner = 0; corner < 8; ++corner) {
    points.push_back(Point3{(corner & 1) != 0 ? high.x : low.x, (corner & 2) != 0 ? high.y : low.y,
                            (corner & 4) != 0 ? high.z : low.z});
  }
  return points;
}

double CutDepth(const PreviewScene& scene, const PreviewCamera& camera) {
  const double size = std::max(BoxDiagonal(PointsToShow(scene)), 1e-9);
  double nearest = DepthOf(camera, EyeOf(scene, 0));
  for (std::size_t c = 0; c < scene.Marks.size(); ++c)
    nearest = std::min(nearest, DepthOf(camera, EyeOf(scene, c)));
  return nearest - 0.02 * size;
}

namespace {

// A point that a projector lights, and that projector's eye.
struct LitPoint {
  Point3 Point;
  Point3 Eye;
};

// What the projectors light: where the rays through a grid of each one's
// rectangle meet the surface.
std::vector<LitPoint> LitPoints(const PreviewScene& scene) {
  constexpr int Grid = 12;
  std::vector<LitPoint> lit;
  for (const Projector& projector : scene.Rig->Projectors) {
    const Camera& source = projector.View;
    for (int j = 0; j < Grid; ++j) {
      for (int i = 0; i < Grid; ++i) {
        Point3 through;
        // A pixel without a ray (past the lens's fold) lights nothing.
        if (!CameraPoint(source, (i + 0.5) / Grid, (j + 0.5) / Grid, through)) continue;
        double t = 0;
        if (NearestHit(*scene.Rig->Surface.Rays, source.Eye, through - source.Eye, t)) {
          lit.push_back(LitPoint{source.Eye + t * (through - source.Eye), source.Eye});
        }
      }
    }
  }
  return lit;
}

// The middle of the centres' eyes.
Point3 MiddleOfCentres(const PreviewScene& scene) {
  Point3 sum;
  for (std::size_t c = 0; c < scene.Marks.size(); ++c) sum = sum + EyeOf(scene, c);
  return (1.0 / static_cast<double>(scene.Marks.size())) * sum;
}

}  // namespace

PreviewCamera PlacePreviewCamera(const PreviewScene& scene, Point3 up, int32_t width, int32_t height) {
  const std::vector<Point3> points = PointsToShow(scene);
  const RayScene& surface = *scene.Rig->Surface.Rays;
  const Point3 side = MiddleOfCentres(scene) - 0.5 * (surface.BoxMin + surface.BoxMax);
  const std::vector<PreviewCamera> cameras = CandidateCameras(points, side, up, width, height);
  const std::vector<LitPoint> lit = LitPoints(scene);
  std::size_t best = 0;
  double bestScore = -1;
  for (std::size_t c = 0; c < cameras.size(); ++c) {
    const PreviewCamera& camera = cameras[c];
    const Point3 eye = camera.View.Eye;
    const double cut = CutDepth(scene, camera);
    int seen = 0;
    for (const auto& [p, source] : lit) {
      double x = 0;
      double y = 0;
      if (!ToPicture(camera, p, x, y) || x < 0 || y < 0 || x > width || y > height) continue;
      const Point3 dir = p - eye;
      const double tNear = cut > 0 ? cut / Dot(dir, camera.Forward) : 0;
      double t = 0;
      Point3 normal;
      if (tNear >= 1 || !NearestHitBeyond(surface, eye, dir, tNear, t, normal)) continue;
      if (t < 1 - 1e-4) continue;  // something else is in front of it
      if (Dot(normal, eye - p) * Dot(normal, source - p) > 0) ++seen;
    }
    double x[2] = {0, 0};
    double y[2] = {0, 0};
    ToPicture(camera, scene.Rig->Projectors.front().View.Eye, x[0], y[0]);
    ToPicture(camera, scene.Rig->Viewer.View.Eye, x[1], y[1]);
    const double apart =
        scene.Rig->HasViewer ? std::min(1.0, std::hypot(x[1] - x[0], y[1] - y[0]) / (0.25 * width)) : 1.0;
    const double score = (lit.empty() ? 0.0 : static_cast<double>(seen) / lit.size()) + 0.25 * apart;
    if (score > bestScore + 1e-9) {
      best = c;
      bestScore = score;
    }
  }
  return cameras[best];
}

int32_t ProjectorCount(const PreviewScene& scene) {
  return static_cast<int32_t>(scene.Rig->Projectors.size());
}

int32_t LegendHeight(int32_t width, int32_t projectors) {
  // At width 1000 the keys take 90 pixels and each list row 30, so 7 projectors make 150. Narrow
  // pictures keep at least 24 pixels for the keys.
  const int32_t keys = std::max<int32_t>(24, static_cast<int32_t>(std::lround(0.09 * width)));
  // A row of the list as high as a row of the keys.
  return keys + ListRows(projectors) * static_cast<int32_t>(std::lround(keys / 3.0));
}

Rgb8 ProjectorColourOf(int32_t k) {
  // Rounded to the nearest step: the first colour, 1.0, 0.62, 0.16, becomes 255, 158, 41.
  const Colour& c = LookOf(k).Line;
  return Rgb8{static_cast<uint8_t>(std::lround(255 * c.r)), static_cast<uint8_t>(std::lround(255 * c.g)),
              static_cast<uint8_t>(std::lround(255 * c.b))};
}

std::array<float, 3> ProjectorPlainLight(int32_t k) {
  const float* light = LookOf(k).Light;
  return {light[0], light[1], light[2]};
}

Rgb8 ViewerColourOf() {
  const Colour& c = ViewerColour;
  return Rgb8{static_cast<uint8_t>(std::lround(255 * c.r)), static_cast<uint8_t>(std::lround(255 * c.g)),
              static_cast<uint8_t>(std::lround(255 * c.b))};
}

Picture DrawPreview(const PreviewScene& scene, const PreviewCamera& camera, WorkerPool& pool) {
  const std::vector<Point3> points = PointsToShow(scene);
  const double size = std::max(BoxDiagonal(points), 1e-9);
  // The surface nearer the camera than the nearer centre is cut away, so
  // that a room, a vault or a dome is seen from inside.
  const double cut = CutDepth(scene, camera);
  const int32_t legend = LegendHeight(camera.Width, ProjectorCount(scene));
  const int32_t totalHeight = camera.Height + legend;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, camera.Width, totalHeight);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const Sampler sampler{scene, camera, cut};
  RenderSurface(sampler, camera.Width, camera.Height, data, stride, pool);
  cairo_surface_mark_dirty(surface);

  cairo_t* cr = cairo_create(surface);
  const Overlay overlay{cr, camera, camera.Width / 1000.0, 1e-4 * size};
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, camera.Width, camera.Height);
  cairo_clip(cr);
  const double missLength = 0.6 * size;
  const std::vector<int32_t> slots = ProjectorSlots(scene);
  for (std::size_t k = 0; k < scene.Marks.size(); ++k) {
    DrawCentre(overlay, ViewOf(*scene.Rig, k), scene.Marks[k], ColourOf(slots[k]), missLength);
  }
  for (std::size_t k = 0; k < scene.Marks.size(); ++k) DrawMarker(overlay, scene, k, ColourOf(slots[k]));
  if (!scene.Title.empty()) {
    overlay.Label(scene.Title, 8 * overlay.Scale, 8 * overlay.Scale, 13, Colour{0.92, 0.92, 0.92}, 0,
                  camera.Height);
  }
  cairo_restore(cr);
  DrawLegend(overlay, scene, camera.Height, legend);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  Picture picture{camera.Width, totalHeight, 3, {}, 8, {}};
  picture.Samples.resize(static_cast<std::size_t>(camera.Width) * static_cast<std::size_t>(totalHeight) * 3);
  for (int32_t y = 0; y < totalHeight; ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int32_t x = 0; x < camera.Width; ++x) {
      uint8_t* out = &picture.Samples[(static_cast<std::size_t>(y) * static_cast<std::size_t>(camera.Width) +
                                       static_cast<std::size_t>(x)) *
                                      3];
      out[0] = static_cast<uint8_t>(line[x] >> 16);
      out[1] = static_cast<uint8_t>(line[x] >> 8);
      out[2] = static_cast<uint8_t>(line[x]);
    }
  }
  cairo_surface_destroy(surface);
  return picture;
}

void ReleaseDrawingCaches() {
  // Cairo's font caches hold Fontconfig objects, so they must go before FcFini. No Cairo object
  // may still be in use at this call.
  cairo_debug_reset_static_data();
  FcFini();
}

// p counts as inside when a ray in each of the 256 directions meets the surface from behind, which
// relies on normals that point outwards. The box test comes first and settles points outside it
// without tracing.
bool InsideClosedSurface(const RayScene& surface, Point3 p) {
  const Point3 low = surface.BoxMin;
  const Point3 high = surface.BoxMax;
  if (p.x < low.x || p.y < low.y || p.z < low.z || p.x > high.x || p.y > high.y || p.z > high.z) return false;
  // Directions on a spiral over the sphere, evenly spread.
  constexpr int Directions = 256;
  const double golden = DoublePi * (3 - std::sqrt(5.0));
  for (int k = 0; k < Directions; ++k) {
    // The heights are the middles of 256 equal bands, from 1 - 1/256 down to -1 + 1/256. Equal
    // bands of height cover equal areas of a sphere, and r stays above zero.
    const double z = 1 - (k + 0.5) * 2.0 / Directions;
    const double r = std::sqrt(1 - z * z);
    const Point3 dir{r * std::cos(golden * k), r * std::sin(golden * k), z};
    double t = 0;
    Point3 normal;
    if (!NearestHitBeyond(surface, p, dir, 0, t, normal)) return false;
    // A normal against the ray means that p faces the outer side of the surface there; an edge-on
    // hit is refused too.
    if (Dot(normal, dir) <= 0) return false;
  }
  return true;
}

}  // namespace surfproj
