// Seed points and the exact ray cast of the boolean mesh.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_QGB_BooleanMesh.h"
#include "mesh/boolean/Unit_QGB_BooleanMeshRayIndex.h"

namespace {

// Every large prime exceeds the longest edge (31999 grid units): a point
// (U + p/A, V + q/B) with 0 < |p| < A then lies on no line through two
// grid points closer than that, unless the line is parallel to an axis.
// The table and the edge limit belong together; change neither alone.
constexpr int32_t LargePrimes[56] = {32003, 32009, 32027, 32029, 32051, 32057, 32059, 32063, 32069, 32077,
                                     32083, 32089, 32099, 32117, 32119, 32141, 32143, 32159, 32173, 32183,
                                     32189, 32191, 32203, 32213, 32233, 32237, 32251, 32257, 32261, 32297,
                                     32299, 32303, 32309, 32321, 32323, 32327, 32341, 32353, 32359, 32363,
                                     32369, 32371, 32377, 32381, 32401, 32411, 32413, 32423, 32429, 32441,
                                     32443, 32467, 32479, 32491, 32497, 32503};
// Denominators for V when the face is not thin. They stay far below the large primes, so a / b in
// FindSeedPoint is at least 359 and the wider offsets c and d come into use.
constexpr int32_t SmallPrimes[20] = {11, 13, 17, 19, 23, 29, 31, 37, 41, 43,
                                     47, 53, 59, 61, 67, 71, 73, 79, 83, 89};

int32_t Coordinate(const TIntegerNode* N, int32_t Axis)
{
    return Axis == 0 ? N->X : (Axis == 1 ? N->Y : N->Z);
}

int32_t Sign128(__int128 V) { return V > 0 ? 1 : (V < 0 ? -1 : 0); }

// The sign of (Q - P) x (X - P) for the rational point X = (UNum / UDen,
// VNum / VDen), scaled by UDen VDen > 0.
int32_t OrientPoint(int64_t PU, int64_t PV, int64_t QU, int64_t QV, const TQGB_RayOrigin& X)
{
    const __int128 du = __int128(X.UNum) - __int128(PU) * X.UDen; // (u - PU) UDen
    const __int128 dv = __int128(X.VNum) - __int128(PV) * X.VDen; // (v - PV) VDen
    // Each term lacks one of the two denominators and gets it here, so both share the scale. For P
    // = (0, 0), Q = (4, 0) and X = (1/2, 1/3), du and dv are 1 and the result is 4 * 1 * 2 = 8,
    // left of the line.
    return Sign128(__int128(QU - PU) * dv * X.UDen - __int128(QV - PV) * du * X.VDen);
}

} // namespace

// Builds the tree of an axis on its first request and keeps it; later calls return it without
// looking at the mesh again.
TQGB_BooleanMesh::TRayIndex& TQGB_BooleanMesh::RayIndexFor(int32_t Axis)
{
    std::unique_ptr<TRayIndex>& index = FRayIndex[Axis];
    if (!index) {
        index = std::make_unique<TRayIndex>();
        index->Build(*FMesh, Axis);
    }
    return *index;
}

// Returns 0 outside, 1 strictly inside, 2 on an edge, 3 on a corner and 4 when the triangle
// projects to zero area. For (0,0), (4,0), (0,4) the point (2,0) has one zero orientation and
// gives 2, while (0,0) has two and gives 3.
int32_t TQGB_BooleanMesh::PointInIntegerTriangle(const TQGB_RayOrigin& Point, int32_t Axis, const TIntegerNode* P1,
                                                 const TIntegerNode* P2, const TIntegerNode* P3)
{
    const int32_t first = (Axis + 1) % 3;
    const int32_t second = (Axis + 2) % 3;
    const int64_t u[3] = {Coordinate(P1, first), Coordinate(P2, first), Coordinate(P3, first)};
    const int64_t v[3] = {Coordinate(P1, second), Coordinate(P2, second), Coordinate(P3, second)};
    const int64_t area = (u[1] - u[0]) * (v[2] - v[0]) - (v[1] - v[0]) * (u[2] - u[0]);
    if (area == 0)
        return 4;
    // Multiplying by the triangle's own orientation makes "inside" non-negative for either
    // winding.
    const int32_t o = area > 0 ? 1 : -1;
    int32_t zeros = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t j = (i + 1) % 3;
        const int32_t s = OrientPoint(u[i], v[i], u[j], v[j], Point) * o;
        if (s < 0)
            return 0;
        zeros += s == 0 ? 1 : 0;
    }
    return zeros >= 2 ? 3 : (zeros == 1 ? 2 : 1);
}

// Translates the predicate into the codes of PointInIntegerTriangle, except that a degenerate
// triangle throws instead of giving 4.
int32_t TQGB_BooleanMesh::PointInRationalTriangle(const TMPQ_Struct* U, const TMPQ_Struct* V,
                                                  const TMPQ_Struct* const X[3], const TMPQ_Struct* const Y[3])
{
    switch (FPredicates.PointInTriangle(U, V, X, Y)) {
    case pfInFace:
        return 1;
    case pfOnEdge:
        return 2;
    case pfOnNode:
        return 3;
    case pfOutside:
        return 0;
    case pfDegenerate:
        break;
    }
    throw Exception("degeneriertes Dreieck! Eventuell Vorzeichenfehler oben?");
}

// The corners of a sub-face are rational, so this test runs on GMP numbers. It overwrites scratch
// slots 0 to 7: two per corner, then the point in 6 and 7. Nothing kept there survives a call.
int32_t TQGB_BooleanMesh::ClassifyPointInFace(const TQGB_RayOrigin& Point, int32_t Axis,
                                              const TQGB_BooleanFace* Face)
{
    const int32_t first = (Axis + 1) % 3;
    const int32_t second = (Axis + 2) % 3;
    TQGB_BooleanPoint* p[3];
    BooleanFaceNodes(Face, p[0], p[1], p[2]);
    auto coordinate = [](const TQGB_BooleanPoint* q, int32_t a) -> const TMPQNumber& {
        return a == 0 ? q->x : (a == 1 ? q->y : q->z);
    };
    const TMPQ_Struct* x[3];
    const TMPQ_Struct* y[3];
    for (int32_t k = 0; k < 3; ++k) {
        NumberToScratch(coordinate(p[k], first), &FScratch[2 * k]);
        NumberToScratch(coordinate(p[k], second), &FScratch[2 * k + 1]);
        x[k] = &FScratch[2 * k];
        y[k] = &FScratch[2 * k + 1];
    }
    // Setting a rational does not reduce it, and GMP's rational functions expect lowest terms with
    // a positive denominator, hence the canonicalize after each set.
    FGMP->MPQ_set_si(&FScratch[6], Point.UNum, static_cast<unsigned long>(Point.UDen));
    FGMP->MPQ_canonicalize(&FScratch[6]);
    FGMP->MPQ_set_si(&FScratch[7], Point.VNum, static_cast<unsigned long>(Point.VDen));
    FGMP->MPQ_canonicalize(&FScratch[7]);
    return PointInRationalTriangle(&FScratch[6], &FScratch[7], x, y);
}

// Looks for a point strictly inside one of the sub-faces by stepping a small fraction of a grid
// unit away from the widest corner of Face. Each pair of primes gives up to ten steps; the first
// candidate inside a sub-face sets Origin and Seed. If every pair fails it throws and leaves both
// untouched.
void TQGB_BooleanMesh::FindSeedPoint(const TIntegerFace* Face, int32_t Axis, TQGB_BooleanFace* SubFaces,
                                     TQGB_RayOrigin& Origin, TQGB_BooleanFace*& Seed)
{
    const int32_t first = (Axis + 1) % 3;
    const int32_t second = (Axis + 2) % 3;
    TIntegerNode* n[3];
    IntegerFaceNodes(Face, n[0], n[1], n[2]);
    int64_t u[3], v[3];
    for (int32_t k = 0; k < 3; ++k) {
        u[k] = Coordinate(n[k], first);
        v[k] = Coordinate(n[k], second);
    }

    // Twice the smallest altitude: twice the area over the longest side.
    double longest = 0.0;
    // The floating-point values only choose the corner and the kind of denominator; whether a
    // candidate lies inside is decided exactly.
    double angle[3];
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t j = (k + 1) % 3;
        const int32_t i = (k + 2) % 3;
        longest = std::max(longest, std::hypot(double(u[j] - u[k]), double(v[j] - v[k])));
        const double au = double(u[j] - u[k]), av = double(v[j] - v[k]);
        const double bu = double(u[i] - u[k]), bv = double(v[i] - v[k]);
        angle[k] = std::atan2(std::fabs(au * bv - av * bu), au * bu + av * bv);
    }
    // A triangle with sides 3, 4, 5 gives 12 here and a measure of 24 / 5 = 4.8. The thin limit of
    // 0.2 thus means an altitude of 0.1 grid units.
    const double area2 = std::fabs(double((u[1] - u[0]) * (v[2] - v[0]) - (v[1] - v[0]) * (u[2] - u[0])));
    const float measure = longest > 0.0 ? static_cast<float>(2.0 * area2 / longest) : 0.0f;
    const bool thin = measure <= 0.2f;

    // The widest corner leaves the most room for the fixed step directions. On equal angles the
    // lower index wins.
    int32_t corner = 0;
    if (angle[2] > angle[0] && angle[2] > angle[1])
        corner = 2;
    else if (angle[1] >= angle[2] && angle[1] > angle[0])
        corner = 1;
    const int64_t cu = u[corner];
    const int64_t cv = v[corner];

    for (int32_t i = 0; i < 56; ++i)
        for (int32_t j = 0; j < 20; ++j) {
            const int64_t a = LargePrimes[i];
            // A thin face needs a tiny step in V as well, so both denominators come from the large
            // table; the equal pair is skipped to keep them distinct.
            const int64_t b = thin ? LargePrimes[j] : SmallPrimes[j];
            if (a == b)
                continue;
            // Example: a = 32003 and b = 11 give e = 2909, c = 2908 and d = 8724. As steps, c / a
            // is almost 1 / b, a diagonal, and d / a almost 3 / b, a flatter direction. With two
            // large primes e is 0 or 1 and all steps shrink to one unit.
            const int64_t e = a / b;
            const int64_t c = e >= 2 ? e - 1 : 1;
            const int64_t d = e >= 2 ? 3 * e - 3 : 1;
            // Five directions on each side of the corner in V, so a face opening either way can be
            // met.
            const int64_t du[10] = {1, c, d, -c, -d, 1, c, d, -c, -d};
            const int64_t dv[10] = {1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
            TQGB_RayOrigin candidate{};
            for (int32_t k = 0; k < 10; ++k) {
                candidate = {cu * a + du[k], a, cv * b + dv[k], b};
                if (PointInIntegerTriangle(candidate, Axis, n[0], n[1], n[2]) == 1)
                    break;
            }
            for (TQGB_BooleanFace* s = SubFaces; s != nullptr; s = s->NextInSource) {
                const int32_t r = ClassifyPointInFace(candidate, Axis, s);
                if (r == 1) {
                    Origin = candidate;
                    Seed = s;
                    return;
                }
                // A candidate on the border of a sub-face would be an ambiguous seed, so the whole
                // candidate is dropped and the next pair of primes is tried.
                if (r == 2 || r == 3)
                    break;
            }
        }
    throw Exception("Congratulations! You found a bug! No Seed-Face found!");
}

// Intersects the whole line through Origin along Axis with the mesh, orders the hits and counts
// through them. The result is the winding number on the side of Face its normal points away from,
// or -1 if the line does not hit Face.
int32_t TQGB_BooleanMesh::CastRay(const TQGB_RayOrigin& Origin, int32_t Axis, TIntegerFace* Face,
                                  const TQGB_PlaneIdentification* SkipPlane)
{
    CheckCancel();
    FRayOrigin = Origin;
    FRayAxis = Axis;
    ++FRayCount;
    FRayBuffer.Clear();
    const int32_t first = (Axis + 1) % 3;
    const int32_t second = (Axis + 2) % 3;
    const __int128 ab = __int128(Origin.UDen) * Origin.VDen;

    auto test = [&](TIntegerFace* g) {
        // Other faces in the skipped plane would hit at the same parameter as Face, so Face alone
        // stands for that plane.
        if (SkipPlane != nullptr && g != Face && FaceMatchesPlane(g, *SkipPlane))
            return;
        TIntegerNode *p1, *p2, *p3;
        IntegerFaceNodes(g, p1, p2, p3);
        // Only strict interior hits count; a hit on an edge or corner, or a face parallel to the
        // ray, adds no entry.
        if (PointInIntegerTriangle(Origin, Axis, p1, p2, p3) != 1)
            return;
        const TInt64Vector n = IntegerFaceNormal(g);
        const int64_t nv[3] = {n.x, n.y, n.z};
        // The plane equation n * x = dot is solved for the coordinate along the axis. Multiplying
        // by both denominators keeps it integral, and since that positive factor is common to
        // every entry, the order is unaffected. A face at height 5 with normal (0, 0, 2) gives 10
        // ab over 2.
        const int64_t dot = n.x * p1->X + n.y * p1->Y + n.z * p1->Z;
        // t A B n_a: below 2^93 inside the grid limits.
        const __int128 num = __int128(dot) * ab - __int128(nv[first]) * Origin.UNum * Origin.VDen -
                             __int128(nv[second]) * Origin.VNum * Origin.UDen;
        const int64_t na = nv[Axis];
        FRayBuffer.Add(num, na, g, static_cast<int8_t>(na > 0 ? 1 : (na < 0 ? -1 : 0)));
    };

    // The first rays along an axis use the plain loop, so a tree is built only once enough rays
    // share it. Both branches feed the test in ascending face index, so they fill the buffer
    // alike.
    if (FUseRayIndex && (FRayIndex[Axis] || FPlainRays[Axis] >= PlainRaysPerAxis)) {
        RayIndexFor(Axis).Query(Origin, *FMesh, FCandidates);
        for (size_t i = 0; i < FCandidates.size(); ++i) {
            if (i % 1000 == 999)
                CheckCancel();
            test(FCandidates[i]);
        }
    } else {
        ++FPlainRays[Axis];
        for (int32_t i = 0; i < FMesh->FaceCount(); ++i) {
            if (i % 1000 == 999)
                CheckCancel();
            TIntegerFace* g = FMesh->GetFace(i);
            if (!IntegerFaceIsLive(g))
                continue;
            // The projected box first: most faces are far from the ray.
            TIntegerNode *p1, *p2, *p3;
            IntegerFaceNodes(g, p1, p2, p3);
            const int32_t u[3] = {Coordinate(p1, first), Coordinate(p2, first), Coordinate(p3, first)};
            const int32_t v[3] = {Coordinate(p1, second), Coordinate(p2, second), Coordinate(p3, second)};
            // The same closed box test the tree uses, so both branches pass the same faces on.
            if (TRayIndex::Holds(std::min({u[0], u[1], u[2]}), std::min({v[0], v[1], v[2]}),
                                 std::max({u[0], u[1], u[2]}), std::max({v[0], v[1], v[2]}), Origin))
                test(g);
        }
    }

    FRayBuffer.Sort();
    int32_t count = 0;
    int32_t result = -1;
    for (int32_t i = 0; i < FRayBuffer.Count(); ++i) {
        const TBooleanMeshRayEntry* e = FRayBuffer.GetEntry(i);
        // A face whose normal points against the axis is entered from its front, so the count is
        // taken after the step; at the others it is taken before. In a cube with outward normals
        // the bottom raises the count to 1 and reports 1, and the top reports 1 before lowering it
        // to 0.
        if (e->Sign <= 0) {
            ++count;
            if (e->Face == Face)
                result = count;
        } else {
            if (e->Face == Face)
                result = count;
            --count;
        }
    }
    FRayBuffer.Clear();
    return result;
}

// One axis serves both calls, because the origin's two coordinates only have meaning for the axis
// they were projected along.
int32_t TQGB_BooleanMesh::WindingAtFaceSeed(TIntegerFace* Face, TQGB_BooleanFace*& Seed)
{
    const int32_t axis = IntegerFaceDominantAxis(Face);
    TQGB_RayOrigin origin{};
    FindSeedPoint(Face, axis, FirstSubFace(Face), origin, Seed);
    return CastRay(origin, axis, Face, nullptr);
}

// The patch counterpart: the ray is anchored at the covering face, the seed is sought among the
// region's sub-faces, and the region's plane is passed on so that its other faces are left out of
// the count.
int32_t TQGB_BooleanMesh::WindingAtPatchSeed(TQGB_PlaneIdentificationPatch* Patch, TQGB_BooleanFace*& Seed)
{
    TIntegerFace* f = Patch->CoveringFace;
    if (f == nullptr)
        throw Exception("invalid patch region id");
    const TInt32Vector n = IntegerFaceNormal32(f);
    const int32_t axis = DominantAxis(n.x, n.y, n.z);
    TQGB_RayOrigin origin{};
    FindSeedPoint(f, axis, static_cast<TQGB_BooleanFace*>(Patch->Region->FirstBooleanFace), origin, Seed);
    const TQGB_PlaneIdentification plane = Patch->Region->Plane;
    return CastRay(origin, axis, f, &plane);
}
