#include "slice/model/Unit_QGS_BooleanTrees.h"

#include "foundation/containers/Unit_RBBalance.h"

using TPointBalance = TRBBalance<TBooleanTreeNode, btcRed, btcBlack>;
using TSweepBalance = TRBBalance<TBooleanSweepTreeNode, btcRed, btcBlack>;

// ---------------------------------------------------------------- TBooleanTree

TBooleanTree::TBooleanTree()
{
    FSentinel.Color = btcBlack;
    FNil = &FSentinel;
    FRoot = FNil;
}

PBooleanGraphNode TBooleanTree::Find(const TExactPoint& Point) const
{
    TBooleanTreeNode* n = FRoot;
    while (n != FNil) {
        const int32_t c = CompareExactPoints(Point, n->GraphNode->Point);
        if (c == 0)
            return n->GraphNode;
        n = (c < 0) ? n->Left : n->Right;
    }
    return nullptr;
}

TBooleanTreeNode* TBooleanTree::Insert(PBooleanGraphNode GraphNode)
{
    TBooleanTreeNode* parent = nullptr;
    TBooleanTreeNode* n = FRoot;
    int32_t c = 0;
    while (n != FNil) {
        c = CompareExactPoints(GraphNode->Point, n->GraphNode->Point);
        if (c == 0)
            return n;
        parent = n;
        n = (c < 0) ? n->Left : n->Right;
    }
    if (FCount >= FCapacity) {
        FBlocks.push_back(std::make_unique_for_overwrite<TBooleanTreeNode[]>(NodesPerBlock));
        FCapacity += NodesPerBlock;
    }
    TBooleanTreeNode* z = &FBlocks.back()[FCount % NodesPerBlock];
    z->GraphNode = GraphNode;
    ++FCount;
    TPointBalance::Link(FRoot, FNil, z, parent, c < 0);
    return z;
}

// ----------------------------------------------------------- TBooleanSweepTree

TBooleanSweepTree::TBooleanSweepTree(TBooleanSweepCompare Compare, void* Data) : FCompare(Compare), FData(Data)
{
    FSentinel.Color = btcBlack;
    FNil = &FSentinel;
    FRoot = FNil;
}

TBooleanSweepTreeNode* TBooleanSweepTree::NewNode()
{
    if (!FReleased.empty()) {
        TBooleanSweepTreeNode* n = FReleased.back();
        FReleased.pop_back();
        return n;
    }
    if (FBlockFill >= NodesPerBlock) {
        FBlocks.push_back(std::make_unique_for_overwrite<TBooleanSweepTreeNode[]>(NodesPerBlock));
        FCapacity += NodesPerBlock;
        FBlockFill = 0;
    }
    return &FBlocks.back()[FBlockFill++];
}

TBooleanSweepTreeNode* TBooleanSweepTree::Find(PBooleanGraphEdge Item)
{
    TBooleanSweepTreeNode* n = FRoot;
    while (n != FNil) {
        const int32_t c = FCompare(FData, Item, n);
        if (c == 0)
            return n;
        n = (c < 0) ? n->Left : n->Right;
    }
    return nullptr;
}

TBooleanSweepTreeNode* TBooleanSweepTree::Insert(PBooleanGraphEdge Item)
{
    TBooleanSweepTreeNode* parent = nullptr;
    TBooleanSweepTreeNode* n = FRoot;
    int32_t c = 0;
    while (n != FNil) {
        c = FCompare(FData, Item, n);
        if (c == 0)
            return n;
        parent = n;
        n = (c < 0) ? n->Left : n->Right;
    }
    TBooleanSweepTreeNode* z = NewNode();
    z->Item = Item;
    z->CacheColumn = -1;
    z->CacheY = MixedFromInt(0);
    ++FCount;
    TSweepBalance::Link(FRoot, FNil, z, parent, c < 0);
    return z;
}

bool TBooleanSweepTree::Delete(PBooleanGraphEdge Item)
{
    TBooleanSweepTreeNode* z = Find(Item);
    if (z == nullptr)
        return false;
    TBooleanSweepTreeNode* y = (z->Left == FNil || z->Right == FNil) ? z : TSweepBalance::Leftmost(z->Right, FNil);
    TBooleanSweepTreeNode* x = (y->Left != FNil) ? y->Left : y->Right;
    x->Parent = y->Parent;
    TSweepBalance::ReplaceChild(FRoot, y, x);
    if (y != z) {
        z->Item = y->Item;
        z->CacheY = y->CacheY;
        z->CacheColumn = y->CacheColumn;
    }
    if (y->Color == btcBlack)
        TSweepBalance::DeleteFixup(FRoot, FNil, x);
    FNil->Parent = nullptr;
    y->Item = nullptr;
    FReleased.push_back(y);
    --FCount;
    return true;
}

const std::vector<PBooleanGraphEdge>& TBooleanSweepTree::ToList()
{
    FList.clear();
    FWalk.clear();
    TBooleanSweepTreeNode* n = FRoot;
    while (n != FNil || !FWalk.empty()) {
        while (n != FNil) {
            FWalk.push_back(n);
            n = n->Left;
        }
        n = FWalk.back();
        FWalk.pop_back();
        FList.push_back(n->Item);
        n = n->Right;
    }
    return FList;
}

// -------------------------------------------------------- TTreeCurrentEdgeList

TTreeCurrentEdgeList::TTreeCurrentEdgeList() : FTree(&TTreeCurrentEdgeList::CompareEdges, this) {}

void TTreeCurrentEdgeList::SetCurrentX(const TExactPoint& Point)
{
    FCurrentX = Point.x;
    ++FColumn;
}

void TTreeCurrentEdgeList::InsertEdge(PBooleanGraphEdge Edge)
{
    const int32_t count = FTree.GetCount();
    FTree.Insert(Edge);
    if (FTree.GetCount() != count && Edge->Component != nullptr && !Edge->Component->Settled && !Edge->SweepPending) {
        Edge->SweepPending = true;
        ++FPending;
    }
}

void TTreeCurrentEdgeList::RemoveEdge(PBooleanGraphEdge Edge)
{
    if (FTree.Delete(Edge) && Edge->SweepPending) {
        Edge->SweepPending = false;
        --FPending;
    }
}

TMixedNumber TTreeCurrentEdgeList::EdgeYAt(PBooleanGraphEdge Edge) const
{
    using namespace BooleanMath;
    // y = oy + dy (x - ox) / dx with x = Int + Num / Den:
    // y = oy + dy ((Int - ox) Den + Num) / (dx Den).
    const TBooleanGraphLine& l = *Edge->Line;
    const int64_t run = Add(Mul(Sub(FCurrentX.Int, l.OriginX), FCurrentX.Den), FCurrentX.Num);
    return NormaliseMixed(l.OriginY, Mul(l.DY, run), Mul(l.DX, FCurrentX.Den));
}

int32_t TTreeCurrentEdgeList::CompareEdges(void* Data, PBooleanGraphEdge Key, TBooleanSweepTreeNode* Node)
{
    auto* self = static_cast<TTreeCurrentEdgeList*>(Data);
    PBooleanGraphEdge other = Node->Item;
    if (Key == other)
        return 0;
    if (self->FKeyEdge != Key || self->FKeyColumn != self->FColumn) {
        self->FKeyY = self->EdgeYAt(Key);
        self->FKeyEdge = Key;
        self->FKeyColumn = self->FColumn;
    }
    if (Node->CacheColumn != self->FColumn) {
        Node->CacheY = self->EdgeYAt(other);
        Node->CacheColumn = self->FColumn;
    }
    const int32_t c = CompareMixed(self->FKeyY, Node->CacheY);
    if (c != 0)
        return c;
    const TBooleanGraphLine& a = *Key->Line;
    const TBooleanGraphLine& b = *other->Line;
    // Slope a minus slope b: (dyA dxB - dyB dxA) / (dxA dxB).
    const int64_t num = static_cast<int64_t>(a.DY) * b.DX - static_cast<int64_t>(b.DY) * a.DX;
    const int64_t den = static_cast<int64_t>(a.DX) * b.DX;
    if (num != 0)
        return ((num > 0) == (den > 0)) ? 1 : -1;
    if (Key->Index != other->Index)
        return Key->Index < other->Index ? -1 : 1;
    return 0;
}

void TTreeCurrentEdgeList::EvaluateColumn()
{
    if (FPending == 0)
        return;
    int32_t n = 0;
    FTree.VisitInOrder([&](PBooleanGraphEdge e) {
        const int32_t below = n;
        int32_t above = n;
        if (e->GoesRight)
            above = static_cast<int32_t>(BooleanMath::Add(n, 1));
        else if (e->GoesLeft)
            above = static_cast<int32_t>(BooleanMath::Sub(n, 1));
        n = BooleanMath::To32(above);
        if (TBooleanGraphComponent* comp = e->Component) {
            if (comp->Lower == 0)
                comp->Lower = below < above ? below : above;
            if (comp->Upper == 0)
                comp->Upper = below < above ? above : below;
            comp->Settled = true;
        }
        if (e->SweepPending) {
            e->SweepPending = false;
            --FPending;
        }
        return FPending > 0;
    });
}
