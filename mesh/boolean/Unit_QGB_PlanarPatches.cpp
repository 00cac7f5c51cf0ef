/*
 * Sorts the faces of an integer mesh into regions that share a plane and answers questions about a
 * region, such as its boundary edges, projected bounds and patches. Each face's plane is reduced
 * with integers to one canonical form, so coplanar faces get the same key whichever way they are
 * turned, and a search tree over these keys finds the region. A region chains its faces through
 * one entry per face, and most region routines walk that chain. Face and edge tags are shared
 * scratch that the marking routines overwrite. The routines at the end read only boolean mesh
 * records and use none of this state.
 */
#include "mesh/boolean/Unit_QGB_PlanarPatches.h"

#include <cstdlib>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/boolean/Unit_QGB_BooleanMeshTypes.h"

TQGB_PlaneIdentification ComputePlaneIdentification(const TIntegerFace* Face)
{
    TIntegerNode *p1, *p2, *p3;
    IntegerFaceNodes(Face, p1, p2, p3);
    TInt64Vector n = IntegerFaceNormal(Face);
    // The plane equation is A*x + B*y + C*z + D = 0, so D follows from any corner. For a normal of
    // (0, 0, -4) at z = 5, d is 20; dividing by 4 gives (0, 0, -1) and 5, and the sign step below
    // turns that into (0, 0, 1) and -5.
    int64_t d = -(n.x * p1->X + n.y * p1->Y + n.z * p1->Z);
    const int64_t g = Int64GreatestCommonDivisor(Int64GreatestCommonDivisor(std::llabs(n.x), std::llabs(n.y)),
                                                 Int64GreatestCommonDivisor(std::llabs(n.z), std::llabs(d)));
    // A zero normal makes d and g zero as well; it skips the division here and raises below.
    // Otherwise the division is exact.
    if (g > 1) {
        n.x /= g;
        n.y /= g;
        n.z /= g;
        d /= g;
    }
    // The first nonzero component decides the sign and is made positive, so opposite faces in one
    // plane yield the same key. The face's own direction is lost here and has to be taken from its
    // normal where it matters.
    const int64_t lead = n.x != 0 ? n.x : (n.y != 0 ? n.y : n.z);
    if (lead == 0)
        throw Exception("face is degenerated");
    if (lead < 0) {
        n = {-n.x, -n.y, -n.z};
        d = -d;
    }
    // The reduced normal has to fit 32 bits, while D stays in 64.
    return {static_cast<int32_t>(n.x), static_cast<int32_t>(n.y), static_cast<int32_t>(n.z), d};
}

bool FaceMatchesPlane(const TIntegerFace* Face, const TQGB_PlaneIdentification& Plane)
{
    // Plane must be in the canonical form, since the members are compared one by one: (0, 0, 2)
    // with D = -10 would not match a face at z = 5. Orientation plays no part, and a degenerate
    // face raises.
    const TQGB_PlaneIdentification p = ComputePlaneIdentification(Face);
    return p.A == Plane.A && p.B == Plane.B && p.C == Plane.C && p.D == Plane.D;
}

bool PlaneNormalIsNonZero(int32_t A, int32_t B, int32_t C)
{
    return A != 0 || B != 0 || C != 0;
}

int32_t DominantAxis(int32_t A, int32_t B, int32_t C)
{
    // Widened to 64 bits because the magnitude of the smallest 32-bit integer does not fit 32
    // bits. Ties go to the lower axis: (1, 1, 1) gives 0 and (0, 2, 2) gives 1.
    const int64_t a = std::llabs(A), b = std::llabs(B), c = std::llabs(C);
    if (a >= b && a >= c)
        return 0;
    return b >= c ? 1 : 2;
}

TQGB_PlanarPatching::TQGB_PlanarPatching(TIntegerMesh* AMesh)
    : FMesh(AMesh), FEntries(static_cast<size_t>(AMesh->FaceCount()), TQGB_PlaneIdentificationPatchEntry{}),
      FFaceRegion(static_cast<size_t>(AMesh->FaceCount()), nullptr),
      FRegions(sizeof(TQGB_PlaneIdentificationRegion), RecordsPerBlock),
      FPatches(sizeof(TQGB_PlaneIdentificationPatch), RecordsPerBlock)
{
    FTree = std::make_unique<TQGB_PlaneIdentificationTree>(
        [this](const PQGB_PlaneIdentificationRegion& A, const PQGB_PlaneIdentificationRegion& B) {
            return ComparePlanes(A, B);
        });
}

TQGB_PlanarPatching::~TQGB_PlanarPatching() = default;

int32_t TQGB_PlanarPatching::ComparePlanes(const PQGB_PlaneIdentificationRegion& A,
                                           const PQGB_PlaneIdentificationRegion& B) const
{
    // Reads nothing but the plane, which is why AddFace can search with a probe that has no faces.
    // Values are compared rather than subtracted, as a difference could overflow.
    const TQGB_PlaneIdentification& a = A->Plane;
    const TQGB_PlaneIdentification& b = B->Plane;
    if (a.A != b.A)
        return a.A < b.A ? -1 : 1;
    if (a.B != b.B)
        return a.B < b.B ? -1 : 1;
    if (a.C != b.C)
        return a.C < b.C ? -1 : 1;
    if (a.D != b.D)
        return a.D < b.D ? -1 : 1;
    return 0;
}

TQGB_PlaneIdentificationRegion* TQGB_PlanarPatching::AddFace(TIntegerFace* Face)
{
    // A face with a negative index has no slot and joins no region.
    if (Face->Index < 0)
        return nullptr;
    const size_t i = static_cast<size_t>(Face->Index);
    // Faces made after the patching was set up get their slots on demand.
    if (i >= FFaceRegion.size()) {
        FFaceRegion.resize(i + 1, nullptr);
        FEntries.resize(i + 1, TQGB_PlaneIdentificationPatchEntry{});
    }
    // Adding a face again returns its region and leaves the chain unchanged; linking its entry
    // twice would corrupt the list.
    if (FFaceRegion[i] != nullptr)
        return FFaceRegion[i];
    // The probe is a search key on the stack. A degenerate face raises here, before it is linked
    // anywhere.
    TQGB_PlaneIdentificationRegion probe{ComputePlaneIdentification(Face), nullptr, nullptr};
    TQGB_PlaneIdentificationTree::PNode node = FTree->Find(&probe);
    TQGB_PlaneIdentificationRegion* region;
    if (node != nullptr) {
        region = node->Element;
    } else {
        // The tree keeps the pointer it is given, so the probe is copied into a buffer record and
        // that record is added. The copied nil FirstEntry starts an empty chain.
        region = static_cast<TQGB_PlaneIdentificationRegion*>(FRegions.Add());
        *region = probe;
        FTree->Add(region);
    }
    TQGB_PlaneIdentificationPatchEntry& entry = FEntries[i];
    entry.Face = Face;
    // Prepending makes the chain run from the newest face to the oldest, and walks such as the
    // choice of a patch's covering face see that order.
    entry.Next = region->FirstEntry;
    region->FirstEntry = &entry;
    region->FirstBooleanFace = nullptr;
    FFaceRegion[i] = region;
    return region;
}

void TQGB_PlanarPatching::AddAllFaces()
{
    for (int32_t i = 0; i < FMesh->FaceCount(); ++i) {
        TIntegerFace* f = FMesh->GetFace(i);
        if (IntegerFaceIsLive(f))
            AddFace(f);
    }
}

int64_t TQGB_PlanarPatching::MemoryUsage() const
{
    // The pointer size stands for the face's slot in FFaceRegion.
    return static_cast<int64_t>(FEntries.size()) *
               static_cast<int64_t>(sizeof(TQGB_PlaneIdentificationPatchEntry) + sizeof(void*)) +
           FRegions.GetAllocatedSize();
}

void TQGB_PlanarPatching::CollectBoundaryEdges(TQGB_PlaneIdentificationRegion* Region,
                                               std::vector<TIntegerEdge*>& Edges, int32_t TagValue)
{
    // All faces must be tagged before any edge is judged, because the second pass recognises a
    // neighbour in the region by its tag alone. TagValue must therefore not be in use on a face
    // outside the region.
    for (auto* e = Region->FirstEntry; e != nullptr; e = e->Next) {
        e->Face->Tag = TagValue;
        e->Face->Edge1->Tag = 0;
        e->Face->Edge2->Tag = 0;
        e->Face->Edge3->Tag = 0;
    }
    for (auto* e = Region->FirstEntry; e != nullptr; e = e->Next) {
        TIntegerFace* f = e->Face;
        for (TIntegerEdge* edge : {f->Edge1, f->Edge2, f->Edge3}) {
            TIntegerFace* other = edge->Face1 == f ? edge->Face2 : edge->Face1;
            // An edge with no second face is not reported.
            if (other == nullptr)
                continue;
            // An outline edge is reached only from its face inside the region, so it is pushed
            // without a duplicate check.
            if (other->Tag != TagValue) {
                Edges.push_back(edge);
            } else if (edge->Tag != 1) {
                // An edge between two faces of the region is met from both sides; the tag lets
                // only the first visit judge it.
                edge->Tag = 1;
                // Both normals are perpendicular to the same plane, so the sign of the dot product
                // tells equal from opposite. Opposite ones, such as (0, 0, 1) and (0, 0, -1), make
                // the edge a seam.
                if (Int32VectorDot(IntegerFaceNormal32(f), IntegerFaceNormal32(other)) < 0)
                    Edges.push_back(edge);
            }
        }
    }
}

TQGB_PlaneIdentificationPatch* TQGB_PlanarPatching::AddPatch(TQGB_PlaneIdentificationRegion* Region, void* SeedFace)
{
    TQGB_PlaneIdentificationPatch* p = static_cast<TQGB_PlaneIdentificationPatch*>(FPatches.Add());
    // The count already includes the new record, so ids start at 1 and GetPatch subtracts 1 to
    // find the record.
    p->Id = FPatches.Count();
    p->Region = Region;
    p->Winding = 0;
    p->CoveringFace = nullptr;
    // Held untyped here; TQGB_PlanarPatchGraph::ComputeWinding casts it back to its own face type
    // and clears it.
    p->SeedFace = SeedFace;
    return p;
}

TQGB_PlaneIdentificationPatch* TQGB_PlanarPatching::GetPatch(int32_t Id) const
{
    if (Id < 1 || Id > FPatches.Count())
        throw Exception("invalid patch region id");
    return static_cast<TQGB_PlaneIdentificationPatch*>(FPatches.GetRecord(Id - 1));
}

void TQGB_PlanarPatching::GetPatchNormal(int32_t Id, int32_t& A, int32_t& B, int32_t& C) const
{
    const TQGB_PlaneIdentificationPatch* p = GetPatch(Id);
    A = p->Region->Plane.A;
    B = p->Region->Plane.B;
    C = p->Region->Plane.C;
    // The plane's sign is only the canonical one, so the winding supplies the direction: plane
    // normal (0, 0, 1) with winding -1 gives (0, 0, -1). A winding of 0 leaves the plane's normal
    // as it is.
    if (p->Winding < 0) {
        A = -A;
        B = -B;
        C = -C;
    }
}

void TQGB_PlanarPatching::RegionBounds2D(const TQGB_PlaneIdentificationRegion* Region, int32_t FirstAxis,
                                         int32_t SecondAxis, int32_t& MinFirst, int32_t& MinSecond,
                                         int32_t& MaxFirst, int32_t& MaxSecond) const
{
    // The first corner sets all four bounds; starting from the zeros would wrongly pull the origin
    // into the box.
    bool start = true;
    MinFirst = MinSecond = MaxFirst = MaxSecond = 0;
    for (auto* e = Region->FirstEntry; e != nullptr; e = e->Next) {
        TIntegerNode* n[3];
        IntegerFaceNodes(e->Face, n[0], n[1], n[2]);
        for (const TIntegerNode* x : n) {
            const int32_t c[3] = {x->X, x->Y, x->Z};
            const int32_t u = c[FirstAxis], v = c[SecondAxis];
            if (start) {
                MinFirst = MaxFirst = u;
                MinSecond = MaxSecond = v;
                start = false;
            } else {
                MinFirst = IntMin(MinFirst, u);
                MaxFirst = IntMax(MaxFirst, u);
                MinSecond = IntMin(MinSecond, v);
                MaxSecond = IntMax(MaxSecond, v);
            }
        }
    }
    // One unit of margin puts every corner strictly inside the box: corners from 0 to 10 give -1
    // to 11. A region without faces gives -1 to 1. Coordinates must stay clear of the 32-bit
    // limits for this.
    --MinFirst;
    --MinSecond;
    ++MaxFirst;
    ++MaxSecond;
}

void TQGB_PlanarPatching::SaveToXML(TXMLNode& Element) const
{
    for (int32_t k = 0; k < RegionCount(); ++k) {
        const TQGB_PlaneIdentificationRegion* r = GetRegion(k);
        // Each "patch" element stands for a region, with k as its number, and not for a patch made
        // by AddPatch.
        TXMLNode* patch = Element.AddChild("patch");
        patch->SetIntValue("index", k);
        for (auto* e = r->FirstEntry; e != nullptr; e = e->Next) {
            TXMLNode* face = patch->AddChild("face");
            face->SetIntValue("index", e->Face->Index);
            face->SetIntValue("edge1", e->Face->Edge1->Index);
            face->SetIntValue("edge2", e->Face->Edge2->Index);
            face->SetIntValue("edge3", e->Face->Edge3->Index);
        }
    }
}

void TQGB_PlanarPatching::MarkRegionFaces(const TQGB_PlaneIdentificationRegion* Region, int32_t Value)
{
    // The mark lasts until CollectBoundaryEdges or the winding computation writes the same tags.
    for (auto* e = Region->FirstEntry; e != nullptr; e = e->Next)
        e->Face->Tag = Value;
}

// ---- record routines of the boolean mesh ------------------------------------

void BooleanFaceNodes(const TQGB_BooleanFace* Face, TQGB_BooleanPoint*& P1, TQGB_BooleanPoint*& P2,
                      TQGB_BooleanPoint*& P3)
{
    const TQGB_BooleanEdge* e1 = Face->Edge1;
    const TQGB_BooleanEdge* e2 = Face->Edge2;
    // The end that Edge1 shares with Edge2 becomes P2, whichever way either edge is stored, so the
    // corners run along Edge1 and then Edge2. Edge1 = (b, a) with Edge2 = (b, c) gives a, b, c.
    if (e1->B == e2->A || e1->B == e2->B) {
        P1 = e1->A;
        P2 = e1->B;
    } else {
        P1 = e1->B;
        P2 = e1->A;
    }
    P3 = e2->A == P2 ? e2->B : e2->A;
}

int32_t BooleanEdgeFaceCount(const TQGB_BooleanEdge* Edge)
{
    int32_t n = 0;
    for (const TQGB_BooleanEdgeFaceLink* l = Edge->FaceList; l != nullptr; l = l->Next)
        ++n;
    return n;
}

bool BooleanEdgeHasTwoFaces(const TQGB_BooleanEdge* Edge)
{
    const TQGB_BooleanEdgeFaceLink* l = Edge->FaceList;
    // Looks at no more than three links, so it stays cheap on an edge where many faces meet,
    // unlike a full count.
    return l != nullptr && l->Next != nullptr && l->Next->Next == nullptr;
}

bool BooleanFaceHasDirectedEdge(const TQGB_BooleanFace* Face, const TQGB_BooleanPoint* A,
                                const TQGB_BooleanPoint* B)
{
    TQGB_BooleanPoint *p1, *p2, *p3;
    BooleanFaceNodes(Face, p1, p2, p3);
    // Direction matters: for corners p1, p2, p3 the pair p1, p2 matches and p2, p1 does not. Two
    // consistently oriented faces run along their common edge in opposite directions, so a given
    // order fits just one of them.
    return (A == p1 && B == p2) || (A == p2 && B == p3) || (A == p3 && B == p1);
}
