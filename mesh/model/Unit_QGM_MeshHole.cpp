/*
 * Keeps the outlines of holes as lists of node and edge entries, and splits outlines that pass
 * through one mesh node more than once. The entries live in block pools of TMeshHoleList and holes
 * merely point to them, so an entry can move from one hole to another without being copied.
 * SplitPinchedHoles runs SplitHole on each hole present at its start; SplitHole cuts off one
 * closed sub-loop per round and hands it to a new hole. It relies on node entry i being the start
 * of edge entry i.
 */
#include "mesh/model/Unit_QGM_MeshHole.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

namespace {

[[noreturn]] void IndexError(int32_t I) { throw EListError(Format("List index out of bounds (%d)", I)); }

} // namespace

// ---- hole -------------------------------------------------------------------

rMeshHoleNode* TMeshHole::GetNodeEntry(int32_t I) const
{
    if (I < 0 || I >= GetNodeCount())
        IndexError(I);
    return Nodes[static_cast<size_t>(I)];
}

rMeshHoleEdge* TMeshHole::GetEdgeEntry(int32_t I) const
{
    if (I < 0 || I >= GetEdgeCount())
        IndexError(I);
    return Edges[static_cast<size_t>(I)];
}

// Passing nullptr takes a fresh entry from the list's pool; an existing entry is shared, not
// copied, which is how SplitHole hands entries to a new hole.
rMeshHoleNode* TMeshHole::AddNodeEntry(rMeshHoleNode* Entry)
{
    if (Entry == nullptr)
        Entry = Owner->NewNodeEntry();
    Nodes.push_back(Entry);
    return Entry;
}

rMeshHoleEdge* TMeshHole::AddEdgeEntry(rMeshHoleEdge* Entry)
{
    if (Entry == nullptr)
        Entry = Owner->NewEdgeEntry();
    Edges.push_back(Entry);
    return Entry;
}

// Takes out the first occurrence and ignores an entry that is not there. The entry itself stays in
// the pool, and edges that name it as StartNode or EndNode are left alone.
void TMeshHole::RemoveNodeEntry(rMeshHoleNode* Entry)
{
    const auto it = std::find(Nodes.begin(), Nodes.end(), Entry);
    if (it != Nodes.end())
        Nodes.erase(it);
}

void TMeshHole::DeleteEdgeEntry(int32_t I)
{
    if (I < 0 || I >= GetEdgeCount())
        IndexError(I);
    // Later edges move down one place, but their Position fields keep the old numbers until
    // SplitHole renumbers them.
    Edges.erase(Edges.begin() + I);
}

// ---- list -------------------------------------------------------------------

TMeshHoleList::TMeshHoleList() = default;

TMeshHoleList::~TMeshHoleList()
{
    // Holes first: they refer to the pool entries.
    FHoles.clear();
}

// Id is the running number in the pool, from which GetNodeEntryById finds block and place again.
// Blocks do not move when the pool grows, so entry pointers stay valid as long as the list lives.
rMeshHoleNode* TMeshHoleList::NewNodeEntry()
{
    if (FNodeEntryCount == FNodeEntryCapacity) {
        FNodeBlocks.push_back(std::unique_ptr<rMeshHoleNode[]>(new rMeshHoleNode[PoolBlockSize]()));
        FNodeEntryCapacity += PoolBlockSize;
    }
    rMeshHoleNode* e = &FNodeBlocks[static_cast<size_t>(FNodeEntryCount / PoolBlockSize)][FNodeEntryCount % PoolBlockSize];
    e->Id = FNodeEntryCount++;
    e->Count = 0;
    return e;
}

rMeshHoleEdge* TMeshHoleList::NewEdgeEntry()
{
    if (FEdgeEntryCount == FEdgeEntryCapacity) {
        FEdgeBlocks.push_back(std::unique_ptr<rMeshHoleEdge[]>(new rMeshHoleEdge[PoolBlockSize]()));
        FEdgeEntryCapacity += PoolBlockSize;
    }
    rMeshHoleEdge* e = &FEdgeBlocks[static_cast<size_t>(FEdgeEntryCount / PoolBlockSize)][FEdgeEntryCount % PoolBlockSize];
    e->Id = FEdgeEntryCount++;
    e->Position = 0;
    return e;
}

rMeshHoleNode* TMeshHoleList::GetNodeEntryById(int32_t I) const
{
    if (I < 0 || I >= FNodeEntryCount)
        IndexError(I);
    return &FNodeBlocks[static_cast<size_t>(I / PoolBlockSize)][I % PoolBlockSize];
}

rMeshHoleEdge* TMeshHoleList::GetEdgeEntryById(int32_t I) const
{
    if (I < 0 || I >= FEdgeEntryCount)
        IndexError(I);
    return &FEdgeBlocks[static_cast<size_t>(I / PoolBlockSize)][I % PoolBlockSize];
}

TMeshHole* TMeshHoleList::AddHole()
{
    // Holes are held by pointer, so a TMeshHole reference survives growth of FHoles. SplitHole
    // depends on this when it adds a hole while working on another.
    FHoles.push_back(std::make_unique<TMeshHole>(this));
    return FHoles.back().get();
}

TMeshHole* TMeshHoleList::GetHole(int32_t I) const
{
    if (I < 0 || I >= GetCount())
        IndexError(I);
    return FHoles[static_cast<size_t>(I)].get();
}

void TMeshHoleList::DeleteHole(int32_t I)
{
    if (I < 0 || I >= GetCount())
        IndexError(I);
    // Later holes move down by one index. The entries of the deleted hole stay in the pools, and
    // their Ids are not given out again.
    FHoles.erase(FHoles.begin() + I);
}

void TMeshHoleList::SplitPinchedHoles()
{
    // New holes are appended at the end, behind the downward walk, so they are not visited in this
    // pass.
    for (int32_t h = GetCount() - 1; h >= 0; --h)
        SplitHole(*FHoles[static_cast<size_t>(h)]);
}

void TMeshHoleList::SplitHole(TMeshHole& Hole)
{
    // Each successful round moves at least one edge out of the hole, so the rounds come to an end.
    std::unordered_map<const TMeshNode*, int32_t> perNode;
    for (;;) {
        // 1. How often each entry's mesh node occurs in this hole.
        perNode.clear();
        for (const rMeshHoleNode* n : Hole.Nodes)
            ++perNode[n->Node];
        bool pinched = false;
        for (rMeshHoleNode* n : Hole.Nodes) {
            // Several entries can stand for one mesh node; each of them gets the full count. An
            // outline A B C A D E gives both A entries 2 and the others 1.
            n->Count = perNode[n->Node];
            pinched = pinched || n->Count > 1;
        }
        const int32_t m = Hole.GetEdgeCount();
        if (!pinched || m == 0)
            return;

        // 2. Positions.
        for (int32_t i = 0; i < m; ++i)
            Hole.Edges[static_cast<size_t>(i)]->Position = i;

        // 3. Look for a simple sub-loop Q .. R closed at one mesh node. An
        // attempt depends only on its start position, so once every start
        // position has been tried without success no later attempt can
        // succeed: that bound stands in for the square of the edge count.
        auto countOf = [](const rMeshHoleNode* n) { return n == nullptr ? 0 : n->Count; };
        int32_t b = 0;
        int32_t qPos = -1, rPos = -1;
        for (int32_t attempt = 0; attempt <= m && qPos < 0; ++attempt) {
            int32_t q = -1;
            for (int32_t k = 0; k < m; ++k) {
                const int32_t i = (b + k) % m;
                if (countOf(Hole.Edges[static_cast<size_t>(i)]->StartNode) > 1) {
                    q = i;
                    break;
                }
            }
            if (q < 0)
                break;
            // The search for R starts one edge after Q, and so does the next attempt, which
            // thereby moves on to the next pinched start. In A B C A D E, Q is edge 0 and R is
            // edge 2, the first whose end is pinched.
            b = (Hole.Edges[static_cast<size_t>(q)]->Position + 1) % m;
            int32_t r = -1;
            for (int32_t k = 0; k < m; ++k) {
                const int32_t i = (b + k) % m;
                if (countOf(Hole.Edges[static_cast<size_t>(i)]->EndNode) > 1) {
                    r = i;
                    break;
                }
            }
            if (r < 0)
                break;
            const rMeshHoleNode* qs = Hole.Edges[static_cast<size_t>(q)]->StartNode;
            const rMeshHoleNode* re = Hole.Edges[static_cast<size_t>(r)]->EndNode;
            // Compares mesh nodes, not entries, because the two ends are normally different
            // entries of one mesh node.
            if (qs != nullptr && re != nullptr && qs->Node == re->Node) {
                qPos = q;
                rPos = r;
            }
        }
        if (qPos < 0) {
            // Happens when pinched nodes interleave, as in X a Y b X c Y d: from X the next
            // pinched end is Y, and from Y it is X, so no attempt closes. The lists are left as
            // they were.
            Hole.Unsplittable = true;
            return;
        }

        // 4. Split Q .. R off into a hole of its own.
        rMeshHoleEdge* q = Hole.Edges[static_cast<size_t>(qPos)];
        rMeshHoleEdge* r = Hole.Edges[static_cast<size_t>(rPos)];
        rMeshHoleNode* qStart = q->StartNode;
        rMeshHoleNode* rEnd = r->EndNode;
        --qStart->Count;
        --rEnd->Count;
        // The two loops exchange end entries. In A B C A D E, edge 5 now ends at the second A and
        // edge 2 at the first, so A B C and A D E each close on an entry of their own.
        Hole.Edges[static_cast<size_t>((qPos + m - 1) % m)]->EndNode = rEnd;
        r->EndNode = qStart;

        // The sub-loop may run over the end of the list: with m = 6, Q at 4 and R at 1 the span is
        // 4, covering positions 4, 5, 0 and 1.
        const int32_t span = (rPos - qPos + m) % m + 1;
        TMeshHole* split = AddHole();
        // Positions are only marked while the sub-loop is copied. Erasing at once would shift the
        // edges that the following steps still address by index.
        std::vector<uint8_t> moved(static_cast<size_t>(m), 0);
        for (int32_t k = 0; k < span; ++k) {
            const int32_t i = (qPos + k) % m;
            rMeshHoleEdge* e = Hole.Edges[static_cast<size_t>(i)];
            split->AddNodeEntry(e->StartNode);
            split->AddEdgeEntry(e);
            moved[static_cast<size_t>(i)] = 1;
        }
        // Node entry i is the start of edge entry i, so both lists lose the
        // same positions.
        std::vector<rMeshHoleNode*> keptNodes;
        std::vector<rMeshHoleEdge*> keptEdges;
        keptNodes.reserve(static_cast<size_t>(m - span));
        keptEdges.reserve(static_cast<size_t>(m - span));
        for (int32_t i = 0; i < m; ++i) {
            if (moved[static_cast<size_t>(i)])
                continue;
            keptEdges.push_back(Hole.Edges[static_cast<size_t>(i)]);
            // Guards against a node list shorter than the edge list.
            if (i < Hole.GetNodeCount())
                keptNodes.push_back(Hole.Nodes[static_cast<size_t>(i)]);
        }
        Hole.Nodes.swap(keptNodes);
        Hole.Edges.swap(keptEdges);
        // 5. Again, until the hole is simple or resists.
    }
}
