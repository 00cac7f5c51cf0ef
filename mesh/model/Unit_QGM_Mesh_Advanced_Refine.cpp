// Passes of the advanced mesh that change the sampling of a surface: edge
// splits, edge collapses, quadric reduction and Laplacian smoothing.
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "foundation/containers/Unit_CostHeap.h"
#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/containers/Unit_PriorityQueue.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

namespace {

// Working vector in double precision. SetPos narrows node coordinates to float when it writes
// them, so sums, cross products and midpoints are formed in double and rounded once, when a
// position goes back to a node.
struct TVec {
    double x, y, z;
};

inline TVec Pos(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }
inline TVec Sub(const TVec& a, const TVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVec Add(const TVec& a, const TVec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVec Scale(const TVec& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline TVec Cross(const TVec& a, const TVec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Dot(const TVec& a, const TVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Length(const TVec& a) { return std::sqrt(Dot(a, a)); }

// After this call Pos(N) returns the rounded float values, which can differ slightly from p; code
// that needs the exact stored position has to read it back.
inline void SetPos(TMeshNode* N, const TVec& p)
{
    N->X = static_cast<float>(p.x);
    N->Y = static_cast<float>(p.y);
    N->Z = static_cast<float>(p.z);
}

// Unit length when longer than 0.0001, else as it is.
inline TVec UnitOrAsIs(const TVec& v)
{
    // For a triangle normal the length is twice the area, so the limit of 0.0001 corresponds to an
    // area of 0.00005. Smaller triangles keep a very short vector instead of being divided by
    // almost nothing, and their dot products stay near 0, so they never reach the flip limit of
    // -0.9.
    const double l = Length(v);
    return l > QGMMeshConstants::Epsilon ? Scale(v, 1.0 / l) : v;
}

// The normal of the triangle A, B, C (loop order).
inline TVec TriangleNormal(const TVec& a, const TVec& b, const TVec& c) { return Cross(Sub(b, a), Sub(c, a)); }

inline bool EdgeTouches(const TMeshEdge* E, const TMeshNode* N) { return E->Node1 == N || E->Node2 == N; }

// Heights below this share of the longest edge make a triangle a cap.
constexpr double CapRatio = 0.3;
// Returned by GetCapHeight for an edge with no cap. It sorts behind real caps, and with a
// MaxHeight below it such edges stay out of the queue.
constexpr float NoCapHeight = 10000.0f;
constexpr float CapMinEdgeLength = 0.001f;
// A foot-point split nearer than this to an end of the edge would leave a
// sliver that is itself a cap of height 0, and so on without end.
constexpr double CapSplitMargin = 0.001;
// Added to the volume error for each face that turns over, so with a MaxError below 10000 a single
// flip is enough to refuse a collapse.
constexpr float FlipPenalty = 10000.0f;
// A dot of -0.9 between unit normals is an angle of about 154 degrees; only a larger turn counts
// as a flip.
constexpr double FlipDot = -0.9;
// Limit on the determinant of the quadric's 3x3 part. At or below it SolveQuadric uses the
// midpoint of the edge instead of solving.
constexpr float QuadricTolerance = 0.0005f;
constexpr float FastUpdateCostLimit = 1.001f;
// Requested face counts of 5 or less are raised to 5 before the faces outside a selection are
// added.
constexpr int32_t MinTargetFaces = 5;
constexpr int32_t ProgressInterval = 1000;
// Faces the quadric memo may gather while the first costs are worked out.
constexpr size_t MemoFlushFaces = 4096;
// Each limit that the dot falls below adds 1.0 to the cost, so the penalty grows in steps as a
// face turns further.
constexpr double PenaltyDots[6] = {0.5, 0.25, -0.25, -0.75, -0.9, -0.95};

// Negated so that the smallest key belongs to the longest edge, which SplitLongEdges expects at
// the top of its queue.
float NegatedLength(void* Data) { return -GetEdgeLength(static_cast<TMeshEdge*>(Data)); }
// The key is whatever was stored last, so callers take an edge out of the queue, store the new
// cost and then insert it again.
float StoredCost(void* Data) { return TQGM_Mesh_Advanced::GetStoredCost(static_cast<TMeshEdge*>(Data)); }

// (Start x 100 - Live x 100) div (Start - Target), in 64 bits.
int32_t CollapsePercentage(int32_t Start, int32_t Live, int32_t Target)
{
    // Start 1000, Live 600 and Target 200 give (100000 - 60000) / 800 = 50. In 32 bits Start * 100
    // would overflow from about 21.5 million faces on.
    const int64_t span = static_cast<int64_t>(Start) - Target;
    // When the target is already at or above the start there is no range to divide by, so the work
    // counts as done.
    if (span <= 0)
        return 100;
    return static_cast<int32_t>((static_cast<int64_t>(Start) * 100 - static_cast<int64_t>(Live) * 100) / span);
}

// How many of the penalty limits the dot of a face's unit normal Before
// and its normal with the corners P stays below.
inline double FlipPenaltyOf(const double (&Before)[3], const TVec (&P)[3])
{
    const TVec after = UnitOrAsIs(TriangleNormal(P[0], P[1], P[2]));
    const double d = Before[0] * after.x + Before[1] * after.y + Before[2] * after.z;
    // A dot of 1 costs nothing, 0.3 lies below one limit and costs 1, and -0.8 lies below 0.5,
    // 0.25, -0.25 and -0.75 and costs 4. A face that shrinks to nothing has a dot near 0 and costs
    // 2.
    double penalty = 0.0;
    for (double limit : PenaltyDots)
        if (d < limit)
            penalty += 1.0;
    return penalty;
}

// The quadric position of Edge from the summed upper triangle of Q and its
// cost, base + Penalty(position) + error, stored in the edge's tag.
template <typename TPenalty>
TVector3f SolveQuadric(TMeshEdge* Edge, double (&q)[4][4], float Tolerance, float LongestEdge, TPenalty Penalty)
{
    // Callers fill only the diagonal and the entries above it. The lower half is mirrored first,
    // because the determinant, Cramer's rule and the error sum below all read the full matrix.
    const TMeshNode* n1 = Edge->Node1;
    const TMeshNode* n2 = Edge->Node2;
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < r; ++c)
            q[r][c] = q[c][r];

    // Determinant of the 3x3 part, the sum of the outer products of the face normals. It is near 0
    // when the normals do not span three dimensions, as in a flat region or along one straight
    // crease, where no single point is the best one.
    const double det = q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                       q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                       q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
    TVec position;
    double base;
    // Written as a negated comparison so that a NaN determinant also takes the midpoint. The base
    // cost is then the edge's share of LongestEdge: length 2 with a longest edge of 8 gives 0.25,
    // so in flat regions short edges go before long ones.
    if (!(std::fabs(det) > Tolerance)) {
        position = Scale(Add(Pos(n1), Pos(n2)), 0.5);
        base = static_cast<double>(GetEdgeLength(Edge)) / LongestEdge;
    } else {
        // Cramer's rule for A p = -b.
        const double b[3] = {-q[0][3], -q[1][3], -q[2][3]};
        // Column c of the matrix is replaced by the right-hand side, and each determinant is
        // divided by det. With the planes x = 1, y = 2 and z = 3 the matrix is the identity, the
        // right-hand side is (1, 2, 3) and the result is the corner point (1, 2, 3).
        double p[3];
        for (int c = 0; c < 3; ++c) {
            double m[3][3];
            for (int r = 0; r < 3; ++r)
                for (int j = 0; j < 3; ++j)
                    m[r][j] = j == c ? b[r] : q[r][j];
            p[c] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                    m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                   det;
        }
        position = {p[0], p[1], p[2]};
        // A solved position starts at 1.0, which ranks it behind midpoint collapses of edges no
        // longer than LongestEdge that carry no penalty or error. ReduceTriangles adds the same
        // 1.0 to MaxError to form its limit.
        base = 1.0;
    }
    // The point as it will be stored.
    const TVector3f stored = {static_cast<float>(position.x), static_cast<float>(position.y),
                              static_cast<float>(position.z)};
    // The error and the penalty are measured at the float position the node will really get, not
    // at the exact solution.
    position = {stored.x, stored.y, stored.z};
    // The form is the sum of squared distances from the point to the planes with unit normals: 3
    // from one plane and 4 from another gives 25 and an error of 5. Rounding can make it slightly
    // negative, so it is clamped at 0 before the root.
    const double h[4] = {position.x, position.y, position.z, 1.0};
    double form = 0.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            form += h[r] * q[r][c] * h[c];
    const double error = std::sqrt(std::max(0.0, form));
    const double penalty = Penalty(position);
    TQGM_Mesh_Advanced::SetStoredCost(Edge, static_cast<float>(base + penalty + error));
    return stored;
}

// The two queues of the quadric collapse behind one pair of calls; both
// take the edge's stored cost as its key.
inline void Unqueue(TPriorityQueue* Queue, const TMeshEdge* Edge) { Queue->Remove(Edge->Index, false); }
// Also called for edges that may not be queued, such as the ring around a collapsed node.
inline void Unqueue(TCostHeap* Queue, const TMeshEdge* Edge) { Queue->Remove(Edge->Index); }
inline void Enqueue(TPriorityQueue* Queue, TMeshEdge* Edge) { Queue->Insert(Edge, Edge->Index); }
inline void Enqueue(TCostHeap* Queue, TMeshEdge* Edge)
{
    // The key is passed in with the call, so the edge's cost has to be stored before it is
    // enqueued.
    Queue->Insert(Edge, Edge->Index, TQGM_Mesh_Advanced::GetStoredCost(Edge));
}

} // namespace

// ---- splitting ------------------------------------------------------------------------

void TQGM_Mesh_Advanced::SplitLongEdges(TPackedBitArray* Selection, float MaxLength)
{
    // Every length is at least 0: a limit of 0 or below would split forever.
    if (!(MaxLength > 0.0f))
        return;
    const int32_t faces = GetFaceCount();
    // Face tags serve as the selection marks here: 1 for a face that may be worked on, 0 for one
    // outside. Without a selection every live face gets 1.
    for (int32_t i = 0; i < faces; ++i) {
        TMeshFace* f = GetFace(i);
        if (IsFaceLive(f))
            f->Tag = Selection == nullptr || Selection->GetBit(static_cast<uint32_t>(f->Index)) ? 1 : 0;
    }
    // Edges of equal length (the two halves of a split edge, the sides of
    // a regular grid) are split by index, not by where their records lie:
    // record blocks come from the allocator in any order, and the order of
    // the splits decides the new faces, so the boolean's result would change
    // from run to run.
    TPriorityQueue queue(NegatedLength, TPriorityQueueTieOrder::ptoId);
    // The count is taken before any split, so this loop sees the original edges only. SplitEdge is
    // handed the queue for what it creates later.
    const int32_t edges = GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e) || !(GetEdgeLength(e) >= MaxLength))
            continue;
        // One selected face is enough, so an edge on the border of the selection is split as well,
        // together with the unselected face on its other side.
        if (Selection != nullptr && !((e->Face1 != nullptr && e->Face1->Tag != 0) ||
                                      (e->Face2 != nullptr && e->Face2->Tag != 0)))
            continue;
        queue.Insert(e, e->Index);
    }
    while (TMeshEdge* top = static_cast<TMeshEdge*>(queue.GetTop())) {
        // The longest edge is on top, so the first one below the limit ends the work. An edge
        // exactly as long as MaxLength is still split.
        if (GetEdgeLength(top) < MaxLength)
            break;
        queue.Remove(top->Index, true);
        if (!IsEdgeLive(top))
            continue;
        // Two neighbouring floats have no float between them: such an edge
        // cannot get shorter by splitting.
        const float mx = static_cast<float>((static_cast<double>(top->Node1->X) + top->Node2->X) * 0.5);
        const float my = static_cast<float>((static_cast<double>(top->Node1->Y) + top->Node2->Y) * 0.5);
        const float mz = static_cast<float>((static_cast<double>(top->Node1->Z) + top->Node2->Z) * 0.5);
        auto at = [&](const TMeshNode* n) { return n->X == mx && n->Y == my && n->Z == mz; };
        // The midpoint is compared after rounding to float, as it would be stored. The edge has
        // already left the queue, so skipping it cannot make the loop meet it again and again.
        if (at(top->Node1) || at(top->Node2))
            continue;
        SplitEdge(top, &queue, seCenter);
    }
}

// Gives the height of the flattest cap that has this edge as its longest side, or NoCapHeight.
// With a longest edge of 10 the limit is 3: an altitude of 2 makes a cap of height 2, an altitude
// of 4 makes none. The result is worked out from the present geometry on every call.
float TQGM_Mesh_Advanced::GetCapHeight(TMeshEdge* Edge)
{
    float height = NoCapHeight;
    for (TMeshFace* f : {Edge->Face1, Edge->Face2}) {
        if (f == nullptr || !IsFaceLive(f))
            continue;
        int32_t index;
        const float longest = GetLongestFaceEdge(f, index);
        // A face counts only for the one edge reported as its longest, so no cap is claimed by two
        // of its own edges.
        if (GetFaceEdge(f, index) != Edge)
            continue;
        const float altitude = GetSmallestAltitude(f, CapMinEdgeLength);
        if (altitude < CapRatio * longest && altitude < height)
            height = altitude;
    }
    return height;
}

// Splits the longest edge of flat triangles at the foot point, flattest cap first. It marks the
// selection in the face tags as SplitLongEdges does, but orders the edges by GetCapHeight.
void TQGM_Mesh_Advanced::SplitCapEdges(TPackedBitArray* Selection, float MaxHeight)
{
    const int32_t faces = GetFaceCount();
    for (int32_t i = 0; i < faces; ++i) {
        TMeshFace* f = GetFace(i);
        if (IsFaceLive(f))
            f->Tag = Selection == nullptr || Selection->GetBit(static_cast<uint32_t>(f->Index)) ? 1 : 0;
    }
    TPriorityQueue queue([this](void* Data) { return GetCapHeight(static_cast<TMeshEdge*>(Data)); },
                         TPriorityQueueTieOrder::ptoId);
    const int32_t edges = GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        if (Selection != nullptr && !((e->Face1 != nullptr && e->Face1->Tag != 0) ||
                                      (e->Face2 != nullptr && e->Face2->Tag != 0)))
            continue;
        if (GetCapHeight(e) <= MaxHeight)
            queue.Insert(e, e->Index);
    }
    while (TMeshEdge* top = static_cast<TMeshEdge*>(queue.GetTop())) {
        // The height is worked out again at the top, because splits nearby may have changed the
        // faces of this edge since it was queued. The first edge that is not below the limit ends
        // the loop.
        if (!(GetCapHeight(top) < MaxHeight))
            break;
        queue.Remove(top->Index, true);
        if (!IsEdgeLive(top))
            continue;
        const TVector3f foot = GetSplitPoint(top);
        const TVec p{foot.x, foot.y, foot.z};
        // The foot lies too close to a node, so the edge is given up. It was removed from the
        // queue above, so the loop still advances.
        if (Length(Sub(p, Pos(top->Node1))) <= CapSplitMargin || Length(Sub(p, Pos(top->Node2))) <= CapSplitMargin)
            continue;
        SplitEdge(top, &queue, seFootPoint);
    }
}

// ---- collapsing -----------------------------------------------------------------------

bool TQGM_Mesh_Advanced::CheckCollapse(TMeshEdge* Edge, TMeshFace*& F1, TMeshFace*& F2, TMeshEdge*& A1,
                                       TMeshEdge*& B1, TMeshEdge*& A2, TMeshEdge*& B2, TMeshNode*& G, TMeshNode*& K)
{
    // All checks run before anything is changed. On false the mesh is as it was, but the output
    // arguments may be unset or only partly filled, so callers must not use them.
    if (!IsEdgeLive(Edge) || GetEdgeFaceCount(Edge) != 2 || Edge->Node1 == Edge->Node2)
        return false;
    F1 = Edge->Face1;
    F2 = Edge->Face2;
    if (F1 == F2 || !IsFaceLive(F1) || !IsFaceLive(F2))
        return false;
    // Each edge of both faces needs exactly two faces. Collapses beside an open border, or at an
    // edge shared by three or more faces, are refused.
    for (TMeshFace* f : {F1, F2})
        for (int j = 0; j < 3; ++j)
            if (GetEdgeFaceCount(GetFaceEdge(f, j)) != 2)
                return false;
    // Collects the two edges of a face other than Edge, in slot order. Any other count than two
    // means that Edge is missing from the face or occurs in it more than once.
    auto others = [Edge](TMeshFace* f, TMeshEdge*& a, TMeshEdge*& b) {
        a = nullptr;
        b = nullptr;
        int found = 0;
        for (int j = 0; j < 3; ++j) {
            TMeshEdge* e = GetFaceEdge(f, j);
            if (e == Edge)
                continue;
            (found++ == 0 ? a : b) = e;
        }
        return found == 2;
    };
    if (!others(F1, A1, B1) || !others(F2, A2, B2))
        return false;
    // The four side edges must differ. If the two faces shared a second edge, the rewiring would
    // delete or relink the same record twice.
    if (A1 == B1 || A1 == A2 || A1 == B2 || B1 == A2 || B1 == B2 || A2 == B2)
        return false;
    TMeshFace* acrossA1 = GetOtherEdgeFace(A1, F1);
    TMeshFace* acrossA2 = GetOtherEdgeFace(A2, F2);
    if (acrossA1 == nullptr || acrossA1 == F1 || acrossA2 == nullptr || acrossA2 == F2)
        return false;
    for (const TMeshEdge* e : {A1, B1, A2, B2})
        if (e->Node1 == e->Node2)
            return false;
    // G is the node that goes and K the one that stays. Which end of Edge becomes G follows from
    // the slot order in F1, not from the better position, so callers write the new position to K
    // in either case.
    if (EdgeTouches(A1, Edge->Node1))
        G = Edge->Node1;
    else if (EdgeTouches(A1, Edge->Node2))
        G = Edge->Node2;
    else
        return false;
    K = OtherNode(Edge, G);
    // A second edge between G and K would start and end at K after the merge.
    for (TMeshIncidenceItem* item = GetIncidenceHead(G); item != nullptr; item = item->Next)
        if (item->Edge != Edge && EdgeTouches(item->Edge, K))
            return false;
    // The nodes opposite the edge are the only neighbours G and K may share:
    // any other common neighbour would leave two edges between the same two
    // nodes after the collapse (a pinch in the surface).
    TMeshNode* x1 = OtherNode(EdgeTouches(A1, G) ? A1 : B1, G);
    // Either A2 or B2 may be the edge at G; both join the same two nodes once G has become K,
    // which is why RewireCollapse can drop A2 and keep B2.
    TMeshNode* x2 = nullptr;
    for (TMeshEdge* e : {A2, B2})
        if (EdgeTouches(e, G))
            x2 = OtherNode(e, G);
    // The same opposite node on both sides means two faces with the same three corners lying back
    // to back.
    if (x2 == nullptr || x1 == x2)
        return false;
    // For each further neighbour of G the whole ring of K is searched, so the work grows with the
    // product of the two degrees.
    for (TMeshIncidenceItem* item = GetIncidenceHead(G); item != nullptr; item = item->Next) {
        if (item->Edge == Edge)
            continue;
        const TMeshNode* w = OtherNode(item->Edge, G);
        if (w == x1 || w == x2)
            continue;
        for (TMeshIncidenceItem* k = GetIncidenceHead(K); k != nullptr; k = k->Next)
            if (OtherNode(k->Edge, K) == w)
                return false;
    }
    return true;
}

// Moves the edges of G to K and lets the faces across A1 and A2 use B1 and B2 instead. Needs the
// results of a successful CheckCollapse. A1, A2, Edge, both faces and G are only detached; the
// caller deletes them. With UpdateMovedEdges the moved edges get their length as new cost, so K
// must already be at its final position.
void TQGM_Mesh_Advanced::RewireCollapse(TMeshEdge* Edge, TMeshFace* F1, TMeshFace* F2, TMeshEdge* A1, TMeshEdge* B1,
                                        TMeshEdge* A2, TMeshEdge* B2, TMeshNode* G, TMeshNode* K,
                                        TPriorityQueue* Queue, bool UpdateMovedEdges)
{
    TMeshFace* acrossA1 = GetOtherEdgeFace(A1, F1);
    TMeshFace* acrossA2 = GetOtherEdgeFace(A2, F2);
    // Checked before anything moves, so a mesh with broken links is left
    // as it was.
    if (GetEdgePositionInFace(acrossA1, A1) < 0 || GetEdgePositionInFace(acrossA2, A2) < 0)
        throw Exception("did not replace edge");

    // G keeps only the collapsing edge; every other edge moves to K.
    TMeshIncidenceItem* item = GetIncidenceHead(G);
    TMeshIncidenceItem* own = nullptr;
    while (item != nullptr) {
        // Read before the item is relinked, because putting it in front of K's list overwrites its
        // Next.
        TMeshIncidenceItem* next = item->Next;
        TMeshEdge* e = item->Edge;
        if (e == Edge) {
            own = item;
        } else {
            // The list item itself is reused. The list heads are found through the node's tag, so
            // node tags must stay untouched while the incidence lists are in use.
            item->Next = GetIncidenceHead(K);
            FIncidenceHeads.Put(K->Tag, item);
            if (e->Node1 == G)
                e->Node1 = K;
            if (e->Node2 == G)
                e->Node2 = K;
            if (UpdateMovedEdges) {
                // The edge leaves the queue before its cost changes and returns afterwards, so the
                // queue never holds it under a cost that changed in place.
                if (Queue != nullptr)
                    Queue->Remove(e->Index, false);
                SetStoredCost(e, GetEdgeLength(e));
                if (Queue != nullptr)
                    Queue->Insert(e, e->Index);
            }
        }
        item = next;
    }
    // The item of Edge may still point into the items that now belong to K. Cutting it leaves a
    // list for G that holds Edge alone, and callers that walk G's list afterwards rely on that.
    if (own != nullptr)
        own->Next = nullptr;
    FIncidenceHeads.Put(G->Tag, own);

    // F1 and F2 are taken off B1 and B2 first, which frees the place on each edge that the face
    // across then takes. Each kept edge has two faces again at the end.
    FBasicMesh->UnlinkFaceFromEdge(F1, B1);
    FBasicMesh->UnlinkFaceFromEdge(F2, B2);
    FBasicMesh->UnlinkFaceFromEdge(acrossA1, A1);
    FBasicMesh->LinkFaceToEdge(acrossA1, B1);
    ReplaceFaceEdge(acrossA1, A1, B1);
    FBasicMesh->UnlinkFaceFromEdge(acrossA2, A2);
    FBasicMesh->LinkFaceToEdge(acrossA2, B2);
    ReplaceFaceEdge(acrossA2, A2, B2);
    for (TMeshEdge* e : {A1, A2, Edge}) {
        FBasicMesh->UnlinkFaceFromEdge(F1, e);
        FBasicMesh->UnlinkFaceFromEdge(F2, e);
    }
}

// Tries both ends as the common position. Returns 0 to keep the position of Node1 and 1 for that
// of Node2, with the error of that choice in Error.
int32_t TQGM_Mesh_Advanced::ChooseCollapsePosition(TMeshEdge* Edge, float& Error)
{
    float cost[2] = {0.0f, 0.0f};
    for (int k = 0; k < 2; ++k) {
        TMeshNode* moving = k == 0 ? Edge->Node1 : Edge->Node2;
        TMeshNode* target = k == 0 ? Edge->Node2 : Edge->Node1;
        const TVec m = Pos(moving);
        const TVec t = Pos(target);
        // A fresh stamp for each end marks the visited faces without clearing any tags. It works
        // because the collapse passes start with tags of 0 and a stamp of 1.
        ++VisitStamp;
        double sum = 0.0;
        for (TMeshIncidenceItem* item = GetIncidenceHead(moving); item != nullptr; item = item->Next) {
            if (item->Edge == Edge)
                continue;
            for (TMeshFace* f : {item->Edge->Face1, item->Edge->Face2}) {
                if (f == nullptr || f->Tag == VisitStamp)
                    continue;
                f->Tag = VisitStamp;
                TMeshNode* v[3];
                GetFaceNodes(f, v[0], v[1], v[2]);
                // The two corners after the moving one are taken in loop order, so the normals
                // before and after have the same sense and can be compared.
                const int i = v[0] == moving ? 0 : (v[1] == moving ? 1 : (v[2] == moving ? 2 : -1));
                if (i < 0)
                    throw Exception("invalid face volume");
                const TVec p = Pos(v[(i + 1) % 3]);
                const TVec q = Pos(v[(i + 2) % 3]);
                // Volume of the tetrahedron swept by the face. With the moving node at the origin,
                // the others at (1,0,0) and (0,1,0) and the target at (0,0,3) it is 3 / 6 = 0.5.
                // The two faces that vanish have the target as a corner, so they add no volume
                // and, with a zero normal afterwards, no flip penalty.
                sum += std::fabs(Dot(Cross(Sub(p, m), Sub(q, m)), Sub(t, m))) / 6.0;
                const TVec before = UnitOrAsIs(TriangleNormal(m, p, q));
                const TVec after = UnitOrAsIs(TriangleNormal(t, p, q));
                if (Dot(before, after) < FlipDot)
                    sum += FlipPenalty;
            }
        }
        cost[k] = static_cast<float>(sum);
    }
    // cost[0] belongs to moving Node1 onto Node2, so when it is smaller the result is 1, the
    // position of Node2. On a tie Node1 keeps its place.
    if (!(cost[0] < cost[1])) {
        Error = cost[1];
        return 0;
    }
    Error = cost[0];
    return 1;
}

// Merges the ends of Edge at the position with the smaller volume error. When the shape check
// fails or the error exceeds MaxError it returns false before anything is changed.
bool TQGM_Mesh_Advanced::CollapseEdge(TMeshEdge* Edge, TPriorityQueue* Queue, float MaxError,
                                      const TMeshEdgeChangedCallback& OnEdgeChanged)
{
    TMeshFace *f1, *f2;
    TMeshEdge *a1, *b1, *a2, *b2;
    TMeshNode *g, *k;
    if (!CheckCollapse(Edge, f1, f2, a1, b1, a2, b2, g, k))
        return false;
    float error;
    const int32_t choice = ChooseCollapsePosition(Edge, error);
    if (error > MaxError)
        return false;
    const TMeshNode* source = choice == 0 ? Edge->Node1 : Edge->Node2;
    const float x = source->X, y = source->Y, z = source->Z;
    // K gets its position before the rewiring, because RewireCollapse measures the moved edges.
    k->X = x;
    k->Y = y;
    k->Z = z;
    RewireCollapse(Edge, f1, f2, a1, b1, a2, b2, g, k, Queue, true);
    // By now the list of K also holds A1 and A2, and that of G holds Edge. They all leave the
    // queue before the deletions, so it keeps no entry for a deleted edge.
    if (Queue != nullptr) {
        for (TMeshNode* node : {g, k})
            for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr; item = item->Next)
                Queue->Remove(item->Edge->Index, false);
    }
    DeleteEdge(a1);
    DeleteEdge(a2);
    DeleteFace(f1);
    DeleteFace(f2);
    DeleteEdge(Edge);
    DeleteNode(g);
    // Each remaining edge of K has a new length or new neighbours. The callback stores the new
    // cost first, since the insertion orders the edge by it. Edges that were not queued before can
    // enter here.
    for (TMeshIncidenceItem* item = GetIncidenceHead(k); item != nullptr; item = item->Next) {
        if (OnEdgeChanged)
            OnEdgeChanged(item->Edge);
        if (Queue != nullptr)
            Queue->Insert(item->Edge, item->Edge->Index);
    }
    return true;
}

// Collapses short edges, shortest first, until the live face count reaches the target or the queue
// runs out. Lengths are the keys; MaxError limits the volume error of each single collapse.
void TQGM_Mesh_Advanced::CollapseShortEdges(TPackedBitArray* Selection, int32_t TargetFaceCount, float MaxError,
                                            float MaxLength, const TProgressCallback& Progress)
{
    const int32_t start = GetLiveFaceCount();
    // ChooseCollapsePosition raises the stamp before each use, so its first stamp is 2 and no face
    // tag of 0 can look visited.
    VisitStamp = 1;
    SetFaceTags(0);
    int32_t target = TargetFaceCount <= MinTargetFaces ? MinTargetFaces : TargetFaceCount;
    TPriorityQueue queue(StoredCost, TPriorityQueueTieOrder::ptoId);
    const int32_t edges = GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        const float length = GetEdgeLength(e);
        if (!(length <= MaxLength))
            continue;
        if (Selection != nullptr && !SelectionHasFace(Selection, e->Face1) && !SelectionHasFace(Selection, e->Face2))
            continue;
        SetStoredCost(e, length);
        queue.Insert(e, e->Index);
    }
    // The live count covers the whole mesh, so the unselected faces are added to the target. With
    // 1000 faces, 300 of them selected, and a request for 100, the loop stops at 800.
    if (Selection != nullptr) {
        const int32_t faces = GetFaceCount();
        for (int32_t i = 0; i < faces; ++i) {
            const TMeshFace* f = GetFace(i);
            if (IsFaceLive(f) && !Selection->GetBit(static_cast<uint32_t>(f->Index)))
                ++target;
        }
    }
    const TMeshEdgeChangedCallback storeLength = [](TMeshEdge* e) { SetStoredCost(e, GetEdgeLength(e)); };
    int32_t iteration = 0;
    int32_t reported = -1;
    while (TMeshEdge* top = static_cast<TMeshEdge*>(queue.GetTop())) {
        // The edge leaves the queue before the attempt. If the collapse is refused it is not tried
        // again until a collapse beside it puts it back.
        queue.Remove(top->Index, true);
        if (IsEdgeLive(top)) {
            const float length = GetEdgeLength(top);
            SetStoredCost(top, length);
            CollapseEdge(top, &queue, MaxError, storeLength);
            if (length > MaxLength)
                break;
        }
        const int32_t live = GetLiveFaceCount();
        if (live <= target)
            break;
        // The iterations count attempts, refused ones included, and a percentage is passed on only
        // when it differs from the last one.
        if (iteration % ProgressInterval == 0 && Progress) {
            const int32_t percent = CollapsePercentage(start, live, target);
            if (percent != reported) {
                reported = percent;
                Progress(percent, std::string());
            }
        }
        ++iteration;
    }
}

bool TQGM_Mesh_Advanced::CollapseEdgeTo(TMeshEdge* Edge, TPriorityQueue* Queue, bool FastUpdate,
                                        const TVector3f& Position, float Tolerance, float LongestEdge)
{
    return CollapseEdgeToQueue(Edge, Queue, FastUpdate, Position, Tolerance, LongestEdge);
}

// Collapses Edge to a position the caller has worked out. With TCostHeap the new costs come from
// the memo, with TPriorityQueue from the direct walk. False means that CheckCollapse refused and
// nothing changed.
template <typename TQueue>
bool TQGM_Mesh_Advanced::CollapseEdgeToQueue(TMeshEdge* Edge, TQueue* Queue, bool FastUpdate,
                                             const TVector3f& Position, float Tolerance, float LongestEdge)
{
    TMeshFace *f1, *f2;
    TMeshEdge *a1, *b1, *a2, *b2;
    TMeshNode *g, *k;
    if (!CheckCollapse(Edge, f1, f2, a1, b1, a2, b2, g, k))
        return false;
    // Read while the edge still exists; the fast update needs it after the deletion.
    const float cost = GetStoredCost(Edge);
    k->X = Position.x;
    k->Y = Position.y;
    k->Z = Position.z;
    // Costs are quadric costs here, so the rewiring must not overwrite them with lengths.
    RewireCollapse(Edge, f1, f2, a1, b1, a2, b2, g, k, nullptr, false);
    if (Queue != nullptr) {
        // After the rewiring the list of G holds only the collapsed edge, so the fast update takes
        // nothing else out of the queue. The full update also clears the ring of K, including A1
        // and A2, before they are deleted.
        if (FastUpdate) {
            for (TMeshIncidenceItem* item = GetIncidenceHead(g); item != nullptr; item = item->Next)
                Unqueue(Queue, item->Edge);
        } else {
            for (TMeshNode* node : {g, k})
                for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr; item = item->Next)
                    Unqueue(Queue, item->Edge);
        }
    }
    DeleteEdge(a1);
    DeleteEdge(a2);
    DeleteFace(f1);
    DeleteFace(f2);
    DeleteEdge(Edge);
    DeleteNode(g);
    constexpr bool memo = std::is_same_v<TQueue, TCostHeap>;
    // The stored face terms and face lists describe the mesh before the collapse. They have to be
    // dropped before the first edge is costed again, and also when there is no queue.
    if constexpr (memo)
        NewQuadricGeneration();
    if (Queue == nullptr)
        return true;
    auto recost = [&](TMeshEdge* e) {
        Unqueue(Queue, e);
        if constexpr (memo)
            ComputeQuadricCostMemo(e, Tolerance, LongestEdge);
        else
            ComputeQuadricCost(e, Tolerance, LongestEdge);
        Enqueue(Queue, e);
    };
    if (FastUpdate) {
        // The edges that moved from G stay queued under their old keys; a
        // deleted one among them is dropped when it comes to the top. On a
        // finely and evenly sampled surface this is what lets one node
        // gather fans of a hundred and more edges: once its faces spread
        // enough for the quadric to be solved, a collapse costs 1.0 plus a
        // tiny error, stays below the re-costing limit, and the old, cheap
        // keys of its edges keep bringing them to the top first. Re-costing
        // the ring after every collapse (the full update, or this one with
        // the limit at 0) keeps the degree near the input's.
        if (cost > FastUpdateCostLimit)
            for (TMeshIncidenceItem* item = GetIncidenceHead(k); item != nullptr; item = item->Next)
                recost(item->Edge);
    } else {
        // An edge between two neighbours of K is met twice; the second
        // re-costing would give the same key again, so it is skipped.
        if (FEdgeMarks.size() < static_cast<size_t>(GetEdgeCount()))
            FEdgeMarks.resize(static_cast<size_t>(GetEdgeCount()), 0);
        // A new number makes all older marks stale at once. When the counter wraps to 0 the marks
        // are cleared, since an old one could otherwise equal a new number.
        if (++FEdgeMark == 0) {
            std::fill(FEdgeMarks.begin(), FEdgeMarks.end(), 0);
            FEdgeMark = 1;
        }
        // The cost of an edge depends on the faces around both its ends, so moving K changes the
        // cost of each edge at each neighbour of K. The edges of K itself are met through the
        // lists of those neighbours.
        for (TMeshIncidenceItem* item = GetIncidenceHead(k); item != nullptr; item = item->Next) {
            TMeshNode* w = OtherNode(item->Edge, k);
            for (TMeshIncidenceItem* far = GetIncidenceHead(w); far != nullptr; far = far->Next) {
                uint32_t& mark = FEdgeMarks[static_cast<size_t>(far->Edge->Index)];
                if (mark == FEdgeMark)
                    continue;
                mark = FEdgeMark;
                recost(far->Edge);
            }
        }
    }
    return true;
}

// Sums the plane quadrics of the faces around both ends, then lets SolveQuadric choose the
// position and store the cost. The first walk sets the face tags to -1 and the second turns each
// into 1, so a face reached over several edges is added once.
TVector3f TQGM_Mesh_Advanced::ComputeQuadricCost(TMeshEdge* Edge, float Tolerance, float LongestEdge)
{
    TMeshNode* n1 = Edge->Node1;
    TMeshNode* n2 = Edge->Node2;
    FScratchFaces.clear();
    for (TMeshNode* node : {n1, n2})
        for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr; item = item->Next)
            for (TMeshFace* f : {item->Edge->Face1, item->Edge->Face2})
                if (f != nullptr)
                    f->Tag = -1;
    double q[4][4] = {};
    for (TMeshNode* node : {n1, n2})
        for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr; item = item->Next)
            for (TMeshFace* f : {item->Edge->Face1, item->Edge->Face2}) {
                if (f == nullptr || f->Tag != -1)
                    continue;
                f->Tag = 1;
                TQuadricFace face;
                GetFaceNodes(f, face.V[0], face.V[1], face.V[2]);
                const TVec a = Pos(face.V[0]);
                const TVec n = UnitOrAsIs(TriangleNormal(a, Pos(face.V[1]), Pos(face.V[2])));
                face.N[0] = n.x;
                face.N[1] = n.y;
                face.N[2] = n.z;
                FScratchFaces.push_back(face);
                // The plane through the face as unit normal and offset. Its products with itself
                // go into the upper triangle only; SolveQuadric mirrors them.
                const double plane[4] = {n.x, n.y, n.z, -Dot(n, a)};
                for (int r = 0; r < 4; ++r)
                    for (int c = r; c < 4; ++c)
                        q[r][c] += plane[r] * plane[c];
            }
    return SolveQuadric(Edge, q, Tolerance, LongestEdge, [&](const TVec& Position) {
        double penalty = 0.0;
        for (const TQuadricFace& face : FScratchFaces) {
            int moving = -1;
            int hits = 0;
            for (int j = 0; j < 3; ++j)
                if (face.V[j]->Tag == n1->Tag || face.V[j]->Tag == n2->Tag) {
                    moving = j;
                    ++hits;
                }
            // A face with both ends of the edge disappears in the collapse, so it cannot flip. The
            // remaining faces are tested with their one moving corner at the new position.
            if (hits != 1)
                continue;
            TVec p[3] = {Pos(face.V[0]), Pos(face.V[1]), Pos(face.V[2])};
            p[moving] = Position;
            penalty += FlipPenaltyOf(face.N, p);
        }
        return penalty;
    });
}

// ---- memo of the quadric terms ----------------------------------------------
// A collapse changes the faces around one node; the twenty to two hundred
// edges re-costed after it share most of their faces. Each face's plane terms
// and each node's face list are worked out once per mesh state and summed from
// compact records, in the order the direct walk visits them, so every sum and
// every cost keeps its bits.

void TQGM_Mesh_Advanced::FreeQuadricMemo()
{
    // Swapping with empty vectors gives the memory back, which clear() would not have to do.
    std::vector<TQuadricTerms>().swap(FQuadricFaces);
    std::vector<int32_t>().swap(FQuadricNodeFaces);
    std::vector<TQuadricTerms*>().swap(FQuadricEdgeFaces);
    std::vector<TQuadricSlot>().swap(FQuadricFaceSlots);
    std::vector<TQuadricSlot>().swap(FQuadricNodeSlots);
    FQuadricGeneration = 0;
}

// Raising the number makes every slot stale without visiting it. Generation 0 means never filled,
// so on a wrap the slots are reset and counting restarts at 1.
void TQGM_Mesh_Advanced::NewQuadricGeneration()
{
    FQuadricFaces.clear();
    FQuadricNodeFaces.clear();
    if (++FQuadricGeneration == 0) {
        std::fill(FQuadricFaceSlots.begin(), FQuadricFaceSlots.end(), TQuadricSlot{0, 0});
        std::fill(FQuadricNodeSlots.begin(), FQuadricNodeSlots.end(), TQuadricSlot{0, 0});
        FQuadricGeneration = 1;
    }
}

// Mark 0 is kept for new records, so a face that was just added never looks visited.
uint32_t TQGM_Mesh_Advanced::NewQuadricMark()
{
    if (++FQuadricMark == 0) {
        for (TQuadricTerms& t : FQuadricFaces)
            t.Mark = 0;
        FQuadricMark = 1;
    }
    return FQuadricMark;
}

// Returns the position of the face's record, worked out at the first request in a generation and
// reused after that. The face and its nodes must not change within a generation.
int32_t TQGM_Mesh_Advanced::QuadricFaceSlot(TMeshFace* Face)
{
    const size_t index = static_cast<size_t>(Face->Index);
    // Slots are found by face index; an index beyond the table extends it with empty slots.
    if (index >= FQuadricFaceSlots.size())
        FQuadricFaceSlots.resize(index + 1, TQuadricSlot{0, 0});
    TQuadricSlot& slot = FQuadricFaceSlots[index];
    if (slot.Generation == FQuadricGeneration)
        return slot.Slot;
    // The direct walk leaves 1 in the tag of every face it met.
    Face->Tag = 1;
    TMeshNode* v[3];
    GetFaceNodes(Face, v[0], v[1], v[2]);
    TQuadricTerms t;
    // The tags and coordinates of the corners are copied, so the penalty can be worked out later
    // without going back to the nodes.
    for (int j = 0; j < 3; ++j) {
        t.Tag[j] = v[j]->Tag;
        t.P[j][0] = v[j]->X;
        t.P[j][1] = v[j]->Y;
        t.P[j][2] = v[j]->Z;
    }
    t.Mark = 0;
    const TVec a = {t.P[0][0], t.P[0][1], t.P[0][2]};
    const TVec n = UnitOrAsIs(TriangleNormal(a, {t.P[1][0], t.P[1][1], t.P[1][2]}, {t.P[2][0], t.P[2][1], t.P[2][2]}));
    t.N[0] = n.x;
    t.N[1] = n.y;
    t.N[2] = n.z;
    const double plane[4] = {n.x, n.y, n.z, -Dot(n, a)};
    // Ten products in row order from the diagonal on. ComputeQuadricCostMemo unpacks them with the
    // same loops, so both must keep this order.
    int k = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = r; c < 4; ++c)
            t.Q[k++] = plane[r] * plane[c];
    // The slot takes the current size as its number, so it has to be set before the record is
    // appended.
    slot = {FQuadricGeneration, static_cast<int32_t>(FQuadricFaces.size())};
    FQuadricFaces.push_back(t);
    return slot.Slot;
}

// Returns an offset into the shared list and not a pointer, because later lists can make the
// vector move.
int32_t TQGM_Mesh_Advanced::QuadricNodeFaces(TMeshNode* Node)
{
    const size_t index = static_cast<size_t>(Node->Tag);
    if (index >= FQuadricNodeSlots.size())
        FQuadricNodeSlots.resize(index + 1, TQuadricSlot{0, 0});
    if (FQuadricNodeSlots[index].Generation == FQuadricGeneration)
        return FQuadricNodeSlots[index].Slot;
    // A count, then the node's faces in first-visit order.
    const int32_t begin = static_cast<int32_t>(FQuadricNodeFaces.size());
    FQuadricNodeFaces.push_back(0);
    const uint32_t mark = NewQuadricMark();
    for (TMeshIncidenceItem* item = GetIncidenceHead(Node); item != nullptr; item = item->Next)
        for (TMeshFace* f : {item->Edge->Face1, item->Edge->Face2}) {
            if (f == nullptr)
                continue;
            const int32_t s = QuadricFaceSlot(f);
            // The record is looked up by number each time, since QuadricFaceSlot may have appended
            // to the vector and moved it.
            if (FQuadricFaces[static_cast<size_t>(s)].Mark == mark)
                continue;
            FQuadricFaces[static_cast<size_t>(s)].Mark = mark;
            FQuadricNodeFaces.push_back(s);
        }
    // The place held at the front receives the count. A list of six faces that starts at 0 ends
    // with size 7, giving 7 - 0 - 1 = 6, and the next list starts at 7.
    FQuadricNodeFaces[static_cast<size_t>(begin)] = static_cast<int32_t>(FQuadricNodeFaces.size()) - begin - 1;
    FQuadricNodeSlots[index] = {FQuadricGeneration, begin};
    return begin;
}

TVector3f TQGM_Mesh_Advanced::ComputeQuadricCostMemo(TMeshEdge* Edge, float Tolerance, float LongestEdge)
{
    TMeshNode* n1 = Edge->Node1;
    TMeshNode* n2 = Edge->Node2;
    // Both lists are built before any pointer into the vectors is taken. Building the second one
    // may still append to them and invalidate such pointers.
    const int32_t list1 = QuadricNodeFaces(n1);
    const int32_t list2 = QuadricNodeFaces(n2);
    // The faces of both lists, those of the first node first, each once.
    FQuadricEdgeFaces.clear();
    // Building the lists used marks of its own, so a new one is needed here to drop the faces that
    // both ends share.
    const uint32_t mark = NewQuadricMark();
    for (int32_t list : {list1, list2}) {
        const int32_t* s = FQuadricNodeFaces.data() + list;
        const int32_t count = *s++;
        for (int32_t i = 0; i < count; ++i) {
            TQuadricTerms& t = FQuadricFaces[static_cast<size_t>(s[i])];
            if (t.Mark == mark)
                continue;
            t.Mark = mark;
            FQuadricEdgeFaces.push_back(&t);
        }
    }
    double q[4][4] = {};
    for (const TQuadricTerms* t : FQuadricEdgeFaces) {
        int k = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = r; c < 4; ++c)
                q[r][c] += t->Q[k++];
    }
    const int32_t tag1 = n1->Tag;
    const int32_t tag2 = n2->Tag;
    return SolveQuadric(Edge, q, Tolerance, LongestEdge, [&](const TVec& Position) {
        double penalty = 0.0;
        for (const TQuadricTerms* t : FQuadricEdgeFaces) {
            int moving = -1;
            int hits = 0;
            for (int j = 0; j < 3; ++j)
                if (t->Tag[j] == tag1 || t->Tag[j] == tag2) {
                    moving = j;
                    ++hits;
                }
            if (hits != 1)
                continue;
            TVec p[3] = {{t->P[0][0], t->P[0][1], t->P[0][2]},
                         {t->P[1][0], t->P[1][1], t->P[1][2]},
                         {t->P[2][0], t->P[2][1], t->P[2][2]}};
            p[moving] = Position;
            penalty += FlipPenaltyOf(t->N, p);
        }
        return penalty;
    });
}

// Collapses edges in the order of their quadric cost until the target face count is reached or no
// queued edge is left. The steps depend on each other: tags and memo are reset, the longest edge
// is found, all candidates are costed, and only then does collapsing start.
void TQGM_Mesh_Advanced::ReduceTriangles(TPackedBitArray* Selection, int32_t TargetFaceCount, float MaxError,
                                         float MaxLength, const TProgressCallback& Progress, bool FastUpdate,
                                         const TCalculationCheckIfTerminatedCallback& Cancel)
{
    const int32_t start = GetLiveFaceCount();
    VisitStamp = 1;
    SetFaceTags(0);
    int32_t target = TargetFaceCount <= MinTargetFaces ? MinTargetFaces : TargetFaceCount;
    const float tolerance = QuadricTolerance;
    // Solved positions have a base of 1.0, so for them MaxError limits penalty and error together.
    // With MaxError 0.5 the limit is 1.5: a solved edge may add less than 0.5, while a midpoint
    // edge with base 0.25 may add less than 1.25.
    const float stopCost = MaxError + 1.0f;

    const int32_t edges = GetEdgeCount();
    auto candidate = [&](const TMeshEdge* e) {
        return IsEdgeLive(e) && (Selection == nullptr || SelectionHasFace(Selection, e->Face1) ||
                                 SelectionHasFace(Selection, e->Face2));
    };
    // The longest candidate scales the base cost of midpoint collapses. It includes edges above
    // MaxLength, which are not queued, and stays fixed for the whole run so that costs remain
    // comparable.
    float longest = 0.0f;
    for (int32_t i = 0; i < edges; ++i) {
        const TMeshEdge* e = GetEdge(i);
        if (candidate(e))
            longest = std::max(longest, GetEdgeLength(e));
    }
    // The memo lives for this call only, also when it is cancelled.
    struct TMemoScope {
        TQGM_Mesh_Advanced* Mesh;
        ~TMemoScope() { Mesh->FreeQuadricMemo(); }
    } memoScope{this};
    FQuadricFaceSlots.assign(static_cast<size_t>(GetFaceCount()), TQuadricSlot{0, 0});
    FQuadricNodeSlots.assign(static_cast<size_t>(GetNodeCount()), TQuadricSlot{0, 0});
    // All slots were just filled with generation 0, so the step to 1 makes every one of them count
    // as empty.
    FQuadricGeneration = 0;
    NewQuadricGeneration();
    TCostHeap queue;
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (!candidate(e) || !(GetEdgeLength(e) <= MaxLength))
            continue;
        // Nothing changes in this pass; the memo is only kept small.
        if (FQuadricFaces.size() >= MemoFlushFaces)
            NewQuadricGeneration();
        // Only the cost is needed for the queue. The position is worked out again when the edge
        // comes up, because the mesh around it may have changed by then.
        ComputeQuadricCostMemo(e, tolerance, longest);
        Enqueue(&queue, e);
    }
    if (Selection != nullptr) {
        const int32_t faces = GetFaceCount();
        for (int32_t i = 0; i < faces; ++i) {
            const TMeshFace* f = GetFace(i);
            if (IsFaceLive(f) && !Selection->GetBit(static_cast<uint32_t>(f->Index)))
                ++target;
        }
    }
    int32_t iteration = 0;
    int32_t reported = -1;
    while (TMeshEdge* top = static_cast<TMeshEdge*>(queue.GetTop())) {
        queue.Remove(top->Index);
        // An edge at or above the limit is dropped, but the loop goes on with the rest. The
        // liveness check is needed because the fast update leaves deleted edges queued.
        if (GetStoredCost(top) < stopCost && IsEdgeLive(top)) {
            const TVector3f position = ComputeQuadricCostMemo(top, tolerance, longest);
            // The line above stored a fresh cost. After a fast update it can be higher than the
            // old key that brought the edge to the top, so the limit is tested again.
            if (GetStoredCost(top) < stopCost)
                CollapseEdgeToQueue(top, &queue, FastUpdate, position, tolerance, longest);
        }
        const int32_t live = GetLiveFaceCount();
        if (live <= target)
            break;
        if (iteration % ProgressInterval == 0 && Progress) {
            const int32_t percent = CollapsePercentage(start, live, target);
            if (percent != reported) {
                reported = percent;
                Progress(percent, std::string());
            }
            // A cancel falls between two collapses, so the links of the mesh are complete, but the
            // collapses made so far remain.
            if (Cancel && Cancel())
                throw ECalculationTerminated();
        }
        ++iteration;
    }
}

// ---- smoothing ------------------------------------------------------------------------

void TQGM_Mesh_Advanced::CollectSmoothingNodes(TPackedBitArray* Selection, std::vector<TMeshNode*>& Nodes)
{
    // A node qualifies when it has at least two edges and every face at its edges is selected, so
    // the nodes on the rim of a selection stay where they are. A null selection excludes no face.
    const int32_t n = GetNodeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshNode* node = GetNode(i);
        int32_t degree = 0;
        bool inside = true;
        for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr && inside; item = item->Next) {
            const TMeshEdge* e = item->Edge;
            ++degree;
            for (const TMeshFace* f : {e->Face1, e->Face2})
                if (f != nullptr && Selection != nullptr && !Selection->GetBit(static_cast<uint32_t>(f->Index)))
                    inside = false;
        }
        if (inside && degree >= 2)
            Nodes.push_back(node);
    }
}

// Moves each node all the way to the average of its neighbours, once per iteration. Neighbours at
// x = 0, 3 and 6 put the node at x = 3.
void TQGM_Mesh_Advanced::SmoothNodes(int32_t Iterations, TPackedBitArray* Selection)
{
    std::vector<TMeshNode*> nodes;
    if (Selection != nullptr) {
        CollectSmoothingNodes(Selection, nodes);
    } else {
        const int32_t n = GetNodeCount();
        nodes.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            nodes.push_back(GetNode(i));
    }
    // The new positions are collected first and written after the loop, so each node sees its
    // neighbours as they were before the pass and the node order does not affect the result.
    std::vector<TVec> moved;
    for (int32_t it = 0; it < Iterations; ++it) {
        moved.clear();
        size_t kept = 0;
        for (TMeshNode* node : nodes) {
            TVec sum{0.0, 0.0, 0.0};
            int32_t count = 0;
            for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr; item = item->Next) {
                sum = Add(sum, Pos(OtherNode(item->Edge, node)));
                ++count;
            }
            if (count == 0)
                continue;
            // The list is compacted in place. The write position never passes the read position,
            // so nodes without edges drop out while the loop is still running.
            nodes[kept++] = node;
            moved.push_back(Scale(sum, 1.0 / count));
        }
        nodes.resize(kept);
        for (size_t i = 0; i < kept; ++i)
            SetPos(nodes[i], moved[i]);
    }
}

// Splits a strength into passes and a step for each. In mode 1 a strength of 2.5 gives 4 passes of
// 0.625 and in mode 2 it gives 8 passes of 0.3125; 0.7 gives 2 passes of 0.35, and 0.3 stays a
// single pass.
void TQGM_Mesh_Advanced::GetSmoothingPasses(int32_t Mode, double Strength, int32_t& PassCount, double& Step)
{
    const bool lengthWeighted = Mode == 2 || Mode == 4;
    if (Strength >= 1.0) {
        const double passes = std::trunc(Strength) * (lengthWeighted ? 4.0 : 2.0);
        // Compared as double before the cast, because converting a value outside the range of
        // int32_t is undefined.
        PassCount = passes < static_cast<double>(std::numeric_limits<int32_t>::max())
                        ? static_cast<int32_t>(passes)
                        : std::numeric_limits<int32_t>::max();
        Step = Strength / PassCount;
    } else if (Strength >= 0.5) {
        PassCount = 2;
        Step = Strength / 2.0;
    } else {
        PassCount = 1;
        Step = Strength;
    }
}

// Sums the absolute volumes of the tetrahedra between each face and one reference corner, taken
// from the first live face. The absolute value makes it independent of the face orientation. It
// equals the enclosed volume for a closed convex surface; SmoothNodesEx uses only the ratio of two
// such sums. Without live faces it is 0.
double TQGM_Mesh_Advanced::VolumeMeasure()
{
    double sum = 0.0;
    bool haveReference = false;
    TVec r{0.0, 0.0, 0.0};
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        if (!haveReference) {
            r = Pos(v[0]);
            haveReference = true;
        }
        const TVec a = Pos(v[0]);
        sum += std::fabs(Dot(Cross(Sub(Pos(v[1]), a), Sub(Pos(v[2]), a)), Sub(r, a))) / 6.0;
    }
    return sum;
}

// Plain average of the node positions, not weighted by area, so densely sampled regions pull it
// towards them. Without nodes it is the origin.
TVector3f TQGM_Mesh_Advanced::Centroid()
{
    const int32_t n = GetNodeCount();
    TVec sum{0.0, 0.0, 0.0};
    for (int32_t i = 0; i < n; ++i)
        sum = Add(sum, Pos(GetNode(i)));
    if (n > 0)
        sum = Scale(sum, 1.0 / n);
    return {static_cast<float>(sum.x), static_cast<float>(sum.y), static_cast<float>(sum.z)};
}

// Smooths in passes with a limited step and can scale the moved nodes to restore the volume. Modes
// 2 and 4 weight by edge length, modes from 3 up use the second-order step. With AllNodes the
// selection is ignored.
void TQGM_Mesh_Advanced::SmoothNodesEx(TPackedBitArray* Selection, bool PreserveVolume,
                                       const TCalculationCheckIfTerminatedCallback& Cancel,
                                       const TProgressCallback& Progress, int32_t Mode, bool AllNodes, double Strength)
{
    if (!std::isfinite(Strength))
        return;
    const bool lengthWeighted = Mode == 2 || Mode == 4;
    const bool secondOrder = Mode >= 3;
    int32_t passes;
    double step;
    GetSmoothingPasses(Mode, Strength, passes, step);

    std::vector<TMeshNode*> nodes;
    const int32_t nodeCount = GetNodeCount();
    if (AllNodes) {
        nodes.reserve(static_cast<size_t>(nodeCount));
        for (int32_t i = 0; i < nodeCount; ++i)
            nodes.push_back(GetNode(i));
    } else {
        CollectSmoothingNodes(Selection, nodes);
    }
    // Start positions by node index, for the centroid of the nodes that end
    // up moved.
    std::vector<TVec> start;
    double v0 = 0.0;
    if (PreserveVolume) {
        v0 = VolumeMeasure();
        start.resize(static_cast<size_t>(nodeCount));
        for (int32_t i = 0; i < nodeCount; ++i)
            start[static_cast<size_t>(i)] = Pos(GetNode(i));
    }

    // These tables and the start positions are read by node tag but sized by node count, so each
    // tag has to be the node's index.
    std::vector<TVec> laplacian(static_cast<size_t>(nodeCount));
    std::vector<uint8_t> hasLaplacian(static_cast<size_t>(nodeCount));
    std::vector<TVec> moved;
    auto computeLaplacian = [&](TMeshNode* v) {
        const size_t i = static_cast<size_t>(v->Tag);
        const TVec p = Pos(v);
        TVec sum{0.0, 0.0, 0.0};
        double weights = 0.0;
        int32_t count = 0;
        for (TMeshIncidenceItem* item = GetIncidenceHead(v); item != nullptr; item = item->Next) {
            const TVec d = Sub(Pos(OtherNode(item->Edge, v)), p);
            if (lengthWeighted) {
                // Lengths below 1 count as 1, so coinciding nodes cause no division by 0. For
                // neighbours at x = 2 and x = -4 of a node at 0, the weighted terms are 1 and -1
                // and cancel, whereas the plain average would pull the node to -1.
                const double lambda = std::max(static_cast<double>(GetEdgeLength(item->Edge)), 1.0);
                sum = Add(sum, Scale(d, 1.0 / lambda));
                weights += lambda;
            } else {
                sum = Add(sum, d);
            }
            ++count;
        }
        hasLaplacian[i] = count > 0;
        if (count == 0)
            laplacian[i] = {0.0, 0.0, 0.0};
        else
            laplacian[i] = lengthWeighted ? Scale(sum, 2.0 / weights) : Scale(sum, 1.0 / count);
    };

    int32_t reported = -1;
    for (int32_t it = 1; it <= passes; ++it) {
        // The second-order step reads the Laplacians of the neighbours, which need not be among
        // the nodes to move, so it needs them for the whole mesh. The first-order step reads only
        // the node's own.
        if (secondOrder) {
            for (int32_t i = 0; i < nodeCount; ++i)
                computeLaplacian(GetNode(i));
        } else {
            for (TMeshNode* v : nodes)
                computeLaplacian(v);
        }
        moved.clear();
        size_t kept = 0;
        for (TMeshNode* v : nodes) {
            const size_t i = static_cast<size_t>(v->Tag);
            TVec next;
            if (!secondOrder) {
                if (!hasLaplacian[i])
                    continue;
                next = Add(Pos(v), Scale(laplacian[i], step));
            } else {
                TVec sum{0.0, 0.0, 0.0};
                int32_t count = 0;
                for (TMeshIncidenceItem* item = GetIncidenceHead(v); item != nullptr; item = item->Next) {
                    const size_t w = static_cast<size_t>(OtherNode(item->Edge, v)->Tag);
                    if (!hasLaplacian[w])
                        continue;
                    // Averages how far the neighbours' Laplacians differ from the node's own.
                    // Where they are all equal the node stays put, so evenly curved regions keep
                    // their shape. With a value of 1 here and 0 at all neighbours the average is
                    // -1, and the node moves by one step along its own Laplacian.
                    sum = Add(sum, Sub(laplacian[w], laplacian[i]));
                    ++count;
                }
                if (count == 0)
                    continue;
                next = Sub(Pos(v), Scale(Scale(sum, 1.0 / count), step));
            }
            nodes[kept++] = v;
            moved.push_back(next);
        }
        nodes.resize(kept);
        // Written only after all nodes of the pass are worked out, so the pass does not depend on
        // their order.
        for (size_t i = 0; i < kept; ++i)
            SetPos(nodes[i], moved[i]);
        if (Progress) {
            const int32_t percent = static_cast<int32_t>(static_cast<int64_t>(it) * 100 / passes);
            if (percent != reported) {
                reported = percent;
                Progress(percent, std::string());
            }
            // Thrown after a complete pass: the nodes keep the positions reached so far, and the
            // volume correction below is not applied.
            if (Cancel && Cancel())
                throw ECalculationTerminated();
        }
    }

    if (!PreserveVolume || nodes.empty())
        return;
    const double v1 = VolumeMeasure();
    // The moved nodes are scaled about their own centroid and then put back
    // onto the centroid they started from. Scaling about the origin would
    // move a selection of a part far from the origin away from the nodes
    // around it; for the whole mesh both give the same result.
    TVec before{0.0, 0.0, 0.0};
    TVec now{0.0, 0.0, 0.0};
    for (TMeshNode* v : nodes) {
        before = Add(before, start[static_cast<size_t>(v->Tag)]);
        now = Add(now, Pos(v));
    }
    const double count = static_cast<double>(nodes.size());
    before = Scale(before, 1.0 / count);
    now = Scale(now, 1.0 / count);
    const double ratio = v0 / v1;
    // Volume grows with the cube of a length, so v0 = 8 and v1 = 1 give a factor of 2. A flat or
    // empty mesh has no usable ratio, and the factor 1 leaves the size alone.
    const double factor = v1 > 0.0 && std::isfinite(ratio) && ratio > 0.0 ? std::cbrt(ratio) : 1.0;
    TVec after{0.0, 0.0, 0.0};
    for (TMeshNode* v : nodes) {
        SetPos(v, Add(now, Scale(Sub(Pos(v), now), factor)));
        after = Add(after, Pos(v));
    }
    // The centroid is taken from the stored float positions, so the shift below also makes up for
    // the rounding of the scaling.
    after = Scale(after, 1.0 / count);
    const TVec shift = Sub(before, after);
    for (TMeshNode* v : nodes)
        SetPos(v, Add(Pos(v), shift));
}
