#pragma once
// Triangulation of polygons with holes on a 32-bit integer grid, in the
// contours' own half-edge structure. A top-to-bottom sweep classifies every
// corner and adds the diagonals that cut the faces into y-monotone pieces;
// a stack walk then cuts each monotone face into triangles. Every decision
// is an exact integer comparison or the sign of a difference of 64-bit
// products, so no tolerance is involved.
//
// Input: each face is one closed loop whose interior lies to its left (outer
// loops counter-clockwise, holes clockwise and faces of their own); no two
// nodes share a position; a node's Edge is the boundary half-edge leaving it.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Unit_ProgressHandler.h"
#include "geometry2d/PolyTriaTree.h"
#include "geometry2d/PolyTriaTypes.h"
#include "geometry2d/Unit_IntContours.h"

// Sort order of node lists, topmost first: higher y first, at equal y
// smaller x first; 0 for the same node or the same position.
int32_t ComparePolyTriaNodes(PIntNode A, PIntNode B);

class TPolyTria {
public:
    // Raises EPolyTria "Contour is not set" without contours. The contours
    // stay the caller's.
    explicit TPolyTria(TIntContours* AContours);
    ~TPolyTria() = default;
    TPolyTria(const TPolyTria&) = delete;
    TPolyTria& operator=(const TPolyTria&) = delete;

    // Not owned. Raises EPolyTria "Illegal progress handler" for nullptr and
    // keeps the previous handler.
    void SetProgressHandler(TProgressHandler* AHandler);

    // PrepareNodes, MakeMonotone, TriangulateFaces. Afterwards every face of
    // four or more half-edges has been replaced by triangles.
    void Triangulate();

    // +1 when A is above B (greater y, or equal y and smaller x), -1 when B
    // is above A, 0 for the same position; EPolyTria "Illegal node" when a
    // node is missing.
    static int32_t CompareNodes(PIntNode A, PIntNode B);

    // The stages of Triangulate, each usable on its own.
    void PrepareNodes();
    void MakeMonotone();
    void TriangulateFaces();

    // Whether the diagonal from Uj to T lies inside the monotone face, with
    // L the node last taken from the stack.
    static bool DiagonalInside(PIntNode Uj, PIntNode L, PIntNode T);

    const std::vector<PIntNode>& SortedNodes() const { return FSortedNodes; }

private:
    void ClassifyNodes(PIntNode V);
    void HandleStartNode(PIntNode V);
    void HandleEndNode(PIntNode V);
    void HandleSplitNode(PIntNode V);
    void HandleMergeNode(PIntNode V);
    void HandleRegularNode(PIntNode V);
    void AssignChains();
    void TriangulateMonotoneFace();
    // Raises "Illegal contour structure" unless the face and the faces added
    // since FacesBefore are LoopSize - 2 triangles.
    void CheckTriangles(PIntFace Face, int32_t FacesBefore, int32_t LoopSize) const;

    PNodeData NewNodeData();
    PEdgeData NewEdgeData();

    TIntContours* FContours;
    std::vector<PIntNode> FSortedNodes;
    std::vector<PIntNode> FFaceNodesSorted;
    std::vector<PIntNode> FFaceNodesLoop;
    std::unique_ptr<TPolyTriaTree> FSweepTree;
    TProgressHandler* FProgressHandler = nullptr;
    int32_t FNodeDataPerBlock;
    int32_t FEdgeDataPerBlock;
    std::vector<PNodeData> FFreeNodeData;
    std::vector<PEdgeData> FFreeEdgeData;
    std::vector<std::unique_ptr<TNodeData[]>> FNodeDataBlocks;
    std::vector<std::unique_ptr<TEdgeData[]>> FEdgeDataBlocks;
};
