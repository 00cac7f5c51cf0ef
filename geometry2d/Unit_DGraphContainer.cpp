/*
 * Supplies the double-precision parts of the graph container: coordinate comparison, point
 * insertion with merging, and derived line values. InsertPoint first looks for an equal point,
 * which leaves the tree neighbours in two fields, and then scans outwards from them for a point
 * within tolerance.
 */
#include "geometry2d/Unit_DGraphContainer.h"

#include <cmath>

template class TGraphContainer<TDGraphContainerTypes>;

TDGraphContainer::TDGraphContainer(double ATolerance)
    : FEpsilon(DefaultEpsilon), FTolerance(ATolerance), FToleranceSquared(ATolerance * ATolerance)
{
}

int32_t TDGraphContainer::CompareCoordinates(const double& A, const double& B) const
{
    if (std::fabs(A - B) < FEpsilon)
        return 0;
    return A < B ? -1 : 1;
}

bool TDGraphContainer::InsertPoint(PPoint Point, PPoint& Existing)
{
    TPointerRBTree& Tree = PointTree();
    FLowerNeighbour = nullptr;
    FUpperNeighbour = nullptr;
    TPointerRBTree::PNode Found = Tree.FindByNodeCompare(
        Point, [this, &Tree](TPointerRBTree::PNode New, TPointerRBTree::PNode Node) {
            const int32_t C = ComparePointRecords(Pt(New->Element), Pt(Node->Element));
            // Each comparison narrows the pair: a smaller node becomes the lower neighbour, a
            // greater one the upper, so those kept last enclose the new point's place.
            if (C > 0) {
                FLowerNeighbour = Node;
            } else if (C < 0) {
                FUpperNeighbour = Node;
            } else {
                FLowerNeighbour = Tree.Prev(Node);
                FUpperNeighbour = Tree.Next(Node);
            }
            return C;
        });
    if (Found != nullptr) {
        Existing = Pt(Found->Element);
        return false;
    }
    auto Near = [this, Point](PPoint Q, bool& Stop) {
        const double Dx = std::fabs(Point->x - Q->x);
        // Ending the scan here relies on the tree being ordered by x first. With tolerance 0.5, a
        // node at x distance 0.6 stops it.
        if (Dx - FTolerance >= FEpsilon) {
            Stop = true;
            return false;
        }
        const double Dy = std::fabs(Point->y - Q->y);
        return Dy - FTolerance < FEpsilon && (Dx * Dx + Dy * Dy) - FToleranceSquared < FEpsilon;
    };
    bool Stop = false;
    for (TPointerRBTree::PNode N = FLowerNeighbour; N != nullptr && !Stop; N = Tree.Prev(N)) {
        if (Near(Pt(N->Element), Stop)) {
            Existing = Pt(N->Element);
            return false;
        }
    }
    Stop = false;
    for (TPointerRBTree::PNode N = FUpperNeighbour; N != nullptr && !Stop; N = Tree.Next(N)) {
        if (Near(Pt(N->Element), Stop)) {
            Existing = Pt(N->Element);
            return false;
        }
    }
    return Tree.Add(Point);
}

void TDGraphContainer::UpdateLineData(int32_t Id)
{
    PLineData D = UpdateLineEnds(Id);
    if (D == nullptr)
        return;
    D->dx = D->SecondEnd->x - D->FirstEnd->x;
    D->dy = D->SecondEnd->y - D->FirstEnd->y;
    // For dx = 3 and dy = 4 the length is 5 and the direction (0.6, 0.8).
    const double Length = std::sqrt(D->dx * D->dx + D->dy * D->dy);
    D->Direction[0] = D->dx / Length;
    D->Direction[1] = D->dy / Length;
}
