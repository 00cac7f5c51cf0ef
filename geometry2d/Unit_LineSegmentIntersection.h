#pragma once
// Sweep-line intersection of the lines of a graph container: crossings
// become points, and every line with a point of the graph in its interior (a
// crossing, a touching end point of another line, a shared stretch of an
// overlapping line) is cut there. The sweep runs from smaller to larger x
// (at equal x from smaller to larger y); only neighbouring lines of the
// status are tested against each other.
//
// Written once over a types bundle with TGraph, TCoord, TEventHeap and
// TEventListNodeHeap; instances TDLineSegmentIntersection (double, the
// graph's epsilon) and TRLineSegmentIntersection (exact).
//
// Use: SetGraph, Run, ApplyToGraph (which leaves the object empty for the
// next graph). The graph must not change between SetGraph and ApplyToGraph;
// its lines must have distinct end points. Nothing raises.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_PointerRBTree.h"
#include "geometry2d/Unit_LSI_LineListNodeHeap.h"
#include "geometry2d/Unit_LSITypes.h"

template <typename TTypes>
class TLineSegmentIntersection {
public:
    using TGraph = typename TTypes::TGraph;
    using TCoord = typename TTypes::TCoord;
    using TEventHeap = typename TTypes::TEventHeap;
    using TEventListNodeHeap = typename TTypes::TEventListNodeHeap;
    using TEvent = TLSIEventRecord<TCoord>;
    using PEvent = TEvent*;
    using TEventListNode = TLSIEventListNodeRecord<TCoord>;
    using PEventListNode = TEventListNode*;
    using PLineNode = PLSILineListNode;
    using PPoint = typename TGraph::PPoint;
    using PLine = typename TGraph::PLine;
    using PLineData = typename TGraph::PLineData;
    using PTreeNode = TPointerRBTree::PNode;

    static constexpr int32_t PoolBlockSize = 512;

    TLineSegmentIntersection()
        : FEventHeap(std::make_unique<TEventHeap>()), FEventListNodeHeap(std::make_unique<TEventListNodeHeap>()),
          FLineNodeHeap(std::make_unique<TLSIlineListNodeHeap>())
    {
        FEventHeap->SetBlockSize(PoolBlockSize);
        FEventListNodeHeap->SetBlockSize(PoolBlockSize);
        FLineNodeHeap->SetBlockSize(PoolBlockSize);
        FEventTree = std::make_unique<TPointerRBTree>(
            [this](void* const& A, void* const& B) { return CompareEvents(Ev(A), Ev(B)); });
        FStatusTree = std::make_unique<TPointerRBTree>(
            [this](void* const& A, void* const& B) { return CompareStatus(Ln(A), Ln(B)); });
    }

    virtual ~TLineSegmentIntersection()
    {
        FStatusTree.reset();
        FEventTree.reset();
    }

    TLineSegmentIntersection(const TLineSegmentIntersection&) = delete;
    TLineSegmentIntersection& operator=(const TLineSegmentIntersection&) = delete;

    // Drops a graph set before (Reset), then loads the new one: its line
    // data on, one event per point in use, each line in use listed at its
    // first end. Null only resets.
    void SetGraph(TGraph* Graph)
    {
        if (FGraph != nullptr)
            Reset();
        FGraph = Graph;
        if (FGraph == nullptr)
            return;
        FGraph->SetLineDataEnabled(true);
        const int32_t Points = FGraph->PointCount();
        FEventsByPoint.assign(static_cast<size_t>(Points), nullptr);
        FLinesByStartPoint.assign(static_cast<size_t>(Points), nullptr);
        for (int32_t Id = 0; Id < Points; ++Id) {
            PPoint P = FGraph->GetPoint(Id);
            if (P == nullptr)
                continue;
            PEvent E = FEventHeap->NewElement();
            *E = TEvent{};
            E->Id = Id;
            E->X = P->x;
            E->Y = P->y;
            PTreeNode Existing = nullptr;
            if (!FEventTree->AddNode(E, Existing)) {
                // Two points at one position share its event.
                FEventHeap->DisposeElement(E);
                E = Ev(Existing->Element);
            }
            FEventsByPoint[static_cast<size_t>(Id)] = E;
        }
        const int32_t Lines = FGraph->LineCount();
        FSplitEvents.assign(static_cast<size_t>(Lines), nullptr);
        for (int32_t Id = 0; Id < Lines; ++Id) {
            if (!FGraph->IsLineUsed(Id))
                continue;
            PLineData D = FGraph->GetLineDataRecord(Id);
            if (D == nullptr || D->FirstEnd == nullptr)
                continue;
            const int32_t Start = FEventsByPoint[static_cast<size_t>(D->FirstEnd->Identifier)]->Id;
            PLineNode N = FLineNodeHeap->NewElement();
            N->Line = Id;
            N->Next = FLinesByStartPoint[static_cast<size_t>(Start)];
            FLinesByStartPoint[static_cast<size_t>(Start)] = N;
        }
    }

    TGraph* Graph() const { return FGraph; }

    // The sweep: events in order, crossings entered as they are found.
    virtual void Run()
    {
        if (FGraph == nullptr)
            return;
        void* E = nullptr;
        if (!FEventTree->ExtractFirst(E))
            return;
        FCurrentEvent = Ev(E);
        HandleEvent();
        while (FEventTree->ExtractFirst(E)) {
            FCurrentEvent = Ev(E);
            RemoveThroughEvent();
            HandleEvent();
        }
    }

    // Crossings become graph points, cut lines become pieces that keep the
    // line's data value; then Reset.
    void ApplyToGraph()
    {
        if (FGraph != nullptr) {
            AddIntersectionPoints();
            SplitLines();
        }
        Reset();
    }

    // The events found in the line's interior, the latest first; null
    // outside the table.
    PEventListNode GetSplitEvents(int32_t Line) const
    {
        if (Line < 0 || Line >= static_cast<int32_t>(FSplitEvents.size()))
            return nullptr;
        return FSplitEvents[static_cast<size_t>(Line)];
    }

    // Forgets the graph and everything of its sweep; pools keep their memory.
    virtual void Reset()
    {
        FEventTree->Clear();
        FStatusTree->Clear();
        FSplitEvents.clear();
        FEventsByPoint.clear();
        FLinesByStartPoint.clear();
        FEventHeap->Clear();
        FEventListNodeHeap->Clear();
        FLineNodeHeap->Clear();
        FNewCrossings.clear();
        FReinsertQueue.clear();
        FCurrentEvent = nullptr;
        FRunTop = nullptr;
        FEntryAbove = nullptr;
        FRunBottom = nullptr;
        FEntryBelow = nullptr;
        FGraph = nullptr;
    }

    // -1, 0, +1 (any sign in the exact variant).
    virtual int32_t CompareNumbers(const TCoord& A, const TCoord& B) = 0;

    virtual int32_t ComparePoints(const TCoord& AX, const TCoord& AY, const TCoord& BX, const TCoord& BY)
    {
        const int32_t R = CompareNumbers(AX, BX);
        return R != 0 ? R : CompareNumbers(AY, BY);
    }

    // Positive when (X, Y) lies left of the line directed from its first to
    // its second end (above it when not vertical), 0 on it, negative right.
    virtual int32_t SideOfLine(PLineData Line, const TCoord& X, const TCoord& Y) = 0;

    virtual int32_t CompareEvents(PEvent A, PEvent B) { return ComparePoints(A->X, A->Y, B->X, B->Y); }

    // Always at the current event, through which the new entry's line
    // passes: by the side of the event, then by where the new line goes; 0
    // for lines on one another (or, for a null entry, any line through the
    // event). The status runs from bottom to top.
    virtual int32_t CompareStatus(PLineNode NewEntry, PLineNode TreeEntry)
    {
        PLineData E = LD(TreeEntry->Line);
        int32_t R = SideOfLine(E, FCurrentEvent->X, FCurrentEvent->Y);
        if (R == 0 && NewEntry != nullptr) {
            PLineData N = LD(NewEntry->Line);
            R = SideOfLine(E, N->SecondEnd->x, N->SecondEnd->y);
        }
        return R;
    }

    // Enters a crossing of lines A and B that lies after the current event.
    virtual void TestIntersection(int32_t LineA, int32_t LineB) = 0;

protected:
    static PEvent Ev(void* P) { return static_cast<PEvent>(P); }
    static PLineNode Ln(void* P) { return static_cast<PLineNode>(P); }
    PLineData LD(int32_t Line) const { return FGraph->GetLineDataRecord(Line); }
    static int32_t EntryLine(PTreeNode N) { return Ln(N->Element)->Line; }

    // Adds a crossing event unless an equal event exists; false then, and
    // the caller keeps or gives back what the event refers to.
    bool AddCrossingEvent(PEvent E)
    {
        PTreeNode Existing = nullptr;
        if (!FEventTree->AddNode(E, Existing))
            return false;
        PEventListNode N = FEventListNodeHeap->NewElement();
        N->Event = E;
        N->Next = nullptr;
        FNewCrossings.push_back(N);
        return true;
    }

    PEvent NewEvent()
    {
        PEvent E = FEventHeap->NewElement();
        *E = TEvent{};
        E->Id = -1;
        return E;
    }

    void DisposeEvent(PEvent E)
    {
        *E = TEvent{};
        FEventHeap->DisposeElement(E);
    }

    TGraph* FGraph = nullptr;
    PEvent FCurrentEvent = nullptr;

private:
    void RemoveThroughEvent()
    {
        PTreeNode N = FStatusTree->Find(nullptr);
        if (N == nullptr)
            return;
        PTreeNode Up = FStatusTree->Next(N);
        PTreeNode Down = FStatusTree->Prev(N);
        ProcessStatusEntry(N);
        // Nodes keep their addresses when others are deleted, so the
        // neighbours taken before processing stay valid.
        PTreeNode X = Up;
        while (X != nullptr) {
            PTreeNode Above = FStatusTree->Next(X);
            if (!ProcessStatusEntry(X))
                break;
            X = Above;
        }
        FEntryAbove = X;
        X = Down;
        while (X != nullptr) {
            PTreeNode Below = FStatusTree->Prev(X);
            if (!ProcessStatusEntry(X))
                break;
            X = Below;
        }
        FEntryBelow = X;
    }

    // Removes an entry whose line passes through the current event: lines
    // that end here are done, lines that go on get a split event here and
    // are queued for re-insertion.
    bool ProcessStatusEntry(PTreeNode Entry)
    {
        PLineNode Head = Ln(Entry->Element);
        if (SideOfLine(LD(Head->Line), FCurrentEvent->X, FCurrentEvent->Y) != 0)
            return false;
        FStatusTree->DeleteNode(Entry);
        for (PLineNode L = Head; L != nullptr;) {
            PLineNode Following = L->Next;
            PLineData D = LD(L->Line);
            const int32_t First = ComparePoints(D->FirstEnd->x, D->FirstEnd->y, FCurrentEvent->X, FCurrentEvent->Y);
            const int32_t Second =
                ComparePoints(D->SecondEnd->x, D->SecondEnd->y, FCurrentEvent->X, FCurrentEvent->Y);
            L->Next = nullptr;
            if (First < 0 && Second > 0) {
                PEventListNode S = FEventListNodeHeap->NewElement();
                S->Event = FCurrentEvent;
                S->Next = FSplitEvents[static_cast<size_t>(L->Line)];
                FSplitEvents[static_cast<size_t>(L->Line)] = S;
                FReinsertQueue.push_back(L);
            } else {
                // Ends here (or, within the tolerance of the double variant,
                // no longer runs through the event): dropped.
                L->Line = -1;
                FLineNodeHeap->DisposeElement(L);
            }
            L = Following;
        }
        return true;
    }

    void HandleEvent()
    {
        FRunTop = nullptr;
        FRunBottom = nullptr;
        bool Inserted = false;
        auto Insert = [&](PLineNode L) {
            L->Next = nullptr;
            if (!Inserted) {
                PTreeNode N = nullptr;
                if (!FStatusTree->AddNode(L, N))
                    Chain(N, L);
                FRunTop = N;
                FRunBottom = N;
                Inserted = true;
            } else {
                InsertLine(L);
            }
        };
        if (FCurrentEvent->Id >= 0) {
            PLineNode L = FLinesByStartPoint[static_cast<size_t>(FCurrentEvent->Id)];
            FLinesByStartPoint[static_cast<size_t>(FCurrentEvent->Id)] = nullptr;
            while (L != nullptr) {
                PLineNode Following = L->Next;
                Insert(L);
                L = Following;
            }
        }
        for (PLineNode L : FReinsertQueue)
            Insert(L);
        FReinsertQueue.clear();
        if (!Inserted) {
            if (FEntryAbove != nullptr && FEntryBelow != nullptr)
                TestIntersection(EntryLine(FEntryBelow), EntryLine(FEntryAbove));
            return;
        }
        FEntryAbove = FStatusTree->Next(FRunTop);
        FEntryBelow = FStatusTree->Prev(FRunBottom);
        if (FEntryAbove != nullptr)
            TestIntersection(EntryLine(FEntryAbove), EntryLine(FRunTop));
        if (FEntryBelow != nullptr)
            TestIntersection(EntryLine(FEntryBelow), EntryLine(FRunBottom));
    }

    // Lines on one another share one entry: the line that ends first (by x)
    // heads the chain.
    void Chain(PTreeNode Entry, PLineNode L)
    {
        PLineNode Head = Ln(Entry->Element);
        if (CompareNumbers(LD(L->Line)->SecondEnd->x, LD(Head->Line)->SecondEnd->x) < 0) {
            L->Next = Head;
            Entry->Element = L;
        } else {
            L->Next = Head->Next;
            Head->Next = L;
        }
    }

    void InsertLine(PLineNode L)
    {
        PTreeNode N = nullptr;
        if (!FStatusTree->AddNode(L, N)) {
            Chain(N, L);
            return;
        }
        if (FStatusTree->Next(FRunTop) == N)
            FRunTop = N;
        else if (FStatusTree->Prev(FRunBottom) == N)
            FRunBottom = N;
    }

    void AddIntersectionPoints()
    {
        for (PEventListNode N : FNewCrossings) {
            PEvent E = N->Event;
            PPoint P = FGraph->NewPointRecord();
            P->x = E->X; // the exact variant's graph point takes the event's rationals over
            P->y = E->Y;
            PPoint Existing = nullptr;
            if (!FGraph->InsertPoint(P, Existing)) {
                FGraph->DisposePointRecord(P);
                E->Id = Existing->Identifier;
            } else {
                E->Id = FGraph->EnterPoint(P, -1);
            }
        }
        FNewCrossings.clear();
    }

    // Pieces run from the second towards the first end of the cut line.
    void SplitLines()
    {
        for (int32_t Id = static_cast<int32_t>(FSplitEvents.size()) - 1; Id >= 0; --Id) {
            PEventListNode Split = FSplitEvents[static_cast<size_t>(Id)];
            if (Split == nullptr || !FGraph->IsLineUsed(Id))
                continue;
            PLineData D = LD(Id);
            const int32_t First = D->FirstEnd->Identifier;
            const int32_t Second = D->SecondEnd->Identifier;
            const int32_t Data = FGraph->GetLineData(Id);
            FGraph->RemoveLine(Id);
            int32_t Previous = Second;
            for (PEventListNode S = Split; S != nullptr; S = S->Next) {
                const int32_t P = S->Event->Id;
                if (P != Previous) {
                    AddPiece(Previous, P, Data);
                    Previous = P;
                }
            }
            if (First != Previous)
                AddPiece(Previous, First, Data);
            FSplitEvents[static_cast<size_t>(Id)] = nullptr;
        }
    }

    // An equal existing line wins: that is how overlapping lines end as one.
    void AddPiece(int32_t From, int32_t To, int32_t Data)
    {
        PLine L = FGraph->NewLineRecord();
        L->FirstPoint = From;
        L->SecondPoint = To;
        PLine Existing = nullptr;
        if (!FGraph->InsertLine(L, Existing)) {
            FGraph->DisposeLineRecord(L);
            return;
        }
        FGraph->EnterLine(L, Data);
    }

    std::unique_ptr<TEventHeap> FEventHeap;
    std::unique_ptr<TEventListNodeHeap> FEventListNodeHeap;
    std::unique_ptr<TLSIlineListNodeHeap> FLineNodeHeap;
    std::unique_ptr<TPointerRBTree> FEventTree;
    std::unique_ptr<TPointerRBTree> FStatusTree;
    std::vector<PEvent> FEventsByPoint;
    std::vector<PEventListNode> FNewCrossings;
    std::vector<PLineNode> FLinesByStartPoint;
    std::vector<PLineNode> FReinsertQueue;
    std::vector<PEventListNode> FSplitEvents;
    PTreeNode FRunTop = nullptr;
    PTreeNode FEntryAbove = nullptr;
    PTreeNode FRunBottom = nullptr;
    PTreeNode FEntryBelow = nullptr;
};
