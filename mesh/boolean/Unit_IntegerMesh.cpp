/*
 * Turns a float triangle mesh, or several placed parts at once, into nodes, edges and faces on an
 * integer grid, and writes such a mesh back as floats. Faces point to edges, edges to their two
 * nodes and back to at most two faces, and a record's Index is its place in its buffer; the order
 * of a face's first two edges fixes its winding. Deleted records keep their slots and point at
 * shared marker records. Large inputs are copied on threads, with a serial loop or a null result
 * as the way out. The node edge lists must be built before the position tree, and compaction drops
 * both.
 */
#include "mesh/boolean/Unit_IntegerMesh.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshShares.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// Constant-initialised and never written: the addresses are what counts.
constinit TIntegerNode DeletedNodeRecord{0, 0, 0, -1};
// The markers chain: a deleted face leads to this edge and this edge to the deleted node, so code
// that follows a deleted face down to its positions reads real records at (0,0,0) and no null
// pointer.
constinit TIntegerEdge DeletedEdgeRecord{&DeletedNodeRecord, &DeletedNodeRecord, -1, 0, nullptr, nullptr};
constinit TIntegerFace DeletedFaceRecord{&DeletedEdgeRecord, &DeletedEdgeRecord, &DeletedEdgeRecord, {}, -1, 0, 0};

// The limit is 1,023,936,001. An edge (31999,0,0) just passes, (31999,1,0) is one too much. A
// cross product of two such edges has no component above this value, so it fits a signed 32-bit
// integer, which IntegerFaceNormal32 depends on.
constexpr int64_t MaxSquaredEdgeLength = int64_t(31999) * 31999;

[[noreturn]] void RaiseNotSane()
{
    throw Exception("topology is not sane");
}

// The float node's index. Meshes keep it in the node's Tag; where an
// algorithm has used the tags for something else, the index is looked up by
// address instead. A node that is no node of the mesh cannot be copied.
class TSourceNodeIndex {
public:
    explicit TSourceNodeIndex(TQGM_VirtualMesh& AMesh) : FMesh(AMesh), FCount(AMesh.GetNodeCount()) {}

    // Returns the position of Node in the source mesh or raises "topology is not sane". The object
    // changes itself on the first lookup by address, so threads must not share one.
    int32_t operator()(TMeshNode* Node)
    {
        // The tag is a hint that has to be proved: a tag used as a marker, say 1 on many nodes, is
        // believed just for the node that really stands at index 1, and the others go on to the
        // lookup by address.
        const int32_t i = Node->Tag;
        if (i >= 0 && i < FCount && FMesh.GetNode(i) == Node)
            return i;
        // Filled once, at the first tag that fails, so a mesh with good tags never pays for the
        // map.
        if (FByAddress.empty())
            for (int32_t k = 0; k < FCount; ++k)
                FByAddress.emplace(FMesh.GetNode(k), k);
        const auto it = FByAddress.find(Node);
        if (it == FByAddress.end())
            RaiseNotSane();
        return it->second;
    }

private:
    TQGM_VirtualMesh& FMesh;
    int32_t FCount;
    std::unordered_map<const TMeshNode*, int32_t> FByAddress;
};

// False for a coordinate that is not finite or whose grid value lies
// outside the range.
bool TryGridValue(float C, float Scale, int32_t& G)
{
    // G is written just before a return of true, so a caller that gets false must not use it. The
    // grid value is the floor of C / Scale, not the nearest integer: -0.5 at scale 1 gives -1.
    if (!std::isfinite(C))
        return false;
    if (Scale > 0.0f && std::isfinite(Scale)) {
        const double c = C, s = Scale;
        // Example of a quotient that needs care: 1.0f / 0.1f is about 9.99999985, because 0.1f
        // lies slightly above 0.1. Its fraction is within 2^-20 of 1, so the quick way declines
        // and the fma test below confirms 9.
        const double q = c / s;
        // The quotient, rounded once, lies within 2^-24 of the exact value
        // below 2^30: a fraction clear of 0 and 1 by far more than that has
        // the exact floor without a correction.
        if (q > -1073741824.0 && q < 1073741824.0) {
            // The cast cuts towards zero, which is one too high for a negative quotient with a
            // fraction: -2.25 becomes -2 and is then lowered to -3, leaving the fraction 0.75.
            double t = static_cast<double>(static_cast<int64_t>(q));
            if (t > q)
                t -= 1.0;
            const double fraction = q - t;
            // A value out of range is not refused here; it falls through, and the tests further
            // down decide.
            if (fraction > 0x1p-20 && fraction < 1.0 - 0x1p-20 && t >= IntegerMeshMinCoordinate &&
                t <= IntegerMeshMaxCoordinate) {
                G = static_cast<int32_t>(t);
                return true;
            }
        }
        // The quotient of two floats in double lies within one of its exact
        // value, and the sign of C - g * Scale, taken with one rounding by
        // fma, tells on which side of g the exact value is: the exact floor
        // without the slow extended division.
        double g = std::floor(q);
        // The margin of 2 lets a floor that is still off by one reach the correction. A value just
        // outside the range can be moved inside by it, so the strict range test comes after the
        // correction.
        if (g >= IntegerMeshMinCoordinate - 2.0 && g <= IntegerMeshMaxCoordinate + 2.0) {
            // A negative C - g * Scale means the exact quotient lies below g. If C - (g + 1) *
            // Scale is zero or more, the quotient has reached the next grid value, as when C is an
            // exact multiple of Scale.
            if (std::fma(-g, s, c) < 0.0)
                g -= 1.0;
            else if (std::fma(-(g + 1.0), s, c) >= 0.0)
                g += 1.0;
            if (!(g >= IntegerMeshMinCoordinate && g <= IntegerMeshMaxCoordinate))
                return false;
            G = static_cast<int32_t>(g);
            return true;
        }
    }
    // Reached with a scale that is zero, negative or not finite, and with quotients far outside
    // the range. Division by a zero scale gives an infinity or a NaN; the negated comparison below
    // refuses both, which the plain form "g < min || g > max" would not do for a NaN.
    const long double g = std::floor(static_cast<long double>(C) / static_cast<long double>(Scale));
    if (!(g >= IntegerMeshMinCoordinate && g <= IntegerMeshMaxCoordinate))
        return false;
    G = static_cast<int32_t>(g);
    return true;
}

// The block records behind a float mesh, which threads may read side by
// side; nil for any other kind of mesh.
TQGM_BasicMesh* BlockRecordsOf(TQGM_VirtualMesh& Mesh)
{
    if (auto* basic = dynamic_cast<TQGM_BasicMesh*>(&Mesh))
        return basic;
    if (auto* advanced = dynamic_cast<TQGM_Mesh_Advanced*>(&Mesh))
        return advanced->GetBasicMesh();
    return nullptr;
}

// From this many records a share, the copy writes them on threads.
constexpr int32_t ThreadedShareRecords = 1 << 15;

// Edges are numbered from 0 here, and each index other than 0 and 1 gives Edge3.
TIntegerEdge* FaceEdge(const TIntegerFace* F, int32_t I)
{
    return I == 0 ? F->Edge1 : (I == 1 ? F->Edge2 : F->Edge3);
}

} // namespace

// Deletion shows in the links, not in the buffers: DeleteEdge points both nodes at the node
// marker, DeleteFace all three edges at the edge marker, and the record stays where it was.
TIntegerNode* const IntegerDeletedNodeMarker = &DeletedNodeRecord;
TIntegerEdge* const IntegerDeletedEdgeMarker = &DeletedEdgeRecord;
TIntegerFace* const IntegerDeletedFaceMarker = &DeletedFaceRecord;

// ---- record routines ------------------------------------------------------

void IntegerFaceNodes(const TIntegerFace* Face, TIntegerNode*& N1, TIntegerNode*& N2, TIntegerNode*& N3)
{
    // N2 is the node that Edge1 and Edge2 have in common, N1 the other end of Edge1 and N3 the
    // other end of Edge2. Edge1 = (A,B) with Edge2 = (C,B) gives A, B, C. Exchanging the two edges
    // gives C, B, A, the opposite winding. Edge3 is not read, and edges that do not meet are not
    // noticed here; IntegerFaceIsWellFormed finds them.
    const TIntegerEdge* e1 = Face->Edge1;
    const TIntegerEdge* e2 = Face->Edge2;
    if (e1->Node2 == e2->Node1 || e1->Node2 == e2->Node2) {
        N1 = e1->Node1;
        N2 = e1->Node2;
    } else {
        N1 = e1->Node2;
        N2 = e1->Node1;
    }
    N3 = e2->Node1 == N2 ? e2->Node2 : e2->Node1;
}

// Tests topology alone: three different live edges that close a ring over three different nodes.
// Three nodes on one line, or two at the same position, still pass; that is the matter of
// IntegerFaceIsDegenerate.
bool IntegerFaceIsWellFormed(const TIntegerFace* Face)
{
    if (!IntegerEdgeIsLive(Face->Edge1) || !IntegerEdgeIsLive(Face->Edge2) || !IntegerEdgeIsLive(Face->Edge3))
        return false;
    // Comes before the node derivation because a repeated edge has no single common node to
    // derive.
    if (Face->Edge1 == Face->Edge2 || Face->Edge2 == Face->Edge3 || Face->Edge1 == Face->Edge3)
        return false;
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(Face, n1, n2, n3);
    if (n1 == n2 || n2 == n3 || n1 == n3)
        return false;
    // Edge1 and Edge2 must really meet at N2.
    if (!IntegerEdgeConnects(Face->Edge1, n1, n2) || !IntegerEdgeConnects(Face->Edge2, n2, n3))
        return false;
    return IntegerEdgeConnects(Face->Edge3, n1, n3);
}

// The normal is exact and not normalised; its length is twice the area. Nodes (0,0,0), (2,0,0),
// (0,2,0) give (0,0,4) for an area of 2. Its direction follows the winding from IntegerFaceNodes.
TInt64Vector IntegerFaceNormal(const TIntegerFace* Face)
{
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(Face, n1, n2, n3);
    const TInt32Vector p1 = n1->Position();
    return Int32VectorCross(Int32VectorSub(n2->Position(), p1), Int32VectorSub(n3->Position(), p1));
}

// Same normal in 32-bit components. It holds for edges within MaxSquaredEdgeLength, which both
// ways of copying a source mesh enforce; a caller that adds edges itself has to keep to that
// limit.
TInt32Vector IntegerFaceNormal32(const TIntegerFace* Face)
{
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(Face, n1, n2, n3);
    const TInt32Vector p1 = n1->Position();
    return Int32VectorCross32(Int32VectorSub(n2->Position(), p1), Int32VectorSub(n3->Position(), p1));
}

// No tolerance is needed: the normal is exact, so it is zero precisely when the three positions
// lie on one line or coincide.
bool IntegerFaceIsDegenerate(const TIntegerFace* Face)
{
    const TInt64Vector n = IntegerFaceNormal(Face);
    return n.x == 0 && n.y == 0 && n.z == 0;
}

// Returns 0, 1 or 2 for X, Y or Z. The comparisons are strict, so a tie goes to the lower axis: a
// normal (3,-5,5) gives 1. A zero normal gives 0.
int32_t IntegerFaceDominantAxis(const TIntegerFace* Face)
{
    const TInt32Vector n = IntegerFaceNormal32(Face);
    const int64_t ax = std::llabs(n.x), ay = std::llabs(n.y), az = std::llabs(n.z);
    int32_t axis = 0;
    int64_t best = ax;
    if (ay > best) {
        axis = 1;
        best = ay;
    }
    if (az > best)
        axis = 2;
    return axis;
}

void IntegerFaceBox(const TIntegerFace* Face, TInt32Outbox& Box)
{
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(Face, n1, n2, n3);
    // The flag is true for the first node alone, just as GetBoundingBox passes it for node 0: it
    // marks the point that begins the box, and the other two widen it.
    Int32VectorMinInto(Box.min, n1->Position(), true);
    Int32VectorMaxInto(Box.max, n1->Position(), true);
    Int32VectorMinInto(Box.min, n2->Position(), false);
    Int32VectorMaxInto(Box.max, n2->Position(), false);
    Int32VectorMinInto(Box.min, n3->Position(), false);
    Int32VectorMaxInto(Box.max, n3->Position(), false);
}

// Compares records by address, so two separate edges between the same nodes do not count as
// shared. Both faces must be live: two deleted faces would match on the common edge marker.
bool IntegerFacesShareEdge(const TIntegerFace* A, const TIntegerFace* B)
{
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            if (FaceEdge(A, i) == FaceEdge(B, j))
                return true;
    return false;
}

// Also by address: two nodes at the same position are different nodes. Faces that share an edge
// answer true here as well, so a caller who wants contact at a single node has to exclude shared
// edges first.
bool IntegerFacesShareNode(const TIntegerFace* A, const TIntegerFace* B)
{
    TIntegerNode* a[3];
    TIntegerNode* b[3];
    IntegerFaceNodes(A, a[0], a[1], a[2]);
    IntegerFaceNodes(B, b[0], b[1], b[2]);
    for (TIntegerNode* x : a)
        for (TIntegerNode* y : b)
            if (x == y)
                return true;
    return false;
}

// The direction of the edge does not matter; IntegerFaceHasEdgeForward is the test that tells the
// two directions apart.
bool IntegerEdgeConnects(const TIntegerEdge* Edge, const TIntegerNode* A, const TIntegerNode* B)
{
    return (Edge->Node1 == A && Edge->Node2 == B) || (Edge->Node1 == B && Edge->Node2 == A);
}

int64_t IntegerEdgeSquaredLength(const TIntegerEdge* Edge)
{
    const TInt32Vector d = Int32VectorSub(Edge->Node2->Position(), Edge->Node1->Position());
    return Int32VectorDot(d, d);
}

// Both slots are looked at because UnlinkFaceFromEdge can leave Face1 empty with Face2 still
// taken. 0 is a loose edge, 1 a border, 2 a full edge.
int32_t IntegerEdgeFaceCount(const TIntegerEdge* Edge)
{
    return (Edge->Face1 != nullptr ? 1 : 0) + (Edge->Face2 != nullptr ? 1 : 0);
}

// For an edge of the face exactly one node is left over. For another edge the answer is merely the
// first node in winding order that is no end of it, so the caller must know that the edge belongs
// to the face.
TIntegerNode* IntegerFaceOppositeNode(const TIntegerFace* Face, const TIntegerEdge* Edge)
{
    TIntegerNode* n[3];
    IntegerFaceNodes(Face, n[0], n[1], n[2]);
    for (TIntegerNode* x : n)
        if (x != Edge->Node1 && x != Edge->Node2)
            return x;
    return nullptr;
}

// The position counts in winding order from IntegerFaceNodes, 0 to 2, and -1 means the node is not
// on the face.
int32_t IntegerFaceNodePosition(const TIntegerFace* Face, const TIntegerNode* Node)
{
    TIntegerNode* n[3];
    IntegerFaceNodes(Face, n[0], n[1], n[2]);
    for (int32_t i = 0; i < 3; ++i)
        if (n[i] == Node)
            return i;
    return -1;
}

// True when the face passes the edge from Node1 to Node2. In a face A, B, C the edge (C,A) is
// forward, through the wrap from position 2 to 0, and (A,C) is not. Two faces of the same
// orientation give different answers for their common edge. False can also mean that the edge is
// not on the face.
bool IntegerFaceHasEdgeForward(const TIntegerEdge* Edge, const TIntegerFace* Face)
{
    TIntegerNode* n[3];
    IntegerFaceNodes(Face, n[0], n[1], n[2]);
    for (int32_t i = 0; i < 3; ++i)
        if (Edge->Node1 == n[i] && Edge->Node2 == n[(i + 1) % 3])
            return true;
    return false;
}

namespace {

// Drops the coordinate of Axis: axis 0 gives (z,y), axis 1 (x,z) and axis 2 (y,x). The triangle's
// corners and the point to be placed must go through it with the same axis, or their coordinates
// would not belong together.
TGF2DPoint Project(const TVector3f& P, int32_t Axis)
{
    const float c[3] = {P.x, P.y, P.z};
    return {c[(Axis + 2) % 3], c[(Axis + 1) % 3]};
}

TVector3f ScaledNode(const TIntegerNode* N, float Scale)
{
    return {static_cast<float>(N->X) * Scale, static_cast<float>(N->Y) * Scale, static_cast<float>(N->Z) * Scale};
}

// Projects along the dominant axis of the normal, where a triangle with a nonzero normal keeps the
// largest projected area and cannot collapse to a line. Axis goes back to the caller because the
// points have to be projected in the same way.
void InitFaceFrame(const TIntegerFace* Face, float Scale, TTriangleFrame2D& Frame, int32_t& Axis)
{
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(Face, n1, n2, n3);
    Axis = IntegerFaceDominantAxis(Face);
    Frame.Init(Project(ScaledNode(n1, Scale), Axis), Project(ScaledNode(n2, Scale), Axis),
               Project(ScaledNode(n3, Scale), Axis));
}

} // namespace

// Point is in the units of grid value times Scale, not in grid steps: the face's nodes are
// multiplied by Scale before the frame is made, and the point is taken as it comes.
void IntegerFacePointToFrame(const TIntegerFace* Face, const TVector3f& Point, TGF2DPoint& UV, float Scale)
{
    TTriangleFrame2D frame;
    int32_t axis;
    InitFaceFrame(Face, Scale, frame, axis);
    frame.Transform(Project(Point, axis), UV);
}

// Gives what three calls of IntegerFacePointToFrame would give, but finds the axis and the frame
// once.
void IntegerFacePointsToFrame(const TIntegerFace* Face, const TVector3f& P1, const TVector3f& P2,
                              const TVector3f& P3, TGF2DPoint& UV1, TGF2DPoint& UV2, TGF2DPoint& UV3,
                              float Scale)
{
    TTriangleFrame2D frame;
    int32_t axis;
    InitFaceFrame(Face, Scale, frame, axis);
    frame.Transform(Project(P1, axis), UV1);
    frame.Transform(Project(P2, axis), UV2);
    frame.Transform(Project(P3, axis), UV3);
}

// ---- construction ---------------------------------------------------------

TIntegerMesh::TTakeAheadScope::TTakeAheadScope(TIntegerMesh& AMesh, int32_t Nodes, int32_t Edges, int32_t Faces)
    : M(AMesh)
{
    // A failure at the second or third buffer must also undo the ones before it, so the handler
    // stops all three and passes the exception on.
    try {
        M.FNodes.TakeAhead(Nodes);
        M.FEdges.TakeAhead(Edges);
        M.FFaces.TakeAhead(Faces);
    } catch (...) {
        // No destructor runs for a scope that never began.
        M.FNodes.StopTakingAhead();
        M.FEdges.StopTakingAhead();
        M.FFaces.StopTakingAhead();
        throw;
    }
}

TIntegerMesh::TTakeAheadScope::~TTakeAheadScope()
{
    // The mesh copy stops the node and edge buffers itself as soon as they are full, so they can
    // be stopped a second time here. This call ends the faces, and all three when an exception or
    // an early return leaves the copy.
    M.FNodes.StopTakingAhead();
    M.FEdges.StopTakingAhead();
    M.FFaces.StopTakingAhead();
}

TIntegerMesh::TIntegerMesh(TQGM_VirtualMesh& Mesh, float AScale, bool KeepDeleted)
    : FScale(AScale), FFreeEdges(RecordsPerBlock), FFreeFaces(RecordsPerBlock)
{
    // Each mesh starts from the same seed, so the same operation on the same mesh draws the same
    // numbers.
    ResetRandom();
    const int32_t nodeCount = Mesh.GetNodeCount();
    const int32_t edgeCount = Mesh.GetEdgeCount();
    const int32_t faceCount = Mesh.GetFaceCount();
    TTakeAheadScope takeAhead(*this, nodeCount, edgeCount, faceCount);

    // The nodes and edges of a large block-stored mesh are written in
    // shares on threads, each record where the plain loop would put it;
    // whatever the shares cannot write the plain loop writes again, and
    // raises where it always did.
    TQGM_BasicMesh* records = BlockRecordsOf(Mesh);
    if (records != nullptr && nodeCount >= meshshares::Shares * ThreadedShareRecords) {
        // The records come without initial values, so a share has to set every field of its nodes:
        // the three coordinates and the index.
        FNodes.AddUninitialised(nodeCount);
        std::atomic<bool> outside{false};
        meshshares::Run(nodeCount, ThreadedShareRecords, [&](int32_t First, int32_t Last) {
            for (int32_t i = First; i < Last; ++i) {
                const TMeshNode* s = records->Node(i);
                TIntegerNode* n = GetNode(i);
                if (!TryGridValue(s->X, FScale, n->X) || !TryGridValue(s->Y, FScale, n->Y) ||
                    !TryGridValue(s->Z, FScale, n->Z)) {
                    // The flag just goes from false to true and guards no other data, so relaxed
                    // order is enough. The exception itself is raised after the shares, on the
                    // calling thread.
                    outside.store(true, std::memory_order_relaxed);
                    return;
                }
                n->Index = i;
            }
        });
        if (outside.load())
            throw Exception("coordinate out of range");
    } else {
        for (int32_t i = 0; i < nodeCount; ++i) {
            const TMeshNode* s = Mesh.GetNode(i);
            TIntegerNode* n = static_cast<TIntegerNode*>(FNodes.Add());
            if (!TryGridValue(s->X, FScale, n->X) || !TryGridValue(s->Y, FScale, n->Y) ||
                !TryGridValue(s->Z, FScale, n->Z))
                throw Exception("coordinate out of range");
            n->Index = i;
        }
    }
    FNodes.StopTakingAhead();

    bool edgesWritten = false;
    if (records != nullptr && edgeCount >= meshshares::Shares * ThreadedShareRecords) {
        // Without a dead edge, or keeping dead ones, source edge i is
        // integer edge i; a share that meets anything else stops them all.
        FEdges.AddUninitialised(edgeCount);
        std::atomic<bool> refused{false};
        std::atomic<bool> dead{false};
        meshshares::Run(edgeCount, ThreadedShareRecords, [&](int32_t First, int32_t Last) {
            try {
                // One lookup object for each share, since its map by address is filled on demand
                // without a lock.
                TSourceNodeIndex nodeIndex(Mesh);
                for (int32_t i = First; i < Last; ++i) {
                    // Looks at the flag once in 4096 records, which keeps the shared read out of
                    // nearly every step and still ends the other shares soon.
                    if ((i & 4095) == 0 && refused.load(std::memory_order_relaxed))
                        return;
                    const TMeshEdge* s = records->Edge(i);
                    TIntegerEdge* e = GetEdge(i);
                    e->Index = i;
                    e->Tag = 0;
                    e->Face1 = e->Face2 = nullptr;
                    if (!IsEdgeLive(s)) {
                        if (!KeepDeleted) {
                            // Dropping a dead edge would move the following ones down, and a share
                            // cannot know by how much. The serial loop has to number them.
                            refused.store(true, std::memory_order_relaxed);
                            return;
                        }
                        e->Node1 = e->Node2 = IntegerDeletedNodeMarker;
                        dead.store(true, std::memory_order_relaxed);
                        continue;
                    }
                    TIntegerNode* a = GetNode(nodeIndex(s->Node1));
                    TIntegerNode* b = GetNode(nodeIndex(s->Node2));
                    const TInt32Vector d = Int32VectorSub(b->Position(), a->Position());
                    if (Int32VectorDot(d, d) > MaxSquaredEdgeLength) {
                        // No message is chosen here. The serial loop meets the edges in order
                        // again and raises for the first bad one, so the error does not depend on
                        // which thread was faster.
                        refused.store(true, std::memory_order_relaxed);
                        return;
                    }
                    e->Node1 = a;
                    e->Node2 = b;
                }
            } catch (...) {
                // An exception must not leave the share. An unknown node or a failed allocation
                // becomes a refusal, and the serial loop then raises on the calling thread if the
                // cause is still there.
                refused.store(true, std::memory_order_relaxed);
            }
        });
        edgesWritten = !refused.load();
        if (edgesWritten && dead.load()) {
            // In ascending order, as the plain loop keeps them.
            for (int32_t i = 0; i < edgeCount; ++i) {
                // The free list is one object for the whole mesh, so it is filled here, after the
                // shares, and not by them.
                TIntegerEdge* e = GetEdge(i);
                if (!IntegerEdgeIsLive(e))
                    FFreeEdges.Push(e);
            }
        }
        // The serial loop appends, so the half-written records must go first; otherwise its first
        // edge would not get index 0.
        if (!edgesWritten)
            FEdges.Clear();
    }

    TSourceNodeIndex nodeIndex(Mesh);
    // Source edge i is integer edge i until a dead edge is dropped (never
    // with KeepDeleted); only from then on a map is needed, filled with the
    // identity up to there.
    std::vector<TIntegerEdge*> edgeMap;
    for (int32_t i = 0; i < (edgesWritten ? 0 : edgeCount); ++i) {
        TMeshEdge* s = Mesh.GetEdge(i);
        // Example: of four edges number 2 is dead. At i = 2 the map becomes E0, E1, null, null;
        // source edge 3 is then appended as integer edge 2 and entered at place 3. A face that
        // names source edge 2 finds null and is refused by mapEdge.
        if (!IsEdgeLive(s) && !KeepDeleted && edgeMap.empty()) {
            edgeMap.assign(static_cast<size_t>(edgeCount), nullptr);
            for (int32_t k = 0; k < i; ++k)
                edgeMap[static_cast<size_t>(k)] = GetEdge(k);
        }
        if (IsEdgeLive(s)) {
            TIntegerNode* a = GetNode(nodeIndex(s->Node1));
            TIntegerNode* b = GetNode(nodeIndex(s->Node2));
            // sqrt(s) > 31999 exactly when s > 31999^2: the comparison needs
            // no root.
            const TInt32Vector d = Int32VectorSub(b->Position(), a->Position());
            if (Int32VectorDot(d, d) > MaxSquaredEdgeLength)
                throw Exception("invalid edge length");
            TIntegerEdge* e = AddEdge(a, b);
            if (!edgeMap.empty())
                edgeMap[static_cast<size_t>(i)] = e;
        } else if (KeepDeleted) {
            // The placeholder keeps the numbering of the source: the next live edge still gets its
            // source index.
            AddDeletedEdge();
        }
    }
    FEdges.StopTakingAhead();

    TQGM_MeshInformationHandler* source = Mesh.GetInformationHandler();
    if (source != nullptr) {
        // Made before the first face, so that NewFaceRecord can announce each new face to it. The
        // channels start with no elements, and a source without a handler leaves the copy without
        // one.
        FInformation = std::make_unique<TQGM_MeshInformationHandler>();
        FInformation->CreateMissingChannels(*source, 0);
    }

    // Source edges are found by their Index; an edge that is not the source's
    // edge of that index (or a dead one) cannot take the face.
    auto mapEdge = [&](TMeshEdge* e) -> TIntegerEdge* {
        // The index is proved by address before it is used, so an edge of another mesh, or one
        // with an outdated index, is turned away instead of being taken for a different edge.
        if (e == nullptr || e->Index < 0 || e->Index >= edgeCount || Mesh.GetEdge(e->Index) != e)
            RaiseNotSane();
        TIntegerEdge* m = edgeMap.empty() ? GetEdge(e->Index) : edgeMap[static_cast<size_t>(e->Index)];
        if (m == nullptr || !IntegerEdgeIsLive(m))
            RaiseNotSane();
        return m;
    };
    bool facesWritten = false;
    // edgesWritten also tells that records is set and that source edge i is integer edge i, so no
    // edge map is needed. Faces with channel data take the serial loop, which copies the data face
    // by face.
    if (edgesWritten && faceCount >= meshshares::Shares * ThreadedShareRecords &&
        (!FInformation || FInformation->GetChannelCount() == 0)) {
        // The records are written and checked in shares; linking them into
        // their edges stays in ascending order (Face1 is the first face),
        // and so does the test for a third face on an edge. Every refusal
        // here is the plain loop's "topology is not sane" too; only a dead
        // face that is dropped needs the plain loop.
        FFaces.AddUninitialised(faceCount);
        std::atomic<bool> refused{false};
        std::atomic<bool> insane{false};
        meshshares::Run(faceCount, ThreadedShareRecords, [&](int32_t First, int32_t Last) {
            auto map = [&](const TMeshEdge* e) -> TIntegerEdge* {
                if (e == nullptr || e->Index < 0 || e->Index >= edgeCount || records->Edge(e->Index) != e)
                    return nullptr;
                TIntegerEdge* m = GetEdge(e->Index);
                return IntegerEdgeIsLive(m) ? m : nullptr;
            };
            for (int32_t i = First; i < Last; ++i) {
                if ((i & 4095) == 0 && (refused.load(std::memory_order_relaxed) ||
                                        insane.load(std::memory_order_relaxed)))
                    return;
                const TMeshFace* s = records->Face(i);
                TIntegerFace* f = GetFace(i);
                // These fields are set before the live test because the record has no initial
                // values and a kept dead face needs them too.
                f->Box = TInt32Outbox{};
                f->Index = i;
                f->Group = 0;
                if (!IsFaceLive(s)) {
                    if (!KeepDeleted) {
                        refused.store(true, std::memory_order_relaxed);
                        return;
                    }
                    // The slot is kept as a deleted face. It enters the free list later, in the
                    // serial pass over the records.
                    f->Edge1 = f->Edge2 = f->Edge3 = IntegerDeletedEdgeMarker;
                    f->Tag = -1;
                    continue;
                }
                f->Edge1 = map(s->Edge1);
                f->Edge2 = map(s->Edge2);
                f->Edge3 = map(s->Edge3);
                f->Tag = 0;
                // The null tests come first because IntegerFaceIsWellFormed reads through the
                // edges. It also finds a repeated edge, which the serial loop tests separately.
                if (f->Edge1 == nullptr || f->Edge2 == nullptr || f->Edge3 == nullptr || !IntegerFaceIsWellFormed(f)) {
                    insane.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        });
        // A refusal outranks a bad face: once a dead face has to be dropped, the serial loop goes
        // over everything again and raises for a bad face itself.
        if (!refused.load()) {
            if (insane.load())
                RaiseNotSane();
            for (int32_t i = 0; i < faceCount; ++i) {
                TIntegerFace* f = GetFace(i);
                if (!IntegerFaceIsLive(f)) {
                    FFreeFaces.Push(f);
                    continue;
                }
                // Tested before any of the three links is made, because LinkFaceIntoEdge writes a
                // third face over the second without a word.
                if (IntegerEdgeFaceCount(f->Edge1) == 2 || IntegerEdgeFaceCount(f->Edge2) == 2 ||
                    IntegerEdgeFaceCount(f->Edge3) == 2)
                    RaiseNotSane();
                LinkFaceIntoEdge(f, f->Edge1);
                LinkFaceIntoEdge(f, f->Edge2);
                LinkFaceIntoEdge(f, f->Edge3);
            }
            facesWritten = true;
        } else {
            // Links into edges are made just in the branch above, so no edge points at the records
            // that are cleared here.
            FFaces.Clear();
        }
    }
    for (int32_t i = 0; i < (facesWritten ? 0 : faceCount); ++i) {
        TMeshFace* s = Mesh.GetFace(i);
        if (IsFaceLive(s)) {
            TIntegerEdge* e1 = mapEdge(s->Edge1);
            TIntegerEdge* e2 = mapEdge(s->Edge2);
            TIntegerEdge* e3 = mapEdge(s->Edge3);
            // Everything that can be told from the edges alone is tested before a face record is
            // taken.
            if (IntegerEdgeFaceCount(e1) == 2 || IntegerEdgeFaceCount(e2) == 2 || IntegerEdgeFaceCount(e3) == 2 ||
                e1 == e2 || e2 == e3 || e1 == e3)
                RaiseNotSane();
            TIntegerFace* f = NewFaceRecord();
            f->Edge1 = e1;
            f->Edge2 = e2;
            f->Edge3 = e3;
            // Checked while its records are at hand; the edges do not
            // change afterwards.
            if (!IntegerFaceIsWellFormed(f))
                RaiseNotSane();
            LinkFaceIntoEdge(f, e1);
            LinkFaceIntoEdge(f, e2);
            LinkFaceIntoEdge(f, e3);
            // The target is the last face of the copy and not i: after one dropped dead face,
            // source face 5 is face 4 here.
            if (FInformation)
                FInformation->CopyElement(FaceCount() - 1, *source, i);
        } else if (KeepDeleted) {
            // The deleted face keeps the source numbering and goes to the free list, from which
            // AddFace can take it again.
            TIntegerFace* f = NewFaceRecord();
            f->Edge1 = f->Edge2 = f->Edge3 = IntegerDeletedEdgeMarker;
            f->Tag = -1;
            FFreeFaces.Push(f);
        }
    }
}

TIntegerMesh::TIntegerMesh(float AScale)
    : FScale(AScale), FFreeEdges(RecordsPerBlock), FFreeFaces(RecordsPerBlock)
{
    ResetRandom();
}

// Joins several block-stored meshes into one without building a float mesh in between. The answer
// is null for input outside its plain case: information channels, dead records, node tags or edge
// indices that do not match, a coordinate out of range, an edge too long, a malformed face or a
// third face on an edge. Source edge tags are overwritten on the way, and a null found in the face
// stage leaves them so.
std::unique_ptr<TIntegerMesh> TIntegerMesh::FromParts(const std::vector<TPart>& Parts, float AScale,
                                                     std::vector<int32_t>* PartNodeCounts, bool* FacesAgree)
{
    // Where each part's records start in the copy: it takes the nodes that
    // live edges use, in order, and every record after them. With no dead
    // record, edge i and face i of a part are copy records base + i.
    struct TBase {
        int32_t Node = 0, Edge = 0, Face = 0;
        std::vector<int32_t> NodeMap; // node index -> copy index, -1 unused
    };
    std::vector<TBase> bases(Parts.size());
    int32_t nodes = 0, edges = 0, faces = 0;
    for (size_t p = 0; p < Parts.size(); ++p) {
        TQGM_BasicMesh& m = *Parts[p].Records;
        TQGM_MeshInformationHandler* h = m.GetInformationHandler();
        // The copy gets a handler without channels, so channel data would be lost; such a part is
        // refused instead.
        if (h != nullptr && h->GetChannelCount() > 0)
            return nullptr;
        const int32_t nodeCount = m.GetNodeCount(), edgeCount = m.GetEdgeCount(), faceCount = m.GetFaceCount();
        // One byte for each node, set when an edge uses it. Nodes that stay 0 are left out of the
        // copy.
        std::vector<uint8_t> used(static_cast<size_t>(nodeCount), 0);
        std::atomic<bool> refused{false};
        meshshares::Run(edgeCount, ThreadedShareRecords, [&](int32_t First, int32_t Last) {
            for (int32_t i = First; i < Last; ++i) {
                const TMeshEdge* e = m.Edge(i);
                if (!IsEdgeLive(e)) {
                    refused.store(true, std::memory_order_relaxed);
                    return;
                }
                for (const TMeshNode* n : {e->Node1, e->Node2}) {
                    // The later passes use the tag as an index without asking again, so it is
                    // proved here, by address, for both ends of each edge.
                    if (n->Tag < 0 || n->Tag >= nodeCount || m.Node(n->Tag) != n) {
                        refused.store(true, std::memory_order_relaxed);
                        return;
                    }
                    // Shares may mark the same node at the same time, since its edges can lie in
                    // different shares. They all write 1, and the atomic access keeps these writes
                    // from being a data race.
                    std::atomic_ref<uint8_t>(used[static_cast<size_t>(n->Tag)]).store(1, std::memory_order_relaxed);
                }
            }
        });
        meshshares::Run(faceCount, ThreadedShareRecords, [&](int32_t First, int32_t Last) {
            for (int32_t i = First; i < Last && !refused.load(std::memory_order_relaxed); ++i) {
                const TMeshFace* f = m.Face(i);
                if (!IsFaceLive(f)) {
                    refused.store(true, std::memory_order_relaxed);
                    return;
                }
                // The face pass further down adds Index to the part's base without a test, so the
                // index has to be proved here.
                for (const TMeshEdge* e : {f->Edge1, f->Edge2, f->Edge3})
                    if (e == nullptr || e->Index < 0 || e->Index >= edgeCount || m.Edge(e->Index) != e) {
                        refused.store(true, std::memory_order_relaxed);
                        return;
                    }
            }
        });
        if (refused.load())
            return nullptr;
        TBase& b = bases[p];
        b.Node = nodes;
        b.Edge = edges;
        b.Face = faces;
        // Example: a first part of 5 nodes whose node 2 has no edge gets the map 0, 1, -1, 2, 3,
        // and the nodes of the second part start at 4. Edges and faces need no map, just the base,
        // because none of them is left out.
        b.NodeMap.assign(static_cast<size_t>(nodeCount), -1);
        for (int32_t i = 0; i < nodeCount; ++i)
            if (used[static_cast<size_t>(i)])
                b.NodeMap[static_cast<size_t>(i)] = nodes++;
        edges += edgeCount;
        faces += faceCount;
    }

    std::unique_ptr<TIntegerMesh> mesh(new TIntegerMesh(AScale));
    TIntegerMesh& M = *mesh;
    TTakeAheadScope takeAhead(M, nodes, edges, faces);
    M.FNodes.AddUninitialised(nodes);
    M.FEdges.AddUninitialised(edges);
    M.FFaces.AddUninitialised(faces);

    std::atomic<bool> refused{false};
    // The matrix, where a part has one, is applied in singles before the grid value is taken. The
    // source node itself is not changed.
    for (size_t p = 0; p < Parts.size(); ++p) {
        TQGM_BasicMesh& m = *Parts[p].Records;
        const TMMatrix* matrix = Parts[p].Matrix;
        const TBase& b = bases[p];
        meshshares::Run(m.GetNodeCount(), ThreadedShareRecords, [&](int32_t First, int32_t Last) {
            for (int32_t i = First; i < Last; ++i) {
                const int32_t at = b.NodeMap[static_cast<size_t>(i)];
                if (at < 0)
                    continue;
                const TMeshNode* s = m.Node(i);
                float x = s->X, y = s->Y, z = s->Z;
                if (matrix != nullptr)
                    matrix->TransformXYZ(x, y, z);
                TIntegerNode* n = M.GetNode(at);
                if (!TryGridValue(x, AScale, n->X) || !TryGridValue(y, AScale, n->Y) ||
                    !TryGridValue(z, AScale, n->Z)) {
                    refused.store(true, std::memory_order_relaxed);
                    return;
                }
                n->Index = at;
            }
        });
    }
    M.FNodes.StopTakingAhead();
    // The edge pass measures these positions, so the copy has to end here if a share left some of
    // them unwritten.
    if (refused.load())
        return nullptr;
    for (size_t p = 0; p < Parts.size(); ++p) {
        TQGM_BasicMesh& m = *Parts[p].Records;
        const TBase& b = bases[p];
        meshshares::Run(m.GetEdgeCount(), ThreadedShareRecords, [&](int32_t First, int32_t Last) {
            for (int32_t i = First; i < Last; ++i) {
                TMeshEdge* s = m.Edge(i);
                TIntegerEdge* e = M.GetEdge(b.Edge + i);
                // Never index -1: the first pass marked both ends of each edge as used, and those
                // nodes all got a place.
                TIntegerNode* n1 = M.GetNode(b.NodeMap[static_cast<size_t>(s->Node1->Tag)]);
                TIntegerNode* n2 = M.GetNode(b.NodeMap[static_cast<size_t>(s->Node2->Tag)]);
                const TInt32Vector d = Int32VectorSub(n2->Position(), n1->Position());
                // Measured on the grid after the matrix, so a part that is scaled up can be
                // refused although its own edges are short.
                if (Int32VectorDot(d, d) > MaxSquaredEdgeLength) {
                    refused.store(true, std::memory_order_relaxed);
                    return;
                }
                e->Node1 = n1;
                e->Node2 = n2;
                e->Index = b.Edge + i;
                e->Tag = 0;
                e->Face1 = e->Face2 = nullptr;
                // As the append leaves its source.
                s->Tag = b.Edge + i;
            }
        });
    }
    M.FEdges.StopTakingAhead();
    if (refused.load())
        return nullptr;
    for (size_t p = 0; p < Parts.size(); ++p) {
        TQGM_BasicMesh& m = *Parts[p].Records;
        const bool flip = Parts[p].Flip;
        const TBase& b = bases[p];
        meshshares::Run(m.GetFaceCount(), ThreadedShareRecords, [&](int32_t First, int32_t Last) {
            for (int32_t i = First; i < Last; ++i) {
                const TMeshFace* s = m.Face(i);
                TIntegerEdge* e1 = M.GetEdge(b.Edge + s->Edge1->Index);
                TIntegerEdge* e2 = M.GetEdge(b.Edge + s->Edge2->Index);
                TIntegerFace* f = M.GetFace(b.Face + i);
                // Exchanging the first two edges turns the face over: (A,B), (B,C) reads as A, B,
                // C, and (B,C), (A,B) as C, B, A. Edge3 joins A and C in both cases and stays in
                // its place.
                f->Edge1 = flip ? e2 : e1;
                f->Edge2 = flip ? e1 : e2;
                f->Edge3 = M.GetEdge(b.Edge + s->Edge3->Index);
                f->Box = TInt32Outbox{};
                f->Index = b.Face + i;
                f->Group = 0;
                f->Tag = 0;
                if (!IntegerFaceIsWellFormed(f)) {
                    refused.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        });
    }
    if (refused.load())
        return nullptr;
    // Linked in ascending order, as the constructor links them. In a well
    // formed face the edge after E holds exactly one end of E: the one the
    // face runs E to.
    auto runsBackwards = [](const TIntegerFace* F, const TIntegerEdge* E) {
        // The edge that follows E in the ring. For a face A, B, C with Edge1 stored as (A,B) the
        // next edge is (B,C); it does not hold Node1 = A, so the face runs forward. Stored as
        // (B,A), Node1 = B is found in it and the answer is true.
        const TIntegerEdge* next = F->Edge1 == E ? F->Edge2 : (F->Edge2 == E ? F->Edge3 : F->Edge1);
        return next->Node1 == E->Node1 || next->Node2 == E->Node1;
    };
    bool agree = true;
    for (int32_t i = 0; i < faces; ++i) {
        TIntegerFace* f = M.GetFace(i);
        // Links already made do not matter at this point, as the unfinished mesh is destroyed with
        // the return.
        if (IntegerEdgeFaceCount(f->Edge1) == 2 || IntegerEdgeFaceCount(f->Edge2) == 2 ||
            IntegerEdgeFaceCount(f->Edge3) == 2)
            return nullptr;
        for (TIntegerEdge* e : {f->Edge1, f->Edge2, f->Edge3}) {
            // Neighbours of one orientation pass their common edge in opposite directions, so
            // equal answers mean that they disagree. This does not stop the copy and is just
            // reported. An edge with a single face is not counted, so agreement does not prove a
            // closed mesh.
            if (e->Face1 != nullptr && runsBackwards(f, e) == runsBackwards(e->Face1, e))
                agree = false;
            M.LinkFaceIntoEdge(f, e);
        }
    }
    if (FacesAgree != nullptr)
        *FacesAgree = agree;
    // The copy has an information handler, without channels.
    M.FInformation = std::make_unique<TQGM_MeshInformationHandler>();
    if (PartNodeCounts != nullptr) {
        PartNodeCounts->clear();
        // The count is the distance to the next part's base, or to the total for the last part:
        // bases 0 and 4 with 12 nodes in all give 4 and 8. Nodes without an edge are not in it.
        for (size_t p = 0; p < Parts.size(); ++p)
            PartNodeCounts->push_back((p + 1 < Parts.size() ? bases[p + 1].Node : nodes) - bases[p].Node);
    }
    return mesh;
}

TIntegerMesh::~TIntegerMesh() = default;

void TIntegerMesh::ResetRandom()
{
    FRandom.seed(20130917u);
}

// For a 32-bit draw the product with N lies below N * 2^32, so the shift leaves less than N. With
// N = 10 a draw of 2^31 gives 5, and the largest draw gives 9.
int32_t TIntegerMesh::Random(int32_t N)
{
    // 0 .. N - 1 from the high bits, the same on every platform.
    return static_cast<int32_t>((static_cast<uint64_t>(FRandom()) * static_cast<uint64_t>(N)) >> 32);
}

// Appends without looking at the free list, so indices grow in the order of the calls. The handler
// is told the new count at once, so that a CopyElement to this index finds its place. The caller
// sets and links the edges.
TIntegerFace* TIntegerMesh::NewFaceRecord()
{
    TIntegerFace* f = static_cast<TIntegerFace*>(FFaces.Add());
    f->Index = FFaces.Count() - 1;
    if (FInformation)
        FInformation->NotifyFaceAdded(FFaces.Count());
    return f;
}

TIntegerEdge* TIntegerMesh::AddDeletedEdge()
{
    TIntegerEdge* e = static_cast<TIntegerEdge*>(FEdges.Add());
    e->Index = FEdges.Count() - 1;
    e->Node1 = e->Node2 = IntegerDeletedNodeMarker;
    FFreeEdges.Push(e);
    return e;
}

// Takes in all nodes, also those that no edge uses. A mesh without nodes gives the box in its
// default state.
void TIntegerMesh::GetBoundingBox(TInt32Outbox& Box) const
{
    Box = TInt32Outbox{};
    const int32_t n = NodeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TInt32Vector p = GetNode(i)->Position();
        Int32VectorMinInto(Box.min, p, i == 0);
        Int32VectorMaxInto(Box.max, p, i == 0);
    }
}

// Checks how the live faces are built, not whether the mesh is closed or the edges point back at
// their faces.
bool TIntegerMesh::IsSane() const
{
    const int32_t n = FaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TIntegerFace* f = GetFace(i);
        if (IntegerFaceIsLive(f) && !IntegerFaceIsWellFormed(f))
            return false;
    }
    return true;
}

// Says whether at least one live face has no area. The search ends at the first one found, and the
// other shares notice it at their next look at the flag.
bool TIntegerMesh::HasDegenerateFaces() const
{
    // Only reads: a large mesh is asked in shares on threads.
    std::atomic<bool> found{false};
    meshshares::Run(FaceCount(), ThreadedShareRecords, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i) {
            if ((i & 4095) == 0 && found.load(std::memory_order_relaxed))
                return;
            const TIntegerFace* f = GetFace(i);
            if (IntegerFaceIsLive(f) && IntegerFaceIsDegenerate(f)) {
                found.store(true, std::memory_order_relaxed);
                return;
            }
        }
    });
    return found.load();
}

void TIntegerMesh::ToMesh(TQGM_VirtualMesh& Target) const
{
    WriteTo(Target, nullptr);
}

void TIntegerMesh::ToMesh(TQGM_VirtualMesh& Target, TQGM_VirtualMesh& CoordinateSource) const
{
    WriteTo(Target, &CoordinateSource);
}

// Adds to Target, which may already hold elements. All nodes are written, used or not, so the
// pointer at place i belongs to node i. Edges without a face and deleted faces are left out.
void TIntegerMesh::WriteTo(TQGM_VirtualMesh& Target, TQGM_VirtualMesh* CoordinateSource) const
{
    const int32_t nodeCount = NodeCount();
    const int32_t sourceCount = CoordinateSource != nullptr ? CoordinateSource->GetNodeCount() : 0;
    std::vector<TMeshNode*> nodes(static_cast<size_t>(nodeCount));
    for (int32_t i = 0; i < nodeCount; ++i) {
        const TIntegerNode* n = GetNode(i);
        TMeshNode* t = Target.AddNode();
        // Nodes that came from the source get its exact floats back, and nodes added later get
        // grid values. This needs node i to be source node i still, as the constructor made it;
        // Compact can renumber the nodes and break that.
        if (i < sourceCount) {
            const TMeshNode* s = CoordinateSource->GetNode(i);
            t->X = s->X;
            t->Y = s->Y;
            t->Z = s->Z;
        } else {
            // This is the lower end of the grid cell, since the way in took the floor: 0.37 at
            // scale 0.25 became 1 and comes back as 0.25.
            t->X = static_cast<float>(n->X) * FScale;
            t->Y = static_cast<float>(n->Y) * FScale;
            t->Z = static_cast<float>(n->Z) * FScale;
        }
        nodes[static_cast<size_t>(i)] = t;
    }
    const int32_t edgeCount = EdgeCount();
    std::vector<TMeshEdge*> edges(static_cast<size_t>(edgeCount), nullptr);
    for (int32_t i = 0; i < edgeCount; ++i) {
        const TIntegerEdge* e = GetEdge(i);
        // A skipped edge leaves null in the table. No live face can meet it, because linking a
        // face gives each of its edges a face count above 0.
        if (IntegerEdgeIsLive(e) && IntegerEdgeFaceCount(e) > 0)
            edges[static_cast<size_t>(i)] =
                Target.AddEdge(nodes[static_cast<size_t>(e->Node1->Index)], nodes[static_cast<size_t>(e->Node2->Index)]);
    }
    TQGM_MeshInformationHandler* handler = nullptr;
    if (FInformation) {
        handler = Target.GetOrCreateInformationHandler();
        // The count of faces already in Target is passed on, so that channels new to Target are
        // created for the faces it held before.
        handler->CreateMissingChannels(*FInformation, Target.GetFaceCount());
    }
    const int32_t faceCount = FaceCount();
    for (int32_t i = 0; i < faceCount; ++i) {
        const TIntegerFace* f = GetFace(i);
        if (!IntegerFaceIsLive(f))
            continue;
        Target.AddFace(edges[static_cast<size_t>(f->Edge1->Index)], edges[static_cast<size_t>(f->Edge2->Index)],
                       edges[static_cast<size_t>(f->Edge3->Index)]);
        // Deleted faces are skipped, so the new face's index in Target differs from i; the last
        // index is taken from Target itself.
        if (handler != nullptr)
            handler->CopyElement(Target.GetFaceCount() - 1, *FInformation, i);
    }
}

// Counts the records and the items of the node edge lists. The position tree, the free lists and
// the channel data are not in the sum.
int64_t TIntegerMesh::GetMemoryUsage() const
{
    int64_t size = int64_t(sizeof(TIntegerNode)) * NodeCount() + int64_t(sizeof(TIntegerEdge)) * EdgeCount() +
                   int64_t(sizeof(TIntegerFace)) * FaceCount();
    if (FNodeEdgeItems)
        size += FNodeEdgeItems->GetAllocatedSize();
    return size;
}

// Deleted faces are written as well, which replaces the -1 that DeleteFace gave them.
void TIntegerMesh::SetAllFaceTags(int32_t Value)
{
    for (int32_t i = 0; i < FaceCount(); ++i)
        GetFace(i)->Tag = Value;
}

void TIntegerMesh::SetAllEdgeTags(int32_t Value)
{
    for (int32_t i = 0; i < EdgeCount(); ++i)
        GetEdge(i)->Tag = Value;
}

// Deleted faces are listed too; through the marker records they appear as three points at (0,0,0)
// with a zero normal.
void TIntegerMesh::SaveToText(std::vector<std::string>& Lines) const
{
    for (int32_t i = 0; i < FaceCount(); ++i) {
        const TIntegerFace* f = GetFace(i);
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(f, a, b, c);
        const TInt64Vector n = IntegerFaceNormal(f);
        Lines.push_back(Format("Face %d: (%d,%d,%d) - (%d,%d,%d) - (%d,%d,%d), Normal: (%d,%d,%d)", f->Index, a->X,
                               a->Y, a->Z, b->X, b->Y, b->Z, c->X, c->Y, c->Z, n.x, n.y, n.z));
    }
}

// Writes grid coordinates without the scale, and the normals are the integer cross products, not
// unit vectors.
void TIntegerMesh::SaveToASCIISTL(std::vector<std::string>& Lines) const
{
    Lines.push_back("solid ascii");
    for (int32_t i = 0; i < FaceCount(); ++i) {
        const TIntegerFace* f = GetFace(i);
        TIntegerNode* n[3];
        IntegerFaceNodes(f, n[0], n[1], n[2]);
        const TInt64Vector normal = IntegerFaceNormal(f);
        Lines.push_back(Format("  facet normal %d %d %d", normal.x, normal.y, normal.z));
        Lines.push_back("    outer loop");
        for (const TIntegerNode* v : n)
            Lines.push_back(Format("      vertex   %d %d %d", v->X, v->Y, v->Z));
        Lines.push_back("    endloop");
        Lines.push_back("  endfacet");
    }
    Lines.push_back("endsolid");
}

// ---- element primitives ---------------------------------------------------

TIntegerNode* TIntegerMesh::AddNode(const TInt32Vector& Position)
{
    // Does not look for a node already at this position; a caller who wants one node for each
    // position asks FindNodeAt first. An existing position tree is kept up to date here, so that
    // later searches find the new node.
    TIntegerNode* n = static_cast<TIntegerNode*>(FNodes.Add());
    n->X = Position.x;
    n->Y = Position.y;
    n->Z = Position.z;
    n->Index = FNodes.Count() - 1;
    if (FPositionTree)
        FPositionTree->SetValue(n, n);
    return n;
}

// Tests neither the length nor whether the two nodes are joined already. The edge is not entered
// in the node edge lists either; while these are in use, the caller adds LinkEdgeToNode for both
// ends.
TIntegerEdge* TIntegerMesh::AddEdge(TIntegerNode* NodeA, TIntegerNode* NodeB)
{
    TIntegerEdge* e = static_cast<TIntegerEdge*>(FEdges.Add());
    e->Node1 = NodeA;
    e->Node2 = NodeB;
    e->Index = FEdges.Count() - 1;
    return e;
}

// The edge must have a free slot: with both taken, the second face would be overwritten. Face1 is
// filled first even if Face2 is in use, so after a deletion Face1 need not be the older face.
void TIntegerMesh::LinkFaceIntoEdge(TIntegerFace* Face, TIntegerEdge* Edge)
{
    if (Edge->Face1 == nullptr)
        Edge->Face1 = Face;
    else
        Edge->Face2 = Face;
}

// The other face stays in its slot and does not move up. A face that is in neither slot changes
// nothing.
void TIntegerMesh::UnlinkFaceFromEdge(TIntegerFace* Face, TIntegerEdge* Edge)
{
    if (Edge->Face1 == Face)
        Edge->Face1 = nullptr;
    if (Edge->Face2 == Face)
        Edge->Face2 = nullptr;
}

TIntegerFace* TIntegerMesh::AddFace(TIntegerEdge* E1, TIntegerEdge* E2, TIntegerEdge* E3)
{
    // All three edges are tested before anything changes, so a refused face leaves the mesh as it
    // was.
    if (IntegerEdgeFaceCount(E1) == 2 || IntegerEdgeFaceCount(E2) == 2 || IntegerEdgeFaceCount(E3) == 2)
        RaiseNotSane();
    TIntegerFace* f;
    // A recycled record keeps its Index, so a new face can have a lower index than older ones, and
    // FaceCount() does not grow.
    if (!FFreeFaces.IsEmpty())
        f = static_cast<TIntegerFace*>(FFreeFaces.Pop());
    else
        f = NewFaceRecord();
    f->Edge1 = E1;
    f->Edge2 = E2;
    f->Edge3 = E3;
    LinkFaceIntoEdge(f, E1);
    LinkFaceIntoEdge(f, E2);
    LinkFaceIntoEdge(f, E3);
    return f;
}

// A second call on the same face does nothing, which keeps its record from entering the free list
// twice. The edges stay live even if this was their last face.
void TIntegerMesh::DeleteFace(TIntegerFace* Face)
{
    if (!IntegerFaceIsLive(Face))
        return;
    // Must come before the edges are replaced: afterwards the face no longer knows which edges
    // point at it, and the calls would go to the shared marker.
    UnlinkFaceFromEdge(Face, Face->Edge1);
    UnlinkFaceFromEdge(Face, Face->Edge2);
    UnlinkFaceFromEdge(Face, Face->Edge3);
    Face->Edge1 = Face->Edge2 = Face->Edge3 = IntegerDeletedEdgeMarker;
    Face->Box = TInt32Outbox{};
    Face->Group = 0;
    Face->Tag = -1;
    FFreeFaces.Push(Face);
}

// Touches neither faces nor node edge lists. The faces on the edge have to be deleted first, and
// UnlinkEdgeFromNode has to be called for both ends before this, since the nodes are forgotten
// here.
void TIntegerMesh::DeleteEdge(TIntegerEdge* Edge)
{
    if (!IntegerEdgeIsLive(Edge))
        return;
    Edge->Node1 = Edge->Node2 = IntegerDeletedNodeMarker;
    Edge->Tag = 0;
    FFreeEdges.Push(Edge);
}

// One singly linked list for each node, found by the node's index, with each live edge entered at
// both ends. It starts from nothing each time, so it can be called again after changes to the
// mesh.
void TIntegerMesh::BuildNodeEdgeLists()
{
    FreeNodeEdgeLists();
    FNodeEdgeLists.assign(static_cast<size_t>(NodeCount()), nullptr);
    FNodeEdgeItems = std::make_unique<TIntegerRecordBuffer<TNodeEdgeItem>>();
    for (int32_t i = 0; i < EdgeCount(); ++i) {
        TIntegerEdge* e = GetEdge(i);
        if (!IntegerEdgeIsLive(e))
            continue;
        LinkEdgeToNode(e->Node1, e);
        LinkEdgeToNode(e->Node2, e);
    }
}

// The list heads point into the item buffer, so both go together.
void TIntegerMesh::FreeNodeEdgeLists()
{
    FNodeEdgeLists.clear();
    FNodeEdgeLists.shrink_to_fit();
    FNodeEdgeItems.reset();
}

void TIntegerMesh::LinkEdgeToNode(TIntegerNode* Node, TIntegerEdge* Edge)
{
    // Without lists this does nothing, so callers need not know whether they have been built.
    if (!FNodeEdgeItems)
        return;
    const size_t i = static_cast<size_t>(Node->Index);
    // Nodes added after the lists were built start with an empty list.
    if (i >= FNodeEdgeLists.size())
        FNodeEdgeLists.resize(static_cast<size_t>(NodeCount()), nullptr);
    TNodeEdgeItem* item = static_cast<TNodeEdgeItem*>(FNodeEdgeItems->Add());
    item->Edge = Edge;
    // New items go in front, so a walk meets the edge linked last first.
    item->Next = FNodeEdgeLists[i];
    FNodeEdgeLists[i] = item;
}

void TIntegerMesh::UnlinkEdgeFromNode(TIntegerNode* Node, TIntegerEdge* Edge)
{
    const size_t i = static_cast<size_t>(Node->Index);
    if (i >= FNodeEdgeLists.size())
        return;
    // link points at the pointer that leads to the current item, so the head needs no special
    // case: in e1, e2, e3 removing e1 sets the head itself to e2. The walk goes on after a match
    // and removes repeated entries too. The item's memory stays in the buffer until the lists are
    // freed.
    TNodeEdgeItem** link = &FNodeEdgeLists[i];
    while (*link != nullptr) {
        if ((*link)->Edge == Edge)
            *link = (*link)->Next;
        else
            link = &(*link)->Next;
    }
}

// Returns a copy, so the caller may link and unlink edges while going through it. It is empty if
// no lists have been built.
std::vector<TIntegerEdge*> TIntegerMesh::NodeEdges(const TIntegerNode* Node) const
{
    std::vector<TIntegerEdge*> result;
    const size_t i = static_cast<size_t>(Node->Index);
    if (i < FNodeEdgeLists.size())
        for (const TNodeEdgeItem* item = FNodeEdgeLists[i]; item != nullptr; item = item->Next)
            result.push_back(item->Edge);
    return result;
}

namespace {
// The order depends on the position alone, so a temporary node with the wanted coordinates can
// serve as a search key.
int32_t ComparePositions(void* A, void* B)
{
    return CompareInt32Vectors(static_cast<TIntegerNode*>(A)->Position(), static_cast<TIntegerNode*>(B)->Position());
}
} // namespace

// Takes its nodes from the node edge lists, so BuildNodeEdgeLists has to run first; without lists
// the tree stays empty. Nodes without an edge are left out and cannot be found by position.
void TIntegerMesh::BuildPositionTree(bool CheckDuplicates)
{
    FreePositionTree();
    FPositionTree = std::make_unique<TGenericBinaryTree>(ComparePositions);
    const size_t n = FNodeEdgeLists.size();
    for (size_t i = 0; i < n; ++i) {
        if (FNodeEdgeLists[i] == nullptr)
            continue;
        TIntegerNode* node = GetNode(static_cast<int32_t>(i));
        TGenericBinaryTree::TNode* t = FPositionTree->FindOrAddNode(node);
        // A value already set means that an earlier node has the same position. Without
        // CheckDuplicates that node, the one with the lowest index, keeps the place.
        if (t->Value != nullptr && CheckDuplicates)
            throw Exception("duplicate node in position tree!");
        if (t->Value == nullptr)
            t->Value = node;
    }
}

void TIntegerMesh::FreePositionTree()
{
    FPositionTree.reset();
}

// Null means that no node in the tree has this position, or that no tree has been built. The
// probe's index of -1 plays no part, as the comparison reads just the coordinates.
TIntegerNode* TIntegerMesh::FindNodeAt(const TInt32Vector& Position) const
{
    if (!FPositionTree)
        return nullptr;
    TIntegerNode probe{Position.x, Position.y, Position.z, -1};
    return static_cast<TIntegerNode*>(FPositionTree->GetValue(&probe));
}

// ---- compaction -------------------------------------------------------------

void TIntegerMesh::Compact(int32_t Mode)
{
    if (Mode != 2)
        throw Exception("invalid compact mode");
    // Both structures hold addresses of records that are about to be replaced. They are not made
    // again here, so a caller who needs them has to build them anew, and must also give up the
    // node, edge and face pointers it kept.
    FreePositionTree();
    FreeNodeEdgeLists();

    // The compacted mesh is built beside the old one, because the old records are read through
    // their Index until the last face has been copied.
    TIntegerRecordBuffer<TIntegerNode> nodes;
    TIntegerRecordBuffer<TIntegerEdge> edges;
    TIntegerRecordBuffer<TIntegerFace> faces;
    std::vector<TIntegerNode*> nodeMap(static_cast<size_t>(NodeCount()), nullptr);
    std::vector<TIntegerEdge*> edgeMap(static_cast<size_t>(EdgeCount()), nullptr);

    // A node stays if a live edge uses it. An edge stays if it is live, even without a face.
    std::vector<uint8_t> used(static_cast<size_t>(NodeCount()), 0);
    for (int32_t i = 0; i < EdgeCount(); ++i) {
        const TIntegerEdge* e = GetEdge(i);
        if (IntegerEdgeIsLive(e)) {
            used[static_cast<size_t>(e->Node1->Index)] = 1;
            used[static_cast<size_t>(e->Node2->Index)] = 1;
        }
    }
    for (int32_t i = 0; i < NodeCount(); ++i) {
        if (!used[static_cast<size_t>(i)])
            continue;
        // Later nodes move down over the gaps: if node 2 of 5 is unused, old node 3 becomes node
        // 2, and nodeMap[3] points at it.
        TIntegerNode* n = static_cast<TIntegerNode*>(nodes.Add());
        *n = *GetNode(i);
        n->Index = nodes.Count() - 1;
        nodeMap[static_cast<size_t>(i)] = n;
    }
    for (int32_t i = 0; i < EdgeCount(); ++i) {
        const TIntegerEdge* s = GetEdge(i);
        if (!IntegerEdgeIsLive(s))
            continue;
        // The face links are left out on purpose: the old ones point at old records. The face loop
        // below links each face again in ascending order, so Face1 becomes the face with the lower
        // index.
        TIntegerEdge* e = static_cast<TIntegerEdge*>(edges.Add());
        e->Node1 = nodeMap[static_cast<size_t>(s->Node1->Index)];
        e->Node2 = nodeMap[static_cast<size_t>(s->Node2->Index)];
        e->Index = edges.Count() - 1;
        e->Tag = s->Tag;
        edgeMap[static_cast<size_t>(i)] = e;
    }
    std::unique_ptr<TQGM_MeshInformationHandler> information;
    if (FInformation) {
        information = std::make_unique<TQGM_MeshInformationHandler>();
        information->CreateMissingChannels(*FInformation, 0);
    }
    for (int32_t i = 0; i < FaceCount(); ++i) {
        const TIntegerFace* s = GetFace(i);
        if (!IntegerFaceIsLive(s))
            continue;
        TIntegerFace* f = static_cast<TIntegerFace*>(faces.Add());
        *f = *s;
        f->Index = faces.Count() - 1;
        // The copied record still holds the old edges, whose indices lead to the new ones. A live
        // face has live edges, so the map has an entry for each.
        f->Edge1 = edgeMap[static_cast<size_t>(s->Edge1->Index)];
        f->Edge2 = edgeMap[static_cast<size_t>(s->Edge2->Index)];
        f->Edge3 = edgeMap[static_cast<size_t>(s->Edge3->Index)];
        for (TIntegerEdge* e : {f->Edge1, f->Edge2, f->Edge3})
            LinkFaceIntoEdge(f, e);
        if (information) {
            information->NotifyFaceAdded(faces.Count());
            // The old index i reads the old handler and the new index writes the new one, so
            // channel data follows its face when the faces move down.
            information->CopyElement(f->Index, *FInformation, i);
        }
    }

    // The new records go into the mesh's own buffers: copy them over in
    // order (the buffers hand out records by count, so a cleared buffer
    // refilled in order gives the same indices).
    auto refill = [](auto& Dest, auto& Source, size_t Size, std::vector<void*>& Addresses) {
        Dest.Clear();
        Addresses.resize(static_cast<size_t>(Source.Count()));
        for (int32_t i = 0; i < Source.Count(); ++i) {
            void* r = Dest.Add();
            // A plain byte copy: the pointers inside the record still lead to the temporary
            // buffers and are set right afterwards, when all three buffers have their final
            // addresses.
            std::memcpy(r, Source.GetRecord(i), Size);
            Addresses[static_cast<size_t>(i)] = r;
        }
    };
    std::vector<void*> nodeAt, edgeAt, faceAt;
    refill(FNodes, nodes, sizeof(TIntegerNode), nodeAt);
    refill(FEdges, edges, sizeof(TIntegerEdge), edgeAt);
    refill(FFaces, faces, sizeof(TIntegerFace), faceAt);
    // Each pointer still leads to a temporary record, which lives until the end of the function.
    // Its Index is the same in both places and picks the final address. An empty face slot stays
    // null.
    for (int32_t i = 0; i < EdgeCount(); ++i) {
        TIntegerEdge* e = GetEdge(i);
        e->Node1 = static_cast<TIntegerNode*>(nodeAt[static_cast<size_t>(e->Node1->Index)]);
        e->Node2 = static_cast<TIntegerNode*>(nodeAt[static_cast<size_t>(e->Node2->Index)]);
        e->Face1 = e->Face1 != nullptr ? static_cast<TIntegerFace*>(faceAt[static_cast<size_t>(e->Face1->Index)])
                                       : nullptr;
        e->Face2 = e->Face2 != nullptr ? static_cast<TIntegerFace*>(faceAt[static_cast<size_t>(e->Face2->Index)])
                                       : nullptr;
    }
    for (int32_t i = 0; i < FaceCount(); ++i) {
        TIntegerFace* f = GetFace(i);
        f->Edge1 = static_cast<TIntegerEdge*>(edgeAt[static_cast<size_t>(f->Edge1->Index)]);
        f->Edge2 = static_cast<TIntegerEdge*>(edgeAt[static_cast<size_t>(f->Edge2->Index)]);
        f->Edge3 = static_cast<TIntegerEdge*>(edgeAt[static_cast<size_t>(f->Edge3->Index)]);
    }
    // The entries are addresses of deleted records, none of which was carried over. Left in the
    // list, they would let AddFace overwrite a live face.
    while (!FFreeEdges.IsEmpty())
        FFreeEdges.Pop();
    while (!FFreeFaces.IsEmpty())
        FFreeFaces.Pop();
    // Replaced last, as the face loop still read the old channels. Without a handler before, null
    // is moved in and there is none afterwards.
    FInformation = std::move(information);
}
