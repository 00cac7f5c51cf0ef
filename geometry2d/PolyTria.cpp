/*
 * Triangulates the contour faces in three passes that hand state on through Data1. PrepareNodes
 * attaches a record to each boundary node and half-edge, classifies the corners and sorts the
 * nodes. MakeMonotone takes them in that order, with one handler per corner type updating the
 * sweep tree, the helpers and the diagonals. TriangulateFaces then reads each resulting face anew,
 * marks its chains and cuts it by a stack walk. The passes depend on each other's records, so
 * their order matters.
 */
#include "geometry2d/PolyTria.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int32_t NodeDataBlockSize = 500;
constexpr int32_t EdgeDataBlockSize = 750;

[[noreturn]] void Fail(const char* Msg)
{
    throw EPolyTria(Msg);
}

[[noreturn]] void StructureError()
{
    Fail("Illegal contour structure");
}

PNodeData NodeDataOf(PIntNode V)
{
    if (V == nullptr) {
        Fail("Illegal node");
    }
    const PNodeData d = static_cast<PNodeData>(V->Data1);
    if (d == nullptr) {
        StructureError();
    }
    return d;
}

PEdgeData EdgeDataOf(PIntEdge E)
{
    const PEdgeData d = static_cast<PEdgeData>(E->Data1);
    if (d == nullptr) {
        StructureError();
    }
    return d;
}

// The helper of an edge, which must be there and carry node data.
PIntNode HelperOf(PEdgeData D)
{
    const PIntNode h = D->Helper;
    if (h == nullptr || h->Data1 == nullptr) {
        StructureError();
    }
    return h;
}

// A merge corner left as helper still needs a diagonal to a node below it, so this is asked before
// such a helper is replaced or its edge dropped.
bool HelperIsMerge(PEdgeData D)
{
    return static_cast<PNodeData>(HelperOf(D)->Data1)->Type == TNodeType::pMerge;
}

// What every sweep handler works with: the node's edge E_i, the edge E_prev
// ending at the node, and their edge data.
struct TSweepCorner {
    PIntEdge Ei;
    PEdgeData Di;
    PIntEdge Eprev;
    PEdgeData Dprev;
};

// Eprev comes from the Prev recorded by PrepareNodes, not from the half-edge itself, so diagonals
// inserted earlier in the sweep cannot change the corner.
TSweepCorner CornerOf(PIntNode V)
{
    const PNodeData nd = NodeDataOf(V);
    TSweepCorner c{};
    c.Ei = nd->Edge;
    if (c.Ei == nullptr) {
        Fail("Illegal edge");
    }
    c.Di = EdgeDataOf(c.Ei);
    c.Eprev = c.Di->Prev;
    if (c.Eprev == nullptr) {
        Fail("Illegal edge");
    }
    c.Dprev = EdgeDataOf(c.Eprev);
    return c;
}

int64_t Diff(int32_t a, int32_t b)
{
    // Widening a first keeps the result exact: 2000000000 - (-2000000000) is 4000000000, which 32
    // bits cannot hold.
    return int64_t(a) - b;
}

} // namespace

// The sign is turned because std::sort wants the first node to compare negative: for (1,5) and
// (3,5) CompareNodes gives +1, this gives -1, and (1,5) comes first.
int32_t ComparePolyTriaNodes(PIntNode A, PIntNode B)
{
    if (A == B) {
        return 0;
    }
    return -TPolyTria::CompareNodes(A, B);
}

TPolyTria::TPolyTria(TIntContours* AContours)
    : FContours(AContours), FSweepTree(std::make_unique<TPolyTriaTree>()),
      FNodeDataPerBlock(NodeDataBlockSize), FEdgeDataPerBlock(EdgeDataBlockSize)
{
    if (AContours == nullptr) {
        Fail("Contour is not set");
    }
    FFreeNodeData.reserve(static_cast<size_t>(FNodeDataPerBlock));
    FFreeEdgeData.reserve(static_cast<size_t>(FEdgeDataPerBlock));
}

void TPolyTria::SetProgressHandler(TProgressHandler* AHandler)
{
    if (AHandler == nullptr) {
        Fail("Illegal progress handler");
    }
    FProgressHandler = AHandler;
}

void TPolyTria::Triangulate()
{
    PrepareNodes();
    MakeMonotone();
    TriangulateFaces();
}

int32_t TPolyTria::CompareNodes(PIntNode A, PIntNode B)
{
    if (A == nullptr || B == nullptr) {
        Fail("Illegal node");
    }
    if (A->Pos.y != B->Pos.y) {
        return A->Pos.y > B->Pos.y ? 1 : -1;
    }
    // Ordering equal heights by x leaves a tie only for identical positions, so horizontal edges
    // also have an upper and a lower end.
    if (A->Pos.x != B->Pos.x) {
        return A->Pos.x < B->Pos.x ? 1 : -1;
    }
    return 0;
}

// Takes a record from the free list, adding a block when the list is empty. Growing the vector of
// blocks moves only the owning pointers, so records already stored in Data1 stay valid.
PNodeData TPolyTria::NewNodeData()
{
    if (FFreeNodeData.empty()) {
        FNodeDataBlocks.push_back(std::make_unique<TNodeData[]>(static_cast<size_t>(FNodeDataPerBlock)));
        TNodeData* block = FNodeDataBlocks.back().get();
        for (int32_t i = FNodeDataPerBlock - 1; i >= 0; --i) {
            FFreeNodeData.push_back(block + i);
        }
    }
    const PNodeData d = FFreeNodeData.back();
    FFreeNodeData.pop_back();
    *d = TNodeData{TNodeType::None, -1, nullptr};
    return d;
}

PEdgeData TPolyTria::NewEdgeData()
{
    if (FFreeEdgeData.empty()) {
        FEdgeDataBlocks.push_back(std::make_unique<TEdgeData[]>(static_cast<size_t>(FEdgeDataPerBlock)));
        TEdgeData* block = FEdgeDataBlocks.back().get();
        for (int32_t i = FEdgeDataPerBlock - 1; i >= 0; --i) {
            FFreeEdgeData.push_back(block + i);
        }
    }
    const PEdgeData d = FFreeEdgeData.back();
    FFreeEdgeData.pop_back();
    *d = TEdgeData{nullptr, nullptr};
    return d;
}

void TPolyTria::PrepareNodes()
{
    FSortedNodes.clear();
    const int32_t nodeCount = FContours->NodeCount();
    for (int32_t fi = 0; fi < FContours->FaceCount(); ++fi) {
        const PIntFace face = FContours->GetFace(fi);
        const PIntEdge start = face->Edge;
        if (start == nullptr) {
            Fail("Illegal edge");
        }
        PIntEdge prev = start->Prev;
        PIntEdge e = start;
        int32_t steps = 0;
        do {
            if (++steps > nodeCount) {
                Fail("Infinite loop detected");
            }
            const PIntNode v = e->Origin;
            if (v == nullptr) {
                Fail("Illegal node");
            }
            FSortedNodes.push_back(v);
            const PNodeData nd = NewNodeData();
            nd->Edge = e;
            v->Data1 = nd;
            const PEdgeData ed = NewEdgeData();
            ed->Prev = prev;
            e->Data1 = ed;
            // Classification reads the node's Edge, that edge's Prev record and its Dest, so it
            // must follow the assignments above.
            ClassifyNodes(v);
            prev = e;
            e = e->Next;
            if (e == nullptr) {
                StructureError();
            }
        } while (e != start);
    }
    std::sort(FSortedNodes.begin(), FSortedNodes.end(),
              [](PIntNode a, PIntNode b) { return ComparePolyTriaNodes(a, b) < 0; });
}

// One neighbour above V and one below makes it regular, both above an end or merge, both below a
// start or split. The turn at V decides within each pair.
void TPolyTria::ClassifyNodes(PIntNode V)
{
    if (V == nullptr) {
        Fail("Illegal node");
    }
    const PNodeData nd = static_cast<PNodeData>(V->Data1);
    if (nd == nullptr || nd->Edge == nullptr || nd->Edge->Data1 == nullptr) {
        StructureError();
    }
    const PIntEdge p = static_cast<PEdgeData>(nd->Edge->Data1)->Prev;
    if (p == nullptr || p->Origin == nullptr || nd->Edge->Dest == nullptr) {
        StructureError();
    }
    const PIntNode u = p->Origin;
    const PIntNode w = nd->Edge->Dest;

    const int32_t c1 = CompareNodes(u, V);
    const int32_t c2 = CompareNodes(w, V);
    if (c1 == 0 || c2 == 0) {
        Fail("Identical points deteced");
    }
    if (c1 != c2) {
        nd->Type = TNodeType::pRegular;
        return;
    }
    // a < b: the boundary turns left at V; a = b: U, V, W on one line.
    const int64_t a = CheckedMulInt64(Diff(V->Pos.x, w->Pos.x), Diff(u->Pos.y, V->Pos.y));
    const int64_t b = CheckedMulInt64(Diff(V->Pos.y, w->Pos.y), Diff(u->Pos.x, V->Pos.x));
    // For U (-1,1), V (0,0), W (1,1), a = -1 * 1 = -1 and b = -1 * -1 = 1, so V is pEnd. With U
    // and W swapped, a = 1 and b = -1 make it pMerge.
    if (c1 > 0) {
        nd->Type = a < b ? TNodeType::pEnd : TNodeType::pMerge;
    } else {
        nd->Type = a < b ? TNodeType::pStart : TNodeType::pSplit;
    }
}

// Between two nodes of well-formed loops the tree holds the edges that cross the sweep line
// descending from their Origin, with the interior on their right. Each has a Helper, the node a
// later corner in that region may be joined to.
void TPolyTria::MakeMonotone()
{
    for (const PIntNode v : FSortedNodes) {
        switch (NodeDataOf(v)->Type) {
        case TNodeType::pStart:
            HandleStartNode(v);
            break;
        case TNodeType::pEnd:
            HandleEndNode(v);
            break;
        case TNodeType::pSplit:
            HandleSplitNode(v);
            break;
        case TNodeType::pMerge:
            HandleMergeNode(v);
            break;
        case TNodeType::pRegular:
            HandleRegularNode(v);
            break;
        case TNodeType::None:
            break;
        }
    }
}

void TPolyTria::HandleStartNode(PIntNode V)
{
    const TSweepCorner c = CornerOf(V);
    c.Di->Helper = V;
    FSweepTree->InsertEdge(c.Ei);
}

void TPolyTria::HandleEndNode(PIntNode V)
{
    const TSweepCorner c = CornerOf(V);
    // Eprev leaves the tree here, so a merge corner waiting as its helper has to be joined now.
    if (HelperIsMerge(c.Dprev)) {
        FContours->InsertDiagonal(V, c.Dprev->Helper);
    }
    FSweepTree->DeleteEdge(c.Eprev);
}

void TPolyTria::HandleSplitNode(PIntNode V)
{
    const TSweepCorner c = CornerOf(V);
    const PIntEdge ej = FSweepTree->FindEdgeLeftOf(V);
    if (ej == nullptr) {
        Fail("Illegal edge");
    }
    const PEdgeData dj = EdgeDataOf(ej);
    // A split corner has both neighbours below it and needs a diagonal upwards, so the helper is
    // taken whatever its type.
    FContours->InsertDiagonal(V, HelperOf(dj));
    dj->Helper = V;
    c.Di->Helper = V;
    FSweepTree->InsertEdge(c.Ei);
}

void TPolyTria::HandleMergeNode(PIntNode V)
{
    const TSweepCorner c = CornerOf(V);
    if (HelperIsMerge(c.Dprev)) {
        FContours->InsertDiagonal(V, c.Dprev->Helper);
    }
    // Eprev has to go before the search: V is its end, and comparing a point that lies on an edge
    // raises EPolyTria.
    FSweepTree->DeleteEdge(c.Eprev);
    const PIntEdge ej = FSweepTree->FindEdgeLeftOf(V);
    if (ej == nullptr) {
        Fail("Illegal edge");
    }
    const PEdgeData dj = EdgeDataOf(ej);
    // The region left of V is tested separately from the one right of Eprev, so a single merge
    // corner can add two diagonals.
    if (HelperIsMerge(dj)) {
        FContours->InsertDiagonal(V, dj->Helper);
    }
    dj->Helper = V;
}

void TPolyTria::HandleRegularNode(PIntNode V)
{
    const TSweepCorner c = CornerOf(V);
    if (CompareNodes(V, c.Ei->Dest) > 0) {
        // The boundary descends at V: the interior lies to its right.
        if (HelperIsMerge(c.Dprev)) {
            FContours->InsertDiagonal(V, c.Dprev->Helper);
        }
        // Eprev must be out before Ei goes in, since Ei is placed by its Origin V, which lies on
        // Eprev.
        FSweepTree->DeleteEdge(c.Eprev);
        FSweepTree->InsertEdge(c.Ei);
        c.Di->Helper = V;
    } else {
        // The boundary rises at V, so the interior lies to its left and the edge bounding it has
        // to be searched for; V's own edges do not enter the tree.
        const PIntEdge ej = FSweepTree->FindEdgeLeftOf(V);
        if (ej == nullptr) {
            Fail("Illegal edge");
        }
        const PEdgeData dj = EdgeDataOf(ej);
        if (HelperIsMerge(dj)) {
            FContours->InsertDiagonal(V, dj->Helper);
        }
        dj->Helper = V;
    }
}

void TPolyTria::TriangulateFaces()
{
    const int32_t faceCount = FContours->FaceCount();
    float step = 100.0f;
    if (FProgressHandler != nullptr && faceCount > 0) {
        step = 100.0f / static_cast<float>(faceCount);
    }
    float total = 0.0f;
    const int32_t nodeCount = FContours->NodeCount();
    std::vector<PIntEdge> loop;

    // Cutting a face adds new ones behind the existing indices, where CheckTriangles looks for
    // them. Counting down from the count taken beforehand therefore visits each monotone face once
    // and no new triangle.
    for (int32_t fi = faceCount - 1; fi >= 0; --fi) {
        if (FProgressHandler != nullptr) {
            total = total + step;
            FProgressHandler->PushInterval(total);
        }
        const PIntFace face = FContours->GetFace(fi);
        FFaceNodesSorted.clear();
        FFaceNodesLoop.clear();
        loop.clear();

        const PIntEdge start = face->Edge;
        if (start == nullptr || start->Prev == nullptr) {
            Fail("Illegal edge");
        }
        PIntEdge prev = start->Prev;
        PIntEdge e = start;
        int32_t steps = 0;
        do {
            if (++steps > nodeCount) {
                Fail("Infinite loop detected");
            }
            if (e->Face != face) {
                StructureError();
            }
            const PNodeData nd = NodeDataOf(e->Origin);
            // A node can belong to several monotone faces, so Edge and Chain are set anew for the
            // face at hand.
            nd->Edge = e;
            nd->Chain = -1;
            PEdgeData ed = static_cast<PEdgeData>(e->Data1);
            if (ed == nullptr) {
                ed = NewEdgeData();
                e->Data1 = ed;
            }
            ed->Prev = prev;
            FFaceNodesSorted.push_back(e->Origin);
            FFaceNodesLoop.push_back(e->Origin);
            loop.push_back(e);
            prev = e;
            e = e->Next;
            if (e == nullptr) {
                StructureError();
            }
        } while (e != start);

        AssignChains();
        if (loop.size() >= 4) {
            std::sort(FFaceNodesSorted.begin(), FFaceNodesSorted.end(),
                      [](PIntNode a, PIntNode b) { return ComparePolyTriaNodes(a, b) < 0; });
            const int32_t facesBefore = FContours->FaceCount();
            TriangulateMonotoneFace();
            CheckTriangles(face, facesBefore, static_cast<int32_t>(loop.size()));
        }

        // The loop was recorded before cutting, so it still names the half-edges given records
        // above. Clearing Data1 keeps a recycled record from being reached through its former
        // edge.
        for (const PIntEdge le : loop) {
            if (le->Data1 != nullptr) {
                FFreeEdgeData.push_back(static_cast<PEdgeData>(le->Data1));
                le->Data1 = nullptr;
            }
        }
        if (FProgressHandler != nullptr) {
            FProgressHandler->PopInterval();
        }
    }
}

void TPolyTria::AssignChains()
{
    const size_t n = FFaceNodesLoop.size();
    for (size_t k = 0; k < n; ++k) {
        const PIntNode v = FFaceNodesLoop[k];
        // Adding n first keeps the unsigned index from wrapping: k = 0 with n = 5 gives 4.
        const PIntNode u = FFaceNodesLoop[(k + n - 1) % n];
        const PIntNode w = FFaceNodesLoop[(k + 1) % n];
        const int32_t c1 = CompareNodes(v, u);
        const int32_t c2 = CompareNodes(v, w);
        const PNodeData nd = static_cast<PNodeData>(v->Data1);
        if (nd == nullptr) {
            StructureError();
        }
        if (c1 == 1 && c2 == -1) {
            nd->Chain = 2; // the loop rises through V
        } else if (c1 == -1 && c2 == 1) {
            nd->Chain = 1;
        } else {
            nd->Chain = 0;
        }
    }
}

void TPolyTria::CheckTriangles(PIntFace Face, int32_t FacesBefore, int32_t LoopSize) const
{
    // A face whose loop touches itself (a hole corner on another loop's
    // edge, which the sweep does not see) is cut into pieces that are not
    // triangles; report that instead of handing back a broken result.
    auto isTriangle = [](PIntFace F) {
        // A half-edge that is its own Next is also back at e after three steps, hence the tests
        // for distinct edges.
        const PIntEdge e = F->Edge;
        return e != nullptr && e->Next != nullptr && e->Next->Next != nullptr &&
               e->Next->Next->Next == e && e->Next != e && e->Next->Next != e;
    };
    // An n-gon takes n - 3 diagonals, each adding one face: a loop of 6 must add 3 faces, which
    // with Face itself makes 4 triangles.
    if (FContours->FaceCount() - FacesBefore != LoopSize - 3 || !isTriangle(Face)) {
        StructureError();
    }
    for (int32_t i = FacesBefore; i < FContours->FaceCount(); ++i) {
        if (!isTriangle(FContours->GetFace(i))) {
            StructureError();
        }
    }
}

bool TPolyTria::DiagonalInside(PIntNode Uj, PIntNode L, PIntNode T)
{
    const PNodeData dl = NodeDataOf(L);
    int32_t chain = dl->Chain;
    if (chain == 0) {
        chain = NodeDataOf(Uj)->Chain;
    }
    if (chain != 1 && chain != 2) {
        StructureError();
    }
    if (T == nullptr || Uj == nullptr) {
        Fail("Illegal node");
    }
    if (L->Pos.y < Uj->Pos.y) {
        Fail("Illegal nodes");
    }
    // In the stack walk T sorts before L and L before Uj, so equal heights here put all three on
    // one horizontal with T leftmost. The answer is then false and no flat triangle is cut.
    if (T->Pos.y == Uj->Pos.y) {
        return Uj->Pos.x < T->Pos.x;
    }
    // For L (0,2), T (2,4) and Uj (2,0) on the left chain, p = 2 * 2 = 4 and q = 2 * -2 = -4, so q
    // < p and the diagonal is inside. When the three are in line p equals q and both chains refuse
    // it.
    const int64_t p = CheckedMulInt64(Diff(T->Pos.y, L->Pos.y), Diff(Uj->Pos.x, L->Pos.x));
    const int64_t q = CheckedMulInt64(Diff(T->Pos.x, L->Pos.x), Diff(Uj->Pos.y, L->Pos.y));
    return chain == 1 ? q < p : p < q;
}

void TPolyTria::TriangulateMonotoneFace()
{
    const std::vector<PIntNode>& u = FFaceNodesSorted;
    const size_t n = u.size();
    if (n < 3) {
        return;
    }
    // Holds passed nodes that may still need diagonals, the uppermost at index 0. At least two
    // entries are present at the start of each step.
    std::vector<PIntNode> stack;
    stack.push_back(u[0]);
    stack.push_back(u[1]);
    auto chainOf = [](PIntNode v) {
        const PNodeData d = static_cast<PNodeData>(v->Data1);
        if (d == nullptr || d->Chain == -1) {
            StructureError();
        }
        return d->Chain;
    };
    for (size_t j = 2; j + 1 < n; ++j) {
        const PIntNode uj = u[j];
        const int32_t cj = chainOf(uj);
        const int32_t ct = chainOf(stack.back());
        if (cj == ct && cj != 0) {
            // The top entry is uj's neighbour and needs no diagonal; it serves as the corner
            // between uj and the next candidate.
            PIntNode last = stack.back();
            stack.pop_back();
            while (!stack.empty()) {
                const PIntNode t = stack.back();
                if (!DiagonalInside(uj, last, t)) {
                    break;
                }
                FContours->InsertDiagonal(uj, t);
                stack.pop_back();
                last = t;
            }
            // Whether last blocked a diagonal or is the far end of the newest one, it still
            // borders the uncut part and has to stay.
            stack.push_back(last);
            stack.push_back(uj);
        } else {
            // From the opposite chain uj is joined to the whole stack except entry 0, which is
            // already its neighbour on the boundary.
            for (ptrdiff_t k = ptrdiff_t(stack.size()) - 1; k >= 1; --k) {
                FContours->InsertDiagonal(uj, stack[size_t(k)]);
            }
            stack.clear();
            stack.push_back(u[j - 1]);
            stack.push_back(uj);
        }
    }
    const PIntNode un = u[n - 1];
    // The bottom node already touches the first and last entries, so only those between get
    // diagonals. With n = 4 and the middle nodes on opposite chains, the loop above adds u[2] to
    // u[1], two entries remain and nothing is added here: one diagonal, two triangles.
    for (ptrdiff_t k = ptrdiff_t(stack.size()) - 2; k >= 1; --k) {
        FContours->InsertDiagonal(un, stack[size_t(k)]);
    }
}
