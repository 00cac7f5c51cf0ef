#pragma once
// Holes: closed loops of border edges (edges with one face). A hole list owns
// the pools of node and edge entries (blocks of 1024 that never move) and
// the holes, which only refer to entries. In the lists the hole searches
// build, a loop runs against the orientation of the faces along it, so a
// face built from a loop's edges in entry order is oriented like its
// neighbours. Edge entry i starts at node entry i and ends at node entry
// (i + 1) mod n, except where a split rewired it to an entry of the same
// mesh node.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"

struct TMeshNode;
struct TMeshEdge;
class TMeshHoleList;

struct rMeshHoleNode {
    int32_t Id;
    // Scratch of the pinch search: entries of the same hole on this node.
    int32_t Count;
    TMeshNode* Node;
};
using PMeshHoleNode = rMeshHoleNode*;

struct rMeshHoleEdge {
    int32_t Id;
    // Scratch: the entry's position in its hole during a split.
    int32_t Position;
    rMeshHoleNode* StartNode;
    rMeshHoleNode* EndNode;
    TMeshEdge* Edge;
};
using PMeshHoleEdge = rMeshHoleEdge*;

class TMeshHole : public TObject {
public:
    explicit TMeshHole(TMeshHoleList* AOwner) : Owner(AOwner) {}

    int32_t GetNodeCount() const { return static_cast<int32_t>(Nodes.size()); }
    int32_t GetEdgeCount() const { return static_cast<int32_t>(Edges.size()); }
    // Both raise EListError "List index out of bounds (%d)" outside the list.
    rMeshHoleNode* GetNodeEntry(int32_t I) const;
    rMeshHoleEdge* GetEdgeEntry(int32_t I) const;
    // Appends Entry, or a new entry of the owner's pool when it is nullptr.
    rMeshHoleNode* AddNodeEntry(rMeshHoleNode* Entry);
    rMeshHoleEdge* AddEdgeEntry(rMeshHoleEdge* Entry);
    // Removes that entry (by identity) from Nodes; nothing when absent.
    void RemoveNodeEntry(rMeshHoleNode* Entry);
    // Raises EListError "List index out of bounds (%d)" outside the list.
    void DeleteEdgeEntry(int32_t I);

    TMeshHoleList* Owner;
    std::vector<rMeshHoleNode*> Nodes;
    std::vector<rMeshHoleEdge*> Edges;
    // Set when the pinch split gave up on this hole.
    bool Unsplittable = false;
};

class TMeshHoleList : public TObject {
public:
    static constexpr int32_t PoolBlockSize = 1024;

    TMeshHoleList();
    ~TMeshHoleList() override;
    TMeshHoleList(const TMeshHoleList&) = delete;
    TMeshHoleList& operator=(const TMeshHoleList&) = delete;

    // The next pool entry, Id its number, scratch cleared.
    rMeshHoleNode* NewNodeEntry();
    rMeshHoleEdge* NewEdgeEntry();
    // Pool entry I; EListError "List index out of bounds (%d)" outside.
    rMeshHoleNode* GetNodeEntryById(int32_t I) const;
    rMeshHoleEdge* GetEdgeEntryById(int32_t I) const;
    int32_t GetNodeEntryCount() const { return FNodeEntryCount; }
    int32_t GetEdgeEntryCount() const { return FEdgeEntryCount; }

    TMeshHole* AddHole();
    int32_t GetCount() const { return static_cast<int32_t>(FHoles.size()); }
    // Both raise EListError "List index out of bounds (%d)" outside the list.
    TMeshHole* GetHole(int32_t I) const;
    void DeleteHole(int32_t I);

    // Splits every loop that passes a mesh node more than once into simple
    // loops; a hole that resists is marked Unsplittable and left as it is.
    void SplitPinchedHoles();

private:
    void SplitHole(TMeshHole& Hole);

    std::vector<std::unique_ptr<rMeshHoleNode[]>> FNodeBlocks;
    std::vector<std::unique_ptr<rMeshHoleEdge[]>> FEdgeBlocks;
    int32_t FNodeEntryCount = 0;
    int32_t FNodeEntryCapacity = 0;
    int32_t FEdgeEntryCount = 0;
    int32_t FEdgeEntryCapacity = 0;
    std::vector<std::unique_ptr<TMeshHole>> FHoles;
};
