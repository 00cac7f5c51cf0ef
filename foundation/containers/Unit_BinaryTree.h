#pragma once
// A map from caller keys (untyped pointers) to untyped pointer values, ordered
// by a caller compare: a red-black tree whose nodes come from blocks of
// 16,384. It only grows: nodes live until the tree is destroyed.

#include <cstdint>
#include <functional>
#include <vector>

// Negative when AKey1 sorts before AKey2, 0 when equal, positive after.
using TGenericTreeKeyCompareFunc = std::function<int32_t(void* AKey1, void* AKey2)>;

class TGenericBinaryTree {
public:
    enum class TNodeColor : uint8_t { ncBlack = 0, ncRed = 1 };

    struct TNode {
        TNode* Left;
        TNode* Right;
        TNode* Parent; // nil for the root
        TNodeColor Color;
        void* Key;
        void* Value;
    };
    using PNode = TNode*;

    static constexpr int32_t NodesPerBlock = 16384;

    explicit TGenericBinaryTree(TGenericTreeKeyCompareFunc ACompare);
    virtual ~TGenericBinaryTree();
    TGenericBinaryTree(const TGenericBinaryTree&) = delete;
    TGenericBinaryTree& operator=(const TGenericBinaryTree&) = delete;

    // nil when the key is absent.
    TNode* FindNode(void* Key) const;
    // The key's node, made (with value nil) when absent.
    TNode* FindOrAddNode(void* Key);
    // nil when the key is absent.
    void* GetValue(void* Key) const;
    // Gives a new key the value, replaces an existing key's value.
    void SetValue(void* Key, void* Value);

    TNode* GetRoot() const { return FRoot; }
    TNode* GetSentinel() { return &FSentinel; }
    const TNode* GetSentinel() const { return &FSentinel; }

    int32_t Count() const { return FUsed; }
    int32_t Capacity() const { return FCapacity; }

private:
    TNode* NewNode();

    TNode FSentinel;
    TNode* FNil;
    TNode* FRoot;
    std::vector<TNode*> FBlocks;
    int32_t FCapacity = 0;
    int32_t FUsed = 0;
    TGenericTreeKeyCompareFunc FCompare;
};
