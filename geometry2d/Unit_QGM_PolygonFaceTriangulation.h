#pragma once
// Triangulation of one planar polygon face of a mesh (the X3D reader hands
// it every face of four or more edges): the polygon is projected onto the
// coordinate plane its normal faces most, triangulated with the double graph
// container and Seidel triangulation, and the triangles that lie inside the
// projected outline are given back through the reader's two callbacks, one
// that supplies the mesh edge between two nodes and one that makes a face of
// three edges. New faces run in the same sense as the polygon.
//
// The triangulation itself has no inside test: a piece that closes in a notch
// of a concave polygon is triangulated too. Such triangles lie outside the
// polygon and are left out here, so every face comes from the polygon's own
// area.
//
// The mesh is read through an access type, so that the mesh subsystem plugs
// its abstract mesh in without this subsystem depending on it. TAccess is a
// type with
//     using TMesh = ...;  using PNode = ...;  using PEdge = ...;  using PFace = ...;
//     static PNode GetNode(TMesh&, int32_t Index);   // a node the mesh gave out
//     static PEdge GetEdge(TMesh&, int32_t Index);
//     static int32_t GetEdgeFaceCount(PEdge);        // 0, 1 or 2
//     static float NodeCoordinate(PNode, int32_t Axis); // x, y, z for 0, 1, 2
//     static int32_t NodeIndex(PNode);
//     static PNode EdgeNode1(PEdge);
//     static PNode EdgeNode2(PEdge);
//     static int32_t EdgeIndex(PEdge);
// (the concept CPolygonFaceMeshAccess below checks it).

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"
#include "geometry2d/Unit_DGraphContainer.h"
#include "geometry2d/Unit_DSeidelTria.h"
#include "geometry2d/Unit_Generic2DFloatPointList.h"

template <typename T>
concept CPolygonFaceMeshAccess = requires(typename T::TMesh& Mesh, typename T::PNode Node, typename T::PEdge Edge,
                                          int32_t Index) {
    { T::GetNode(Mesh, Index) } -> std::same_as<typename T::PNode>;
    { T::GetEdge(Mesh, Index) } -> std::same_as<typename T::PEdge>;
    { T::GetEdgeFaceCount(Edge) } -> std::convertible_to<int32_t>;
    { T::NodeCoordinate(Node, Index) } -> std::convertible_to<float>;
    { T::NodeIndex(Node) } -> std::convertible_to<int32_t>;
    { T::EdgeNode1(Edge) } -> std::same_as<typename T::PNode>;
    { T::EdgeNode2(Edge) } -> std::same_as<typename T::PNode>;
    { T::EdgeIndex(Edge) } -> std::convertible_to<int32_t>;
    typename T::PFace;
};

// The edge between two nodes (the reader finds or creates it).
template <typename TAccess>
using TQGM_PolygonFaceTriangulationAddEdgeCallback =
    std::function<typename TAccess::PEdge(typename TAccess::PNode ANode1, typename TAccess::PNode ANode2)>;

// Makes a face of three edges in the given order; the result is not used here.
template <typename TAccess>
using TQGM_PolygonFaceTriangulationAddFaceCallback = std::function<typename TAccess::PFace(
    typename TAccess::PEdge AEdge1, typename TAccess::PEdge AEdge2, typename TAccess::PEdge AEdge3)>;

template <CPolygonFaceMeshAccess TAccess>
class TQGM_PolygonFaceTriangulation {
public:
    using TMesh = typename TAccess::TMesh;
    using PNode = typename TAccess::PNode;
    using PEdge = typename TAccess::PEdge;
    using TAddEdgeCallback = TQGM_PolygonFaceTriangulationAddEdgeCallback<TAccess>;
    using TAddFaceCallback = TQGM_PolygonFaceTriangulationAddFaceCallback<TAccess>;

    static constexpr double Tolerance = 1e-5;
    static constexpr int32_t PointListBlockSize = 32;

    // Does all the work. Edges (of PEdge) must form one closed loop in list
    // order, each edge sharing a node with the next. A failure of the
    // triangulation (ESTria) leaves the constructor; the caller then leaves
    // the face out.
    TQGM_PolygonFaceTriangulation(TMesh& Mesh, const TFastPointerList& Edges)
        : FGraph(std::make_unique<TDGraphContainer>(Tolerance)), FTriangulation(std::make_unique<TDSeidelTria>()),
          FMesh(&Mesh), FPointList(std::make_unique<TGF2DPointList>(PointListBlockSize))
    {
        const int32_t N = Edges.Count();
        std::vector<PEdge> E(static_cast<size_t>(N));
        for (int32_t i = 0; i < N; ++i)
            E[static_cast<size_t>(i)] = static_cast<PEdge>(Edges.Get(i));
        FTriangulation->SetGraph(FGraph.get());
        if (N < 3)
            return; // no polygon: nothing to triangulate

        // Newell's normal, in singles.
        float Normal[3] = {0, 0, 0};
        for (int32_t i = 0; i < N; ++i) {
            PEdge A = E[static_cast<size_t>(i)];
            PEdge B = E[static_cast<size_t>((i + 1) % N)];
            PNode Cur = TAccess::EdgeNode1(A);
            PNode Nxt = TAccess::EdgeNode2(A);
            if (Nxt != TAccess::EdgeNode1(B) && Nxt != TAccess::EdgeNode2(B))
                std::swap(Cur, Nxt);
            const float CX = TAccess::NodeCoordinate(Cur, 0), CY = TAccess::NodeCoordinate(Cur, 1),
                        CZ = TAccess::NodeCoordinate(Cur, 2);
            const float NX = TAccess::NodeCoordinate(Nxt, 0), NY = TAccess::NodeCoordinate(Nxt, 1),
                        NZ = TAccess::NodeCoordinate(Nxt, 2);
            Normal[0] += (CY - NY) * (CZ + NZ);
            Normal[1] += (CZ - NZ) * (CX + NX);
            Normal[2] += (CX - NX) * (CY + NY);
        }
        FNormalAxis = 0;
        for (int32_t Axis = 1; Axis <= 2; ++Axis)
            if (std::fabs(Normal[Axis]) > std::fabs(Normal[FNormalAxis]))
                FNormalAxis = Axis;
        FFirstPlaneAxis = (FNormalAxis + 1) % 3;
        FSecondPlaneAxis = (FNormalAxis + 2) % 3;

        // The projected loop, closed by the first node again.
        PNode First = TAccess::EdgeNode1(E[0]);
        PNode Second = TAccess::EdgeNode2(E[0]);
        if (First == TAccess::EdgeNode1(E[1]) || First == TAccess::EdgeNode2(E[1]))
            std::swap(First, Second);
        AddProjected(First);
        AddProjected(Second);
        PNode Previous = Second;
        for (int32_t i = 1; i < N; ++i) {
            PEdge Ei = E[static_cast<size_t>(i)];
            PNode Next = TAccess::EdgeNode1(Ei) == Previous ? TAccess::EdgeNode2(Ei) : TAccess::EdgeNode1(Ei);
            AddProjected(Next);
            Previous = Next;
        }
        FOrientation = FPointList->GetOrientation(true);

        for (PEdge Ei : E) {
            int32_t P1 = -1, P2 = -1, Line = -1;
            PNode A = TAccess::EdgeNode1(Ei);
            PNode B = TAccess::EdgeNode2(Ei);
            FGraph->AddPoint(Projected(A, FFirstPlaneAxis), Projected(A, FSecondPlaneAxis), TAccess::NodeIndex(A), P1);
            FGraph->AddPoint(Projected(B, FFirstPlaneAxis), Projected(B, FSecondPlaneAxis), TAccess::NodeIndex(B), P2);
            // Nodes merged within the tolerance enter no line.
            FGraph->AddLine(P1, P2, TAccess::EdgeIndex(Ei), Line);
        }
        FTriangulation->Triangulate();
    }

    TQGM_PolygonFaceTriangulation(const TQGM_PolygonFaceTriangulation&) = delete;
    TQGM_PolygonFaceTriangulation& operator=(const TQGM_PolygonFaceTriangulation&) = delete;

    // Reports the triangles inside the outline as faces. A polygon edge is
    // reused unless it already has two faces; diagonals (and such full
    // edges) come from AddEdge. So does a polygon edge one of whose corners
    // merged into another corner's point: the face uses the nodes the graph
    // kept, so that its three edges always close a loop.
    void AddFaces(const TAddEdgeCallback& AddEdge, const TAddFaceCallback& AddFace)
    {
        for (int32_t T = 0; T < FGraph->TriangleCount(); ++T) {
            if (!ClosesLoop(T) || !TriangleInsideOutline(T))
                continue;
            auto* Tri = FGraph->GetTriangle(T);
            PEdge Edge[3];
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t LineId = Tri->Lines[k];
                const int32_t Data = FGraph->GetLineData(LineId);
                auto* L = FGraph->GetLine(LineId);
                const int32_t Node1 = FGraph->GetPointData(L->FirstPoint);
                const int32_t Node2 = FGraph->GetPointData(L->SecondPoint);
                Edge[k] = nullptr;
                if (Data >= 0) {
                    Edge[k] = TAccess::GetEdge(*FMesh, Data);
                    if (TAccess::GetEdgeFaceCount(Edge[k]) == 2 || !JoinsNodes(Edge[k], Node1, Node2))
                        Edge[k] = nullptr;
                }
                if (Edge[k] == nullptr)
                    Edge[k] = AddEdge(TAccess::GetNode(*FMesh, Node1), TAccess::GetNode(*FMesh, Node2));
            }
            if (FOrientation == ploCounterClockWise)
                AddFace(Edge[0], Edge[1], Edge[2]);
            else
                AddFace(Edge[2], Edge[1], Edge[0]);
        }
    }

    int32_t NormalAxis() const { return FNormalAxis; }
    int32_t FirstPlaneAxis() const { return FFirstPlaneAxis; }
    int32_t SecondPlaneAxis() const { return FSecondPlaneAxis; }
    TGF2DPointListOrientation Orientation() const { return FOrientation; }
    const TDGraphContainer& Graph() const { return *FGraph; }
    const TGF2DPointList& PointList() const { return *FPointList; }

private:
    static bool JoinsNodes(PEdge E, int32_t Node1, int32_t Node2)
    {
        const int32_t A = TAccess::NodeIndex(TAccess::EdgeNode1(E));
        const int32_t B = TAccess::NodeIndex(TAccess::EdgeNode2(E));
        return (A == Node1 && B == Node2) || (A == Node2 && B == Node1);
    }

    static double Projected(PNode Node, int32_t Axis) { return TAccess::NodeCoordinate(Node, Axis); }

    void AddProjected(PNode Node)
    {
        FPointList->Add(TAccess::NodeCoordinate(Node, FFirstPlaneAxis), TAccess::NodeCoordinate(Node, FSecondPlaneAxis));
    }

    // Lines that cross (a face that crosses itself) leave the triangulation
    // undefined: a "triangle" whose lines do not meet corner to corner must
    // not become a face whose edges do not close.
    bool ClosesLoop(int32_t T) const
    {
        auto* Tri = FGraph->GetTriangle(T);
        int32_t Corner[3];
        for (int32_t k = 0; k < 3; ++k) {
            auto* A = FGraph->GetLine(Tri->Lines[k]);
            auto* B = FGraph->GetLine(Tri->Lines[(k + 1) % 3]);
            if (A == nullptr || B == nullptr)
                return false;
            if (A->FirstPoint == B->FirstPoint || A->FirstPoint == B->SecondPoint)
                Corner[k] = A->FirstPoint;
            else if (A->SecondPoint == B->FirstPoint || A->SecondPoint == B->SecondPoint)
                Corner[k] = A->SecondPoint;
            else
                return false;
        }
        return Corner[0] != Corner[1] && Corner[1] != Corner[2] && Corner[0] != Corner[2];
    }

    // Even-odd test of the triangle's centroid against the polygon's own
    // lines (those with a mesh edge index). The lines do not cross and no
    // triangle crosses a line, so the centroid, strictly inside the triangle,
    // decides for the whole triangle.
    bool TriangleInsideOutline(int32_t T) const
    {
        auto* Tri = FGraph->GetTriangle(T);
        double CX = 0, CY = 0;
        for (int32_t k = 0; k < 3; ++k) {
            auto* L = FGraph->GetLine(Tri->Lines[k]);
            auto* P = FGraph->GetPoint(L->FirstPoint);
            auto* Q = FGraph->GetPoint(L->SecondPoint);
            // Every corner is the end of two of the three lines.
            CX += (P->x + Q->x) / 6;
            CY += (P->y + Q->y) / 6;
        }
        bool Inside = false;
        for (int32_t Id = 0; Id < FGraph->LineCount(); ++Id) {
            auto* L = FGraph->GetLine(Id);
            if (L == nullptr || FGraph->GetLineData(Id) < 0)
                continue;
            auto* A = FGraph->GetPoint(L->FirstPoint);
            auto* B = FGraph->GetPoint(L->SecondPoint);
            if ((A->y > CY) != (B->y > CY) && CX < (B->x - A->x) * (CY - A->y) / (B->y - A->y) + A->x)
                Inside = !Inside;
        }
        return Inside;
    }

    std::unique_ptr<TDGraphContainer> FGraph;
    std::unique_ptr<TDSeidelTria> FTriangulation;
    int32_t FNormalAxis = 2;
    int32_t FFirstPlaneAxis = 0;
    int32_t FSecondPlaneAxis = 1;
    TMesh* FMesh;
    std::unique_ptr<TGF2DPointList> FPointList;
    TGF2DPointListOrientation FOrientation = ploUndefined;
};
