/*
 * Holds the components, their links and the shells, and spreads winding numbers from one
 * classified component to those linked with it. PropagateWindingNumbers takes components from a
 * work stack and calls TurnAroundEdge for their crossing edges, which sorts the faces around the
 * edge by normal and pushes the neighbours with their numbers. Components and links must be
 * complete before that starts. The ray buffer at the end collects the hits of a ray cast and sorts
 * them by exact parameter.
 */
#include "mesh/boolean/Unit_QGB_ComponentGraph.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/containers/Unit_Exception.h"

// APatching may be null as long as no face has a negative Source; SourceNormal throws when it
// meets one without it.
TQGB_ComponentGraph::TQGB_ComponentGraph(TGMPLibrary* AGMP, TIntegerMesh* AMesh, TQGB_PlanarPatching* APatching)
    : FGMP(AGMP), FPredicates(AGMP), FMesh(AMesh), FPatching(APatching),
      FComponents(sizeof(TQGB_Component), RecordsPerPage), FLinks(sizeof(TQGB_ComponentLink), RecordsPerPage),
      FShells(sizeof(TQGB_Shell), RecordsPerPage)
{
}

TQGB_ComponentGraph::~TQGB_ComponentGraph() = default;

TQGB_Shell* TQGB_ComponentGraph::AddShell(TQGB_BooleanFace* SeedFace)
{
    // Read before Add, so the index equals the record's position in the pool, which GetShell
    // relies on.
    const int32_t index = FShells.Count();
    auto* s = static_cast<TQGB_Shell*>(FShells.Add());
    s->Index = index;
    s->SeedFace = SeedFace;
    return s;
}

TQGB_Shell* TQGB_ComponentGraph::GetShell(int32_t Index) const
{
    if (Index < 0 || Index >= FShells.Count())
        throw Exception("invalid shell index");
    return static_cast<TQGB_Shell*>(FShells.GetRecord(Index));
}

// Links, Front, Back and Classified are not set here: the graph counts on a new record being
// zeroed, since AddLink chains onto Links and a non-zero Classified means finished.
TQGB_Component* TQGB_ComponentGraph::AddComponent(TQGB_BooleanFace* SeedFace, TQGB_Shell* Shell)
{
    const int32_t index = FComponents.Count();
    auto* c = static_cast<TQGB_Component*>(FComponents.Add());
    c->SeedFace = SeedFace;
    c->Index = index;
    c->Shell = Shell;
    return c;
}

// Creates both directions at once and pushes each at the head of its component's list. Repeated
// pairs are not filtered; PropagateWindingNumbers copes by turning around each edge once per
// component.
void TQGB_ComponentGraph::AddLink(TQGB_Component* C1, TQGB_Component* C2, TQGB_BooleanEdge* Edge)
{
    auto* l1 = static_cast<TQGB_ComponentLink*>(FLinks.Add());
    auto* l2 = static_cast<TQGB_ComponentLink*>(FLinks.Add());
    l1->Other = C2;
    l1->Edge = Edge;
    l1->Twin = l2;
    l1->Next = C1->Links;
    C1->Links = l1;
    l2->Other = C1;
    l2->Edge = Edge;
    l2->Twin = l1;
    l2->Next = C2->Links;
    C2->Links = l2;
}

// Gives 1 if the face runs from A to B, -1 if from B to A, and throws if the edge is not one of
// its sides.
int32_t TQGB_ComponentGraph::FaceEdgeDirection(const TQGB_BooleanFace* Face, const TQGB_BooleanPoint* A,
                                               const TQGB_BooleanPoint* B)
{
    if (BooleanFaceHasDirectedEdge(Face, A, B))
        return 1;
    if (BooleanFaceHasDirectedEdge(Face, B, A))
        return -1;
    throw Exception("invalid mesh topology");
}

namespace {

// Numbers the directions counterclockwise from +X: even values are the half-axes, odd ones the
// open quadrants. (3, 5) gives 1 and (-2, 0) gives 4; the zero vector has no direction and throws.
int32_t Octant(int64_t X, int64_t Y)
{
    if (X > 0)
        return Y == 0 ? 0 : (Y > 0 ? 1 : 7);
    if (X < 0)
        return Y == 0 ? 4 : (Y > 0 ? 3 : 5);
    if (Y > 0)
        return 2;
    if (Y < 0)
        return 6;
    throw Exception("invalid quadrant");
}

} // namespace

// Orders two vectors by angle without computing it; a negative Direction reverses the turn. Two
// vectors on the same half-axis are equal whatever their length. Inside a quadrant the cross
// product decides: (2, 1) against (1, 2) gives 4 - 1 = 3, so the first comes earlier.
int32_t TQGB_ComponentGraph::CompareAroundEdge(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, int32_t Direction)
{
    const int32_t o1 = Octant(X1, Y1);
    const int32_t o2 = Octant(X2, Y2);
    int32_t r;
    if (o1 != o2) {
        r = o1 < o2 ? -1 : 1;
    } else if ((o1 & 1) == 0) {
        r = 0;
    } else {
        // Exact for any 64-bit components.
        const __int128 cross = __int128(X1) * Y2 - __int128(Y1) * X2;
        r = cross > 0 ? -1 : (cross < 0 ? 1 : 0);
    }
    return Direction < 0 ? -r : r;
}

// Weight is the number of winding steps made by crossing the face. A patch face takes it from its
// patch: Source -3 with winding -2 means patch 3, the negated plane normal and weight 2.
void TQGB_ComponentGraph::SourceNormal(const TQGB_BooleanFace* Face, int64_t Normal[3], int32_t& Weight) const
{
    if (Face->Source >= 0) {
        const TIntegerFace* f = FMesh->GetFace(Face->Source);
        if (f == nullptr)
            throw Exception("invalid mesh topology");
        const TInt32Vector n = IntegerFaceNormal32(f);
        Normal[0] = n.x;
        Normal[1] = n.y;
        Normal[2] = n.z;
        Weight = 1;
        return;
    }
    if (FPatching == nullptr)
        throw Exception("invalid patch region id");
    const TQGB_PlaneIdentificationPatch* p = FPatching->GetPatch(-Face->Source);
    const int64_t s = p->Winding < 0 ? -1 : 1;
    Normal[0] = s * p->Region->Plane.A;
    Normal[1] = s * p->Region->Plane.B;
    Normal[2] = s * p->Region->Plane.C;
    Weight = std::abs(p->Winding);
}

// Derives the numbers of all components at the edge from the known Front of one of them. Component
// must already be marked as classified, or the walk would queue it again.
void TQGB_ComponentGraph::TurnAroundEdge(TQGB_Component* Component, TQGB_BooleanEdge* Edge)
{
    TQGB_BooleanFace* own = nullptr;
    for (const TQGB_BooleanEdgeFaceLink* l = Edge->FaceList; l != nullptr; l = l->Next)
        if (l->Face->Component == Component)
            own = l->Face;
    if (own == nullptr)
        throw Exception("invalid mesh topology");

    TQGB_BooleanPoint* a = Edge->A;
    TQGB_BooleanPoint* b = Edge->B;
    // The first axis along which the end points differ. The normals are perpendicular to the edge,
    // so dropping this coordinate loses nothing and distinct directions stay distinct.
    int32_t axis = 0;
    int32_t along = FPredicates.CompareNumbers(b->x, a->x);
    if (along == 0) {
        axis = 1;
        along = FPredicates.CompareNumbers(b->y, a->y);
    }
    if (along == 0) {
        axis = 2;
        along = FPredicates.CompareNumbers(b->z, a->z);
    }
    // Orients the edge along the starting face, which therefore enters the walk with orientation
    // 1. The sign of along must flip too, as it sets the sense of rotation after projection.
    if (FaceEdgeDirection(own, a, b) < 0) {
        std::swap(a, b);
        along = -along;
    }
    const int32_t direction = along < 0 ? -1 : 1;
    const int32_t first = (axis + 1) % 3;
    const int32_t second = (axis + 2) % 3;

    FTurn.clear();
    for (const TQGB_BooleanEdgeFaceLink* l = Edge->FaceList; l != nullptr; l = l->Next) {
        TTurnEntry t{};
        t.Face = l->Face;
        int64_t n[3];
        SourceNormal(l->Face, n, t.Weight);
        t.Orientation = FaceEdgeDirection(l->Face, a, b);
        // Flipping the normals of faces that run the other way makes all of them comparable as a
        // rotation about one directed edge, so sorting normals sorts the faces.
        t.X = t.Orientation < 0 ? -n[first] : n[first];
        t.Y = t.Orientation < 0 ? -n[second] : n[second];
        FTurn.push_back(t);
    }
    // Faces in the same direction keep their order from the edge's face list.
    std::stable_sort(FTurn.begin(), FTurn.end(), [direction](const TTurnEntry& p, const TTurnEntry& q) {
        return CompareAroundEdge(p.X, p.Y, q.X, q.Y, direction) < 0;
    });

    const size_t n = FTurn.size();
    size_t start = 0;
    while (FTurn[start].Face != own)
        ++start;
    // v is the winding number of the space between two neighbouring faces, starting in front of
    // the own face. A face of orientation -1 is met from its front, any other from its back. With
    // v = 0, an opposite face of weight 1 gets front 0 and back 1; then the own face brings v back
    // to 0.
    int32_t v = Component->Front;
    for (size_t k = 1; k <= n; ++k) {
        const TTurnEntry& t = FTurn[(start + k) % n];
        int32_t front, back;
        if (t.Orientation < 0) {
            front = v;
            back = v + t.Weight;
            v += t.Weight;
        } else {
            front = v - t.Weight;
            back = v;
            v -= t.Weight;
        }
        TQGB_Component* c = t.Face->Component;
        // A component can be queued several times before its turn; PropagateWindingNumbers drops
        // the later items.
        if (c != nullptr && c->Classified == 0)
            FWork.push_back({c, front, back});
    }
}

// Front and Back are the known numbers of Start. Only components connected to it through links are
// reached, so each separate group needs its own call.
void TQGB_ComponentGraph::PropagateWindingNumbers(TQGB_Component* Start, int32_t Front, int32_t Back)
{
    FWork.clear();
    FWork.push_back({Start, Front, Back});
    std::vector<TQGB_BooleanEdge*> turned;
    while (!FWork.empty()) {
        const TWorkItem item = FWork.back();
        FWork.pop_back();
        TQGB_Component* c = item.Component;
        if (c->Classified != 0)
            continue;
        c->Front = item.Front;
        c->Back = item.Back;
        // Set before the turns, so that TurnAroundEdge does not queue this component again.
        c->Classified = 1;
        // A component meets each other component of a crossing edge through
        // its own link, but one turn around the edge serves them all.
        turned.clear();
        for (TQGB_ComponentLink* l = c->Links; l != nullptr; l = l->Next) {
            if (std::find(turned.begin(), turned.end(), l->Edge) != turned.end())
                continue;
            turned.push_back(l->Edge);
            TurnAroundEdge(c, l->Edge);
        }
    }
}

// ---- ray buffer ---------------------------------------------------------------

// The record pool's blocks come from calloc, aligned for any type; records
// of a multiple of 16 bytes keep every 128-bit numerator aligned.
static_assert(sizeof(TBooleanMeshRayEntry) % alignof(__int128) == 0);

TBooleanMeshRayBuffer::TBooleanMeshRayBuffer() : FEntries(sizeof(TBooleanMeshRayEntry), EntriesPerPage) {}

// Moves the sign into the numerator, because CompareParameters multiplies across and needs
// positive denominators. Sign is stored as passed and still tells the face's direction. A new
// entry also discards the sorted view.
void TBooleanMeshRayBuffer::Add(__int128 Numerator, int64_t Denominator, TIntegerFace* Face, int8_t Sign)
{
    const int32_t order = FEntries.Count();
    auto* e = static_cast<TBooleanMeshRayEntry*>(FEntries.Add());
    if (Denominator < 0) {
        Numerator = -Numerator;
        Denominator = -Denominator;
    }
    e->Numerator = Numerator;
    e->Denominator = Denominator;
    e->Face = Face;
    e->Sign = Sign;
    e->Order = order;
    FSorted.clear();
}

// Compares fractions by cross products: 3/2 against 5/4 compares 12 with 10 and gives 1.
int32_t TBooleanMeshRayBuffer::CompareParameters(const TBooleanMeshRayEntry& A, const TBooleanMeshRayEntry& B)
{
    const __int128 l = A.Numerator * B.Denominator;
    const __int128 r = B.Numerator * A.Denominator;
    return l < r ? -1 : (l > r ? 1 : 0);
}

// Sorts pointers and leaves the records in place. Stability keeps hits with equal parameters in
// the order they were added.
void TBooleanMeshRayBuffer::Sort()
{
    FSorted.resize(static_cast<size_t>(FEntries.Count()));
    for (int32_t i = 0; i < FEntries.Count(); ++i)
        FSorted[static_cast<size_t>(i)] = static_cast<TBooleanMeshRayEntry*>(FEntries.GetRecord(i));
    std::stable_sort(FSorted.begin(), FSorted.end(), [](const TBooleanMeshRayEntry* a, const TBooleanMeshRayEntry* b) {
        return CompareParameters(*a, *b) < 0;
    });
}

TBooleanMeshRayEntry* TBooleanMeshRayBuffer::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= FEntries.Count())
        throw Exception("invalid entry index");
    // The sizes match only after Sort, so the index counts in ray order then and in insertion
    // order before.
    if (FSorted.size() == static_cast<size_t>(FEntries.Count()))
        return FSorted[static_cast<size_t>(Index)];
    return static_cast<TBooleanMeshRayEntry*>(FEntries.GetRecord(Index));
}

void TBooleanMeshRayBuffer::Clear()
{
    FEntries.Clear();
    FSorted.clear();
}
