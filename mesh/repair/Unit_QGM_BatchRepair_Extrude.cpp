// The extrusions of TQGM_BatchRepair.

#include <map>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/Unit_QGM_BatchRepair.h"

namespace {

// A missing or deleted face counts as not flagged, and the live test comes before GetBit, so the
// flag array is asked only about indices of live faces.
inline bool Flagged(const TMeshFace* F, TPackedBitArray& Flags)
{
    return F != nullptr && IsFaceLive(F) && Flags.GetBit(static_cast<uint32_t>(F->Index));
}

// The extrusions look nodes up by Tag straight after this call, new ones included, so Tag must
// already tell the node apart from the others when AddNode returns; only the position is filled in
// here.
TMeshNode* AddNodeAt(TQGM_VirtualMesh& M, float X, float Y, float Z)
{
    TMeshNode* n = M.AddNode();
    n->X = X;
    n->Y = Y;
    n->Z = Z;
    return n;
}

// Replaces the end of Edge at From by To, keeping the incidence lists.
void MoveEdgeEnd(TQGM_Mesh_Advanced& M, TMeshEdge* Edge, TMeshNode* From, TMeshNode* To)
{
    // An edge that does not end at From is left alone, so its incidence lists are not touched for
    // a move that does not happen.
    if (Edge->Node1 != From && Edge->Node2 != From)
        return;
    // The edge leaves From's incidence list while it still ends there and enters To's list once it
    // ends there. Walks through incidence lists, such as hole tracing, rely on lists and ends
    // agreeing.
    M.RemoveIncidence(From, Edge);
    if (Edge->Node1 == From)
        Edge->Node1 = To;
    if (Edge->Node2 == From)
        Edge->Node2 = To;
    M.AddIncidence(To, Edge);
}

} // namespace

// Works in four steps that build on each other: the region's border edges are doubled and its
// faces moved onto the copies, its remaining edges are bent to the duplicate nodes, the detached
// region is shifted, and walls join each copy to its old edge. A lone flagged triangle has three
// border edges and so gets six wall triangles.
void TQGM_BatchRepair::ExtrudeSelection(const TVector3f& Offset, TPackedBitArray& FaceFlags)
{
    TQGM_Mesh_Advanced& m = *FMesh;
    // AddEdge may reuse a deleted record below the count taken for the loop. Clearing all tags and
    // giving copies tag 1 keeps the loop from treating a copy as one more border edge.
    m.SetEdgeTags(0);
    std::map<int32_t, TMeshNode*> duplicateOf; // node index -> its duplicate
    std::map<int32_t, TMeshNode*> sourceOf;    // duplicate index -> its node
    std::map<int32_t, TMeshEdge*> sourceEdgeOf; // new border edge index -> old edge
    std::vector<TMeshEdge*> newBorder;

    const int32_t edges = m.GetEdgeCount();
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = m.GetEdge(i);
        if (!IsEdgeLive(e) || e->Tag != 0)
            continue;
        const bool a = Flagged(e->Face1, FaceFlags);
        const bool b = Flagged(e->Face2, FaceFlags);
        // An edge inside the region (both faces flagged) or outside it (neither) needs no copy. An
        // edge whose single face is flagged differs from its empty side, so the region's open rim
        // is doubled and walled as well.
        if (a == b)
            continue;
        TMeshFace* f = a ? e->Face1 : e->Face2;
        TMeshNode* ends[2] = {e->Node1, e->Node2};
        TMeshNode* dups[2];
        // Border edges that meet at a node share one duplicate through the map; a closed border of
        // four edges makes four new nodes, not eight. Separate duplicates would leave the moved
        // border in loose pieces.
        for (int k = 0; k < 2; ++k) {
            auto it = duplicateOf.find(ends[k]->Tag);
            if (it != duplicateOf.end()) {
                dups[k] = it->second;
                continue;
            }
            dups[k] = AddNodeAt(m, ends[k]->X, ends[k]->Y, ends[k]->Z);
            duplicateOf[ends[k]->Tag] = dups[k];
            sourceOf[dups[k]->Tag] = ends[k];
        }
        TMeshEdge* copy = m.AddEdge(dups[0], dups[1]);
        copy->Tag = 1;
        sourceEdgeOf[copy->Index] = e;
        newBorder.push_back(copy);
        // The link between face and edge is kept on both sides: the edge's face entries change
        // here, the face's matching edge entry just below. With only one side changed, later walks
        // over neighbours would reach the old border edge.
        m.GetBasicMesh()->UnlinkFaceFromEdge(f, e);
        m.GetBasicMesh()->LinkFaceToEdge(f, copy);
        if (f->Edge1 == e)
            f->Edge1 = copy;
        if (f->Edge2 == e)
            f->Edge2 = copy;
        if (f->Edge3 == e)
            f->Edge3 = copy;
    }

    // From here tag 1 means a face of the region; the border copies already carry the same value
    // when the loops are traced with it further down.
    m.SetFaceTags(0);
    const int32_t faces = m.GetFaceCount();
    for (int32_t i = 0; i < faces; ++i) {
        TMeshFace* f = m.GetFace(i);
        if (!Flagged(f, FaceFlags))
            continue;
        f->Tag = 1;
        // A face that touches the border only with a corner has no copied edge there, yet its
        // edges must reach the duplicate too. With at most two faces an edge, an edge of a flagged
        // face is now either a copy or lies between two flagged faces, so no outside face is
        // pulled along.
        for (int j = 0; j < 3; ++j) {
            TMeshEdge* e = GetFaceEdge(f, j);
            // The braces copy both end pointers before MoveEdgeEnd changes them, so each old end
            // is looked up once.
            for (TMeshNode* n : {e->Node1, e->Node2}) {
                auto it = duplicateOf.find(n->Tag);
                if (it != duplicateOf.end())
                    MoveEdgeEnd(m, e, n, it->second);
            }
        }
    }
    // Comes after the detaching: the flagged faces now hang on the duplicates, so the old border
    // nodes stay in place for the walls to stand on.
    m.MoveSelectedFaceNodes(Offset, &FaceFlags);

    if (!newBorder.empty()) {
        std::unique_ptr<TMeshHoleList> loops = m.GetHolesOfEdges(1, newBorder);
        loops->SplitPinchedHoles();
        for (int32_t h = 0; h < loops->GetCount(); ++h) {
            TMeshHole* hole = loops->GetHole(h);
            if (hole->Unsplittable)
                continue;
            // The loops run against the region's faces, as the walls must.
            std::map<int32_t, TMeshEdge*> wallOf; // vertex entry id -> wall edge
            // Wall edges are kept by vertex entry and not by node, so a node met twice in a loop
            // gets a wall edge for each visit and the walls on both sides of a visit share theirs.
            for (rMeshHoleNode* entry : hole->Nodes) {
                auto src = sourceOf.find(entry->Node->Tag);
                if (src != sourceOf.end())
                    wallOf[entry->Id] = m.AddEdge(entry->Node, src->second);
            }
            for (rMeshHoleEdge* entry : hole->Edges) {
                auto src = sourceEdgeOf.find(entry->Edge->Index);
                auto ws = wallOf.find(entry->StartNode->Id);
                auto we = wallOf.find(entry->EndNode->Id);
                if (src == sourceEdgeOf.end() || ws == wallOf.end() || we == wallOf.end())
                    continue;
                // The quadrilateral runs along the copy, down the wall at its end, along the old
                // edge and back up the wall at its start.
                m.AddQuadrilateralFaces(entry->Edge, we->second, src->second, ws->second);
            }
        }
    }
    m.RemoveUnusedEdges();
}

// The two maps outlive the single edge: topOf lets a node keep one top node for the whole call,
// wallOf holds the wall edges that still have room for a second strip.
void TQGM_BatchRepair::ExtrudeEdges(const TVector3f& Offset, TPackedBitArray& EdgeFlags)
{
    TQGM_Mesh_Advanced& m = *FMesh;
    std::map<int32_t, TMeshNode*> topOf;
    std::map<int32_t, TMeshEdge*> wallOf;
    // The start value is taken once, so edges appended by the loop lie above it and are not
    // visited. The bit is read for each index, which means EdgeFlags has to cover the whole edge
    // count.
    for (int32_t i = m.GetEdgeCount() - 1; i >= 0; --i) {
        if (!EdgeFlags.GetBit(static_cast<uint32_t>(i)))
            continue;
        TMeshEdge* e = m.GetEdge(i);
        // A strip on an edge that has two faces would be its third face and
        // overwrite the link to one of them.
        if (!IsEdgeLive(e) || GetEdgeFaceCount(e) > 1)
            continue;
        TMeshNode* ends[2] = {e->Node1, e->Node2};
        TMeshNode* tops[2];
        TMeshEdge* walls[2];
        for (int k = 0; k < 2; ++k) {
            TMeshNode* n = ends[k];
            auto t = topOf.find(n->Tag);
            if (t != topOf.end()) {
                tops[k] = t->second;
            } else {
                tops[k] = AddNodeAt(m, n->X + Offset.x, n->Y + Offset.y, n->Z + Offset.z);
                topOf[n->Tag] = tops[k];
            }
            auto w = wallOf.find(n->Tag);
            if (w != wallOf.end()) {
                walls[k] = w->second;
                // The second strip fills the wall edge, so it leaves the map. With three flagged
                // edges at one node, the first makes a wall, the second uses it up and the third
                // makes a new one, all three ending at the same top node.
                wallOf.erase(w);
            } else {
                walls[k] = m.AddEdge(n, tops[k]);
                wallOf[n->Tag] = walls[k];
            }
        }
        TMeshEdge* top = m.AddEdge(tops[0], tops[1]);
        // At most one face is left at this point, and it may sit in either entry of the edge. An
        // edge without a face has no direction to continue and takes the first order below.
        TMeshFace* f = e->Face1 != nullptr ? e->Face1 : e->Face2;
        // The strip runs the edge against its face, so it continues it.
        const bool follows = f == nullptr || EdgeFollowsFaceOrientation(e, f);
        if (follows)
            m.AddQuadrilateralFaces(e, walls[0], top, walls[1]);
        else
            m.AddQuadrilateralFaces(e, walls[1], top, walls[0]);
    }
    m.RemoveUnusedEdges();
}

// Transform maps a source position to the position of its copy and is called once per node. Node i
// must carry Tag i, since the copies are stored by loop index and looked up by Tag.
template <typename TTransform>
void TQGM_BatchRepair::ExtrudeShell(const TTransform& Transform, bool Flip)
{
    TQGM_Mesh_Advanced& m = *FMesh;
    // Edges without faces would otherwise be copied too. The loops are traced before any copy
    // exists, because the copied surface has borders of its own that must not get walls.
    m.RemoveUnusedEdges();
    std::unique_ptr<TMeshHoleList> loops = m.GetHoles();
    loops->SplitPinchedHoles();

    const int32_t nodes = m.GetNodeCount();
    std::vector<TMeshNode*> nodeCopy(static_cast<size_t>(nodes));
    for (int32_t i = 0; i < nodes; ++i) {
        const TMeshNode* n = m.GetNode(i);
        const TVector3f p = Transform(TVector3f{n->X, n->Y, n->Z});
        nodeCopy[static_cast<size_t>(i)] = AddNodeAt(m, p.x, p.y, p.z);
    }
    m.SetEdgeTags(1);
    m.SetFaceTags(1);
    // Copies reuse deleted records below the counts; tag 0 keeps the loops
    // from copying them again.
    const int32_t edges = m.GetEdgeCount();
    std::vector<TMeshEdge*> edgeCopy(static_cast<size_t>(edges), nullptr);
    for (int32_t i = 0; i < edges; ++i) {
        TMeshEdge* e = m.GetEdge(i);
        if (!IsEdgeLive(e) || e->Tag != 1)
            continue;
        TMeshEdge* c = m.AddEdge(nodeCopy[static_cast<size_t>(e->Node1->Tag)], nodeCopy[static_cast<size_t>(e->Node2->Tag)]);
        c->Tag = 0;
        edgeCopy[static_cast<size_t>(i)] = c;
    }
    // Answers null for an edge that was not copied; the wall loop tests for that before it uses
    // the result.
    auto copyOf = [&](const TMeshEdge* e) { return edgeCopy[static_cast<size_t>(e->Index)]; };
    const int32_t faces = m.GetFaceCount();
    for (int32_t i = 0; i < faces; ++i) {
        TMeshFace* f = m.GetFace(i);
        if (!IsFaceLive(f) || f->Tag != 1)
            continue;
        // Giving the three edges in reverse order turns the copy's orientation round.
        TMeshFace* c = Flip ? m.AddFace(copyOf(f->Edge3), copyOf(f->Edge2), copyOf(f->Edge1))
                            : m.AddFace(copyOf(f->Edge1), copyOf(f->Edge2), copyOf(f->Edge3));
        c->Tag = 0;
    }
    for (int32_t h = 0; h < loops->GetCount(); ++h) {
        TMeshHole* hole = loops->GetHole(h);
        if (hole->Unsplittable)
            continue;
        std::map<int32_t, TMeshEdge*> wallOf;
        for (rMeshHoleNode* entry : hole->Nodes)
            wallOf[entry->Id] = m.AddEdge(entry->Node, nodeCopy[static_cast<size_t>(entry->Node->Tag)]);
        for (rMeshHoleEdge* entry : hole->Edges) {
            TMeshEdge* ws = wallOf[entry->StartNode->Id];
            TMeshEdge* we = wallOf[entry->EndNode->Id];
            TMeshEdge* c = copyOf(entry->Edge);
            // Reading a map with an unknown key adds a null entry, so a vertex without a wall edge
            // shows up here.
            if (ws == nullptr || we == nullptr || c == nullptr)
                continue;
            // The loop runs against the surface; a reversed copy is run the
            // other way, and the walls follow the copy.
            if (Flip)
                m.AddQuadrilateralFaces(entry->Edge, we, c, ws);
            else
                m.AddQuadrilateralFaces(entry->Edge, ws, c, we);
        }
    }
    m.RemoveUnusedEdges();
}

void TQGM_BatchRepair::ExtrudeShellByVector(const TVector3f& Vector, bool Flip)
{
    ShellOffset = Vector;
    const TVector3f v = ShellOffset;
    ExtrudeShell([v](const TVector3f& P) { return TVector3f{P.x + v.x, P.y + v.y, P.z + v.z}; }, Flip);
}

// Keeps x and y and replaces z, so the copy is flat whatever the shape of the surface: with Height
// 0 the node (1, 2, 5) gets its copy at (1, 2, 0).
void TQGM_BatchRepair::ExtrudeShellToHeight(float Height, bool Flip)
{
    ShellHeight = Height;
    const float h = ShellHeight;
    ExtrudeShell([h](const TVector3f& P) { return TVector3f{P.x, P.y, h}; }, Flip);
}

// Source elements are matched to their copies by index through pointer tables, so Target may hold
// other elements already. The source itself loses only its unused edges.
void TQGM_BatchRepair::BuildSolidCopy(TQGM_VirtualMesh& Target, const TVector3f& Offset, bool Flip)
{
    TQGM_Mesh_Advanced& m = *FMesh;
    m.RemoveUnusedEdges();
    const int32_t nodes = m.GetNodeCount();
    std::vector<TMeshNode*> bottom(static_cast<size_t>(nodes)), top(static_cast<size_t>(nodes));
    for (int32_t i = 0; i < nodes; ++i) {
        const TMeshNode* n = m.GetNode(i);
        bottom[static_cast<size_t>(i)] = AddNodeAt(Target, n->X, n->Y, n->Z);
        top[static_cast<size_t>(i)] = AddNodeAt(Target, n->X + Offset.x, n->Y + Offset.y, n->Z + Offset.z);
    }
    const int32_t edges = m.GetEdgeCount();
    std::vector<TMeshEdge*> bottomEdge(static_cast<size_t>(edges), nullptr), topEdge(static_cast<size_t>(edges), nullptr);
    for (int32_t i = 0; i < edges; ++i) {
        const TMeshEdge* e = m.GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        const size_t a = static_cast<size_t>(e->Node1->Tag), b = static_cast<size_t>(e->Node2->Tag);
        bottomEdge[static_cast<size_t>(i)] = Target.AddEdge(bottom[a], bottom[b]);
        topEdge[static_cast<size_t>(i)] = Target.AddEdge(top[a], top[b]);
    }
    auto b = [&](const TMeshEdge* e) { return bottomEdge[static_cast<size_t>(e->Index)]; };
    auto t = [&](const TMeshEdge* e) { return topEdge[static_cast<size_t>(e->Index)]; };
    const int32_t faces = m.GetFaceCount();
    for (int32_t i = 0; i < faces; ++i) {
        const TMeshFace* f = m.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        // One copy is always entered in reverse order, so the two sheets face away from each other
        // and the walls can join them into one consistently oriented body.
        if (Flip) {
            Target.AddFace(b(f->Edge1), b(f->Edge2), b(f->Edge3));
            Target.AddFace(t(f->Edge3), t(f->Edge2), t(f->Edge1));
        } else {
            Target.AddFace(b(f->Edge3), b(f->Edge2), b(f->Edge1));
            Target.AddFace(t(f->Edge1), t(f->Edge2), t(f->Edge3));
        }
    }
    std::unique_ptr<TMeshHoleList> loops = m.GetHoles();
    loops->SplitPinchedHoles();
    for (int32_t h = 0; h < loops->GetCount(); ++h) {
        TMeshHole* hole = loops->GetHole(h);
        if (hole->Unsplittable)
            continue;
        std::map<int32_t, TMeshEdge*> wallOf;
        for (rMeshHoleNode* entry : hole->Nodes) {
            const size_t k = static_cast<size_t>(entry->Node->Tag);
            wallOf[entry->Id] = Target.AddEdge(bottom[k], top[k]);
        }
        for (rMeshHoleEdge* entry : hole->Edges) {
            TMeshEdge* ws = wallOf[entry->StartNode->Id];
            TMeshEdge* we = wallOf[entry->EndNode->Id];
            if (ws == nullptr || we == nullptr)
                continue;
            // The wall edges change places with Flip because the bottom copy then runs the other
            // way, and a wall has to run each shared edge against the sheet next to it.
            if (Flip)
                Target.AddQuadrilateralFaces(b(entry->Edge), we, t(entry->Edge), ws);
            else
                Target.AddQuadrilateralFaces(b(entry->Edge), ws, t(entry->Edge), we);
        }
    }
}
