#pragma once
// The two ordered trees of the 2D boolean graph. TBooleanTree maps an exact
// point to its graph node, so one point is always one node. TBooleanSweepTree
// is a sweep line: the edges that cross the current vertical line, bottom
// to top, under a comparison given by its user (TTreeCurrentEdgeList). Tree
// nodes come from blocks that live as long as the tree; the sweep line
// reuses the nodes of removed edges. The winding pass itself runs on
// TArrayCurrentEdgeList, the same line in one sorted array.
//
// Nothing here is shared between trees, so graphs may run on several
// threads at once.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"
#include "slice/model/Unit_QGS_BooleanGraphTypes.h"

enum TBooleanTreeColor : uint8_t { btcBlack = 0, btcRed = 1 };

struct TBooleanTreeNode {
    TBooleanTreeNode* Left;
    TBooleanTreeNode* Right;
    TBooleanTreeNode* Parent;
    TBooleanTreeColor Color;
    PBooleanGraphNode GraphNode;
};

class TBooleanTree {
public:
    static constexpr int32_t NodesPerBlock = 16384;

    TBooleanTree();
    TBooleanTree(const TBooleanTree&) = delete;
    TBooleanTree& operator=(const TBooleanTree&) = delete;

    // The graph node at exactly that point, or nil.
    PBooleanGraphNode Find(const TExactPoint& Point) const;
    // Inserts GraphNode under its point; when a node of an equal point is
    // already there, answers that tree node and inserts nothing.
    TBooleanTreeNode* Insert(PBooleanGraphNode GraphNode);

    int32_t GetCount() const { return FCount; }
    int32_t GetCapacity() const { return FCapacity; }

private:
    TBooleanTreeNode FSentinel{};
    TBooleanTreeNode* FNil;
    TBooleanTreeNode* FRoot;
    std::vector<std::unique_ptr<TBooleanTreeNode[]>> FBlocks;
    int32_t FCapacity = 0;
    int32_t FCount = 0;
};

struct TBooleanSweepTreeNode {
    TBooleanSweepTreeNode* Left;
    TBooleanSweepTreeNode* Right;
    TBooleanSweepTreeNode* Parent;
    TBooleanTreeColor Color;
    // Item's line has both direction components within +-1024; its origin
    // and direction (DX > 0, both negated where the line runs left) are
    // then in LineX, LineY, LineDX, LineDY, so a comparison at a whole x
    // reads only the node.
    bool ShortLine;
    int32_t LineX;
    PBooleanGraphEdge Item;
    // The comparison's value of Item for one column (-1: none): the exact
    // y as CacheBase + CacheNum / CacheDen, CacheDen > 0.
    int64_t CacheNum;
    int64_t CacheDen;
    int32_t CacheBase;
    int32_t CacheColumn;
    int32_t LineY;
    int32_t LineDX;
    int32_t LineDY;
};

// Negative when Key lies below the node's item, positive above, 0 the same.
using TBooleanSweepCompare = int32_t (*)(void* Data, PBooleanGraphEdge Key, TBooleanSweepTreeNode* Node);

class TBooleanSweepTree {
public:
    static constexpr int32_t NodesPerBlock = 1024;

    TBooleanSweepTree(TBooleanSweepCompare Compare, void* Data);
    TBooleanSweepTree(const TBooleanSweepTree&) = delete;
    TBooleanSweepTree& operator=(const TBooleanSweepTree&) = delete;

    TBooleanSweepTreeNode* Find(PBooleanGraphEdge Item);
    // The node of an item that compares equal, or a new node for Item.
    TBooleanSweepTreeNode* Insert(PBooleanGraphEdge Item);
    // As Insert under Compare(Node) (the sign of Item against the node's
    // item), which the compiler can inline where the tree's own comparison
    // is a call through a pointer.
    template <typename F>
    TBooleanSweepTreeNode* InsertBy(PBooleanGraphEdge Item, F&& Compare)
    {
        TBooleanSweepTreeNode* parent = nullptr;
        TBooleanSweepTreeNode* n = FRoot;
        int32_t c = 0;
        while (n != FNil) {
            c = Compare(n);
            if (c == 0)
                return n;
            parent = n;
            n = (c < 0) ? n->Left : n->Right;
        }
        return Attach(Item, parent, c < 0);
    }
    // False when no node compares equal to Item. With two children the
    // node keeps its place and takes its successor's item and cache; the
    // unlinked node is kept for the next insert.
    bool Delete(PBooleanGraphEdge Item);
    // Unlinks the node that holds Item by the item's SweepNode, no
    // comparison needed; false when Item is not held there.
    bool DeleteHeld(PBooleanGraphEdge Item);
    // As DeleteHeld for a caller whose items have only ever been in this
    // tree: no walk to the root.
    bool DeleteOwn(PBooleanGraphEdge Item);
    // The items bottom to top; the list stays the tree's. A plain vector:
    // the winding pass asks for it at every column, and a pooled list would
    // free and zero-fill a fresh block each time.
    const std::vector<PBooleanGraphEdge>& ToList();
    // The neighbours in item order, nil past either end.
    TBooleanSweepTreeNode* Predecessor(TBooleanSweepTreeNode* Node) const;
    TBooleanSweepTreeNode* Successor(TBooleanSweepTreeNode* Node) const;
    // Visits the items bottom to top while Visit answers true.
    template <typename F>
    void VisitInOrder(F&& Visit)
    {
        FWalk.clear();
        TBooleanSweepTreeNode* n = FRoot;
        while (n != FNil || !FWalk.empty()) {
            while (n != FNil) {
                FWalk.push_back(n);
                n = n->Left;
            }
            n = FWalk.back();
            FWalk.pop_back();
            if (!Visit(n->Item))
                return;
            n = n->Right;
        }
    }

    int32_t GetCount() const { return FCount; }
    int32_t GetCapacity() const { return FCapacity; }
    int32_t GetReleasedCount() const { return static_cast<int32_t>(FReleased.size()); }

private:
    TBooleanSweepTreeNode* NewNode();
    // A new node for Item below Parent (nil: the root), on its left side
    // when Left.
    TBooleanSweepTreeNode* Attach(PBooleanGraphEdge Item, TBooleanSweepTreeNode* Parent, bool Left);
    void Unlink(TBooleanSweepTreeNode* Z);

    TBooleanSweepTreeNode FSentinel{};
    TBooleanSweepTreeNode* FNil;
    TBooleanSweepTreeNode* FRoot;
    std::vector<std::unique_ptr<TBooleanSweepTreeNode[], BooleanMemory::TBlockDeleter<TBooleanSweepTreeNode, NodesPerBlock>>>
        FBlocks;
    int32_t FCount = 0;
    int32_t FCapacity = 0;
    int32_t FBlockFill = NodesPerBlock;
    std::vector<TBooleanSweepTreeNode*> FReleased;
    std::vector<PBooleanGraphEdge> FList;
    std::vector<TBooleanSweepTreeNode*> FWalk;
    TBooleanSweepCompare FCompare;
    void* FData;
};

// A sweep line over a tree: edges crossing the vertical line at the current
// x, ordered by their exact y there, then by slope, then by creation index.
class TTreeCurrentEdgeList {
public:
    TTreeCurrentEdgeList();
    TTreeCurrentEdgeList(const TTreeCurrentEdgeList&) = delete;
    TTreeCurrentEdgeList& operator=(const TTreeCurrentEdgeList&) = delete;

    // Current x := Point.x and a new column, so every cached y is stale.
    void SetCurrentX(const TExactPoint& Point);
    void InsertEdge(PBooleanGraphEdge Edge);
    void RemoveEdge(PBooleanGraphEdge Edge);
    // RemoveEdge for an edge that was in no other list since its insert.
    void RemoveInsertedEdge(PBooleanGraphEdge Edge);
    // Walks the edges bottom to top with the winding count of the region
    // below each one, and gives each edge's component the two winding
    // numbers of its sides (min as Lower, max as Upper, each only while 0).
    // A chain component borders the same two regions all along, so one
    // column settles it: the walk runs only while edges of components no
    // column has reached yet are in the list, and stops past the last.
    void EvaluateColumn();
    // Components a column has reached so far.
    int32_t GetSettledCount() const { return FSettledComponents; }
    // Clears the sweep-node link of every edge still in the list, for a
    // caller that ends the sweep before the last removal.
    void ForgetEdges();

    // The edge's exact y at the current x (its line is never vertical).
    TMixedNumber EdgeYAt(PBooleanGraphEdge Edge) const;
    TBooleanSweepTree& GetTree() { return FTree; }
    int32_t GetColumn() const { return FColumn; }
    const TMixedNumber& GetCurrentX() const { return FCurrentX; }

private:
    static int32_t CompareEdges(void* Data, PBooleanGraphEdge Key, TBooleanSweepTreeNode* Node);
    // CompareEdges after CacheKey(Key) has read the key's height and line.
    int32_t CompareKey(PBooleanGraphEdge Key, TBooleanSweepTreeNode* Node);
    void CacheKey(PBooleanGraphEdge Key);

    TBooleanSweepTree FTree;
    TMixedNumber FCurrentX = MixedFromInt(0);
    int32_t FColumn = 1;
    // The key's y for one column: an insert compares the same key many times.
    PBooleanGraphEdge FKeyEdge = nullptr;
    int32_t FKeyColumn = -1;
    int64_t FKeyNum = 0;
    int64_t FKeyDen = 1;
    int32_t FKeyBase = 0;
    // The current x is a whole number; the key's line data as in the nodes.
    bool FWholeColumn = true;
    bool FKeyShort = false;
    int64_t FKeyY = 0;
    int64_t FKeyRise = 0; // dy (x - ox) at the current x
    int64_t FKeyDX = 1;
    int64_t FKeyDY = 0;
    // Edges in the list whose component no column has reached yet.
    int32_t FPending = 0;
    int32_t FSettledComponents = 0;
    // Their tree nodes, valid while no edge has left the list since they
    // came in (a removal moves items between nodes).
    std::vector<TBooleanSweepTreeNode*> FPendingNodes;
    bool FPendingNodesValid = true;
    void WalkColumn();
    // The edge's y at the current x as Base + Num / Den, Den > 0; Den is 0
    // when it does not fit 32 bits (compared through EdgeYAt then).
    void EdgeYFraction(PBooleanGraphEdge Edge, int32_t& Base, int64_t& Num, int64_t& Den) const;
    void WalkFromSettled();
};

// The same sweep line as TTreeCurrentEdgeList, in one array sorted bottom to
// top. The winding pass's line is short (a few dozen edges across even a
// large layer), and there a binary search and a move of the slots above
// cost less than a tree's nodes, links and rebalancing. The order, the
// windings and the settled counts are those of the tree; the edges'
// sweep-node links are not used.
class TArrayCurrentEdgeList {
public:
    // Room for the data of edges of index below Edges, before the first insert.
    void Reserve(int32_t Edges);
    void SetCurrentX(const TExactPoint& Point);
    void InsertEdge(PBooleanGraphEdge Edge);
    void RemoveInsertedEdge(PBooleanGraphEdge Edge);
    void EvaluateColumn();
    int32_t GetSettledCount() const { return FSettledComponents; }
    int32_t GetCount() const { return static_cast<int32_t>(FSlots.size()); }
    // The edges bottom to top.
    std::vector<PBooleanGraphEdge> ToList() const;

private:
    // An edge's line data and its height cache, as a tree node holds them,
    // kept by the edge's index: the slots that move are only the edges.
    struct TSlotData {
        int64_t CacheNum;
        int64_t CacheDen;
        int32_t CacheBase;
        int32_t CacheColumn;
        int32_t LineX;
        int32_t LineY;
        int32_t LineDX;
        int32_t LineDY;
        bool ShortLine;
    };
    struct TSlot {
        PBooleanGraphEdge Item;
        TSlotData* Data;
    };
    int32_t CompareKey(PBooleanGraphEdge Key, TSlot& Slot);
    void CacheKey(PBooleanGraphEdge Key);
    void EdgeYFraction(PBooleanGraphEdge Edge, int32_t& Base, int64_t& Num, int64_t& Den) const;
    TMixedNumber EdgeYAt(PBooleanGraphEdge Edge) const;
    size_t Find(PBooleanGraphEdge Edge) const;
    void WalkColumn();
    void WalkFromSettled();

    std::vector<TSlot> FSlots;
    std::vector<TSlotData> FData;
    TMixedNumber FCurrentX = MixedFromInt(0);
    int32_t FColumn = 1;
    PBooleanGraphEdge FKeyEdge = nullptr;
    int32_t FKeyColumn = -1;
    int64_t FKeyNum = 0;
    int64_t FKeyDen = 1;
    int32_t FKeyBase = 0;
    bool FWholeColumn = true;
    bool FKeyShort = false;
    int64_t FKeyY = 0;
    int64_t FKeyRise = 0;
    int64_t FKeyDX = 1;
    int64_t FKeyDY = 0;
    int32_t FPending = 0;
    int32_t FSettledComponents = 0;
    // The edges that came in pending since the last column, valid while no
    // edge has left the line since (the tree's rule, kept so the same walk
    // runs).
    std::vector<PBooleanGraphEdge> FPendingEdges;
    bool FPendingValid = true;
};
