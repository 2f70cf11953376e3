#include "projection/face_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "projection/face_search.h"

namespace surfproj {

// Why the index never loses a face that the linear scan would find
// ==================================================================
//
// The linear scan (FindFirstFaceLinear) takes, in table order, the first face
// i for which H = IntersectRayPlane(O, plane i, d) is not NoHit and
// PointOnFace(i, ..., H) holds. The indexed search tries exactly those tests,
// with the same calls on the same values, on a set of candidate faces, and
// keeps the smallest face number that passes. It therefore gives the same
// face and the same point, bit for bit, as long as every face that passes the
// tests is a candidate. PointOnFace begins with the box test, so a face can
// pass only if H lies in its stored box B = [BoxMin, BoxMax] (inclusive).
// Below, u = 2^-64 (long double) and U = 2^-53 (double) are the unit
// roundoffs, R = max |O_k| and M = the largest |coordinate| of any box in the
// hierarchy.
//
// Which faces go into the hierarchy ("modelled" faces): box and plane finite,
// every box coordinate at most Big = 1e100 in size, |plane d| <= 1e200 and
// a^2 + b^2 + c^2 <= 1.0001 (PlaneThroughPoints gives 1 up to rounding, or
// less than 1e-20). Every other face is tried on every search. The index is
// used only for O and d finite with all |O_k|, |d_k| <= Big; otherwise the
// search is the linear scan.
//
// 1. Direction. den = a dx + b dy + c dz, so for a modelled face |den| <=
//    1.0001 * sqrt(3) * max|d_k| * (1 + 3u) < 1e-7 when max|d_k| < 1e-8: the
//    plane gives NoHit and the face is never tested. So with max|d_k| < 1e-8
//    (the zero direction among them) only the unmodelled faces are tried.
//
// 2. The long double point. For a modelled face, |num| < 1e201 and |den| >
//    1e-7, so t = num / den and every t d_k are finite, and so is H. Per axis
//    H_k = fl(O_k - p) with p = fl(t d_k). Then |p - t d_k| <= u |t d_k|,
//    |H_k - (O_k - p)| <= u |H_k| / (1 - u), and |t d_k| <= (R + |H_k|)(1 +
//    2u). So the exact point L(s) = O + s d of the line, s = -t, lies within
//        e1 = u (2 M + R)(1 + 3u)    (plus underflow terms below 1e-4900)
//    of H on every axis: if H is in B, the exact line meets B widened by e1.
//
// 3. The double line. The search uses Od = double(O) and dd = double(d),
//    with |Od_k - O_k| <= U R. A direction component with |d_k| < 2^-60
//    max|d| is set to 0. At the parameter s of step 2, |s d_k| = |L_k(s) -
//    O_k| <= M + e1 + R on every axis (the largest component included), so
//    |s (dd_k - d_k)| <= U (M + e1 + R) for a rounded component (relative
//    error U; all kept components are far above the subnormal range) and <=
//    2^-60 (M + e1 + R) for a flushed one. So the double line L'(s) = Od + s
//    dd meets B widened by e1 + e2, e2 = U (M + 2R + e1).
//
// 4. The slab test. Boxes are widened by W = 64 U (M + R) + 1e-200: the part
//    64 U M + 1e-200 when the index is built (converted to double rounding
//    outward), the part w = 64 U max|Od_k| at each search, folded into the
//    origin: A = fl(Od + w), B' = fl(Od - w), so that the slab of axis k is
//    entered and left at t1 = fl(fl(lo - A) * inv) and t2 = fl(fl(hi - B') *
//    inv), inv = fl(1 / dd_k). Against the exact parameters (lo - w - Od) /
//    dd_k and (hi + w - Od) / dd_k each has an error which, times |dd_k|, is
//    at most e3 = U (|Od| + w) + 3.01 U (|lo| + |Od| + w) <= U (3.1 M + 4.1 R)
//    (three roundings in t1 and one in A; plus 2^-1075 |dd_k| < 1e-223 for a
//    subnormal product). On a flushed axis the line is compared with lo <= A
//    and B' <= hi, within the same error. A point of the double line that
//    lies inside the widened box by more than e3 on every axis therefore
//    passes every computed comparison: the largest computed entry is at most
//    its parameter, the smallest exit at least, and the box is accepted.
//    e1 + e2 + e3 <= U (4.2 M + 6.2 R) + 1e-223, which W exceeds by more
//    than ten times (and the long double subtraction and outward rounding of
//    the stored widening cost less than U M), so the widened box of
//    every face whose H lies in B is accepted, and so is every box of the
//    hierarchy above it, since each contains the widened boxes below it.
//
// So no modelled face that can pass the tests is pruned, unmodelled faces are
// always tried, and a subtree is skipped only when its smallest face number
// is not below a face already found.

namespace {

constexpr Real Big = 1e100L;
constexpr Real BigPlaneOffset = 1e200L;
constexpr Real MaxNormalSquare = 1.0001L;
// Below this largest direction component no modelled face can be met (1.).
constexpr Real MinDirection = 1e-8L;
// 64 U = 2^-47, and the absolute part of the widening (4.).
constexpr Real WideningFactor = 0x1p-47L;
constexpr double WideningFactorDouble = 0x1p-47;
constexpr Real WideningFloor = 1e-200L;
// Direction components below 2^-60 times the largest are taken as 0 (3.).
constexpr Real FlushRatio = 0x1p-60L;

// Below this depth nodes are split by area; deeper ones at the median, which
// halves them, so no leaf lies deeper than AreaSplitDepth + 16 levels for
// 50000 faces, and the traversal stack (at most one entry per level, plus
// one) never overflows.
constexpr int AreaSplitDepth = 32;
constexpr int MaxDepth = 64;

bool Finite(Real v) { return std::isfinite(v); }

bool WithinBig(Real v) { return Finite(v) && std::fabs(v) <= Big; }

Real MaxMagnitude(const Vec3& v) {
  return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
}

bool IsModelled(const Face& face) {
  const Vec3& lo = face.BoxMin;
  const Vec3& hi = face.BoxMax;
  if (!(WithinBig(lo.x) && WithinBig(lo.y) && WithinBig(lo.z) && WithinBig(hi.x) && WithinBig(hi.y) &&
        WithinBig(hi.z))) {
    return false;
  }
  const Plane& p = face.Plane;
  if (!(Finite(p.a) && Finite(p.b) && Finite(p.c) && Finite(p.d))) return false;
  if (!(std::fabs(p.d) <= BigPlaneOffset)) return false;
  return p.a * p.a + p.b * p.b + p.c * p.c <= MaxNormalSquare;
}

// The largest double not above v, and the smallest not below it.
double DownToDouble(Real v) {
  double d = static_cast<double>(v);
  if (static_cast<Real>(d) > v) d = std::nextafter(d, -std::numeric_limits<double>::infinity());
  return d;
}

double UpToDouble(Real v) {
  double d = static_cast<double>(v);
  if (static_cast<Real>(d) < v) d = std::nextafter(d, std::numeric_limits<double>::infinity());
  return d;
}

double Centroid(const IndexBox& box, int axis) { return 0.5 * box.Lo[axis] + 0.5 * box.Hi[axis]; }

void Enclose(IndexBox& into, const IndexBox& box) {
  for (int k = 0; k < 3; ++k) {
    into.Lo[k] = std::min(into.Lo[k], box.Lo[k]);
    into.Hi[k] = std::max(into.Hi[k], box.Hi[k]);
  }
}

// Half the surface area of a box: lines through space meet a convex body in
// proportion to its surface area, so it prices the nodes of a split.
double HalfArea(const IndexBox& box) {
  const double dx = box.Hi[0] - box.Lo[0];
  const double dy = box.Hi[1] - box.Lo[1];
  const double dz = box.Hi[2] - box.Lo[2];
  return dx * dy + dy * dz + dz * dx;
}

constexpr int SplitBins = 16;

// The faces of Order positions [begin, end) for which `left` holds moved to
// the front and the others behind them, each group in its order (the result
// of std::stable_partition, whose temporary buffer this does without: the
// others wait in PartitionSpill). Gives where the second group starts.
template <typename Left>
int32_t PartitionStably(FaceIndex& index, int32_t begin, int32_t end, Left left) {
  int32_t kept = begin;
  int32_t spilled = begin;
  for (int32_t p = begin; p < end; ++p) {
    const int32_t face = index.Order[p];
    if (left(face)) {
      index.Order[kept++] = face;
    } else {
      index.PartitionSpill[spilled++] = face;
    }
  }
  std::copy(index.PartitionSpill + begin, index.PartitionSpill + spilled, index.Order + kept);
  return kept;
}

// The faces of a range binned by their centres, SplitBins bins per axis
// between the smallest and the largest centre of the range; the bins of an
// axis along which the centres do not spread stay empty.
struct CentreBins {
  IndexBox Box[3][SplitBins];
  int32_t Count[3][SplitBins];
};

void ClearBins(CentreBins& bins) {
  const double inf = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    for (int b = 0; b < SplitBins; ++b) {
      bins.Box[k][b] = IndexBox{{inf, inf, inf}, {-inf, -inf, -inf}};
      bins.Count[k][b] = 0;
    }
  }
}

bool Spreads(const double cLo[3], const double cHi[3], int k) { return cHi[k] - cLo[k] > 0; }

int BinOf(const IndexBox& box, int k, const double cLo[3], double scale) {
  return std::min(SplitBins - 1, static_cast<int>((Centroid(box, k) - cLo[k]) * scale));
}

// Adds the faces at Order positions [begin, end) to the bins; cLo and cHi
// are the centre bounds of the whole range.
void BinCentres(const FaceIndex& index, int32_t begin, int32_t end, const double cLo[3], const double cHi[3],
                CentreBins& bins) {
  double scale[3];
  for (int k = 0; k < 3; ++k) scale[k] = Spreads(cLo, cHi, k) ? SplitBins / (cHi[k] - cLo[k]) : 0;
  for (int32_t p = begin; p < end; ++p) {
    const IndexBox& box = index.FaceBoxes[index.Order[p] - 1];
    for (int k = 0; k < 3; ++k) {
      if (!Spreads(cLo, cHi, k)) continue;
      const int b = BinOf(box, k, cLo, scale[k]);
      Enclose(bins.Box[k][b], box);
      ++bins.Count[k][b];
    }
  }
}

// The cheapest of the SplitBins - 1 planes per axis between the bins of a
// range of `faces` faces, by the areas of the two groups' boxes times their
// face counts; false when no plane leaves faces on both sides.
bool CheapestPlane(const CentreBins& bins, const double cLo[3], const double cHi[3], int32_t faces, int& axis,
                   int& bin) {
  const double inf = std::numeric_limits<double>::infinity();
  axis = -1;
  bin = 0;
  double bestCost = inf;
  for (int k = 0; k < 3; ++k) {
    if (!Spreads(cLo, cHi, k)) continue;
    // Costs of the planes after bins 0..SplitBins - 2: the left groups from
    // the left, the right groups from the right.
    double leftCost[SplitBins];
    IndexBox running{{inf, inf, inf}, {-inf, -inf, -inf}};
    int32_t n = 0;
    for (int b = 0; b < SplitBins - 1; ++b) {
      Enclose(running, bins.Box[k][b]);
      n += bins.Count[k][b];
      leftCost[b] = n > 0 ? HalfArea(running) * n : 0;
    }
    running = IndexBox{{inf, inf, inf}, {-inf, -inf, -inf}};
    n = 0;
    for (int b = SplitBins - 1; b > 0; --b) {
      Enclose(running, bins.Box[k][b]);
      n += bins.Count[k][b];
      const int32_t left = faces - n;
      if (n == 0 || left == 0) continue;
      const double cost = leftCost[b - 1] + HalfArea(running) * n;
      if (cost < bestCost) {
        bestCost = cost;
        axis = k;
        bin = b;
      }
    }
  }
  return axis >= 0;
}

// Whether a face lies before the plane after bin Bin - 1 of its axis.
struct BeforePlane {
  const IndexBox* Boxes;
  int Axis;
  double Lo[3];
  double Scale;
  int Bin;
  bool operator()(int32_t face) const { return BinOf(Boxes[face - 1], Axis, Lo, Scale) < Bin; }
};

BeforePlane PlaneAt(const FaceIndex& index, const double cLo[3], const double cHi[3], int axis, int bin) {
  return BeforePlane{
      index.FaceBoxes, axis, {cLo[0], cLo[1], cLo[2]}, SplitBins / (cHi[axis] - cLo[axis]), bin};
}

// The faces at the median centre of the longest axis, ties by face number.
int32_t MedianSplit(FaceIndex& index, int32_t begin, int32_t end, const double cLo[3], const double cHi[3]) {
  const IndexBox* boxes = index.FaceBoxes;
  int axis = 0;
  for (int k = 1; k < 3; ++k) {
    if (cHi[k] - cLo[k] > cHi[axis] - cLo[axis]) axis = k;
  }
  const int32_t middle = begin + (end - begin) / 2;
  std::nth_element(index.Order + begin, index.Order + middle, index.Order + end,
                   [boxes, axis](int32_t f, int32_t g) {
                     const double cf = Centroid(boxes[f - 1], axis);
                     const double cg = Centroid(boxes[g - 1], axis);
                     return cf < cg || (cf == cg && f < g);
                   });
  return middle;
}

// Orders positions [begin, end) of Order into two non-empty groups and gives
// where the second starts: at the cheapest plane between the bins of the box
// centres (CheapestPlane); where the centres coincide, or no plane separates
// them, at the median centre of the longest axis (always so when byArea is
// false). Ties go by face number, so the hierarchy depends on the table
// alone.
int32_t SplitFaces(FaceIndex& index, int32_t begin, int32_t end, const double cLo[3], const double cHi[3],
                   bool byArea) {
  if (byArea) {
    CentreBins bins;
    ClearBins(bins);
    BinCentres(index, begin, end, cLo, cHi, bins);
    int axis = 0;
    int bin = 0;
    if (CheapestPlane(bins, cLo, cHi, end - begin, axis, bin)) {
      const int32_t middle = PartitionStably(index, begin, end, PlaneAt(index, cLo, cHi, axis, bin));
      if (middle > begin && middle < end) return middle;
    }
  }
  return MedianSplit(index, begin, end, cLo, cHi);
}

// The box, the smallest face number and the centre bounds of the faces at
// Order positions [begin, end): a node without its children.
IndexNode RangeNode(const FaceIndex& index, int32_t begin, int32_t end, double cLo[3], double cHi[3]) {
  IndexNode node{};
  const double inf = std::numeric_limits<double>::infinity();
  node.Box = IndexBox{{inf, inf, inf}, {-inf, -inf, -inf}};
  for (int k = 0; k < 3; ++k) {
    cLo[k] = inf;
    cHi[k] = -inf;
  }
  node.MinFace = std::numeric_limits<int32_t>::max();
  for (int32_t p = begin; p < end; ++p) {
    const int32_t face = index.Order[p];
    const IndexBox& box = index.FaceBoxes[face - 1];
    Enclose(node.Box, box);
    for (int k = 0; k < 3; ++k) {
      cLo[k] = std::min(cLo[k], Centroid(box, k));
      cHi[k] = std::max(cHi[k], Centroid(box, k));
    }
    node.MinFace = std::min(node.MinFace, face);
  }
  return node;
}

// Where BuildNode puts the nodes it makes: the next is Nodes[Count].
struct NodeSink {
  IndexNode* Nodes;
  int32_t Count;
};

// Builds the node for positions [begin, end) of Order and the nodes below it,
// in preorder from sink.Count; returns its number.
int32_t BuildNode(FaceIndex& index, NodeSink& sink, int32_t begin, int32_t end, int depth) {
  const int32_t number = sink.Count++;
  double cLo[3];
  double cHi[3];
  IndexNode node = RangeNode(index, begin, end, cLo, cHi);
  if (end - begin <= MaxLeafFaces) {
    node.First = begin;
    node.Second = 0;
    node.Count = end - begin;
    sink.Nodes[number] = node;
    return number;
  }
  const int32_t middle = SplitFaces(index, begin, end, cLo, cHi, depth < AreaSplitDepth);
  node.First = BuildNode(index, sink, begin, middle, depth + 1);
  node.Second = BuildNode(index, sink, middle, end, depth + 1);
  node.Count = 0;
  sink.Nodes[number] = node;
  return number;
}

// The build on a pool
// ====================
//
// The hierarchy below a range of Order positions depends on nothing but the
// faces in the range, in their order, and its depth; the ranges of one level
// are disjoint. So the first splits are made level by level, each level's on
// all threads, and below them every subtree is built on one thread into
// SubtreeNodes; then each takes its place in Nodes at the numbers that the
// build on one thread gives it (preorder), its links shifted by as much. The
// faces' boxes are made in blocks of faces, each block's faces in order.

constexpr int32_t FacesPerBoxTask = 1024;
constexpr int32_t MaxBoxTasks = (MaxFaces + FacesPerBoxTask - 1) / FacesPerBoxTask;

// A range is split above the subtrees while it holds more than the grain:
// some SubtreesPerThread subtrees per thread, of at least MinSubtreeFaces
// faces; and at most MaxTopSplits splits are made so.
constexpr int32_t SubtreesPerThread = 8;
constexpr int32_t MinSubtreeFaces = 256;
constexpr int32_t MaxTopSplits = 512;

// One block of faces of the boxes' pass: its modelled faces, their largest
// coordinate, and where its faces go in Order and Unmodelled.
struct BoxBlock {
  Real Largest;
  int32_t Modelled;
  int32_t OrderAt;
  int32_t UnmodelledAt;
};

// Order and Unmodelled in table order, BoxWidening, and the widened double
// box of every modelled face.
void IndexFaceBoxes(const FaceTable& table, FaceIndex& index, int32_t count, WorkerPool* pool) {
  BoxBlock blocks[MaxBoxTasks];
  const int32_t tasks = (count + FacesPerBoxTask - 1) / FacesPerBoxTask;
  ForEachTask(pool, tasks, [&table, &blocks, count](int32_t task) {
    BoxBlock& block = blocks[task];
    block.Modelled = 0;
    block.Largest = 0;
    const int32_t end = std::min(count, (task + 1) * FacesPerBoxTask);
    for (int32_t i = task * FacesPerBoxTask + 1; i <= end; ++i) {
      const Face& face = FaceAt(table, i);
      if (!IsModelled(face)) continue;
      ++block.Modelled;
      block.Largest = std::max(block.Largest, std::max(MaxMagnitude(face.BoxMin), MaxMagnitude(face.BoxMax)));
    }
  });
  Real largest = 0;
  for (int32_t task = 0; task < tasks; ++task) {
    BoxBlock& block = blocks[task];
    block.OrderAt = index.ModelledCount;
    block.UnmodelledAt = index.UnmodelledCount;
    index.ModelledCount += block.Modelled;
    index.UnmodelledCount += std::min(count - task * FacesPerBoxTask, FacesPerBoxTask) - block.Modelled;
    largest = std::max(largest, block.Largest);
  }
  const Real widening = WideningFactor * largest + WideningFloor;
  index.BoxWidening = widening;
  ForEachTask(pool, tasks, [&table, &index, &blocks, count, widening](int32_t task) {
    int32_t modelled = blocks[task].OrderAt;
    int32_t unmodelled = blocks[task].UnmodelledAt;
    const int32_t end = std::min(count, (task + 1) * FacesPerBoxTask);
    for (int32_t i = task * FacesPerBoxTask + 1; i <= end; ++i) {
      const Face& face = FaceAt(table, i);
      if (!IsModelled(face)) {
        index.Unmodelled[unmodelled++] = i;
        continue;
      }
      index.Order[modelled++] = i;
      IndexBox& box = index.FaceBoxes[i - 1];
      box.Lo[0] = DownToDouble(face.BoxMin.x - widening);
      box.Lo[1] = DownToDouble(face.BoxMin.y - widening);
      box.Lo[2] = DownToDouble(face.BoxMin.z - widening);
      box.Hi[0] = UpToDouble(face.BoxMax.x + widening);
      box.Hi[1] = UpToDouble(face.BoxMax.y + widening);
      box.Hi[2] = UpToDouble(face.BoxMax.z + widening);
    }
  });
}

// A range of Order positions waiting for its node, and where the link to it
// goes: the root (Parent -1) or the first or second child of split Parent.
struct PendingRange {
  int32_t Begin;
  int32_t End;
  int32_t Depth;
  int32_t Parent;
  bool Second;
};

// A subtree built on one thread; First is its root's number in Nodes.
struct Subtree {
  int32_t Begin;
  int32_t End;
  int32_t Depth;
  int32_t Count;
  int32_t First;
};

// A part of a split's range, on one thread: its node and centre bounds,
// then its bins, then how many of its faces lie before the plane and where
// the two groups of them go.
struct SplitPart {
  int32_t Begin;
  int32_t End;
  IndexNode Node;
  double Lo[3];
  double Hi[3];
  CentreBins Bins;
  int32_t Before;
  int32_t BeforeAt;
  int32_t AfterAt;
};

// A split made by parts: split K, parts FirstPart .. FirstPart + Parts - 1,
// the merged node and centre bounds, and the plane when there is one.
struct WideSplit {
  int32_t K;
  int32_t FirstPart;
  int32_t Parts;
  IndexNode Node;
  double Lo[3];
  double Hi[3];
  int Axis;
  int Bin;
  bool ByPlane;
  int32_t Middle;
};

// A split of at least WideSplitFaces faces is made by parts of at least
// MinPartFaces faces on all threads, while a level has parts left.
constexpr int32_t WideSplitFaces = 8192;
constexpr int32_t MinPartFaces = 2048;
constexpr int32_t MaxParts = 32;

// The splits above the subtrees and the subtrees below them. A link is k >= 0
// for split k (First and Second of a split are links), -1 - j for subtree j.
struct BuildPlan {
  IndexNode Splits[MaxTopSplits];
  PendingRange SplitRange[MaxTopSplits];
  int32_t Middle[MaxTopSplits];
  int32_t SplitCount = 0;
  Subtree Subtrees[MaxTopSplits + 1];
  int32_t SubtreeCount = 0;
  int32_t Root = 0;
  PendingRange Level[2 * MaxTopSplits];
  int32_t LevelCount = 0;
  // The splits of a level made by parts, and the others.
  SplitPart Parts[MaxParts];
  WideSplit Wide[MaxParts];
  int32_t WideCount = 0;
  int32_t Narrow[MaxTopSplits];
  int32_t NarrowCount = 0;
};

void Link(BuildPlan& plan, const PendingRange& range, int32_t link) {
  if (range.Parent < 0) {
    plan.Root = link;
  } else if (range.Second) {
    plan.Splits[range.Parent].Second = link;
  } else {
    plan.Splits[range.Parent].First = link;
  }
}

// The splits from `first` on that are made by parts (large, while there are
// parts left), each with its parts of about equal size; the others.
void PlanWideSplits(BuildPlan& plan, int32_t first, int32_t threads) {
  plan.WideCount = 0;
  plan.NarrowCount = 0;
  int32_t parts = 0;
  for (int32_t k = first; k < plan.SplitCount; ++k) {
    const PendingRange& range = plan.SplitRange[k];
    const int32_t faces = range.End - range.Begin;
    const int32_t count = std::min({threads, faces / MinPartFaces, MaxParts - parts});
    if (faces < WideSplitFaces || count < 2) {
      plan.Narrow[plan.NarrowCount++] = k;
      continue;
    }
    WideSplit& wide = plan.Wide[plan.WideCount++];
    wide = WideSplit{k, parts, count, IndexNode{}, {}, {}, -1, 0, false, 0};
    for (int32_t i = 0; i < count; ++i) {
      SplitPart& part = plan.Parts[parts + i];
      part.Begin = range.Begin + static_cast<int32_t>(static_cast<int64_t>(faces) * i / count);
      part.End = range.Begin + static_cast<int32_t>(static_cast<int64_t>(faces) * (i + 1) / count);
    }
    parts += count;
  }
}

// The split that part p belongs to.
const WideSplit& SplitOfPart(const BuildPlan& plan, int32_t p) {
  int32_t w = 0;
  while (p >= plan.Wide[w].FirstPart + plan.Wide[w].Parts) ++w;
  return plan.Wide[w];
}

// The parts' nodes and centre bounds merged: minima and maxima, as one pass
// over the whole range gives them. Then the parts' bins merged into the
// first part's (boxes and counts), and the cheapest plane.
void MergeNodes(BuildPlan& plan) {
  for (int32_t w = 0; w < plan.WideCount; ++w) {
    WideSplit& wide = plan.Wide[w];
    wide.Node = plan.Parts[wide.FirstPart].Node;
    for (int k = 0; k < 3; ++k) {
      wide.Lo[k] = plan.Parts[wide.FirstPart].Lo[k];
      wide.Hi[k] = plan.Parts[wide.FirstPart].Hi[k];
    }
    for (int32_t p = wide.FirstPart + 1; p < wide.FirstPart + wide.Parts; ++p) {
      const SplitPart& part = plan.Parts[p];
      Enclose(wide.Node.Box, part.Node.Box);
      wide.Node.MinFace = std::min(wide.Node.MinFace, part.Node.MinFace);
      for (int k = 0; k < 3; ++k) {
        wide.Lo[k] = std::min(wide.Lo[k], part.Lo[k]);
        wide.Hi[k] = std::max(wide.Hi[k], part.Hi[k]);
      }
    }
  }
}

void MergeBins(BuildPlan& plan) {
  for (int32_t w = 0; w < plan.WideCount; ++w) {
    WideSplit& wide = plan.Wide[w];
    if (plan.SplitRange[wide.K].Depth >= AreaSplitDepth) continue;
    CentreBins& bins = plan.Parts[wide.FirstPart].Bins;
    for (int32_t p = wide.FirstPart + 1; p < wide.FirstPart + wide.Parts; ++p) {
      const CentreBins& more = plan.Parts[p].Bins;
      for (int k = 0; k < 3; ++k) {
        for (int b = 0; b < SplitBins; ++b) {
          Enclose(bins.Box[k][b], more.Box[k][b]);
          bins.Count[k][b] += more.Count[k][b];
        }
      }
    }
    const PendingRange& range = plan.SplitRange[wide.K];
    wide.ByPlane = CheapestPlane(bins, wide.Lo, wide.Hi, range.End - range.Begin, wide.Axis, wide.Bin);
  }
}

// Where the parts' faces go: those before the plane from the range's start,
// the others from the middle, each group in Order's order. A plane that
// leaves one side empty is no split.
void PlacePartitions(BuildPlan& plan) {
  for (int32_t w = 0; w < plan.WideCount; ++w) {
    WideSplit& wide = plan.Wide[w];
    if (!wide.ByPlane) continue;
    const PendingRange& range = plan.SplitRange[wide.K];
    int32_t before = range.Begin;
    for (int32_t p = wide.FirstPart; p < wide.FirstPart + wide.Parts; ++p) before += plan.Parts[p].Before;
    wide.Middle = before;
    wide.ByPlane = before > range.Begin && before < range.End;
    int32_t beforeAt = range.Begin;
    int32_t afterAt = before;
    for (int32_t p = wide.FirstPart; p < wide.FirstPart + wide.Parts; ++p) {
      SplitPart& part = plan.Parts[p];
      part.BeforeAt = beforeAt;
      part.AfterAt = afterAt;
      beforeAt += part.Before;
      afterAt += part.End - part.Begin - part.Before;
    }
  }
}

// The planned wide splits made on the pool, as SplitFaces makes them.
void SplitWide(FaceIndex& index, WorkerPool& pool, BuildPlan& plan) {
  if (plan.WideCount == 0) return;
  const int32_t parts = plan.Wide[plan.WideCount - 1].FirstPart + plan.Wide[plan.WideCount - 1].Parts;
  ParallelFor(pool, parts, [&index, &plan](int32_t p) {
    SplitPart& part = plan.Parts[p];
    part.Node = RangeNode(index, part.Begin, part.End, part.Lo, part.Hi);
  });
  MergeNodes(plan);
  ParallelFor(pool, parts, [&index, &plan](int32_t p) {
    const WideSplit& wide = SplitOfPart(plan, p);
    SplitPart& part = plan.Parts[p];
    ClearBins(part.Bins);
    if (plan.SplitRange[wide.K].Depth < AreaSplitDepth)
      BinCentres(index, part.Begin, part.End, wide.Lo, wide.Hi, part.Bins);
  });
  MergeBins(plan);
  ParallelFor(pool, parts, [&index, &plan](int32_t p) {
    const WideSplit& wide = SplitOfPart(plan, p);
    SplitPart& part = plan.Parts[p];
    part.Before = 0;
    if (!wide.ByPlane) return;
    const BeforePlane before = PlaneAt(index, wide.Lo, wide.Hi, wide.Axis, wide.Bin);
    for (int32_t q = part.Begin; q < part.End; ++q) part.Before += before(index.Order[q]) ? 1 : 0;
  });
  PlacePartitions(plan);
  ParallelFor(pool, parts, [&index, &plan](int32_t p) {
    const WideSplit& wide = SplitOfPart(plan, p);
    const SplitPart& part = plan.Parts[p];
    if (!wide.ByPlane) return;
    const BeforePlane before = PlaneAt(index, wide.Lo, wide.Hi, wide.Axis, wide.Bin);
    int32_t beforeAt = part.BeforeAt;
    int32_t afterAt = part.AfterAt;
    for (int32_t q = part.Begin; q < part.End; ++q) {
      const int32_t face = index.Order[q];
      index.PartitionSpill[before(face) ? beforeAt++ : afterAt++] = face;
    }
  });
  ParallelFor(pool, parts + plan.WideCount, [&index, &plan, parts](int32_t task) {
    if (task < parts) {
      const SplitPart& part = plan.Parts[task];
      if (SplitOfPart(plan, task).ByPlane) {
        std::copy(index.PartitionSpill + part.Begin, index.PartitionSpill + part.End,
                  index.Order + part.Begin);
      }
      return;
    }
    // A split without a plane: at the median, on one thread.
    WideSplit& wide = plan.Wide[task - parts];
    const PendingRange& range = plan.SplitRange[wide.K];
    if (!wide.ByPlane) wide.Middle = MedianSplit(index, range.Begin, range.End, wide.Lo, wide.Hi);
    wide.Node.Count = 0;
    plan.Splits[wide.K] = wide.Node;
    plan.Middle[wide.K] = wide.Middle;
  });
}

// Each range of the level becomes a split (above the grain, while there is
// room) or a subtree; then the splits are made on the pool, and their halves
// make the next level.
void SplitLevel(FaceIndex& index, WorkerPool& pool, BuildPlan& plan, int32_t grain) {
  const int32_t first = plan.SplitCount;
  for (int32_t r = 0; r < plan.LevelCount; ++r) {
    const PendingRange& range = plan.Level[r];
    if (range.End - range.Begin > grain && plan.SplitCount < MaxTopSplits) {
      plan.SplitRange[plan.SplitCount] = range;
      Link(plan, range, plan.SplitCount++);
    } else {
      plan.Subtrees[plan.SubtreeCount] = Subtree{range.Begin, range.End, range.Depth, 0, 0};
      Link(plan, range, -1 - plan.SubtreeCount++);
    }
  }
  PlanWideSplits(plan, first, pool.Threads);
  SplitWide(index, pool, plan);
  ParallelFor(pool, plan.NarrowCount, [&index, &plan](int32_t task) {
    const int32_t k = plan.Narrow[task];
    const PendingRange& range = plan.SplitRange[k];
    double cLo[3];
    double cHi[3];
    IndexNode node = RangeNode(index, range.Begin, range.End, cLo, cHi);
    plan.Middle[k] = SplitFaces(index, range.Begin, range.End, cLo, cHi, range.Depth < AreaSplitDepth);
    node.Count = 0;
    plan.Splits[k] = node;
  });
  plan.LevelCount = 0;
  for (int32_t k = first; k < plan.SplitCount; ++k) {
    const PendingRange& range = plan.SplitRange[k];
    plan.Level[plan.LevelCount++] = PendingRange{range.Begin, plan.Middle[k], range.Depth + 1, k, false};
    plan.Level[plan.LevelCount++] = PendingRange{plan.Middle[k], range.End, range.Depth + 1, k, true};
  }
}

// Numbers the part at `link` and everything below it in preorder from
// `next`: a split's node goes into Nodes with its children's numbers, a
// subtree is given its first number. Returns the part's number.
int32_t Place(BuildPlan& plan, FaceIndex& index, int32_t link, int32_t& next) {
  if (link < 0) {
    Subtree& subtree = plan.Subtrees[-1 - link];
    subtree.First = next;
    next += subtree.Count;
    return subtree.First;
  }
  const int32_t number = next++;
  IndexNode node = plan.Splits[link];
  node.First = Place(plan, index, node.First, next);
  node.Second = Place(plan, index, node.Second, next);
  index.Nodes[number] = node;
  return number;
}

void BuildOnPool(FaceIndex& index, WorkerPool& pool, int32_t grain) {
  BuildPlan plan;  // about 100 KB, on the calling thread's stack
  plan.Level[plan.LevelCount++] = PendingRange{0, index.ModelledCount, 0, -1, false};
  while (plan.LevelCount > 0) SplitLevel(index, pool, plan, grain);
  ParallelFor(pool, plan.SubtreeCount, [&index, &plan](int32_t task) {
    Subtree& subtree = plan.Subtrees[task];
    NodeSink sink{index.SubtreeNodes, 2 * subtree.Begin};
    BuildNode(index, sink, subtree.Begin, subtree.End, subtree.Depth);
    subtree.Count = sink.Count - 2 * subtree.Begin;
  });
  int32_t next = 0;
  Place(plan, index, plan.Root, next);
  index.NodeCount = next;
  ParallelFor(pool, plan.SubtreeCount, [&index, &plan](int32_t task) {
    const Subtree& subtree = plan.Subtrees[task];
    const int32_t shift = subtree.First - 2 * subtree.Begin;
    for (int32_t i = 0; i < subtree.Count; ++i) {
      IndexNode node = index.SubtreeNodes[2 * subtree.Begin + i];
      if (node.Count == 0) {
        node.First += shift;
        node.Second += shift;
      }
      index.Nodes[subtree.First + i] = node;
    }
  });
}

// The line of a search in double precision, with the origin's part of the
// widening folded in (see 4. above).
struct LineQuery {
  double Entry[3];   // fl(Od + w): the slab is entered at (Lo - Entry) * Inv
  double Exit[3];    // fl(Od - w): and left at (Hi - Exit) * Inv
  double Inv[3];     // fl(1 / dd); unused on a parallel axis
  bool Parallel[3];  // dd is 0 on this axis
};

// True when the line passes through the box (widened by the query's w); never
// false for a box that the line meets within the margins of the argument.
inline bool LineMeetsBox(const LineQuery& q, const IndexBox& box) {
  double enter = -std::numeric_limits<double>::infinity();
  double leave = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    if (q.Parallel[k]) {
      if (box.Lo[k] > q.Entry[k] || box.Hi[k] < q.Exit[k]) return false;
      continue;
    }
    const double t1 = (box.Lo[k] - q.Entry[k]) * q.Inv[k];
    const double t2 = (box.Hi[k] - q.Exit[k]) * q.Inv[k];
    enter = std::max(enter, std::min(t1, t2));
    leave = std::min(leave, std::max(t1, t2));
  }
  return enter <= leave;
}

}  // namespace

void BuildFaceIndex(const FaceTable& table, FaceIndex& index, WorkerPool* pool) {
  index.Table = &table;
  index.FaceCount = table.FaceCount;
  index.Built = false;
  index.ModelledCount = 0;
  index.UnmodelledCount = 0;
  index.NodeCount = 0;
  const int32_t count = std::min(std::max(table.FaceCount, 0), MaxFaces);
  IndexFaceBoxes(table, index, count, pool);
  const int32_t modelled = index.ModelledCount;
  const int32_t threads = pool == nullptr ? 1 : pool->Threads;
  const int32_t grain = std::max(MinSubtreeFaces, modelled / (SubtreesPerThread * threads));
  if (threads > 1 && modelled > grain) {
    BuildOnPool(index, *pool, grain);
  } else if (modelled > 0) {
    NodeSink sink{index.Nodes, 0};
    BuildNode(index, sink, 0, modelled, 0);
    index.NodeCount = sink.Count;
  }
  index.Built = true;
}

bool IndexServes(const FaceTable& table, const FaceIndex& index) {
  return index.Built && index.Table == &table && index.FaceCount == table.FaceCount;
}

FaceHit FindFirstFaceIndexed(const FaceTable& table, const FaceIndex& index, const Vec3& Centre, Real dx,
                             Real dy, Real dz) {
  if (!IndexServes(table, index)) return FindFirstFaceLinear(table, Centre, dx, dy, dz);
  if (!(WithinBig(Centre.x) && WithinBig(Centre.y) && WithinBig(Centre.z) && WithinBig(dx) && WithinBig(dy) &&
        WithinBig(dz))) {
    return FindFirstFaceLinear(table, Centre, dx, dy, dz);
  }

  int32_t best = std::numeric_limits<int32_t>::max();
  Vec3 bestPoint{NoHit, NoHit, NoHit};

  // Faces outside the hierarchy, in table order: the first found bounds the
  // rest of the search.
  for (int32_t j = 0; j < index.UnmodelledCount; ++j) {
    const FaceHit hit = TestFace(table, index.Unmodelled[j], Centre, dx, dy, dz);
    if (hit.Face != 0) {
      best = hit.Face;
      bestPoint = hit.Point;
      break;
    }
  }

  const Real d[3] = {dx, dy, dz};
  const Real largest = std::max(std::fabs(dx), std::max(std::fabs(dy), std::fabs(dz)));
  if (index.NodeCount > 0 && largest >= MinDirection) {
    const Real origin[3] = {Centre.x, Centre.y, Centre.z};
    LineQuery q;
    double reach = 0;
    double od[3];
    for (int k = 0; k < 3; ++k) {
      od[k] = static_cast<double>(origin[k]);
      reach = std::max(reach, std::fabs(od[k]));
    }
    const double w = WideningFactorDouble * reach;
    for (int k = 0; k < 3; ++k) {
      q.Entry[k] = od[k] + w;
      q.Exit[k] = od[k] - w;
      q.Parallel[k] = std::fabs(d[k]) < FlushRatio * largest;
      q.Inv[k] = q.Parallel[k] ? 0.0 : 1.0 / static_cast<double>(d[k]);
    }

    int32_t stack[MaxDepth];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const IndexNode& node = index.Nodes[stack[--top]];
      if (node.MinFace >= best || !LineMeetsBox(q, node.Box)) continue;
      if (node.Count > 0) {
        for (int32_t p = node.First; p < node.First + node.Count; ++p) {
          const int32_t i = index.Order[p];
          if (i >= best || !LineMeetsBox(q, index.FaceBoxes[i - 1])) continue;
          const FaceHit hit = TestFace(table, i, Centre, dx, dy, dz);
          if (hit.Face != 0) {
            best = hit.Face;
            bestPoint = hit.Point;
          }
        }
      } else {
        // The child with the smaller face numbers is searched first, so that
        // a face found there prunes the other.
        const int32_t first = node.First;
        const int32_t second = node.Second;
        if (index.Nodes[first].MinFace <= index.Nodes[second].MinFace) {
          stack[top++] = second;
          stack[top++] = first;
        } else {
          stack[top++] = first;
          stack[top++] = second;
        }
      }
    }
  }

  if (best == std::numeric_limits<int32_t>::max()) return FaceHit{0, Vec3{NoHit, NoHit, NoHit}};
  return FaceHit{best, bestPoint};
}

}  // namespace surfproj
