/*
 * Groups the triangles of one coplanar region into patches and works out how often, and which way
 * round, the region's input faces cover each patch. The caller fills the graph with AddEdge and
 * AddFace; BuildPatches then flood-fills it, and ComputeWindings must come after that, because it
 * walks the patch list and the seed faces the fill leaves behind. Patch records are made by the
 * planar patching, and the graph keeps pointers to them. The cover test runs in exact rationals on
 * the region projected along one axis, so no tolerance is involved.
 */
#include "mesh/boolean/Unit_QGB_PlanarPatchGraph.h"

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_QGB_BooleanMesh.h"

namespace {

const TMPQNumber& Coordinate(const TQGB_BooleanPoint* P, int32_t Axis)
{
    return Axis == 0 ? P->x : (Axis == 1 ? P->y : P->z);
}

// The two edges must have an end in common: this is not checked, and for disjoint edges A's second
// end comes back. Ends are compared by address, so equal coordinates in two point records do not
// count as shared.
TQGB_BooleanPoint* SharedPoint(const TQGB_BooleanEdge* A, const TQGB_BooleanEdge* B)
{
    return (A->A == B->A || A->A == B->B) ? A->A : A->B;
}

} // namespace

void GraphFaceNodes(const TQGB_PlanarPatchFace* Face, TQGB_BooleanPoint*& P1, TQGB_BooleanPoint*& P2,
                    TQGB_BooleanPoint*& P3)
{
    // Edge3 is not read, so Edge1 and Edge2 alone set the cyclic order. With Edge1 = (a, b) and
    // Edge2 = (c, b) the result is a, b, c.
    const TQGB_BooleanEdge* e1 = Face->Edge1->BooleanEdge;
    const TQGB_BooleanEdge* e2 = Face->Edge2->BooleanEdge;
    P2 = SharedPoint(e1, e2);
    P1 = e1->A == P2 ? e1->B : e1->A;
    P3 = e2->A == P2 ? e2->B : e2->A;
}

TQGB_PlanarPatchGraph::TQGB_PlanarPatchGraph(TQGB_PlanarPatching* APatching, TGMPLibrary* AGMP,
                                             TQGB_BooleanMesh* AMesh, TQGB_PlaneIdentificationRegion* ARegion)
    : FPatching(APatching), FRegion(ARegion), FEdges(sizeof(TQGB_PlanarPatchEdge), 64),
      FFaces(sizeof(TQGB_PlanarPatchFace), 64), FRationals(AGMP, 64), FMesh(AMesh), FGMP(AGMP),
      FPredicates(AGMP)
{
}

TQGB_PlanarPatchGraph::~TQGB_PlanarPatchGraph() = default;

TQGB_PlanarPatchEdge* TQGB_PlanarPatchGraph::AddEdge(TQGB_BooleanEdge* Edge, int32_t Barrier)
{
    // Face1 and Face2 are not set here, yet AddFace tests Face1 for nil, so the record has to come
    // zeroed from the buffer.
    auto* e = static_cast<TQGB_PlanarPatchEdge*>(FEdges.Add());
    e->BooleanEdge = Edge;
    e->Barrier = Barrier;
    return e;
}

TQGB_PlanarPatchFace* TQGB_PlanarPatchGraph::AddFace(TQGB_PlanarPatchEdge* E1, TQGB_PlanarPatchEdge* E2,
                                                     TQGB_PlanarPatchEdge* E3)
{
    auto* f = static_cast<TQGB_PlanarPatchFace*>(FFaces.Add());
    f->Edge1 = E1;
    f->Edge2 = E2;
    f->Edge3 = E3;
    // These back links are what lets BuildPatches step from a triangle to its neighbour.
    for (TQGB_PlanarPatchEdge* e : {E1, E2, E3}) {
        if (e->Face1 == nullptr)
            e->Face1 = f;
        else
            e->Face2 = f;
    }
    return f;
}

void TQGB_PlanarPatchGraph::BuildPatches()
{
    // Patch doubles as the visited mark of the fill, so it has to be nil everywhere before the
    // first seed is chosen.
    const int32_t n = FaceCount();
    for (int32_t i = 0; i < n; ++i)
        GetFace(i)->Patch = nullptr;
    std::vector<TQGB_PlanarPatchFace*> stack;
    for (int32_t i = 0; i < n; ++i) {
        TQGB_PlanarPatchFace* seed = GetFace(i);
        if (seed->Patch != nullptr)
            continue;
        TQGB_PlaneIdentificationPatch* patch = FPatching->AddPatch(FRegion, seed);
        FPatches.push_back(patch);
        seed->Patch = patch;
        stack.assign(1, seed);
        while (!stack.empty()) {
            TQGB_PlanarPatchFace* f = stack.back();
            stack.pop_back();
            for (TQGB_PlanarPatchEdge* e : {f->Edge1, f->Edge2, f->Edge3}) {
                // The cover can change across an input edge, so the fill stops there; diagonals
                // have barrier 0 and are crossed.
                if (e->Barrier != 0)
                    continue;
                TQGB_PlanarPatchFace* o = e->Face1 == f ? e->Face2 : e->Face1;
                if (o != nullptr && o->Patch == nullptr) {
                    // Marking on push rather than on pop keeps a face from entering the stack
                    // twice.
                    o->Patch = patch;
                    stack.push_back(o);
                }
            }
        }
    }
}

void TQGB_PlanarPatchGraph::ComputeWindings()
{
    for (TQGB_PlaneIdentificationPatch* p : FPatches)
        ComputeWinding(p);
}

void TQGB_PlanarPatchGraph::ComputeWinding(TQGB_PlaneIdentificationPatch* Patch)
{
    Patch->CoveringFace = nullptr;
    // The seed is taken out of the patch, so a patch can be computed just once. It points into
    // this graph's face buffer, while the patch record belongs to the patching.
    auto* seed = static_cast<TQGB_PlanarPatchFace*>(Patch->SeedFace);
    Patch->SeedFace = nullptr;
    const TQGB_PlaneIdentification& plane = FRegion->Plane;
    // Dropping the axis with the largest normal component keeps a proper triangle from collapsing
    // to a line in the projection. For axis 1, U is z and V is x.
    const int32_t axis = DominantAxis(plane.A, plane.B, plane.C);
    const int32_t ua = (axis + 1) % 3, va = (axis + 2) % 3;

    PMPQ_Struct cu = FRationals.Allocate(), cv = FRationals.Allocate(), q = FRationals.Allocate();
    PMPQ_Struct tx[3], ty[3];
    for (int32_t k = 0; k < 3; ++k) {
        tx[k] = FRationals.Allocate();
        ty[k] = FRationals.Allocate();
    }
    // Called on the normal and the exceptional way out, so that all nine scratch rationals return
    // to the buffer.
    auto release = [&] {
        for (PMPQ_Struct r : {cu, cv, q, tx[0], tx[1], tx[2], ty[0], ty[1], ty[2]})
            FRationals.Release(r);
    };
    TQGB_BooleanPoint* p[3];
    GraphFaceNodes(seed, p[0], p[1], p[2]);
    // The centroid first. A corner of an input face strictly inside the
    // seed triangle (a node inside a fan of equally oriented faces, which
    // brings no edge into the graph) leaves the cover the same all over the
    // triangle, so two further points strictly inside it are tried before
    // the corner counts as an error.
    static constexpr int32_t Weights[3][3] = {{1, 1, 1}, {2, 2, 1}, {4, 2, 1}};
    int32_t sum = 0;
    try {
        // The loop ends by the break or by the exception at attempt 2, so Weights is not read past
        // its third row.
        for (int32_t attempt = 0;; ++attempt) {
            const int32_t* w = Weights[attempt];
            FGMP->MPQ_set_si(cu, 0, 1);
            FGMP->MPQ_set_si(cv, 0, 1);
            for (int32_t k = 0; k < 3; ++k) {
                FGMP->NumberToMPQ(Coordinate(p[k], ua), q);
                // tx[0] serves as scratch for the weight here; the face loop below overwrites it
                // with a corner coordinate.
                FGMP->MPQ_set_si(tx[0], w[k], 1);
                FGMP->MPQ_mul(q, q, tx[0]);
                FGMP->MPQ_add(cu, cu, q);
                FGMP->NumberToMPQ(Coordinate(p[k], va), q);
                FGMP->MPQ_mul(q, q, tx[0]);
                FGMP->MPQ_add(cv, cv, q);
            }
            // Positive weights divided by their sum give a point strictly inside the seed. Corners
            // at U = 0, 3, 6 give 9/3 = 3 with weights 1, 1, 1 and 12/5 with 2, 2, 1.
            FGMP->MPQ_set_si(q, 1, static_cast<unsigned long>(w[0] + w[1] + w[2]));
            FGMP->MPQ_mul(cu, cu, q);
            FGMP->MPQ_mul(cv, cv, q);
            // An attempt that hit a corner may have counted some faces already, so each attempt
            // starts from zero.
            Patch->CoveringFace = nullptr;
            sum = 0;
            bool onNode = false;
            for (auto* entry = FRegion->FirstEntry; entry != nullptr && !onNode; entry = entry->Next) {
                TIntegerFace* f = entry->Face;
                // This replaces any earlier region mark in the tag, and each further patch of the
                // region replaces it again.
                f->Tag = Patch->Id;
                TIntegerNode* n[3];
                IntegerFaceNodes(f, n[0], n[1], n[2]);
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t c[3] = {n[k]->X, n[k]->Y, n[k]->Z};
                    FGMP->MPQ_set_si(tx[k], c[ua], 1);
                    FGMP->MPQ_set_si(ty[k], c[va], 1);
                }
                // Doubled weights make an edge hit come out right: a point on the edge between two
                // equally oriented faces gets 1 + 1, the same as 2 for lying inside one face.
                // Opposite faces there cancel to 0.
                int32_t weight = 0;
                switch (FPredicates.PointInTriangle(cu, cv, tx, ty)) {
                case pfOutside:
                    break;
                case pfInFace:
                    weight = 2;
                    break;
                case pfOnEdge:
                    weight = 1;
                    break;
                case pfOnNode:
                    onNode = true;
                    break;
                case pfDegenerate:
                    throw Exception("Degenerate face in overlap calculation.");
                }
                if (weight == 0)
                    continue;
                if (Patch->CoveringFace == nullptr)
                    Patch->CoveringFace = f;
                const TInt64Vector nf = IntegerFaceNormal(f);
                // Three products of up to 2^62 each: summed in 128 bits.
                const __int128 dot =
                    __int128(nf.x) * plane.A + __int128(nf.y) * plane.B + __int128(nf.z) * plane.C;
                sum += dot > 0 ? weight : -weight;
            }
            if (!onNode)
                break;
            if (attempt == 2)
                throw Exception("Point on Node in overlap calculation.");
        }
    } catch (...) {
        release();
        throw;
    }
    release();
    // Undoes the doubling. Two faces along the normal and one against it, all hit inside, give 2 +
    // 2 - 2 = 2, hence winding 1.
    Patch->Winding = sum / 2;
}
