#include "mesh/boolean/Unit_QGB_BooleanMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iterator>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_PairMatchingTree.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/boolean/Unit_QGB_BooleanMeshRayIndex.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_RoundedFaces.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

TQGB_BooleanMesh::TQGB_BooleanMesh(TGMPLibrary* AGMP, TIntegerMesh* AMesh)
    : FGMP(AGMP), FMesh(AMesh), FPredicates(AGMP), FPoints(sizeof(TQGB_BooleanPoint), RecordsPerPage),
      FEdges(sizeof(TQGB_BooleanEdge), RecordsPerPage), FFaces(sizeof(TQGB_BooleanFace), RecordsPerPage),
      FPointEdgeLinks(sizeof(TQGB_BooleanPointEdgeLink), RecordsPerPage),
      FEdgeFaceLinks(sizeof(TQGB_BooleanEdgeFaceLink), RecordsPerPage)
{
    FPointDictionary = std::make_unique<TGenericBinaryTree>([this](void* A, void* B) {
        return ComparePoints(static_cast<const TQGB_BooleanPoint*>(A), static_cast<const TQGB_BooleanPoint*>(B));
    });
    FCoordinates = std::make_unique<TMPQBuffer>(FGMP, 128);
    // Every node of the mesh becomes a point; crossings add few grid points.
    ReserveGridPoints(static_cast<size_t>(FMesh->NodeCount()) + 64);
    for (TMPQ_Struct& q : FScratch)
        FGMP->MPQ_init(&q);
    for (int32_t i = 0; i < FMesh->FaceCount(); ++i)
        FMesh->GetFace(i)->Group = 0;
}

TQGB_BooleanMesh::~TQGB_BooleanMesh()
{
    for (TMPQ_Struct& q : FScratch)
        FGMP->MPQ_clear(&q);
}

void TQGB_BooleanMesh::CheckCancel()
{
    if (FCancelQuery && FCancelQuery())
        throw ECalculationTerminated();
}

// ---- building -------------------------------------------------------------------

int32_t TQGB_BooleanMesh::ComparePoints(const TQGB_BooleanPoint* A, const TQGB_BooleanPoint* B)
{
    if (A == B)
        return 0;
    int32_t c = FPredicates.CompareNumbers(A->x, B->x);
    if (c == 0)
        c = FPredicates.CompareNumbers(A->y, B->y);
    if (c == 0)
        c = FPredicates.CompareNumbers(A->z, B->z);
    return c;
}

TQGB_BooleanPoint* TQGB_BooleanMesh::FindOrAddPoint(const TMPQNumber& X, const TMPQNumber& Y, const TMPQNumber& Z)
{
    TQGB_BooleanPoint key{X, Y, Z, nullptr, -1};
    TGenericBinaryTree::TNode* node = FPointDictionary->FindOrAddNode(&key);
    if (node->Value != nullptr) {
        FCoordinates->ReleaseNumber(key.x);
        FCoordinates->ReleaseNumber(key.y);
        FCoordinates->ReleaseNumber(key.z);
        return static_cast<TQGB_BooleanPoint*>(node->Value);
    }
    const int32_t index = FPoints.Count();
    auto* p = static_cast<TQGB_BooleanPoint*>(FPoints.Add());
    p->x = X;
    p->y = Y;
    p->z = Z;
    p->Index = index;
    // The key now names the stored point, which compares the same.
    node->Key = p;
    node->Value = p;
    return p;
}

namespace {

size_t GridPointHome(int32_t X, int32_t Y, int32_t Z, int32_t Shift)
{
    uint64_t h = static_cast<uint32_t>(X) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(Y) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<uint32_t>(Z) * 0x165667B19E3779F9ull;
    h *= 0xFF51AFD7ED558CCDull;
    return static_cast<size_t>(h >> Shift);
}

} // namespace

void TQGB_BooleanMesh::ReserveGridPoints(size_t N)
{
    // Up to three quarters full.
    size_t capacity = 16;
    int32_t shift = 60;
    while (capacity * 3 < N * 4) {
        capacity <<= 1;
        --shift;
    }
    if (capacity <= FGridPoints.size())
        return;
    std::vector<TGridPointSlot> old(capacity, TGridPointSlot{0, 0, 0, -1});
    old.swap(FGridPoints);
    FGridPointShift = shift;
    const size_t mask = capacity - 1;
    for (const TGridPointSlot& s : old) {
        if (s.Index < 0)
            continue;
        size_t i = GridPointHome(s.X, s.Y, s.Z, shift);
        while (FGridPoints[i].Index >= 0)
            i = (i + 1) & mask;
        FGridPoints[i] = s;
    }
}

TQGB_BooleanPoint* TQGB_BooleanMesh::FindOrAddGridPoint(int32_t X, int32_t Y, int32_t Z)
{
    if ((FGridPointCount + 1) * 4 > FGridPoints.size() * 3)
        ReserveGridPoints(FGridPoints.size() * 2);
    const size_t mask = FGridPoints.size() - 1;
    size_t i = GridPointHome(X, Y, Z, FGridPointShift);
    for (; FGridPoints[i].Index >= 0; i = (i + 1) & mask) {
        const TGridPointSlot& s = FGridPoints[i];
        if (s.X == X && s.Y == Y && s.Z == Z)
            return GetPoint(s.Index);
    }
    const int32_t index = FPoints.Count();
    auto* p = static_cast<TQGB_BooleanPoint*>(FPoints.Add());
    p->x = MPQNumberFromInt(X);
    p->y = MPQNumberFromInt(Y);
    p->z = MPQNumberFromInt(Z);
    p->Index = index;
    FGridPoints[i] = TGridPointSlot{X, Y, Z, index};
    ++FGridPointCount;
    return p;
}

TQGB_BooleanPoint* TQGB_BooleanMesh::AddIntegerPoint(int32_t X, int32_t Y, int32_t Z)
{
    return FindOrAddGridPoint(X, Y, Z);
}

TQGB_BooleanPoint* TQGB_BooleanMesh::AddNodePoint(const TIntegerNode* Node)
{
    return AddIntegerPoint(Node->X, Node->Y, Node->Z);
}

TQGB_BooleanPoint* TQGB_BooleanMesh::AddRationalPoint(const TMPQ_Struct* X, const TMPQ_Struct* Y,
                                                      const TMPQ_Struct* Z)
{
    TMPQNumber n[3];
    const TMPQ_Struct* q[3] = {X, Y, Z};
    for (int32_t k = 0; k < 3; ++k)
        FCoordinates->SetNumber(n[k], const_cast<PMPQ_Struct>(q[k]), false);
    if (n[0].Exact == nullptr && n[1].Exact == nullptr && n[2].Exact == nullptr)
        return FindOrAddGridPoint(n[0].Floor, n[1].Floor, n[2].Floor);
    return FindOrAddPoint(n[0], n[1], n[2]);
}

TQGB_BooleanPoint* TQGB_BooleanMesh::AddCrossingPoint(const TIntegerEdgePoint& Point)
{
    EdgePointToRational3(*FGMP, Point, &FScratch[0], &FScratch[1], &FScratch[2]);
    return AddRationalPoint(&FScratch[0], &FScratch[1], &FScratch[2]);
}

TQGB_BooleanEdge* TQGB_BooleanMesh::GetOrAddEdge(TQGB_BooleanPoint* P, TQGB_BooleanPoint* Q)
{
    for (const TQGB_BooleanPointEdgeLink* l = P->EdgeList; l != nullptr; l = l->Next)
        if ((l->Edge->A == P && l->Edge->B == Q) || (l->Edge->A == Q && l->Edge->B == P))
            return l->Edge;
    const int32_t index = FEdges.Count();
    auto* e = static_cast<TQGB_BooleanEdge*>(FEdges.Add());
    e->A = P;
    e->B = Q;
    e->Index = index;
    for (TQGB_BooleanPoint* p : {P, Q}) {
        auto* l = static_cast<TQGB_BooleanPointEdgeLink*>(FPointEdgeLinks.Add());
        l->Edge = e;
        l->Next = p->EdgeList;
        p->EdgeList = l;
    }
    return e;
}

TQGB_BooleanFace* TQGB_BooleanMesh::FirstSubFace(const TIntegerFace* Face) const
{
    return Face->Group > 0 ? GetFace(Face->Group - 1) : nullptr;
}

TQGB_BooleanFace* TQGB_BooleanMesh::AddFace(TQGB_BooleanEdge* Edge1, TQGB_BooleanEdge* Edge2,
                                            TQGB_PlaneIdentificationPatch* Patch, TIntegerFace* IntegerFace,
                                            TQGB_BooleanEdge* Edge3)
{
    if (IntegerFace == nullptr && Patch == nullptr)
        throw Exception("invalid patch region id");
    const int32_t index = FFaces.Count();
    auto* f = static_cast<TQGB_BooleanFace*>(FFaces.Add());
    f->Edge1 = Edge1;
    f->Edge2 = Edge2;
    f->Edge3 = Edge3;
    f->Index = index;
    if (IntegerFace != nullptr) {
        f->Source = IntegerFace->Index;
        f->NextInSource = FirstSubFace(IntegerFace);
        IntegerFace->Group = index + 1;
    } else {
        f->Source = -Patch->Id;
        f->NextInSource = static_cast<TQGB_BooleanFace*>(Patch->Region->FirstBooleanFace);
        Patch->Region->FirstBooleanFace = f;
    }
    for (TQGB_BooleanEdge* e : {Edge1, Edge2, Edge3}) {
        auto* l = static_cast<TQGB_BooleanEdgeFaceLink*>(FEdgeFaceLinks.Add());
        l->Face = f;
        l->Next = e->FaceList;
        e->FaceList = l;
    }
    return f;
}

// ---- preparation ------------------------------------------------------------------

// Record I of one of the mesh's buffers by shift and mask: the buffer's own
// look-up divides by a block size it keeps as a variable, and the passes
// over all faces and points pay for that division on every record. Valid
// until the buffer grows.
template <typename T>
class TQGB_BooleanMesh::TRecordIndex {
public:
    static_assert((RecordsPerPage & (RecordsPerPage - 1)) == 0, "blocks of a power of two");
    explicit TRecordIndex(const TGenericRecordBuffer& Buffer)
    {
        if (Buffer.RecordsPerBlock() != RecordsPerPage || Buffer.RecordSize() != static_cast<int32_t>(sizeof(T)))
            throw Exception("record buffer layout");
        for (int32_t i = 0; i < Buffer.Count(); i += RecordsPerPage)
            FBlocks.push_back(static_cast<T*>(Buffer.GetRecord(i)));
    }
    T* operator[](int32_t I) const
    {
        return FBlocks[static_cast<size_t>(I) / RecordsPerPage] + static_cast<size_t>(I) % RecordsPerPage;
    }

private:
    std::vector<T*> FBlocks;
};


void TQGB_BooleanMesh::FloodShell(TQGB_BooleanFace* Seed, TQGB_Shell* Shell, const std::vector<int32_t>& Across,
                                  std::vector<uint8_t>& Flooded, const TRecordIndex<TQGB_BooleanFace>& Faces)
{
    // Flooded mirrors "has a component" in a flat array, so that looking
    // at a neighbour does not load its record.
    std::vector<TQGB_BooleanFace*> outer{Seed};
    std::vector<int32_t> inner;
    while (!outer.empty()) {
        TQGB_BooleanFace* f = outer.back();
        outer.pop_back();
        if (Flooded[static_cast<size_t>(f->Index)] != 0)
            continue;
        TQGB_Component* c = FGraph->AddComponent(f, Shell);
        inner.assign(1, f->Index);
        while (!inner.empty()) {
            const int32_t gi = inner.back();
            inner.pop_back();
            if (Flooded[static_cast<size_t>(gi)] != 0)
                continue;
            Flooded[static_cast<size_t>(gi)] = 1;
            TQGB_BooleanFace* g = Faces[gi];
            g->Component = c;
            for (size_t k = 0; k < 3; ++k) {
                const int32_t other = Across[static_cast<size_t>(gi) * 3 + k];
                if (other >= 0) {
                    if (Flooded[static_cast<size_t>(other)] == 0)
                        inner.push_back(other);
                    continue;
                }
                const TQGB_BooleanEdge* e = k == 0 ? g->Edge1 : (k == 1 ? g->Edge2 : g->Edge3);
                for (const TQGB_BooleanEdgeFaceLink* l = e->FaceList; l != nullptr; l = l->Next)
                    if (Flooded[static_cast<size_t>(l->Face->Index)] == 0)
                        outer.push_back(l->Face);
            }
        }
    }
    CheckCancel();
}

void TQGB_BooleanMesh::LinkComponents(TProgressHandler* Progress, const std::vector<uint8_t>& EdgeFaces)
{
    TPairMatchingTree linked(false);
    std::vector<TQGB_BooleanFace*> faces;
    const int32_t n = EdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        if (Progress != nullptr && i % 100 == 0)
            Progress->SetProgressKeepCaption(static_cast<int32_t>(int64_t(i) * 100 / n), "");
        if (EdgeFaces[static_cast<size_t>(i)] <= 2)
            continue;
        TQGB_BooleanEdge* e = GetEdge(i);
        faces.clear();
        for (const TQGB_BooleanEdgeFaceLink* l = e->FaceList; l != nullptr; l = l->Next)
            faces.push_back(l->Face);
        for (size_t j = 0; j < faces.size(); ++j)
            for (size_t k = j + 1; k < faces.size(); ++k) {
                TQGB_Component* c1 = faces[j]->Component;
                TQGB_Component* c2 = faces[k]->Component;
                void* value;
                if (c1 == c2 || linked.TryGetValue(c1, c2, value))
                    continue;
                linked.SetValue(c1, c2, e);
                FGraph->AddLink(c1, c2, e);
            }
    }
}

void TQGB_BooleanMesh::Prepare(TProgressHandler* Progress, TQGB_PlanarPatching* Patching)
{
    FGraph = std::make_unique<TQGB_ComponentGraph>(FGMP, FMesh, Patching);
    FPatching = Patching;
    const int32_t n = FaceCount();
    // The faces across every edge, from one pass over the faces and one
    // over flat arrays: the flood then reads those instead of each edge's
    // list of links, which lie wherever the faces that made them were added.
    // Across holds each slot's edge index until the second pass replaces it.
    std::vector<uint8_t> edgeFaces(static_cast<size_t>(EdgeCount()), 0);
    std::vector<int32_t> across(static_cast<size_t>(n) * 3, -1);
    const TRecordIndex<TQGB_BooleanFace> faces(FFaces);
    for (int32_t i = 0; i < n; ++i) {
        TQGB_BooleanFace* f = faces[i];
        f->Component = nullptr;
        const TQGB_BooleanEdge* edges[3] = {f->Edge1, f->Edge2, f->Edge3};
        for (size_t k = 0; k < 3; ++k) {
            across[static_cast<size_t>(i) * 3 + k] = edges[k]->Index;
            uint8_t& c = edgeFaces[static_cast<size_t>(edges[k]->Index)];
            c = c < 3 ? c + 1 : 3;
        }
    }
    {
        std::vector<int32_t> firstSlot(edgeFaces.size(), -1);
        for (size_t slot = 0; slot < across.size(); ++slot) {
            const size_t e = static_cast<size_t>(across[slot]);
            across[slot] = -1;
            if (edgeFaces[e] != 2)
                continue;
            int32_t& first = firstSlot[e];
            if (first < 0) {
                first = static_cast<int32_t>(slot);
                continue;
            }
            across[slot] = first / 3;
            across[static_cast<size_t>(first)] = static_cast<int32_t>(slot / 3);
        }
    }
    std::vector<uint8_t> flooded(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        if (flooded[static_cast<size_t>(i)] == 0) {
            if (Progress != nullptr)
                Progress->SetProgressKeepCaption(static_cast<int32_t>(int64_t(i) * 100 / n), "");
            TQGB_BooleanFace* f = faces[i];
            FloodShell(f, FGraph->AddShell(f), across, flooded, faces);
        }
        if (i % 1000 == 999)
            CheckCancel();
    }
    across = {};
    LinkComponents(Progress, edgeFaces);
}

// ---- classification ---------------------------------------------------------------

void TQGB_BooleanMesh::Classify(TProgressHandler* Progress)
{
    if (!FGraph)
        throw Exception("invalid shell index");
    for (int32_t i = 0; i < FGraph->ComponentCount(); ++i)
        FGraph->GetComponent(i)->Classified = 0;
    const int32_t shells = FGraph->ShellCount();
    for (int32_t s = 0; s < shells; ++s) {
        if (Progress != nullptr)
            Progress->SetProgressKeepCaption(static_cast<int32_t>(int64_t(s + 1) * 100 / shells), "");
        const TQGB_BooleanFace* first = FGraph->GetShell(s)->SeedFace;
        TQGB_BooleanFace* seed = nullptr;
        int32_t front, back;
        if (first->Source >= 0) {
            TIntegerFace* f = FMesh->GetFace(first->Source);
            if (f == nullptr)
                throw Exception("invalid mesh topology");
            const int32_t w = WindingAtFaceSeed(f, seed);
            back = w;
            front = w - 1;
        } else {
            if (FPatching == nullptr)
                throw Exception("invalid patch region id");
            TQGB_PlaneIdentificationPatch* patch = FPatching->GetPatch(-first->Source);
            const int32_t w = WindingAtPatchSeed(patch, seed);
            // The ray comes from minus infinity along the covering face's
            // dominant axis and leaves the plane's other faces out: w is the
            // winding on the plane's minus side, plus one when the covering
            // face looks to that side. The whole cover (Winding faces along
            // the region's normal) lies between the two sides, whichever
            // way the covering face looks.
            const TInt32Vector fn = IntegerFaceNormal32(patch->CoveringFace);
            const int32_t axis = DominantAxis(fn.x, fn.y, fn.z);
            const int32_t faceAxis = axis == 0 ? fn.x : (axis == 1 ? fn.y : fn.z);
            const TQGB_PlaneIdentification& plane = patch->Region->Plane;
            const int32_t planeAxis = axis == 0 ? plane.A : (axis == 1 ? plane.B : plane.C);
            const int32_t normalSign = planeAxis > 0 ? 1 : -1;
            const int32_t minusSide = faceAxis < 0 ? w - 1 : w;
            const int32_t plusSide = minusSide - patch->Winding * normalSign;
            const bool facesPlus = (patch->Winding >= 0 ? 1 : -1) * normalSign > 0;
            front = facesPlus ? plusSide : minusSide;
            back = facesPlus ? minusSide : plusSide;
        }
        if (seed->Component == nullptr)
            throw Exception("invalid mesh topology");
        FGraph->PropagateWindingNumbers(seed->Component, front, back);
        CheckCancel();
    }
}

// ---- evaluation ---------------------------------------------------------------------

namespace {

// The written faces' grid copy as reading the result back makes it
// (degenerate faces removed), searched for faces that cross, touch or
// overlap; the crossing pairs as written face indices. Regions counts the
// coplanar overlaps, which name no pair. A face whose corners are all grid
// nodes is its exact self on the grid, and two of those never cross: only
// the faces with a new point (NewPoint) and the faces that share a corner
// with them are searched.
std::vector<std::pair<int32_t, int32_t>> GridCrossings(TGMPLibrary* GMP, const std::vector<float>& XYZ,
                                                       const std::vector<uint8_t>& NewPoint,
                                                       const std::vector<TQGB_RoundedFace>& Written, float Scale,
                                                       int32_t& Regions)
{
    Regions = 0;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::vector<uint8_t> near(NewPoint.size(), 0);
    for (const TQGB_RoundedFace& w : Written)
        if (w.Face >= 0 && (NewPoint[static_cast<size_t>(w.P[0])] != 0 || NewPoint[static_cast<size_t>(w.P[1])] != 0 ||
                            NewPoint[static_cast<size_t>(w.P[2])] != 0))
            for (const int32_t p : w.P)
                near[static_cast<size_t>(p)] = 1;
    auto searched = [&](const TQGB_RoundedFace& W) {
        return W.Face >= 0 && (near[static_cast<size_t>(W.P[0])] != 0 || near[static_cast<size_t>(W.P[1])] != 0 ||
                               near[static_cast<size_t>(W.P[2])] != 0);
    };
    // The copy is built from flat arrays: its nodes come in the order the
    // searched faces first use them, and a side pair shared by one or two
    // searched faces gets one edge, an over-used pair one edge per side.
    // The searched faces are few next to the points: a small table, not an
    // array over all points (this runs at the operation's peak memory).
    TQGM_BasicMesh m;
    TQGB_EdgeTable nodeOf;
    std::vector<int32_t> pointOf;
    auto node = [&](int32_t P) {
        const auto [slot, fresh] = nodeOf.Emplace(static_cast<uint32_t>(P), m.GetNodeCount());
        if (fresh) {
            const size_t i = static_cast<size_t>(P) * 3;
            m.AddNodeXYZ(XYZ[i], XYZ[i + 1], XYZ[i + 2]);
            pointOf.push_back(P);
        }
        return m.Node(*slot);
    };
    auto pairKey = [](int32_t A, int32_t B) {
        if (A > B)
            std::swap(A, B);
        return (static_cast<uint64_t>(static_cast<uint32_t>(A)) << 32) | static_cast<uint32_t>(B);
    };
    std::vector<int32_t> searchedFaces;
    for (size_t i = 0; i < Written.size(); ++i)
        if (searched(Written[i]))
            searchedFaces.push_back(static_cast<int32_t>(i));
    TQGB_EdgeTable sides;
    sides.Reserve(searchedFaces.size() * 2);
    nodeOf.Reserve(searchedFaces.size());
    std::vector<int32_t> sidePair(searchedFaces.size() * 3);
    std::vector<uint8_t> uses;
    for (size_t j = 0; j < searchedFaces.size(); ++j) {
        const TQGB_RoundedFace& w = Written[static_cast<size_t>(searchedFaces[j])];
        for (int32_t k = 0; k < 3; ++k) {
            const auto [slot, fresh] =
                sides.Emplace(pairKey(w.P[k], w.P[(k + 1) % 3]), static_cast<int32_t>(uses.size()));
            if (fresh)
                uses.push_back(0);
            uint8_t& u = uses[static_cast<size_t>(*slot)];
            u = u < 3 ? u + 1 : 3;
            sidePair[j * 3 + static_cast<size_t>(k)] = *slot;
        }
    }
    sides = TQGB_EdgeTable();
    std::vector<TMeshEdge*> edgeOf(uses.size(), nullptr);
    for (size_t j = 0; j < searchedFaces.size(); ++j) {
        const TQGB_RoundedFace& w = Written[static_cast<size_t>(searchedFaces[j])];
        TMeshEdge* e[3];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = w.P[k], b = w.P[(k + 1) % 3];
            const size_t pair = static_cast<size_t>(sidePair[j * 3 + static_cast<size_t>(k)]);
            if (uses[pair] > 2)
                e[k] = m.AddEdge(node(a), node(b));
            else {
                TMeshEdge*& x = edgeOf[pair];
                if (x == nullptr)
                    x = m.AddEdge(node(a), node(b));
                e[k] = x;
            }
        }
        m.AddFace(e[0], e[1], e[2]);
    }
    nodeOf = TQGB_EdgeTable();
    sidePair = {};
    edgeOf = {};
    // A crossing names its faces by corners: the searched face with those
    // corners, the last one where two share them. Looked up only when the
    // search found something.
    std::vector<std::pair<std::array<int32_t, 3>, int32_t>> byCorners;
    auto cornersOf = [](std::array<int32_t, 3> C) {
        std::sort(C.begin(), C.end());
        return C;
    };
    try {
        TIntegerMesh im(m, Scale, false);
        im.RemoveDegenerateFaces();
        TQGB_SelfIntersectionContainer container(&im, im.Scale(), GMP);
        {
            TIntegerBucketTree tree(&im);
            tree.FindIntersections(&container, nullptr, nullptr);
        }
        Regions = container.PlanarPatching()->RegionCount();
        if (container.InfoCount() > 0) {
            byCorners.reserve(searchedFaces.size());
            for (const int32_t i : searchedFaces) {
                const TQGB_RoundedFace& w = Written[static_cast<size_t>(i)];
                byCorners.emplace_back(cornersOf({w.P[0], w.P[1], w.P[2]}), i);
            }
            std::sort(byCorners.begin(), byCorners.end());
        }
        auto writtenOf = [&](const TIntegerFace* F) {
            TIntegerNode *a, *b, *c;
            IntegerFaceNodes(F, a, b, c);
            const std::array<int32_t, 3> k =
                cornersOf({pointOf[static_cast<size_t>(a->Index)], pointOf[static_cast<size_t>(b->Index)],
                           pointOf[static_cast<size_t>(c->Index)]});
            auto it = std::upper_bound(byCorners.begin(), byCorners.end(), k,
                                       [](const std::array<int32_t, 3>& K, const auto& E) { return K < E.first; });
            return it == byCorners.begin() || std::prev(it)->first != k ? -1 : std::prev(it)->second;
        };
        for (int32_t i = 0; i < container.InfoCount(); ++i) {
            const TQGB_SelfIntersectionInfo* info = container.GetInfo(i);
            const int32_t a = writtenOf(info->FaceA), b = writtenOf(info->FaceB);
            if (a >= 0 && b >= 0)
                pairs.emplace_back(a, b);
            else
                ++Regions;
        }
    } catch (const std::exception&) {
        // A copy the grid cannot take is read back no better; nothing to mend here.
    }
    return pairs;
}

} // namespace

// The single nearest to the exact coordinate; for a grid node, the nearest
// that the grid copy floors back to the node, so that a written result read
// onto the same grid gets its grid nodes back unchanged (at most one step
// from the exact value, half a step where the nearest single is that one).
// Cell is the grid cell the single floors to.
float TQGB_BooleanMesh::PointCoordinate(const TMPQNumber& N, double& Cell)
{
    const double s = FMesh->Scale();
    if (N.Exact != nullptr) {
        const float f = static_cast<float>(FGMP->MPQ_get_d(N.Exact) * s);
        Cell = GridCellOf(f, s);
        return f;
    }
    float f = static_cast<float>(static_cast<double>(N.Floor) * s);
    const double cell = N.Floor;
    double g = GridCellOf(f, s);
    while (g < cell) {
        f = std::nextafter(f, HUGE_VALF);
        g = GridCellOf(f, s);
    }
    while (g > cell) {
        f = std::nextafter(f, -HUGE_VALF);
        g = GridCellOf(f, s);
    }
    Cell = g;
    return f;
}

bool TQGB_BooleanMesh::Evaluate(TQGM_BasicMesh& Result, int32_t Threshold, const TProgressCallback& Progress)
{
    FThreshold = Threshold;
    TProgressHandler progress(Progress);
    bool duplicated = false;
    CheckCancel();

    const int32_t points = PointCount();
    const int32_t faces = FaceCount();
    std::vector<uint8_t> used(static_cast<size_t>(points), 0);
    std::vector<TQGB_RoundedFace> written;
    const TRecordIndex<TQGB_BooleanFace> faceAt(FFaces);
    {
        size_t kept = 0;
        for (int32_t i = 0; i < faces; ++i)
            kept += IsResultFace(faceAt[i]) ? 1 : 0;
        written.reserve(kept);
    }
    // The written face of the arrangement's face I, before any mend.
    auto writtenFace = [&](int32_t I, const TQGB_BooleanFace* F) {
        TQGB_BooleanPoint *p1, *p2, *p3;
        BooleanFaceNodes(F, p1, p2, p3);
        TQGB_RoundedFace w{{p1->Index, p2->Index, p3->Index}, {0, 0, 0}, F->Source, I};
        if (F->Source >= 0) {
            const TInt64Vector n = IntegerFaceNormal(FMesh->GetFace(F->Source));
            w.N[0] = n.x, w.N[1] = n.y, w.N[2] = n.z;
        } else {
            int32_t a = 0, b = 0, c = 0;
            FPatching->GetPatchNormal(-F->Source, a, b, c);
            w.N[0] = a, w.N[1] = b, w.N[2] = c;
        }
        return w;
    };
    for (int32_t i = 0; i < faces; ++i) {
        const TQGB_BooleanFace* f = faceAt[i];
        if (!IsResultFace(f))
            continue;
        const TQGB_RoundedFace w = writtenFace(i, f);
        used[static_cast<size_t>(w.P[0])] = used[static_cast<size_t>(w.P[1])] = used[static_cast<size_t>(w.P[2])] = 1;
        written.push_back(w);
    }
    CheckCancel();

    progress.PushInterval(30);
    std::vector<float> xyz(static_cast<size_t>(points) * 3, 0.0f), grid(FResultOnGrid ? 0 : xyz.size(), 0.0f);
    std::vector<uint8_t> newPoint(static_cast<size_t>(points), 0);
    const TRecordIndex<TQGB_BooleanPoint> pointAt(FPoints);
    // On the grid, points are nodes in grid units: floats hold them exactly
    // up to 2^24 steps, far beyond any part's size.
    const bool onGrid = FResultOnGrid;
    // Point I rounded to its nearest singles, with the grid cells they
    // floor to.
    auto roundToSingles = [&](int32_t I) {
        const TQGB_BooleanPoint* p = pointAt[I];
        const TMPQNumber* c[3] = {&p->x, &p->y, &p->z};
        for (size_t k = 0; k < 3; ++k) {
            double cell;
            xyz[static_cast<size_t>(I) * 3 + k] = PointCoordinate(*c[k], cell);
            grid[static_cast<size_t>(I) * 3 + k] = static_cast<float>(cell);
        }
    };
    for (int32_t i = 0; i < points; ++i) {
        if (i % 10000 == 0) {
            progress.SetProgress(static_cast<int32_t>(int64_t(i) * 100 / points), "");
            if (i > 0)
                CheckCancel();
        }
        if (used[static_cast<size_t>(i)] == 0)
            continue;
        const TQGB_BooleanPoint* p = pointAt[i];
        if (onGrid) {
            const TMPQNumber* c[3] = {&p->x, &p->y, &p->z};
            for (size_t k = 0; k < 3; ++k)
                xyz[static_cast<size_t>(i) * 3 + k] = static_cast<float>(
                    c[k]->Exact != nullptr ? std::nearbyint(FGMP->MPQ_get_d(c[k]->Exact)) : double(c[k]->Floor));
        } else
            roundToSingles(i);
        newPoint[static_cast<size_t>(i)] = p->x.Exact != nullptr || p->y.Exact != nullptr || p->z.Exact != nullptr;
    }
    progress.PopInterval();
    CheckCancel();

    // Rounded faces that lost their orientation are mended before anything
    // is written; collapsed points are written as the point they merged into.
    std::vector<int32_t> alias(static_cast<size_t>(points));
    for (int32_t i = 0; i < points; ++i)
        alias[static_cast<size_t>(i)] = i;
    // Read back onto the grid, the written result must cross nothing, or
    // the next operation on it counts parts of it twice.
    TQGB_GridCopy copy;
    copy.Cells = onGrid ? &xyz : &grid;
    copy.NewPoint = &newPoint;
    copy.MovableXYZ = &xyz;
    copy.MovableCells = onGrid ? &xyz : &grid;
    copy.Scale = onGrid ? 1.0 : FMesh->Scale();
    copy.SinglesOnGrid = onGrid;
    copy.RetriangulateCrossings = !FCrossingSinglesKept;
    copy.FindCrossings = [&](const std::vector<TQGB_RoundedFace>& Faces,
                             std::vector<std::pair<int32_t, int32_t>>& Pairs) {
        int32_t unnamed = 0;
        Pairs = GridCrossings(FGMP, xyz, newPoint, Faces, static_cast<float>(copy.Scale), unnamed);
        return unnamed;
    };
    // A main run's mend may start once more from the rounded faces where
    // it would leave the singles crossing.
    if (!onGrid)
        copy.Unmended = [&](std::vector<TQGB_RoundedFace>& Faces) {
            Faces.clear();
            for (int32_t i = 0; i < faces; ++i)
                if (IsResultFace(faceAt[i]))
                    Faces.push_back(writtenFace(i, faceAt[i]));
            for (int32_t i = 0; i < points; ++i)
                if (used[static_cast<size_t>(i)] != 0)
                    roundToSingles(i);
        };
    FLastMend = MendRoundedFaces(FGMP, xyz, written, alias, &copy);
    CheckCancel();
    if (onGrid)
        for (int32_t i = 0; i < points; ++i)
            if (used[static_cast<size_t>(i)] != 0)
                for (size_t k = 0; k < 3; ++k) {
                    float& v = xyz[static_cast<size_t>(i) * 3 + k];
                    v = GridNodeSingle(v, FMesh->Scale());
                }

    progress.PushInterval(60);
    std::vector<TMeshNode*> nodeOf(static_cast<size_t>(points), nullptr);
    // Edges are shared by point pair; a pair that three or more written
    // faces use gives each of them its own edge. A pair is numbered by its
    // arrangement edge, or after those when the mend made it: a written face
    // that kept its arrangement corners names its sides' edges directly, so
    // only the mended ones look pairs up. Side 3 i + k runs from corner k.
    const int32_t arrangementEdges = EdgeCount();
    TQGB_EdgeTable newPairs;
    std::vector<int32_t> sideOf(written.size() * 3, -1);
    std::vector<uint8_t> uses(static_cast<size_t>(arrangementEdges), 0);
    auto pairKey = [](int32_t A, int32_t B) {
        if (A > B)
            std::swap(A, B);
        return (static_cast<uint64_t>(static_cast<uint32_t>(A)) << 32) | static_cast<uint32_t>(B);
    };
    auto pairOf = [&](int32_t A, int32_t B) {
        const TQGB_BooleanPoint* a = pointAt[A];
        for (const TQGB_BooleanPointEdgeLink* l = a->EdgeList; l != nullptr; l = l->Next) {
            const TQGB_BooleanEdge* e = l->Edge;
            if ((e->A == a ? e->B : e->A)->Index == B)
                return e->Index;
        }
        const auto [slot, fresh] =
            newPairs.Emplace(pairKey(A, B), static_cast<int32_t>(uses.size()));
        if (fresh)
            uses.push_back(0);
        return *slot;
    };
    for (size_t i = 0; i < written.size(); ++i) {
        if (i % 10000 == 0) {
            progress.SetProgress(static_cast<int32_t>(int64_t(i) * 100 / int64_t(written.size())), "");
            if (i > 0)
                CheckCancel();
        }
        const TQGB_RoundedFace& w = written[i];
        if (w.Face < 0)
            continue;
        const TQGB_BooleanFace* f = faceAt[w.Face];
        TQGB_BooleanPoint *p1, *p2, *p3;
        BooleanFaceNodes(f, p1, p2, p3);
        const bool kept = w.P[0] == p1->Index && w.P[1] == p2->Index && w.P[2] == p3->Index;
        const TQGB_BooleanEdge* edges[3] = {f->Edge1, f->Edge2, f->Edge3};
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t p = w.P[k];
            if (nodeOf[static_cast<size_t>(p)] == nullptr)
                nodeOf[static_cast<size_t>(p)] = Result.AddNodeXYZ(
                    xyz[static_cast<size_t>(p) * 3], xyz[static_cast<size_t>(p) * 3 + 1], xyz[static_cast<size_t>(p) * 3 + 2]);
            const int32_t side = kept ? edges[k]->Index : pairOf(p, w.P[(k + 1) % 3]);
            sideOf[i * 3 + static_cast<size_t>(k)] = side;
            uint8_t& u = uses[static_cast<size_t>(side)];
            u = u < 3 ? u + 1 : 3;
        }
    }
    newPairs = TQGB_EdgeTable();
    progress.PopInterval();
    CheckCancel();

    std::vector<TMeshEdge*> edgeOf(uses.size(), nullptr);
    progress.PushInterval(100);
    TQGM_MeshInformationHandler* source = FMesh->Information();
    TQGM_MeshInformationHandler* target = nullptr;
    if (source != nullptr) {
        target = Result.GetOrCreateInformationHandler();
        target->CreateMissingChannels(*source, Result.GetFaceCount());
        // Corner values go only into the target's channel slots: with none,
        // each face's backup and frame would be made for nothing.
        bool slots = false;
        for (int32_t k = 0; k < 4; ++k)
            slots = slots || target->GetSlot(k) != nullptr;
        if (!slots)
            target = nullptr;
    }
    for (size_t i = 0; i < written.size(); ++i) {
        if (i % 10000 == 0) {
            progress.SetProgress(static_cast<int32_t>(int64_t(i) * 100 / int64_t(written.size())), "");
            if (i > 0)
                CheckCancel();
        }
        const TQGB_RoundedFace& w = written[i];
        if (w.Face < 0)
            continue;
        const TQGB_BooleanFace* f = faceAt[w.Face];
        TMeshEdge* re[3];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = w.P[k], b = w.P[(k + 1) % 3];
            const size_t e = static_cast<size_t>(sideOf[i * 3 + static_cast<size_t>(k)]);
            if (uses[e] > 2) {
                re[k] = Result.AddEdge(nodeOf[static_cast<size_t>(a)], nodeOf[static_cast<size_t>(b)]);
                duplicated = true;
            } else {
                if (edgeOf[e] == nullptr)
                    edgeOf[e] = Result.AddEdge(nodeOf[static_cast<size_t>(a)], nodeOf[static_cast<size_t>(b)]);
                re[k] = edgeOf[e];
            }
        }
        TMeshFace* rf = Result.AddFace(re[0], re[1], re[2]);
        if (target != nullptr && f->Source >= 0) {
            const TIntegerFace* intFace = FMesh->GetFace(f->Source);
            auto backup = source->CreateBackup(f->Source);
            TMeshNode *v1, *v2, *v3;
            GetFaceNodes(rf, v1, v2, v3);
            TGF2DPoint uv[3];
            IntegerFacePointsToFrame(intFace, {v1->X, v1->Y, v1->Z}, {v2->X, v2->Y, v2->Z}, {v3->X, v3->Y, v3->Z},
                                     uv[0], uv[1], uv[2], FMesh->Scale());
            target->SetFaceCornerValues(rf->Index, *backup, uv[0], uv[1], uv[2]);
        }
    }
    progress.PopInterval();
    // Two faces whose singles cross are a self-intersection of the printed
    // solid and make the next operation on it count a part twice; with
    // faces flat or folded the caller tells that first.
    if (FLastMend.Remaining == 0 && FLastMend.SingleCrossings > 0 && !FCrossingSinglesKept)
        throw Exception(Format("rounding to singles left %d face pairs crossing", FLastMend.SingleCrossings));
    progress.Finish();
    progress.Reset();
    return duplicated;
}

void TQGB_BooleanMesh::NumberToScratch(const TMPQNumber& N, PMPQ_Struct Q)
{
    if (N.Exact != nullptr)
        FGMP->MPQ_set(Q, N.Exact);
    else
        FGMP->MPQ_set_si(Q, N.Floor, 1);
}

namespace {

// V into the rational Q, exactly.
void Int128ToMPQ(TGMPLibrary& GMP, __int128 V, PMPQ_Struct Q)
{
    TMPZ_Struct z;
    GMP.MPZ_init(&z);
    GMP.MPZ_set_si(&z, static_cast<long>(static_cast<int64_t>(V >> 64)));
    GMP.MPZ_mul_2exp(&z, &z, 64);
    GMP.MPZ_add_ui(&z, &z, static_cast<unsigned long>(static_cast<uint64_t>(V)));
    GMP.MPQ_set_z(Q, &z);
    GMP.MPZ_clear(&z);
}

// A sum of many rationals with unrelated denominators. Added one by one,
// every term pays for the whole grown denominator; added as a binary
// counter (level k holds the sum of 2^k terms), each term takes part in
// log n sums of operands of like size.
class TRationalSum {
public:
    explicit TRationalSum(TGMPLibrary* AGMP) : FGMP(AGMP) {}
    ~TRationalSum()
    {
        for (TMPQ_Struct& q : FLevels)
            FGMP->MPQ_clear(&q);
    }
    TRationalSum(const TRationalSum&) = delete;
    TRationalSum& operator=(const TRationalSum&) = delete;

    // Takes the value of Term; Term is left holding some other value.
    void Add(PMPQ_Struct Term)
    {
        for (size_t k = 0;; ++k) {
            if (k == FLevels.size()) {
                FLevels.emplace_back();
                FGMP->MPQ_init(&FLevels.back());
                FFilled.push_back(false);
            }
            if (!FFilled[k]) {
                FGMP->MPQ_swap(&FLevels[k], Term);
                FFilled[k] = true;
                return;
            }
            FGMP->MPQ_add(Term, Term, &FLevels[k]);
            FFilled[k] = false;
        }
    }

    void AddTo(PMPQ_Struct Sum)
    {
        for (size_t k = 0; k < FLevels.size(); ++k)
            if (FFilled[k])
                FGMP->MPQ_add(Sum, Sum, &FLevels[k]);
    }

private:
    TGMPLibrary* FGMP;
    // A deque keeps the initialised rationals in place as it grows.
    std::deque<TMPQ_Struct> FLevels;
    std::vector<bool> FFilled;
};

} // namespace

bool TQGB_BooleanMesh::PlanarTerm(const TIntegerFace* Face, TQGB_BooleanPoint* const P[3], TMPQ_Struct C[9],
                                  TMPQ_Struct T[4])
{
    // A sub-face lies in its integer face's plane n.X = d, so its edge
    // cross product is lambda n and det(P1, P2, P3) = P1 . (lambda n) =
    // lambda d, with lambda read off the cross product's component on the
    // normal's largest axis: two products of differences instead of the
    // nine products of the full determinant.
    if (Face == nullptr)
        return false;
    const TInt64Vector n = IntegerFaceNormal(Face);
    const int64_t m[3] = {n.x, n.y, n.z};
    int32_t a = 0;
    for (int32_t k = 1; k < 3; ++k)
        if ((m[k] < 0 ? -static_cast<__int128>(m[k]) : m[k]) > (m[a] < 0 ? -static_cast<__int128>(m[a]) : m[a]))
            a = k;
    if (m[a] == 0)
        return false;
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(Face, n1, n2, n3);
    const __int128 d = static_cast<__int128>(m[0]) * n1->X + static_cast<__int128>(m[1]) * n1->Y +
                       static_cast<__int128>(m[2]) * n1->Z;
    if (d > INT64_MAX || d < -static_cast<__int128>(INT64_MAX) || m[a] == INT64_MIN)
        return false;
    const int32_t b = (a + 1) % 3, e = (a + 2) % 3;
    auto coordinate = [](const TQGB_BooleanPoint* Q, int32_t K) -> const TMPQNumber& {
        return K == 0 ? Q->x : (K == 1 ? Q->y : Q->z);
    };
    for (int32_t k = 0; k < 3; ++k) {
        NumberToScratch(coordinate(P[k], b), &C[2 * k]);
        NumberToScratch(coordinate(P[k], e), &C[2 * k + 1]);
    }
    // cross_a = (u2 - u1) (v3 - v1) - (v2 - v1) (u3 - u1)
    FGMP->MPQ_sub(&T[0], &C[2], &C[0]);
    FGMP->MPQ_sub(&T[1], &C[5], &C[1]);
    FGMP->MPQ_mul(&T[0], &T[0], &T[1]);
    FGMP->MPQ_sub(&T[1], &C[3], &C[1]);
    FGMP->MPQ_sub(&T[2], &C[4], &C[0]);
    FGMP->MPQ_mul(&T[1], &T[1], &T[2]);
    FGMP->MPQ_sub(&T[0], &T[0], &T[1]);
    // times d / n_a
    const int64_t na = m[a] < 0 ? -m[a] : m[a];
    const int64_t dd = static_cast<int64_t>(m[a] < 0 ? -d : d);
    FGMP->MPQ_set_si(&T[1], static_cast<long>(dd), static_cast<unsigned long>(na));
    FGMP->MPQ_canonicalize(&T[1]);
    FGMP->MPQ_mul(&T[0], &T[0], &T[1]);
    return true;
}

void TQGB_BooleanMesh::KeptVolume(PMPQ_Struct Volume)
{
    TMPQ_Struct c[9], t[4];
    for (TMPQ_Struct& q : c)
        FGMP->MPQ_init(&q);
    for (TMPQ_Struct& q : t)
        FGMP->MPQ_init(&q);
    FGMP->MPQ_set_si(Volume, 0, 1);
    // Faces on grid points only (most of them) sum exactly in 128 bits:
    // each determinant of 32-bit coordinates is below 6 * 2^93; a sum that
    // would leave the range goes to the rationals first.
    __int128 grid = 0;
    TRationalSum rational(FGMP);
    auto flushGrid = [&] {
        Int128ToMPQ(*FGMP, grid, &t[3]);
        rational.Add(&t[3]);
        grid = 0;
    };
    const TRecordIndex<TQGB_BooleanFace> faces(FFaces);
    for (int32_t i = 0; i < FaceCount(); ++i) {
        const TQGB_BooleanFace* f = faces[i];
        if (!IsResultFace(f))
            continue;
        TQGB_BooleanPoint* p[3];
        BooleanFaceNodes(f, p[0], p[1], p[2]);
        bool onGrid = true;
        for (const TQGB_BooleanPoint* q : p)
            onGrid = onGrid && q->x.Exact == nullptr && q->y.Exact == nullptr && q->z.Exact == nullptr;
        if (onGrid) {
            const __int128 x[3] = {p[0]->x.Floor, p[1]->x.Floor, p[2]->x.Floor};
            const __int128 y[3] = {p[0]->y.Floor, p[1]->y.Floor, p[2]->y.Floor};
            const __int128 z[3] = {p[0]->z.Floor, p[1]->z.Floor, p[2]->z.Floor};
            const __int128 det = x[0] * (y[1] * z[2] - z[1] * y[2]) + y[0] * (z[1] * x[2] - x[1] * z[2]) +
                                 z[0] * (x[1] * y[2] - y[1] * x[2]);
            __int128 sum;
            if (__builtin_add_overflow(grid, det, &sum)) {
                flushGrid();
                sum = det;
            }
            grid = sum;
            continue;
        }
        if (f->Source >= 0 && PlanarTerm(FMesh->GetFace(f->Source), p, c, t)) {
            rational.Add(&t[0]);
            continue;
        }
        for (int32_t k = 0; k < 3; ++k) {
            NumberToScratch(p[k]->x, &c[3 * k]);
            NumberToScratch(p[k]->y, &c[3 * k + 1]);
            NumberToScratch(p[k]->z, &c[3 * k + 2]);
        }
        // det = x1 (y2 z3 - z2 y3) + y1 (z2 x3 - x2 z3) + z1 (x2 y3 - y2 x3)
        FGMP->MPQ_set_si(&t[3], 0, 1);
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = (k + 1) % 3;
            const int32_t b = (k + 2) % 3;
            FGMP->MPQ_mul(&t[0], &c[3 + a], &c[6 + b]);
            FGMP->MPQ_mul(&t[1], &c[3 + b], &c[6 + a]);
            FGMP->MPQ_sub(&t[0], &t[0], &t[1]);
            FGMP->MPQ_mul(&t[2], &c[k], &t[0]);
            FGMP->MPQ_add(&t[3], &t[3], &t[2]);
        }
        rational.Add(&t[3]);
    }
    flushGrid();
    rational.AddTo(Volume);
    FGMP->MPQ_set_si(&t[0], 6, 1);
    FGMP->MPQ_div(Volume, Volume, &t[0]);
    for (TMPQ_Struct& q : c)
        FGMP->MPQ_clear(&q);
    for (TMPQ_Struct& q : t)
        FGMP->MPQ_clear(&q);
}
