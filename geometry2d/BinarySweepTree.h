#pragma once
// A red-black tree of untyped data pointers with an embedded sentinel, nodes
// from blocks of 1024 and a stack of freed nodes. Subclasses give the order
// by overriding Compare or by descending themselves (the polygon sweep
// compares points against edges rather than keys against keys). The
// balancing is the shared one (foundation/containers/Unit_RBBalance.h): every
// missing child is the sentinel and the root's Parent is nullptr.

#include <cstdint>
#include <memory>
#include <vector>

enum TNodeColor : uint8_t { ncBlack = 0, ncRed = 1 };

struct TSweepTreeNode {
    TSweepTreeNode* Left;
    TSweepTreeNode* Right;
    TSweepTreeNode* Parent;
    TNodeColor Color;
    void* Data;
};

class TSweepTree {
public:
    TSweepTree();
    virtual ~TSweepTree() = default;
    TSweepTree(const TSweepTree&) = delete;
    TSweepTree& operator=(const TSweepTree&) = delete;

    // Negative when Key belongs left of Node's data; 0 here.
    virtual int32_t Compare(void* Key, TSweepTreeNode* Node);

    // The node whose data compares equal to Key, else nullptr.
    TSweepTreeNode* Find(void* Key);
    // An equal node when there is one (nothing inserted), else the new node.
    TSweepTreeNode* Insert(void* Key);
    void Add(void* Key) { Insert(Key); }
    // Deletes the node found for Key; nothing when there is none.
    void Remove(void* Key);
    // Unlinks Node (nullptr and the sentinel are ignored). When Node has two
    // children its successor's data moves into it and the successor's node
    // is the one freed.
    void DeleteNode(TSweepTreeNode* Node);

    TSweepTreeNode* GetRoot() const { return FRoot; }
    TSweepTreeNode* GetSentinel() const { return FSentinel; }
    // Slot i of the node store; nullptr outside the slots handed out.
    TSweepTreeNode* GetNode(int32_t i) const;
    // Every node's data from left to right; the list stays owned by the tree.
    const std::vector<void*>& GetDataInOrder();

protected:
    // A red node with Data = Key, both children the sentinel, linked below
    // Parent (nullptr for an empty tree) on the side given by LeftOfParent;
    // then rebalances.
    TSweepTreeNode* LinkNewNode(void* Key, TSweepTreeNode* Parent, bool LeftOfParent);

    TSweepTreeNode FSentinelNode;
    TSweepTreeNode* FSentinel;
    TSweepTreeNode* FRoot;

private:
    static constexpr int32_t NodesPerBlock = 1024;

    TSweepTreeNode* TakeNode();

    std::vector<std::unique_ptr<TSweepTreeNode[]>> FBlocks;
    int32_t FAllocated = 0;
    int32_t FHandedOut = 0;
    std::vector<TSweepTreeNode*> FFreeNodes;
    std::vector<void*> FDataInOrder;
};
