// The caps of a planar cut: every cut contour goes into an exact planar
// graph inside a frame around the whole mesh, crossing contour lines are
// split, the graph is triangulated in exact rationals, and the triangles
// are sorted into regions between the contour lines. Regions alternate
// between outside and inside from the frame inwards (even-odd), so each
// inside triangle becomes a cap face for the material above and, turned
// round, one for the material below.

#include <charconv>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_IntegerVectors.h"
#include "foundation/math/Unit_MPQHeap.h"
#include "geometry2d/Unit_RGraphContainer.h"
#include "geometry2d/Unit_RLineSegmentIntersection.h"
#include "geometry2d/Unit_RSeidelTria.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_QGM_PlanarMeshCutting.h"
#include "modules/default/cutting/Unit_QGM_ShellGraph.h"

namespace {

// Holds triangle indices, not points: the triangles on either side of one graph line, with -1 for
// a side that has none.
struct TQGM_PlanarCuttingGraphEdgeRecord {
    int32_t First;
    int32_t Second;
};

std::string Int64Text(int64_t V)
{
    char Buffer[32];
    // to_chars writes no terminating zero, so the string is built from the range it returns. The
    // longest 64-bit value takes 20 characters, which fits the buffer.
    const auto R = std::to_chars(Buffer, Buffer + sizeof(Buffer), V);
    return std::string(Buffer, R.ptr);
}

// Numerator over denominator as a canonical rational, through the decimal
// text so that no 64-bit value is narrowed on the way into GMP.
void SetRational(TGMPLibrary& L, PMPQ_Struct Q, int64_t Num, int64_t Den)
{
    // The sign moves to the numerator, so 12 over -4 is passed as "-12/4" and canonicalized to -3.
    // Den must not be zero; crossing edges guarantee that for dz.
    if (Den < 0) {
        Num = -Num;
        Den = -Den;
    }
    const std::string Text = Int64Text(Num) + "/" + Int64Text(Den);
    L.MPQ_set_str(Q, Text.c_str(), 10);
    L.MPQ_canonicalize(Q);
}

} // namespace

// Runs between the making of the crossing nodes and the release of the integer mesh, as it needs
// both. The cap faces go through AddOutputFace, so they are tagged like all the others.
void TQGM_PlanarCutting::CloseCut()
{
    if (GMP == nullptr)
        throw Exception("no multiple-precision library");
    TGMPLibrary& L = *GMP;
    TMPQHeap Heap(GMP);
    // Declared after its pool, freed before it.
    auto Graph = std::make_unique<TRGraphContainer>(&Heap);
    TRGraphContainer& G = *Graph;

    // The frame, one grid unit outside every node of the mesh.
    TInt32Outbox Box;
    IntegerMesh->GetBoundingBox(Box);
    // Crossing points lie between mesh nodes, so the extra unit keeps every contour strictly off
    // the frame. The area next to the frame is therefore one connected region that is certainly
    // outside.
    const int64_t Corners[4][2] = {{int64_t(Box.min.x) - 1, int64_t(Box.min.y) - 1},
                                   {int64_t(Box.max.x) + 1, int64_t(Box.min.y) - 1},
                                   {int64_t(Box.max.x) + 1, int64_t(Box.max.y) + 1},
                                   {int64_t(Box.min.x) - 1, int64_t(Box.max.y) + 1}};
    int32_t FramePoints[4];
    for (int32_t i = 0; i < 4; ++i) {
        PMPQ_Struct X = Heap.NewElement();
        PMPQ_Struct Y = Heap.NewElement();
        SetRational(L, X, Corners[i][0], 1);
        SetRational(L, Y, Corners[i][1], 1);
        // Data -1 marks points and lines of the frame. Crossing points carry their node index and
        // contour lines their segment index, so a value >= 0 later identifies the contours.
        G.AddPoint(X, Y, -1, FramePoints[i]);
    }
    for (int32_t i = 0; i < 4; ++i) {
        int32_t Id;
        G.AddLine(FramePoints[i], FramePoints[(i + 1) % 4], -1, Id);
    }

    // The exact crossing points of the contours.
    for (size_t n = 0; n < CrossingNodes.size(); ++n) {
        TQGM_PlanarCuttingNode& CN = CrossingNodes[n];
        if (!NodeAffected(CN))
            continue;
        const TIntegerNode* P = CN.Edge->Node1;
        const TIntegerNode* Q = CN.Edge->Node2;
        const int64_t dx = int64_t(P->X) - Q->X;
        const int64_t dy = int64_t(P->Y) - Q->Y;
        const int64_t dz = int64_t(P->Z) - Q->Z;
        PMPQ_Struct X = Heap.NewElement();
        PMPQ_Struct Y = Heap.NewElement();
        // The fractions of CrossingPoint, kept exact here.
        SetRational(L, X, dz * P->X - dx * P->Z, dz);
        SetRational(L, Y, dz * P->Y - dy * P->Z, dz);
        G.AddPoint(X, Y, static_cast<int32_t>(n), CN.GraphPoint);
    }
    for (const TQGM_PlanarCuttingEdge& S : Segments) {
        if (S.Type == cetNotAffected)
            continue;
        const int32_t A = CrossingNodes[static_cast<size_t>(S.Node1)].GraphPoint;
        const int32_t B = CrossingNodes[static_cast<size_t>(S.Node2)].GraphPoint;
        int32_t Id;
        // A segment whose ends are the same graph point has no length and gives no line.
        if (A != B)
            G.AddLine(A, B, S.Index, Id);
    }
    {
        // Crossing contour lines must be split at their common points before the triangulation, so
        // that the triangles can follow the contours.
        TRLineSegmentIntersection Intersection(&Heap);
        Intersection.SetGraph(&G);
        Intersection.Run();
        Intersection.ApplyToGraph();
    }
    {
        TRSeidelTria Tria(&Heap);
        Tria.SetGraph(&G);
        Tria.SetRandomise(false);
        Tria.Triangulate();
    }
    FCapGraphPoints = G.PointCount();

    // The triangles on both sides of every line.
    const int32_t LineCount = G.LineCount();
    const int32_t TriangleCount = G.TriangleCount();
    std::vector<TQGM_PlanarCuttingGraphEdgeRecord> Sides(static_cast<size_t>(LineCount), {-1, -1});
    for (int32_t t = 0; t < TriangleCount; ++t) {
        const TRGraphTriangle* T = G.GetTriangle(t);
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t Line = T->Lines[k];
            if (Line < 0 || Line >= LineCount)
                continue;
            TQGM_PlanarCuttingGraphEdgeRecord& R = Sides[static_cast<size_t>(Line)];
            if (R.First < 0)
                R.First = t;
            else if (R.Second < 0)
                R.Second = t;
        }
    }
    // Regions: floods across the lines that are no contour lines.
    std::vector<int32_t> Region(static_cast<size_t>(TriangleCount), 0);
    // Regions are numbered from 1, as 0 in Region means not visited yet.
    int32_t RegionCount = 0;
    int32_t Reference = 0;
    std::vector<int32_t> Stack;
    for (int32_t t = 0; t < TriangleCount; ++t) {
        if (Region[static_cast<size_t>(t)] != 0)
            continue;
        const int32_t R = ++RegionCount;
        Region[static_cast<size_t>(t)] = R;
        Stack.push_back(t);
        while (!Stack.empty()) {
            const int32_t Current = Stack.back();
            Stack.pop_back();
            const TRGraphTriangle* T = G.GetTriangle(Current);
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t Id = T->Lines[k];
                const TRGraphLine* Line = G.GetLine(Id);
                if (Line == nullptr)
                    continue;
                // The first region found touching the first frame corner is the outside one;
                // insideness is measured against it.
                if (Reference == 0 && (Line->FirstPoint == FramePoints[0] || Line->SecondPoint == FramePoints[0]))
                    Reference = R;
                // A contour line stops the flood. Frame lines and the diagonals of the
                // triangulation do not, so a region is everything enclosed by contour lines.
                if (G.GetLineData(Id) >= 0)
                    continue;
                const TQGM_PlanarCuttingGraphEdgeRecord& S = Sides[static_cast<size_t>(Id)];
                // The triangle across the line, or -1 at the rim, which the next test turns away.
                const int32_t Other = S.First == Current ? S.Second : S.First;
                if (Other >= 0 && Region[static_cast<size_t>(Other)] == 0) {
                    Region[static_cast<size_t>(Other)] = R;
                    Stack.push_back(Other);
                }
            }
        }
    }
    if (Reference == 0)
        Reference = 1;
    TShellGraph Regions(TriangleCount);
    for (int32_t r = 0; r < RegionCount; ++r)
        Regions.AddNode();
    for (int32_t Id = 0; Id < LineCount; ++Id) {
        const TQGM_PlanarCuttingGraphEdgeRecord& S = Sides[static_cast<size_t>(Id)];
        if (S.First < 0 || S.Second < 0)
            continue;
        const int32_t A = Region[static_cast<size_t>(S.First)];
        const int32_t B = Region[static_cast<size_t>(S.Second)];
        // A diagonal has the same region on both sides and says nothing about nesting, so only
        // lines between different regions become links.
        if (A != B)
            Regions.AddLink(A - 1, B - 1);
    }
    std::vector<uint8_t> Inside(static_cast<size_t>(TriangleCount), 0);
    // Neighbouring regions get opposite colours. With one contour inside another, the frame region
    // has the reference colour, the ring between them the other, and the innermost region the
    // reference colour again, so only the ring is capped.
    if (Regions.TwoColour()) {
        const uint8_t RefColour = Regions.GetNode(Reference - 1)->Colour;
        for (int32_t t = 0; t < TriangleCount; ++t)
            Inside[static_cast<size_t>(t)] = Regions.GetNode(Region[static_cast<size_t>(t)] - 1)->Colour != RefColour;
    } else {
        // The regions cannot be coloured alternately, so everything except the outside region
        // counts as inside.
        for (int32_t t = 0; t < TriangleCount; ++t)
            Inside[static_cast<size_t>(t)] = Region[static_cast<size_t>(t)] != Reference;
    }

    // The cap faces.
    // Per side: the material above and below share no node.
    std::vector<TMeshNode*> PointNodes[2];
    PointNodes[0].assign(static_cast<size_t>(G.PointCount()), nullptr);
    PointNodes[1].assign(static_cast<size_t>(G.PointCount()), nullptr);
    // Maps a graph point to an output node of the given side. A crossing point returns the node
    // that SplitFace uses, so cap and cut meet in the same node. Points without such a node, for
    // instance where two contour lines cross, get one per side on first use.
    auto NodeOfPoint = [&](int32_t P, int32_t Side) -> TMeshNode* {
        const int32_t Data = G.GetPointData(P);
        if (Data >= 0 && Data < static_cast<int32_t>(CrossingNodes.size()) &&
            CrossingNodes[static_cast<size_t>(Data)].OutNode != nullptr) {
            const TQGM_PlanarCuttingNode& CN = CrossingNodes[static_cast<size_t>(Data)];
            return Side == 0 ? CN.OutNode : CN.OutNodeBelow;
        }
        TMeshNode*& N = PointNodes[Side][static_cast<size_t>(P)];
        if (N == nullptr) {
            const TRGraphPoint* Point = G.GetPoint(P);
            N = OutputMesh->AddNodeXYZ(static_cast<float>(L.MPQ_get_d(Point->x) * Unit),
                                       static_cast<float>(L.MPQ_get_d(Point->y) * Unit), 0.0f);
        }
        return N;
    };
    std::vector<TQGM_PlanarCuttingPlaneEdgeEntry> Pairs(static_cast<size_t>(LineCount), {nullptr, nullptr});
    // Creates both edges of a line on first use, so neighbouring cap triangles share them. Pairs
    // never grows, which keeps the returned references valid when PairOf is called again.
    auto PairOf = [&](int32_t Id) -> TQGM_PlanarCuttingPlaneEdgeEntry& {
        TQGM_PlanarCuttingPlaneEdgeEntry& P = Pairs[static_cast<size_t>(Id)];
        if (P.AboveEdge == nullptr) {
            const TRGraphLine* Line = G.GetLine(Id);
            if (Line == nullptr)
                throw Exception("cutting topology error!");
            P.AboveEdge = OutputMesh->AddEdge(NodeOfPoint(Line->FirstPoint, 0), NodeOfPoint(Line->SecondPoint, 0));
            P.BelowEdge = OutputMesh->AddEdge(NodeOfPoint(Line->FirstPoint, 1), NodeOfPoint(Line->SecondPoint, 1));
            P.AboveEdge->Tag = G.GetLineData(Id);
            P.BelowEdge->Tag = G.GetLineData(Id);
        }
        return P;
    };
    // Contour lines get their edges first, even those that border no inside triangle.
    for (int32_t Id = 0; Id < LineCount; ++Id)
        if (G.IsLineUsed(Id) && G.GetLineData(Id) >= 0)
            PairOf(Id);
    for (int32_t t = 0; t < TriangleCount; ++t) {
        if (!Inside[static_cast<size_t>(t)])
            continue;
        const TRGraphTriangle* T = G.GetTriangle(t);
        TQGM_PlanarCuttingPlaneEdgeEntry& P0 = PairOf(T->Lines[0]);
        TQGM_PlanarCuttingPlaneEdgeEntry& P1 = PairOf(T->Lines[1]);
        TQGM_PlanarCuttingPlaneEdgeEntry& P2 = PairOf(T->Lines[2]);
        {
            TMeshNode *V1, *V2, *V3;
            // The above side takes the three edges in reverse and the below side in forward order,
            // which gives the two caps opposite orientations.
            TMeshFace* F = AddOutputFace(P2.AboveEdge, P1.AboveEdge, P0.AboveEdge, 2);
            GetFaceNodes(F, V1, V2, V3);
            // Signed area from the cross product of two sides, widened to double before
            // subtracting. Clockwise corners (0,0), (0,2), (2,0) give 0.5 * (0 - 4) = -2, and
            // subtracting that adds 2 to the total. Only this side is measured, so each inside
            // triangle counts once.
            const double Area = 0.5 * ((double(V2->X) - V1->X) * (double(V3->Y) - V1->Y) -
                                       (double(V2->Y) - V1->Y) * (double(V3->X) - V1->X));
            FCapArea -= Area;
            ++FCapTriangles;
        }
        AddOutputFace(P0.BelowEdge, P1.BelowEdge, P2.BelowEdge, 4);
    }
    Graph.reset();
}
