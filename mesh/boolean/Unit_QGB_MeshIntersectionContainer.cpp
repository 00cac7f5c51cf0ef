/*
 * Decides how pairs of integer triangles meet and records the result in one of three forms: a
 * crossing segment, a touch point, or a planar region for faces that lie on each other. A face is
 * first packed into a TQGB_PairFace record, which the pair filter and the plane judgement read in
 * place of the mesh. JudgePlanes settles the pairs that miss or merely touch at a shared node;
 * IntersectPairFaces takes the others on, either to CoplanarTest or to a comparison of the two
 * intervals cut out of the planes' common line. Neighbours over an edge have their own path, which
 * looks only for faces folded flat onto each other. Decisions use 64-bit and 128-bit integers, and
 * float appears only when results are converted.
 */
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <sys/mman.h>

#include "foundation/containers/Unit_Exception.h"

namespace {

using Int128 = __int128;

inline int32_t Sign64(int64_t V) { return V > 0 ? 1 : (V < 0 ? -1 : 0); }

inline int64_t Coord(const TIntegerNode* N, int32_t Axis)
{
    return Axis == 0 ? N->X : (Axis == 1 ? N->Y : N->Z);
}

// The axis of the largest absolute component; ties go to the lower axis.
template <typename T> int32_t LargestAxis(T X, T Y, T Z)
{
    // Written out by hand because T is also the 128-bit integer, which std::abs need not accept.
    const T ax = X < 0 ? -X : X, ay = Y < 0 ? -Y : Y, az = Z < 0 ? -Z : Z;
    int32_t k = 0;
    T best = ax;
    if (ay > best) {
        k = 1;
        best = ay;
    }
    if (az > best)
        k = 2;
    return k;
}

// Coordinates are within +-2^29, so differences and their products fit.
inline int64_t Orient2(const TGI2D_Int32Vector& A, const TGI2D_Int32Vector& B, const TGI2D_Int32Vector& C)
{
    // Twice the signed area: positive when A, B, C run counter-clockwise, zero when they are on
    // one line. For (0,0), (4,0), (0,3) it is 4 * 3 - 0 * 0 = 12. Widening happens before the
    // subtraction, so the differences are taken in 64 bits too.
    return (int64_t(B.x) - A.x) * (int64_t(C.y) - A.y) - (int64_t(B.y) - A.y) * (int64_t(C.x) - A.x);
}

// The node whose side differs from the other two (zero counts as a side).
int32_t LoneNode(const int32_t S[3])
{
    if (S[1] == S[2] && S[0] != S[1])
        return 0;
    if (S[0] == S[2] && S[1] != S[0])
        return 1;
    if (S[0] == S[1] && S[2] != S[0])
        return 2;
    // Signs 0, +1 and -1 together: the choice must be a corner off the plane. Taking the corner on
    // the plane would put both interval ends at that corner and lose the part up to the opposite
    // edge. For {0, 1, -1} the answer is 2, for {1, 0, -1} it is 0.
    if (S[0] != S[1] && S[1] != S[2] && S[0] != S[2])
        return S[0] != 0 ? 0 : 2;
    // Three equal signs have no lone corner; makeEnds turns this value into an exception.
    return -1;
}

// The order of A and B does not matter to the callers, who pass them either way round. Null means
// that none of the three edges joins the two nodes.
TIntegerEdge* FaceEdgeBetween(const TIntegerFace* F, const TIntegerNode* A, const TIntegerNode* B)
{
    for (TIntegerEdge* e : {F->Edge1, F->Edge2, F->Edge3})
        if (IntegerEdgeConnects(e, A, B))
            return e;
    return nullptr;
}

// Closed tests of the orientation-based overlap test of Guigue and
// Devillers; P1 Q1 R1 and P2 Q2 R2 are counter-clockwise.
bool VertexTest(const TGI2D_Int32Vector& P1, const TGI2D_Int32Vector& Q1, const TGI2D_Int32Vector& R1,
                const TGI2D_Int32Vector& P2, const TGI2D_Int32Vector& Q2, const TGI2D_Int32Vector& R2)
{
    // On entry P1 is outside both edges that meet in R2, that is Q2-R2 and R2-P2;
    // TriangleOverlapTest rotates the corners to make this so. The branches then place Q1 and R1
    // against the lines through R2 and against the lines of sight from P1.
    if (Orient2(R2, P2, Q1) >= 0) {
        if (Orient2(R2, Q2, Q1) <= 0) {
            if (Orient2(P1, P2, Q1) > 0)
                return Orient2(P1, Q2, Q1) <= 0;
            return Orient2(P1, P2, R1) >= 0 && Orient2(Q1, R1, P2) >= 0;
        }
        return Orient2(P1, Q2, Q1) <= 0 && Orient2(R2, Q2, R1) <= 0 && Orient2(Q1, R1, Q2) >= 0;
    }
    if (Orient2(R2, P2, R1) >= 0) {
        if (Orient2(Q1, R1, R2) >= 0)
            return Orient2(P1, P2, R1) >= 0;
        return Orient2(Q1, R1, Q2) >= 0 && Orient2(R2, R1, Q2) >= 0;
    }
    // Here P1, Q1 and R1 are all strictly outside the line R2-P2, so that line separates the
    // triangles.
    return false;
}

// The case where P1 is outside the single edge R2-P2 and inside or on the other two. Q2 takes no
// part in the decision; it stays in the parameter list so that the calls look like those of
// VertexTest. Comparisons with zero are inclusive, so contact along a border counts as overlap.
bool EdgeTest(const TGI2D_Int32Vector& P1, const TGI2D_Int32Vector& Q1, const TGI2D_Int32Vector& R1,
              const TGI2D_Int32Vector& P2, const TGI2D_Int32Vector& /*Q2*/, const TGI2D_Int32Vector& R2)
{
    if (Orient2(R2, P2, Q1) >= 0) {
        if (Orient2(P1, P2, Q1) >= 0)
            return Orient2(P1, Q1, R2) >= 0;
        return Orient2(Q1, R1, P2) >= 0 && Orient2(R1, P1, P2) >= 0;
    }
    if (Orient2(R2, P2, R1) >= 0) {
        if (Orient2(P1, P2, R1) >= 0)
            return Orient2(P1, R1, R2) >= 0 || Orient2(Q1, R1, R2) >= 0;
    }
    return false;
}

// P of (P1, Q1, R1) against the closed sector that (Apex, U, V) spans at
// Apex (the triangle has non-zero area).
bool InSector(const TGI2D_Int32Vector& Apex, const TGI2D_Int32Vector& U, const TGI2D_Int32Vector& V,
              const TGI2D_Int32Vector& P)
{
    // Multiplying by the sector's own orientation makes the test work for either winding. With
    // Apex (0,0), U (0,4), V (4,0) the orientation is -16, so o is -1; P (1,1) gives -4 and -4,
    // both turned positive, and is inside. A point on one of the two rays gives zero and counts as
    // inside.
    const int32_t o = Sign64(Orient2(Apex, U, V));
    return Sign64(Orient2(Apex, U, P)) * o >= 0 && Sign64(Orient2(Apex, P, V)) * o >= 0;
}

} // namespace

// ---- edge points ------------------------------------------------------------

void EdgePointToFloat(const TIntegerEdgePoint& P, TVector3f& V, float Scale)
{
    // The fraction of the way from FromNode to ToNode: 0 is FromNode, 1 is ToNode. Numerator and
    // Denominator may both be negative, since the signs cancel in the quotient; Denominator must
    // not be zero.
    const double t = static_cast<double>(P.Numerator) / static_cast<double>(P.Denominator);
    float* out[3] = {&V.x, &V.y, &V.z};
    for (int32_t a = 0; a < 3; ++a) {
        const double from = static_cast<double>(Coord(P.FromNode, a));
        const double to = static_cast<double>(Coord(P.ToNode, a));
        *out[a] = static_cast<float>((from + t * (to - from)) * Scale);
    }
}

void EdgePointCoordinate(TGMPLibrary& GMP, PMPQ_Struct Q, const TIntegerEdgePoint& P, int32_t Axis)
{
    // Den From + Num (To - From) stays below 2^50 * 2^30 + 2^49 * 2^31: a
    // 128-bit value, built from two 64-bit halves.
    const Int128 num = Int128(P.Denominator) * Coord(P.FromNode, Axis) +
                       Int128(P.Numerator) * (Coord(P.ToNode, Axis) - Coord(P.FromNode, Axis));
    // GMP takes the magnitude as unsigned words, so the sign is split off here and put back after
    // both halves are in place. For -5 the halves are 0 and 5, and the negation comes last.
    const bool negative = num < 0;
    const unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-num) : static_cast<unsigned __int128>(num);
    const auto high = static_cast<unsigned long>(static_cast<uint64_t>(mag >> 64));
    const auto low = static_cast<unsigned long>(static_cast<uint64_t>(mag));
    TMPZ_Struct& n = Q->mp_num;
    // The high half goes in first and is shifted up by 64 bits before the low half is added; this
    // relies on unsigned long having 64 bits.
    GMP.MPZ_set_ui(&n, high);
    GMP.MPZ_mul_2exp(&n, &n, 64);
    GMP.MPZ_add_ui(&n, &n, low);
    if (negative)
        GMP.MPZ_neg(&n, &n);
    GMP.MPZ_set_si(&Q->mp_den, static_cast<long>(P.Denominator));
    // Flipping both signs keeps the value and makes the denominator positive.
    if (P.Denominator < 0) {
        GMP.MPZ_neg(&Q->mp_den, &Q->mp_den);
        GMP.MPZ_neg(&n, &n);
    }
    // The parts were written directly, so common factors may remain; GMP's rational functions
    // expect their operands in canonical form.
    GMP.MPQ_canonicalize(Q);
}

void EdgePointToRational3(TGMPLibrary& GMP, const TIntegerEdgePoint& P, PMPQ_Struct X, PMPQ_Struct Y, PMPQ_Struct Z)
{
    EdgePointCoordinate(GMP, X, P, 0);
    EdgePointCoordinate(GMP, Y, P, 1);
    EdgePointCoordinate(GMP, Z, P, 2);
}

void TQGB_SelfIntersectionInfo::GetEndPoints(TVector3f& P1, TVector3f& P2, float Scale) const
{
    EdgePointToFloat(StartPoint, P1, Scale);
    EdgePointToFloat(EndPoint, P2, Scale);
}

float TQGB_SelfIntersectionInfo::GetLength(float Scale) const
{
    TVector3f a, b;
    GetEndPoints(a, b, Scale);
    // The ends were already rounded to float, so a very short segment far from the origin can
    // measure as zero. Use the result for display or rough filtering, not to decide whether a
    // segment exists.
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// ---- the pair filter ----------------------------------------------------------

void MakePairFace(const TIntegerFace* Face, TQGB_PairFace& Record)
{
    TIntegerNode* n[3];
    IntegerFaceNodes(Face, n[0], n[1], n[2]);
    for (int32_t i = 0; i < 3; ++i) {
        Record.P[i][0] = n[i]->X;
        Record.P[i][1] = n[i]->Y;
        Record.P[i][2] = n[i]->Z;
        // Nodes and edges are kept by index, so the pair tests can find common ones without
        // following pointers into the mesh.
        Record.Node[i] = n[i]->Index;
    }
    // The order counts: JudgePlanes expects entry 0 to join corners 0 and 1, and entry 2 to join
    // corners 0 and 2.
    Record.Edge[0] = Face->Edge1->Index;
    Record.Edge[1] = Face->Edge2->Index;
    Record.Edge[2] = Face->Edge3->Index;
    int64_t s1[3], s2[3];
    // The differences are 64-bit so that the products below are formed without overflow; only the
    // finished component is narrowed. Its bound is 2 * 31999 * 31999 = 2047872002, against
    // 2147483648 for 2^31. Longer edges would be cut off silently by the cast.
    for (int32_t ax = 0; ax < 3; ++ax) {
        s1[ax] = int64_t(Record.P[1][ax]) - Record.P[0][ax];
        s2[ax] = int64_t(Record.P[2][ax]) - Record.P[0][ax];
    }
    // Edges of at most 31999 units keep each component below 2^31.
    Record.Normal[0] = static_cast<int32_t>(s1[1] * s2[2] - s1[2] * s2[1]);
    Record.Normal[1] = static_cast<int32_t>(s1[2] * s2[0] - s1[0] * s2[2]);
    Record.Normal[2] = static_cast<int32_t>(s1[0] * s2[1] - s1[1] * s2[0]);
}

namespace {

// The signs of the corners of F against the plane of G, as the full test
// computes them (differences to G's first corner, so the widths match).
inline void PlaneSides(const TQGB_PairFace& F, const TQGB_PairFace& G, int32_t S[3])
{
    for (int32_t i = 0; i < 3; ++i) {
        // No box test has been made at this point, so the faces may be far apart. A normal
        // component is at most 2^31 and a coordinate difference at most 2^30, so the three
        // products add up to at most 3 * 2^61, which still fits in 64 bits.
        const int64_t d = int64_t(G.Normal[0]) * (int64_t(F.P[i][0]) - G.P[0][0]) +
                          int64_t(G.Normal[1]) * (int64_t(F.P[i][1]) - G.P[0][1]) +
                          int64_t(G.Normal[2]) * (int64_t(F.P[i][2]) - G.P[0][2]);
        S[i] = Sign64(d);
    }
}

inline bool OneSided(const int32_t S[3]) { return S[0] == S[1] && S[1] == S[2] && S[0] != 0; }

// One corner on the plane and the other two strictly on one side: the face
// meets the plane in that corner only, and both ends of its interval on the
// crossing line are that corner.
inline bool CornerOnly(const int32_t S[3])
{
    // With one zero the sum tells the two cases apart: {0, 1, 1} adds up to 2 and is a corner
    // contact, {0, 1, -1} adds up to 0 and means that the plane cuts through the face.
    const int32_t zeros = (S[0] == 0) + (S[1] == 0) + (S[2] == 0);
    return zeros == 1 && S[0] + S[1] + S[2] != 0;
}

} // namespace

// True promises that the full test would record nothing for this pair; false only means that the
// full test has to decide. A new shortcut may therefore return true only where IntersectPairFaces
// would leave the container unchanged, otherwise intersections get lost.
bool PairTestIsEmpty(const TQGB_PairFace& A, const TQGB_PairFace& B, bool SkipSharedNode)
{
    int32_t common = 0;
    for (const int32_t p : A.Node)
        common += (p == B.Node[0]) + (p == B.Node[1]) + (p == B.Node[2]);
    if (common > 0 && SkipSharedNode)
        return true;
    // Two common nodes: a common edge is left to the edge pass; faces that
    // merely repeat two corners go to the full test.
    if (common >= 2) {
        for (const int32_t e : A.Edge)
            if (e == B.Edge[0] || e == B.Edge[1] || e == B.Edge[2])
                return true;
        return false;
    }
    int32_t sA[3], sB[3];
    PlaneSides(A, B, sA);
    if (OneSided(sA))
        return true;
    if (sA[0] == 0 && sA[1] == 0 && sA[2] == 0)
        return false; // coplanar
    // The second set of signs is computed only when the first left the question open, which spares
    // the work for pairs rejected by one plane.
    PlaneSides(B, A, sB);
    if (OneSided(sB))
        return true;
    // A touch needs one interval of positive length on the crossing line.
    return CornerOnly(sA) && CornerOnly(sB);
}

// ---- 2D overlap ---------------------------------------------------------------

bool TriangleOverlapTest(const TGI2D_Int32Triangle& T1, const TGI2D_Int32Triangle& T2)
{
    // Working copies, because the orientation tests need both triangles counter-clockwise and the
    // arguments must stay as they are. Swapping two corners reverses the winding and leaves the
    // covered area the same.
    TGI2D_Int32Triangle a = T1, b = T2;
    for (TGI2D_Int32Triangle* t : {&a, &b}) {
        const int64_t o = Orient2(t->p1, t->p2, t->p3);
        if (o == 0)
            throw Exception("degenerated triangles in overlapping test");
        if (o < 0)
            std::swap(t->p2, t->p3);
    }
    // The first corner of the second triangle against the directed edges of
    // the first.
    const TGI2D_Int32Vector &p1 = b.p1, &q1 = b.p2, &r1 = b.p3;
    const TGI2D_Int32Vector &p2 = a.p1, &q2 = a.p2, &r2 = a.p3;
    const bool s1 = Orient2(p2, q2, p1) >= 0, s2 = Orient2(q2, r2, p1) >= 0, s3 = Orient2(r2, p2, p1) >= 0;
    if (s1 && s2 && s3) {
        // P1 is inside or on the border. Being on two edge lines at once puts it on a corner of
        // the other triangle; CoplanarTest handles common corners itself and calls this function
        // only when it found none. Only this one corner is checked here.
        const int32_t zeros = (Orient2(p2, q2, p1) == 0) + (Orient2(q2, r2, p1) == 0) + (Orient2(r2, p2, p1) == 0);
        if (zeros >= 2)
            throw Exception("common node in triangle overlapping test");
        return true;
    }
    // Exactly one edge has P1 outside. The corners of the second triangle are rotated so that this
    // edge arrives as R2-P2: here r2-p2 already fits, while for s1 && s3 the failed edge q2-r2 is
    // brought there by passing r2, p2, q2. Rotation keeps the winding.
    if (s1 && s2)
        return EdgeTest(p1, q1, r1, p2, q2, r2);
    if (s1 && s3)
        return EdgeTest(p1, q1, r1, r2, p2, q2);
    // Two edges have P1 outside, and their common corner must arrive as R2: r2 when only s1 holds,
    // p2 for s2 and q2 for s3.
    if (s1)
        return VertexTest(p1, q1, r1, p2, q2, r2);
    if (s2 && s3)
        return EdgeTest(p1, q1, r1, q2, r2, p2);
    if (s2)
        return VertexTest(p1, q1, r1, q2, r2, p2);
    if (s3)
        return VertexTest(p1, q1, r1, r2, p2, q2);
    // The three orientations of a point against the edges add up to twice the triangle's area,
    // which is positive here, so they cannot all be negative.
    throw Exception("degenerated triangles in overlapping test");
}

// ---- the container -------------------------------------------------------------

namespace {

// The first block from the heap, the later ones (several MiB) mapped on
// their own: a run that records hundreds of thousands of touch points then
// leaves no holes in the heap when its container goes, and the next run
// does not find its heap grown.
TQGB_SelfIntersectionTouchPointInfo* AllocateTouchBlock(int32_t Count)
{
    // The block is raw memory with no element constructed; AddTouchPoint constructs each one in
    // place when it is recorded.
    const size_t bytes = sizeof(TQGB_SelfIntersectionTouchPointInfo) * static_cast<size_t>(Count);
    if (Count <= 4096)
        return static_cast<TQGB_SelfIntersectionTouchPointInfo*>(::operator new(bytes));
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mmap returns MAP_FAILED and not null, so a null check would let the error through.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<TQGB_SelfIntersectionTouchPointInfo*>(p);
}

void FreeTouchBlock(TQGB_SelfIntersectionTouchPointInfo* P, int32_t Count)
{
    // The limit must equal the one in AllocateTouchBlock, and Count must be the count the block
    // was allocated with, or memory goes back by the wrong call or with the wrong length. No
    // destructors are run on the elements.
    if (Count <= 4096)
        ::operator delete(P);
    else
        ::munmap(P, sizeof(TQGB_SelfIntersectionTouchPointInfo) * static_cast<size_t>(Count));
}

} // namespace

TQGB_SelfIntersectionContainer::TQGB_SelfIntersectionContainer(TIntegerMesh* Mesh, float AScale, TGMPLibrary* AGMP)
    : FMesh(Mesh), FPlanarPatching(std::make_unique<TQGB_PlanarPatching>(Mesh)), FScale(AScale),
      FRationalBuffer(std::make_unique<TMPQBuffer>(AGMP, 16)), FGMP(AGMP)
{
}

TQGB_SelfIntersectionContainer::~TQGB_SelfIntersectionContainer()
{
    // Block sizes are not stored; they follow from the position, the first block being of its own
    // size.
    for (size_t i = 0; i < FTouchPointBlocks.size(); ++i)
        FreeTouchBlock(FTouchPointBlocks[i], i == 0 ? FirstTouchBlockSize : TouchBlockSize);
}

TQGB_SelfIntersectionInfo* TQGB_SelfIntersectionContainer::AddInfo(TIntegerFace* A, TIntegerFace* B)
{
    auto info = std::make_unique<TQGB_SelfIntersectionInfo>();
    info->Index = InfoCount();
    info->FaceA = A;
    info->FaceB = B;
    FInfos.push_back(std::move(info));
    // Two faces of one non-zero group that cross show that the group intersects itself. Group 0 is
    // left out, and a known group is not entered again.
    if (A->Group != 0 && A->Group == B->Group && !SelfCrossingKnown(A->Group))
        NoteSelfCrossing(A->Group);
    // Each info is a heap object of its own, so the pointer stays valid while the list of infos
    // grows.
    return FInfos.back().get();
}

bool TQGB_SelfIntersectionContainer::SelfCrossingKnown(int32_t Group) const
{
    return std::binary_search(FSelfCrossingGroups.begin(), FSelfCrossingGroups.end(), Group);
}

void TQGB_SelfIntersectionContainer::NoteSelfCrossing(int32_t Group)
{
    // Insertion at the lower bound keeps the list sorted, which the binary search in
    // SelfCrossingKnown depends on. Duplicates are not checked here; callers ask SelfCrossingKnown
    // first.
    FSelfCrossingGroups.insert(std::lower_bound(FSelfCrossingGroups.begin(), FSelfCrossingGroups.end(), Group),
                               Group);
}

void TQGB_SelfIntersectionContainer::AddTouchPoint(const TIntegerEdgePoint& P, TIntegerFace* Face)
{
    // A new block is due at count 0, when the first block is full, and then after each
    // TouchBlockSize points; the mask needs that size to be a power of two. With sizes of 4 and 8,
    // for instance, blocks would begin at counts 0, 4, 12 and 20.
    const int32_t r = FTouchPointCount - FirstTouchBlockSize;
    if (FTouchPointCount == 0 || (r >= 0 && (r & (TouchBlockSize - 1)) == 0)) {
        const size_t n = static_cast<size_t>(FTouchPointCount == 0 ? FirstTouchBlockSize : TouchBlockSize);
        // Room in the list is made before the block is allocated, so push_back cannot throw and
        // leak the new block. If the allocation itself fails, the list and the count still agree.
        FTouchPointBlocks.reserve(FTouchPointBlocks.size() + 1);
        FTouchPointBlocks.push_back(AllocateTouchBlock(static_cast<int32_t>(n)));
    }
    auto* t = new (GetTouchPoint(FTouchPointCount)) TQGB_SelfIntersectionTouchPointInfo{};
    t->Point = P;
    t->Face = Face;
    ++FTouchPointCount;
}

// Gives each face once, ordered by Index. Both faces of a crossing are listed, but for a touch
// point only the face that is touched. Faces known solely from planar regions do not appear.
std::vector<TIntegerFace*> TQGB_SelfIntersectionContainer::IntersectedFaces() const
{
    std::vector<TIntegerFace*> faces;
    faces.reserve(FInfos.size() * 2 + static_cast<size_t>(FTouchPointCount));
    for (const auto& i : FInfos) {
        faces.push_back(i->FaceA);
        faces.push_back(i->FaceB);
    }
    for (int32_t i = 0; i < FTouchPointCount; ++i)
        faces.push_back(GetTouchPoint(i)->Face);
    // Sorting by Index and not by address makes the order the same from run to run. It also brings
    // repeated pointers together, which std::unique needs.
    std::sort(faces.begin(), faces.end(),
              [](const TIntegerFace* a, const TIntegerFace* b) { return a->Index < b->Index; });
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    return faces;
}

void TQGB_SelfIntersectionContainer::IntersectFaces(TIntegerFace* A, TIntegerFace* B, bool SkipSharedNode)
{
    // JudgePlanes asks this again; asking here saves building two records for a pair that is
    // skipped.
    if (SkipSameGroup && A->Group == B->Group)
        return;
    TQGB_PairFace ra, rb;
    MakePairFace(A, ra);
    MakePairFace(B, rb);
    IntersectPairFaces(A, B, ra, rb, SkipSharedNode);
}

// Values that JudgePlanes hands on to the rest of IntersectPairFaces. s1, s2 and r are positions
// relative to A's first corner; dA and sA are A's corners against B's plane, dB and sB the
// reverse. It is filled only as far as the judgement got: for a coplanar pair dB and sB are unset,
// and after an early Empty even Coplanar is.
struct TQGB_SelfIntersectionContainer::TPairPlanes {
    int64_t s1[3], s2[3], r[3][3];
    int64_t nA[3], nB[3];
    int64_t dA[3], dB[3];
    int32_t sA[3], sB[3];
    bool Coplanar;
};

// Inlined into both callers: for most pairs that reach the container it is
// the whole test.
__attribute__((always_inline)) inline TQGB_SelfIntersectionContainer::TPairVerdict
TQGB_SelfIntersectionContainer::JudgePlanes(TIntegerFace* A, TIntegerFace* B, const TQGB_PairFace& RA,
                                            const TQGB_PairFace& RB, bool SkipSharedNode, TPairPlanes& Q,
                                            TIntegerEdgePoint& Point, TIntegerFace*& Touched) const
{
    if (SkipSameGroup && A->Group == B->Group)
        return TPairVerdict::Empty;
    int32_t common = 0;
    for (const int32_t p : RA.Node)
        common += (p == RB.Node[0]) + (p == RB.Node[1]) + (p == RB.Node[2]);
    // A common edge needs two common nodes.
    if (common >= 2)
        for (const int32_t e : RA.Edge)
            if (e == RB.Edge[0] || e == RB.Edge[1] || e == RB.Edge[2])
                return TPairVerdict::Empty;
    const bool sharedNode = common > 0;
    if (SkipSharedNode && sharedNode)
        return TPairVerdict::Empty;

    // Faces whose boxes are apart cannot meet; the test also keeps every
    // difference below twice the longest edge, which the widths rely on.
    if (!sharedNode)
        for (int32_t ax = 0; ax < 3; ++ax) {
            const int32_t a0 = RA.P[0][ax], a1 = RA.P[1][ax], a2 = RA.P[2][ax];
            const int32_t b0 = RB.P[0][ax], b1 = RB.P[1][ax], b2 = RB.P[2][ax];
            if (std::max({a0, a1, a2}) < std::min({b0, b1, b2}) || std::max({b0, b1, b2}) < std::min({a0, a1, a2}))
                return TPairVerdict::Empty;
        }

    int64_t(&s1)[3] = Q.s1;
    int64_t(&s2)[3] = Q.s2;
    int64_t(&r)[3][3] = Q.r;
    for (int32_t ax = 0; ax < 3; ++ax) {
        const int64_t p0 = RA.P[0][ax];
        s1[ax] = RA.P[1][ax] - p0;
        s2[ax] = RA.P[2][ax] - p0;
        for (int32_t i = 0; i < 3; ++i)
            r[i][ax] = RB.P[i][ax] - p0;
    }
    int64_t(&nA)[3] = Q.nA;
    int64_t(&nB)[3] = Q.nB;
    for (int32_t ax = 0; ax < 3; ++ax) {
        nA[ax] = RA.Normal[ax];
        nB[ax] = RB.Normal[ax];
    }
    int64_t(&dA)[3] = Q.dA;
    // r holds B's corners relative to A's first corner, so the distance of that corner from B's
    // plane comes out negated. With B in the plane z = 0, normal (0,0,1), and A's corner at z = 5,
    // r[0][2] is -5 and dA[0] is 5. The other two corners add their offset to it. Distances are
    // scaled by the normal's length, which leaves signs and ratios within one face intact.
    dA[0] = -(nB[0] * r[0][0] + nB[1] * r[0][1] + nB[2] * r[0][2]);
    dA[1] = nB[0] * s1[0] + nB[1] * s1[1] + nB[2] * s1[2] + dA[0];
    dA[2] = nB[0] * s2[0] + nB[1] * s2[1] + nB[2] * s2[2] + dA[0];
    int32_t(&sA)[3] = Q.sA;
    for (int32_t i = 0; i < 3; ++i)
        sA[i] = Sign64(dA[i]);
    if ((sA[0] < 0 && sA[1] < 0 && sA[2] < 0) || (sA[0] > 0 && sA[1] > 0 && sA[2] > 0))
        return TPairVerdict::Empty;
    // Must be settled before the intervals: parallel normals have no crossing line to project on.
    // A face B without area has a zero normal and is also taken as coplanar here.
    Q.Coplanar = sA[0] == 0 && sA[1] == 0 && sA[2] == 0;
    if (Q.Coplanar)
        return TPairVerdict::Full;
    int64_t(&dB)[3] = Q.dB;
    for (int32_t i = 0; i < 3; ++i)
        dB[i] = nA[0] * r[i][0] + nA[1] * r[i][1] + nA[2] * r[i][2];
    int32_t(&sB)[3] = Q.sB;
    for (int32_t i = 0; i < 3; ++i)
        sB[i] = Sign64(dB[i]);
    // Equal signs include three zeros. As the faces are not coplanar, that happens only when A has
    // no area and its normal is zero.
    if (sB[0] == sB[1] && sB[1] == sB[2])
        return TPairVerdict::Empty;

    // Faces around one node that meet only there, one of them across the
    // other's plane: the general test below finds the node's projection at
    // one end of the crossing face's interval and the other face's interval
    // shrunk to that point, and records a touch point at the node on the
    // crossing face, as the end of the other face's first edge from the
    // node. That is written here directly: on a rounded surface it is most
    // of the pairs around the nodes.
    if (common == 1 && (sA[0] == 0) + (sA[1] == 0) + (sA[2] == 0) == 1 &&
        (sB[0] == 0) + (sB[1] == 0) + (sB[2] == 0) == 1) {
        const bool acrossA = sA[0] + sA[1] + sA[2] == 0, acrossB = sB[0] + sB[1] + sB[2] == 0;
        // If both planes cut through the other face, the pair may cross along a segment, and if
        // neither does, there is nothing to record; both cases are left to the full test.
        if (acrossA != acrossB) {
            // The touching face's corner on the other's plane, and the first
            // corner after it.
            const bool onA = acrossA;
            const int32_t* sg = onA ? sB : sA;
            const int64_t* dist = onA ? dB : dA;
            const TQGB_PairFace& rec = onA ? RB : RA;
            // The shared node is on both planes and each face has a single zero, so this corner is
            // the shared node. j is the first corner other than it, the one makeEnds would use for
            // its first end.
            const int32_t l = sg[0] == 0 ? 0 : (sg[1] == 0 ? 1 : 2);
            const int32_t j = l == 0 ? 1 : 0;
            // Nodes and edge by index from the record, not through the face's
            // records: in a well-formed face corners 0 and 1 are joined by
            // Edge1, corners 0 and 2 by Edge3 (FaceEdgeBetween's answer).
            TIntegerNode* from = FMesh->GetNode(rec.Node[j]);
            TIntegerNode* to = FMesh->GetNode(rec.Node[l]);
            TIntegerEdge* edge = FMesh->GetEdge(rec.Edge[l == 2 ? 2 : 0]);
            // If the face lists its edges in another order, the indexed edge does not join the two
            // nodes, and a search through the face's edges replaces it.
            if (!IntegerEdgeConnects(edge, from, to))
                edge = FaceEdgeBetween(onA ? B : A, to, from);
            // Numerator and denominator are equal because the distance at the shared node is zero:
            // with dist[j] = 6 the fraction is 6 / (6 - 0) = 1, which is the node in to.
            Point = {edge, dist[j], dist[j], from, to};
            Touched = onA ? A : B;
            return TPairVerdict::Touch;
        }
    }
    // Full means undecided, not that the faces meet; the interval comparison can still find
    // nothing.
    return TPairVerdict::Full;
}

// Judges without recording anything. Point and Touched are set only for a Touch, which the caller
// can store with AddJudgedTouchPoint. The plane values are dropped, so a Full pair goes to
// IntersectPairFaces, which computes them again.
TQGB_SelfIntersectionContainer::TPairVerdict
TQGB_SelfIntersectionContainer::JudgePairFaces(TIntegerFace* A, TIntegerFace* B, const TQGB_PairFace& RA,
                                               const TQGB_PairFace& RB, bool SkipSharedNode, TIntegerEdgePoint& Point,
                                               TIntegerFace*& Touched) const
{
    TPairPlanes q;
    return JudgePlanes(A, B, RA, RB, SkipSharedNode, q, Point, Touched);
}

void TQGB_SelfIntersectionContainer::AddJudgedTouchPoint(const TIntegerEdgePoint& Point, TIntegerFace* Touched)
{
    AddTouchPoint(Point, Touched);
}

void TQGB_SelfIntersectionContainer::IntersectPairFaces(TIntegerFace* A, TIntegerFace* B, const TQGB_PairFace& RA,
                                                        const TQGB_PairFace& RB, bool SkipSharedNode)
{
    TPairPlanes q;
    TIntegerEdgePoint touch;
    TIntegerFace* touched = nullptr;
    switch (JudgePlanes(A, B, RA, RB, SkipSharedNode, q, touch, touched)) {
    case TPairVerdict::Empty: return;
    case TPairVerdict::Touch: AddTouchPoint(touch, touched); return;
    case TPairVerdict::Full: break;
    }
    const int64_t(&nA)[3] = q.nA;
    const int64_t(&nB)[3] = q.nB;
    if (q.Coplanar) {
        CoplanarTest(A, B, LargestAxis(nA[0], nA[1], nA[2]));
        return;
    }
    const int64_t(&s1)[3] = q.s1;
    const int64_t(&s2)[3] = q.s2;
    const int64_t(&r)[3][3] = q.r;
    const int64_t(&dA)[3] = q.dA;
    const int64_t(&dB)[3] = q.dB;
    const int32_t(&sA)[3] = q.sA;
    const int32_t(&sB)[3] = q.sB;

    // The direction of the line common to both planes. A product of two normal components can
    // approach 2^62, and the difference of two such products could leave 64 bits.
    const Int128 d[3] = {Int128(nA[1]) * nB[2] - Int128(nA[2]) * nB[1], Int128(nA[2]) * nB[0] - Int128(nA[0]) * nB[2],
                         Int128(nA[0]) * nB[1] - Int128(nA[1]) * nB[0]};
    // Positions on the line are compared by one coordinate only. The largest component of the
    // direction is not zero here, so that coordinate is strictly monotonic along the line and
    // keeps the order.
    const int32_t k = LargestAxis(d[0], d[1], d[2]);
    const int64_t pA[3] = {0, s1[k], s2[k]};
    const int64_t pB[3] = {r[0][k], r[1][k], r[2][k]};

    TEnd endA[2], endB[2];
    auto makeEnds = [](const int64_t Dist[3], const int32_t Sg[3], const int64_t P[3], TEnd Ends[2]) {
        const int32_t l = LoneNode(Sg);
        if (l < 0 || l > 2)
            throw Exception("invalid single side index");
        int32_t n = 0;
        for (int32_t j = 0; j < 3; ++j) {
            if (j == l)
                continue;
            TEnd& e = Ends[n++];
            // Not zero, because the lone corner's sign differs from the sign of each other corner.
            const int64_t den = Dist[j] - Dist[l];
            e.From = j;
            e.To = l;
            e.PointNum = Dist[j];
            e.PointDen = den;
            // The coordinate where the edge from j to l meets the plane, kept as a fraction. For
            // distances 6 and -2 at positions 0 and 8 it is (6 * 8 + 2 * 0) / 8 = 6, which agrees
            // with the edge fraction 6 / 8 of the way.
            Int128 num = Int128(Dist[j]) * P[l] - Int128(Dist[l]) * P[j];
            // Denominators are made positive because cmp multiplies crosswise, and a negative one
            // would reverse its answer. PointNum and PointDen keep their signs, as their quotient
            // is unaffected.
            e.Num = den < 0 ? -num : num;
            e.Den = den < 0 ? -den : den;
        }
    };
    makeEnds(dA, sA, pA, endA);
    makeEnds(dB, sB, pB, endB);

    // The node and edge records are read only for what is recorded.
    TIntegerNode* na[3] = {nullptr, nullptr, nullptr};
    TIntegerNode* nb[3] = {nullptr, nullptr, nullptr};
    auto pointOf = [&](const TEnd& E, bool OfA) {
        TIntegerFace* f = OfA ? A : B;
        TIntegerNode** n = OfA ? na : nb;
        if (n[0] == nullptr)
            IntegerFaceNodes(f, n[0], n[1], n[2]);
        return TIntegerEdgePoint{FaceEdgeBetween(f, n[E.To], n[E.From]), E.PointNum, E.PointDen, n[E.From], n[E.To]};
    };

    // Numerators below 2^67, denominators below 2^50: the products fit.
    auto cmp = [](const TEnd& X, const TEnd& Y) {
        const Int128 l = X.Num * Y.Den, rr = Y.Num * X.Den;
        return l < rr ? -1 : (l > rr ? 1 : 0);
    };
    // Zero means that the face reaches the line in a single point. If this holds for both faces,
    // none of the branches below applies and nothing is recorded.
    const int32_t cA = cmp(endA[0], endA[1]), cB = cmp(endB[0], endB[1]);
    if (cA != 0 && cB != 0) {
        const TEnd& minA = cA < 0 ? endA[0] : endA[1];
        const TEnd& maxA = cA < 0 ? endA[1] : endA[0];
        const TEnd& minB = cB < 0 ? endB[0] : endB[1];
        const TEnd& maxB = cB < 0 ? endB[1] : endB[0];
        // Intervals that share just an end point are dropped here, as a segment needs positive
        // length.
        if (cmp(minA, maxB) >= 0 || cmp(maxA, minB) <= 0)
            return;
        TQGB_SelfIntersectionInfo* info = AddInfo(A, B);
        // The segment runs from the larger minimum to the smaller maximum: A = [2, 6] and B = [4,
        // 9] give B's 4 and A's 6. On a tie the end goes to the face that also supplies the other
        // end, so A = [2, 6] and B = [2, 9] take both from A. The other face's edge at the tied
        // end is kept as the second edge.
        const int32_t cMin = cmp(minA, minB), cMax = cmp(maxA, maxB);
        if (cMin > 0)
            info->StartPoint = pointOf(minA, true);
        else if (cMin < 0)
            info->StartPoint = pointOf(minB, false);
        else if (cMax <= 0) {
            info->StartPoint = pointOf(minA, true);
            info->StartEdge2 = pointOf(minB, false).Edge;
        } else {
            info->StartPoint = pointOf(minB, false);
            info->StartEdge2 = pointOf(minA, true).Edge;
        }
        if (cMax < 0)
            info->EndPoint = pointOf(maxA, true);
        else if (cMax > 0)
            info->EndPoint = pointOf(maxB, false);
        else if (cMin < 0) {
            info->EndPoint = pointOf(maxB, false);
            info->EndEdge2 = pointOf(maxA, true).Edge;
        } else {
            info->EndPoint = pointOf(maxA, true);
            info->EndEdge2 = pointOf(maxB, false).Edge;
        }
    } else if (cA != 0) {
        const TEnd& minA = cA < 0 ? endA[0] : endA[1];
        const TEnd& maxA = cA < 0 ? endA[1] : endA[0];
        // B meets the line in one point, so its two ends are equal and either would do. The ends
        // of A's interval are included, so a contact on A's border is recorded as well.
        if (cmp(minA, endB[0]) <= 0 && cmp(endB[0], maxA) <= 0)
            AddTouchPoint(pointOf(endB[0], false), A);
    } else if (cB != 0) {
        const TEnd& minB = cB < 0 ? endB[0] : endB[1];
        const TEnd& maxB = cB < 0 ? endB[1] : endB[0];
        if (cmp(minB, endA[0]) <= 0 && cmp(endA[0], maxB) <= 0)
            AddTouchPoint(pointOf(endA[0], true), B);
    }
}

// Axis is the coordinate to drop. It has to be one where the common normal is not zero, or the
// projected triangles would collapse; the caller passes the largest component.
void TQGB_SelfIntersectionContainer::CoplanarTest(TIntegerFace* A, TIntegerFace* B, int32_t Axis)
{
    if (SkipSameGroup && A->Group == B->Group)
        return;
    // Faces of one operand are tested even when both are in regions already
    // (for the overlaps of other operands), until the operand is known to
    // overlap itself.
    const bool sameGroup = A->Group != 0 && A->Group == B->Group && !SelfCrossingKnown(A->Group);
    const bool inRegions = FPlanarPatching->FaceInRegion(A) && FPlanarPatching->FaceInRegion(B);
    // Both faces are already in regions, so the sole reason to go on is to learn whether their
    // group overlaps itself.
    if (inRegions && !sameGroup)
        return;
    const int32_t ux = (Axis + 1) % 3, uy = (Axis + 2) % 3;
    TIntegerNode* na[3];
    TIntegerNode* nb[3];
    IntegerFaceNodes(A, na[0], na[1], na[2]);
    IntegerFaceNodes(B, nb[0], nb[1], nb[2]);
    TGI2D_Int32Vector pa[3], pb[3];
    for (int32_t i = 0; i < 3; ++i) {
        pa[i] = {static_cast<int32_t>(Coord(na[i], ux)), static_cast<int32_t>(Coord(na[i], uy))};
        pb[i] = {static_cast<int32_t>(Coord(nb[i], ux)), static_cast<int32_t>(Coord(nb[i], uy))};
    }
    int32_t c = 0, sa[3] = {-1, -1, -1}, sb[3] = {-1, -1, -1};
    // Corners are matched by position and not by node, so separate nodes at the same place count
    // as common. Within one plane equal projections mean equal points. The limit on c protects the
    // index arrays.
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            if (pa[i].x == pb[j].x && pa[i].y == pb[j].y && c < 3) {
                sa[c] = i;
                sb[c] = j;
                ++c;
            }
    bool overlap = false;
    if (c == 0)
        overlap = TriangleOverlapTest({pa[0], pa[1], pa[2]}, {pb[0], pb[1], pb[2]});
    else if (c == 1) {
        // With one common corner the triangles overlap when their sectors at that corner do, which
        // shows in a side of one lying in the closed sector of the other. Sides that run along
        // each other count.
        const TGI2D_Int32Vector& apex = pa[sa[0]];
        const TGI2D_Int32Vector &a1 = pa[(sa[0] + 1) % 3], &a2 = pa[(sa[0] + 2) % 3];
        const TGI2D_Int32Vector &b1 = pb[(sb[0] + 1) % 3], &b2 = pb[(sb[0] + 2) % 3];
        overlap = InSector(apex, a1, a2, b1) || InSector(apex, a1, a2, b2) || InSector(apex, b1, b2, a1) ||
                  InSector(apex, b1, b2, a2);
    } else if (c == 2) {
        const TGI2D_Int32Vector &u = pa[sa[0]], &v = pa[sa[1]];
        // The indices 0, 1, 2 add up to 3, so subtracting the two matched ones leaves the third: 3
        // - 0 - 2 = 1.
        const TGI2D_Int32Vector& a = pa[3 - sa[0] - sa[1]];
        const TGI2D_Int32Vector& b = pb[3 - sb[0] - sb[1]];
        // With a common side, the faces are mere neighbours when the third corners are on opposite
        // sides of it; signs 1 and -1 give -1 and no overlap. On the same side they cover each
        // other.
        overlap = Sign64(Orient2(u, v, a)) * Sign64(Orient2(u, v, b)) >= 0;
    } else
        overlap = true;
    if (!overlap)
        return;
    // Has to come before the return for faces already in regions, since for those this note is the
    // whole result.
    if (sameGroup)
        NoteSelfCrossing(A->Group);
    if (inRegions)
        return;
    if (!FPlanarPatching->FaceInRegion(A))
        FPlanarPatching->AddFace(A);
    // Asked after A has been added, so the answer reflects the regions as they are then.
    if (!FPlanarPatching->FaceInRegion(B))
        FPlanarPatching->AddFace(B);
}

void TQGB_SelfIntersectionContainer::IntersectAdjacentFaces(TIntegerFace* A, TIntegerFace* B)
{
    if (SkipSameGroup && A->Group == B->Group)
        return;
    IntersectAdjacentNormals(A, B, IntegerFaceNormal32(A), IntegerFaceNormal32(B));
}

void TQGB_SelfIntersectionContainer::IntersectAdjacentPairFaces(TIntegerFace* A, TIntegerFace* B,
                                                                const TQGB_PairFace& RA, const TQGB_PairFace& RB)
{
    if (SkipSameGroup && A->Group == B->Group)
        return;
    IntersectAdjacentNormals(A, B, {RA.Normal[0], RA.Normal[1], RA.Normal[2]},
                             {RB.Normal[0], RB.Normal[1], RB.Normal[2]});
}

void TQGB_SelfIntersectionContainer::IntersectAdjacentNormals(TIntegerFace* A, TIntegerFace* B,
                                                              const TInt32Vector& a, const TInt32Vector& b)
{
    const bool parallel = int64_t(a.y) * b.z - int64_t(a.z) * b.y == 0 &&
                          int64_t(a.z) * b.x - int64_t(a.x) * b.z == 0 &&
                          int64_t(a.x) * b.y - int64_t(a.y) * b.x == 0;
    // Parallel normals of equal direction belong to a flat continuation over the edge, opposite
    // ones to a face folded back onto its neighbour: (0,0,5) and (0,0,-3) give -15 and go on. A
    // face without area has a zero normal, gives 0 and is left out.
    if (!parallel || int64_t(a.x) * b.x + int64_t(a.y) * b.y + int64_t(a.z) * b.z >= 0)
        return;
    if (!FPlanarPatching->FaceInRegion(A))
        FPlanarPatching->AddFace(A);
    if (!FPlanarPatching->FaceInRegion(B))
        FPlanarPatching->AddFace(B);
    for (TIntegerEdge* e : {A->Edge1, A->Edge2, A->Edge3}) {
        if (e != B->Edge1 && e != B->Edge2 && e != B->Edge3)
            continue;
        // The overlap is bounded by the common edge, so the whole edge is recorded as a crossing
        // segment, once for each edge the faces share. AddInfo also marks their group as crossing
        // itself.
        TQGB_SelfIntersectionInfo* info = AddInfo(A, B);
        // Fractions 0/1 and 1/1 stand for Node1 and Node2 themselves. Edge is null in both points,
        // so code reading these infos must find the location from the nodes.
        info->StartPoint = {nullptr, 0, 1, e->Node1, e->Node2};
        info->EndPoint = {nullptr, 1, 1, e->Node1, e->Node2};
    }
}
