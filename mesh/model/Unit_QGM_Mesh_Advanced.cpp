// Structure and local edits of the advanced mesh.
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/containers/Unit_PriorityQueue.h"
#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_Statistics.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"

namespace {

// Corners of the old triangle, then the midpoints of its edges k (corner k
// to corner k + 1), as parametric positions.
constexpr TGF2DPoint ParamPositions[6] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f},
                                          {0.5f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.5f}};

// The midpoint position of the old triangle's edge between corners A and B.
TGF2DPoint MidpointPosition(int32_t A, int32_t B)
{
    // Order of A and B does not matter. Corners 1 and 2 give (0.5, 0.5), corners 2 and 0 fall
    // through to the last entry, (0, 0.5).
    if ((A == 0 && B == 1) || (A == 1 && B == 0))
        return ParamPositions[3];
    if ((A == 1 && B == 2) || (A == 2 && B == 1))
        return ParamPositions[4];
    return ParamPositions[5];
}

inline TVector3f PosOf(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }

inline bool EdgeTouches(const TMeshEdge* E, const TMeshNode* N) { return E->Node1 == N || E->Node2 == N; }

// A face's three nodes in GetFaceNodes order.
struct TCorners {
    // V[k] and V[k + 1] are the ends of the face's edge k, so the corner opposite edge k is V[(k +
    // 2) % 3]. For k = 1 that is V[0].
    TMeshNode* V[3];
    // Gives the corner's number, or -1 for a node that is not a corner. Callers that index
    // ParamPositions with the result must first rule out the newly added node.
    int32_t Find(const TMeshNode* N) const { return V[0] == N ? 0 : (V[1] == N ? 1 : (V[2] == N ? 2 : -1)); }
};

TCorners CornersOf(const TMeshFace* F)
{
    TCorners c;
    GetFaceNodes(F, c.V[0], c.V[1], c.V[2]);
    return c;
}

} // namespace

// What is kept of a face that an edit replaces.
struct TQGM_Mesh_Advanced::TFaceSplitInfo {
    // Filled while the mesh is still unchanged, because DeleteFace overwrites the face's edges and
    // its record may come back at once as one of the new faces.
    TMeshFace* Face = nullptr;
    TCorners Old{};
    TMeshEdge* E1 = nullptr; // the face's other edge at the split edge's Node1
    TMeshEdge* E2 = nullptr; // ... at Node2
    TMeshNode* X = nullptr;  // the node off the split edge
    // The two users set this differently: in SplitEdgeCore it means that E1 comes just before the
    // split edge, in InsertNodeOnEdge that E1 comes just after it. Each builds its new faces to
    // match its own meaning.
    bool E1First = false;    // E1 directly around the split edge (see the callers)
    int32_t Tag = 0;
    bool Selected = false;
    TGF2DPoint PointPosition{0.0f, 0.0f};
    std::unique_ptr<TQGM_MeshInformationBackupObject> Backup;
};

// ---- construction ----------------------------------------------------------------

TQGM_Mesh_Advanced::TQGM_Mesh_Advanced(TQGM_BasicMesh* ABasicMesh, bool AOwnsBasicMesh)
    : FBasicMesh(ABasicMesh), FIncidenceHeads(IncidenceHeadBlockSize), FOwnsBasicMesh(AOwnsBasicMesh),
      FFreeFaces(FreeStackBlockSize), FFreeEdges(FreeStackBlockSize), FFreeNodes(FreeStackBlockSize)
{
    // Must come before BuildIncidence, which reads the basic mesh's nodes and edges.
    if (FBasicMesh == nullptr)
        throw Exception("advanced mesh needs a basic mesh");
    BuildIncidence();
}

std::unique_ptr<TQGM_Mesh_Advanced> TQGM_Mesh_Advanced::CreateOwning()
{
    auto basic = std::make_unique<TQGM_BasicMesh>();
    // The local pointer keeps ownership until the constructor has succeeded. If that throws, the
    // destructor of the advanced mesh does not run, and the local pointer frees the basic mesh.
    auto advanced = std::make_unique<TQGM_Mesh_Advanced>(basic.get(), true);
    basic.release();
    return advanced;
}

TQGM_Mesh_Advanced::~TQGM_Mesh_Advanced()
{
    ClearIncidence();
    if (FOwnsBasicMesh)
        delete FBasicMesh;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_Mesh_Advanced::ExtractBasicMesh()
{
    if (!FOwnsBasicMesh)
        throw Exception("advanced mesh does not own basic mesh for extraction");
    // Only the duty to delete moves to the caller. FBasicMesh still points to the same mesh, so
    // the caller has to keep the result alive for as long as this object is used.
    FOwnsBasicMesh = false;
    return std::unique_ptr<TQGM_BasicMesh>(FBasicMesh);
}

// ---- the abstract mesh -------------------------------------------------------------

TMeshNode* TQGM_Mesh_Advanced::AddNode()
{
    TMeshNode* node = FBasicMesh->AddNode();
    // One head is added per node, so the heads stay as many as the nodes. A node finds its head
    // through its Tag.
    FIncidenceHeads.Add(nullptr);
    return node;
}

TMeshEdge* TQGM_Mesh_Advanced::AddEdge(TMeshNode* Node1, TMeshNode* Node2)
{
    TMeshEdge* edge;
    if (!FFreeEdges.IsEmpty()) {
        // A record that DeleteEdge put on the stack has no faces, since that method refuses edges
        // with faces, so only the nodes need setting. Its Tag still holds the old value.
        edge = static_cast<TMeshEdge*>(FFreeEdges.Pop());
        edge->Node1 = Node1;
        edge->Node2 = Node2;
    } else {
        edge = FBasicMesh->AddEdge(Node1, Node2);
    }
    // Both ends list the edge. An edge whose two ends are the same node is therefore listed twice
    // there, and GetNodeDegree counts it twice.
    AddIncidence(Node1, edge);
    AddIncidence(Node2, edge);
    return edge;
}

TMeshFace* TQGM_Mesh_Advanced::AddFace(TMeshEdge* Edge1, TMeshEdge* Edge2, TMeshEdge* Edge3)
{
    if (FFreeFaces.IsEmpty())
        return FBasicMesh->AddFace(Edge1, Edge2, Edge3);
    // A recycled record keeps its index and its old Tag. It has to be linked to its three edges
    // here, which the basic mesh's own AddFace is not asked to do in this case.
    TMeshFace* face = static_cast<TMeshFace*>(FFreeFaces.Pop());
    face->Edge1 = Edge1;
    face->Edge2 = Edge2;
    face->Edge3 = Edge3;
    FBasicMesh->LinkFaceToEdge(face, Edge1);
    FBasicMesh->LinkFaceToEdge(face, Edge2);
    FBasicMesh->LinkFaceToEdge(face, Edge3);
    return face;
}

void TQGM_Mesh_Advanced::SaveToStream(TStream& Stream, const TMMatrix* Matrix)
{
    FBasicMesh->SaveToStream(Stream, Matrix);
}

void TQGM_Mesh_Advanced::SaveToCompressedStream(TStream& Stream, const TMMatrix* Matrix)
{
    FBasicMesh->SaveToCompressedStream(Stream, Matrix);
}

void TQGM_Mesh_Advanced::GetHash(TMeshDigest& Digest) { FBasicMesh->GetHash(Digest); }

TQGM_MeshInformation* TQGM_Mesh_Advanced::GetInformation(const TQGM_MeshInformationClass& ChannelClass)
{
    return FBasicMesh->GetInformation(ChannelClass);
}

TQGM_MeshInformationHandler* TQGM_Mesh_Advanced::GetInformationHandler() { return FBasicMesh->GetInformationHandler(); }

TQGM_MeshInformationHandler* TQGM_Mesh_Advanced::GetOrCreateInformationHandler()
{
    return FBasicMesh->GetOrCreateInformationHandler();
}

void TQGM_Mesh_Advanced::FreeInformation() { FBasicMesh->FreeInformation(); }

std::unique_ptr<TMeshHoleList> TQGM_Mesh_Advanced::GetHoles() { return FBasicMesh->GetHoles(); }

int32_t TQGM_Mesh_Advanced::GetHoleCount() { return FBasicMesh->GetHoleCount(); }

std::unique_ptr<TMeshHoleList> TQGM_Mesh_Advanced::GetHolesOfEdges(int32_t Key, const std::vector<TMeshEdge*>& Edges)
{
    return FBasicMesh->GetHolesOfEdges(Key, Edges);
}

// ---- incidence lists ---------------------------------------------------------------

void TQGM_Mesh_Advanced::BuildIncidence()
{
    // Rebuilds all lists from the edge records, so it can run again after the basic mesh was
    // changed directly. Items handed out before are gone afterwards.
    ClearIncidence();
    const int32_t nodes = FBasicMesh->NodeCount();
    FIncidenceHeads.SetCount(nodes);
    FIncidenceHeads.ZeroAll();
    // From here on a node's Tag is the index of its list head. AddIncidence, RemoveIncidence and
    // MoveIncidence rely on it, so node tags must not be used for anything else while the lists
    // are in use.
    for (int32_t i = 0; i < nodes; ++i)
        FBasicMesh->Node(i)->Tag = i;
    const int32_t edges = FBasicMesh->EdgeCount();
    // Two items per edge at most: the block list is sized once, and the
    // items' pages are taken ahead.
    const size_t items = 2 * static_cast<size_t>(std::max(edges, 0));
    // Rounds up to whole blocks. With blocks of 1000 items, 1501 edges need 3002 items, and (3002
    // + 999) / 1000 gives 4 blocks.
    FIncidenceBlocks.reserve((items + IncidenceBlockSize - 1) / IncidenceBlockSize);
    FIncidenceMemory = std::make_unique<TRecordChunkAllocator>();
    // The destructor ends the taking ahead on every way out, also when adding an item throws, so
    // that later single blocks are not served in that mode.
    struct TTakeAhead {
        TRecordChunkAllocator& Memory;
        ~TTakeAhead() { Memory.StopTakingAhead(); }
    } takeAhead{*FIncidenceMemory};
    FIncidenceMemory->TakeAhead(items * sizeof(TMeshIncidenceItem));
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = FBasicMesh->Edge(i);
        // A deleted edge has markers in place of its nodes, so there is no list that could take
        // it.
        if (!IsEdgeLive(e))
            continue;
        AddIncidence(e->Node1, e);
        AddIncidence(e->Node2, e);
    }
}

void TQGM_Mesh_Advanced::ClearIncidence()
{
    // Items are not freed one by one: they live in the blocks and go with the allocator. Every
    // list is invalid after this.
    FIncidenceBlocks.clear();
    FIncidenceMemory.reset();
    FIncidenceHeads.Clear();
    FCurrentBlock = nullptr;
    // A full block that does not exist makes the next NewIncidenceItem fetch a fresh one, so
    // FCurrentBlock is not read while it is null.
    FBlockFill = IncidenceBlockSize;
    FItemCount = 0;
}

TMeshIncidenceItem* TQGM_Mesh_Advanced::NewIncidenceItem()
{
    // Items are handed out in sequence from the current block, and an item taken off a list is not
    // used again. Repeated edits thus use up memory until ClearIncidence.
    if (FBlockFill == IncidenceBlockSize) {
        // Not zero-filled: an item is written whole when it is handed out,
        // and only listed items are ever read. A large mesh's items come
        // from huge pages taken in one call, not a small page at a time.
        if (!FIncidenceMemory)
            FIncidenceMemory = std::make_unique<TRecordChunkAllocator>();
        // Room first, so that the block taken is listed; the list grows
        // by doubling, not by one block at a time.
        if (FIncidenceBlocks.size() == FIncidenceBlocks.capacity())
            FIncidenceBlocks.reserve(std::max<size_t>(64, 2 * FIncidenceBlocks.size()));
        FCurrentBlock = static_cast<TMeshIncidenceItem*>(
            FIncidenceMemory->Allocate(sizeof(TMeshIncidenceItem) * IncidenceBlockSize));
        FIncidenceBlocks.push_back(FCurrentBlock);
        FBlockFill = 0;
    }
    TMeshIncidenceItem* item = &FCurrentBlock[FBlockFill++];
    // Counts the items handed out since the last clearing, not those now listed, as
    // RemoveIncidence does not lower it.
    ++FItemCount;
    return item;
}

TMeshIncidenceItem* TQGM_Mesh_Advanced::AddIncidence(TMeshNode* Node, TMeshEdge* Edge)
{
    // The item goes to the front of the list in constant time, so a node's newest edge comes
    // first. Code that takes the first match, such as the walk in GetDiscBoundary, depends on this
    // order.
    TMeshIncidenceItem* item = NewIncidenceItem();
    item->Edge = Edge;
    item->Next = GetIncidenceHead(Node);
    FIncidenceHeads.Put(Node->Tag, item);
    return item;
}

void TQGM_Mesh_Advanced::RemoveIncidence(TMeshNode* Node, TMeshEdge* Edge)
{
    // Takes out the first item for the edge and stops. An edge with the same node at both ends
    // needs two calls, which DeleteEdge makes. An edge that is not listed changes nothing.
    TMeshIncidenceItem* previous = nullptr;
    for (TMeshIncidenceItem* item = GetIncidenceHead(Node); item != nullptr; item = item->Next) {
        if (item->Edge != Edge) {
            previous = item;
            continue;
        }
        if (previous == nullptr)
            FIncidenceHeads.Put(Node->Tag, item->Next);
        else
            previous->Next = item->Next;
        return;
    }
}

int32_t TQGM_Mesh_Advanced::GetNodeDegree(TMeshNode* Node)
{
    // Walks the whole list, so the cost grows with the degree. No count is stored.
    int32_t n = 0;
    for (TMeshIncidenceItem* item = GetIncidenceHead(Node); item != nullptr; item = item->Next)
        ++n;
    return n;
}

void TQGM_Mesh_Advanced::MoveIncidence(TMeshNode* From, TMeshNode* To)
{
    TMeshIncidenceItem* item = GetIncidenceHead(From);
    // The list is cut off From first and then moved item by item to the front of To's list, which
    // reverses its order. No new items are needed.
    FIncidenceHeads.Put(From->Tag, nullptr);
    while (item != nullptr) {
        // Read before the item is relinked, since the next line overwrites the only way to the
        // rest of From's list.
        TMeshIncidenceItem* next = item->Next;
        item->Next = GetIncidenceHead(To);
        FIncidenceHeads.Put(To->Tag, item);
        TMeshEdge* e = item->Edge;
        // Both ends are tested. An edge that joined From and To ends with To at both ends and
        // stands twice in To's list, so callers have to deal with such an edge themselves.
        if (e->Node1 == From)
            e->Node1 = To;
        if (e->Node2 == From)
            e->Node2 = To;
        item = next;
    }
}

// ---- deletion ----------------------------------------------------------------------

void TQGM_Mesh_Advanced::DeleteFace(TMeshFace* Face)
{
    // A second deletion would put the record on the free stack twice and
    // hand it out to two new faces.
    if (!IsFaceLive(Face))
        return;
    // Unlinking comes before the markers are written, because the edges are known only through
    // these three fields.
    FBasicMesh->UnlinkFaceFromEdge(Face, Face->Edge1);
    FBasicMesh->UnlinkFaceFromEdge(Face, Face->Edge2);
    FBasicMesh->UnlinkFaceFromEdge(Face, Face->Edge3);
    Face->Edge1 = DeletedEdgeMarker;
    Face->Edge2 = DeletedEdgeMarker;
    Face->Edge3 = DeletedEdgeMarker;
    // The record stays in the face list under its index and waits for AddFace. Face indexes of the
    // other faces therefore do not shift.
    FFreeFaces.Push(Face);
    // The stored values at this index are reset, so a face that later reuses the record does not
    // start with the old ones. Whoever still needs them has to call CreateBackup before the
    // deletion.
    if (TQGM_MeshInformationHandler* handler = FBasicMesh->GetInformationHandler())
        handler->ResetElement(Face->Index);
}

void TQGM_Mesh_Advanced::DeleteFaceAndEdges(TMeshFace* Face)
{
    if (!IsFaceLive(Face))
        return;
    // Copied first, because DeleteFace replaces the face's edges with markers. Edges still used by
    // another face stay, and nodes stay even when they lose their last edge.
    TMeshEdge* edges[3] = {Face->Edge1, Face->Edge2, Face->Edge3};
    DeleteFace(Face);
    for (TMeshEdge* e : edges)
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) == 0)
            DeleteEdge(e);
}

void TQGM_Mesh_Advanced::DeleteEdge(TMeshEdge* Edge)
{
    if (!IsEdgeLive(Edge))
        return;
    // Tested before anything changes, so a refused edge is still listed at both nodes.
    if (Edge->Face1 != nullptr || Edge->Face2 != nullptr)
        throw Exception("deleted edge is part of a face!");
    // The nodes are needed to find the lists, so both removals come before the markers overwrite
    // them.
    RemoveIncidence(Edge->Node1, Edge);
    RemoveIncidence(Edge->Node2, Edge);
    Edge->Node1 = DeletedNodeMarker;
    Edge->Node2 = DeletedNodeMarker;
    FFreeEdges.Push(Edge);
}

void TQGM_Mesh_Advanced::CollectDeletedRecords()
{
    // Records already on a stack would be pushed a second time and later handed out twice. The
    // scan thus runs only while both stacks are empty, and one waiting edge is enough to skip the
    // faces too.
    if (!FFreeFaces.IsEmpty() || !FFreeEdges.IsEmpty())
        return;
    for (int32_t i = 0; i < GetFaceCount(); ++i)
        if (!IsFaceLive(GetFace(i)))
            FFreeFaces.Push(GetFace(i));
    for (int32_t i = 0; i < GetEdgeCount(); ++i)
        if (!IsEdgeLive(GetEdge(i)))
            FFreeEdges.Push(GetEdge(i));
}

void TQGM_Mesh_Advanced::DeleteNode(TMeshNode* Node)
{
    // Edges at the node have to be deleted or moved away first, otherwise they would point to a
    // node that is given up.
    if (GetIncidenceHead(Node) != nullptr)
        throw Exception("deleted edge is part of an edge!");
    FFreeNodes.Push(Node);
}

// ---- local edits -------------------------------------------------------------------

void TQGM_Mesh_Advanced::ReplaceFaceEdge(TMeshFace* Face, TMeshEdge* From, TMeshEdge* To)
{
    // Changes only the face's own fields. The links from the edges back to the face are the
    // caller's task, through UnlinkFaceFromEdge and LinkFaceToEdge.
    if (Face->Edge1 == From)
        Face->Edge1 = To;
    if (Face->Edge2 == From)
        Face->Edge2 = To;
    if (Face->Edge3 == From)
        Face->Edge3 = To;
}

TVector3f TQGM_Mesh_Advanced::GetSplitPoint(TMeshEdge* Edge)
{
    const TVector3f a = PosOf(Edge->Node1);
    const TVector3f b = PosOf(Edge->Node2);
    // With two faces, the node opposite the edge is projected onto the edge's line in each of
    // them, and the foot of the nearer node wins. Distances 2 and 5 give the first face's foot,
    // equal distances the second's. Any other number of faces gives the midpoint.
    if (GetEdgeFaceCount(Edge) == 2) {
        TVector3f foot[2];
        float distance[2];
        const TMeshFace* faces[2] = {Edge->Face1, Edge->Face2};
        bool usable = true;
        for (int i = 0; i < 2; ++i) {
            const int32_t k = GetEdgePositionInFace(faces[i], Edge);
            if (k < 0) {
                usable = false;
                break;
            }
            const TCorners c = CornersOf(faces[i]);
            // Edge k joins corners k and k + 1, so (k + 2) % 3 is the corner off the edge: for k =
            // 2 that is corner 1.
            distance[i] = PointLineDistance(a, b, PosOf(c.V[(k + 2) % 3]), foot[i]);
        }
        if (usable)
            return distance[0] < distance[1] ? foot[0] : foot[1];
    }
    // Added in double, so that two large coordinates cannot overflow float before the halving.
    return {static_cast<float>((static_cast<double>(a.x) + b.x) * 0.5),
            static_cast<float>((static_cast<double>(a.y) + b.y) * 0.5),
            static_cast<float>((static_cast<double>(a.z) + b.z) * 0.5)};
}

void TQGM_Mesh_Advanced::SplitEdge(TMeshEdge* Edge, TPriorityQueue* Queue, TSplitEdgeType SplitType)
{
    if (!IsEdgeLive(Edge))
        return;
    // Every split type other than seFootPoint takes the midpoint. If SplitEdgeCore then refuses
    // the edge, mesh and queue stay as they were.
    const TVector3f point = SplitType == seFootPoint
                                ? GetSplitPoint(Edge)
                                : TVector3f{static_cast<float>((static_cast<double>(Edge->Node1->X) + Edge->Node2->X) * 0.5),
                                            static_cast<float>((static_cast<double>(Edge->Node1->Y) + Edge->Node2->Y) * 0.5),
                                            static_cast<float>((static_cast<double>(Edge->Node1->Z) + Edge->Node2->Z) * 0.5)};
    SplitEdgeCore(Edge, point, Queue, true);
}

TMeshNode* TQGM_Mesh_Advanced::SplitEdgeAt(TMeshEdge* Edge, float T)
{
    if (!IsEdgeLive(Edge))
        return nullptr;
    // T runs from Node1 at 0 to Node2 at 1 and is not clamped. Ends at x = 0 and x = 8 with T =
    // 0.25 give x = 2.
    const double t = T;
    const TVector3f point = {static_cast<float>((1.0 - t) * Edge->Node1->X + t * Edge->Node2->X),
                             static_cast<float>((1.0 - t) * Edge->Node1->Y + t * Edge->Node2->Y),
                             static_cast<float>((1.0 - t) * Edge->Node1->Z + t * Edge->Node2->Z)};
    return SplitEdgeCore(Edge, point, nullptr, false);
}

TMeshNode* TQGM_Mesh_Advanced::SplitEdgeCore(TMeshEdge* Edge, const TVector3f& Point, TPriorityQueue* Queue,
                                             bool CopyTags)
{
    // Cuts the edge at a new node and each adjoining face in two, along a new edge to the node
    // opposite. With two faces the mesh gains one node, three edges and two faces; an edge without
    // faces just becomes two halves. Null means that nothing was changed.
    TMeshNode* n1 = Edge->Node1;
    TMeshNode* n2 = Edge->Node2;
    TQGM_MeshInformationHandler* handler = FBasicMesh->GetInformationHandler();

    // Everything about the faces is gathered first: an edge whose faces do
    // not have it between two other edges cannot be cut, and nothing may
    // change before that is known.
    TFaceSplitInfo info[2];
    int32_t count = 0;
    for (TMeshFace* f : {Edge->Face1, Edge->Face2}) {
        if (f == nullptr)
            continue;
        if (!IsFaceLive(f) || !IsFaceWellFormed(f) || n1 == n2)
            return nullptr;
        const int32_t k = GetEdgePositionInFace(f, Edge);
        if (k < 0)
            return nullptr;
        TFaceSplitInfo& s = info[count++];
        s.Face = f;
        s.Old = CornersOf(f);
        // The neighbours of edge k around the face: for k = 0, edge 2 comes before it and edge 1
        // after it.
        TMeshEdge* prev = GetFaceEdge(f, (k + 2) % 3);
        TMeshEdge* next = GetFaceEdge(f, (k + 1) % 3);
        s.E1 = EdgeTouches(prev, n1) ? prev : next;
        s.E2 = s.E1 == prev ? next : prev;
        // True when the face passes the split edge from n1 to n2, that is, its edges run E1, Edge,
        // E2. This decides the order of the new faces' edges below.
        s.E1First = s.E1 == prev;
        s.X = OtherNode(s.E1, n1);
        s.Tag = f->Tag;
    }
    // One face on both sides of the edge would be deleted and cut twice.
    if (count == 2 && info[0].Face == info[1].Face)
        return nullptr;

    TMeshNode* m = AddNode();
    m->X = Point.x;
    m->Y = Point.y;
    m->Z = Point.z;
    // Both halves end at the new node, so half2 runs against the direction of the old edge.
    TMeshEdge* half1 = AddEdge(n1, m);
    TMeshEdge* half2 = AddEdge(n2, m);
    if (Queue != nullptr) {
        // The old edge is still live here, so its index cannot have gone to one of the halves, and
        // removing it by index hits the right entry.
        Queue->Remove(Edge->Index, false);
        Queue->Insert(half1, half1->Index);
        Queue->Insert(half2, half2->Index);
    }

    for (int32_t i = 0; i < count; ++i) {
        TFaceSplitInfo& s = info[i];
        // The backup has to precede DeleteFace, which resets the values at this index. AddFace may
        // then hand the same index to one of the new faces.
        if (handler != nullptr)
            s.Backup = handler->CreateBackup(s.Face->Index);
        // Frees a side on E1 and E2 before the new faces are linked to them. An edge holds two
        // faces at most.
        DeleteFace(s.Face);
        TMeshEdge* spoke = AddEdge(s.X, m);
        // The spoke is queued only where the old face had Tag 1, while the two halves are queued
        // whatever the tags are.
        if (Queue != nullptr && s.Tag == 1)
            Queue->Insert(spoke, spoke->Index);
        TMeshFace* a;
        TMeshFace* b;
        // Both branches keep the old face's orientation. If it ran X, n1, n2, the new ones run X,
        // n1, m and X, m, n2; if it ran X, n2, n1, they run X, m, n1 and X, n2, m.
        if (s.E1First) {
            a = AddFace(s.E1, half1, spoke);
            b = AddFace(spoke, half2, s.E2);
        } else {
            a = AddFace(spoke, half1, s.E1);
            b = AddFace(s.E2, half2, spoke);
        }
        // AddFace leaves Tag alone, so the old value is passed on here. Otherwise a later split
        // would decide by a stale tag whether to queue its spokes.
        if (CopyTags) {
            a->Tag = s.Tag;
            b->Tag = s.Tag;
        }
        if (handler != nullptr) {
            const TGF2DPoint mid = MidpointPosition(s.Old.Find(n1), s.Old.Find(n2));
            for (TMeshFace* nf : {a, b}) {
                const TCorners c = CornersOf(nf);
                TGF2DPoint p[3];
                // A corner of a new face is either m or a corner of the old face, so Find does not
                // return -1 here.
                for (int j = 0; j < 3; ++j)
                    p[j] = c.V[j] == m ? mid : ParamPositions[s.Old.Find(c.V[j])];
                handler->SetFaceCornerValues(nf->Index, *s.Backup, p[0], p[1], p[2]);
            }
        }
    }
    // Comes last, so that neither the halves nor the spokes can take this edge's record while it
    // is in use. By now its faces are gone, which DeleteEdge demands.
    DeleteEdge(Edge);
    return m;
}

TMeshNode* TQGM_Mesh_Advanced::InsertNodeOnEdge(const TVector3f& Point, TMeshEdge* Edge, TPackedBitArray* Selection)
{
    if (!IsEdgeLive(Edge))
        return nullptr;
    // Cuts the edge and its faces as SplitEdgeCore does, but at a point the caller chooses, and
    // passes on the face selection instead of queue entries and tags. Checks come first again, so
    // null means an unchanged mesh.
    TMeshNode* n1 = Edge->Node1;
    TMeshNode* n2 = Edge->Node2;
    TQGM_MeshInformationHandler* handler = FBasicMesh->GetInformationHandler();

    TFaceSplitInfo info[2];
    int32_t count = 0;
    for (TMeshFace* f : {Edge->Face1, Edge->Face2}) {
        if (f == nullptr)
            continue;
        if (!IsFaceLive(f) || !IsFaceWellFormed(f) || n1 == n2)
            return nullptr;
        const int32_t k = GetEdgePositionInFace(f, Edge);
        if (k < 0)
            return nullptr;
        TFaceSplitInfo& s = info[count++];
        s.Face = f;
        s.Old = CornersOf(f);
        TMeshEdge* prev = GetFaceEdge(f, (k + 2) % 3);
        TMeshEdge* next = GetFaceEdge(f, (k + 1) % 3);
        s.E1 = EdgeTouches(next, n1) ? next : prev;
        s.E2 = s.E1 == next ? prev : next;
        s.E1First = s.E1 == next; // E1 directly follows the edge
        s.X = OtherNode(s.E1, n1);
        // Read now, because the bit at this index may soon belong to one of the new faces.
        s.Selected = Selection != nullptr && Selection->GetBit(static_cast<uint32_t>(f->Index));
        // Done for each face, as each has its own parametric positions: the same point on the
        // shared edge generally has different coordinates in the two.
        ProjectTriangleTo2D(PosOf(s.Old.V[0]), PosOf(s.Old.V[1]), PosOf(s.Old.V[2]), Point, s.PointPosition);
    }
    if (count == 2 && info[0].Face == info[1].Face)
        return nullptr;

    TMeshNode* m = AddNode();
    m->X = Point.x;
    m->Y = Point.y;
    m->Z = Point.z;
    TMeshEdge* half1 = AddEdge(n1, m);
    TMeshEdge* half2 = AddEdge(n2, m);
    for (int32_t i = 0; i < count; ++i) {
        TFaceSplitInfo& s = info[i];
        if (handler != nullptr)
            s.Backup = handler->CreateBackup(s.Face->Index);
        DeleteFace(s.Face);
        TMeshEdge* spoke = AddEdge(m, s.X);
        TMeshFace* a;
        TMeshFace* b;
        // Each new face starts with its half of the edge. If the old face ran n2, n1, X, the new
        // ones run m, n1, X and n2, m, X; in the other case n1, m, X and m, n2, X. The orientation
        // is kept.
        if (s.E1First) {
            a = AddFace(half1, s.E1, spoke);
            b = AddFace(half2, spoke, s.E2);
        } else {
            a = AddFace(half1, spoke, s.E1);
            b = AddFace(half2, s.E2, spoke);
        }
        if (Selection != nullptr) {
            // The first new face may reuse the deleted record while the second gets a new index at
            // the end, so the bits must grow with the face count. Going from 10 to 11 faces needs
            // a bit for index 10.
            const uint32_t faces = static_cast<uint32_t>(GetFaceCount());
            if (Selection->Size() < faces)
                Selection->SetSize(faces);
            // Written for unselected faces too, since a reused index may still carry a set bit.
            Selection->SetBit(static_cast<uint32_t>(a->Index), s.Selected);
            Selection->SetBit(static_cast<uint32_t>(b->Index), s.Selected);
        }
        if (handler != nullptr) {
            for (TMeshFace* nf : {a, b}) {
                const TCorners c = CornersOf(nf);
                TGF2DPoint p[3];
                for (int j = 0; j < 3; ++j)
                    p[j] = c.V[j] == m ? s.PointPosition : ParamPositions[s.Old.Find(c.V[j])];
                handler->SetFaceCornerValues(nf->Index, *s.Backup, p[0], p[1], p[2]);
            }
        }
    }
    DeleteEdge(Edge);
    return m;
}

TMeshNode* TQGM_Mesh_Advanced::InsertNodeInFace(const TVector3f& Point, TMeshFace* Face, TPackedBitArray* Selection)
{
    if (!IsFaceLive(Face) || !IsFaceWellFormed(Face))
        return nullptr;
    // Corners, edges and the selection bit are taken before DeleteFace overwrites the edges and
    // frees the index for reuse.
    const TCorners old = CornersOf(Face);
    TMeshEdge* ea = Face->Edge1;
    TMeshEdge* eb = Face->Edge2;
    TMeshEdge* ec = Face->Edge3;
    const bool selected = Selection != nullptr && Selection->GetBit(static_cast<uint32_t>(Face->Index));
    TQGM_MeshInformationHandler* handler = FBasicMesh->GetInformationHandler();
    std::unique_ptr<TQGM_MeshInformationBackupObject> backup;
    TGF2DPoint position{0.0f, 0.0f};
    if (handler != nullptr) {
        // Needed before DeleteFace, which resets the face's values. The position is where the new
        // node lies in the old triangle, and the values at the new node are taken from there.
        backup = handler->CreateBackup(Face->Index);
        ProjectTriangleTo2D(PosOf(old.V[0]), PosOf(old.V[1]), PosOf(old.V[2]), Point, position);
    }

    TMeshNode* m = AddNode();
    m->X = Point.x;
    m->Y = Point.y;
    m->Z = Point.z;
    TMeshEdge* am = AddEdge(old.V[0], m);
    TMeshEdge* bm = AddEdge(old.V[1], m);
    TMeshEdge* cm = AddEdge(old.V[2], m);
    // Has to come before the three AddFace calls: each old edge goes to one new face and needs the
    // side that the old face held.
    DeleteFace(Face);
    // Each new face takes one old edge and two spokes and keeps the orientation: corners 0, 1, m,
    // then 1, 2, m, then 2, 0, m. The mesh gains one node, three edges and two faces.
    TMeshFace* faces[3] = {AddFace(ea, bm, am), AddFace(eb, cm, bm), AddFace(ec, am, cm)};
    for (TMeshFace* nf : faces) {
        if (Selection != nullptr) {
            const uint32_t n = static_cast<uint32_t>(GetFaceCount());
            if (Selection->Size() < n)
                Selection->SetSize(n);
            Selection->SetBit(static_cast<uint32_t>(nf->Index), selected);
        }
        if (handler != nullptr) {
            const TCorners c = CornersOf(nf);
            TGF2DPoint p[3];
            for (int j = 0; j < 3; ++j)
                p[j] = c.V[j] == m ? position : ParamPositions[old.Find(c.V[j])];
            handler->SetFaceCornerValues(nf->Index, *backup, p[0], p[1], p[2]);
        }
    }
    return m;
}

void TQGM_Mesh_Advanced::MergeBorderEdge(TMeshEdge* Keep, TMeshEdge* Remove)
{
    // Unsuitable pairs are skipped silently, so a caller has to look at Remove afterwards if it
    // must know whether the merge took place.
    if (Keep == Remove || !IsEdgeLive(Keep) || !IsEdgeLive(Remove) || !EdgesJoinSameNodes(Keep, Remove))
        return;
    // Only a border edge can move, and only onto an edge with a free side:
    // a third face would overwrite Keep's second one.
    if (GetEdgeFaceCount(Remove) != 1 || GetEdgeFaceCount(Keep) > 1)
        return;
    // The single face may stand in either field of the edge.
    TMeshFace* face = Remove->Face1 != nullptr ? Remove->Face1 : Remove->Face2;
    FBasicMesh->UnlinkFaceFromEdge(face, Remove);
    FBasicMesh->LinkFaceToEdge(face, Keep);
    ReplaceFaceEdge(face, Remove, Keep);
    // Works only after the face has moved to Keep, as DeleteEdge throws for an edge that still has
    // a face.
    DeleteEdge(Remove);
}

void TQGM_Mesh_Advanced::DetachInconsistentFaces(TPackedBitArray* Selection)
{
    // The count is read once and the walk goes down, so copies appended at the end are not
    // visited.
    for (int32_t i = GetEdgeCount() - 1; i >= 0; --i) {
        TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e) || GetEdgeFaceCount(e) != 2)
            continue;
        // An edge is skipped only if both faces are unselected; one selected face is enough to
        // have it examined.
        if (Selection != nullptr && !Selection->GetBit(static_cast<uint32_t>(e->Face1->Index)) &&
            !Selection->GetBit(static_cast<uint32_t>(e->Face2->Index)))
            continue;
        // Neighbours with matching orientation pass their common edge in opposite directions, so
        // one follows it and the other does not. Equal answers, both true or both false, mean that
        // the faces disagree.
        if (EdgeFollowsFaceOrientation(e, e->Face1) != EdgeFollowsFaceOrientation(e, e->Face2))
            continue;
        TMeshFace* second = e->Face2;
        // The second face gets an edge of its own between the same two nodes, and both edges then
        // have one face. The nodes stay shared, so the faces still touch but are no longer
        // neighbours.
        TMeshEdge* copy = AddEdge(e->Node1, e->Node2);
        FBasicMesh->UnlinkFaceFromEdge(second, e);
        ReplaceFaceEdge(second, e, copy);
        FBasicMesh->LinkFaceToEdge(second, copy);
    }
}

bool TQGM_Mesh_Advanced::SelectionHasFace(TPackedBitArray* Selection, const TMeshFace* Face) const
{
    // Without a selection every live face counts as selected. The index is looked up only for a
    // live face.
    if (Face == nullptr || !IsFaceLive(Face))
        return false;
    return Selection == nullptr || Selection->GetBit(static_cast<uint32_t>(Face->Index));
}

void TQGM_Mesh_Advanced::MoveSelectedFaceNodes(const TVector3f& Vector, TPackedBitArray* Selection)
{
    // Goes by nodes, not by faces, so a node shared by several selected faces moves once. A node
    // without edges does not move.
    const int32_t n = GetNodeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshNode* node = GetNode(i);
        bool move = false;
        for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr && !move; item = item->Next)
            move = SelectionHasFace(Selection, item->Edge->Face1) || SelectionHasFace(Selection, item->Edge->Face2);
        if (move) {
            node->X += Vector.x;
            node->Y += Vector.y;
            node->Z += Vector.z;
        }
    }
}

void TQGM_Mesh_Advanced::MoveSelectedEdgeNodes(const TVector3f& Vector, TPackedBitArray* EdgeSelection)
{
    const int32_t n = GetNodeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshNode* node = GetNode(i);
        bool move = false;
        // One selected edge at the node is enough. With no selection, each node that has an edge
        // moves.
        for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr && !move; item = item->Next)
            move = EdgeSelection == nullptr || EdgeSelection->GetBit(static_cast<uint32_t>(item->Edge->Index));
        if (move) {
            node->X += Vector.x;
            node->Y += Vector.y;
            node->Z += Vector.z;
        }
    }
}

TVector3f TQGM_Mesh_Advanced::GetNodeNormal(TMeshNode* Node)
{
    // Two edges of a face meet at the node, so the face turns up twice. The first pass clears the
    // tags and the second marks each face it has added. The old tags of these faces are lost, so
    // do not call this while they are needed, for instance by a queued SplitEdge.
    for (TMeshIncidenceItem* item = GetIncidenceHead(Node); item != nullptr; item = item->Next)
        for (TMeshFace* f : {item->Edge->Face1, item->Edge->Face2})
            if (f != nullptr)
                f->Tag = 0;
    double sum[3] = {0.0, 0.0, 0.0};
    for (TMeshIncidenceItem* item = GetIncidenceHead(Node); item != nullptr; item = item->Next)
        for (TMeshFace* f : {item->Edge->Face1, item->Edge->Face2}) {
            if (f == nullptr || f->Tag != 0)
                continue;
            f->Tag = 1;
            TVector3f n;
            GetFaceNormal(f, n);
            sum[0] += n.x;
            sum[1] += n.y;
            sum[2] += n.z;
        }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // A sum too short to give a direction is returned undivided, and a node without faces gives
    // the zero vector. Callers cannot count on unit length.
    if (length > QGMMeshConstants::Epsilon)
        for (double& c : sum)
            c /= length;
    return {static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2])};
}

void TQGM_Mesh_Advanced::GatherStatistics(TSimpleStat& NodeDegrees, TSimpleStat& EdgeFaceCounts,
                                          TSimpleStat& EdgeLengths, TSimpleStat& FaceAreas)
{
    const int32_t nodes = GetNodeCount();
    for (int32_t i = 0; i < nodes; ++i)
        NodeDegrees.AddValue(GetNodeDegree(GetNode(i)));
    const int32_t edges = GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        const TMeshEdge* e = GetEdge(i);
        EdgeLengths.AddValue(GetEdgeLength(e));
        EdgeFaceCounts.AddValue(GetEdgeFaceCount(e));
    }
    const int32_t faces = GetFaceCount();
    for (int32_t i = 0; i < faces; ++i)
        FaceAreas.AddValue(GetFaceArea(GetFace(i)));
    NodeDegrees.Compute();
    EdgeFaceCounts.Compute();
    EdgeLengths.Compute();
    FaceAreas.Compute();
}

void TQGM_Mesh_Advanced::GetMeshStatistics(TSimpleStat& EdgesPerPoint, TSimpleStat& TrianglesPerEdge,
                                           TSimpleStat& TriangleQuality, TSimpleStat& EdgeLength)
{
    const int32_t nodes = GetNodeCount();
    for (int32_t i = 0; i < nodes; ++i)
        EdgesPerPoint.AddValue(GetNodeDegree(GetNode(i)));
    // Deleted edges and faces are left out of the figures below, as markers stand where their
    // nodes and edges were. Nodes without edges do count above, with degree 0.
    const int32_t edges = GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        const TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        EdgeLength.AddValue(GetEdgeLength(e));
        TrianglesPerEdge.AddValue(GetEdgeFaceCount(e));
    }
    const int32_t faces = GetFaceCount();
    for (int32_t i = 0; i < faces; ++i) {
        const TMeshFace* f = GetFace(i);
        if (IsFaceLive(f))
            TriangleQuality.AddValue(GetFaceQuality(f));
    }
    // The figures are worked out once at the end, when all values are in.
    EdgesPerPoint.Compute();
    TrianglesPerEdge.Compute();
    TriangleQuality.Compute();
    EdgeLength.Compute();
}

void TQGM_Mesh_Advanced::GetDiscBoundary(std::vector<TMeshNode*>& BoundaryNodes,
                                         std::vector<TMeshNode*>& InteriorNodes)
{
    // Edge tags carry the state: -2 is not yet seen, -1 is an edge with two faces, and 0 or more
    // is a place in the boundary walk. They keep these values after the return, and any stored
    // costs in them are overwritten.
    const int32_t edges = GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (IsEdgeLive(e))
            e->Tag = -2;
    }
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* start = GetEdge(i);
        if (!IsEdgeLive(start) || start->Tag != -2)
            continue;
        if (GetEdgeFaceCount(start) == 2) {
            start->Tag = -1;
            continue;
        }
        // A second walk means a second boundary loop or a stray piece, which a disc does not have.
        // BoundaryNodes must be empty on entry, or the first border edge already throws.
        if (!BoundaryNodes.empty())
            throw Exception("mesh is not homeomorphic to the unit disc!");
        TMeshEdge* e = start;
        // Border edges A-B, B-C, C-A, begun at A-B, list B, C, A and get tags 0, 1, 2. The node at
        // place i is thus the end at which the walk leaves the edge tagged i.
        TMeshNode* v = start->Node2;
        // Every step turns an edge's tag from -2 to its position, so the
        // walk ends after at most one step per edge.
        for (;;) {
            e->Tag = static_cast<int32_t>(BoundaryNodes.size());
            BoundaryNodes.push_back(v);
            TMeshEdge* next = nullptr;
            for (TMeshIncidenceItem* item = GetIncidenceHead(v); item != nullptr; item = item->Next)
                if (item->Edge != e && GetEdgeFaceCount(item->Edge) == 1) {
                    next = item->Edge;
                    break;
                }
            // Stops at a dead end or on reaching an edge already numbered, normally the start
            // edge. Border edges left over keep -2 and make the outer loop throw.
            if (next == nullptr || next->Tag != -2)
                break;
            v = OtherNode(next, v);
            e = next;
        }
    }
    const int32_t nodes = GetNodeCount();
    for (int32_t i = 0; i < nodes; ++i) {
        TMeshNode* node = GetNode(i);
        // Interior means that every edge at the node has two faces. A node without edges has
        // nothing against it and is listed as interior too.
        bool interior = true;
        for (TMeshIncidenceItem* item = GetIncidenceHead(node); item != nullptr && interior; item = item->Next)
            interior = item->Edge->Tag == -1;
        if (interior)
            InteriorNodes.push_back(node);
    }
}

// ---- stored costs ------------------------------------------------------------------

float TQGM_Mesh_Advanced::GetStoredCost(const TMeshEdge* Edge)
{
    // The cost's bits lie in the edge's integer Tag and are copied, not converted, since reading
    // the integer through a float pointer would be undefined. The result means something only
    // after SetStoredCost and before other code writes the tag.
    float cost;
    std::memcpy(&cost, &Edge->Tag, sizeof cost);
    return cost;
}

// The tag then holds the float's bit pattern, not a rounded number: a cost of 1.0 reads as
// 1065353216. Positive costs still sort in the same order as their tags.
void TQGM_Mesh_Advanced::SetStoredCost(TMeshEdge* Edge, float Cost) { std::memcpy(&Edge->Tag, &Cost, sizeof Cost); }
