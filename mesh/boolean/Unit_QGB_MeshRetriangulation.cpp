#include "mesh/boolean/Unit_QGB_MeshRetriangulation.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/boolean/Unit_QGB_LineIntersection.h"
#include "mesh/boolean/Unit_QGB_PlanarPatchGraph.h"

namespace {

const TMPQNumber& Coordinate(const TQGB_BooleanPoint* P, int32_t Axis)
{
    return Axis == 0 ? P->x : (Axis == 1 ? P->y : P->z);
}

int32_t NodeCoordinate(const TIntegerNode* N, int32_t Axis)
{
    return Axis == 0 ? N->X : (Axis == 1 ? N->Y : N->Z);
}

TQGB_BooleanPoint* StartNodeOf(const TQGB_SelfIntersectionInfo* I)
{
    return static_cast<TQGB_BooleanPoint*>(I->StartNode);
}

TQGB_BooleanPoint* EndNodeOf(const TQGB_SelfIntersectionInfo* I)
{
    return static_cast<TQGB_BooleanPoint*>(I->EndNode);
}

int64_t NormalComponent(const TIntegerFace* F, int32_t Axis)
{
    const TInt64Vector n = IntegerFaceNormal(F);
    return Axis == 0 ? n.x : (Axis == 1 ? n.y : n.z);
}

// The axis along which the edge's ends differ most: points on its line are
// ordered along it.
int32_t EdgeAxis(const TIntegerEdge* Edge)
{
    int32_t axis = 0;
    int32_t best = -1;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t d = std::abs(NodeCoordinate(Edge->Node1, k) - NodeCoordinate(Edge->Node2, k));
        if (d > best) {
            best = d;
            axis = k;
        }
    }
    return axis;
}

// Progress every 1000 items within the current interval.
void Step(TProgressHandler& P, int32_t I, int32_t N)
{
    if (N > 0)
        P.SetProgress(static_cast<int32_t>(int64_t(I) * 100 / N), "");
}

} // namespace

TQGB_MeshRetriangulation::TQGB_MeshRetriangulation(TGMPLibrary* AGMP, TQGB_SelfIntersectionContainer* AContainer,
                                                   TIntegerMesh* AMesh, TXMLNode* ADebug,
                                                   const TProgressCallback& AProgress, TCancelQuery ACancel)
    : FContainer(AContainer), FMesh(AMesh), FPredicates(AGMP), FGMP(AGMP), FCancel(std::move(ACancel))
{
    TProgressHandler progress(AProgress);
    FProgress = &progress;
    FRationals = std::make_unique<TMPQBuffer>(FGMP, 64);
    for (PMPQ_Struct& q : FScratch)
        q = FRationals->Allocate();
    const int32_t faces = FMesh->FaceCount(), edges = FMesh->EdgeCount(), nodes = FMesh->NodeCount();
    TQGB_PlanarPatching* patching = FContainer->PlanarPatching();
    const int32_t infos = FContainer->InfoCount(), touches = FContainer->TouchPointCount();

    // 1: the boolean mesh, the maps, every record with its two faces, every
    // node as a point.
    progress.PushInterval(10);
    FBooleanMesh = std::make_unique<TQGB_BooleanMesh>(FGMP, FMesh);
    FFaceCrossings.assign(static_cast<size_t>(faces), nullptr);
    FEdgeCrossPoints.assign(static_cast<size_t>(edges), nullptr);
    FNodeMap.assign(static_cast<size_t>(nodes), nullptr);
    FEdgePieces.assign(static_cast<size_t>(edges), TEdgeEntry{nullptr, nullptr});
    for (int32_t i = 0; i < infos; ++i) {
        TQGB_SelfIntersectionInfo* info = FContainer->GetInfo(i);
        info->CrossPoints = nullptr;
        info->Chain = nullptr;
        RegisterFaceCrossing(info, info->FaceA);
        RegisterFaceCrossing(info, info->FaceB);
    }
    for (int32_t i = 0; i < nodes; ++i) {
        const TIntegerNode* n = FMesh->GetNode(i);
        FNodeMap[static_cast<size_t>(i)] = FBooleanMesh->AddIntegerPoint(n->X, n->Y, n->Z);
    }
    Check();
    progress.PopInterval();

    // 2: the ends of every record and every touch point as points.
    progress.PushInterval(30);
    for (int32_t i = 0; i < infos; ++i) {
        TQGB_SelfIntersectionInfo* info = FContainer->GetInfo(i);
        info->StartNode = CrossingPointOf(info->StartPoint);
        info->EndNode = CrossingPointOf(info->EndPoint);
        if (i % 1000 == 999) {
            Step(progress, i, infos);
            Check();
        }
    }
    for (int32_t i = 0; i < touches; ++i) {
        TQGB_SelfIntersectionTouchPointInfo* t = FContainer->GetTouchPoint(i);
        t->Node = CrossingPointOf(t->Point);
    }
    Check();
    progress.PopInterval();

    // 3: the record ends on their edges.
    progress.PushInterval(40);
    for (int32_t i = 0; i < infos; ++i) {
        TQGB_SelfIntersectionInfo* info = FContainer->GetInfo(i);
        RegisterEdgeCrossPoint(info->StartPoint.Edge, &info->StartPoint, StartNodeOf(info));
        RegisterEdgeCrossPoint(info->StartEdge2, &info->StartPoint, StartNodeOf(info));
        RegisterEdgeCrossPoint(info->EndPoint.Edge, &info->EndPoint, EndNodeOf(info));
        RegisterEdgeCrossPoint(info->EndEdge2, &info->EndPoint, EndNodeOf(info));
        if (i % 1000 == 999) {
            Step(progress, i, infos);
            Check();
        }
    }
    Check();
    progress.PopInterval();

    // 4: region outlines split against each other and against the crossing
    // segments; touch points and segments along face edges onto those edges.
    progress.PushInterval(50);
    // One tester serves every region and then every face: each has its own
    // scratch rationals and predicate counters to set up.
    FTester = std::make_unique<TQGB_LineIntersectionTester>(FGMP, FBooleanMesh.get());
    FTester->OnIntersection = [this](TQGB_BooleanPoint* P, void* D, int32_t T) { OnIntersection(P, D, T); };
    for (int32_t i = 0; i < faces; ++i)
        if (IntegerFaceIsLive(FMesh->GetFace(i)))
            FMesh->GetFace(i)->Tag = 0;
    if (patching != nullptr)
        for (int32_t r = 0; r < patching->RegionCount(); ++r) {
            SplitRegionBoundary(patching->GetRegion(r), r + 1);
            Check();
        }
    for (int32_t i = 0; i < touches; ++i) {
        TQGB_SelfIntersectionTouchPointInfo* t = FContainer->GetTouchPoint(i);
        auto* node = static_cast<TQGB_BooleanPoint*>(t->Node);
        if (TIntegerEdge* e = AttachTouchPoint(node, t->Face))
            RegisterEdgeCrossPoint(e, nullptr, node);
    }
    FOnFaceEdge.assign(static_cast<size_t>(infos), 0);
    // A chain of a pair that lies on an edge of one of its own faces stands
    // for that edge there (see RetriangulateSingleFace): the edge is one
    // more segment on the chain's line.
    std::vector<uint8_t> paired;
    if (!FOverlapChains.empty()) {
        paired.assign(static_cast<size_t>(infos), 0);
        for (auto [e, info] : FOverlapChains)
            paired[static_cast<size_t>(info->Index)] = 1;
    }
    for (int32_t i = 0; i < infos; ++i) {
        TQGB_SelfIntersectionInfo* info = FContainer->GetInfo(i);
        for (TIntegerFace* f : {info->FaceA, info->FaceB})
            if (TIntegerEdge* e = AttachCrossingSegment(info, f)) {
                RegisterEdgeCrossPoint(e, &info->StartPoint, StartNodeOf(info));
                RegisterEdgeCrossPoint(e, &info->EndPoint, EndNodeOf(info));
                if (info->StartNode != info->EndNode) {
                    FOnFaceEdge[static_cast<size_t>(i)] |= f == info->FaceA ? 1 : 2;
                    if (!paired.empty() && paired[static_cast<size_t>(i)] != 0)
                        FOverlapChains.emplace_back(e, info);
                }
            }
        if (i % 1000 == 999) {
            Step(progress, i, infos);
            Check();
        }
    }
    Check();
    progress.PopInterval();

    // Where an operand touches itself along an edge, the four faces there
    // have an edge each, and a chain that ends on one of them gives its
    // point to that edge alone; the faces across, on the twin edges, must
    // be cut there too, or the surface opens along the touch.
    for (const auto& twins : IntegerMeshLoneTwinEdges(*FMesh))
        FOverlapEdges.push_back(twins);
    // 5: every integer edge into its pieces, but the edges of the pairs on
    // one line, which wait for the chains' crossing points.
    progress.PushInterval(60);
    std::vector<uint8_t> waiting;
    if (!FOverlapEdges.empty() || !FOverlapChains.empty()) {
        waiting.assign(static_cast<size_t>(edges), 0);
        for (auto [a, b] : FOverlapEdges)
            waiting[static_cast<size_t>(a->Index)] = waiting[static_cast<size_t>(b->Index)] = 1;
        for (auto [e, info] : FOverlapChains)
            waiting[static_cast<size_t>(e->Index)] = 1;
    }
    for (int32_t i = 0; i < edges; ++i) {
        if (waiting.empty() || waiting[static_cast<size_t>(i)] == 0)
            SplitEdge(FMesh->GetEdge(i));
        if (i % 1000 == 999) {
            Step(progress, i, edges);
            Check();
        }
    }
    Check();
    progress.PopInterval();

    // 6: crossing segments against each other inside each face and region.
    progress.PushInterval(70);
    IntersectCrossingSegments();
    if (!waiting.empty()) {
        ShareOverlapPoints();
        for (int32_t i = 0; i < edges; ++i)
            if (waiting[static_cast<size_t>(i)] != 0)
                SplitEdge(FMesh->GetEdge(i));
        FOverlapEdges = {};
        FOverlapChains = {};
    }
    FNodeMap.clear();
    FNodeMap.shrink_to_fit();
    progress.PopInterval();

    // 7: the chains.
    progress.PushInterval(80);
    for (int32_t i = 0; i < infos; ++i) {
        BuildCrossingChain(FContainer->GetInfo(i));
        if (i % 1000 == 999) {
            Step(progress, i, infos);
            Check();
        }
    }
    progress.PopInterval();

    // 8: the faces outside every region.
    progress.PushInterval(90);
    FPointIds.assign(static_cast<size_t>(FBooleanMesh->PointCount()), -1);
    FTria = std::make_unique<TRTria>(FGMP);
    for (int32_t i = 0; i < faces; ++i) {
        TIntegerFace* f = FMesh->GetFace(i);
        if (IntegerFaceIsLive(f) && (patching == nullptr || !patching->FaceInRegion(f)))
            RetriangulateSingleFace(f, ADebug);
        if (i % 1000 == 999) {
            Step(progress, i, faces);
            Check();
        }
    }
    progress.PopInterval();

    // 9: the regions.
    progress.PushInterval(100);
    // Only the regions tag faces; without one every tag is still 0.
    if (patching != nullptr && patching->RegionCount() > 0) {
        for (int32_t i = 0; i < faces; ++i)
            if (IntegerFaceIsLive(FMesh->GetFace(i)))
                FMesh->GetFace(i)->Tag = 0;
        for (int32_t r = 0; r < patching->RegionCount(); ++r) {
            RetriangulatePlanarRegion(patching->GetRegion(r), r + 1, ADebug);
            Step(progress, r + 1, patching->RegionCount());
            Check();
        }
        for (int32_t i = 0; i < faces; ++i)
            if (IntegerFaceIsLive(FMesh->GetFace(i)))
                FMesh->GetFace(i)->Tag = 0;
    }
    progress.PopInterval();
    progress.Finish();
    FProgress = nullptr;

    FTria.reset();
    FPointIds = {};
    FSegmentSlots = {};
    FOnFaceEdge = {};
    FFaceCrossings = {};
    FCrossedFaces = {};
    FCrossingPoints = {};
    FEdgeCrossPoints = {};
    FEdgePieces = {};
    FFaceEntries.Clear();
    FEdgePointEntries.Clear();
    FEdgeEntries.Clear();
    FCrossPointEntries.Clear();
}

TQGB_MeshRetriangulation::~TQGB_MeshRetriangulation() = default;

void TQGB_MeshRetriangulation::Check()
{
    if (FCancel && FCancel())
        throw ECalculationTerminated();
}

void TQGB_MeshRetriangulation::Failed(const std::string& Message)
{
    if (FFailedCount == 0)
        FFirstFailure = Message;
    ++FFailedCount;
}

// Most crossing ends and nearly every touch point lie on a node of the
// mesh, whose point is already known; only the others need rationals and a
// dictionary search. Points being unique, both ways give the same point.
TQGB_BooleanPoint* TQGB_MeshRetriangulation::CrossingPointOf(const TIntegerEdgePoint& Point)
{
    if (Point.Numerator == 0)
        return FNodeMap[static_cast<size_t>(Point.FromNode->Index)];
    if (Point.Numerator == Point.Denominator)
        return FNodeMap[static_cast<size_t>(Point.ToNode->Index)];
    // A crossing of an edge ends the records of both faces along it: the
    // second one finds the point by its place on the edge instead of
    // building its rationals again to look it up.
    const TIntegerEdge* e = Point.Edge;
    if (e == nullptr || (Point.FromNode != e->Node1 && Point.FromNode != e->Node2))
        return FBooleanMesh->AddCrossingPoint(Point);
    int64_t num = Point.FromNode == e->Node1 ? Point.Numerator : Point.Denominator - Point.Numerator;
    int64_t den = Point.Denominator;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const int64_t g = std::gcd(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
    auto [it, added] = FCrossingPoints.try_emplace(TEdgePlace{e->Index, num, den}, nullptr);
    if (added)
        it->second = FBooleanMesh->AddCrossingPoint(Point);
    return it->second;
}

// ---- registration -------------------------------------------------------------

void TQGB_MeshRetriangulation::RegisterFaceCrossing(TQGB_SelfIntersectionInfo* Info, TIntegerFace* Face)
{
    TFaceEntry*& head = FFaceCrossings[static_cast<size_t>(Face->Index)];
    if (head == nullptr)
        FCrossedFaces.push_back(Face->Index);
    head = FFaceEntries.Add({Info, head});
}

void TQGB_MeshRetriangulation::RegisterEdgeCrossPoint(TIntegerEdge* Edge, const TIntegerEdgePoint* Point,
                                                      TQGB_BooleanPoint* Node)
{
    if (Edge == nullptr)
        return;
    TEdgePointEntry*& head = FEdgeCrossPoints[static_cast<size_t>(Edge->Index)];
    head = FEdgePointEntries.Add({Point, Node, head});
}

void TQGB_MeshRetriangulation::RegisterEdgePiece(TIntegerEdge* Edge, TQGB_BooleanEdge* Piece)
{
    // Nearly every edge stays one piece, and its entry is the head itself.
    TEdgeEntry& head = FEdgePieces[static_cast<size_t>(Edge->Index)];
    if (head.Edge != nullptr)
        head.Next = FEdgeEntries.Add(head);
    head.Edge = Piece;
}

void TQGB_MeshRetriangulation::CollectFaceCrossings(TIntegerFace* Face, std::vector<TQGB_SelfIntersectionInfo*>& List)
{
    for (TFaceEntry* e = FFaceCrossings[static_cast<size_t>(Face->Index)]; e != nullptr; e = e->Next)
        List.push_back(e->Info);
}

// ---- point tests --------------------------------------------------------------

// The face's corners go into the scratch rationals once per test, not once
// per orientation; a point's rational coordinates are read where they are,
// and every enclosure once per test: reading one from a rational's limbs
// costs more than the filtered sign itself.
void TQGB_MeshRetriangulation::LoadCorners(TIntegerFace* Face, int32_t Axis)
{
    TIntegerNode* n[3];
    IntegerFaceNodes(Face, n[0], n[1], n[2]);
    const int32_t u = (Axis + 1) % 3, v = (Axis + 2) % 3;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t cu = NodeCoordinate(n[k], u), cv = NodeCoordinate(n[k], v);
        FGMP->MPQ_set_si(FScratch[2 * k], cu, 1);
        FGMP->MPQ_set_si(FScratch[2 * k + 1], cv, 1);
        FCornerIntervals[2 * k] = {double(cu), double(cu)};
        FCornerIntervals[2 * k + 1] = {double(cv), double(cv)};
        FCorners[k] = FNodeMap.empty() ? nullptr : FNodeMap[static_cast<size_t>(n[k]->Index)];
    }
}

TQGB_MeshRetriangulation::TProjectedPoint TQGB_MeshRetriangulation::Projected(const TQGB_BooleanPoint* P,
                                                                             int32_t Axis, int32_t Slot)
{
    TProjectedPoint r;
    for (int32_t i = 0; i < 2; ++i) {
        const TMPQNumber& c = Coordinate(P, (Axis + 1 + i) % 3);
        const TMPQ_Struct*& q = i == 0 ? r.U : r.V;
        TExactInterval& iv = i == 0 ? r.IU : r.IV;
        if (c.Exact != nullptr) {
            q = c.Exact;
            iv = MPQToInterval(c.Exact);
        } else {
            FGMP->MPQ_set_si(FScratch[Slot + i], c.Floor, 1);
            q = FScratch[Slot + i];
            iv = {double(c.Floor), double(c.Floor)};
        }
    }
    return r;
}

int32_t TQGB_MeshRetriangulation::CornerOrientation(int32_t I, int32_t J, const TQGB_BooleanPoint* P,
                                                    const TProjectedPoint& Q)
{
    // A corner is on the lines through it, and the filter cannot tell that
    // sign from zero.
    if (P != nullptr && (P == FCorners[I] || P == FCorners[J]))
        return 0;
    return FPredicates.Orientation(FScratch[2 * I], FScratch[2 * I + 1], FScratch[2 * J], FScratch[2 * J + 1], Q.U,
                                   Q.V, FCornerIntervals[2 * I], FCornerIntervals[2 * I + 1],
                                   FCornerIntervals[2 * J], FCornerIntervals[2 * J + 1], Q.IU, Q.IV);
}

TQGB_MeshRetriangulationNodePosition TQGB_MeshRetriangulation::PointInFace(TQGB_BooleanPoint* Point,
                                                                           TIntegerFace* Face, int32_t Axis)
{
    LoadCorners(Face, Axis);
    const TProjectedPoint p = Projected(Point, Axis, 6);
    const int32_t o1 = CornerOrientation(0, 1, Point, p);
    const int32_t o2 = CornerOrientation(1, 2, Point, p);
    const int32_t o3 = CornerOrientation(2, 0, Point, p);
    if (o1 != 0 && o1 == o2 && o2 == o3)
        return npInsideFace;
    if (o3 == 0 && o1 == 0)
        return npOnNode1;
    if (o1 == 0 && o2 == 0)
        return npOnNode2;
    if (o2 == 0 && o3 == 0)
        return npOnNode3;
    if (o1 == 0)
        return npOnEdge1;
    if (o2 == 0)
        return npOnEdge2;
    if (o3 == 0)
        return npOnEdge3;
    return npOutsideFace;
}

bool TQGB_MeshRetriangulation::SegmentNotOnFaceEdge(TQGB_BooleanPoint* A, TQGB_BooleanPoint* B, TIntegerFace* Face,
                                                    int32_t Axis, int32_t& EdgeNumber)
{
    EdgeNumber = SegmentOnFaceEdgeLine(A, B, Face, Axis, 0, 0);
    return EdgeNumber == 0;
}

int32_t TQGB_MeshRetriangulation::SegmentOnFaceEdgeLine(TQGB_BooleanPoint* A, TQGB_BooleanPoint* B,
                                                        TIntegerFace* Face, int32_t Axis, uint32_t OnLineA,
                                                        uint32_t OnLineB)
{
    LoadCorners(Face, Axis);
    const TProjectedPoint a = Projected(A, Axis, 6);
    const TProjectedPoint b = Projected(B, Axis, 8);
    for (int32_t k = 0; k < 3; ++k)
        if (((OnLineA >> k) & 1) != 0 || CornerOrientation(k, (k + 1) % 3, A, a) == 0)
            if (((OnLineB >> k) & 1) != 0 || CornerOrientation(k, (k + 1) % 3, B, b) == 0)
                return k + 1;
    return 0;
}

TIntegerEdge* TQGB_MeshRetriangulation::AttachTouchPoint(TQGB_BooleanPoint* Node, TIntegerFace* Face)
{
    // A corner of the face is on no edge's interior.
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(Face, n1, n2, n3);
    if (Node == FNodeMap[static_cast<size_t>(n1->Index)] || Node == FNodeMap[static_cast<size_t>(n2->Index)] ||
        Node == FNodeMap[static_cast<size_t>(n3->Index)])
        return nullptr;
    switch (PointInFace(Node, Face, IntegerFaceDominantAxis(Face))) {
    case npOnEdge1:
        return Face->Edge1;
    case npOnEdge2:
        return Face->Edge2;
    case npOnEdge3:
        return Face->Edge3;
    default:
        return nullptr;
    }
}

TIntegerEdge* TQGB_MeshRetriangulation::AttachCrossingSegment(TQGB_SelfIntersectionInfo* Info, TIntegerFace* Face)
{
    TQGB_BooleanPoint* a = StartNodeOf(Info);
    TQGB_BooleanPoint* b = EndNodeOf(Info);
    if (a == b)
        return AttachTouchPoint(a, Face);
    // An end found on an edge of this face is on that edge's line: the
    // search says so exactly, and the filter could not tell that zero.
    TIntegerEdge* const faceEdges[3] = {Face->Edge1, Face->Edge2, Face->Edge3};
    TIntegerNode* n[3];
    IntegerFaceNodes(Face, n[0], n[1], n[2]);
    auto onLines = [&](const TIntegerEdge* E1, const TIntegerEdge* E2) {
        uint32_t m = 0;
        for (uint32_t k = 0; k < 3; ++k)
            if (faceEdges[k] != nullptr && (faceEdges[k] == E1 || faceEdges[k] == E2) &&
                IntegerEdgeConnects(faceEdges[k], n[k], n[(k + 1) % 3]))
                m |= 1u << k;
        return m;
    };
    const int32_t k = SegmentOnFaceEdgeLine(a, b, Face, IntegerFaceDominantAxis(Face),
                                            onLines(Info->StartPoint.Edge, Info->StartEdge2),
                                            onLines(Info->EndPoint.Edge, Info->EndEdge2));
    return k == 0 ? nullptr : faceEdges[k - 1];
}

// ---- splitting ------------------------------------------------------------------

void TQGB_MeshRetriangulation::OnIntersection(TQGB_BooleanPoint* Point, void* Data, int32_t DataType)
{
    if (Data == nullptr)
        return;
    if (DataType == 1) {
        auto* info = static_cast<TQGB_SelfIntersectionInfo*>(Data);
        info->CrossPoints = FCrossPointEntries.Add({Point, static_cast<TPointEntry*>(info->CrossPoints)});
    } else if (DataType == 2) {
        RegisterEdgeCrossPoint(static_cast<TIntegerEdge*>(Data), nullptr, Point);
    }
}

void TQGB_MeshRetriangulation::SplitRegionBoundary(TQGB_PlaneIdentificationRegion* Region, int32_t TagValue)
{
    TQGB_LineIntersectionTester& tester = *FTester;
    const int32_t axis = DominantAxis(Region->Plane.A, Region->Plane.B, Region->Plane.C);
    std::vector<TIntegerEdge*> edges;
    FContainer->PlanarPatching()->CollectBoundaryEdges(Region, edges, TagValue);
    // By index, not address: the order of the tests decides the order in
    // which new crossing points are numbered.
    std::sort(edges.begin(), edges.end(), [](const TIntegerEdge* A, const TIntegerEdge* B) { return A->Index < B->Index; });
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    auto node = [this](const TIntegerNode* N) { return FNodeMap[static_cast<size_t>(N->Index)]; };
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size(); ++j) {
            tester.TestSegments(node(edges[i]->Node1), node(edges[i]->Node2), node(edges[j]->Node1),
                                node(edges[j]->Node2), edges[i], 2, edges[j], 2, axis);
            if (tester.CollinearOverlap())
                FOverlapEdges.emplace_back(edges[i], edges[j]);
        }
    for (auto* entry = Region->FirstEntry; entry != nullptr; entry = entry->Next)
        for (TFaceEntry* c = FFaceCrossings[static_cast<size_t>(entry->Face->Index)]; c != nullptr; c = c->Next)
            for (TIntegerEdge* e : edges) {
                tester.TestSegments(node(e->Node1), node(e->Node2), StartNodeOf(c->Info), EndNodeOf(c->Info), e, 2,
                                    c->Info, 1, axis);
                if (tester.CollinearOverlap())
                    FOverlapChains.emplace_back(e, c->Info);
            }
}

// The tester reports only the ends of one segment inside the other. An edge
// also carries points inside it that come from elsewhere: the ends of
// crossings of its faces, touch points, a point where its twin (an edge
// with the same ends, where an operand touches itself) was crossed; and a
// chain gets points where other faces' chains cross it. The segments lying
// on one line must be cut at all of them; every piece and chain is shared
// by the faces on both of its sides, so cutting them before any is built
// keeps those faces matching. Runs once the chains have all their crossing
// points, before the edges of the pairs are cut into pieces and before the
// chains are built: chains give their points to edges, edges to their
// twins, and edges to the chains along them.
void TQGB_MeshRetriangulation::ShareOverlapPoints()
{
    PMPQ_Struct q = FScratch[0], lo = FScratch[1], hi = FScratch[2];
    auto inside = [&] {
        const int32_t a = FPredicates.Compare(q, lo), b = FPredicates.Compare(q, hi);
        return a != 0 && b != 0 && a != b;
    };
    auto pointOf = [&](TEdgePointEntry* E) {
        if (E->Point == nullptr)
            E->Point = FBooleanMesh->AddCrossingPoint(*E->CrossPoint);
        return E->Point;
    };
    auto edgeSpan = [&](const TIntegerEdge* E, int32_t Axis) {
        FGMP->MPQ_set_si(lo, NodeCoordinate(E->Node1, Axis), 1);
        FGMP->MPQ_set_si(hi, NodeCoordinate(E->Node2, Axis), 1);
    };
    // The chain is on the edge's line and longer than a point, so it is
    // ordered along the edge's axis too.
    auto chainSpan = [&](const TQGB_SelfIntersectionInfo* I, int32_t Axis) {
        FGMP->NumberToMPQ(Coordinate(StartNodeOf(I), Axis), lo);
        FGMP->NumberToMPQ(Coordinate(EndNodeOf(I), Axis), hi);
    };
    // Which points each edge (keyed by twice its index) and chain (twice
    // its index plus one) has, learnt when it is first given one: the lists
    // of a line of many segments would otherwise grow with every pass.
    std::unordered_set<uint64_t> has;
    std::unordered_set<int64_t> known;
    auto key = [](int64_t Target, const TQGB_BooleanPoint* P) { return uint64_t(Target) << 32 | uint32_t(P->Index); };
    auto learnEdge = [&](TIntegerEdge* E) {
        if (!known.insert(int64_t(E->Index) * 2).second)
            return;
        for (TEdgePointEntry* e = FEdgeCrossPoints[static_cast<size_t>(E->Index)]; e != nullptr; e = e->Next)
            has.insert(key(int64_t(E->Index) * 2, pointOf(e)));
    };
    auto learnChain = [&](TQGB_SelfIntersectionInfo* I) {
        if (!known.insert(int64_t(I->Index) * 2 + 1).second)
            return;
        for (auto* p = static_cast<TPointEntry*>(I->CrossPoints); p != nullptr; p = p->Next)
            has.insert(key(int64_t(I->Index) * 2 + 1, p->Point));
    };
    auto giveEdge = [&](TIntegerEdge* E, TQGB_BooleanPoint* P, int32_t Axis) {
        learnEdge(E);
        if (has.count(key(int64_t(E->Index) * 2, P)) != 0)
            return;
        FGMP->NumberToMPQ(Coordinate(P, Axis), q);
        if (!inside())
            return;
        has.insert(key(int64_t(E->Index) * 2, P));
        RegisterEdgeCrossPoint(E, nullptr, P);
    };
    // Twice: a point can go from a chain to an edge, on to its twin, to a
    // chain along that, and to the edge that chain stands for.
    for (int32_t round = 0; round < 2; ++round) {
        for (auto [edge, info] : FOverlapChains) {
            const int32_t axis = EdgeAxis(edge);
            edgeSpan(edge, axis);
            for (auto* p = static_cast<TPointEntry*>(info->CrossPoints); p != nullptr; p = p->Next)
                giveEdge(edge, p->Point, axis);
        }
        for (auto [a, b] : FOverlapEdges)
            for (int32_t d = 0; d < 2; ++d) {
                TIntegerEdge* from = d == 0 ? a : b;
                TIntegerEdge* to = d == 0 ? b : a;
                const int32_t axis = EdgeAxis(to);
                edgeSpan(to, axis);
                // New entries go in at the head: the walk sees only the old.
                for (TEdgePointEntry* e = FEdgeCrossPoints[static_cast<size_t>(from->Index)]; e != nullptr; e = e->Next)
                    giveEdge(to, pointOf(e), axis);
            }
        for (auto [edge, info] : FOverlapChains) {
            const int32_t axis = EdgeAxis(edge);
            chainSpan(info, axis);
            learnChain(info);
            for (TEdgePointEntry* e = FEdgeCrossPoints[static_cast<size_t>(edge->Index)]; e != nullptr; e = e->Next) {
                TQGB_BooleanPoint* p = pointOf(e);
                if (has.count(key(int64_t(info->Index) * 2 + 1, p)) != 0)
                    continue;
                FGMP->NumberToMPQ(Coordinate(p, axis), q);
                if (!inside())
                    continue;
                has.insert(key(int64_t(info->Index) * 2 + 1, p));
                info->CrossPoints = FCrossPointEntries.Add({p, static_cast<TPointEntry*>(info->CrossPoints)});
            }
        }
    }
}

void TQGB_MeshRetriangulation::SplitEdge(TIntegerEdge* Edge)
{
    if (!IntegerEdgeIsLive(Edge))
        return;
    TQGB_BooleanPoint* a = FNodeMap[static_cast<size_t>(Edge->Node1->Index)];
    TQGB_BooleanPoint* b = FNodeMap[static_cast<size_t>(Edge->Node2->Index)];
    TEdgePointEntry* entries = FEdgeCrossPoints[static_cast<size_t>(Edge->Index)];
    if (entries == nullptr) {
        if (a != b) {
            TQGB_BooleanEdge* e = FBooleanMesh->GetOrAddEdge(a, b);
            e->IntegerEdge = Edge;
            RegisterEdgePiece(Edge, e);
        }
        return;
    }
    // Every item becomes its point first: points are unique by their exact
    // coordinates, so items with one key along the edge are one point.
    const int32_t axis = EdgeAxis(Edge);
    std::vector<TQGB_BooleanPoint*>& points = FPointList;
    points.assign({a, b});
    for (TEdgePointEntry* e = entries; e != nullptr; e = e->Next) {
        if (e->Point == nullptr)
            e->Point = FBooleanMesh->AddCrossingPoint(*e->CrossPoint);
        points.push_back(e->Point);
    }
    std::sort(points.begin(), points.end(), [&](TQGB_BooleanPoint* p, TQGB_BooleanPoint* q) {
        return FPredicates.CompareNumbers(Coordinate(p, axis), Coordinate(q, axis)) < 0;
    });
    TQGB_BooleanPoint* last = nullptr;
    for (TQGB_BooleanPoint* p : points) {
        if (last != nullptr && FPredicates.CompareNumbers(Coordinate(p, axis), Coordinate(last, axis)) == 0)
            continue;
        if (last != nullptr) {
            TQGB_BooleanEdge* e = FBooleanMesh->GetOrAddEdge(last, p);
            e->IntegerEdge = Edge;
            RegisterEdgePiece(Edge, e);
        }
        last = p;
    }
}

void TQGB_MeshRetriangulation::IntersectSegmentList(std::vector<TQGB_SelfIntersectionInfo*>& List, int32_t Axis)
{
    std::sort(List.begin(), List.end(), [](const TQGB_SelfIntersectionInfo* A, const TQGB_SelfIntersectionInfo* B) {
        return A->Index < B->Index;
    });
    List.erase(std::unique(List.begin(), List.end()), List.end());
    for (size_t i = 0; i < List.size(); ++i)
        for (size_t j = i + 1; j < List.size(); ++j)
            FTester->TestSegments(StartNodeOf(List[i]), EndNodeOf(List[i]), StartNodeOf(List[j]), EndNodeOf(List[j]),
                                  List[i], 1, List[j], 1, Axis);
}

void TQGB_MeshRetriangulation::IntersectCrossingSegments()
{
    TQGB_PlanarPatching* patching = FContainer->PlanarPatching();
    std::vector<TQGB_SelfIntersectionInfo*> list;
    // Only faces that some record crosses, in index order as before: the
    // order of the tests decides the order in which new points are numbered.
    std::sort(FCrossedFaces.begin(), FCrossedFaces.end());
    const int32_t crossed = static_cast<int32_t>(FCrossedFaces.size());
    for (int32_t k = 0; k < crossed; ++k) {
        const int32_t i = FCrossedFaces[static_cast<size_t>(k)];
        TIntegerFace* f = FMesh->GetFace(i);
        if (k % 1000 == 999) {
            Step(*FProgress, k, crossed);
            Check();
        }
        if (!IntegerFaceIsLive(f) || (patching != nullptr && patching->FaceInRegion(f)))
            continue;
        if (FFaceCrossings[static_cast<size_t>(i)] == nullptr || FFaceCrossings[static_cast<size_t>(i)]->Next == nullptr)
            continue;
        list.clear();
        CollectFaceCrossings(f, list);
        IntersectSegmentList(list, IntegerFaceDominantAxis(f));
    }
    if (patching != nullptr)
        for (int32_t r = 0; r < patching->RegionCount(); ++r) {
            TQGB_PlaneIdentificationRegion* region = patching->GetRegion(r);
            list.clear();
            for (auto* e = region->FirstEntry; e != nullptr; e = e->Next)
                CollectFaceCrossings(e->Face, list);
            IntersectSegmentList(list, DominantAxis(region->Plane.A, region->Plane.B, region->Plane.C));
        }
    FTester.reset();
}

void TQGB_MeshRetriangulation::BuildCrossingChain(TQGB_SelfIntersectionInfo* Info)
{
    TQGB_BooleanPoint* s = StartNodeOf(Info);
    TQGB_BooleanPoint* t = EndNodeOf(Info);
    if (s == t)
        return;
    auto push = [&](TQGB_BooleanEdge* e) {
        Info->Chain = FEdgeEntries.Add({e, static_cast<TEdgeEntry*>(Info->Chain)});
    };
    if (Info->CrossPoints == nullptr) {
        push(FBooleanMesh->GetOrAddEdge(s, t));
        return;
    }
    int32_t axis = -1;
    int64_t best = 0;
    for (int32_t k = 0; k < 3; ++k) {
        const int64_t d = std::abs(int64_t(Coordinate(s, k).Floor) - Coordinate(t, k).Floor);
        if (d > best) {
            best = d;
            axis = k;
        }
    }
    if (axis < 0)
        for (int32_t k = 0; k < 3 && axis < 0; ++k)
            if (FPredicates.CompareNumbers(Coordinate(s, k), Coordinate(t, k)) != 0)
                axis = k;
    std::vector<TQGB_BooleanPoint*>& points = FPointList;
    points.assign({s, t});
    for (auto* e = static_cast<TPointEntry*>(Info->CrossPoints); e != nullptr; e = e->Next)
        points.push_back(e->Point);
    std::sort(points.begin(), points.end(), [&](TQGB_BooleanPoint* p, TQGB_BooleanPoint* q) {
        return FPredicates.CompareNumbers(Coordinate(p, axis), Coordinate(q, axis)) < 0;
    });
    TQGB_BooleanPoint* last = nullptr;
    for (TQGB_BooleanPoint* p : points) {
        if (p == last)
            continue;
        if (last != nullptr)
            push(FBooleanMesh->GetOrAddEdge(last, p));
        last = p;
    }
}

// ---- triangulation ----------------------------------------------------------------

int32_t TQGB_MeshRetriangulation::PointId(TQGB_BooleanPoint* P, int32_t Axis)
{
    if (static_cast<size_t>(P->Index) >= FPointIds.size())
        FPointIds.resize(static_cast<size_t>(P->Index) + 1, -1);
    int32_t& id = FPointIds[static_cast<size_t>(P->Index)];
    if (id < 0) {
        // A rational coordinate is handed over where the boolean mesh keeps
        // it (it outlives the triangulator); an integer one gets its own.
        auto coordinate = [&](int32_t K) {
            const TMPQNumber& c = Coordinate(P, K);
            if (c.Exact != nullptr)
                return c.Exact;
            PMPQ_Struct q = FRationals->Allocate();
            FGMP->MPQ_set_si(q, c.Floor, 1);
            return q;
        };
        PMPQ_Struct u = coordinate((Axis + 1) % 3);
        PMPQ_Struct v = coordinate((Axis + 2) % 3);
        id = FTria->AddPoint(u, v, P);
        FUsedPoints.push_back(P->Index);
    }
    return id;
}

// Open addressing over the edge indices of the current face or region, so
// that the set costs what the face holds, not what the mesh holds, and is
// cleared through its used slots.
bool TQGB_MeshRetriangulation::SegmentAdded(int32_t EdgeIndex, bool Add)
{
    if (FSegmentSlots.empty() || (FUsedSegments.size() + 1) * 2 > FSegmentSlots.size()) {
        std::vector<int32_t> old(FSegmentSlots.empty() ? 64 : FSegmentSlots.size() * 2, -1);
        old.swap(FSegmentSlots);
        FUsedSegments.clear();
        for (int32_t e : old)
            if (e >= 0)
                SegmentAdded(e, true);
    }
    const size_t mask = FSegmentSlots.size() - 1;
    size_t i = (static_cast<uint32_t>(EdgeIndex) * 2654435761u) & mask;
    while (FSegmentSlots[i] >= 0) {
        if (FSegmentSlots[i] == EdgeIndex)
            return true;
        i = (i + 1) & mask;
    }
    if (Add) {
        FSegmentSlots[i] = EdgeIndex;
        FUsedSegments.push_back(static_cast<int32_t>(i));
    }
    return false;
}

void TQGB_MeshRetriangulation::AddTriangulatorEdge(TQGB_BooleanEdge* Edge, void* Data, int32_t Axis)
{
    if (SegmentAdded(Edge->Index, false))
        return;
    const int32_t a = PointId(Edge->A, Axis), b = PointId(Edge->B, Axis);
    FTria->AddSegment(a, b, Data);
    SegmentAdded(Edge->Index, true);
}

void TQGB_MeshRetriangulation::ResetTriangulator()
{
    for (int32_t i : FUsedPoints)
        FPointIds[static_cast<size_t>(i)] = -1;
    FUsedPoints.clear();
    for (int32_t i : FUsedSegments)
        FSegmentSlots[static_cast<size_t>(i)] = -1;
    FUsedSegments.clear();
    FTria->Clear();
    // Scratch rationals stay taken; all others go back.
    FRationals->ResetFreeList();
    for (PMPQ_Struct& q : FScratch)
        q = FRationals->Allocate();
}

void TQGB_MeshRetriangulation::RetriangulateSingleFace(TIntegerFace* Face, TXMLNode* Debug)
{
    TEdgeEntry* pieces[3] = {PiecesOf(Face->Edge1), PiecesOf(Face->Edge2), PiecesOf(Face->Edge3)};
    TFaceEntry* crossings = FFaceCrossings[static_cast<size_t>(Face->Index)];
    if (crossings == nullptr && FEdgeCrossPoints[static_cast<size_t>(Face->Edge1->Index)] == nullptr &&
        FEdgeCrossPoints[static_cast<size_t>(Face->Edge2->Index)] == nullptr &&
        FEdgeCrossPoints[static_cast<size_t>(Face->Edge3->Index)] == nullptr) {
        if (pieces[0] == nullptr || pieces[1] == nullptr || pieces[2] == nullptr) {
            Failed("face without edge pieces");
            return;
        }
        FBooleanMesh->AddFace(pieces[0]->Edge, pieces[1]->Edge, nullptr, Face, pieces[2]->Edge);
        return;
    }
    const int32_t axis = IntegerFaceDominantAxis(Face);
    const bool positive = NormalComponent(Face, axis) > 0;
    try {
        for (TEdgeEntry* p : pieces)
            for (; p != nullptr; p = p->Next)
                AddTriangulatorEdge(p->Edge, p->Edge, axis);
        // Every piece of a chain lies on the segment's line: on the line of
        // one of the face's edges exactly when the whole segment does, and
        // then the edge's pieces stand for it.
        for (TFaceEntry* c = crossings; c != nullptr; c = c->Next) {
            const uint8_t side = c->Info->FaceA == Face ? 1 : 2;
            if ((FOnFaceEdge[static_cast<size_t>(c->Info->Index)] & side) != 0)
                continue;
            for (auto* e = static_cast<TEdgeEntry*>(c->Info->Chain); e != nullptr; e = e->Next)
                AddTriangulatorEdge(e->Edge, e->Edge, axis);
        }
        FTria->Triangulate();
        for (int32_t i = 0; i < FTria->TriangleCount(); ++i) {
            PRTriaTriangle t = FTria->GetTriangle(i);
            TQGB_BooleanEdge* be[3];
            PRTriaSegment s[3] = {t->E1, t->E2, t->E3};
            for (int32_t k = 0; k < 3; ++k) {
                if (s[k]->Data == nullptr)
                    s[k]->Data = FBooleanMesh->GetOrAddEdge(static_cast<TQGB_BooleanPoint*>(s[k]->LeftPt->Data),
                                                            static_cast<TQGB_BooleanPoint*>(s[k]->RightPt->Data));
                be[k] = static_cast<TQGB_BooleanEdge*>(s[k]->Data);
            }
            if (positive)
                FBooleanMesh->AddFace(be[2], be[1], nullptr, Face, be[0]);
            else
                FBooleanMesh->AddFace(be[0], be[1], nullptr, Face, be[2]);
        }
    } catch (const ECalculationTerminated&) {
        throw;
    } catch (const std::exception& e) {
        Failed(e.what());
        if (Debug != nullptr) {
            TXMLNode* n = Debug->AddChild("face");
            n->SetIntValue("index", Face->Index);
            FTria->SaveToXML(*n);
        }
    }
    ResetTriangulator();
}

void TQGB_MeshRetriangulation::RetriangulatePlanarRegion(TQGB_PlaneIdentificationRegion* Region, int32_t TagValue,
                                                         TXMLNode* Debug)
{
    TQGB_PlanarPatching* patching = FContainer->PlanarPatching();
    TXMLNode* debug = nullptr;
    if (Debug != nullptr) {
        debug = Debug->AddChild("region");
        patching->SaveToXML(*debug);
    }
    const int32_t axis = DominantAxis(Region->Plane.A, Region->Plane.B, Region->Plane.C);
    const int32_t ua = (axis + 1) % 3, va = (axis + 2) % 3;
    const int32_t normal[3] = {Region->Plane.A, Region->Plane.B, Region->Plane.C};
    const bool positive = normal[axis] > 0;
    TQGB_PlanarPatchGraph graph(patching, FGMP, FBooleanMesh.get(), Region);
    std::vector<TIntegerEdge*> edges;
    patching->CollectBoundaryEdges(Region, edges, TagValue);
    try {
        int32_t minU, minV, maxU, maxV;
        patching->RegionBounds2D(Region, ua, va, minU, minV, maxU, maxV);
        const int32_t frame[4][2] = {{minU - 1, minV - 1}, {minU - 1, maxV + 1}, {maxU + 1, maxV + 1}, {maxU + 1, minV - 1}};
        int32_t ids[4];
        for (int32_t k = 0; k < 4; ++k) {
            PMPQ_Struct u = FRationals->Allocate(), v = FRationals->Allocate();
            FGMP->MPQ_set_si(u, frame[k][0], 1);
            FGMP->MPQ_set_si(v, frame[k][1], 1);
            ids[k] = FTria->AddPoint(u, v, nullptr);
        }
        for (int32_t k = 0; k < 4; ++k)
            FTria->AddSegment(ids[k], ids[(k + 1) % 4], nullptr);
        std::unordered_map<int32_t, TQGB_PlanarPatchEdge*> graphEdges;
        auto barrier = [&](TQGB_BooleanEdge* e) {
            if (graphEdges.count(e->Index) != 0)
                return;
            TQGB_PlanarPatchEdge* g = graph.AddEdge(e, -1);
            graphEdges[e->Index] = g;
            AddTriangulatorEdge(e, g, axis);
            if (debug != nullptr) {
                TXMLNode* n = debug->AddChild("edge");
                n->SetIntValue("index", e->Index);
                n->SetIntValue("node1index", e->A->Index);
                n->SetIntValue("node2index", e->B->Index);
            }
        };
        for (TIntegerEdge* e : edges)
            for (TEdgeEntry* p = PiecesOf(e); p != nullptr; p = p->Next)
                barrier(p->Edge);
        for (auto* entry = Region->FirstEntry; entry != nullptr; entry = entry->Next)
            for (TFaceEntry* c = FFaceCrossings[static_cast<size_t>(entry->Face->Index)]; c != nullptr; c = c->Next)
                for (auto* e = static_cast<TEdgeEntry*>(c->Info->Chain); e != nullptr; e = e->Next)
                    barrier(e->Edge);
        FTria->Triangulate();
        for (int32_t i = 0; i < FTria->TriangleCount(); ++i) {
            PRTriaTriangle t = FTria->GetTriangle(i);
            PRTriaSegment s[3] = {t->E1, t->E2, t->E3};
            TQGB_PlanarPatchEdge* ge[3];
            bool complete = true;
            for (int32_t k = 0; k < 3; ++k) {
                if (s[k]->Data == nullptr && s[k]->LeftPt->Data != nullptr && s[k]->RightPt->Data != nullptr)
                    s[k]->Data = graph.AddEdge(
                        FBooleanMesh->GetOrAddEdge(static_cast<TQGB_BooleanPoint*>(s[k]->LeftPt->Data),
                                                   static_cast<TQGB_BooleanPoint*>(s[k]->RightPt->Data)),
                        0);
                ge[k] = static_cast<TQGB_PlanarPatchEdge*>(s[k]->Data);
                complete = complete && ge[k] != nullptr;
            }
            if (!complete)
                continue;
            if (positive)
                graph.AddFace(ge[2], ge[1], ge[0]);
            else
                graph.AddFace(ge[0], ge[1], ge[2]);
        }
        graph.BuildPatches();
        graph.ComputeWindings();
        for (int32_t i = 0; i < graph.FaceCount(); ++i) {
            TQGB_PlanarPatchFace* f = graph.GetFace(i);
            if (f->Patch->CoveringFace == nullptr)
                continue;
            if (f->Patch->Winding >= 0)
                FBooleanMesh->AddFace(f->Edge1->BooleanEdge, f->Edge2->BooleanEdge, f->Patch, nullptr,
                                      f->Edge3->BooleanEdge);
            else
                FBooleanMesh->AddFace(f->Edge3->BooleanEdge, f->Edge2->BooleanEdge, f->Patch, nullptr,
                                      f->Edge1->BooleanEdge);
        }
    } catch (const ECalculationTerminated&) {
        throw;
    } catch (const std::exception& e) {
        Failed(e.what());
        if (debug != nullptr)
            FTria->SaveToXML(*debug->AddChild("triangulator"));
    }
    for (auto* entry = Region->FirstEntry; entry != nullptr; entry = entry->Next)
        entry->Face->Tag = 0;
    ResetTriangulator();
}
