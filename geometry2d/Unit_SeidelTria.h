#pragma once
// Seidel trapezoidation and triangulation of the regions that the lines of a
// graph container enclose: a trapezoidal map with its search structure by
// randomised incremental insertion (the form of de Berg, Cheong, van Kreveld
// and Overmars, "Computational Geometry", chapter 6), a diagonal through
// every trapezoid whose two wall points are not the ends of one of its
// bounding lines, and a stack triangulation of the resulting pieces, each of
// which has one long edge from its leftmost to its rightmost point.
//
// Diagonals and the other lines added here become lines of the graph with
// data -1; triangles are written into the graph as three line identifiers
// that walk them counter-clockwise. There is no inside test: every piece that
// closes is triangulated (holes and closed parts of notches included); a piece
// that runs into the unbounded region yields nothing. A caller that wants no
// triangle outside its outline encloses its lines in a convex outline first or
// selects the triangles itself.
//
// Point order: P before Q when P.x < Q.x, or the x are equal and P.y < Q.y.
// Walls are vertical lines through points in this order, which settles lines
// of equal x (loVertical) without special cases.
//
// Written once over a types bundle with TGraph (the graph container class),
// TCoord, TNodeHeap and TTrapHeap; instances TDSeidelTria and TRSeidelTria.
//
// Failures raise ESTria ("Point on line", "Line on line", "Illegal tree
// node type") and leave the object and the graph unusable. Lines that cross
// each other are not detected: the graph must hold non-crossing lines (the
// segment intersection prepares them).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_IntSLL.h"
#include "geometry2d/Unit_SeidelTriaTypes.h"

template <typename TTypes>
class TSeidelTria {
public:
    using TGraph = typename TTypes::TGraph;
    using TCoord = typename TTypes::TCoord;
    using TNodeHeap = typename TTypes::TNodeHeap;
    using TTrapHeap = typename TTypes::TTrapHeap;
    using TNode = TSTriaNodeRecord<TCoord>;
    using PNode = TNode*;
    using TTrap = TSTriaTrapRecord<TCoord>;
    using PTrap = TTrap*;
    using PPoint = TGraphPointRecord<TCoord>*;
    using PLine = TGraphLineRecord<TCoord>*;
    using PLineData = TGraphLineDataRecord<TCoord>*;

    static constexpr uint8_t FlagRandomise = 1;
    static constexpr uint8_t FlagIsolatedPoints = 2;
    static constexpr uint8_t FlagBuilt = 8;
    static constexpr uint8_t FlagDiagonals = 32;
    static constexpr uint8_t FlagTriangulated = 64;

    TSeidelTria()
        : FNodeHeap(std::make_unique<TNodeHeap>()), FFreeIdsHeap(std::make_unique<TIntSLLNodeHeap>()),
          FTrapHeap(std::make_unique<TTrapHeap>())
    {
        FFreeIds = std::make_unique<TIntSLL>(FFreeIdsHeap.get());
        FFreeIds->ListType = SLL_FIFO;
    }

    virtual ~TSeidelTria() { FFreeIds.reset(); }

    TSeidelTria(const TSeidelTria&) = delete;
    TSeidelTria& operator=(const TSeidelTria&) = delete;

    bool GetRandomise() const { return (FFlags & FlagRandomise) != 0; }
    void SetRandomise(bool On) { SetFlag(FlagRandomise, On); }
    bool GetInsertIsolatedPoints() const { return (FFlags & FlagIsolatedPoints) != 0; }
    void SetInsertIsolatedPoints(bool On) { SetFlag(FlagIsolatedPoints, On); }
    void SetTrapezoidGrowth(int32_t N) { FTrapGrowth = N; }

    // Takes a graph (not owned) and switches its line data on. A graph set
    // before is dropped with everything of its run; the flags then start from
    // 0 again, both options off.
    void SetGraph(TGraph* Graph)
    {
        if (FGraph != nullptr) {
            FFlags = 0;
            FCrossed.clear();
            FUppers.clear();
            FLowers.clear();
            FNodeHeap->Clear();
            FTrapHeap->Clear();
            FTrapTable.clear();
            FTrapCount = 0;
            FFreeIds->Clear();
            FRoot = nullptr;
            FNewLeft = nullptr;
            FNewRight = nullptr;
        }
        FGraph = Graph;
        if (FGraph != nullptr)
            FGraph->SetLineDataEnabled(true);
    }

    TGraph* Graph() const { return FGraph; }

    // Builds the map and the search structure; once per graph, before the
    // other phases (InsertDiagonals calls it when needed).
    void BuildTrapezoidation()
    {
        if (FGraph == nullptr)
            return;
        const int32_t N = FGraph->LineCount();
        std::vector<int32_t> Order(static_cast<size_t>(N));
        for (int32_t i = 0; i < N; ++i)
            Order[static_cast<size_t>(i)] = i;
        if (GetRandomise()) {
            // The simple swap shuffle with j drawn from the whole range.
            for (int32_t i = 0; i < N; ++i)
                std::swap(Order[static_cast<size_t>(i)], Order[static_cast<size_t>(SeidelTriaRandom(N))]);
        }
        PTrap First = NewTrapezoid();
        FRoot = NewNode();
        FRoot->Kind = ntLeaf;
        FRoot->Data = First;
        First->Leaf = FRoot;
        const bool Isolated = GetInsertIsolatedPoints();
        std::vector<uint8_t> EndPoints;
        if (Isolated)
            EndPoints.assign(static_cast<size_t>((FGraph->PointCount() + 7) / 8), 0);
        for (int32_t Id : Order) {
            PLine S = FGraph->GetLine(Id);
            if (S == nullptr || LD(S) == nullptr || LD(S)->FirstEnd == nullptr)
                continue;
            InsertSegment(S);
            if (Isolated) {
                MarkPoint(EndPoints, S->FirstPoint);
                MarkPoint(EndPoints, S->SecondPoint);
            }
        }
        if (Isolated) {
            for (int32_t Id = 0; Id < FGraph->PointCount(); ++Id) {
                if ((EndPoints[static_cast<size_t>(Id / 8)] & (1u << (Id % 8))) == 0 && FGraph->IsPointUsed(Id))
                    InsertIsolatedPoint(Id);
            }
        }
        FFlags |= FlagBuilt;
    }

    // Builds first when needed, then cuts every trapezoid that is bounded on
    // all four sides and whose top and bottom both miss one of its wall
    // points by the diagonal between its wall points.
    void InsertDiagonals()
    {
        if ((FFlags & FlagDiagonals) != 0 || FGraph == nullptr)
            return;
        if ((FFlags & FlagBuilt) == 0)
            BuildTrapezoidation();
        const int32_t Count = FTrapCount;
        for (int32_t Id = 0; Id < Count; ++Id) {
            PTrap T = FTrapTable[static_cast<size_t>(Id)];
            if (T == nullptr || T->Top == nullptr || T->Bottom == nullptr || T->LeftPoint == nullptr ||
                T->RightPoint == nullptr)
                continue;
            if (RunsAcross(T->Top, T) || RunsAcross(T->Bottom, T))
                continue;
            int32_t LineId = -1;
            // A line that exists already is part of the map; only a new one is inserted.
            if (!FGraph->AddLine(T->LeftPoint->Identifier, T->RightPoint->Identifier, -1, LineId))
                continue;
            FCrossed.clear();
            FCrossed.push_back(T);
            PLine S = FGraph->GetLine(LineId);
            SplitTrapezoids(S);
            UpdateSearchStructure(S);
        }
        FFlags |= FlagDiagonals;
    }

    // Inserts the diagonals first when needed, then writes the triangles of
    // every piece that closes into the graph. A second call adds nothing.
    void Triangulate()
    {
        if ((FFlags & FlagTriangulated) != 0 || FGraph == nullptr)
            return;
        if ((FFlags & FlagDiagonals) == 0)
            InsertDiagonals();
        std::vector<PLine> Chain;
        std::vector<PLine> Stack;
        const int32_t Count = FTrapCount;
        for (int32_t Id = 0; Id < Count; ++Id) {
            PTrap T = FTrapTable[static_cast<size_t>(Id)];
            if (T == nullptr || T->Top == nullptr || T->Bottom == nullptr || T->LeftPoint == nullptr)
                continue;
            if (LD(T->Top)->FirstEnd != T->LeftPoint || LD(T->Bottom)->FirstEnd != T->LeftPoint)
                continue;
            Chain.clear();
            PLine LongEdge;
            int32_t Side;
            const bool Upward = T->UpperRight != nullptr;
            if (Upward) {
                Chain.push_back(T->Top);
                Chain.push_back(T->Bottom);
                LongEdge = T->Top;
                Side = 0;
            } else if (T->LowerRight != nullptr) {
                Chain.push_back(T->Bottom);
                Chain.push_back(T->Top);
                LongEdge = T->Bottom;
                Side = 1;
            } else {
                continue;
            }
            PTrap Last = T;
            bool Open = false;
            // The walk moves right at every step, so it visits each
            // trapezoid at most once; the bound only guards broken input.
            int32_t Steps = 0;
            for (PTrap X = Upward ? T->UpperRight : T->LowerRight; X != nullptr;
                 X = Upward ? X->UpperRight : X->LowerRight) {
                if (X->Top == nullptr || X->Bottom == nullptr || ++Steps > Count) {
                    // The walk ran from an enclosed start into the unbounded region.
                    Open = true;
                    break;
                }
                Chain.push_back(Upward ? X->Bottom : X->Top);
                Last = X;
            }
            if (Open || Last->RightPoint == nullptr)
                continue;
            if (LD(LongEdge)->SecondEnd != Last->RightPoint || LD(Chain.back())->SecondEnd != Last->RightPoint)
                continue;
            if (Chain.size() == 3)
                AddChainTriangle(Chain[0], Chain[2], Chain[1], Side);
            else
                TriangulateChain(Chain, Stack, Side);
        }
        FFlags |= FlagTriangulated;
    }

    // The trapezoid of an identifier, null when free or outside the table.
    PTrap GetTrapezoid(int32_t Id) const
    {
        if (Id < 0 || Id >= FTrapCount)
            return nullptr;
        return FTrapTable[static_cast<size_t>(Id)];
    }

    int32_t TrapezoidCount() const { return FTrapCount; }
    uint8_t Flags() const { return FFlags; }

    virtual int32_t CompareCoordinates(const TCoord& A, const TCoord& B) = 0;

    // The point order.
    virtual int32_t ComparePoints(PPoint P, PPoint Q)
    {
        const int32_t R = CompareCoordinates(P->x, Q->x);
        return R != 0 ? R : CompareCoordinates(P->y, Q->y);
    }

    // Positive when P lies above L (left of L directed from its first to its
    // second end), negative below, 0 on it.
    virtual int32_t PointSide(PPoint P, PLine L) = 0;

protected:
    PLineData LD(PLine L) const { return FGraph->GetLineDataRecord(L->Identifier); }

    TGraph* FGraph = nullptr;

private:
    void SetFlag(uint8_t Flag, bool On)
    {
        if (On)
            FFlags |= Flag;
        else
            FFlags &= static_cast<uint8_t>(~Flag);
    }

    static void MarkPoint(std::vector<uint8_t>& Bits, int32_t Id)
    {
        if (Id >= 0 && static_cast<size_t>(Id / 8) < Bits.size())
            Bits[static_cast<size_t>(Id / 8)] |= static_cast<uint8_t>(1u << (Id % 8));
    }

    // The line runs from the trapezoid's left point to its right point.
    bool RunsAcross(PLine L, PTrap T) const
    {
        PLineData D = LD(L);
        return D->FirstEnd == T->LeftPoint && D->SecondEnd == T->RightPoint;
    }

    [[noreturn]] static void Fail(const char* Message) { throw ESTria(Message); }

    // ---- records ----

    PTrap NewTrapezoid()
    {
        PTrap T = FTrapHeap->NewElement();
        *T = TTrap{};
        T->Identifier = -1;
        int32_t Id;
        if (FFreeIds->Count() > 0) {
            Id = FFreeIds->Pop();
        } else {
            if (FTrapCount >= static_cast<int32_t>(FTrapTable.size()))
                FTrapTable.resize(FTrapTable.size() + static_cast<size_t>(FTrapGrowth > 0 ? FTrapGrowth : 1), nullptr);
            Id = FTrapCount++;
        }
        T->Identifier = Id;
        FTrapTable[static_cast<size_t>(Id)] = T;
        return T;
    }

    void FreeTrapezoid(PTrap T)
    {
        const int32_t Id = T->Identifier;
        *T = TTrap{};
        T->Identifier = -1;
        FTrapHeap->DisposeElement(T);
        FTrapTable[static_cast<size_t>(Id)] = nullptr;
        FFreeIds->Push(Id);
    }

    PNode NewNode()
    {
        PNode N = FNodeHeap->NewElement();
        *N = TNode{};
        return N;
    }

    PNode NewLeaf(PTrap T)
    {
        PNode N = NewNode();
        N->Kind = ntLeaf;
        N->Data = T;
        T->Leaf = N;
        return N;
    }

    // Neighbour links with their back links.
    static void LinkUpperLeft(PTrap T, PTrap N)
    {
        T->UpperLeft = N;
        if (N != nullptr)
            N->UpperRight = T;
    }
    static void LinkLowerLeft(PTrap T, PTrap N)
    {
        T->LowerLeft = N;
        if (N != nullptr)
            N->LowerRight = T;
    }
    static void LinkUpperRight(PTrap T, PTrap N)
    {
        T->UpperRight = N;
        if (N != nullptr)
            N->UpperLeft = T;
    }
    static void LinkLowerRight(PTrap T, PTrap N)
    {
        T->LowerRight = N;
        if (N != nullptr)
            N->LowerLeft = T;
    }

    // ---- search ----

    // The trapezoid that the line S enters right of its first end.
    PTrap LocateSegment(PLine S)
    {
        PLineData DS = LD(S);
        PPoint A = DS->FirstEnd;
        PPoint B = DS->SecondEnd;
        PNode N = FRoot;
        while (N != nullptr && N->Kind != ntLeaf) {
            if (N->Kind == ntPoint) {
                N = ComparePoints(static_cast<PPoint>(N->Data), A) > 0 ? N->FirstChild : N->SecondChild;
            } else if (N->Kind == ntLine) {
                PLine L = static_cast<PLine>(N->Data);
                PLineData DL = LD(L);
                if (DL->Orientation == loVertical) {
                    if (DL->FirstEnd != A)
                        Fail("Point on line");
                    N = N->SecondChild;
                } else {
                    PPoint Q = DL->FirstEnd == A ? B : A;
                    const int32_t R = PointSide(Q, L);
                    if (R > 0)
                        N = N->FirstChild;
                    else if (R < 0)
                        N = N->SecondChild;
                    else
                        Fail("Line on line");
                }
            } else {
                Fail("Illegal tree node type");
            }
        }
        if (N == nullptr)
            Fail("Illegal tree node type");
        return static_cast<PTrap>(N->Data);
    }

    // As LocateSegment for a single point.
    PTrap LocatePoint(PPoint P)
    {
        PNode N = FRoot;
        while (N != nullptr && N->Kind != ntLeaf) {
            if (N->Kind == ntPoint) {
                N = ComparePoints(static_cast<PPoint>(N->Data), P) > 0 ? N->FirstChild : N->SecondChild;
            } else if (N->Kind == ntLine) {
                PLine L = static_cast<PLine>(N->Data);
                PLineData DL = LD(L);
                if (DL->Orientation == loVertical) {
                    if (DL->FirstEnd != P)
                        Fail("Point on line");
                    N = N->SecondChild;
                } else {
                    N = PointSide(P, L) > 0 ? N->FirstChild : N->SecondChild;
                }
            } else {
                Fail("Illegal tree node type");
            }
        }
        if (N == nullptr)
            Fail("Illegal tree node type");
        return static_cast<PTrap>(N->Data);
    }

    // ---- inserting one line ----

    void InsertSegment(PLine S)
    {
        CollectCrossedTrapezoids(S);
        SplitTrapezoids(S);
        UpdateSearchStructure(S);
    }

    void CollectCrossedTrapezoids(PLine S)
    {
        FCrossed.clear();
        PPoint B = LD(S)->SecondEnd;
        PTrap T = LocateSegment(S);
        for (;;) {
            FCrossed.push_back(T);
            if (T->RightPoint == nullptr || ComparePoints(T->RightPoint, B) >= 0)
                break;
            const int32_t R = PointSide(T->RightPoint, S);
            if (R < 0) {
                T->PassMark = 1;
                T = T->UpperRight;
            } else if (R > 0) {
                T->PassMark = 2;
                T = T->LowerRight;
            } else {
                Fail("Point on line");
            }
            // A consistent map always has the neighbour; lines that cross
            // an existing line can break it.
            if (T == nullptr)
                Fail("Line on line");
        }
    }

    void SplitTrapezoids(PLine S)
    {
        PLineData DS = LD(S);
        PPoint A0 = DS->FirstEnd;
        PPoint B0 = DS->SecondEnd;
        FUppers.clear();
        FLowers.clear();
        FNewLeft = nullptr;
        FNewRight = nullptr;

        PTrap T0 = FCrossed.front();
        PTrap A = NewTrapezoid();
        A->Top = T0->Top;
        A->Bottom = S;
        A->LeftPoint = A0;
        PTrap B = NewTrapezoid();
        B->Top = S;
        B->Bottom = T0->Bottom;
        B->LeftPoint = A0;
        FUppers.push_back(A);
        FLowers.push_back(B);

        if (T0->LeftPoint == A0) {
            const bool TopStarts = T0->Top != nullptr && LD(T0->Top)->FirstEnd == A0;
            const bool BottomStarts = T0->Bottom != nullptr && LD(T0->Bottom)->FirstEnd == A0;
            if (!TopStarts)
                LinkUpperLeft(A, T0->UpperLeft);
            if (!BottomStarts)
                LinkLowerLeft(B, T0->LowerLeft);
        } else {
            PTrap L = NewTrapezoid();
            L->Top = T0->Top;
            L->Bottom = T0->Bottom;
            L->LeftPoint = T0->LeftPoint;
            L->RightPoint = A0;
            L->UpperRight = A;
            L->LowerRight = B;
            A->UpperLeft = L;
            B->LowerLeft = L;
            LinkUpperLeft(L, T0->UpperLeft);
            LinkLowerLeft(L, T0->LowerLeft);
            FNewLeft = L;
        }

        for (size_t i = 1; i < FCrossed.size(); ++i) {
            PTrap P = FCrossed[i - 1];
            PTrap Ti = FCrossed[i];
            if (P->PassMark == 1) {
                // S passes above P's right point: the lower piece closes there.
                PTrap Bn = NewTrapezoid();
                Bn->Top = S;
                Bn->Bottom = Ti->Bottom;
                Bn->LeftPoint = Ti->LeftPoint;
                Bn->UpperLeft = B;
                LinkLowerLeft(Bn, Ti->LowerLeft);
                B->RightPoint = Bn->LeftPoint;
                B->UpperRight = Bn;
                LinkLowerRight(B, P->LowerRight);
                B = Bn;
            } else {
                PTrap An = NewTrapezoid();
                An->Top = Ti->Top;
                An->Bottom = S;
                An->LeftPoint = Ti->LeftPoint;
                An->LowerLeft = A;
                LinkUpperLeft(An, Ti->UpperLeft);
                A->RightPoint = An->LeftPoint;
                A->LowerRight = An;
                LinkUpperRight(A, P->UpperRight);
                A = An;
            }
            FUppers.push_back(A);
            FLowers.push_back(B);
        }

        A->RightPoint = B0;
        B->RightPoint = B0;

        PTrap Tk = FCrossed.back();
        if (Tk->RightPoint == B0) {
            const bool TopEnds = Tk->Top != nullptr && LD(Tk->Top)->SecondEnd == B0;
            const bool BottomEnds = Tk->Bottom != nullptr && LD(Tk->Bottom)->SecondEnd == B0;
            if (!TopEnds)
                LinkUpperRight(A, Tk->UpperRight);
            if (!BottomEnds)
                LinkLowerRight(B, Tk->LowerRight);
        } else {
            PTrap R = NewTrapezoid();
            R->Top = Tk->Top;
            R->Bottom = Tk->Bottom;
            R->LeftPoint = B0;
            R->RightPoint = Tk->RightPoint;
            R->UpperLeft = A;
            R->LowerLeft = B;
            A->UpperRight = R;
            B->LowerRight = R;
            LinkUpperRight(R, Tk->UpperRight);
            LinkLowerRight(R, Tk->LowerRight);
            FNewRight = R;
        }
    }

    // Turns the leaves of the crossed trapezoids into inner nodes (a leaf is
    // reused in place, never freed), then frees the crossed trapezoids.
    void UpdateSearchStructure(PLine S)
    {
        PLineData DS = LD(S);
        const size_t K = FCrossed.size();
        for (size_t i = 0; i < K; ++i) {
            PNode N = FCrossed[i]->Leaf;
            if (i == 0 && FNewLeft != nullptr) {
                N->Kind = ntPoint;
                N->Data = DS->FirstEnd;
                N->FirstChild = NewLeaf(FNewLeft);
                N->SecondChild = NewNode();
                N = N->SecondChild;
            }
            if (i == K - 1 && FNewRight != nullptr) {
                N->Kind = ntPoint;
                N->Data = DS->SecondEnd;
                N->SecondChild = NewLeaf(FNewRight);
                N->FirstChild = NewNode();
                N = N->FirstChild;
            }
            if (i == 0 || FUppers[i] != FUppers[i - 1])
                NewLeaf(FUppers[i]);
            if (i == 0 || FLowers[i] != FLowers[i - 1])
                NewLeaf(FLowers[i]);
            N->Kind = ntLine;
            N->Data = S;
            N->FirstChild = FUppers[i]->Leaf;
            N->SecondChild = FLowers[i]->Leaf;
        }
        for (PTrap T : FCrossed)
            FreeTrapezoid(T);
        FCrossed.clear();
        FUppers.clear();
        FLowers.clear();
    }

    // A point in use that is no end of any line: connected to the left wall
    // point of its trapezoid when that trapezoid is bounded on all sides and
    // holds the point strictly inside.
    void InsertIsolatedPoint(int32_t Id)
    {
        PPoint P = FGraph->GetPoint(Id);
        PTrap T = LocatePoint(P);
        if (T->LeftPoint == nullptr || T->RightPoint == nullptr || T->Top == nullptr || T->Bottom == nullptr)
            return;
        if (ComparePoints(P, T->LeftPoint) <= 0 || ComparePoints(P, T->RightPoint) >= 0)
            return;
        if (PointSide(P, T->Top) >= 0 || PointSide(P, T->Bottom) <= 0)
            return;
        int32_t LineId = -1;
        if (!FGraph->AddLine(T->LeftPoint->Identifier, Id, -1, LineId))
            return;
        FCrossed.clear();
        FCrossed.push_back(T);
        PLine S = FGraph->GetLine(LineId);
        SplitTrapezoids(S);
        UpdateSearchStructure(S);
    }

    // ---- triangulating one piece ----

    PLine AddGraphLine(PPoint From, PPoint To)
    {
        int32_t Id = -1;
        FGraph->AddLine(From->Identifier, To->Identifier, -1, Id); // an existing line is reused
        return FGraph->GetLine(Id);
    }

    // Chain[0] is the long edge, Chain[1] .. Chain[m] the lines of the other
    // side from left to right.
    void TriangulateChain(const std::vector<PLine>& Chain, std::vector<PLine>& Stack, int32_t Side)
    {
        Stack.clear();
        const size_t M = Chain.size() - 1;
        // A diagonal the graph refuses (its ends coincide, as in a polygon
        // that repeats a corner) ends the chain: what is left of it stays
        // untriangulated rather than a line being read that is not there.
        for (PLine L : Chain)
            if (L == nullptr)
                return;
        Stack.push_back(Chain[1]);
        for (size_t i = 2; i < M; ++i) {
            PLine Cur = Chain[i];
            while (!Stack.empty()) {
                PLine Top = Stack.back();
                const int32_t S = PointSide(LD(Cur)->SecondEnd, Top);
                const bool Convex = Side == 0 ? S > 0 : S < 0;
                if (!Convex)
                    break;
                PLine New = AddGraphLine(LD(Top)->FirstEnd, LD(Cur)->SecondEnd);
                if (New == nullptr)
                    return;
                AddChainTriangle(New, Cur, Top, Side);
                Cur = New;
                Stack.pop_back();
            }
            Stack.push_back(Cur);
        }
        PLine Cur = Chain[M];
        while (Stack.size() >= 2) {
            PLine Top = Stack.back();
            Stack.pop_back();
            PLine New = AddGraphLine(LD(Top)->FirstEnd, LD(Cur)->SecondEnd);
            if (New == nullptr)
                return;
            AddChainTriangle(New, Cur, Top, Side);
            Cur = New;
        }
        PLine Popped = Stack.back();
        Stack.pop_back();
        AddChainTriangle(Chain[0], Cur, Popped, Side);
    }

    void AddChainTriangle(PLine A, PLine B, PLine C, int32_t Side)
    {
        if (A == nullptr || B == nullptr || C == nullptr)
            return;
        if (Side == 0)
            FGraph->AddTriangle(A, C, B);
        else
            FGraph->AddTriangle(A, B, C);
    }

    uint8_t FFlags = FlagRandomise;
    PNode FRoot = nullptr;
    std::unique_ptr<TNodeHeap> FNodeHeap;
    int32_t FTrapGrowth = 256;
    int32_t FTrapCount = 0;
    std::vector<PTrap> FTrapTable;
    std::unique_ptr<TIntSLLNodeHeap> FFreeIdsHeap;
    std::unique_ptr<TIntSLL> FFreeIds;
    std::unique_ptr<TTrapHeap> FTrapHeap;
    PTrap FNewLeft = nullptr;
    PTrap FNewRight = nullptr;
    // Work lists of one line insertion: the upper pieces, the lower pieces
    // and the crossed trapezoids.
    std::vector<PTrap> FUppers;
    std::vector<PTrap> FLowers;
    std::vector<PTrap> FCrossed;
};
