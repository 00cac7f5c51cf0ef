#pragma once
// Splits a four-sided face of a mesh under construction into two triangles
// along the diagonal that keeps both triangles turning the way the quad
// turns. The quad is projected onto the coordinate plane its normal (by
// Newell's method) faces most; a degenerate or folded quad, for which
// neither diagonal qualifies, gives no triangle.

#include <array>
#include <cstdint>
#include <functional>

#include "foundation/containers/Unit_Object.h"
#include "mesh/model/Unit_QGM_Mesh.h"

class TFastPointerList;

// The edge between two nodes (found or made by the reader).
using TQuadrangleAddEdgeCallback = std::function<TMeshEdge*(TMeshNode* A, TMeshNode* B)>;
// Makes a face of three edges; its result is not used here.
using TQuadrangleAddFaceCallback = std::function<TMeshFace*(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3)>;

class TQGM_QuadrangleTriangulation : public TObject {
public:
    // Edges: the quad's four edges in loop order, each sharing a node with
    // the next. The owner mesh is not needed beyond the edges' nodes.
    TQGM_QuadrangleTriangulation(TQGM_VirtualMesh& Owner, const TFastPointerList& AEdges);

    // With c1 the corner test of (edge 1, edge 2) and c2 that of (edge 3,
    // edge 4): when both are non-zero and equal, the diagonal from the far
    // end of edge 2 to the far end of edge 1 and the faces (edge 1, edge 2,
    // diagonal) and (edge 3, edge 4, diagonal). Otherwise the same one edge
    // on: (edge 2, edge 3) and (edge 4, edge 1) with the diagonal from the
    // far end of edge 3 to the far end of edge 2. Else nothing. AddEdge is
    // asked for the diagonal before each of the two faces.
    void Triangulate(const TQuadrangleAddEdgeCallback& AddEdge, const TQuadrangleAddFaceCallback& AddFace);

    // 1 positive, 2 negative, 0 zero or no shared node: the turn at the node
    // shared by the two edges, in the projection plane.
    int32_t CornerTest(const TMeshEdge* E1, const TMeshEdge* E2) const;

    int32_t Axis = 2;
    int32_t AxisU = 0;
    int32_t AxisV = 1;
    std::array<TMeshEdge*, 4> Edges{};
};
