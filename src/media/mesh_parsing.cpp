#include "media/mesh_parsing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "media/design_error.h"

namespace surfproj {

void ThrowMeshError(const std::string& path, const std::string& cause) {
  throw DesignError(path + ": " + cause);
}

void ThrowMeshLineError(const std::string& path, int64_t line, const std::string& cause) {
  throw DesignError(path + ": line " + std::to_string(line) + ": " + cause);
}

std::string Quoted(std::string_view token) {
  std::string text = "'";
  for (std::size_t i = 0; i < token.size() && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    text += c < 32 || c >= 127 ? '?' : static_cast<char>(c);
  }
  if (token.size() > 40) text += "...";
  return text + "'";
}

bool NextLine(TextCursor& cursor, std::string_view& line, int64_t& lineNumber) {
  if (cursor.At >= cursor.End) return false;
  const char* start = cursor.At;
  const char* at = start;
  while (at < cursor.End && *at != '\n' && *at != '\r') ++at;
  line = std::string_view(start, static_cast<std::size_t>(at - start));
  lineNumber = cursor.Line;
  if (at < cursor.End && *at == '\r') ++at;
  if (at < cursor.End && *at == '\n') ++at;
  cursor.At = at;
  ++cursor.Line;
  return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool NextToken(TextCursor& cursor, std::string_view& token, int64_t& lineNumber) {
  const char* at = cursor.At;
  for (; at < cursor.End; ++at) {
    if (*at == '\n') {
      ++cursor.Line;
    } else if (*at == '\r') {
      // A lone CR ends a line too; CR LF is counted at its LF.
      if (at + 1 >= cursor.End || at[1] != '\n') ++cursor.Line;
    } else if (!IsBlank(*at)) {
      break;
    }
  }
  if (at >= cursor.End) {
    cursor.At = at;
    return false;
  }
  const char* start = at;
  while (at < cursor.End && !IsBlank(*at) && *at != '\n') ++at;
  token = std::string_view(start, static_cast<std::size_t>(at - start));
  lineNumber = cursor.Line;
  cursor.At = at;
  return true;
}

std::string_view NextWord(std::string_view& line) {
  std::size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  const std::string_view word = line.substr(start, end - start);
  line.remove_prefix(end);
  return word;
}

bool IsKeyword(std::string_view token, std::string_view keyword) {
  if (token.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i] >= 'A' && token[i] <= 'Z' ? static_cast<char>(token[i] - 'A' + 'a') : token[i];
    if (c != keyword[i]) return false;
  }
  return true;
}

namespace {

// The scale of a fraction of n digits, as the importer's table holds it.
constexpr double FractionScale[16] = {0.0,  0.1,  0.01,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                      1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` as an unsigned integer; at most `most` of them count
// (the rest are passed over). `taken` gives how many counted; false when
// the value would not fit in 64 bits.
bool ReadDigits(const char*& at, const char* end, int most, uint64_t& value, int& taken) {
  value = 0;
  taken = 0;
  for (; at < end && IsDigit(*at); ++at) {
    if (taken == most) continue;
    const auto digit = static_cast<uint64_t>(*at - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
    ++taken;
  }
  return true;
}

template <typename Real>
bool ParseSpecial(std::string_view rest, bool negative, Real& value) {
  if (IsKeyword(rest, "nan")) {
    value = std::numeric_limits<Real>::quiet_NaN();
    return true;
  }
  if (IsKeyword(rest, "inf") || IsKeyword(rest, "infinity")) {
    value = negative ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
    return true;
  }
  return false;
}

template <typename Real>
bool ParseImporterReal(std::string_view token, Real& value) {
  const char* at = token.data();
  const char* const end = at + token.size();
  const bool negative = at < end && *at == '-';
  if (at < end && (*at == '-' || *at == '+')) ++at;
  if (at < end && !IsDigit(*at) && *at != '.')
    return ParseSpecial(std::string_view(at, static_cast<std::size_t>(end - at)), negative, value);
  const bool fractionFollows = at + 1 < end && *at == '.' && IsDigit(at[1]);
  if (at >= end || (!IsDigit(*at) && !fractionFollows)) return false;
  Real result = 0;
  uint64_t digits = 0;
  int taken = 0;
  if (IsDigit(*at)) {
    if (!ReadDigits(at, end, 20, digits, taken)) return false;
    result = static_cast<Real>(digits);
  }
  if (at + 1 < end && *at == '.' && IsDigit(at[1])) {
    ++at;
    ReadDigits(at, end, 15, digits, taken);
    result += static_cast<Real>(static_cast<double>(digits) * FractionScale[taken]);
  } else if (at < end && *at == '.') {
    ++at;
  }
  if (at < end && (*at == 'e' || *at == 'E')) {
    ++at;
    const bool negativeExponent = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+')) ++at;
    if (at >= end || !IsDigit(*at)) return false;
    // Any exponent past a million gives 0 or infinity as the importer's did.
    int64_t exponentDigits = 0;
    for (; at < end && IsDigit(*at); ++at)
      exponentDigits = std::min<int64_t>(exponentDigits * 10 + (*at - '0'), 1000000);
    Real exponent = static_cast<Real>(exponentDigits);
    if (negativeExponent) exponent = -exponent;
    result *= std::pow(static_cast<Real>(10.0), exponent);
  }
  if (at != end) return false;
  value = negative ? -result : result;
  return true;
}

}  // namespace

bool ParseImporterFloat(std::string_view token, float& value) { return ParseImporterReal(token, value); }

bool ParseImporterDouble(std::string_view token, double& value) { return ParseImporterReal(token, value); }

bool ParseInteger(std::string_view token, int64_t& value) {
  std::size_t i = 0;
  const bool negative = !token.empty() && token[0] == '-';
  if (!token.empty() && (token[0] == '-' || token[0] == '+')) i = 1;
  if (i >= token.size()) return false;
  uint64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    if (!IsDigit(token[i])) return false;
    const auto digit = static_cast<uint64_t>(token[i] - '0');
    if (magnitude > (static_cast<uint64_t>(INT64_MAX) + 1 - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

namespace {

struct Vector3f {
  float x, y, z;
};

Vector3f PositionOf(const Mesh& mesh, uint32_t vertex) {
  const float* p = &mesh.Vertices[3 * static_cast<std::size_t>(vertex)];
  return {p[0], p[1], p[2]};
}

// The importer's normalisation: unchanged when of length 0, else times the
// reciprocal of the length.
Vector3f Normalized(Vector3f v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0) return v;
  const float inverse = 1.0F / length;
  return {v.x * inverse, v.y * inverse, v.z * inverse};
}

float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3f Minus(const Vector3f& a, const Vector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The corner of the quad that its triangles fan from.
int QuadFanCorner(const Mesh& mesh, const uint32_t* corners) {
  constexpr float Pi = 3.1415926538F;
  for (int i = 0; i < 4; ++i) {
    const Vector3f v = PositionOf(mesh, corners[i]);
    const Vector3f left = Normalized(Minus(PositionOf(mesh, corners[(i + 3) % 4]), v));
    const Vector3f diagonal = Normalized(Minus(PositionOf(mesh, corners[(i + 2) % 4]), v));
    const Vector3f right = Normalized(Minus(PositionOf(mesh, corners[(i + 1) % 4]), v));
    const float angle = std::acos(Dot(left, diagonal)) + std::acos(Dot(right, diagonal));
    if (angle > Pi) return i;
  }
  return 0;
}

// (a, b, c) becomes (c, a, b) when a is the last first corner.
void TurnTriangle(uint32_t* t, PolygonCutter& cutter) {
  if (t[0] == cutter.LastFirst) {
    const uint32_t a = t[0], b = t[1], c = t[2];
    t[0] = c;
    t[1] = a;
    t[2] = b;
  }
  cutter.LastFirst = t[0];
}

void AddQuad(Mesh& mesh, PolygonCutter& cutter, const uint32_t* c) {
  const int s = QuadFanCorner(mesh, c);
  uint32_t first[3] = {c[s], c[(s + 1) % 4], c[(s + 2) % 4]};
  uint32_t second[3] = {c[s], c[(s + 2) % 4], c[(s + 3) % 4]};
  if (cutter.Turns && first[0] == cutter.LastFirst) {
    // Both start at the quad's corner s + 2 instead.
    first[0] = c[(s + 2) % 4];
    first[1] = c[s];
    first[2] = c[(s + 1) % 4];
    second[0] = c[(s + 2) % 4];
    second[1] = c[(s + 3) % 4];
    second[2] = c[s];
  }
  cutter.LastFirst = first[0];
  mesh.Triangles.insert(mesh.Triangles.end(), first, first + 3);
  mesh.Triangles.insert(mesh.Triangles.end(), second, second + 3);
}

// The triangles before the first polygon, turned as the importer turned
// them once it knew that the mesh held polygons.
void TurnEarlierTriangles(Mesh& mesh, PolygonCutter& cutter) {
  for (std::size_t t = cutter.FirstTriangleIndex; t + 2 < mesh.Triangles.size(); t += 3)
    TurnTriangle(&mesh.Triangles[t], cutter);
}

}  // namespace

void AddFace(Mesh& mesh, PolygonCutter& cutter, const uint32_t* corners, std::size_t count) {
  if (count < 3) return;
  if (count > 3 && cutter.Turns && !cutter.SawPolygon) TurnEarlierTriangles(mesh, cutter);
  if (count > 3) cutter.SawPolygon = true;
  if (count == 3) {
    uint32_t t[3] = {corners[0], corners[1], corners[2]};
    if (cutter.Turns && cutter.SawPolygon) TurnTriangle(t, cutter);
    mesh.Triangles.insert(mesh.Triangles.end(), t, t + 3);
  } else if (count == 4) {
    AddQuad(mesh, cutter, corners);
  } else {
    for (std::size_t k = 1; k + 1 < count; ++k)
      mesh.Triangles.insert(mesh.Triangles.end(), {corners[0], corners[k], corners[k + 1]});
    cutter.LastFirst = corners[0];
  }
}

void SetCornerUv(Mesh& mesh, const std::vector<float>& vertexUv, bool vUp) {
  mesh.CornerUv.resize(2 * mesh.Triangles.size());
  for (std::size_t c = 0; c < mesh.Triangles.size(); ++c) {
    const std::size_t v = mesh.Triangles[c];
    const bool has = 2 * v + 1 < vertexUv.size();
    const float u = has ? vertexUv[2 * v] : NAN;
    const float w = has ? vertexUv[2 * v + 1] : NAN;
    mesh.CornerUv[2 * c] = u;
    mesh.CornerUv[2 * c + 1] = vUp ? 1.0F - w : w;
  }
}

}  // namespace surfproj
