/*
 * Keeps the ordered structures of the boolean graph: a red-black tree of graph nodes by exact
 * point, and the sweep line in two forms, a red-black tree and a sorted array. Both forms order
 * edges by their height at the current column, then by slope, then by index, and must give the
 * same answers. SetCurrentX has to come before the inserts of a column, because heights are cached
 * by column number. Inserts note the edges whose component has no winding numbers yet, and
 * EvaluateColumn then counts upwards through the line to settle them.
 */
#include "slice/model/Unit_QGS_BooleanTrees.h"

#include <algorithm>

#include "foundation/containers/Unit_RBBalance.h"

using TPointBalance = TRBBalance<TBooleanTreeNode, btcRed, btcBlack>;
using TSweepBalance = TRBBalance<TBooleanSweepTreeNode, btcRed, btcBlack>;

// ---------------------------------------------------------------- TBooleanTree

TBooleanTree::TBooleanTree()
{
    // The sentinel stands for a missing child, so descents end at FNil and not at nullptr; it is a
    // member, so each tree has its own.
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

// A point already in the tree answers its existing node and leaves the tree unchanged. Otherwise
// the last comparison, kept in c, tells on which side of parent the new node hangs.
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
    // The slot is found from the count alone, which works because nodes are handed out in order
    // and the count only grows here.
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

// Takes a released node first, then the next slot of the last block. Either may hold old contents,
// so Attach has to set the fields it relies on.
TBooleanSweepTreeNode* TBooleanSweepTree::NewNode()
{
    if (!FReleased.empty()) {
        TBooleanSweepTreeNode* n = FReleased.back();
        FReleased.pop_back();
        return n;
    }
    if (FBlockFill >= NodesPerBlock) {
        std::unique_ptr<TBooleanSweepTreeNode[], BooleanMemory::TBlockDeleter<TBooleanSweepTreeNode, NodesPerBlock>>
            block(static_cast<TBooleanSweepTreeNode*>(BooleanMemory::Take(NodesPerBlock * sizeof(TBooleanSweepTreeNode))));
        FBlocks.push_back(std::move(block));
        FCapacity += NodesPerBlock;
        FBlockFill = 0;
    }
    return &FBlocks.back()[FBlockFill++];
}

// The descent relies on the order that FCompare gives now, so for a sweep line the current column
// must be one at which the stored order holds.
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
    return Attach(Item, parent, c < 0);
}

// Hangs a new node at a place a descent has already found; Parent is nullptr for an empty tree. It
// also copies the line into the node, so that comparisons need not follow the edge to its line.
TBooleanSweepTreeNode* TBooleanSweepTree::Attach(PBooleanGraphEdge Item, TBooleanSweepTreeNode* Parent, bool Left)
{
    TBooleanSweepTreeNode* z = NewNode();
    z->Item = Item;
    // No column yet: the height is worked out when a comparison first needs it.
    z->CacheColumn = -1;
    z->CacheNum = 0;
    z->CacheDen = 1;
    z->CacheBase = 0;
    const TBooleanGraphLine& l = *Item->Line;
    // Vertical lines are left out because the short comparison multiplies by both runs and needs
    // them positive.
    z->ShortLine = l.DX != 0 && l.DX >= -1024 && l.DX <= 1024 && l.DY >= -1024 && l.DY <= 1024;
    z->LineX = l.OriginX;
    z->LineY = l.OriginY;
    // Both components change sign together, so the slope stays and the run becomes positive: (-3,
    // 2) is stored as (3, -2).
    z->LineDX = l.DX < 0 ? -l.DX : l.DX;
    z->LineDY = l.DX < 0 ? -l.DY : l.DY;
    Item->SweepNode = z;
    ++FCount;
    TSweepBalance::Link(FRoot, FNil, z, Parent, Left);
    return z;
}

bool TBooleanSweepTree::Delete(PBooleanGraphEdge Item)
{
    TBooleanSweepTreeNode* z = Find(Item);
    if (z == nullptr)
        return false;
    Unlink(z);
    return true;
}

// Goes straight to the node the edge points to, without comparing heights, and answers false when
// that node is not in this tree.
bool TBooleanSweepTree::DeleteHeld(PBooleanGraphEdge Item)
{
    TBooleanSweepTreeNode* z = Item->SweepNode;
    if (z == nullptr || z->Item != Item)
        return false;
    // The item may since have gone into another tree.
    TBooleanSweepTreeNode* top = z;
    // Climbing to the root tells which tree the node belongs to, at the cost of one step per
    // level.
    while (top->Parent != nullptr && top->Parent != FNil)
        top = top->Parent;
    if (top != FRoot)
        return false;
    Unlink(z);
    return true;
}

// As DeleteHeld without the climb: the caller must know that the edge, if it is in a tree at all,
// is in this one.
bool TBooleanSweepTree::DeleteOwn(PBooleanGraphEdge Item)
{
    TBooleanSweepTreeNode* z = Item->SweepNode;
    if (z == nullptr || z->Item != Item)
        return false;
    Unlink(z);
    return true;
}

// With two children, z stays in place and takes over the item of its successor y, and y is the
// node that leaves. A node pointer held from outside may therefore name another item, or a
// released node, after a deletion; Item->SweepNode is kept up to date.
void TBooleanSweepTree::Unlink(TBooleanSweepTreeNode* z)
{
    z->Item->SweepNode = nullptr;
    TBooleanSweepTreeNode* y = (z->Left == FNil || z->Right == FNil) ? z : TSweepBalance::Leftmost(z->Right, FNil);
    TBooleanSweepTreeNode* x = (y->Left != FNil) ? y->Left : y->Right;
    // x may be the sentinel. It gets a parent all the same, since the fixup starts from x and has
    // to find its way up; the link is cleared again afterwards.
    x->Parent = y->Parent;
    TSweepBalance::ReplaceChild(FRoot, y, x);
    if (y != z) {
        z->Item = y->Item;
        z->Item->SweepNode = z;
        // The cached height and line data belong to the item and must move with it, or later
        // comparisons would use the removed edge's line.
        z->CacheNum = y->CacheNum;
        z->CacheDen = y->CacheDen;
        z->CacheBase = y->CacheBase;
        z->CacheColumn = y->CacheColumn;
        z->ShortLine = y->ShortLine;
        z->LineX = y->LineX;
        z->LineY = y->LineY;
        z->LineDX = y->LineDX;
        z->LineDY = y->LineDY;
    }
    if (y->Color == btcBlack)
        TSweepBalance::DeleteFixup(FRoot, FNil, x);
    FNil->Parent = nullptr;
    // A released node holds no item, so an edge still pointing at it fails the Item test in
    // DeleteHeld and DeleteOwn.
    y->Item = nullptr;
    FReleased.push_back(y);
    --FCount;
}

// The list is a member that the next call overwrites, so the reference is good until then.
const std::vector<PBooleanGraphEdge>& TBooleanSweepTree::ToList()
{
    FList.clear();
    VisitInOrder([this](PBooleanGraphEdge Item) {
        FList.push_back(Item);
        return true;
    });
    return FList;
}

// -------------------------------------------------------- TTreeCurrentEdgeList

TTreeCurrentEdgeList::TTreeCurrentEdgeList() : FTree(&TTreeCurrentEdgeList::CompareEdges, this) {}

// Only x matters for the order. Raising FColumn makes every cached height stale at once without
// visiting the nodes. The edges already held are not sorted again, so they must not change places
// between columns.
void TTreeCurrentEdgeList::SetCurrentX(const TExactPoint& Point)
{
    FCurrentX = Point.x;
    FWholeColumn = Point.x.Num == 0;
    ++FColumn;
}

// Clears the edges' pointers into the tree, so that none is left pointing at nodes that go away
// with it.
void TTreeCurrentEdgeList::ForgetEdges()
{
    FTree.VisitInOrder([](PBooleanGraphEdge Item) {
        Item->SweepNode = nullptr;
        return true;
    });
}


// The quick way out for an edge this list inserted; if its node pointer does not lead to it,
// RemoveEdge searches instead.
void TTreeCurrentEdgeList::RemoveInsertedEdge(PBooleanGraphEdge Edge)
{
    if (!FTree.DeleteOwn(Edge)) {
        RemoveEdge(Edge);
        return;
    }
    // Unlink may have moved a waiting edge to another node, so while edges wait the remembered
    // nodes are marked as unusable. The test comes before this edge's own count is taken off.
    FPendingNodesValid = FPending == 0;
    if (Edge->SweepPending) {
        Edge->SweepPending = false;
        --FPending;
    }
}

// Tries the edge's own node first, then the search by height, which needs a fitting current
// column. An edge found by neither is ignored.
void TTreeCurrentEdgeList::RemoveEdge(PBooleanGraphEdge Edge)
{
    if (!FTree.DeleteHeld(Edge) && !FTree.Delete(Edge))
        return;
    FPendingNodesValid = FPending == 0;
    if (Edge->SweepPending) {
        Edge->SweepPending = false;
        --FPending;
    }
}

namespace {

// The line's height above its origin at X as a fraction with a positive
// denominator: y = oy + dy (x - ox) / dx with x = Int + Num / Den, so
// y - oy = dy ((Int - ox) Den + Num) / (dx Den).
void LineRiseAt(const TBooleanGraphLine& L, const TMixedNumber& X, int64_t& Num, int64_t& Den)
{
    using namespace BooleanMath;
    // Example: origin (2, 5), direction (3, -1) and x = 4 + 1/2 give run = 2 * 2 + 1 = 5, Num = -5
    // and Den = 6, so y is 5 - 5/6. A vertical line would give Den 0.
    const int64_t run = Add(Mul(Sub(X.Int, L.OriginX), X.Den), X.Num);
    Num = Mul(L.DY, run);
    Den = Mul(L.DX, X.Den);
    if (Den < 0) {
        Num = Neg(Num);
        Den = Neg(Den);
    }
}

// Both direction components within +-ShortDirection.
constexpr int64_t ShortDirection = 1024;
bool IsShortDirection(const TBooleanGraphLine& L)
{
    // One unsigned comparison tests both ends of the range: -1025 + 1024 is -1, which turns into a
    // huge number and fails. A zero DX passes, so CacheKey tests for it separately.
    return static_cast<uint64_t>(static_cast<int64_t>(L.DX) + ShortDirection) <= 2 * ShortDirection &&
           static_cast<uint64_t>(static_cast<int64_t>(L.DY) + ShortDirection) <= 2 * ShortDirection;
}

// A height Base + Num / Den whose parts keep the comparison below in 64
// bits: 0 < Den <= ShortDirection and |Num| < 2^43.
bool IsSmallHeight(int64_t Num, int64_t Den)
{
    constexpr int64_t limit = int64_t{1} << 43;
    // Den 0, the mark for a fraction that is too wide, wraps round in Den - 1 and is refused here.
    return static_cast<uint64_t>(Den - 1) < static_cast<uint64_t>(ShortDirection) &&
           static_cast<uint64_t>(Num + limit) < static_cast<uint64_t>(2 * limit);
}

// A line's height at column X, the same for both forms of the sweep line.
TMixedNumber LineYAt(const TBooleanGraphLine& L, const TMixedNumber& X)
{
    using namespace BooleanMath;
    int64_t num, den;
    LineRiseAt(L, X, num, den);
    if (den > INT32_MAX)
        return NormaliseMixed(L.OriginY, num, den);
    // NormaliseMixed's result with one division.
    int64_t q = num / den;
    int64_t r = num % den;
    // C++ division rounds towards zero, so a negative remainder is moved up by one unit: -5/6
    // above origin 5 has q = 0 and r = -5, which become -1 and 1, giving 4 + 1/6.
    if (r < 0) {
        r += den;
        --q;
    }
    return TMixedNumber{static_cast<int32_t>(r), static_cast<int32_t>(den), To32(Add(L.OriginY, q))};
}

// As LineYAt, without the division; the value lies between the edge's end
// points, so its whole part fits wherever the edge crosses the column.
void LineYFraction(const TBooleanGraphLine& L, const TMixedNumber& X, int32_t& Base, int64_t& Num, int64_t& Den)
{
    Base = L.OriginY;
    // Most columns lie on whole x and most lines are short pieces: then the
    // rise is dy (x - ox) / dx, far inside 64 bits without checks.
    if (X.Num == 0 && IsShortDirection(L)) {
        const int64_t num = static_cast<int64_t>(L.DY) * (static_cast<int64_t>(X.Int) - L.OriginX);
        // The sign moves to the numerator, since the comparisons multiply by Den and need it
        // positive.
        Num = L.DX < 0 ? -num : num;
        Den = L.DX < 0 ? -static_cast<int64_t>(L.DX) : L.DX;
        return;
    }
    int64_t num, den;
    LineRiseAt(L, X, num, den);
    Num = num;
    // Den 0 tells CompareKey that the denominator does not fit 32 bits, and it then compares
    // normalised mixed numbers.
    Den = den > INT32_MAX ? 0 : den;
}

// One edge of a column walk from the bottom up: N is the winding below it
// and becomes the winding above; its component takes both on first sight.
void WalkEdge(PBooleanGraphEdge E, int32_t& N, int32_t& Settled, int32_t& Pending)
{
    // A right-going edge raises the count by one on the way up, a left-going one lowers it, and an
    // edge with neither flag leaves it.
    const int32_t below = N;
    int32_t above = N;
    if (E->GoesRight)
        above = static_cast<int32_t>(BooleanMath::Add(N, 1));
    else if (E->GoesLeft)
        above = static_cast<int32_t>(BooleanMath::Sub(N, 1));
    N = BooleanMath::To32(above);
    if (TBooleanGraphComponent* comp = E->Component) {
        // Lower takes the smaller count and Upper the larger, whichever side they are on: a
        // right-going edge from 0 to 1 and a left-going one from 1 to 0 both give 0 and 1. As 0
        // also means not set, a field is filled while it is 0 and then stays.
        if (comp->Lower == 0)
            comp->Lower = below < above ? below : above;
        if (comp->Upper == 0)
            comp->Upper = below < above ? above : below;
        if (!comp->Settled) {
            comp->Settled = true;
            ++Settled;
        }
    }
    if (E->SweepPending) {
        E->SweepPending = false;
        --Pending;
    }
}

// Two edges at the same height of the column: the one rising less lies
// below just right of it; collinear edges go by index.
int32_t CompareSlopeThenIndex(PBooleanGraphEdge Key, PBooleanGraphEdge Other)
{
    const TBooleanGraphLine& a = *Key->Line;
    const TBooleanGraphLine& b = *Other->Line;
    // Slope a minus slope b: (dyA dxB - dyB dxA) / (dxA dxB).
    const int64_t num = static_cast<int64_t>(a.DY) * b.DX - static_cast<int64_t>(b.DY) * a.DX;
    const int64_t den = static_cast<int64_t>(a.DX) * b.DX;
    // Comparing the signs of num and den allows for lines that run left. Example: a = (2, 1) and b
    // = (1, 1) give num = -1 and den = 2, so a is the lower one.
    if (num != 0)
        return ((num > 0) == (den > 0)) ? 1 : -1;
    if (Key->Index != Other->Index)
        return Key->Index < Other->Index ? -1 : 1;
    return 0;
}

} // namespace

void TTreeCurrentEdgeList::CacheKey(PBooleanGraphEdge Key)
{
    // One descent compares the same key with many nodes, so its height is worked out once per edge
    // and column.
    if (FKeyEdge != Key || FKeyColumn != FColumn) {
        EdgeYFraction(Key, FKeyBase, FKeyNum, FKeyDen);
        FKeyEdge = Key;
        FKeyColumn = FColumn;
        const TBooleanGraphLine& l = *Key->Line;
        FKeyShort = IsShortDirection(l) && l.DX != 0;
        FKeyDX = l.DX < 0 ? -static_cast<int64_t>(l.DX) : l.DX;
        FKeyDY = l.DX < 0 ? -static_cast<int64_t>(l.DY) : l.DY;
        FKeyY = l.OriginY;
        // The key's rise times its run at a whole x; CompareKey reads it when the column is whole
        // and both lines are short.
        FKeyRise = FKeyDY * (static_cast<int64_t>(FCurrentX.Int) - l.OriginX);
    }
}

// Inlined into the insert's descent, where it runs several times per event.
[[gnu::always_inline]] inline int32_t TTreeCurrentEdgeList::CompareKey(PBooleanGraphEdge Key, TBooleanSweepTreeNode* Node)
{
    // Negative when Key lies below the node's edge. The cheapest exact form that fits is used, and
    // every form must give the same order, since one descent may mix them.
    PBooleanGraphEdge other = Node->Item;
    if (Key == other)
        return 0;
    if (FWholeColumn && FKeyShort && Node->ShortLine) {
        // The height difference times both (positive) runs: below 2^55.
        const int64_t x = FCurrentX.Int;
        // Example at x = 2: key from (0, 0) along (2, 1), node from (0, 1) along (4, -1). l = -1 *
        // 2 * 4 + 2 * 4 + 1 * 2 * 2 = 4, which is the height difference 1/2 times the runs 2 * 4,
        // so the key lies above.
        const int64_t l = (FKeyY - Node->LineY) * FKeyDX * Node->LineDX + FKeyRise * Node->LineDX -
                          static_cast<int64_t>(Node->LineDY) * (x - Node->LineX) * FKeyDX;
        if (l != 0)
            return l < 0 ? -1 : 1;
        // Equal heights: both runs are positive here, so the cross product alone has the sign of
        // the slope difference.
        const int64_t slope = FKeyDY * Node->LineDX - static_cast<int64_t>(Node->LineDY) * FKeyDX;
        if (slope != 0)
            return slope < 0 ? -1 : 1;
        if (Key->Index != other->Index)
            return Key->Index < other->Index ? -1 : 1;
        return 0;
    }
    // The height stays in the node for the rest of the column, so later inserts that pass this
    // node reuse it.
    if (Node->CacheColumn != FColumn) {
        EdgeYFraction(other, Node->CacheBase, Node->CacheNum, Node->CacheDen);
        Node->CacheColumn = FColumn;
    }
    int32_t c;
    if (IsSmallHeight(FKeyNum, FKeyDen) && IsSmallHeight(Node->CacheNum, Node->CacheDen)) {
        // (Base difference < 2^32) * Den * Den plus Num * Den stays below 2^54.
        const int64_t l = (static_cast<int64_t>(FKeyBase) - Node->CacheBase) * FKeyDen * Node->CacheDen +
                          FKeyNum * Node->CacheDen;
        const int64_t r = Node->CacheNum * FKeyDen;
        c = (l < r) ? -1 : ((l > r) ? 1 : 0);
    } else if (FKeyDen != 0 && Node->CacheDen != 0) {
        // Exact in 128 bits: |Num| < 2^63, Den < 2^31.
        const __int128 l = (static_cast<__int128>(FKeyBase) - Node->CacheBase) * FKeyDen * Node->CacheDen +
                           static_cast<__int128>(FKeyNum) * Node->CacheDen;
        const __int128 r = static_cast<__int128>(Node->CacheNum) * FKeyDen;
        c = (l < r) ? -1 : ((l > r) ? 1 : 0);
    } else {
        // At least one fraction was too wide; both heights are normalised, which raises
        // EIntOverflow if one does not fit.
        c = CompareMixed(EdgeYAt(Key), EdgeYAt(other));
    }
    if (c != 0)
        return c;
    return CompareSlopeThenIndex(Key, other);
}

void TTreeCurrentEdgeList::InsertEdge(PBooleanGraphEdge Edge)
{
    // An edge that is already in the tree leaves the count unchanged, which is how a repeated
    // insert is told apart and not counted as waiting twice.
    const int32_t count = FTree.GetCount();
    CacheKey(Edge);
    TBooleanSweepTreeNode* node =
        FTree.InsertBy(Edge, [this, Edge](TBooleanSweepTreeNode* Node) { return CompareKey(Edge, Node); });
    // An edge of a settled component has its windings already. The others wait for EvaluateColumn,
    // and FPending counts them.
    if (FTree.GetCount() != count && Edge->Component != nullptr && !Edge->Component->Settled && !Edge->SweepPending) {
        Edge->SweepPending = true;
        ++FPending;
        FPendingNodes.push_back(node);
    }
}

TMixedNumber TTreeCurrentEdgeList::EdgeYAt(PBooleanGraphEdge Edge) const
{
    return LineYAt(*Edge->Line, FCurrentX);
}

void TTreeCurrentEdgeList::EdgeYFraction(PBooleanGraphEdge Edge, int32_t& Base, int64_t& Num, int64_t& Den) const
{
    LineYFraction(*Edge->Line, FCurrentX, Base, Num, Den);
}

int32_t TTreeCurrentEdgeList::CompareEdges(void* Data, PBooleanGraphEdge Key, TBooleanSweepTreeNode* Node)
{
    auto* self = static_cast<TTreeCurrentEdgeList*>(Data);
    // Tested before CacheKey, so meeting the edge itself costs no height.
    if (Key == Node->Item)
        return 0;
    self->CacheKey(Key);
    return self->CompareKey(Key, Node);
}


namespace {

// The winding count above E, given the one below; its component's two
// windings take the pair when not set yet.
int32_t SettleEdge(PBooleanGraphEdge E, int32_t Below, int32_t& Settled)
{
    // The same counting rule as WalkEdge, but the count above is returned and SweepPending is left
    // to the caller.
    int32_t above = Below;
    if (E->GoesRight)
        above = static_cast<int32_t>(BooleanMath::Add(Below, 1));
    else if (E->GoesLeft)
        above = static_cast<int32_t>(BooleanMath::Sub(Below, 1));
    if (TBooleanGraphComponent* comp = E->Component) {
        if (comp->Lower == 0)
            comp->Lower = Below < above ? Below : above;
        if (comp->Upper == 0)
            comp->Upper = Below < above ? above : Below;
        if (!comp->Settled) {
            comp->Settled = true;
            ++Settled;
        }
    }
    return above;
}

// An edge whose component is settled and that waits for nothing: the
// winding above it is its component's, by its direction.
bool KnowsAbove(PBooleanGraphEdge E)
{
    // An edge that goes neither right nor left is refused, because AboveOf picks the side by
    // direction.
    return !E->SweepPending && E->Component != nullptr && E->Component->Settled && (E->GoesRight || E->GoesLeft);
}

int32_t AboveOf(PBooleanGraphEdge E)
{
    // Example with windings 1 and 2: going up through a right-going edge leads from 1 to 2, so
    // Upper is above; through a left-going one it leads from 2 to 1, so Lower is. Valid only where
    // KnowsAbove holds.
    return E->GoesRight ? E->Component->Upper : E->Component->Lower;
}

} // namespace

TBooleanSweepTreeNode* TBooleanSweepTree::Predecessor(TBooleanSweepTreeNode* Node) const
{
    if (Node->Left != FNil)
        return TSweepBalance::Rightmost(Node->Left, FNil);
    // Without a left subtree, the next lower node is the first ancestor reached from its right
    // side; nullptr means Node is the lowest.
    TBooleanSweepTreeNode* p = Node->Parent;
    while (p != nullptr && p != FNil && Node == p->Left) {
        Node = p;
        p = p->Parent;
    }
    return (p == nullptr || p == FNil) ? nullptr : p;
}

TBooleanSweepTreeNode* TBooleanSweepTree::Successor(TBooleanSweepTreeNode* Node) const
{
    if (Node->Right != FNil)
        return TSweepBalance::Leftmost(Node->Right, FNil);
    // The mirror image: the first ancestor reached from its left side, or nullptr for the highest
    // node.
    TBooleanSweepTreeNode* p = Node->Parent;
    while (p != nullptr && p != FNil && Node == p->Right) {
        Node = p;
        p = p->Parent;
    }
    return (p == nullptr || p == FNil) ? nullptr : p;
}

// Settles every waiting edge. The short walk is taken when fewer than one edge in eight waits:
// with 100 edges in the line, 12 waiting ones take it and 13 cause a full walk.
void TTreeCurrentEdgeList::EvaluateColumn()
{
    if (FPending == 0) {
        FPendingNodes.clear();
        FPendingNodesValid = true;
        return;
    }
    // A chain component borders the same two regions all along, so the
    // count below a new edge is the count above the nearest settled edge
    // under it: no walk from the bottom of the list.
    if (FPendingNodesValid && FPendingNodes.size() * 8 < static_cast<size_t>(FTree.GetCount()))
        WalkFromSettled();
    else
        WalkColumn();
    FPendingNodes.clear();
    FPendingNodesValid = true;
}

void TTreeCurrentEdgeList::WalkFromSettled()
{
    for (TBooleanSweepTreeNode* p : FPendingNodes) {
        // A walk for an earlier entry may have passed this edge and settled it.
        if (!p->Item->SweepPending)
            continue;
        TBooleanSweepTreeNode* q = p;
        TBooleanSweepTreeNode* below = FTree.Predecessor(q);
        // Goes down until an edge tells the count above it; q ends as the lowest edge that still
        // has to be counted.
        while (below != nullptr && !KnowsAbove(below->Item)) {
            q = below;
            below = FTree.Predecessor(q);
        }
        // With no such edge underneath, the count starts below the whole line, where the winding
        // is 0.
        int32_t n = below == nullptr ? 0 : AboveOf(below->Item);
        // Counts back up from q to p. Example: over an edge with 1 above it, two waiting
        // right-going edges become 1 to 2 and 2 to 3, and the lower one is skipped when its own
        // turn comes.
        for (TBooleanSweepTreeNode* r = q;; r = FTree.Successor(r)) {
            PBooleanGraphEdge e = r->Item;
            n = SettleEdge(e, n, FSettledComponents);
            if (e->SweepPending) {
                e->SweepPending = false;
                --FPending;
            }
            if (r == p)
                break;
        }
    }
}

void TTreeCurrentEdgeList::WalkColumn()
{
    // Counts from 0 under the lowest edge and stops as soon as nothing waits, so the edges above
    // the last waiting one are not visited.
    int32_t n = 0;
    FTree.VisitInOrder([&](PBooleanGraphEdge e) {
        WalkEdge(e, n, FSettledComponents, FPending);
        return FPending > 0;
    });
}

// ------------------------------------------------------- TArrayCurrentEdgeList

void TArrayCurrentEdgeList::SetCurrentX(const TExactPoint& Point)
{
    // The same contract as the tree's SetCurrentX: the slots keep their order and their cached
    // heights become stale.
    FCurrentX = Point.x;
    FWholeColumn = Point.x.Num == 0;
    ++FColumn;
}

TMixedNumber TArrayCurrentEdgeList::EdgeYAt(PBooleanGraphEdge Edge) const
{
    return LineYAt(*Edge->Line, FCurrentX);
}

void TArrayCurrentEdgeList::EdgeYFraction(PBooleanGraphEdge Edge, int32_t& Base, int64_t& Num, int64_t& Den) const
{
    LineYFraction(*Edge->Line, FCurrentX, Base, Num, Den);
}

void TArrayCurrentEdgeList::CacheKey(PBooleanGraphEdge Key)
{
    // Lets the binary search in InsertEdge work out the new edge's height once.
    if (FKeyEdge != Key || FKeyColumn != FColumn) {
        EdgeYFraction(Key, FKeyBase, FKeyNum, FKeyDen);
        FKeyEdge = Key;
        FKeyColumn = FColumn;
        const TBooleanGraphLine& l = *Key->Line;
        FKeyShort = IsShortDirection(l) && l.DX != 0;
        FKeyDX = l.DX < 0 ? -static_cast<int64_t>(l.DX) : l.DX;
        FKeyDY = l.DX < 0 ? -static_cast<int64_t>(l.DY) : l.DY;
        FKeyY = l.OriginY;
        FKeyRise = FKeyDY * (static_cast<int64_t>(FCurrentX.Int) - l.OriginX);
    }
}

// TTreeCurrentEdgeList::CompareKey on a slot.
[[gnu::always_inline]] inline int32_t TArrayCurrentEdgeList::CompareKey(PBooleanGraphEdge Key, TSlot& S)
{
    PBooleanGraphEdge other = S.Item;
    TSlotData& Slot = *S.Data;
    if (Key == other)
        return 0;
    // The forms and their order must match the tree's CompareKey, or the two sweep lines would
    // sort edges differently.
    if (FWholeColumn && FKeyShort && Slot.ShortLine) {
        const int64_t x = FCurrentX.Int;
        const int64_t l = (FKeyY - Slot.LineY) * FKeyDX * Slot.LineDX + FKeyRise * Slot.LineDX -
                          static_cast<int64_t>(Slot.LineDY) * (x - Slot.LineX) * FKeyDX;
        if (l != 0)
            return l < 0 ? -1 : 1;
        const int64_t slope = FKeyDY * Slot.LineDX - static_cast<int64_t>(Slot.LineDY) * FKeyDX;
        if (slope != 0)
            return slope < 0 ? -1 : 1;
        if (Key->Index != other->Index)
            return Key->Index < other->Index ? -1 : 1;
        return 0;
    }
    if (Slot.CacheColumn != FColumn) {
        EdgeYFraction(other, Slot.CacheBase, Slot.CacheNum, Slot.CacheDen);
        Slot.CacheColumn = FColumn;
    }
    int32_t c;
    if (IsSmallHeight(FKeyNum, FKeyDen) && IsSmallHeight(Slot.CacheNum, Slot.CacheDen)) {
        const int64_t l = (static_cast<int64_t>(FKeyBase) - Slot.CacheBase) * FKeyDen * Slot.CacheDen +
                          FKeyNum * Slot.CacheDen;
        const int64_t r = Slot.CacheNum * FKeyDen;
        c = (l < r) ? -1 : ((l > r) ? 1 : 0);
    } else if (FKeyDen != 0 && Slot.CacheDen != 0) {
        const __int128 l = (static_cast<__int128>(FKeyBase) - Slot.CacheBase) * FKeyDen * Slot.CacheDen +
                           static_cast<__int128>(FKeyNum) * Slot.CacheDen;
        const __int128 r = static_cast<__int128>(Slot.CacheNum) * FKeyDen;
        c = (l < r) ? -1 : ((l > r) ? 1 : 0);
    } else {
        c = CompareMixed(EdgeYAt(Key), EdgeYAt(other));
    }
    if (c != 0)
        return c;
    return CompareSlopeThenIndex(Key, other);
}

void TArrayCurrentEdgeList::InsertEdge(PBooleanGraphEdge Edge)
{
    CacheKey(Edge);
    // The first slot the edge lies below.
    size_t lo = 0, hi = FSlots.size();
    // Slots before lo lie below the edge and slots from hi on lie above it; where they meet is the
    // place for the edge.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int32_t c = CompareKey(Edge, FSlots[mid]);
        // The edge is in the line already: nothing is inserted and it is not counted again.
        if (c == 0)
            return;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    // Slots point into the data: where it grows, they follow.
    const size_t index = static_cast<size_t>(Edge->Index);
    // Each edge's data stays in the cell of its index, so shifting slots moves two pointers and
    // not the cached values. Example: with 100 cells, index 120 grows the table to 200 and index
    // 250 to 251.
    if (index >= FData.size()) {
        std::vector<TSlotData> grown(std::max(index + 1, FData.size() * 2));
        std::copy(FData.begin(), FData.end(), grown.begin());
        for (TSlot& t : FSlots)
            t.Data = grown.data() + (t.Data - FData.data());
        // The slots were pointed at the new cells while both tables existed; the old one goes at
        // the end of this block.
        FData.swap(grown);
    }
    TSlotData& s = FData[index];
    const TBooleanGraphLine& l = *Edge->Line;
    // The cell may hold values from an earlier stay of the edge in the line, so they are all set
    // anew.
    s.CacheNum = 0;
    s.CacheDen = 1;
    s.CacheBase = 0;
    s.CacheColumn = -1;
    s.ShortLine = l.DX != 0 && l.DX >= -1024 && l.DX <= 1024 && l.DY >= -1024 && l.DY <= 1024;
    s.LineX = l.OriginX;
    s.LineY = l.OriginY;
    s.LineDX = l.DX < 0 ? -l.DX : l.DX;
    s.LineDY = l.DX < 0 ? -l.DY : l.DY;
    // The line holds a few dozen edges: a plain move beats a call.
    FSlots.push_back(TSlot{});
    for (size_t k = FSlots.size() - 1; k > lo; --k)
        FSlots[k] = FSlots[k - 1];
    FSlots[lo] = TSlot{Edge, &s};
    if (Edge->Component != nullptr && !Edge->Component->Settled && !Edge->SweepPending) {
        Edge->SweepPending = true;
        ++FPending;
        // Remembers the edge and not its position, since later inserts and removals shift the
        // slots.
        FPendingEdges.push_back(Edge);
    }
}

void TArrayCurrentEdgeList::Reserve(int32_t Edges)
{
    // Done only while the line is empty: resizing may move the cells, and the slots' pointers
    // would be left behind.
    if (FSlots.empty() && Edges > 0 && static_cast<size_t>(Edges) > FData.size())
        FData.resize(static_cast<size_t>(Edges));
}

// Compares pointers and not heights, so it works at any column; the slot count means not found.
size_t TArrayCurrentEdgeList::Find(PBooleanGraphEdge Edge) const
{
    for (size_t i = 0; i < FSlots.size(); ++i) {
        if (FSlots[i].Item == Edge)
            return i;
    }
    return FSlots.size();
}

void TArrayCurrentEdgeList::RemoveInsertedEdge(PBooleanGraphEdge Edge)
{
    const size_t i = Find(Edge);
    if (i == FSlots.size())
        return;
    // Closes the gap by shifting, which keeps the order of the rest.
    for (size_t k = i + 1; k < FSlots.size(); ++k)
        FSlots[k - 1] = FSlots[k];
    FSlots.pop_back();
    // Read before this edge's own count is taken off: a removal while any edge waits marks the
    // list as unusable for the short walk.
    FPendingValid = FPending == 0;
    if (Edge->SweepPending) {
        Edge->SweepPending = false;
        --FPending;
    }
}

// Returns a copy from the bottom up, which later changes to the line do not touch.
std::vector<PBooleanGraphEdge> TArrayCurrentEdgeList::ToList() const
{
    std::vector<PBooleanGraphEdge> list;
    list.reserve(FSlots.size());
    for (const TSlot& s : FSlots)
        list.push_back(s.Item);
    return list;
}

// The same choice as in the tree form, with the same limit of one waiting edge in eight.
void TArrayCurrentEdgeList::EvaluateColumn()
{
    if (FPending == 0) {
        FPendingEdges.clear();
        FPendingValid = true;
        return;
    }
    if (FPendingValid && FPendingEdges.size() * 8 < FSlots.size())
        WalkFromSettled();
    else
        WalkColumn();
    FPendingEdges.clear();
    FPendingValid = true;
}

void TArrayCurrentEdgeList::WalkFromSettled()
{
    for (PBooleanGraphEdge pe : FPendingEdges) {
        if (!pe->SweepPending)
            continue;
        const size_t p = Find(pe);
        // The edge has left the line since it was noted.
        if (p == FSlots.size())
            continue;
        size_t q = p;
        // Stops above the nearest edge whose upper count is known, or at the bottom, where the
        // count is 0.
        while (q > 0 && !KnowsAbove(FSlots[q - 1].Item))
            --q;
        int32_t n = q == 0 ? 0 : AboveOf(FSlots[q - 1].Item);
        // Settles everything from q up to and including p, so waiting edges in between are done in
        // the same pass.
        for (size_t r = q; r <= p; ++r) {
            PBooleanGraphEdge e = FSlots[r].Item;
            n = SettleEdge(e, n, FSettledComponents);
            if (e->SweepPending) {
                e->SweepPending = false;
                --FPending;
            }
        }
    }
}

void TArrayCurrentEdgeList::WalkColumn()
{
    int32_t n = 0;
    for (const TSlot& s : FSlots) {
        PBooleanGraphEdge e = s.Item;
        WalkEdge(e, n, FSettledComponents, FPending);
        // Nothing waits any more, so the slots above need no count.
        if (FPending <= 0)
            return;
    }
}
