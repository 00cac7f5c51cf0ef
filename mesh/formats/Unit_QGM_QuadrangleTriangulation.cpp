#include "mesh/formats/Unit_QGM_QuadrangleTriangulation.h"

#include <cmath>

#include "foundation/containers/Unit_FastLists.h"

namespace {

float Coordinate(const TMeshNode* N, int32_t Axis) { return Axis == 0 ? N->X : (Axis == 1 ? N->Y : N->Z); }

TMeshNode* OtherNode(const TMeshEdge* E, const TMeshNode* N) { return E->Node1 == N ? E->Node2 : E->Node1; }

} // namespace

TQGM_QuadrangleTriangulation::TQGM_QuadrangleTriangulation(TQGM_VirtualMesh& Owner, const TFastPointerList& AEdges)
{
    (void)Owner;
    for (int32_t i = 0; i < 4; ++i)
        Edges[static_cast<size_t>(i)] = static_cast<TMeshEdge*>(AEdges.Get(i));
    // Newell's normal: each edge walked from its other node to the node it
    // shares with the next edge.
    double Normal[3] = {0, 0, 0};
    for (int32_t i = 0; i < 4; ++i) {
        const TMeshEdge* E = Edges[static_cast<size_t>(i)];
        const TMeshEdge* Next = Edges[static_cast<size_t>((i + 1) % 4)];
        const TMeshNode* To = GetSharedNode(E, Next);
        if (To == nullptr)
            To = E->Node2;
        const TMeshNode* From = OtherNode(E, To);
        Normal[0] += (double(From->Y) - To->Y) * (double(From->Z) + To->Z);
        Normal[1] += (double(From->Z) - To->Z) * (double(From->X) + To->X);
        Normal[2] += (double(From->X) - To->X) * (double(From->Y) + To->Y);
    }
    Axis = 0;
    for (int32_t k = 1; k < 3; ++k)
        if (std::fabs(Normal[k]) > std::fabs(Normal[Axis]))
            Axis = k;
    AxisU = (Axis + 1) % 3;
    AxisV = (Axis + 2) % 3;
}

int32_t TQGM_QuadrangleTriangulation::CornerTest(const TMeshEdge* E1, const TMeshEdge* E2) const
{
    const TMeshNode* S = GetSharedNode(E1, E2);
    if (S == nullptr)
        return 0;
    const TMeshNode* Q = OtherNode(E1, S);
    const TMeshNode* P = OtherNode(E2, S);
    const double Su = Coordinate(S, AxisU), Sv = Coordinate(S, AxisV);
    const double D = (Coordinate(Q, AxisU) - Su) * (Coordinate(P, AxisV) - Sv) -
                     (Coordinate(Q, AxisV) - Sv) * (Coordinate(P, AxisU) - Su);
    return D > 0 ? 1 : (D < 0 ? 2 : 0);
}

void TQGM_QuadrangleTriangulation::Triangulate(const TQuadrangleAddEdgeCallback& AddEdge,
                                               const TQuadrangleAddFaceCallback& AddFace)
{
    for (int32_t Shift = 0; Shift < 2; ++Shift) {
        TMeshEdge* A = Edges[static_cast<size_t>(Shift)];
        TMeshEdge* B = Edges[static_cast<size_t>(Shift + 1)];
        TMeshEdge* C = Edges[static_cast<size_t>(Shift + 2)];
        TMeshEdge* D = Edges[static_cast<size_t>((Shift + 3) % 4)];
        const int32_t C1 = CornerTest(A, B);
        const int32_t C2 = CornerTest(C, D);
        if (C1 == 0 || C1 != C2)
            continue;
        TMeshNode* S = GetSharedNode(A, B);
        TMeshNode* From = OtherNode(B, S);
        TMeshNode* To = OtherNode(A, S);
        // The diagonal is asked for once per face: when it is an edge that
        // already carries a face, the first triangle fills it and the
        // second gets an edge of its own, so no edge takes a third face.
        AddFace(A, B, AddEdge(From, To));
        AddFace(C, D, AddEdge(From, To));
        return;
    }
}
