#pragma once
// The planar store the 2D kernels share: points, lines between two points
// (each pair at most once, in either direction), optional line data per line
// and triangles of three line identifiers. Every point and line carries one
// data value: by convention the index of the mesh node or edge it came from,
// -1 for what the kernels add themselves.
//
// Written once over a types bundle and instantiated twice:
//   TDGraphContainer (Unit_DGraphContainer.h): double coordinates, equal
//     within 1e-9; new points also merge within a tolerance.
//   TRGraphContainer (Unit_RGraphContainer.h): exact GMP rationals held by
//     reference; points merge only when exactly equal.
//
// TTypes provides TCoord and the four pool classes TPointHeap, TLineHeap,
// TLineDataHeap and TTriangleHeap (element pools of the records of
// Unit_GraphTypes.h).
//
// Identifiers are indexes into the tables, handed out from the free lists
// (first in, first out) first, else from the counts. Callers walk
// identifiers 0 .. count - 1 and test the used flag. The container raises
// nothing of its own: accessors answer null, false or 0 for an identifier
// outside the table or a free slot, and setters then do nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_IntSLL.h"
#include "foundation/containers/Unit_PointerRBTree.h"
#include "geometry2d/Unit_GraphTypes.h"

template <typename TTypes>
class TGraphContainer {
public:
    using TCoord = typename TTypes::TCoord;
    using TPoint = TGraphPointRecord<TCoord>;
    using PPoint = TPoint*;
    using TLine = TGraphLineRecord<TCoord>;
    using PLine = TLine*;
    using TLineData = TGraphLineDataRecord<TCoord>;
    using PLineData = TLineData*;
    using TTriangle = TGraphTriangleRecord<TCoord>;
    using PTriangle = TTriangle*;
    using TPointSlot = TGraphSlot<TPoint>;
    using TLineSlot = TGraphSlot<TLine>;
    using TPointHeap = typename TTypes::TPointHeap;
    using TLineHeap = typename TTypes::TLineHeap;
    using TLineDataHeap = typename TTypes::TLineDataHeap;
    using TTriangleHeap = typename TTypes::TTriangleHeap;

    static constexpr uint8_t FlagLineData = 1;
    static constexpr int32_t DefaultGrowth = 256;

    TGraphContainer()
        : FPointHeap(std::make_unique<TPointHeap>()), FLineHeap(std::make_unique<TLineHeap>()),
          FTriangleHeap(std::make_unique<TTriangleHeap>()), FListNodeHeap(std::make_unique<TIntSLLNodeHeap>())
    {
        FFreePoints = NewFreeList();
        FFreeLines = NewFreeList();
        FPointTree = std::make_unique<TPointerRBTree>(
            [this](void* const& A, void* const& B) { return ComparePointRecords(Pt(A), Pt(B)); });
        FLineTree = std::make_unique<TPointerRBTree>(
            [](void* const& A, void* const& B) { return CompareLineRecords(Ln(A), Ln(B)); });
    }

    virtual ~TGraphContainer()
    {
        // Lists and trees give their nodes back before the pools go.
        FLineTree.reset();
        FPointTree.reset();
        FFreeLines.reset();
        FFreePoints.reset();
    }

    TGraphContainer(const TGraphContainer&) = delete;
    TGraphContainer& operator=(const TGraphContainer&) = delete;

    void SetPointGrowth(int32_t N) { FPointGrowth = N; }
    void SetLineGrowth(int32_t N) { FLineGrowth = N; }
    void SetTriangleGrowth(int32_t N) { FTriangleGrowth = N; }

    bool GetLineDataEnabled() const { return (FFlags & FlagLineData) != 0; }

    // On: creates the line data pool and computes a record for every line in
    // use. Off: drops all records with their pool.
    void SetLineDataEnabled(bool On)
    {
        if (On) {
            if (GetLineDataEnabled())
                return;
            FLineDataHeap = std::make_unique<TLineDataHeap>();
            FLineDataTable.assign(FLineTable.size(), nullptr);
            FFlags |= FlagLineData;
            for (int32_t i = 0; i < FLineCount; ++i)
                UpdateLineData(i);
        } else {
            FFlags &= static_cast<uint8_t>(~FlagLineData);
            FLineDataTable.clear();
            FLineDataHeap.reset();
        }
    }

    // Empties the container, keeping the pools' memory and the line-data flag.
    virtual void Clear()
    {
        FPointTable.clear();
        FLineTable.clear();
        FTriangleTable.clear();
        FLineDataTable.clear();
        FPointCount = 0;
        FLineCount = 0;
        FTriangleCount = 0;
        FLineTree->Clear();
        FPointTree->Clear();
        FFreePoints = NewFreeList();
        FFreeLines = NewFreeList();
        FTriangleHeap->Clear();
        if (FLineDataHeap)
            FLineDataHeap->Clear();
        FLineHeap->Clear();
        FPointHeap->Clear();
        FListNodeHeap->Clear();
    }

    // ---- points ----

    // True when a new point was entered; false when it merged with an
    // existing one (Id is then that point's, whose data value stays).
    bool AddPoint(TCoord X, TCoord Y, int32_t Data, int32_t& Id)
    {
        PPoint P = NewPointRecord();
        P->x = X;
        P->y = Y;
        PPoint Existing = nullptr;
        if (!InsertPoint(P, Existing)) {
            DisposePointRecord(P);
            Id = Existing->Identifier;
            return false;
        }
        Id = EnterPoint(P, Data);
        return true;
    }

    bool AddPoint(TCoord X, TCoord Y, int32_t& Id) { return AddPoint(X, Y, -1, Id); }

    // Puts a new record into the point tree; false with the equal record
    // already there.
    virtual bool InsertPoint(PPoint Point, PPoint& Existing)
    {
        TPointerRBTree::PNode Node = nullptr;
        if (FPointTree->AddNode(Point, Node))
            return true;
        Existing = Pt(Node->Element);
        return false;
    }

    PPoint GetPoint(int32_t Id) const
    {
        if (Id < 0 || Id >= FPointCount)
            return nullptr;
        const TPointSlot& S = FPointTable[static_cast<size_t>(Id)];
        return (S.Used & 1) != 0 ? S.Element : nullptr;
    }

    bool IsPointUsed(int32_t Id) const
    {
        return Id >= 0 && Id < FPointCount && (FPointTable[static_cast<size_t>(Id)].Used & 1) != 0;
    }

    int32_t GetPointData(int32_t Id) const { return IsPointUsed(Id) ? FPointTable[static_cast<size_t>(Id)].Data : 0; }

    void SetPointData(int32_t Id, int32_t Value)
    {
        if (IsPointUsed(Id))
            FPointTable[static_cast<size_t>(Id)].Data = Value;
    }

    // Lines that use the point are not touched.
    void RemovePoint(int32_t Id)
    {
        PPoint P = GetPoint(Id);
        if (P == nullptr)
            return;
        FPointTree->Remove(P);
        P->Identifier = -1;
        P->x = TCoord{};
        P->y = TCoord{};
        FPointTable[static_cast<size_t>(Id)] = TPointSlot{};
        FFreePoints->Push(Id);
        FPointHeap->DisposeElement(P);
    }

    // ---- lines ----

    // True when a new line was entered. False with Id -1 when the two
    // identifiers are equal, false with the existing line's Id when the line
    // (in either direction) exists; that line keeps its data and direction.
    // The point identifiers are not checked against the point table.
    bool AddLine(int32_t FirstPoint, int32_t SecondPoint, int32_t Data, int32_t& Id)
    {
        Id = -1;
        if (FirstPoint == SecondPoint)
            return false;
        PLine L = NewLineRecord();
        L->FirstPoint = FirstPoint;
        L->SecondPoint = SecondPoint;
        PLine Existing = nullptr;
        if (!InsertLine(L, Existing)) {
            DisposeLineRecord(L);
            Id = Existing->Identifier;
            return false;
        }
        Id = EnterLine(L, Data);
        return true;
    }

    bool AddLine(int32_t FirstPoint, int32_t SecondPoint, int32_t& Id) { return AddLine(FirstPoint, SecondPoint, -1, Id); }

    virtual bool InsertLine(PLine Line, PLine& Existing)
    {
        TPointerRBTree::PNode Node = nullptr;
        if (FLineTree->AddNode(Line, Node))
            return true;
        Existing = Ln(Node->Element);
        return false;
    }

    PLine GetLine(int32_t Id) const
    {
        if (Id < 0 || Id >= FLineCount)
            return nullptr;
        const TLineSlot& S = FLineTable[static_cast<size_t>(Id)];
        return (S.Used & 1) != 0 ? S.Element : nullptr;
    }

    bool IsLineUsed(int32_t Id) const
    {
        return Id >= 0 && Id < FLineCount && (FLineTable[static_cast<size_t>(Id)].Used & 1) != 0;
    }

    // The data value of a line; 0 outside 0 .. line count - 1.
    int32_t GetLineData(int32_t Id) const
    {
        if (Id < 0 || Id >= FLineCount)
            return 0;
        return FLineTable[static_cast<size_t>(Id)].Data;
    }

    void SetLineData(int32_t Id, int32_t Value)
    {
        if (GetLine(Id) != nullptr)
            FLineTable[static_cast<size_t>(Id)].Data = Value;
    }

    // Null when line data is off or the id is outside the table.
    PLineData GetLineDataRecord(int32_t Id) const
    {
        if (!GetLineDataEnabled() || Id < 0 || Id >= FLineCount)
            return nullptr;
        return FLineDataTable[static_cast<size_t>(Id)];
    }

    // (Re)computes the line data of a line in use; nothing for a free slot.
    virtual void UpdateLineData(int32_t Id) { UpdateLineEnds(Id); }

    void RemoveLine(int32_t Id)
    {
        PLine L = GetLine(Id);
        if (L == nullptr)
            return;
        FLineTree->Remove(L);
        L->Identifier = -1;
        L->FirstPoint = -1;
        L->SecondPoint = -1;
        FLineHeap->DisposeElement(L);
        if (GetLineDataEnabled()) {
            PLineData D = FLineDataTable[static_cast<size_t>(Id)];
            if (D != nullptr) {
                FLineDataTable[static_cast<size_t>(Id)] = nullptr;
                *D = TLineData{};
                FLineDataHeap->DisposeElement(D);
            }
        }
        FLineTable[static_cast<size_t>(Id)] = TLineSlot{};
        FFreeLines->Push(Id);
    }

    // ---- triangles ----

    // A new triangle of the identifiers of the three line records; returns
    // its identifier. Triangle identifiers are never freed.
    int32_t AddTriangle(PLine A, PLine B, PLine C)
    {
        if (FTriangleCount >= static_cast<int32_t>(FTriangleTable.size()))
            FTriangleTable.resize(FTriangleTable.size() + Growth(FTriangleGrowth), nullptr);
        PTriangle T = FTriangleHeap->NewElement();
        T->Identifier = FTriangleCount;
        T->Lines[0] = A->Identifier;
        T->Lines[1] = B->Identifier;
        T->Lines[2] = C->Identifier;
        FTriangleTable[static_cast<size_t>(FTriangleCount)] = T;
        return FTriangleCount++;
    }

    PTriangle GetTriangle(int32_t Id) const
    {
        if (Id < 0 || Id >= FTriangleCount)
            return nullptr;
        return FTriangleTable[static_cast<size_t>(Id)];
    }

    // Negative, zero or positive.
    virtual int32_t CompareCoordinates(const TCoord& A, const TCoord& B) const = 0;

    // Point order: x first, then y.
    int32_t ComparePointRecords(const TPoint* P, const TPoint* Q) const
    {
        const int32_t R = CompareCoordinates(P->x, Q->x);
        return R != 0 ? R : CompareCoordinates(P->y, Q->y);
    }

    int32_t PointCount() const { return FPointCount; }
    int32_t LineCount() const { return FLineCount; }
    int32_t TriangleCount() const { return FTriangleCount; }

    // ---- for the kernels that enter records themselves (segment
    // intersection): take a record, offer it to InsertPoint/InsertLine, and
    // either give it back or enter it under a new identifier. ----

    PPoint NewPointRecord()
    {
        PPoint P = FPointHeap->NewElement();
        *P = TPoint{};
        P->Identifier = -1;
        return P;
    }

    void DisposePointRecord(PPoint P) { FPointHeap->DisposeElement(P); }

    // Gives an inserted record its identifier and slot; returns the identifier.
    int32_t EnterPoint(PPoint P, int32_t Data)
    {
        const int32_t Id = TakeIdentifier(*FFreePoints, FPointCount, FPointTable, FPointGrowth);
        P->Identifier = Id;
        FPointTable[static_cast<size_t>(Id)] = TPointSlot{1, P, Data};
        return Id;
    }

    PLine NewLineRecord()
    {
        PLine L = FLineHeap->NewElement();
        *L = TLine{};
        L->Identifier = -1;
        return L;
    }

    void DisposeLineRecord(PLine L) { FLineHeap->DisposeElement(L); }

    // As EnterPoint; computes the line data when it is on.
    int32_t EnterLine(PLine L, int32_t Data)
    {
        const int32_t Id = TakeIdentifier(*FFreeLines, FLineCount, FLineTable, FLineGrowth);
        if (GetLineDataEnabled() && FLineDataTable.size() < FLineTable.size())
            FLineDataTable.resize(FLineTable.size(), nullptr);
        L->Identifier = Id;
        FLineTable[static_cast<size_t>(Id)] = TLineSlot{1, L, Data};
        if (GetLineDataEnabled())
            UpdateLineData(Id);
        return Id;
    }

    // Free identifiers waiting to be handed out again, oldest first.
    int32_t FreePointIdCount() const { return FFreePoints->Count(); }
    int32_t FreeLineIdCount() const { return FFreeLines->Count(); }

protected:
    static PPoint Pt(void* P) { return static_cast<PPoint>(P); }
    static PLine Ln(void* P) { return static_cast<PLine>(P); }

    // A line and its reverse are the same line: ordered by the larger point
    // identifier, then by the smaller one.
    static int32_t CompareLineRecords(const TLine* A, const TLine* B)
    {
        const int32_t AMax = A->FirstPoint > A->SecondPoint ? A->FirstPoint : A->SecondPoint;
        const int32_t AMin = A->FirstPoint > A->SecondPoint ? A->SecondPoint : A->FirstPoint;
        const int32_t BMax = B->FirstPoint > B->SecondPoint ? B->FirstPoint : B->SecondPoint;
        const int32_t BMin = B->FirstPoint > B->SecondPoint ? B->SecondPoint : B->FirstPoint;
        if (AMax != BMax)
            return AMax < BMax ? -1 : 1;
        if (AMin != BMin)
            return AMin < BMin ? -1 : 1;
        return 0;
    }

    // The common part of the line data: record, ends and orientation. Null
    // for a slot not in use; an existing record is reused.
    PLineData UpdateLineEnds(int32_t Id)
    {
        PLine L = GetLine(Id);
        if (L == nullptr || !GetLineDataEnabled())
            return nullptr;
        PLineData D = FLineDataTable[static_cast<size_t>(Id)];
        if (D == nullptr) {
            D = FLineDataHeap->NewElement();
            *D = TLineData{};
            FLineDataTable[static_cast<size_t>(Id)] = D;
        }
        PPoint A = GetPoint(L->FirstPoint);
        PPoint B = GetPoint(L->SecondPoint);
        if (A == nullptr || B == nullptr) {
            // A line on a point that is not in use has no geometry.
            D->Orientation = loNone;
            D->FirstEnd = D->SecondEnd = D->UpperEnd = D->LowerEnd = nullptr;
            return nullptr;
        }
        const int32_t R1 = CompareCoordinates(A->x, B->x);
        const int32_t R2 = CompareCoordinates(A->y, B->y);
        D->Orientation = loNone;
        if (R1 > 0) {
            D->FirstEnd = B;
            D->SecondEnd = A;
        } else if (R1 < 0) {
            D->FirstEnd = A;
            D->SecondEnd = B;
        } else {
            D->Orientation = loVertical;
            if (R2 > 0) {
                D->FirstEnd = B;
                D->SecondEnd = A;
            } else {
                D->FirstEnd = A;
                D->SecondEnd = B;
            }
        }
        if (R2 > 0) {
            D->UpperEnd = A;
            D->LowerEnd = B;
        } else if (R2 < 0) {
            D->UpperEnd = B;
            D->LowerEnd = A;
        } else {
            D->Orientation = loHorizontal;
            D->UpperEnd = D->SecondEnd;
            D->LowerEnd = D->FirstEnd;
        }
        return D;
    }

    TPointerRBTree& PointTree() const { return *FPointTree; }

private:
    std::unique_ptr<TIntSLL> NewFreeList()
    {
        auto L = std::make_unique<TIntSLL>(FListNodeHeap.get());
        L->ListType = SLL_FIFO;
        return L;
    }

    // A growth below 1 would leave no room for the entry about to be stored.
    static size_t Growth(int32_t N) { return static_cast<size_t>(N > 0 ? N : 1); }

    template <typename TSlot>
    static int32_t TakeIdentifier(TIntSLL& FreeList, int32_t& Count, std::vector<TSlot>& Table, int32_t GrowthStep)
    {
        if (FreeList.Count() > 0)
            return FreeList.Pop();
        if (Count >= static_cast<int32_t>(Table.size()))
            Table.resize(Table.size() + Growth(GrowthStep), TSlot{});
        return Count++;
    }

protected:
    uint8_t FFlags = 0;

private:
    // Pools first: they are destroyed after the lists and trees that use them.
    std::unique_ptr<TPointHeap> FPointHeap;
    std::unique_ptr<TLineHeap> FLineHeap;
    std::unique_ptr<TLineDataHeap> FLineDataHeap; // only while line data is on
    std::unique_ptr<TTriangleHeap> FTriangleHeap;
    std::unique_ptr<TIntSLLNodeHeap> FListNodeHeap; // shared by both free-identifier lists

    std::vector<TPointSlot> FPointTable;
    int32_t FPointGrowth = DefaultGrowth;
    int32_t FPointCount = 0;
    std::unique_ptr<TIntSLL> FFreePoints;
    std::unique_ptr<TPointerRBTree> FPointTree;

    std::vector<TLineSlot> FLineTable;
    int32_t FLineGrowth = DefaultGrowth;
    int32_t FLineCount = 0;
    std::vector<PLineData> FLineDataTable;
    std::unique_ptr<TIntSLL> FFreeLines;
    std::unique_ptr<TPointerRBTree> FLineTree;

    int32_t FTriangleCount = 0;
    int32_t FTriangleGrowth = DefaultGrowth;
    std::vector<PTriangle> FTriangleTable;
};
