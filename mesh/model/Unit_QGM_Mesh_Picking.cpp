// The operations of the abstract mesh that walk over many faces: ray
// picking, feature edges and circular rims, shell walks over face tags,
// closing four edges with two faces, mean normals and the segment test.
// They reach the mesh only through its indexed access and element creation,
// so every concrete mesh has them unchanged. Walks keep their frontier on an
// explicit stack and never recurse.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <unordered_set>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_IntSetRBTree.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshShares.h"

using namespace QGMMeshConstants;

namespace {

inline TVector3f PosOf(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }

inline TVector3f PlacedPos(const TMeshNode* N, const TMMatrix* Matrix)
{
    TVector3f p = PosOf(N);
    if (Matrix != nullptr)
        Matrix->TransformXYZ(p.x, p.y, p.z);
    return p;
}

inline double DegreesToRadians(double Degrees) { return std::numbers::pi / 180.0 * Degrees; }

inline bool EdgeTouches(const TMeshEdge* E, const TMeshNode* N) { return E->Node1 == N || E->Node2 == N; }

inline double Distance3(const TVector3f& A, const TVector3f& B)
{
    const double dx = static_cast<double>(A.x) - B.x, dy = static_cast<double>(A.y) - B.y,
                 dz = static_cast<double>(A.z) - B.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The unit normal of the triangle A, B, C, or the raw one when it is not
// longer than Epsilon.
TVector3f TriangleNormal(const TVector3f& A, const TVector3f& B, const TVector3f& C)
{
    const double ux = static_cast<double>(B.x) - A.x, uy = static_cast<double>(B.y) - A.y,
                 uz = static_cast<double>(B.z) - A.z;
    const double vx = static_cast<double>(C.x) - A.x, vy = static_cast<double>(C.y) - A.y,
                 vz = static_cast<double>(C.z) - A.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (l > Epsilon) {
        nx /= l;
        ny /= l;
        nz /= l;
    }
    return {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
}

inline double Dot3(const TVector3f& A, const TVector3f& B)
{
    return static_cast<double>(A.x) * B.x + static_cast<double>(A.y) * B.y + static_cast<double>(A.z) * B.z;
}

void NormaliseSum(const double Sum[3], TVector3f& Normal)
{
    const double l = std::sqrt(Sum[0] * Sum[0] + Sum[1] * Sum[1] + Sum[2] * Sum[2]);
    if (l > SmallVectorLength)
        Normal = {static_cast<float>(Sum[0] / l), static_cast<float>(Sum[1] / l), static_cast<float>(Sum[2] / l)};
    else
        Normal = {static_cast<float>(Sum[0]), static_cast<float>(Sum[1]), static_cast<float>(Sum[2])};
}

void AddWeightedNormal(const TMeshFace* Face, double Sum[3])
{
    TVector3f n;
    GetFaceNormal(Face, n);
    const double a = GetFaceArea(Face);
    Sum[0] += n.x * a;
    Sum[1] += n.y * a;
    Sum[2] += n.z * a;
}

} // namespace

// ---- ray picking ------------------------------------------------------------------

TMeshFace* TQGM_VirtualMesh::PickFace(const TMRay& Ray, double& Distance, TMeshNode*& CornerNode, bool IgnoreNear,
                                      const TMMatrix* Matrix)
{
    Distance = FarDistance;
    CornerNode = nullptr;
    TMeshFace* result = nullptr;
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        float t;
        int32_t corner;
        if (!Ray.IntersectTriangle(PlacedPos(v[0], Matrix), PlacedPos(v[1], Matrix), PlacedPos(v[2], Matrix), t,
                                   corner))
            continue;
        if (!(t < Distance) || (IgnoreNear && !(t > NearHitLimit)))
            continue;
        Distance = t;
        result = f;
        CornerNode = v[corner >= 1 && corner <= 3 ? corner - 1 : 0];
    }
    return result;
}

bool TQGM_VirtualMesh::GetNearestHits(const TMRay& Ray, float& First, float& Second)
{
    First = static_cast<float>(FarDistance);
    Second = static_cast<float>(FarDistance);
    bool hit = false;
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        float t;
        int32_t corner;
        if (!Ray.IntersectTriangle(PosOf(a), PosOf(b), PosOf(c), t, corner) || !(t < Second))
            continue;
        if (t < First) {
            Second = First;
            First = t;
        } else {
            Second = t;
        }
        hit = true;
    }
    return hit;
}

TMeshFace* TQGM_VirtualMesh::PickFaceByAbsDistance(const TMRay& Ray)
{
    float best = static_cast<float>(FarDistance);
    TMeshFace* result = nullptr;
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        float t;
        int32_t corner;
        if (Ray.IntersectTriangle(PosOf(a), PosOf(b), PosOf(c), t, corner) && std::fabs(t) < best) {
            best = std::fabs(t);
            result = f;
        }
    }
    return result;
}

float TQGM_VirtualMesh::GetRayDistance(const TMMatrix* Matrix, const TVector3f& Origin, const TVector3f& Direction)
{
    TMRay ray;
    ray.Origin->SetFromVector3f(Origin);
    ray.Direction->SetFromVector3f(Direction);
    double distance;
    TMeshNode* corner;
    if (PickFace(ray, distance, corner, true, Matrix) == nullptr)
        return 0.0f;
    return static_cast<float>(distance);
}

bool TQGM_VirtualMesh::IsSegmentOccluded(const TMMatrix* Matrix, const TVector3f& A, const TVector3f& B)
{
    (void)Matrix;
    const double length = Distance3(A, B);
    if (!(length > Epsilon))
        return false;
    TMRay ray;
    ray.Origin->SetFromVector3f(A);
    ray.Direction->SetFromVector3f({B.x - A.x, B.y - A.y, B.z - A.z});
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        float t;
        int32_t corner;
        if (!ray.IntersectTriangle(PosOf(a), PosOf(b), PosOf(c), t, corner))
            continue;
        // The faces through the end points themselves meet the ray at (or a
        // rounding step beside) 0 and 1.
        if (t * length > Epsilon && (1.0 - t) * length > Epsilon)
            return true;
    }
    return false;
}

// ---- feature edges and rims -----------------------------------------------------

namespace {

// The distance FindFeatureEdge ranks feature edges by. Picking an edge
// takes only an edge whose foot of Point falls inside it; following a rim
// takes the nearest edge outright (the foot clamped to the edge), since a
// pick beside a rim must find that rim: on a finely divided rim the foot
// test fails on rounding alone, and beside a hole's convex corner it fails
// on both edges there. Negative when the edge does not count; Inside tells
// whether the foot fell inside.
inline float FeatureEdgeDistance(const TVector3f& A, const TVector3f& B, const TVector3f& Point, bool ClampFoot,
                                 TVector3f& Foot, bool& Inside)
{
    float distance = -1.0f;
    Inside = ProjectPointOnSegment(A, B, Point, Foot, distance);
    if (!Inside && !ClampFoot)
        return -1.0f;
    return distance;
}

// The walk of FindFeatureEdge; of equally near edges it keeps the first met.
// With ClampFoot an edge whose foot falls inside goes before one reached
// only at an end, and of two such (the edges at the corner nearest Point)
// the smaller Index, so that this choice does not hang on the walk's order.
TMeshEdge* NearestFeatureEdge(TQGM_VirtualMesh& Mesh, TMeshFace* SeedFace, const TVector3f& Point, TVector3f& Foot,
                              float& Distance, TMeshFace*& Face, float AngleDegrees, bool ClampFoot)
{
    Foot = Point;
    Distance = static_cast<float>(FarDistance);
    Face = nullptr;
    if (!IsFaceLive(SeedFace))
        return nullptr;
    Mesh.SetFaceTags(0);
    const double limit = DegreesToRadians(AngleDegrees);
    float best = 1e10f;
    bool bestInside = false;
    TMeshEdge* result = nullptr;
    std::vector<TMeshFace*> stack{SeedFace};
    while (!stack.empty()) {
        TMeshFace* f = stack.back();
        stack.pop_back();
        // A face pushed twice is processed once: the second time every
        // neighbour it could count is tagged already or was counted before,
        // so it would add nothing but work.
        if (f->Tag == 1)
            continue;
        f->Tag = 1;
        for (int32_t j = 0; j < 3; ++j) {
            TMeshEdge* e = GetFaceEdge(f, j);
            int32_t count = 0;
            for (TMeshFace* g : {e->Face1, e->Face2}) {
                if (g == nullptr) {
                    ++count;
                } else if (g->Tag == 0 && IsFaceLive(g)) {
                    if (std::fabs(GetFaceNormalAngle(f, g)) >= limit)
                        ++count;
                    else
                        stack.push_back(g);
                }
            }
            if (count == 0)
                continue;
            TVector3f foot;
            bool inside;
            const float distance = FeatureEdgeDistance(PosOf(e->Node1), PosOf(e->Node2), Point, ClampFoot, foot, inside);
            if (distance < 0.0f)
                continue;
            bool take = distance < best;
            if (!take && ClampFoot && distance == best && result != nullptr && !bestInside)
                take = inside || e->Index < result->Index;
            if (!take)
                continue;
            result = e;
            best = distance;
            bestInside = inside;
            Distance = distance;
            Foot = foot;
            Face = f;
        }
    }
    return result;
}

} // namespace

TMeshEdge* TQGM_VirtualMesh::FindFeatureEdge(TMeshFace* SeedFace, const TVector3f& Point, TVector3f& Foot,
                                             float& Distance, TMeshFace*& Face, float AngleDegrees)
{
    return NearestFeatureEdge(*this, SeedFace, Point, Foot, Distance, Face, AngleDegrees, false);
}

bool TQGM_VirtualMesh::PickFeatureEdge(TMeshFace* SeedFace, const TVector3f& Point, TVector3f& Node1Position,
                                       TVector3f& Node2Position, TVector3f& Foot, float& Distance)
{
    TMeshFace* face;
    const TMeshEdge* e = FindFeatureEdge(SeedFace, Point, Foot, Distance, face, FeatureEdgeAngle);
    if (e == nullptr)
        return false;
    Node1Position = PosOf(e->Node1);
    Node2Position = PosOf(e->Node2);
    return true;
}

TMeshNode* TQGM_VirtualMesh::NextFeatureNode(const TMMatrix* Matrix, TMeshFace*& Face, TMeshNode* Node,
                                             TMeshEdge*& Edge)
{
    const double limit = DegreesToRadians(CircleFeatureAngle);
    TMeshNode* answer = nullptr;
    std::vector<TMeshFace*> stack{Face};
    while (!stack.empty()) {
        TMeshFace* p = stack.back();
        stack.pop_back();
        p->Tag = 1;
        for (int32_t j = 0; j < 3; ++j) {
            TMeshEdge* x = GetFaceEdge(p, j);
            // The edge compared is the current one: once a feature edge is
            // taken, the edge the walk arrived along counts like any other.
            if (x == Edge || !EdgeTouches(x, Node))
                continue;
            int32_t count = 0;
            for (TMeshFace* g : {x->Face1, x->Face2}) {
                if (g == nullptr || g->Tag != 0 || !IsFaceLive(g))
                    continue;
                if (std::fabs(GetTransformedFaceNormalAngle(p, g, Matrix)) >= limit)
                    ++count;
                else
                    stack.push_back(g);
            }
            if (count == 0)
                continue;
            if (answer != nullptr)
                return nullptr; // the rim branches here
            answer = x->Node1 == Node ? x->Node2 : x->Node1;
            Face = p;
            Edge = x;
        }
    }
    return answer;
}

namespace {

// One way of a rim walk: from Start, Face and Edge on until the rim ends,
// branches or leads back to a node taken before. Edges and Faces (when
// given) get the edge and face each step was met along.
TMeshNode* WalkRimOneWay(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix, TMeshFace* Face, TMeshEdge* Edge,
                         TMeshNode* Start, std::vector<TMeshNode*>& Nodes, std::unordered_set<const TMeshNode*>& Seen,
                         std::vector<TMeshEdge*>* Edges, std::vector<TMeshFace*>* Faces)
{
    // A rim walk crosses each feature edge once; one that has taken more
    // steps than there are edges goes round in circles and is stopped.
    const int64_t stepLimit = static_cast<int64_t>(Mesh.GetEdgeCount()) + 1;
    TMeshNode* node = Start;
    for (int64_t step = 0; node != nullptr && step <= stepLimit; ++step) {
        // A closed rim leads back to a node already taken: counting it
        // again would let a few nodes on the circle outvote the rest.
        if (!Seen.insert(node).second)
            return node;
        Nodes.push_back(node);
        node = Mesh.NextFeatureNode(Matrix, Face, node, Edge);
        if (Edges != nullptr) {
            Edges->push_back(Edge);
            Faces->push_back(Face);
        }
    }
    return nullptr;
}

// Whether more than half of N rim nodes lie within RimTolerance of the
// circle; PlacedAt(i) is the i-th node placed. The count stops as soon as
// the answer is certain, which leaves the answer as a full count gives it.
template <class TPlacedAt>
bool MostOnCircle(size_t N, TPlacedAt PlacedAt, const TVector3f& Centre, double Radius)
{
    const size_t needed = N / 2 + 1, misses = N - N / 2;
    size_t on = 0, off = 0;
    for (size_t i = 0; i < N; ++i) {
        if (std::fabs(Distance3(PlacedAt(i), Centre) - Radius) < RimTolerance) {
            if (++on == needed)
                return true;
        } else if (++off == misses) {
            return false;
        }
    }
    return false;
}

// The circle through three rim nodes, the first, a third and two thirds of
// the way along; true when more than half of all rim nodes lie on it.
// PlacedAt(i) is the i-th node of the walk placed, Each(p) the same for
// every node in any order.
template <class TPlacedAt, class TEach>
bool FitRimCircle(size_t N, TPlacedAt PlacedAt, TEach Each, TVector3f& Centre, TVector3f& RimPoint1,
                  TVector3f& RimPoint2, TVector3f& RimPoint3, float& Radius)
{
    if (N < 3)
        return false;
    RimPoint1 = PlacedAt(0);
    RimPoint2 = PlacedAt(N / 3);
    RimPoint3 = PlacedAt(2 * (N / 3));
    try {
        Centre = TriangleCircumcentre(RimPoint1, RimPoint2, RimPoint3);
    } catch (const Exception&) {
        return false; // three collinear rim points
    }
    Radius = static_cast<float>(Distance3(RimPoint1, Centre));
    return MostOnCircle(N, Each, Centre, Radius);
}

bool FitWalkedRim(const std::vector<TMeshNode*>& Nodes, const TMMatrix* Matrix, TVector3f& Centre,
                  TVector3f& RimPoint1, TVector3f& RimPoint2, TVector3f& RimPoint3, float& Radius)
{
    auto placed = [&](size_t I) { return PlacedPos(Nodes[I], Matrix); };
    return FitRimCircle(Nodes.size(), placed, placed, Centre, RimPoint1, RimPoint2, RimPoint3, Radius);
}

// Both ways of the rim through Edge, met from Face.
void WalkRim(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix, TMeshEdge* Edge, TMeshFace* Face,
             std::vector<TMeshNode*>& Nodes)
{
    Mesh.SetFaceTags(0);
    std::unordered_set<const TMeshNode*> seen;
    // The walk turns around the edge's nodes, so it starts from the face the
    // edge was met from: the seed need not touch the edge at all (a cap
    // triangulated as a fan meets the rim mostly through other faces).
    for (TMeshNode* start : {Edge->Node1, Edge->Node2})
        WalkRimOneWay(Mesh, Matrix, Face, Edge, start, Nodes, seen, nullptr, nullptr);
}

bool SameMatrix(const TCircleRimCache& Cache, const TMMatrix* Matrix)
{
    if (Matrix == nullptr)
        return !Cache.HasMatrix;
    if (!Cache.HasMatrix)
        return false;
    std::array<float, 16> a;
    Matrix->GetOGLArray(a);
    return a == Cache.Matrix;
}

bool InPatch(TQGM_VirtualMesh& Mesh, const TCircleRimCache& Cache, TMeshFace* Face)
{
    if (!IsFaceLive(Face) || Face->Index < 0 || static_cast<size_t>(Face->Index) >= Cache.InPatch.size())
        return false;
    return Cache.InPatch[static_cast<size_t>(Face->Index)] != 0 && Mesh.GetFace(Face->Index) == Face;
}

inline bool SameBits(const TVector3f& A, const TVector3f& B) { return std::memcmp(&A, &B, sizeof(TVector3f)) == 0; }

// Adds Nodes, at their present positions, to the nodes the cache watches.
void Watch(TCircleRimCache& Cache, const std::vector<TMeshNode*>& Nodes)
{
    std::vector<TMeshNode*> all = std::move(Cache.Watched);
    all.insert(all.end(), Nodes.begin(), Nodes.end());
    std::sort(all.begin(), all.end(), std::less<>());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    Cache.WatchedPositions.resize(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        Cache.WatchedPositions[i] = PosOf(all[i]);
    Cache.Watched = std::move(all);
}

// Whether the learnt candidate edges are still live, between the nodes and
// faces they had, and no watched node has moved: only then may the candidates' learnt end
// positions stand for the nodes' and the loop's placed nodes for theirs.
bool StillHolds(const TCircleRimCache& Cache)
{
    for (const TCircleRimCache::TEdgeCheck& c : Cache.EdgeChecks) {
        const TMeshEdge* e = c.Edge;
        if (!IsEdgeLive(e) || e->Node1 != c.Node1 || e->Node2 != c.Node2 || e->Face1 != c.Face1 ||
            e->Face2 != c.Face2)
            return false;
    }
    // Compared bit for bit: a node whose coordinate is NaN still holds.
    for (size_t i = 0; i < Cache.Watched.size(); ++i) {
        if (!SameBits(PosOf(Cache.Watched[i]), Cache.WatchedPositions[i]))
            return false;
    }
    return true;
}

// Builds the box tree over the candidates' segments, ordering Candidates
// and CandidateEnds by its leaves. A candidate with a coordinate that is
// not finite would make the boxes meaningless: then there is no tree.
void BuildCandidateTree(TCircleRimCache& Cache)
{
    constexpr int32_t leafSize = 8;
    Cache.Tree.clear();
    Cache.Extent = 0;
    const size_t n = Cache.Candidates.size();
    for (const TVector3f& p : Cache.CandidateEnds) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return;
        Cache.Extent = std::max({Cache.Extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    }
    if (n == 0)
        return;
    auto end = [&](size_t I, int E) -> const TVector3f& { return Cache.CandidateEnds[2 * I + static_cast<size_t>(E)]; };
    auto coord = [](const TVector3f& P, int Axis) { return Axis == 0 ? P.x : Axis == 1 ? P.y : P.z; };
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = static_cast<uint32_t>(i);
    // A box's halves are made together, so that Left + 1 is the second.
    Cache.Tree.push_back({{}, {}, 0, static_cast<int32_t>(n), -1});
    std::vector<int32_t> stack{0};
    while (!stack.empty()) {
        const int32_t b = stack.back();
        stack.pop_back();
        const int32_t first = Cache.Tree[static_cast<size_t>(b)].First;
        const int32_t count = Cache.Tree[static_cast<size_t>(b)].Count;
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        float midLo[3] = {INFINITY, INFINITY, INFINITY}, midHi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (int32_t i = first; i < first + count; ++i) {
            for (int a = 0; a < 3; ++a) {
                const float u = coord(end(order[static_cast<size_t>(i)], 0), a);
                const float v = coord(end(order[static_cast<size_t>(i)], 1), a);
                lo[a] = std::min({lo[a], u, v});
                hi[a] = std::max({hi[a], u, v});
                const float m = 0.5f * u + 0.5f * v;
                midLo[a] = std::min(midLo[a], m);
                midHi[a] = std::max(midHi[a], m);
            }
        }
        TCircleRimCache::TBox& box = Cache.Tree[static_cast<size_t>(b)];
        std::copy(lo, lo + 3, box.Lo);
        std::copy(hi, hi + 3, box.Hi);
        if (count <= leafSize)
            continue;
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
            if (midHi[a] - midLo[a] > midHi[axis] - midLo[axis])
                axis = a;
        }
        const int32_t half = count / 2;
        auto from = order.begin() + first;
        std::nth_element(from, from + half, from + count, [&](uint32_t A, uint32_t B) {
            return 0.5f * coord(end(A, 0), axis) + 0.5f * coord(end(A, 1), axis) <
                   0.5f * coord(end(B, 0), axis) + 0.5f * coord(end(B, 1), axis);
        });
        const int32_t left = static_cast<int32_t>(Cache.Tree.size());
        Cache.Tree[static_cast<size_t>(b)].Left = left;
        Cache.Tree.push_back({{}, {}, first, half, -1});
        Cache.Tree.push_back({{}, {}, first + half, count - half, -1});
        stack.push_back(left);
        stack.push_back(left + 1);
    }
    std::vector<TCircleRimCache::TCandidate> candidates(n);
    std::vector<TVector3f> ends(2 * n);
    for (size_t i = 0; i < n; ++i) {
        candidates[i] = Cache.Candidates[order[i]];
        ends[2 * i] = end(order[i], 0);
        ends[2 * i + 1] = end(order[i], 1);
    }
    Cache.Candidates = std::move(candidates);
    Cache.CandidateEnds = std::move(ends);
}

// The candidate nearest to Point, by the same distance and in the same
// arithmetic as the rim walk's: Best is the distance (1e10 without one).
// Ambiguous when the walk's order would choose among the nearest: two
// whose feet fall inside, or two ends of the same smallest Index.
struct TNearestCandidate {
    float Best = 1e10f;
    size_t Winner = 0;
    bool Ambiguous = false;
};

TNearestCandidate NearestCandidate(const TCircleRimCache& Cache, const TVector3f& Point)
{
    TNearestCandidate r;
    // Among the candidates at Best: how many have the foot inside and the
    // first of them, and the end-only one of the smallest Index.
    size_t insides = 0, inside = 0, end = 0;
    bool ends = false, endTie = false;
    auto consider = [&](size_t I) {
        TVector3f f;
        bool in;
        const float d =
            FeatureEdgeDistance(Cache.CandidateEnds[2 * I], Cache.CandidateEnds[2 * I + 1], Point, true, f, in);
        // 1e10 itself counts as no edge, as in the walk.
        if (d < 0.0f || !(d <= r.Best) || !(d < 1e10f))
            return;
        if (d < r.Best) {
            r.Best = d;
            insides = 0;
            ends = false;
        }
        if (in) {
            if (insides++ == 0)
                inside = I;
            return;
        }
        const int32_t index = Cache.Candidates[I].Edge->Index;
        if (!ends || index < Cache.Candidates[end].Edge->Index) {
            end = I;
            ends = true;
            endTie = false;
        } else if (index == Cache.Candidates[end].Edge->Index) {
            endTie = true;
        }
    };
    auto settle = [&] {
        r.Winner = insides > 0 ? inside : end;
        r.Ambiguous = insides > 1 || (insides == 0 && endTie);
        return r;
    };
    if (Cache.Tree.empty() || !std::isfinite(Point.x) || !std::isfinite(Point.y) || !std::isfinite(Point.z)) {
        for (size_t i = 0; i < Cache.Candidates.size(); ++i)
            consider(i);
        return settle();
    }
    // A box is passed over only when every candidate in it must come out
    // farther than the best so far. The computed distance of a segment can
    // fall short of the box's by the rounding of the projection, a few float
    // steps of the coordinates' magnitude; the margin is far wider than that.
    const double slack =
        1e-5 * (1.0 + Cache.Extent + std::max({std::fabs(Point.x), std::fabs(Point.y), std::fabs(Point.z)}));
    auto bound = [&](const TCircleRimCache::TBox& B) {
        const double p[3] = {Point.x, Point.y, Point.z};
        double s = 0;
        for (int a = 0; a < 3; ++a) {
            const double d = p[a] < B.Lo[a] ? B.Lo[a] - p[a] : p[a] > B.Hi[a] ? p[a] - B.Hi[a] : 0.0;
            s += d * d;
        }
        return std::sqrt(s) * (1.0 - 1e-6) - slack;
    };
    std::vector<int32_t> stack{0};
    while (!stack.empty()) {
        const TCircleRimCache::TBox& box = Cache.Tree[static_cast<size_t>(stack.back())];
        stack.pop_back();
        if (bound(box) > r.Best)
            continue;
        if (box.Left < 0) {
            for (int32_t i = box.First; i < box.First + box.Count; ++i)
                consider(static_cast<size_t>(i));
            continue;
        }
        // The nearer half first, so that the best distance shrinks early.
        const double a = bound(Cache.Tree[static_cast<size_t>(box.Left)]);
        const double b = bound(Cache.Tree[static_cast<size_t>(box.Left) + 1]);
        stack.push_back(a < b ? box.Left + 1 : box.Left);
        stack.push_back(a < b ? box.Left : box.Left + 1);
    }
    return settle();
}

// Learns the closed rim through Edge met from Face: walked one way and back
// the other, it must close on itself, give the same nodes in reverse and
// meet every edge from the same face both times. Any rim that does not is
// left to the full walk on every call.
void LearnLoop(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix, TMeshEdge* Edge, TMeshFace* Face,
               TCircleRimCache& Cache)
{
    std::vector<TMeshNode*> forward, backward;
    std::vector<TMeshEdge*> forwardEdges, backwardEdges;
    std::vector<TMeshFace*> forwardFaces, backwardFaces;
    std::unordered_set<const TMeshNode*> seen;
    // A walk round a closed rim ends at the last node before the start,
    // either stepping back onto the start or stopped there by the start face
    // its first step tagged; the step closing the loop is the start edge.
    auto closes = [&](TMeshNode* Ended, TMeshNode* First, TMeshNode* Last, std::vector<TMeshNode*>& Nodes,
                      std::vector<TMeshEdge*>& Edges, std::vector<TMeshFace*>& Faces) {
        if (Nodes.size() < 3 || Nodes.back() != Last || Edges.size() != Nodes.size())
            return false;
        if (Ended == First ? Edges.back() != Edge : Ended != nullptr)
            return false;
        Edges.back() = Edge;
        Faces.back() = Face;
        return true;
    };
    Mesh.SetFaceTags(0);
    TMeshNode* ended = WalkRimOneWay(Mesh, Matrix, Face, Edge, Edge->Node1, forward, seen, &forwardEdges, &forwardFaces);
    if (!closes(ended, Edge->Node1, Edge->Node2, forward, forwardEdges, forwardFaces))
        return;
    seen.clear();
    Mesh.SetFaceTags(0);
    ended = WalkRimOneWay(Mesh, Matrix, Face, Edge, Edge->Node2, backward, seen, &backwardEdges, &backwardFaces);
    if (!closes(ended, Edge->Node2, Edge->Node1, backward, backwardEdges, backwardFaces) ||
        backward.size() != forward.size())
        return;
    const size_t n = forward.size();
    // forward[i] -> forward[i + 1] along forwardEdges[i]; backward[j] is
    // forward[n - 1 - j] and backwardEdges[j] leads it to forward[n - 2 - j].
    for (size_t j = 0; j < n; ++j) {
        if (backward[j] != forward[n - 1 - j])
            return;
        const size_t i = (2 * n - 2 - j) % n;
        if (backwardEdges[j] != forwardEdges[i] || backwardFaces[j] != forwardFaces[i])
            return;
    }
    const int32_t edgeCount = Mesh.GetEdgeCount();
    std::vector<int32_t> slots(static_cast<size_t>(std::max(edgeCount, 0)), 0);
    for (size_t i = 0; i < n; ++i) {
        const TMeshEdge* e = forwardEdges[i];
        if (!IsEdgeLive(e) || e->Index < 0 || e->Index >= edgeCount || Mesh.GetEdge(e->Index) != e ||
            slots[static_cast<size_t>(e->Index)] != 0)
            return;
        slots[static_cast<size_t>(e->Index)] = static_cast<int32_t>(i) + 1;
    }
    // Placed once here: the matrix and the nodes are the cache's to watch.
    Cache.LoopPlaced.resize(n);
    for (size_t i = 0; i < n; ++i)
        Cache.LoopPlaced[i] = PlacedPos(forward[i], Matrix);
    Watch(Cache, forward);
    Cache.Loop = std::move(forward);
    Cache.LoopEdges = std::move(forwardEdges);
    Cache.LoopFaces = std::move(forwardFaces);
    Cache.LoopEdgeSlot = std::move(slots);
}

// Learns the patch FindFeatureEdge has just tagged 1 and its candidates;
// nothing when the faces do not hold their indices.
void LearnPatch(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix, TCircleRimCache& Cache)
{
    const int32_t faceCount = Mesh.GetFaceCount();
    std::vector<uint8_t> inPatch(static_cast<size_t>(std::max(faceCount, 0)), 0);
    for (int32_t i = 0; i < faceCount; ++i) {
        TMeshFace* f = Mesh.GetFace(i);
        if (f == nullptr || f->Index != i)
            return;
        if (IsFaceLive(f) && f->Tag == 1)
            inPatch[static_cast<size_t>(i)] = 1;
    }
    const double limit = DegreesToRadians(CircleFeatureAngle);
    std::vector<TCircleRimCache::TCandidate> candidates;
    auto patch = [&](const TMeshFace* F) {
        return IsFaceLive(F) && F->Index >= 0 && F->Index < faceCount && inPatch[static_cast<size_t>(F->Index)] != 0;
    };
    for (int32_t i = 0; i < faceCount; ++i) {
        TMeshFace* f = Mesh.GetFace(i);
        if (inPatch[static_cast<size_t>(i)] == 0)
            continue;
        for (int32_t j = 0; j < 3; ++j) {
            TMeshEdge* e = GetFaceEdge(f, j);
            bool counted = false, bothSides = false;
            for (TMeshFace* g : {e->Face1, e->Face2}) {
                if (g == f)
                    continue;
                if (g == nullptr) {
                    counted = true;
                } else if (patch(g)) {
                    // Smooth: crossed. Sharp: counted from whichever side
                    // the walk reaches first.
                    if (std::fabs(GetFaceNormalAngle(f, g)) >= limit)
                        counted = bothSides = true;
                } else if (IsFaceLive(g)) {
                    counted = true; // a live face off the patch lies across a sharp edge
                }
            }
            // An edge whose two faces are both f, or both off it, is left to
            // the full walk as well.
            if (e->Face1 == e->Face2)
                bothSides = true;
            if (counted)
                candidates.push_back({e, f, bothSides});
        }
    }
    Cache.Mesh = &Mesh;
    Cache.NodeCount = Mesh.GetNodeCount();
    Cache.EdgeCount = Mesh.GetEdgeCount();
    Cache.FaceCount = faceCount;
    Cache.HasMatrix = Matrix != nullptr;
    if (Matrix != nullptr)
        Matrix->GetOGLArray(Cache.Matrix);
    Cache.InPatch = std::move(inPatch);
    Cache.CandidateEnds.resize(2 * candidates.size());
    std::vector<TMeshNode*> nodes;
    nodes.reserve(2 * candidates.size());
    Cache.EdgeChecks.clear();
    for (size_t i = 0; i < candidates.size(); ++i) {
        TMeshEdge* e = candidates[i].Edge;
        Cache.CandidateEnds[2 * i] = PosOf(e->Node1);
        Cache.CandidateEnds[2 * i + 1] = PosOf(e->Node2);
        nodes.push_back(e->Node1);
        nodes.push_back(e->Node2);
        Cache.EdgeChecks.push_back({e, e->Node1, e->Node2, e->Face1, e->Face2});
    }
    std::sort(Cache.EdgeChecks.begin(), Cache.EdgeChecks.end(),
              [](const TCircleRimCache::TEdgeCheck& A, const TCircleRimCache::TEdgeCheck& B) {
                  return std::less<>()(A.Edge, B.Edge);
              });
    Cache.EdgeChecks.erase(std::unique(Cache.EdgeChecks.begin(), Cache.EdgeChecks.end(),
                                       [](const TCircleRimCache::TEdgeCheck& A,
                                          const TCircleRimCache::TEdgeCheck& B) { return A.Edge == B.Edge; }),
                           Cache.EdgeChecks.end());
    Cache.Candidates = std::move(candidates);
    BuildCandidateTree(Cache);
    Watch(Cache, nodes);
}

} // namespace

void TCircleRimCache::Clear()
{
    Mesh = nullptr;
    NodeCount = EdgeCount = FaceCount = 0;
    HasMatrix = false;
    InPatch = {};
    Candidates = {};
    CandidateEnds = {};
    Tree = {};
    Extent = 0;
    EdgeChecks = {};
    Watched = {};
    WatchedPositions = {};
    Loop = {};
    LoopPlaced = {};
    LoopEdges = {};
    LoopFaces = {};
    LoopEdgeSlot = {};
}

bool TQGM_VirtualMesh::DetectCircle(const TMMatrix* Matrix, TMeshFace* SeedFace, const TVector3f& Point,
                                    TVector3f& Centre, TVector3f& RimPoint1, TVector3f& RimPoint2,
                                    TVector3f& RimPoint3, float& Radius)
{
    TVector3f foot;
    float distance;
    TMeshFace* found;
    TMeshEdge* edge = NearestFeatureEdge(*this, SeedFace, Point, foot, distance, found, CircleFeatureAngle, true);
    if (edge == nullptr)
        return false;
    std::vector<TMeshNode*> nodes;
    WalkRim(*this, Matrix, edge, found != nullptr ? found : SeedFace, nodes);
    return FitWalkedRim(nodes, Matrix, Centre, RimPoint1, RimPoint2, RimPoint3, Radius);
}

bool TQGM_VirtualMesh::DetectCircle(const TMMatrix* Matrix, TMeshFace* SeedFace, const TVector3f& Point,
                                    TVector3f& Centre, TVector3f& RimPoint1, TVector3f& RimPoint2,
                                    TVector3f& RimPoint3, float& Radius, TCircleRimCache& Cache)
{
    if (Cache.Mesh != this || Cache.NodeCount != GetNodeCount() || Cache.EdgeCount != GetEdgeCount() ||
        Cache.FaceCount != GetFaceCount() || !SameMatrix(Cache, Matrix))
        Cache.Clear();

    TMeshEdge* edge = nullptr;
    TMeshFace* found = nullptr;
    bool fromCache = false, learn = true;
    if (Cache.HasPatch() && InPatch(*this, Cache, SeedFace)) {
        if (!StillHolds(Cache)) {
            Cache.Clear();
        } else {
            // The patch is the seed's smooth neighbourhood whichever of its
            // faces the pick is on, so its feature edges are the candidates
            // again. An edge the walk might have met from either side, whose
            // face hangs on the walk's order, goes the full way, as does a
            // tie that the walk's order settles.
            const TNearestCandidate nearest = NearestCandidate(Cache, Point);
            if (!(nearest.Best < 1e10f))
                return false; // no feature edge to follow
            const TCircleRimCache::TCandidate& c = Cache.Candidates[nearest.Winner];
            if (!nearest.Ambiguous && !c.BothSides) {
                edge = c.Edge;
                found = c.Face;
                fromCache = true;
            } else {
                learn = false; // the patch holds; only this pick needs the walk
            }
        }
    }

    if (!fromCache) {
        if (learn)
            Cache.Clear();
        TVector3f foot;
        float distance;
        edge = NearestFeatureEdge(*this, SeedFace, Point, foot, distance, found, CircleFeatureAngle, true);
        if (edge == nullptr)
            return false;
        // Every face the walk visited is tagged 1: that is the patch.
        if (learn)
            LearnPatch(*this, Matrix, Cache);
    }
    if (found == nullptr)
        found = SeedFace;

    auto slotOf = [&] {
        return Cache.HasLoop() && edge->Index >= 0 && static_cast<size_t>(edge->Index) < Cache.LoopEdgeSlot.size()
                   ? static_cast<size_t>(Cache.LoopEdgeSlot[static_cast<size_t>(edge->Index)])
                   : 0;
    };
    size_t slot = slotOf();
    if ((slot == 0 || Cache.LoopFaces[slot - 1] != found) && Cache.HasPatch() && !Cache.HasLoop()) {
        // The rim walk from here is the loop's first way, so a loop learnt
        // from this edge answers this pick as well.
        LearnLoop(*this, Matrix, edge, found, Cache);
        slot = slotOf();
    }
    if (slot == 0 || Cache.LoopFaces[slot - 1] != found) {
        std::vector<TMeshNode*> nodes;
        WalkRim(*this, Matrix, edge, found, nodes);
        return FitWalkedRim(nodes, Matrix, Centre, RimPoint1, RimPoint2, RimPoint3, Radius);
    }

    // The walk from the loop's edge k starts at the edge's Node1 and leaves
    // it away from the other end, so it reads the loop backwards from k when
    // Node1 is Loop[k] and forwards from k + 1 otherwise. The loop's nodes
    // have not moved (StillHolds), so their placed positions are the walk's.
    const std::vector<TVector3f>& placed = Cache.LoopPlaced;
    const size_t n = placed.size(), k = slot - 1;
    const bool backwards = edge->Node1 == Cache.Loop[k];
    return FitRimCircle(
        n, [&](size_t I) { return placed[backwards ? (k + n - I % n) % n : (k + 1 + I) % n]; },
        [&](size_t I) { return placed[I]; }, Centre, RimPoint1, RimPoint2, RimPoint3, Radius);
}

// ---- shell walks ------------------------------------------------------------------

int32_t TQGM_VirtualMesh::OrientShellsOutward()
{
    SetFaceTags(0);
    int32_t flipped = 0;
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f) || f->Tag != 0)
            continue;
        bool closed;
        const float volume = FloodShellVolume(f, 1, nullptr, closed);
        if (closed && volume < 0.0f) {
            FloodFaceTags(f, 2);
            ++flipped;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = GetFace(i);
        if (IsFaceLive(f) && f->Tag == 2)
            std::swap(f->Edge1, f->Edge3);
    }
    return flipped;
}

float TQGM_VirtualMesh::FloodShellVolume(TMeshFace* Seed, int32_t Tag, const TMMatrix* Matrix, bool& Closed)
{
    Closed = true;
    if (!IsFaceLive(Seed))
        return 0.0f;
    // The volumes are taken from the seed's first corner.
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Seed, v1, v2, v3);
    const TVector3f reference = PosOf(v1);
    // The walk only collects the shell's faces; their volumes, each a
    // function of the face alone, are worked out afterwards (in shares on
    // threads for a large shell) and summed in the walk's order.
    Seed->Tag = Tag;
    std::vector<TMeshFace*> walked;
    std::vector<TMeshFace*> stack{Seed};
    while (!stack.empty()) {
        TMeshFace* f = stack.back();
        stack.pop_back();
        walked.push_back(f);
        for (int32_t j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            for (TMeshFace* g : {e->Face1, e->Face2}) {
                if (g == nullptr) {
                    Closed = false;
                } else if (g->Tag != Tag && IsFaceLive(g)) {
                    g->Tag = Tag;
                    stack.push_back(g);
                }
            }
        }
    }
    std::vector<float> volumes(walked.size());
    meshshares::Run(static_cast<int32_t>(walked.size()), 1 << 15, [&](int32_t First, int32_t Last) {
        for (int32_t k = First; k < Last; ++k) {
            float area;
            GetFaceVolumeAndArea(walked[static_cast<size_t>(k)], volumes[static_cast<size_t>(k)], area, Matrix,
                                 reference);
        }
    });
    // Summed in double: the sign of a large shell's volume must not drown in
    // the rounding of a single-precision sum.
    double sum = 0.0;
    for (float v : volumes)
        sum += v;
    return static_cast<float>(sum);
}

void TQGM_VirtualMesh::FloodFaceTags(TMeshFace* Seed, int32_t Tag)
{
    if (!IsFaceLive(Seed))
        return;
    std::vector<TMeshFace*> stack{Seed};
    while (!stack.empty()) {
        TMeshFace* f = stack.back();
        stack.pop_back();
        f->Tag = Tag;
        for (int32_t j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            for (TMeshFace* g : {e->Face1, e->Face2})
                if (g != nullptr && g->Tag != Tag && IsFaceLive(g)) {
                    g->Tag = Tag;
                    stack.push_back(g);
                }
        }
    }
}

bool TQGM_VirtualMesh::IsShellConsistentlyOriented(TMeshFace* Seed, int32_t Tag)
{
    if (!IsFaceLive(Seed))
        return true;
    bool consistent = true;
    std::vector<TMeshFace*> stack{Seed};
    while (!stack.empty()) {
        TMeshFace* f = stack.back();
        stack.pop_back();
        f->Tag = Tag;
        for (int32_t j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            if (GetEdgeFaceCount(e) == 2 &&
                EdgeFollowsFaceOrientation(e, e->Face1) == EdgeFollowsFaceOrientation(e, e->Face2))
                consistent = false;
            for (TMeshFace* g : {e->Face1, e->Face2})
                if (g != nullptr && g->Tag != Tag && IsFaceLive(g)) {
                    g->Tag = Tag;
                    stack.push_back(g);
                }
        }
    }
    return consistent;
}

bool TQGM_VirtualMesh::IsPlanarPatch(TMeshFace* Seed, int32_t Tag, float Tolerance)
{
    TVector3f normal{0.0f, 0.0f, 0.0f};
    if (IsFaceLive(Seed))
        GetFaceNormal(Seed, normal);
    if (!(std::sqrt(Dot3(normal, normal)) >= DegenerateSeedLimit))
        throw Exception("degenerated seed triangle");
    TMeshNode *s1, *s2, *s3;
    GetFaceNodes(Seed, s1, s2, s3);
    const double d = -Dot3(normal, PosOf(s1));

    bool planar = true;
    std::vector<TMeshFace*> stack{Seed};
    while (!stack.empty()) {
        TMeshFace* f = stack.back();
        stack.pop_back();
        f->Tag = Tag;
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        for (const TMeshNode* p : v)
            if (std::fabs(Dot3(normal, PosOf(p)) + d) > Tolerance)
                planar = false;
        for (int32_t j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            for (TMeshFace* g : {e->Face1, e->Face2})
                if (g != nullptr && g->Tag != Tag && IsFaceLive(g)) {
                    g->Tag = Tag;
                    stack.push_back(g);
                }
        }
    }
    return planar;
}

// ---- four edges, two faces --------------------------------------------------------

void TQGM_VirtualMesh::AddQuadrilateralFaces(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3, TMeshEdge* E4)
{
    TMeshNode* a = GetSharedNode(E4, E1);
    TMeshNode* b = GetSharedNode(E2, E3);
    if (a == nullptr || b == nullptr)
        return;
    TMeshEdge* diagonal = AddEdge(a, b);
    AddFace(E1, E2, diagonal);
    AddFace(diagonal, E3, E4);
}

void TQGM_VirtualMesh::AddQuadrilateralFacesBestDiagonal(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3, TMeshEdge* E4)
{
    TMeshNode* c41 = GetSharedNode(E4, E1);
    TMeshNode* c12 = GetSharedNode(E1, E2);
    TMeshNode* c23 = GetSharedNode(E2, E3);
    TMeshNode* c34 = GetSharedNode(E3, E4);
    if (c41 == nullptr || c12 == nullptr || c23 == nullptr || c34 == nullptr)
        return;
    const TVector3f p41 = PosOf(c41), p12 = PosOf(c12), p23 = PosOf(c23), p34 = PosOf(c34);
    // The triangles in the vertex order the new faces will have.
    const double first = Dot3(TriangleNormal(p41, p12, p23), TriangleNormal(p41, p23, p34));
    const double second = Dot3(TriangleNormal(p12, p23, p34), TriangleNormal(p12, p34, p41));
    if (first >= second) {
        TMeshEdge* d = AddEdge(c41, c23);
        AddFace(E1, E2, d);
        AddFace(d, E3, E4);
    } else {
        TMeshEdge* d = AddEdge(c12, c34);
        AddFace(E2, E3, d);
        AddFace(d, E4, E1);
    }
}

// ---- mean normals -----------------------------------------------------------------

void TQGM_VirtualMesh::GetAverageNormal(TVector3f& Normal)
{
    double sum[3] = {0.0, 0.0, 0.0};
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = GetFace(i);
        if (IsFaceLive(f))
            AddWeightedNormal(f, sum);
    }
    NormaliseSum(sum, Normal);
}

void TQGM_VirtualMesh::GetAverageNormalOfFaces(TIntSet* Indices, TVector3f& Normal)
{
    Normal = {0.0f, 0.0f, 0.0f};
    if (Indices == nullptr)
        return;
    double sum[3] = {0.0, 0.0, 0.0};
    const int32_t n = GetFaceCount();
    for (auto* node = Indices->First(); node != nullptr; node = Indices->Next(node)) {
        const int32_t index = node->Element;
        if (index < 0 || index >= n)
            continue;
        const TMeshFace* f = GetFace(index);
        if (IsFaceLive(f))
            AddWeightedNormal(f, sum);
    }
    NormaliseSum(sum, Normal);
}
