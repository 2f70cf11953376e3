/*
 * Turns the TOML text of a scene into a DesignScene and stops at the first mistake with an error
 * that names the file, line, column and item. ReadSceneFile loads the text, and ParseScene parses
 * it and hands the tree to a SceneReader, which fills the scene through a shared reference. Each
 * reading method checks a table's keys against a list, then type, then range, and records where
 * the item stood. The order of the sections matters: the viewer's rules depend on the content's,
 * and the order of the centres is the order of reading. The free functions at the end search the
 * finished scene, check names, work out a dome's aim and build the start of messages.
 */
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "media/design_error.h"
#include "media/file_name.h"
#include "media/regular_file.h"
#include "optics/camera.h"
#include "scene/scene.h"

namespace surfproj {

namespace {

// These lists decide which keys CheckKeys lets through. A key that a reading method looks up but
// that its list lacks is refused before the method reaches it, so a new key needs both.
const std::initializer_list<const char*> TopKeys = {"surface", "projector", "viewer", "camera",
                                                    "content", "output",    "light"};
const std::initializer_list<const char*> SurfaceKeys = {"file", "up", "scale", "transform"};
// The viewer's keys. Of the three lists of centres' keys this one alone has dome_master, so that
// branch of ReadCentre is reached just for the viewer.
const std::initializer_list<const char*> CentreKeys = {
    "position",   "image",      "look_at",    "up",   "fov",          "corners",    "throw_ratio",
    "lens_shift", "distortion", "resolution", "lens", "fov_vertical", "dome_master"};
// Without dome_master, and with the keys that ReadProjectorKeys and ReadProjectorLight read,
// besides correction, which ReadCentre reads itself.
const std::initializer_list<const char*> ProjectorKeys = {
    "position",           "image",      "look_at",    "up",         "fov",          "corners", "throw_ratio",
    "lens_shift",         "distortion", "resolution", "lens",       "fov_vertical", "name",    "brightness",
    "reference_distance", "width",      "height",     "correction", "response",     "black",   "colour_gain"};
// Without lens, image or corners: a camera keeps the lens kind that CameraSettings starts with.
// ReadCameras looks for corners before this list is applied, to give a more helpful message than
// "unknown key".
const std::initializer_list<const char*> CameraKeys = {
    "name", "position", "look_at", "up", "fov", "throw_ratio", "lens_shift", "distortion", "resolution"};
const std::initializer_list<const char*> DomeMasterKeys = {"front", "tilt"};
const std::initializer_list<const char*> ContentKeys = {"space", "image", "wrap"};

// A wide lens's field of view when none is given, in degrees.
double DefaultFov(LensKind kind) { return kind == LensKind::Equirectangular ? 360 : 180; }
// Of these keys none is required by ReadOutput, though the [output] table itself is.
const std::initializer_list<const char*> OutputKeys = {"file",   "width",      "height", "samples",
                                                       "filter", "background", "bleed",  "depth"};
const std::initializer_list<const char*> LightKeys = {"model", "compensate",  "gain",
                                                      "black", "blend_curve", "blend_width"};

// The most pixels a prewarp's picture bleeds into what it does not show.
constexpr int64_t MaxBleed = 1024;

// 1024 is 32 x 32, so the upper limit is itself a square number that ReadOutput accepts.
constexpr int64_t MaxSamples = 1024;

// The longest file name that the system takes (PATH_MAX less its NUL).
constexpr std::size_t LongestFileName = 4095;

// The library counts lines and columns from 1 and leaves 0 for a node that was not parsed from
// text, which is the convention of SourcePlace; Locate relies on it to leave the numbers out.
SourcePlace PlaceOf(const toml::source_region& region) {
  return SourcePlace{static_cast<int>(region.begin.line), static_cast<int>(region.begin.column)};
}

// The number of single-character edits from a to b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the edit distance table is enough: before step i, row[j] holds the edits from the
  // first i - 1 characters of a to the first j of b. It starts as 0, 1, 2 ... because an empty
  // text needs j insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // The value up and to the left belongs to the previous row and is about to be overwritten, so
    // it is kept apart. Setting row[0] to i stands for deleting the first i characters of a.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] changes: it is the diagonal of the next column.
      const std::size_t above = row[j];
      // The cheapest of a deletion, an insertion, and a substitution that costs nothing when the
      // characters agree. Swapped letters count as two edits: "heigth" to "height" gives 2.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Picks the known key with the fewest edits for the "did you mean" hint. There is no limit on the
// distance, so a key unlike all of them still gets a suggestion. For output, "heigth" is 2 edits
// from "height" and 3 from "width", so "height" is proposed.
std::string NearestKey(const std::string& key, std::initializer_list<const char*> known) {
  std::string best;
  std::size_t bestDistance = SIZE_MAX;
  for (const char* candidate : known) {
    const std::size_t distance = EditDistance(key, candidate);
    // The strict comparison lets the earlier key of the list win a tie; SIZE_MAX as the start
    // makes the first candidate always count.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

// The words carry their article, since they are put straight after "not " in the messages.
std::string TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    // Dates, times and date-times are separate types in TOML; no key of the scene takes them, so
    // one wording serves for all three.
    default:
      return "a date or time";
  }
}

// Walks the parsed tree and writes into the scene it was given, which must outlive it. Mistakes
// leave by exception from Fail, so a method that returns has fully checked what it read, and later
// methods may build on it. The methods are const, yet they change the scene: const does not reach
// through the reference member.
class SceneReader {
 public:
  explicit SceneReader(DesignScene& scene) : scene_(scene) {}

  // Being noreturn, it lets callers dereference a pointer after testing it for null, and lets
  // Choice end without a return. Locate uses the scene's path, so that must be set before any
  // reading.
  [[noreturn]] void Fail(const ItemPlace& where, const std::string& cause) const {
    throw SceneKeyError(Locate(scene_, where) + ": " + cause, where, cause);
  }

  ItemPlace Where(const std::string& item, const toml::node& node) const {
    return ItemPlace{item, PlaceOf(node.source())};
  }

  // Stops at the first unknown key. The library keeps a table's keys sorted, so with several
  // unknown keys the first by name is reported, not the first in the file.
  void CheckKeys(const toml::table& table, const std::string& prefix,
                 std::initializer_list<const char*> known) const {
    for (auto&& [key, node] : table) {
      const std::string name(key.str());
      if (std::find(known.begin(), known.end(), name) != known.end()) continue;
      // The place is the key's own, not its value's, because it is the key that is misspelt. The
      // prefix ends in a dot, or is empty for the top level.
      const ItemPlace where{prefix + name, PlaceOf(key.source())};
      Fail(where, "unknown key (did you mean " + prefix + NearestKey(name, known) + "?)");
    }
  }

  const toml::table& NeedTable(const toml::table& top, const char* name) const {
    const toml::node* node = top.get(name);
    // A missing table has no place in the file, so the place stays 0:0 and the message shows the
    // path alone.
    if (node == nullptr) Fail(ItemPlace{std::string("[") + name + "]", {}}, "missing table");
    if (!node->is_table()) Fail(Where(name, *node), "must be a table, not " + TypeName(*node));
    return *node->as_table();
  }

  const toml::node& Need(const toml::table& table, const std::string& prefix, const char* key) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
      // A missing key is reported at the table that should hold it, the nearest place that exists.
      Fail(ItemPlace{prefix + key, PlaceOf(table.source())}, "missing key");
    }
    return *node;
  }

  double Number(const toml::node& node, const std::string& item) const {
    // Takes integers as well as floating-point values, so that fov = 60 and fov = 60.0 mean the
    // same.
    if (!node.is_number()) Fail(Where(item, node), "must be a number, not " + TypeName(node));
    const double value = node.value<double>().value_or(0.0);
    // TOML can spell inf and nan. Refusing them here means that the range tests of the callers
    // deal with finite values alone.
    if (!std::isfinite(value)) Fail(Where(item, node), "must be a finite number");
    return value;
  }

  // Both limits are included. Callers narrow the result to int32_t or uint8_t without another
  // check, so the limits they pass must fit the narrower type. A value written as 1920.0 is
  // refused, since TOML makes it a floating-point number.
  int64_t Integer(const toml::node& node, const std::string& item, int64_t low, int64_t high) const {
    if (!node.is_integer()) Fail(Where(item, node), "must be a whole number, not " + TypeName(node));
    const int64_t value = node.value<int64_t>().value_or(0);
    if (value < low || value > high) {
      Fail(Where(item, node), "must be from " + std::to_string(low) + " to " + std::to_string(high) +
                                  ", not " + std::to_string(value));
    }
    return value;
  }

  std::string Text(const toml::node& node, const std::string& item) const {
    if (!node.is_string()) Fail(Where(item, node), "must be a string, not " + TypeName(node));
    std::string value = node.value<std::string>().value_or("");
    // An empty text is an error because the records use an empty string for "not given"; accepting
    // one would make a key that was written look absent.
    if (value.empty()) Fail(Where(item, node), "must not be empty");
    // TOML can write a NUL as an escape, and a C function for files would take the name to end
    // there.
    if (value.find('\0') != std::string::npos) Fail(Where(item, node), "must not hold a NUL character");
    return value;
  }

  // A file's name: text that the system can take as a name.
  std::string FileName(const toml::node& node, const std::string& item) const {
    std::string name = Text(node, item);
    // The size is in bytes, not characters, so a name with accented letters reaches the limit
    // sooner.
    if (name.size() > LongestFileName) {
      Fail(Where(item, node), "the name is " + std::to_string(name.size()) + " bytes long, longer than the " +
                                  std::to_string(LongestFileName) + " that a file's name may have");
    }
    return name;
  }

  // A coordinate of a place in the scene: finite and within the reach of
  // the ray queries.
  double Coordinate(const toml::node& node, const std::string& item) const {
    const double value = Number(node, item);
    // Number has already refused nan, for which this comparison would be false and let it pass.
    if (std::fabs(value) > MaxSceneCoordinate) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3g", value);
      Fail(Where(item, node), std::string(text) +
                                  " is beyond 1e18 in magnitude, the largest coordinate that the ray "
                                  "queries take");
    }
    return value;
  }

  // Three numbers; a place (bounded by MaxSceneCoordinate) or a direction.
  Point3 Point(const toml::node& node, const std::string& item, bool place = true) const {
    // as_array gives null for a node of another type, so one test covers both a wrong type and a
    // wrong length.
    const toml::array* array = node.as_array();
    if (array == nullptr || array->size() != 3) {
      Fail(Where(item, node), "must be an array of three numbers [x, y, z]");
    }
    double xyz[3];
    for (std::size_t k = 0; k < 3; ++k) {
      // Parts count from 0 as in "viewer.position[2]" for z, while the tables of an array count
      // from 1 as in "projector[2]".
      const std::string part = item + "[" + std::to_string(k) + "]";
      // With `place` false a number has only to be finite; ReadAim uses that for up, which is a
      // direction and not a point that rays are sent to.
      xyz[k] = place ? Coordinate(*array->get(k), part) : Number(*array->get(k), part);
    }
    return Point3{xyz[0], xyz[1], xyz[2]};
  }

  // The centre's own keys, in the table `table` that items call `name`.
  SceneCentre& ReadCentre(const toml::table& table, const std::string& name, CentreRole role,
                          std::initializer_list<const char*> keys) const {
    // The centre is added first and filled in place, so the order of the calls is the order in
    // Centres. The reference returned holds until the next centre is added, which may move the
    // vector's storage; callers finish with it before then.
    SceneCentre& centre = scene_.Centres.emplace_back();
    centre.Role = role;
    centre.Item = name;
    centre.Phrase = role == CentreRole::Viewer   ? "viewer"
                    : role == CentreRole::Camera ? "camera"
                                                 : "projector";
    // A projector's or camera's name stays empty here. ReadProjectors takes the empty name as the
    // sign to give a default one.
    centre.Name = role == CentreRole::Viewer ? "viewer" : "";
    const std::string prefix = name + ".";
    // Checked before any key is read, so the lookups below that suit one role find nothing for the
    // others: a viewer with a correction has already failed.
    CheckKeys(table, prefix, keys);
    // A name with an index comes from an array of tables: "projector" is shown as "[projector]",
    // and "projector[2]" as "[[projector[2]]]".
    const std::string tableName = name.find('[') == std::string::npos ? "[" + name + "]" : "[[" + name + "]]";
    centre.TableWhere = ItemPlace{tableName, PlaceOf(table.source())};
    const toml::node& position = Need(table, prefix, "position");
    centre.Camera.Position = Point(position, prefix + "position");
    centre.PositionWhere = Where(prefix + "position", position);
    if (const toml::node* image = table.get("image")) {
      centre.Image = FileName(*image, prefix + "image");
      centre.ImageWhere = Where(prefix + "image", *image);
    }
    if (const toml::node* correction = table.get("correction")) {
      centre.Correction = FileName(*correction, prefix + "correction");
      centre.CorrectionWhere = Where(prefix + "correction", *correction);
    }
    // The lens kind comes before the aim, because ReadAim, ReadDomeMaster and ReadFieldOfView all
    // choose their rules and defaults by it. The position was read above for the same reason: a
    // dome's aim is worked out from it.
    ReadLensKind(table, prefix, role, centre.Camera, centre.CameraWhere);
    if (const toml::node* dome = table.get("dome_master")) {
      ReadDomeMaster(*dome, table, prefix, centre);
    } else {
      ReadAim(table, prefix, centre.Camera, centre.CameraWhere);
    }
    // Runs after the aim because a dome master sets the kind to fisheye there, and the kind
    // decides how many distortion numbers are expected.
    ReadLens(table, prefix, centre.Camera, centre.CameraWhere);
    const CameraSettings& camera = centre.Camera;
    // The default field of a fisheye counts too: when fov is left out, Fov is already 180 here and
    // FovWhere points at the table.
    if (role == CentreRole::Projector && camera.Lens.Kind == LensKind::Fisheye &&
        camera.Fov > WidestProjectorFisheyeFov) {
      char text[160];
      std::snprintf(text, sizeof text, "a projector's fisheye lens sees at most %g degrees, not %g",
                    WidestProjectorFisheyeFov, camera.Fov);
      Fail(centre.CameraWhere.FovWhere, text);
    }
    // The checks that need several keys together come last, when the camera is complete.
    // CameraFault reports through `part` which setting is to blame, and CameraItem turns that into
    // the place to name.
    CameraPart part = CameraPart::Aim;
    const std::string fault = CameraFault(centre.Camera, &part);
    if (!fault.empty()) Fail(CameraItem(centre, part), fault);
    return centre;
  }

  // A projector's keys beyond those of every centre.
  void ReadProjectorKeys(const toml::table& table, SceneCentre& centre) const {
    // ReadCentre must have run for this table, since Item and TableWhere are taken from the
    // centre.
    const std::string prefix = centre.Item + ".";
    if (const toml::node* name = table.get("name")) {
      centre.NameWhere = Where(prefix + "name", *name);
      // Text refuses an empty name, so a name left empty after this method means that the key was
      // absent.
      centre.Name = Text(*name, prefix + "name");
      const std::string fault = ProjectorNameFault(centre.Name);
      if (!fault.empty()) Fail(centre.NameWhere, fault);
    }
    if (const toml::node* brightness = table.get("brightness")) {
      centre.BrightnessWhere = Where(prefix + "brightness", *brightness);
      centre.Brightness = Number(*brightness, prefix + "brightness");
      if (!(centre.Brightness > 0)) Fail(centre.BrightnessWhere, "must be greater than 0");
    }
    if (const toml::node* distance = table.get("reference_distance")) {
      // Read as a coordinate, which also bounds it from above, and kept above 0 because 0 stands
      // for "not given".
      centre.ReferenceDistance = Coordinate(*distance, prefix + "reference_distance");
      if (!(centre.ReferenceDistance > 0)) {
        Fail(Where(prefix + "reference_distance", *distance), "must be greater than 0");
      }
    }
    ReadProjectorLight(table, centre);
    // The places start at the table itself, so that a later complaint about a size that was not
    // written still has a line to show.
    centre.WidthWhere = ItemPlace{prefix + "width", centre.TableWhere.Place};
    centre.HeightWhere = ItemPlace{prefix + "height", centre.TableWhere.Place};
    if (const toml::node* width = table.get("width")) {
      centre.PrewarpSize.Width = static_cast<int32_t>(Integer(*width, prefix + "width", 1, MaxImageSide));
      centre.WidthWhere = Where(prefix + "width", *width);
    }
    if (const toml::node* height = table.get("height")) {
      centre.PrewarpSize.Height = static_cast<int32_t>(Integer(*height, prefix + "height", 1, MaxImageSide));
      centre.HeightWhere = Where(prefix + "height", *height);
      // Width is read first so that this test can see it. Integer takes no 0 for it, so 0 means
      // absent. A width alone is accepted and leaves the height at 0.
      if (centre.PrewarpSize.Width == 0)
        Fail(centre.HeightWhere, "give the projector's width with its height");
    }
  }

  // A projector's response, black and colour gain.
  void ReadProjectorLight(const toml::table& table, SceneCentre& centre) const {
    const std::string prefix = centre.Item + ".";
    centre.ResponseWhere = ItemPlace{prefix + "response", centre.TableWhere.Place};
    if (const toml::node* response = table.get("response")) {
      centre.ResponseWhere = Where(prefix + "response", *response);
      const std::string text = Text(*response, prefix + "response");
      bool file = false;
      // ParseResponse returns the cause of a fault, or an empty text, and sets `file` when the
      // text names a table's file and not a built-in form.
      const std::string cause = ParseResponse(text, centre.Response, file);
      if (!cause.empty()) Fail(centre.ResponseWhere, cause);
      // The same node is read again through FileName to apply the length limit, which would be
      // wrong to report for a text that is no file.
      if (file) centre.Response.File = FileName(*response, prefix + "response");
    }
    if (const toml::node* black = table.get("black")) {
      centre.BlackWhere = Where(prefix + "black", *black);
      centre.Black = Number(*black, prefix + "black");
      // Both ends are accepted: 0 for no black at all, up to 0.5.
      if (!(centre.Black >= 0 && centre.Black <= MaxProjectorBlack)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", MaxProjectorBlack);
        Fail(centre.BlackWhere, std::string("must be from 0 to ") + text +
                                    " (the light at input 0, relative to the projector's white)");
      }
    }
    if (const toml::node* colour = table.get("colour_gain")) {
      centre.ColourWhere = Where(prefix + "colour_gain", *colour);
      // Fills all three gains before their ranges are tested. Once Numbers has returned, the node
      // is known to be an array of three, so the message below may index it freely.
      Numbers(*colour, prefix + "colour_gain", 3, "an array of three numbers [red, green, blue]",
              centre.Colour.data());
      for (std::size_t k = 0; k < 3; ++k) {
        if (!(centre.Colour[k] > 0 && centre.Colour[k] <= MaxColourGain)) {
          Fail(Where(prefix + "colour_gain[" + std::to_string(k) + "]", *colour->as_array()->get(k)),
               "must be greater than 0 and at most " + std::to_string(static_cast<int>(MaxColourGain)));
        }
      }
    }
  }

  // The single [projector] table or the [[projector]] array, 1 to
  // MaxProjectors of them.
  void ReadProjectors(const toml::table& top) const {
    const toml::node* node = top.get("projector");
    if (node == nullptr) Fail(ItemPlace{"[projector]", {}}, "missing table");
    // Both spellings are brought to one list of tables with their item names, so that the reading
    // below is written once. The pointers lead into the parsed tree, which ParseScene keeps until
    // reading ends.
    std::vector<std::pair<const toml::table*, std::string>> tables;
    if (const toml::array* array = node->as_array()) {
      // An array can be empty when it is written as projector = [], and a scene needs at least
      // one.
      if (array->empty() || array->size() > static_cast<std::size_t>(MaxProjectors)) {
        Fail(Where("projector", *node), "a scene holds 1 to " + std::to_string(MaxProjectors) +
                                            " projectors, not " + std::to_string(array->size()));
      }
      for (std::size_t k = 0; k < array->size(); ++k) {
        // Indices count from 1 to match the default names: "projector[2]" is "p2".
        const std::string name = "projector[" + std::to_string(k + 1) + "]";
        const toml::node& entry = *array->get(k);
        if (!entry.is_table()) Fail(Where(name, entry), "must be a table, not " + TypeName(entry));
        tables.emplace_back(entry.as_table(), name);
      }
    } else if (node->is_table()) {
      // A single table has no index, so its items read "projector.fov" and not "projector[1].fov".
      tables.emplace_back(node->as_table(), "projector");
    } else {
      Fail(Where("projector", *node), "must be a table or an array of tables, not " + TypeName(*node));
    }
    for (std::size_t k = 0; k < tables.size(); ++k) {
      SceneCentre& centre =
          ReadCentre(*tables[k].first, tables[k].second, CentreRole::Projector, ProjectorKeys);
      ReadProjectorKeys(*tables[k].first, centre);
      if (centre.Name.empty()) {
        // The number is the table's position, not a count of the unnamed ones: if the first
        // projector is named "left", the second one still becomes "p2".
        centre.Name = "p" + std::to_string(k + 1);
        centre.NameWhere = ItemPlace{centre.Item + ".name", centre.TableWhere.Place};
      }
      // With a single projector the phrase stays plain "projector", even if it has a name, as
      // there is nothing to tell apart.
      if (tables.size() > 1) centre.Phrase = "projector " + centre.Name;
    }
    // Runs after the defaults are given, so they are compared too: a first projector named "P2"
    // clashes with the second one's default "p2". The later of the two is blamed. Centres holds
    // nothing but projectors at this point, because Read calls this before the viewer and the
    // cameras.
    for (std::size_t a = 0; a < scene_.Centres.size(); ++a) {
      for (std::size_t b = 0; b < a; ++b) {
        const std::string fault =
            NameClashFault(scene_.Centres[a].Name, scene_.Centres[b].Name, scene_.Centres[b].Item);
        if (!fault.empty()) Fail(scene_.Centres[a].NameWhere, fault);
      }
    }
  }

  // The [camera] table or the [[camera]] array, none to MaxCameras of
  // them: each needs its resolution (the pixels of its photos).
  void ReadCameras(const toml::table& top) const {
    const toml::node* node = top.get("camera");
    // Cameras are optional, but an array that is written must hold at least one.
    if (node == nullptr) return;
    std::vector<std::pair<const toml::table*, std::string>> tables;
    if (const toml::array* array = node->as_array()) {
      if (array->empty() || array->size() > static_cast<std::size_t>(MaxCameras)) {
        Fail(Where("camera", *node), "a scene holds 1 to " + std::to_string(MaxCameras) + " cameras, not " +
                                         std::to_string(array->size()));
      }
      for (std::size_t k = 0; k < array->size(); ++k) {
        const std::string name = "camera[" + std::to_string(k + 1) + "]";
        const toml::node& entry = *array->get(k);
        if (!entry.is_table()) Fail(Where(name, entry), "must be a table, not " + TypeName(entry));
        tables.emplace_back(entry.as_table(), name);
      }
    } else if (node->is_table()) {
      tables.emplace_back(node->as_table(), "camera");
    } else {
      Fail(Where("camera", *node), "must be a table or an array of tables, not " + TypeName(*node));
    }
    // The centres before this index are the projectors and the viewer, if there is one; their
    // names are compared with the cameras' below but not with each other again.
    const std::size_t first = scene_.Centres.size();
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const toml::table& table = *tables[k].first;
      // Has to come before ReadCentre, whose key check would refuse corners as unknown and suggest
      // another key.
      if (table.get("corners") != nullptr) {
        Fail(Where(tables[k].second + ".corners", *table.get("corners")),
             "a camera is given by look_at and fov (or throw_ratio), not by corners");
      }
      SceneCentre& centre = ReadCentre(table, tables[k].second, CentreRole::Camera, CameraKeys);
      const std::string prefix = centre.Item + ".";
      centre.NameWhere = ItemPlace{prefix + "name", centre.TableWhere.Place};
      // The default is set first and a given name replaces it, so unnamed cameras are c1, c2 ...
      // by their place in the file.
      centre.Name = "c" + std::to_string(k + 1);
      if (const toml::node* name = table.get("name")) {
        centre.NameWhere = Where(prefix + "name", *name);
        centre.Name = Text(*name, prefix + "name");
        const std::string fault = ProjectorNameFault(centre.Name);
        if (!fault.empty()) Fail(centre.NameWhere, fault);
      }
      // Integer accepts no side below 1, so a width of 0 can only mean that the key was left out.
      if (centre.Camera.Resolution.Width == 0) {
        Fail(ItemPlace{prefix + "resolution", centre.TableWhere.Place},
             "missing key (the pixels of the camera's photos: resolution = [width, height])");
      }
      // Unlike a projector's, a camera's phrase carries the name even when there is just one.
      centre.Phrase = "camera " + centre.Name;
    }
    // Each camera is compared with every centre before it, so "viewer" is taken when the scene has
    // one. The comparison is exact: unlike two projectors, a camera "Left" may stand beside a
    // projector "left".
    for (std::size_t a = first; a < scene_.Centres.size(); ++a) {
      for (std::size_t b = 0; b < a; ++b) {
        if (scene_.Centres[a].Name == scene_.Centres[b].Name) {
          Fail(scene_.Centres[a].NameWhere, NameTakenFault(scene_.Centres[a].Name, scene_.Centres[b].Item));
        }
      }
    }
  }

  // A choice among named values.
  std::string Choice(const toml::node& node, const std::string& item,
                     std::initializer_list<const char*> choices) const {
    // Returns the text itself when it matches one of the choices exactly, case included. Otherwise
    // the choices passed over have been joined for the message: {"view", "uv"} becomes must be
    // "view" or "uv". Callers map the text to an enum, with the last branch for the remaining
    // choice.
    std::string value = Text(node, item);
    std::string listed;
    for (const char* choice : choices) {
      if (value == choice) return value;
      listed += std::string(listed.empty() ? "" : " or ") + "\"" + choice + "\"";
    }
    Fail(Where(item, node), "must be " + listed + ", not \"" + ShownName(value) + "\"");
  }

  void ReadLight(const toml::table& top, LightSettings& light) const {
    const toml::node* node = top.get("light");
    // Without the table the defaults of LightSettings hold, among them the flat model, so Model is
    // not null either way.
    if (node == nullptr) return;
    if (!node->is_table()) Fail(Where("light", *node), "must be a table, not " + TypeName(*node));
    const toml::table& table = *node->as_table();
    CheckKeys(table, "light.", LightKeys);
    if (const toml::node* model = table.get("model")) {
      light.ModelWhere = Where("light.model", *model);
      const std::string name = Text(*model, "light.model");
      // An unknown name gives null, which replaces the default for a moment; Fail then throws, so
      // the null does not reach a finished scene.
      light.Model = LightModelNamed(name);
      if (light.Model == nullptr) {
        Fail(light.ModelWhere, "must be " + LightModelChoices() + ", not \"" + ShownName(name) + "\"");
      }
    }
    // compensate must be read before gain and black, since both of those checks look at
    // Compensate.
    if (const toml::node* compensate = table.get("compensate")) {
      light.CompensateWhere = Where("light.compensate", *compensate);
      const std::string choice = Choice(*compensate, "light.compensate", {"none", "uniform", "picture"});
      light.Compensate = choice == "uniform"   ? Compensation::Uniform
                         : choice == "picture" ? Compensation::Picture
                                               : Compensation::None;
    }
    if (const toml::node* gain = table.get("gain")) {
      light.GainWhere = Where("light.gain", *gain);
      light.Gain = Number(*gain, "light.gain");
      if (!(light.Gain > 0 && light.Gain <= MaxLightGain)) {
        Fail(light.GainWhere,
             "must be greater than 0 and at most " + std::to_string(static_cast<int>(MaxLightGain)));
      }
      // compensate = "none" beside a gain is accepted: what counts is the value, not whether the
      // key was written.
      if (light.Compensate != Compensation::None) {
        Fail(light.GainWhere, "give either compensate or gain, not both (gain is the factor by hand)");
      }
    }
    if (const toml::node* black = table.get("black")) {
      light.BlackWhere = Where("light.black", *black);
      // "none" is the same as leaving the key out, but it records the place all the same.
      light.Lift = Choice(*black, "light.black", {"none", "lift"}) == "lift";
      if (light.Lift && light.Compensate == Compensation::Picture) {
        Fail(light.BlackWhere,
             "a lift goes with one factor for the show (compensate = \"uniform\", \"none\" or a gain): "
             "compensate = \"picture\" would scale the lifted black with each picture");
      }
    }
    if (const toml::node* curve = table.get("blend_curve")) {
      light.CurveWhere = Where("light.blend_curve", *curve);
      const std::string cause = ParseBlendShape(Text(*curve, "light.blend_curve"), light.Curve);
      if (!cause.empty()) Fail(light.CurveWhere, cause);
    }
    if (const toml::node* width = table.get("blend_width")) {
      light.BlendWidthWhere = Where("light.blend_width", *width);
      light.BlendWidth = Number(*width, "light.blend_width");
      // 0 is kept for "not given", where a tenth of the projector's width is used, so it cannot be
      // asked for by hand.
      if (!(light.BlendWidth > 0)) Fail(light.BlendWidthWhere, "must be greater than 0");
      if (light.BlendWidth > MaxImageSide) {
        Fail(light.BlendWidthWhere, "must be at most " + std::to_string(MaxImageSide) + " pixels");
      }
    }
  }

  // The lens's kind: perspective (the default), fisheye, or for the viewer
  // equirectangular.
  void ReadLensKind(const toml::table& table, const std::string& prefix, CentreRole role,
                    CameraSettings& camera, CameraPlaces& places) const {
    // The place falls back to the table, so a fault that CameraFault finds in the lens can be
    // located without the key.
    places.LensWhere = ItemPlace{prefix + "lens", PlaceOf(table.source())};
    const toml::node* lens = table.get("lens");
    if (lens == nullptr) return;
    places.LensWhere = Where(prefix + "lens", *lens);
    // Only the viewer is offered "equirectangular"; for a projector the word is refused with the
    // two kinds that it may have.
    const std::string name =
        role == CentreRole::Viewer
            ? Choice(*lens, prefix + "lens", {"perspective", "fisheye", "equirectangular"})
            : Choice(*lens, prefix + "lens", {"perspective", "fisheye"});
    camera.Lens.Kind = name == "fisheye"           ? LensKind::Fisheye
                       : name == "equirectangular" ? LensKind::Equirectangular
                                                   : LensKind::Perspective;
  }

  // The viewer as a dome's master: dome_master = { front = [x, y, z], tilt
  // = degrees } aims a fisheye from the dome's centre (its position).
  void ReadDomeMaster(const toml::node& node, const toml::table& table, const std::string& prefix,
                      SceneCentre& centre) const {
    // Stands in for ReadAim when dome_master is given, and must leave the camera in the same
    // state: an aim, an up, a field of view and their places. It needs the position and the lens
    // kind to be read already.
    DomeMasterSettings& dome = centre.DomeMaster;
    CameraSettings& camera = centre.Camera;
    CameraPlaces& places = centre.CameraWhere;
    const std::string item = prefix + "dome_master";
    dome.Where = Where(item, node);
    const toml::table* preset = node.as_table();
    if (preset == nullptr) {
      Fail(dome.Where, "must be a table { front = [x, y, z], tilt = degrees }, not " + TypeName(node));
    }
    // These keys would be overwritten by the computed aim without a word, so they are refused. fov
    // is not among them: it may still narrow or widen the fisheye.
    for (const char* aimKey : {"look_at", "up", "corners", "throw_ratio"}) {
      if (const toml::node* aim = table.get(aimKey)) {
        Fail(Where(prefix + aimKey, *aim),
             "goes with look_at: dome_master aims the viewer itself (its axis the dome's zenith, the "
             "dome's back up in the frame)");
      }
    }
    // Both halves are needed: without the key the kind may still be perspective, which is fine as
    // the next step sets it, but a lens written as another kind contradicts the dome.
    if (table.get("lens") != nullptr && camera.Lens.Kind != LensKind::Fisheye) {
      Fail(places.LensWhere, "a dome master is a fisheye's frame: lens must be \"fisheye\" (or left out)");
    }
    // Set before ReadFieldOfView, which then takes the fisheye's path with 180 degrees when fov is
    // missing.
    camera.Lens.Kind = LensKind::Fisheye;
    CheckKeys(*preset, item + ".", DomeMasterKeys);
    const toml::node& front = Need(*preset, item + ".", "front");
    dome.FrontWhere = Where(item + ".front", front);
    dome.Front = Point(front, item + ".front");
    dome.TiltWhere = ItemPlace{item + ".tilt", dome.Where.Place};
    if (const toml::node* tilt = preset->get("tilt")) {
      dome.TiltWhere = Where(item + ".tilt", *tilt);
      dome.Tilt = Number(*tilt, item + ".tilt");
      // 90 itself is left out: there the zenith would lie level, pointing straight at the front.
      if (!(dome.Tilt >= 0 && dome.Tilt < 90)) {
        Fail(dome.TiltWhere, "must be from 0 up to 90 degrees (the dome's tilt towards its front)");
      }
    }
    // Tested before aiming, because AimDomeMaster works with a front of unit length and has no way
    // to report a fault.
    const std::string fault = DomeMasterFault(camera.Position, dome);
    if (!fault.empty()) Fail(dome.FrontWhere, fault);
    AimDomeMaster(camera.Position, dome, camera);
    dome.Given = true;
    // A later fault in the aim or the up is then shown at dome_master, the key that produced them,
    // since look_at and up do not stand in the file.
    places.Where = dome.Where;
    places.UpWhere = dome.Where;
    ReadFieldOfView(table, prefix, camera, places);
  }

  // The image plane: by corners, or by look_at, up and the field of view.
  void ReadAim(const toml::table& table, const std::string& prefix, CameraSettings& rect,
               CameraPlaces& places) const {
    const toml::node* corners = table.get("corners");
    const toml::node* lookAt = table.get("look_at");
    // Four corners describe a flat picture, which only a perspective lens has. The kind is already
    // known because ReadCentre reads it first.
    if (corners != nullptr && rect.Lens.Kind != LensKind::Perspective) {
      Fail(Where(prefix + "corners", *corners),
           ALens(rect.Lens.Kind) + " lens has no image rectangle: give look_at (and fov) instead of corners");
    }
    if (corners != nullptr) {
      // Keys that would compete with the corners are refused, not ignored, so that nobody edits a
      // fov that has no effect.
      for (const char* aimKey : {"look_at", "fov", "throw_ratio", "up"}) {
        if (const toml::node* aim = table.get(aimKey)) {
          Fail(Where(prefix + aimKey, *aim),
               "give the rectangle either by corners or by look_at and fov, not both");
        }
      }
      for (const char* lensKey : {"lens_shift", "distortion"}) {
        if (const toml::node* lens = table.get(lensKey)) {
          Fail(Where(prefix + lensKey, *lens),
               "goes with look_at and fov (or throw_ratio): corners are absolute points, already shifted");
        }
      }
      rect.ByCorners = true;
      places.Where = Where(prefix + "corners", *corners);
      const toml::array* array = corners->as_array();
      if (array == nullptr || array->size() != 4) {
        Fail(places.Where, "must be an array of four points: top left, top right, bottom right, bottom left");
      }
      for (std::size_t k = 0; k < 4; ++k) {
        // The order top left, top right, bottom right, bottom left is kept as the index into
        // Corners; a fault in one number is named like "projector.corners[2][0]".
        rect.Corners[k] = Point(*array->get(k), prefix + "corners[" + std::to_string(k) + "]");
      }
      // Returns without setting the places of fov and up, which have no meaning for a rectangle of
      // points.
      return;
    }
    if (lookAt == nullptr) {
      Fail(ItemPlace{prefix + "look_at", PlaceOf(table.source())},
           "missing key (the rectangle is given by look_at and fov, or by corners)");
    }
    places.Where = Where(prefix + "look_at", *lookAt);
    rect.LookAt = Point(*lookAt, prefix + "look_at");
    ReadFieldOfView(table, prefix, rect, places);
    // up is optional; its place starts at look_at, so a fault in the default up for this aim is
    // shown at the key that caused it.
    places.UpWhere = ItemPlace{prefix + "up", places.Where.Place};
    if (const toml::node* up = table.get("up")) {
      places.UpWhere = Where(prefix + "up", *up);
      rect.Up = Point(*up, prefix + "up", false);
    }
  }

  // fov, or throw_ratio (throw distance over image width) in its place;
  // a wide lens's fov (by default 180 degrees for a fisheye, 360 for an
  // equirectangular lens) and an equirectangular lens's fov_vertical.
  void ReadFieldOfView(const toml::table& table, const std::string& prefix, CameraSettings& rect,
                       CameraPlaces& places) const {
    // Leaves Fov set for either kind of lens and FovWhere at the key it came from, or at the table
    // when a default was taken. ReadAim and ReadDomeMaster both end up here, after the lens kind
    // is settled.
    const toml::node* fov = table.get("fov");
    const toml::node* ratio = table.get("throw_ratio");
    const LensKind kind = rect.Lens.Kind;
    places.FovVerticalWhere = ItemPlace{prefix + "fov_vertical", PlaceOf(table.source())};
    if (const toml::node* vertical = table.get("fov_vertical")) {
      places.FovVerticalWhere = Where(prefix + "fov_vertical", *vertical);
      // Refused for the other kinds, since only an equirectangular picture has a vertical field of
      // its own.
      if (kind != LensKind::Equirectangular) {
        Fail(places.FovVerticalWhere,
             "goes with lens = \"equirectangular\" (the latitudes down its picture)");
      }
      rect.FovVertical = Number(*vertical, prefix + "fov_vertical");
      if (!(rect.FovVertical > 0 && rect.FovVertical <= WidestLatitudeFov)) {
        Fail(places.FovVerticalWhere, "must be more than 0 and at most 180 degrees (pole to pole)");
      }
    }
    if (kind != LensKind::Perspective) {
      // A throw ratio is the distance over the width of a flat picture, and a wide lens's picture
      // is not flat.
      if (ratio != nullptr) {
        Fail(Where(prefix + "throw_ratio", *ratio),
             "gives a perspective lens's field: " + ALens(kind) + " lens's is its fov");
      }
      places.FovWhere = ItemPlace{prefix + "fov", PlaceOf(table.source())};
      // Set first and replaced if fov is given, so the checks in ReadCentre see a real angle in
      // both cases.
      rect.Fov = DefaultFov(kind);
      if (fov != nullptr) {
        places.FovWhere = Where(prefix + "fov", *fov);
        rect.Fov = Number(*fov, prefix + "fov");
      }
      return;
    }
    if (fov != nullptr && ratio != nullptr) {
      Fail(Where(prefix + "throw_ratio", *ratio), "give either fov or throw_ratio, not both");
    }
    if (ratio == nullptr) {
      // With neither key given, the message names fov as the missing one. With fov given, Need
      // simply finds it.
      const toml::node& given = Need(table, prefix, "fov");
      places.FovWhere = Where(prefix + "fov", given);
      rect.Fov = Number(given, prefix + "fov");
      return;
    }
    // From here on a fault in the field of view is shown at throw_ratio, because that is what the
    // file says.
    places.FovWhere = Where(prefix + "throw_ratio", *ratio);
    const double value = Number(*ratio, prefix + "throw_ratio");
    if (!(value > 0))
      Fail(places.FovWhere, "must be more than 0 (the throw distance over the image's width)");
    rect.Lens.ThrowRatio = value;
    // Half the width over the distance is 1 / (2 * ratio), the tangent of half the angle. A ratio
    // of 0.5 gives 2 * atan(1) = 90 degrees, and a ratio of 1 gives about 53.13. The ratio is kept
    // as well as the angle.
    rect.Fov = 2 * std::atan(1 / (2 * value)) * 180 / DoublePi;
  }

  // An array of `count` finite numbers.
  void Numbers(const toml::node& node, const std::string& item, std::size_t count, const char* shape,
               double* out) const {
    // `out` must have room for `count` values. They are written one by one, so a bad number midway
    // leaves the earlier ones in place, which does no harm as the exception abandons the scene.
    const toml::array* array = node.as_array();
    if (array == nullptr || array->size() != count) Fail(Where(item, node), std::string("must be ") + shape);
    for (std::size_t k = 0; k < count; ++k)
      out[k] = Number(*array->get(k), item + "[" + std::to_string(k) + "]");
  }

  // lens_shift, distortion and resolution.
  void ReadLens(const toml::table& table, const std::string& prefix, CameraSettings& camera,
                CameraPlaces& places) const {
    LensSettings& lens = camera.Lens;
    const bool equirectangular = lens.Kind == LensKind::Equirectangular;
    // Checked before either key is read, so an equirectangular viewer gets the reason and not a
    // complaint about the count of numbers.
    for (const char* key : {"lens_shift", "distortion"}) {
      const toml::node* given = table.get(key);
      if (given != nullptr && equirectangular) {
        Fail(Where(prefix + key, *given), std::string("an equirectangular lens has no ") +
                                              (key[0] == 'l' ? "shift: aim it instead" : "distortion"));
      }
    }
    if (const toml::node* shift = table.get("lens_shift")) {
      places.ShiftWhere = Where(prefix + "lens_shift", *shift);
      Numbers(*shift, prefix + "lens_shift", 2,
              "an array of two numbers [h, v] (of the picture's width and height)", lens.Shift.data());
      // The limit applies to each direction alone, in pictures: a shift of -10 passes and 10.5
      // does not.
      for (const double s : lens.Shift) {
        if (std::fabs(s) > 10) Fail(places.ShiftWhere, "a shift of more than 10 pictures is not a lens's");
      }
    }
    if (const toml::node* distortion = table.get("distortion")) {
      places.DistortionWhere = Where(prefix + "distortion", *distortion);
      // The two models take different counts: a fisheye has four coefficients and a perspective
      // lens five. With four, the last element of the array keeps its starting value.
      if (lens.Kind == LensKind::Fisheye) {
        Numbers(*distortion, prefix + "distortion", 4,
                "an array of four numbers [k1, k2, k3, k4] (a fisheye's, of the angle from its axis)",
                lens.Distortion.data());
      } else {
        Numbers(*distortion, prefix + "distortion", 5, "an array of five numbers [k1, k2, p1, p2, k3]",
                lens.Distortion.data());
      }
      // Coefficients that are all 0 count as no distortion, so writing zeros is the same as
      // leaving the key out.
      lens.Distorted =
          std::any_of(lens.Distortion.begin(), lens.Distortion.end(), [](double k) { return k != 0; });
    }
    if (const toml::node* resolution = table.get("resolution")) {
      places.ResolutionWhere = Where(prefix + "resolution", *resolution);
      const toml::array* array = resolution->as_array();
      if (array == nullptr || array->size() != 2) {
        Fail(places.ResolutionWhere, "must be an array of two whole numbers [width, height] in pixels");
      }
      // Each side is at least 1, which is what lets the rest of the reader take a width of 0 as
      // "not given".
      camera.Resolution.Width =
          static_cast<int32_t>(Integer(*array->get(0), prefix + "resolution[0]", 1, MaxImageSide));
      camera.Resolution.Height =
          static_cast<int32_t>(Integer(*array->get(1), prefix + "resolution[1]", 1, MaxImageSide));
    }
  }

  // The surface's up, scale and transform.
  void ReadPlacement(const toml::table& surface) const {
    // Uses SurfaceFile to look at the mesh's format, so Read must have set it before calling.
    MeshPlacement& placement = scene_.Placement;
    scene_.PlacementWhere = ItemPlace{"surface.scale", PlaceOf(surface.source())};
    if (const toml::node* up = surface.get("up")) {
      const std::string name = Text(*up, "surface.up");
      if (name != "z" && name != "y") {
        Fail(Where("surface.up", *up), "must be \"z\" or \"y\", not \"" + ShownName(name) + "\"");
      }
      placement.Up = name == "y" ? MeshUp::Y : MeshUp::Z;
    } else if (DeclaresYUp(scene_.SurfaceFile)) {
      placement.Up = MeshUp::Y;
      scene_.UpFromFormat = true;
    }
    if (const toml::node* scale = surface.get("scale")) {
      scene_.PlacementWhere = Where("surface.scale", *scale);
      placement.Scale = Number(*scale, "surface.scale");
      if (!(placement.Scale > 0))
        Fail(scene_.PlacementWhere, "must be more than 0 (0.001 for a mesh in millimetres)");
    }
    if (const toml::node* transform = surface.get("transform")) {
      const ItemPlace where = Where("surface.transform", *transform);
      scene_.TransformWhere = where;
      const toml::array* rows = transform->as_array();
      if (rows == nullptr || rows->size() != 4) {
        Fail(where, "must be an array of four rows of four numbers (a 4 x 4 matrix, row by row)");
      }
      for (std::size_t r = 0; r < 4; ++r) {
        Numbers(*rows->get(r), "surface.transform[" + std::to_string(r) + "]", 4, "an array of four numbers",
                &placement.Transform[4 * r]);
      }
      // The matrix is judged as a whole after all sixteen numbers are in, and HasTransform is set
      // last, so a finished scene marks only a matrix that passed.
      const std::string fault = TransformFault(placement.Transform);
      if (!fault.empty()) Fail(where, fault);
      placement.HasTransform = true;
    }
  }

  void ReadOutput(const toml::table& top, OutputSettings& output) const {
    // The table must be there even if it is empty; its keys all have defaults or a "not given"
    // value.
    const toml::table& table = NeedTable(top, "output");
    CheckKeys(table, "output.", OutputKeys);
    output.TableWhere = ItemPlace{"[output]", PlaceOf(table.source())};
    output.FileWhere = ItemPlace{"output.file", output.TableWhere.Place};
    if (const toml::node* file = table.get("file")) {
      output.File = FileName(*file, "output.file");
      output.FileWhere = Where("output.file", *file);
    }
    // Without a width, the output centre's resolution gives the size.
    if (const toml::node* width = table.get("width")) {
      output.Width = static_cast<int32_t>(Integer(*width, "output.width", 1, MaxImageSide));
    }
    // Set even without the key, so that a size that does not fit can still be reported at the
    // table.
    output.HeightWhere = ItemPlace{"output.height", output.TableWhere.Place};
    if (const toml::node* height = table.get("height")) {
      output.Height = static_cast<int32_t>(Integer(*height, "output.height", 1, MaxImageSide));
      output.HeightWhere = Where("output.height", *height);
    }
    if (const toml::node* samples = table.get("samples")) {
      const int64_t n = Integer(*samples, "output.samples", 1, MaxSamples);
      // Rounding to the nearest whole side and squaring it back makes the test exact: 16 gives 4
      // and 16 again, while 10 gives 3 and 9, which is refused.
      const auto side = static_cast<int64_t>(std::lround(std::sqrt(static_cast<double>(n))));
      if (side * side != n) {
        Fail(Where("output.samples", *samples),
             "must be a square number (1, 4, 9, 16 ...), not " + std::to_string(n));
      }
      output.Samples = static_cast<int32_t>(n);
    }
    if (const toml::node* filter = table.get("filter")) {
      const std::string name = Text(*filter, "output.filter");
      if (name != "bilinear" && name != "nearest") {
        Fail(Where("output.filter", *filter),
             "must be \"bilinear\" or \"nearest\", not \"" + ShownName(name) + "\"");
      }
      output.Sampling = name == "nearest" ? Filter::Nearest : Filter::Bilinear;
    }
    if (const toml::node* bleed = table.get("bleed")) {
      // 0 is allowed here and means no bleed at all.
      output.Bleed = static_cast<int32_t>(Integer(*bleed, "output.bleed", 0, MaxBleed));
    }
    if (const toml::node* depth = table.get("depth")) {
      // The range alone would let 9 to 15 through, so the two valid depths are tested once more
      // below.
      output.Depth = static_cast<int32_t>(Integer(*depth, "output.depth", 8, 16));
      if (output.Depth != 8 && output.Depth != 16) Fail(Where("output.depth", *depth), "must be 8 or 16");
    }
    if (const toml::node* background = table.get("background")) {
      const toml::array* array = background->as_array();
      if (array == nullptr || array->size() != 3) {
        Fail(Where("output.background", *background),
             "must be an array of three values [red, green, blue], 0 to 255");
      }
      for (std::size_t k = 0; k < 3; ++k) {
        // The limits 0 and 255 make the narrowing to one byte exact.
        output.Background[k] = static_cast<uint8_t>(
            Integer(*array->get(k), "output.background[" + std::to_string(k) + "]", 0, 255));
      }
    }
  }

  // [content]: where the content lies (space), and a uv content's texture
  // and wrap.
  void ReadContent(const toml::table& top, ContentSettings& content) const {
    // The places are set before the early return, so the items can be named even when the scene
    // has no [content] table; they then have no line.
    content.TableWhere = ItemPlace{"[content]", {}};
    content.SpaceWhere = ItemPlace{"content.space", {}};
    content.ImageWhere = ItemPlace{"content.image", {}};
    const toml::node* node = top.get("content");
    if (node == nullptr) return;
    if (!node->is_table()) Fail(Where("content", *node), "must be a table, not " + TypeName(*node));
    const toml::table& table = *node->as_table();
    CheckKeys(table, "content.", ContentKeys);
    content.TableWhere = ItemPlace{"[content]", PlaceOf(table.source())};
    content.ImageWhere.Place = content.TableWhere.Place;
    // space may be left out only together with the whole table; once [content] is written it has
    // to say which kind it is.
    const toml::node& space = Need(table, "content.", "space");
    content.SpaceWhere = Where("content.space", space);
    content.Space =
        Choice(space, "content.space", {"view", "uv"}) == "uv" ? ContentKind::Uv : ContentKind::View;
    const bool uv = content.Space == ContentKind::Uv;
    if (const toml::node* image = table.get("image")) {
      content.ImageWhere = Where("content.image", *image);
      // Refused and not ignored: with a view the picture belongs to the viewer, and an image here
      // would silently do nothing. wrap is treated likewise below.
      if (!uv)
        Fail(content.ImageWhere, "goes with space = \"uv\": the content of a view is the viewer's image");
      content.Image = FileName(*image, "content.image");
    }
    if (const toml::node* wrap = table.get("wrap")) {
      content.WrapWhere = Where("content.wrap", *wrap);
      if (!uv) Fail(content.WrapWhere, "goes with space = \"uv\" (texture coordinates outside 0 .. 1)");
      content.Wrap = Choice(*wrap, "content.wrap", {"repeat", "clamp"}) == "clamp" ? TextureWrap::Clamp
                                                                                   : TextureWrap::Repeat;
    }
  }

  // The viewer: the content's own space, or with a uv content, if there is
  // one, a viewer that only looks.
  void ReadViewer(const toml::table& top) const {
    // Asks for Content.Space, so ReadContent must have run. With view content the missing viewer
    // is an error, raised by NeedTable.
    if (UvContent(scene_) && top.get("viewer") == nullptr) return;
    const SceneCentre& viewer =
        ReadCentre(NeedTable(top, "viewer"), "viewer", CentreRole::Viewer, CentreKeys);
    // The viewer's image is allowed by the list of keys, so the conflict with uv content has to be
    // caught here, after the centre has been read.
    if (UvContent(scene_) && !viewer.Image.empty()) {
      Fail(viewer.ImageWhere,
           "the content lies on the texture (content.space = \"uv\"): its picture is content.image, and "
           "the viewer only looks");
    }
  }

  // The order is part of the result: projectors, viewer, cameras fixes the indices in Centres. The
  // file name precedes the placement, which looks at it, and the content precedes the viewer,
  // which depends on its space.
  void Read(const toml::table& top) const {
    CheckKeys(top, "", TopKeys);
    const toml::table& surface = NeedTable(top, "surface");
    CheckKeys(surface, "surface.", SurfaceKeys);
    const toml::node& file = Need(surface, "surface.", "file");
    scene_.SurfaceFile = FileName(file, "surface.file");
    scene_.SurfaceWhere = Where("surface.file", file);
    ReadPlacement(surface);
    ReadProjectors(top);
    ReadContent(top, scene_.Content);
    ReadViewer(top);
    ReadCameras(top);
    ReadOutput(top, scene_.Output);
    ReadLight(top, scene_.Light);
  }

 private:
  DesignScene& scene_;
};

}  // namespace

// The path only names the text in messages and gives the folder for relative names; the file is
// not opened here. On a fault nothing is returned, since the scene is a local that goes with the
// exception.
DesignScene ParseScene(std::string_view text, const std::string& path) {
  DesignScene scene;
  // Set before parsing, because Locate needs the path even for a syntax error.
  scene.Path = path;
  scene.Folder = FolderOf(path);
  toml::table top;
  try {
    top = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    const ItemPlace where{"syntax error", PlaceOf(error.source())};
    throw DesignError(Locate(scene, where) + ": " + std::string(error.description()));
  }
  SceneReader(scene).Read(top);
  return scene;
}

DesignScene ReadSceneFile(const std::string& path) {
  RegularFile file;
  OpenRegularFile(path, "cannot open the scene file", file);
  // The message is built beforehand, as ReadWholeFile takes it ready-made for a file over the
  // limit. The shift by 20 turns bytes into MiB: 16777216 becomes 16.
  const std::string tooLarge = ShownName(path) + ": the scene file is larger than " +
                               std::to_string(MaxSceneFileBytes >> 20) + " MiB (a scene is a few lines)";
  return ParseScene(ReadWholeFile(file, path, "cannot read the scene file", MaxSceneFileBytes, tooLarge),
                    path);
}

std::string ProjectorNameFault(const std::string& name) {
  // The letters are compared as plain ASCII ranges, not with isalnum, so the answer does not
  // change with the locale and bytes of accented letters are refused.
  const bool plain = !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  return plain ? ""
               : "\"" + ShownName(name) + "\" is not a name: a name is 1 to 64 letters, digits, '-' and '_'";
}

std::string NameTakenFault(const std::string& name, const std::string& other) {
  return "the name \"" + name + "\" is also " + other + "'s: names must differ";
}

std::string NameClashFault(const std::string& name, const std::string& otherName, const std::string& other) {
  // An equal name is handled first, with its own message; what follows deals with names that
  // differ somewhere.
  if (name == otherName) return NameTakenFault(name, other);
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char may hold.
  const auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  // The sizes are compared first, since std::equal with three iterators would read past the end of
  // a shorter second name. "Left" and "left" clash, "left" and "left2" do not.
  const bool sameButCase = name.size() == otherName.size() &&
                           std::equal(name.begin(), name.end(), otherName.begin(),
                                      [&lower](char a, char b) { return lower(a) == lower(b); });
  if (!sameButCase) return "";
  return "the name \"" + ShownName(name) + "\" differs from " + other + "'s, \"" + ShownName(otherName) +
         "\", only in case: names must differ in more than case (players and file systems that ignore case "
         "cannot tell them apart)";
}

// Returns a reference into the centre, which must outlive its use.
const ItemPlace& CameraItem(const SceneCentre& centre, CameraPart part) {
  switch (part) {
    case CameraPart::Fov:
      return centre.CameraWhere.FovWhere;
    case CameraPart::Up:
      return centre.CameraWhere.UpWhere;
    case CameraPart::Distortion:
      return centre.CameraWhere.DistortionWhere;
    case CameraPart::FovVertical:
      return centre.CameraWhere.FovVerticalWhere;
    case CameraPart::Lens:
      return centre.CameraWhere.LensWhere;
    // The aim falls here along with any part without a case of its own; a new part needs a case if
    // it has its own key, or its faults are shown at look_at, corners or dome_master.
    default:
      return centre.CameraWhere.Where;
  }
}

// The pointer leads into the scene's own vector, so it holds as long as the scene lives and
// Centres is not changed. Null is a normal answer for uv content.
const SceneCentre* FindViewer(const DesignScene& scene) {
  for (const SceneCentre& centre : scene.Centres) {
    if (centre.Role == CentreRole::Viewer) return &centre;
  }
  return nullptr;
}

const SceneCentre& ViewerOf(const DesignScene& scene) {
  if (const SceneCentre* viewer = FindViewer(scene)) return *viewer;
  throw DesignError(scene.Path + ": the scene has no viewer");
}

namespace {

// The scene's up, which a dome's zenith is tilted from.
constexpr Point3 SceneUp{0, 0, 1};

// The level direction from the dome's centre towards its front; the zero
// vector when the front is straight above or below it.
Point3 LevelFront(Point3 position, const DomeMasterSettings& dome) {
  // Takes away the vertical part of the direction to the front. A front 3, 4 and 5 units away
  // along x, y and z gives (3, 4, 0), and so the unit vector (0.6, 0.8, 0).
  const Point3 toFront = dome.Front - position;
  const Point3 level = toFront - Dot(toFront, SceneUp) * SceneUp;
  // The threshold is relative to the distance, so it works alike for small and large scenes and
  // rounding errors do not pass for a direction. The strict comparison also covers a front equal
  // to the position, where both lengths are 0 and Unit would have nothing to scale.
  return Length(level) > 1e-9 * Length(toFront) ? Unit(level) : Point3{};
}

}  // namespace

std::string DomeMasterFault(Point3 position, const DomeMasterSettings& dome) {
  // LevelFront gives either a unit vector or the zero vector, so any length above 0 means that a
  // direction was found.
  if (Length(LevelFront(position, dome)) > 0) return "";
  return "the front is straight above or below the dome's centre (the viewer's position): it gives no "
         "direction to face";
}

// Expects a dome for which DomeMasterFault returned an empty text: with a zero front the vectors
// below would be no unit directions. It changes only LookAt and Up of the camera.
void AimDomeMaster(Point3 position, const DomeMasterSettings& dome, CameraSettings& camera) {
  const Point3 front = LevelFront(position, dome);
  const double tilt = dome.Tilt * DoublePi / 180;
  // The zenith tilted towards the front, and the front tilted down with it.
  const Point3 zenith = std::cos(tilt) * SceneUp + std::sin(tilt) * front;
  // Both vectors turn by the same angle and so stay at right angles. With the front along x and a
  // tilt of 30 degrees, the zenith is about (0.5, 0, 0.866) and forward about (0.866, 0, -0.5).
  const Point3 forward = std::cos(tilt) * front - std::sin(tilt) * SceneUp;
  // LookAt is a point, not a direction, so the zenith is added to the position. The step grows
  // with the position's size, as a step of 1 would be lost to rounding beside very large
  // coordinates.
  camera.LookAt = position + std::max(1.0, MaxAbs(position)) * zenith;
  // The front at the bottom of the frame: its back is up.
  camera.Up = -1.0 * forward;
}

// The pointers lead into the scene's Centres and end with it, so a temporary scene must not be
// passed. The order of the vector is kept.
std::vector<const SceneCentre*> ProjectorsOf(const DesignScene& scene) {
  std::vector<const SceneCentre*> projectors;
  for (const SceneCentre& centre : scene.Centres) {
    if (centre.Role == CentreRole::Projector) projectors.push_back(&centre);
  }
  return projectors;
}

// Gives an empty vector for a scene without cameras, which is valid.
std::vector<const SceneCentre*> CamerasOf(const DesignScene& scene) {
  std::vector<const SceneCentre*> cameras;
  for (const SceneCentre& centre : scene.Centres) {
    if (centre.Role == CentreRole::Camera) cameras.push_back(&centre);
  }
  return cameras;
}

std::string Locate(const DesignScene& scene, const ItemPlace& where) {
  std::string text = ShownName(scene.Path);
  // A line of 0 means that the place is unknown, and the numbers are left out: "show.toml:
  // [output]" beside "show.toml:12:5: viewer.fov".
  if (where.Place.Line > 0) {
    text += ":" + std::to_string(where.Place.Line) + ":" + std::to_string(where.Place.Column);
  }
  return text + ": " + where.Item;
}

std::string ResolveName(const DesignScene& scene, const std::string& name) {
  // An empty name stays empty, so that "not given" is not turned into the folder's path. Absolute
  // names are kept, and a folder of "." adds nothing. With the folder "shows", "a.png" becomes
  // "shows/a.png".
  if (name.empty() || name[0] == '/' || scene.Folder == ".") return name;
  return scene.Folder + "/" + name;
}

}  // namespace surfproj
