/*
 * Indexes mesh nodes for box queries with a binary tree whose inner nodes split at a median point,
 * cycling through x, y and z by depth. Points first wait in a linked list of leaves, and lookups
 * do not see them until building turns that list into the tree. Removal only relabels tree nodes,
 * so their memory stays in use until the tree is cleared. Building, lookup and box queries must
 * share one point order, because each decides from it which side a point can be on.
 */
#include "mesh/repair/Unit_KDTree.h"

#include <algorithm>

#include "mesh/model/Unit_QGM_Mesh.h"

namespace {

inline const float* Coords(const void* Point) { return &static_cast<const TMeshNode*>(Point)->X; }

// Relies on the enum order: the three split kinds come first, and their values 0 to 2 double as
// the axis.
inline bool IsInner(const TKDTreeNode* Node) { return Node->Kind <= kdSplitZ; }

inline bool IsGone(const void* Child)
{
    return Child == nullptr || static_cast<const TKDTreeNode*>(Child)->Kind == kdRemoved;
}

} // namespace

int TKDTree::ComparePoints(const float* A, const float* B, int Axis)
{
    // Ties fall through to the next axis in the cycle. On axis 1, (1,2,3) against (0,2,3) is equal
    // in y and z, so x decides and the result is 1.
    for (int k = 0; k < 3; ++k) {
        const int a = (Axis + k) % 3;
        if (A[a] < B[a])
            return -1;
        if (A[a] > B[a])
            return 1;
    }
    return 0;
}

void TKDTree::Clear()
{
    FBlocks.clear();
    // A full count makes the next NewNode open a block, since FBlocks now has no last block to
    // take from.
    FBlockFill = NodeBlockSize;
    FRoot = nullptr;
    FPending = nullptr;
    FPendingCount = 0;
}

TKDTreeNode* TKDTree::NewNode()
{
    if (FBlockFill == NodeBlockSize) {
        // Growing FBlocks moves only the block pointers, so node addresses held in the tree stay
        // valid.
        FBlocks.push_back(std::unique_ptr<TKDTreeNode[]>(new TKDTreeNode[NodeBlockSize]()));
        FBlockFill = 0;
    }
    TKDTreeNode* n = &FBlocks.back()[static_cast<size_t>(FBlockFill++)];
    *n = TKDTreeNode{};
    return n;
}

void TKDTree::AddPoint(TMeshNode* Point)
{
    TKDTreeNode* leaf = NewNode();
    leaf->Kind = kdPoint;
    leaf->Left = Point;
    leaf->Right = FPending;
    FPending = leaf;
    ++FPendingCount;
}

void TKDTree::Build()
{
    std::vector<TKDTreeNode*> leaves;
    leaves.reserve(static_cast<size_t>(FPendingCount));
    for (TKDTreeNode* n = FPending; n != nullptr; n = static_cast<TKDTreeNode*>(n->Right))
        leaves.push_back(n);
    // The pending list was built by prepending: restore the order of AddPoint.
    std::reverse(leaves.begin(), leaves.end());
    for (TKDTreeNode* n : leaves)
        n->Right = nullptr;
    FPending = nullptr;
    FPendingCount = 0;
    // Only pending leaves go in: a further Build replaces the root instead of adding to the old
    // tree.
    FRoot = leaves.empty() ? nullptr : BuildRange(leaves, 0, leaves.size(), 0);
    if (FRoot != nullptr)
        FRoot->Parent = nullptr;
}

TKDTreeNode* TKDTree::BuildRange(std::vector<TKDTreeNode*>& Leaves, size_t First, size_t Last, int Axis)
{
    const size_t count = Last - First;
    if (count == 1)
        return Leaves[First];
    // With two or more leaves both halves are non-empty, so the recursion ends: five leaves split
    // into 2 and 3.
    const size_t middle = First + count / 2;
    std::nth_element(Leaves.begin() + static_cast<std::ptrdiff_t>(First),
                     Leaves.begin() + static_cast<std::ptrdiff_t>(middle),
                     Leaves.begin() + static_cast<std::ptrdiff_t>(Last), [Axis](const TKDTreeNode* a, const TKDTreeNode* b) {
                         return ComparePoints(Coords(a->Left), Coords(b->Left), Axis) < 0;
                     });
    TKDTreeNode* inner = NewNode();
    inner->Kind = static_cast<uint8_t>(Axis);
    const float* s = Coords(Leaves[middle]->Left);
    inner->SplitPoint[0] = s[0];
    inner->SplitPoint[1] = s[1];
    inner->SplitPoint[2] = s[2];
    const int next = (Axis + 1) % 3;
    TKDTreeNode* left = BuildRange(Leaves, First, middle, next);
    TKDTreeNode* right = BuildRange(Leaves, middle, Last, next);
    left->Parent = inner;
    right->Parent = inner;
    inner->Left = left;
    inner->Right = right;
    return inner;
}

// Descends by the node's present coordinates, so a node moved since Build may not be found. The
// leaf must hold the same pointer; another node at an equal position does not match.
TKDTreeNode* TKDTree::FindLeaf(TKDTreeNode* Node, const TMeshNode* Point) const
{
    while (Node != nullptr) {
        if (Node->Kind == kdPoint)
            return Node->Left == Point ? Node : nullptr;
        if (Node->Kind == kdRemoved)
            return nullptr;
        const int c = ComparePoints(&Point->X, Node->SplitPoint, Node->Kind);
        if (c == 0) {
            // Copies of the split point lie on both sides of the median.
            if (TKDTreeNode* found = FindLeaf(static_cast<TKDTreeNode*>(Node->Left), Point))
                return found;
            Node = static_cast<TKDTreeNode*>(Node->Right);
        } else {
            Node = static_cast<TKDTreeNode*>(c < 0 ? Node->Left : Node->Right);
        }
    }
    return nullptr;
}

void TKDTree::Prune(TKDTreeNode* Node)
{
    // Climbs until an ancestor still has a live child. When the last point goes, the root itself
    // becomes removed.
    for (TKDTreeNode* p = Node; p != nullptr; p = p->Parent) {
        if (!IsInner(p) || !IsGone(p->Left) || !IsGone(p->Right))
            return;
        p->Kind = kdRemoved;
    }
}

void TKDTree::RemovePoint(TMeshNode* Point)
{
    TKDTreeNode* leaf = FindLeaf(FRoot, Point);
    if (leaf == nullptr)
        return;
    leaf->Kind = kdRemoved;
    Prune(leaf->Parent);
}

void TKDTree::QueryBox(const TVector3f& Min, const TVector3f& Max, std::vector<TMeshNode*>& Result) const
{
    Result.clear();
    if (FRoot == nullptr)
        return;
    const float lo[3] = {Min.x, Min.y, Min.z};
    const float hi[3] = {Max.x, Max.y, Max.z};
    // The scratch stack is kept between queries: a query allocates nothing.
    std::vector<TKDTreeNode*>& stack = FStack;
    stack.clear();
    stack.push_back(FRoot);
    while (!stack.empty()) {
        TKDTreeNode* n = stack.back();
        stack.pop_back();
        if (n->Kind == kdRemoved)
            continue;
        if (n->Kind == kdPoint) {
            const float* p = Coords(n->Left);
            if (p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1] && p[2] >= lo[2] && p[2] <= hi[2])
                Result.push_back(static_cast<TMeshNode*>(n->Left));
            continue;
        }
        // A point inside the box never orders after hi or before lo, whichever axis leads. The
        // left test accepts equality because copies of the split point may lie there too.
        if (ComparePoints(hi, n->SplitPoint, n->Kind) >= 0)
            stack.push_back(static_cast<TKDTreeNode*>(n->Right));
        if (ComparePoints(lo, n->SplitPoint, n->Kind) <= 0)
            stack.push_back(static_cast<TKDTreeNode*>(n->Left));
    }
}

void TKDTree::GetAllPoints(std::vector<TMeshNode*>& Result) const
{
    Result.clear();
    if (FRoot == nullptr)
        return;
    std::vector<TKDTreeNode*> stack{FRoot};
    while (!stack.empty()) {
        TKDTreeNode* n = stack.back();
        stack.pop_back();
        if (n->Kind == kdRemoved)
            continue;
        if (n->Kind == kdPoint) {
            Result.push_back(static_cast<TMeshNode*>(n->Left));
            continue;
        }
        // Right goes on first, so the left subtree comes off first and the points come out in leaf
        // order.
        stack.push_back(static_cast<TKDTreeNode*>(n->Right));
        stack.push_back(static_cast<TKDTreeNode*>(n->Left));
    }
}
