/*
 * Turns two radii, a height, an edge count and a wall thickness into a closed triangle mesh that
 * is solid, hollow or an open shell. BuildMesh sends the same Run through two passes; Run picks
 * the apex or the frustum builder, which lays out rings of points and hands them to the cap and
 * side methods. The Counting flag decides whether a block adds to Counted or creates nodes and
 * faces through Mesh and Builder, so both passes must take the same branches. Caps and strips that
 * meet share their ring nodes. Reverse and Mirror carry the winding, which has to allow for a
 * later reflection by MoveAll.
 */
#include "modules/primitives/Unit_QGPrimitive_FrustumPyramid.h"

#include <algorithm>
#include <cmath>

namespace {

using LD = long double;
constexpr LD cPi = 3.141592653589793238462643383279502884L;

// The coordinates are widened before they are subtracted, so nearby float points lose no digits in
// the difference.
LD Dist(const TQGFrustumPoint& A, const TQGFrustumPoint& B)
{
    const LD X = static_cast<LD>(A.X) - B.X, Y = static_cast<LD>(A.Y) - B.Y, Z = static_cast<LD>(A.Z) - B.Z;
    return std::sqrt(X * X + Y * Y + Z * Z);
}

TQGFrustumPoint Lerp(const TQGFrustumPoint& A, const TQGFrustumPoint& B, float F)
{
    return {static_cast<float>(A.X + static_cast<LD>(F) * (static_cast<LD>(B.X) - A.X)),
            static_cast<float>(A.Y + static_cast<LD>(F) * (static_cast<LD>(B.Y) - A.Y)),
            static_cast<float>(A.Z + static_cast<LD>(F) * (static_cast<LD>(B.Z) - A.Z))};
}

// Faces of a cap closed by the simple rule.
int64_t SimpleCapFaces(int64_t N) { return N < 3 ? 0 : N == 3 ? 1 : N == 4 ? 2 : N; }

// The even partition's walk. Returns the number of rows; with Pos, the
// distances |a_j - a_0| of the row positions j = 0 .. rows. Without Pos the
// walk gives up after MaxRows rows and returns its bound ceil(L / s) + 2
// instead, so counting a hopeless build costs no memory and little time.
int64_t Walk(const TQGFrustumPoint& A0, const TQGFrustumPoint& B0, const TQGFrustumPoint& A1,
             const TQGFrustumPoint& B1, std::vector<LD>* Pos, int64_t MaxRows = INT64_MAX)
{
    // The lowest row height allowed is a tenth of the shorter rung: rungs of 10 and 4 give S =
    // 0.4.
    const LD WFar = Dist(A1, B1) / 10, WNear = Dist(A0, B0) / 10;
    LD S = WNear;
    // A far rung of zero means the strip ends in an apex. It must not set the floor, because S = 0
    // would take the early return below and leave a single row.
    if (WFar != 0 && WFar < WNear)
        S = WFar;
    const LD dA[3] = {static_cast<LD>(A1.X) - A0.X, static_cast<LD>(A1.Y) - A0.Y, static_cast<LD>(A1.Z) - A0.Z};
    const LD dB[3] = {static_cast<LD>(B1.X) - B0.X, static_cast<LD>(B1.Y) - B0.Y, static_cast<LD>(B1.Z) - B0.Z};
    // Row heights are measured along edge A only; edge B advances by the same fraction of its own
    // length, so the two stay paired.
    const LD L = std::sqrt(dA[0] * dA[0] + dA[1] * dA[1] + dA[2] * dA[2]);
    // A strip without length or width has no rows to walk.
    if (!(L > 0) || !(S > 0) || !std::isfinite(L / S))
        return 1;
    if (Pos != nullptr) {
        const LD Bound = std::ceil(L / S) + 2;
        // The bound can be far above the rows a wide strip really takes: it
        // only sizes the first allocation.
        Pos->reserve(static_cast<size_t>(std::min<LD>(Bound, 65536)));
        Pos->push_back(0);
    }
    LD a[3] = {A0.X, A0.Y, A0.Z}, b[3] = {B0.X, B0.Y, B0.Z};
    const LD a0[3] = {a[0], a[1], a[2]};
    LD W = Dist(A0, B0);
    LD Rest = L;
    int64_t K = 0;
    // Each row is as high as the rung it starts from. With a constant width of 10 and a length of
    // 25, Rest runs 25, 15, 5, -5, which gives three rows at 0, 10, 20 and 30. The last row may
    // overshoot the end, and EvenPartition scales that away.
    while (Rest > 0) {
        const LD U = W / L;
        for (int c = 0; c < 3; ++c) {
            a[c] += U * dA[c];
            b[c] += U * dB[c];
        }
        Rest -= W;
        W = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
        // Towards an apex the rungs shrink without limit. This floor makes every step at least S,
        // so the loop ends.
        if (W < S)
            W = S;
        ++K;
        if (Pos != nullptr)
            Pos->push_back(std::sqrt((a[0] - a0[0]) * (a[0] - a0[0]) + (a[1] - a0[1]) * (a[1] - a0[1]) +
                                     (a[2] - a0[2]) * (a[2] - a0[2])));
        else if (K > MaxRows)
            return static_cast<int64_t>(std::min<LD>(std::ceil(L / S) + 2, 1.0e15L));
    }
    return K;
}

} // namespace

// Registers the rows whose keys the build reads back later: the radii and "sizez" in BuildMesh,
// the rest in ReadParameters and EqualPartition. A renamed key has to change in those places too.
TQGPrimitive_FrustumPyramid::TQGPrimitive_FrustumPyramid(TQGPrimitive_Handler* AHandler)
    : TQGPrimitive_Entity_Frustum(AHandler, "frustumpyramid", "QGPRIMITIVE_FRUSTUMPYRAMID_CAPTION",
                                  "QGPRIMITIVE_FRUSTUMPYRAMID_DESCRIPTION", 155 + 256 * 155 + 65536 * 76)
{
    SetIconName("qgprimitive_frustumpyramid");
    // Has to come before the type row below, which takes its key from GetTypeKey, as does
    // ReadParameters.
    SetTypeKey("pyramidtype");
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Height_Frustum>(this, "sizez", 100.0f, 0.001f, 10000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_SIZEZ", "option_length");
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_EntitySetting_Integer>(this, "height_partitions", 0, 0, 1500),
                        "QGPRIMITIVE_DISPLAYITEM_HEIGHT_PARTITIONS", "option_general")
        ->SetExpanded(false);
    QGFrustumItemRow(this, std::make_unique<TQGPrimitive_EDIF_EdgeLength_Frustum>(this, "height_partitions", 3),
                     "option_length", 0, "", true);
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESSL_GoodTriangles_Frustum>(this, "good_triangles", 0),
                        "QGPRIMITIVE_DISPLAYITEM_GOODTRIANGLES", "option_general");
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_EntitySetting_Integer>(this, "edges", 22, 3, QGFrustumMaxEdges),
                        "QGPRIMITIVE_DISPLAYITEM_EDGES", "option_general");
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Radius_Frustum>(this, "radius_top", 60.0f, 0.001f, 10000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_RADIUS_TOP", "option_length")
        ->SetExpanded(false);
    QGFrustumItemRow(this,
                     std::make_unique<TQGPrimitive_EDIF_Diameter_Frustum>(this, "diameter_top", "radius_top",
                                                                          "QGPRIMITIVE_DISPLAYITEM_DIAMETER_TOP", 3),
                     "option_length", 0, "", true);
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_Radius_Frustum>(this, "radius_bottom", 100.0f, 0.001f, 10000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_RADIUS_BOTTOM", "option_length")
        ->SetExpanded(false);
    QGFrustumItemRow(this,
                     std::make_unique<TQGPrimitive_EDIF_Diameter_Frustum>(this, "diameter_bottom", "radius_bottom",
                                                                          "QGPRIMITIVE_DISPLAYITEM_DIAMETER_BOTTOM", 3),
                     "option_length", 0, "", true);
    // The order of the captions fixes the index that the build compares with the type constants,
    // so entries can't be reordered on their own.
    QGFrustumSettingRow(this,
                        std::make_unique<TQGPrimitive_ESSL_Type_Frustum>(
                            this, GetTypeKey(), 0,
                            std::vector<std::string>{"QGPRIMITIVE_DISPLAYITEM_SOLID", "QGPRIMITIVE_DISPLAYITEM_HOLLOW",
                                                     "QGPRIMITIVE_DISPLAYITEM_SHELL"}),
                        "QGPRIMITIVE_DISPLAYITEM_TYPE", "option_general");
    // The type starts at its first entry, the solid one, which uses no wall, so this row starts
    // hidden.
    QGFrustumSettingRow(this, std::make_unique<TQGPrimitive_ESF_WallThickness_Frustum>(this, "wallthickness", 10.0f, 0.001f, 5000.0f, 3),
                        "QGPRIMITIVE_DISPLAYITEM_WALL_THICKNESS", "option_length")
        ->SetVisible(false);
    QGFrustumComputedRows(this, std::make_unique<TQGPrimitive_EDIF_Volume_FrustumPyramid>(this, "entity", 3),
                          std::make_unique<TQGPrimitive_EDIF_Surface_FrustumPyramid>(this, "entity", 3));
}

TQGPrimitive_FrustumPyramid::~TQGPrimitive_FrustumPyramid() = default;

// ---- primitives of the blocks -------------------------------------------------------------------

PMeshNode TQGPrimitive_FrustumPyramid::NewNode(const TQGFrustumPoint& P)
{
    // Handles are null in the counting pass. The blocks return or branch on Counting before they
    // would use one.
    if (Counting)
        return nullptr;
    PMeshNode N = Mesh->AddNode();
    N->X = P.X;
    N->Y = P.Y;
    N->Z = P.Z;
    return N;
}

// The point is stored in both passes because counting needs the ring's size and its first edge.
// The node list fills only in the real pass, where N[i] belongs to P[i].
void TQGPrimitive_FrustumPyramid::AddPoint(TQGFrustumRing& Ring, float X, float Y, float Z)
{
    Ring.P.push_back({X, Y, Z});
    if (!Counting)
        Ring.N.push_back(NewNode(Ring.P.back()));
}

// The total saturates at a quarter of the 64-bit range, which leaves headroom for the next
// addition when a hopeless build reports huge row counts.
void TQGPrimitive_FrustumPyramid::Count(int64_t Faces) { Counted = std::min<int64_t>(Counted + Faces, INT64_MAX / 4); }

int64_t TQGPrimitive_FrustumPyramid::CountRows(const TQGFrustumPoint& A0, const TQGFrustumPoint& B0,
                                               const TQGFrustumPoint& A1, const TQGFrustumPoint& B1,
                                               int64_t FacesPerRow) const
{
    // Rows beyond this many pass the limit on their own.
    const int64_t MaxRows = MaxPrimitiveTriangles / std::max<int64_t>(1, FacesPerRow) + 1;
    // Rows plus one is the number of partition entries, matching the size EvenPartition returns.
    // The least is 2, the plain {0, 1} partition of a single row.
    return std::max<int64_t>(2, Walk(A0, B0, A1, B1, nullptr, MaxRows) + 1);
}

// Needs Builder, which exists only during the real pass, so callers must have handled Counting
// first.
void TQGPrimitive_FrustumPyramid::Tri(PMeshNode A, PMeshNode B, PMeshNode C) { Builder->AddTriangle(A, B, C); }

void TQGPrimitive_FrustumPyramid::Quad(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D)
{
    Builder->AddQuad(A, B, C, D);
}

// Moves every node in the mesh so far, not just the last block, so it has to run before nodes that
// should stay in place are added. A reflection also turns the winding of all faces around, and the
// shape must have been built with that in mind.
void TQGPrimitive_FrustumPyramid::MoveAll(float DX, float DY, float DZ, bool ReflectIn, float ReflectZ)
{
    if (Counting)
        return;
    for (int32_t i = 0; i < Mesh->GetNodeCount(); ++i) {
        TMeshNode* N = Mesh->GetNode(i);
        if (ReflectIn)
            N->Z = ReflectZ - N->Z;
        N->X += DX;
        N->Y += DY;
        N->Z += DZ;
    }
}

// ---- partitions --------------------------------------------------------------------------------------

std::vector<float> TQGPrimitive_FrustumPyramid::EqualPartition()
{
    // The setting counts the inner cuts, not the rows: 0 gives {0, 1}, and 3 gives 0, 0.25, 0.5,
    // 0.75, 1.
    const int32_t P = std::max(0, GetIntegerSetting("height_partitions", true));
    std::vector<float> F(static_cast<size_t>(P) + 2);
    for (int32_t k = 0; k <= P + 1; ++k)
        F[static_cast<size_t>(k)] = static_cast<float>(static_cast<LD>(k) / (P + 1));
    return F;
}

std::vector<float> TQGPrimitive_FrustumPyramid::EvenPartition(const TQGFrustumPoint& A0, const TQGFrustumPoint& B0,
                                                              const TQGFrustumPoint& A1, const TQGFrustumPoint& B1)
{
    std::vector<LD> Pos;
    const int64_t K = Walk(A0, B0, A1, B1, &Pos);
    // A strip without length or width also arrives here with K = 1 and an empty Pos, so this
    // return must stay ahead of the indexing below.
    if (K <= 1)
        return {0.0f, 1.0f};
    // Two rows are split in the middle, whatever heights the walk found.
    if (K == 2)
        return {0.0f, 0.5f, 1.0f};
    std::vector<float> F(static_cast<size_t>(K) + 1);
    F[0] = 0;
    // Dividing by the last position squeezes an overshooting walk back onto the strip: 0, 10, 20,
    // 30 becomes 0, 1/3, 2/3, 1. The ends are set outright, so they are exact.
    for (int64_t j = 1; j < K; ++j)
        F[static_cast<size_t>(j)] = static_cast<float>(Pos[static_cast<size_t>(j)] / Pos[static_cast<size_t>(K)]);
    F[static_cast<size_t>(K)] = 1;
    return F;
}

// ---- caps ---------------------------------------------------------------------------------------------

void TQGPrimitive_FrustumPyramid::SimpleCap(const TQGFrustumRing& Ring, const TQGFrustumPoint& Centre, bool Reverse)
{
    // Closes a ring with as few faces as its size allows: one triangle, one quad, or from five
    // corners on a fan around a new centre node. Corners run counterclockwise seen from above, so
    // Reverse = false faces up and true faces down. The counted faces must match these branches.
    const int32_t N = Ring.Count();
    if (Counting) {
        Count(SimpleCapFaces(N));
        return;
    }
    const std::vector<PMeshNode>& O = Ring.N;
    if (N < 3)
        return;
    if (N == 3) {
        Reverse ? Tri(O[2], O[1], O[0]) : Tri(O[0], O[1], O[2]);
        return;
    }
    if (N == 4) {
        Reverse ? Quad(O[3], O[2], O[1], O[0]) : Quad(O[0], O[1], O[2], O[3]);
        return;
    }
    PMeshNode C = NewNode(Centre);
    for (int32_t i = 0; i < N; ++i) {
        PMeshNode A = O[static_cast<size_t>(i)], B = O[static_cast<size_t>((i + 1) % N)];
        Reverse ? Tri(C, B, A) : Tri(A, B, C);
    }
}

// Works inwards ring by ring, halving the corners each time, until fewer than 10 are left for
// SimpleCap. 22 corners go to 11, then to 6, which costs 33 + 17 + 6 = 56 faces.
void TQGPrimitive_FrustumPyramid::EvenCap(const TQGFrustumRing& Ring, const TQGFrustumPoint& Centre, bool Reverse)
{
    int32_t N = Ring.Count();
    if (N < 3)
        return;
    TQGFrustumRing O = Ring;
    LD R = Dist(O.P[0], Centre);
    while (N >= 10) {
        // Half of N rounded up, so 11 corners give 6.
        const int32_t M = N - N / 2;
        // 2 R sin(pi / N) is the side length of the current ring, so the band is about as wide as
        // its outer edges are long. For N = 22 the radius shrinks to about 0.715 R.
        const LD Ri = R - 2 * R * std::sin(cPi / N);
        // Keeps the slope towards the centre if the ring lies in another plane; it is zero when
        // ring and centre share the same z. The test avoids dividing by a collapsed radius.
        const LD DZ = R != 0 ? Ri * (static_cast<LD>(O.P[0].Z) - Centre.Z) / R : 0;
        TQGFrustumRing I;
        I.P.reserve(static_cast<size_t>(M));
        for (int32_t j = 0; j < M; ++j) {
            const LD A = j * 2 * cPi / M;
            AddPoint(I, static_cast<float>(Centre.X + Ri * std::cos(A)), static_cast<float>(Centre.Y + Ri * std::sin(A)),
                     static_cast<float>(Centre.Z + DZ));
        }
        const int32_t H = M / 2;
        if (Counting) {
            // Both forms come to N + M, one triangle for each outer and each inner edge: 22 + 11 =
            // 33, and for N = 11, M = 6, H = 3 it is 9 + 6 + 2 = 17.
            Count(N % 2 == 0 ? 3 * static_cast<int64_t>(M) : 3 * H + 3 * (M - 1 - H) + 2);
        } else {
            // The indices wrap both ways, since the first corner asks for outer index -1.
            auto Ov = [&](int32_t k) { return O.N[static_cast<size_t>(((k % N) + N) % N)]; };
            auto Iv = [&](int32_t j) { return I.N[static_cast<size_t>(((j % M) + M) % M)]; };
            // Listed as the reversed cap winds them.
            auto T = [&](PMeshNode A, PMeshNode B, PMeshNode C) { Reverse ? Tri(A, B, C) : Tri(C, B, A); };
            // One inner corner takes the two outer edges that meet at outer corner k, plus the
            // inner edge to its successor.
            auto Three = [&](int32_t j, int32_t k) {
                T(Iv(j), Ov(k + 1), Ov(k));
                T(Iv(j), Ov(k), Ov(k - 1));
                T(Ov(k + 1), Iv(j), Iv(j + 1));
            };
            // Both rings start at angle 0, so with even N inner corner j lies on the same ray as
            // outer corner 2j.
            if (N % 2 == 0) {
                for (int32_t j = 0; j < M; ++j)
                    Three(j, 2 * j);
            } else {
                // With odd N the corners are matched from both ends, 2j on the first half and 2j -
                // 1 on the second. This leaves one gap at H, which the last two triangles close.
                // For N = 11 that gap is outer edge 5-6 and inner edge 3-4.
                for (int32_t j = 0; j < H; ++j)
                    Three(j, 2 * j);
                for (int32_t j = M - 1; j >= H + 1; --j)
                    Three(j, 2 * j - 1);
                const int32_t k = 2 * H;
                T(Iv(H), Ov(k), Ov(k - 1));
                T(Ov(k), Iv(H), Iv(H + 1));
            }
        }
        // The inner ring becomes the outer one of the next round, so its nodes are reused and
        // neighbouring bands join.
        O = std::move(I);
        N = M;
        R = Ri;
    }
    SimpleCap(O, Centre, Reverse);
}

void TQGPrimitive_FrustumPyramid::Cap(const TQGFrustumRing& Ring, const TQGFrustumPoint& Centre, bool Reverse)
{
    // Values 1 and 3 of the option even out the flat faces, 2 and 3 the sides.
    if (Good == 1 || Good == 3)
        EvenCap(Ring, Centre, Reverse);
    else
        SimpleCap(Ring, Centre, Reverse);
}

// ---- side strips --------------------------------------------------------------------------------------

void TQGPrimitive_FrustumPyramid::ApexSide(const TQGFrustumRing& B, PMeshNode ApexNode, const TQGFrustumPoint& Apex,
                                           bool Even, bool Reverse)
{
    const int32_t N = B.Count();
    if (N < 3)
        return;
    if (Counting) {
        // One strip stands for all of them because the polygon is regular. K counts partition
        // entries, the apex included.
        const int64_t K = Even ? CountRows(B.P[0], B.P[1], Apex, Apex, 2 * N)
                               : GetIntegerSetting("height_partitions", true) + 2;
        // Each edge has K - 2 rows of two faces and one triangle at the apex. With 22 edges and 3
        // height partitions K is 5, so 22 * 7 = 154.
        Count(N * (2 * (K - 2) + 1));
        return;
    }
    const std::vector<float> F = Even ? EvenPartition(B.P[0], B.P[1], Apex, Apex) : EqualPartition();
    const size_t K = F.size();
    // A column runs from the ring node up to the last cut and leaves out the apex, whose single
    // node all columns share.
    auto Column = [&](int32_t i) {
        std::vector<PMeshNode> C(K - 1);
        C[0] = B.N[static_cast<size_t>(i)];
        for (size_t k = 1; k + 1 < K; ++k)
            C[k] = NewNode(Lerp(B.P[static_cast<size_t>(i)], Apex, F[k]));
        return C;
    };
    auto Join = [&](const std::vector<PMeshNode>& P, const std::vector<PMeshNode>& C) {
        for (size_t k = 1; k + 1 < K; ++k)
            Reverse ? Quad(P[k], C[k], C[k - 1], P[k - 1]) : Quad(P[k - 1], C[k - 1], C[k], P[k]);
        Reverse ? Tri(ApexNode, C[K - 2], P[K - 2]) : Tri(P[K - 2], C[K - 2], ApexNode);
    };
    const std::vector<PMeshNode> First = Column(0);
    std::vector<PMeshNode> Prev = First;
    for (int32_t i = 1; i < N; ++i) {
        std::vector<PMeshNode> C = Column(i);
        Join(Prev, C);
        Prev = std::move(C);
    }
    // Closes the loop with the very nodes of the first column; building a new one would leave a
    // seam of duplicate nodes.
    Join(Prev, First);
}

// Joins corner i of A to corner i of B, so B needs at least as many corners as A, starting at the
// same angle. Without Partition the strip is one row.
void TQGPrimitive_FrustumPyramid::RingSide(const TQGFrustumRing& A, const TQGFrustumRing& B, bool Partition,
                                           bool Even, bool Reverse)
{
    const int32_t N = A.Count();
    if (N < 3 || B.Count() < 3)
        return;
    if (Counting) {
        const int64_t K = !Partition ? 2
                          : Even     ? CountRows(A.P[0], A.P[1], B.P[0], B.P[1], 2 * N)
                                     : GetIntegerSetting("height_partitions", true) + 2;
        // Each row gives two faces per edge: 22 edges with 3 height partitions make 4 rows and 176
        // faces.
        Count(N * 2 * (K - 1));
        return;
    }
    const std::vector<float> F = !Partition ? std::vector<float>{0.0f, 1.0f}
                                 : Even     ? EvenPartition(A.P[0], A.P[1], B.P[0], B.P[1])
                                            : EqualPartition();
    const size_t K = F.size();
    // The first and last entries are the rings' own nodes, so only the cuts between them create
    // new ones.
    auto Column = [&](int32_t i) {
        const size_t I = static_cast<size_t>(i);
        std::vector<PMeshNode> C(K);
        C[0] = A.N[I];
        for (size_t k = 1; k + 1 < K; ++k)
            C[k] = NewNode(Lerp(A.P[I], B.P[I], F[k]));
        C[K - 1] = B.N[I];
        return C;
    };
    auto Join = [&](const std::vector<PMeshNode>& P, const std::vector<PMeshNode>& C) {
        for (size_t k = 1; k < K; ++k)
            Reverse ? Quad(P[k], C[k], C[k - 1], P[k - 1]) : Quad(P[k - 1], C[k - 1], C[k], P[k]);
    };
    const std::vector<PMeshNode> First = Column(0);
    std::vector<PMeshNode> Prev = First;
    for (int32_t i = 1; i < N; ++i) {
        std::vector<PMeshNode> C = Column(i);
        Join(Prev, C);
        Prev = std::move(C);
    }
    Join(Prev, First);
}

// ---- assembly ---------------------------------------------------------------------------------------

void TQGPrimitive_FrustumPyramid::ReadParameters()
{
    Type = GetStringListSetting(GetTypeKey(), true);
    Wall = GetFloatSetting("wallthickness", true);
    // Fewer than three edges would make the cap and side methods return without any faces.
    Edges = std::clamp(GetIntegerSetting("edges", true), 3, QGFrustumMaxEdges);
    Good = GetStringListSetting("good_triangles", true);
}

namespace {

// One table of angles serves all the rings of a shape, so equal indices line up for RingSide.
// Corner 0 lies on the +X side.
struct TAngles {
    std::vector<LD> C, S;
    explicit TAngles(int32_t N) : C(static_cast<size_t>(N)), S(static_cast<size_t>(N))
    {
        for (int32_t i = 0; i < N; ++i) {
            const LD A = i * 2 * cPi / N;
            C[static_cast<size_t>(i)] = std::cos(A);
            S[static_cast<size_t>(i)] = std::sin(A);
        }
    }
};

// Computes in long double and rounds to float once, at the end.
float At(LD Centre, LD R, LD T) { return static_cast<float>(Centre + R * T); }

} // namespace

// Builds with the base at z = 0 and the apex at H, centred on (R, R) so that x and y start at 0 or
// above. Mirror turns all windings around, for a caller that reflects the result or uses it as a
// cavity. Cavity = false leaves out the inner cone of the hollow type. R and H must not be zero,
// as both are divisors.
void TQGPrimitive_FrustumPyramid::BuildApexShape(bool Cavity, bool Mirror, float R, float H)
{
    ReadParameters();
    const int32_t N = Edges;
    const bool EvenSide = Good == 2 || Good == 3, EvenFlat = Good == 1 || Good == 3;
    const LD Rl = R, Hl = H, W = Wall;
    const LD S = std::pow(Hl * Hl + Rl * Rl, 0.5L);
    const TAngles T(N);
    const float C = R;
    if (Type == QGFrustumSolid || Type == QGFrustumHollow) {
        TQGFrustumRing B;
        for (int32_t i = 0; i < N; ++i)
            AddPoint(B, At(Rl, Rl, T.C[static_cast<size_t>(i)]), At(Rl, Rl, T.S[static_cast<size_t>(i)]), 0);
        const TQGFrustumPoint Apex{C, C, H};
        PMeshNode A = NewNode(Apex);
        Cap(B, {C, C, 0}, !Mirror);
        ApexSide(B, A, Apex, EvenSide, Mirror);
        if (Type == QGFrustumHollow && Cavity) {
            // The cavity starts W above the base, and its apex sits W * S / R below the outer one,
            // which makes the slanted wall W thick. With R = 30, H = 40, W = 3: S = 50, Hi = 37 -
            // 5 = 32, Ri = 24, and the inner apex is at z = 35.
            const LD Hi = (Hl - W) - W * S / Rl;
            const LD Ri = Hi * Rl / Hl;
            TQGFrustumRing Bi;
            for (int32_t i = 0; i < N; ++i)
                AddPoint(Bi, At(Rl, Ri, T.C[static_cast<size_t>(i)]), At(Rl, Ri, T.S[static_cast<size_t>(i)]),
                         static_cast<float>(W));
            const TQGFrustumPoint ApexI{C, C, static_cast<float>(W + Hi)};
            PMeshNode Ai = NewNode(ApexI);
            // The cavity is wound opposite to the outer skin, so its faces look into the hollow.
            Cap(Bi, {C, C, static_cast<float>(W)}, Mirror);
            ApexSide(Bi, Ai, ApexI, EvenSide, !Mirror);
        }
        return;
    }
    // The shell has no floor, so only the apex offset is taken off: with R = 30, H = 40, W = 3, Hi
    // = 35 and Ri = 26.25.
    const LD Hi = Hl - W * S / Rl;
    const LD Ri = Hi * Rl / Hl;
    TQGFrustumRing B, Bi;
    for (int32_t i = 0; i < N; ++i) {
        const size_t I = static_cast<size_t>(i);
        AddPoint(B, At(Rl, Rl, T.C[I]), At(Rl, Rl, T.S[I]), 0);
        AddPoint(Bi, At(Rl, Ri, T.C[I]), At(Rl, Ri, T.S[I]), 0);
    }
    const TQGFrustumPoint ApexI{C, C, static_cast<float>(Hi)}, Apex{C, C, H};
    PMeshNode Ai = NewNode(ApexI);
    PMeshNode A = NewNode(Apex);
    ApexSide(B, A, Apex, EvenSide, Mirror);
    ApexSide(Bi, Ai, ApexI, EvenSide, !Mirror);
    // The flat rim at z = 0 joins the two skins. It is either one row or evenly divided, and the
    // height partitions don't apply to it.
    RingSide(B, Bi, EvenFlat, EvenFlat, !Mirror);
}

void TQGPrimitive_FrustumPyramid::BuildFrustumShape(float H, float Rb, float Rt)
{
    ReadParameters();
    const int32_t N = Edges;
    const bool EvenSide = Good == 2 || Good == 3, EvenFlat = Good == 1 || Good == 3;
    const LD Hl = H, Rbl = Rb, Rtl = Rt, W = Wall;
    // Centring on the larger radius keeps x and y at 0 or above for both rings.
    const float Cf = std::max(Rb, Rt);
    const LD C = Cf;
    const TAngles T(N);
    auto Rings = [&](TQGFrustumRing& First, LD R1, float Z1, TQGFrustumRing& Second, LD R2, float Z2) {
        for (int32_t i = 0; i < N; ++i) {
            const size_t I = static_cast<size_t>(i);
            AddPoint(First, At(C, R1, T.C[I]), At(C, R1, T.S[I]), Z1);
            AddPoint(Second, At(C, R2, T.C[I]), At(C, R2, T.S[I]), Z2);
        }
    };
    TQGFrustumRing Top, Bottom;
    if (Type == QGFrustumSolid || Type == QGFrustumHollow) {
        if (Type == QGFrustumHollow) {
            // The cavity leaves W at the floor and at the ceiling.
            const LD Hc = Hl - 2 * W;
            const LD K = (Rbl - Rtl) / Hl;
            // The inner wall lies W from the outer one, measured square to it, and the radius is
            // taken at z = W. With Rb = 100, Rt = 60, H = 100, W = 10: K = 0.4, RbI is about
            // 85.23, and over Hc = 80 it falls to RtI = 53.23.
            const LD RbI = Rbl - W / (std::sqrt(1 + K * K) - K);
            const LD RtI = RbI - Hc * K;
            // If neither inner radius is positive there is no room for a cavity and only the outer
            // body is built.
            if (RtI > 0 && RbI > 0) {
                TQGFrustumRing TopI, BottomI;
                Rings(TopI, RtI, static_cast<float>(Hl - W), BottomI, RbI, static_cast<float>(W));
                RingSide(BottomI, TopI, true, EvenSide, true);
                Cap(TopI, {Cf, Cf, static_cast<float>(Hl - W)}, true);
                Cap(BottomI, {Cf, Cf, static_cast<float>(W)}, false);
            } else if (RtI > 0) {
                // The cavity narrows to a point below: an inverted cone
                // hanging from the ceiling.
                const LD Hpp = RtI * Hl / Rtl;
                // Cavity is off because this cone is itself the cavity. It is wound outwards here,
                // and the reflection in MoveAll turns its faces inwards.
                BuildApexShape(false, false, static_cast<float>(RtI), static_cast<float>(Hpp));
                // Must run before the outer rings are added below, or they would move as well. It
                // shifts the axis from RtI to C and puts the reflected base at z = H - W.
                MoveAll(static_cast<float>(C - RtI), static_cast<float>(C - RtI), static_cast<float>(Hl - W - Hpp),
                        true, static_cast<float>(Hpp));
            } else if (RbI > 0) {
                const LD Hpp = RbI * Hl / Rbl;
                // This cone is not reflected afterwards, so Mirror itself has to turn the faces
                // inwards.
                BuildApexShape(false, true, static_cast<float>(RbI), static_cast<float>(Hpp));
                MoveAll(static_cast<float>(C - RbI), static_cast<float>(C - RbI), static_cast<float>(W), false, 0);
            }
            ReadParameters();
        }
        Rings(Top, Rtl, H, Bottom, Rbl, 0);
        RingSide(Bottom, Top, true, EvenSide, false);
        Cap(Top, {Cf, Cf, H}, false);
        Cap(Bottom, {Cf, Cf, 0}, true);
        return;
    }
    Rings(Top, Rtl, H, Bottom, Rbl, 0);
    const LD D = std::fabs(Rbl - Rtl);
    const LD S = std::sqrt(D * D + Hl * Hl);
    // The wall's thickness measured horizontally. With Rb = 100, Rt = 60, H = 100, W = 10, S is
    // about 107.7 and Delta 10.77, so the inner radii are 89.23 and 49.23.
    const LD Delta = W * S / Hl;
    // The wall fits inside both ends, so the shell is open at top and bottom, with a flat rim at
    // each.
    if (Delta < Rtl && Delta < Rbl) {
        TQGFrustumRing BottomI, TopI;
        Rings(BottomI, Rbl - Delta, 0, TopI, Rtl - Delta, H);
        RingSide(Bottom, BottomI, EvenFlat, EvenFlat, true);
        RingSide(Top, TopI, EvenFlat, EvenFlat, false);
        RingSide(Bottom, Top, true, EvenSide, false);
        RingSide(BottomI, TopI, true, EvenSide, true);
    } else if (Delta < Rtl) {
        TQGFrustumRing TopI;
        for (int32_t i = 0; i < N; ++i)
            AddPoint(TopI, At(C, Rtl - Delta, T.C[static_cast<size_t>(i)]),
                     At(C, Rtl - Delta, T.S[static_cast<size_t>(i)]), H);
        // The inner wall closes before it reaches the bottom, so the bottom gets a full cap. With
        // Rb = 5, Rt = 45, H = 100, W = 10, Delta is 10.77 and the inner apex lies at 100 - 34.23
        // * 100 / 40, about 14.4.
        const TQGFrustumPoint ApexI{Cf, Cf, static_cast<float>(Hl - (Rtl - Delta) * Hl / D)};
        PMeshNode Ai = NewNode(ApexI);
        // The apex lies below its ring, which already turns the faces inwards, so Reverse stays
        // false here.
        ApexSide(TopI, Ai, ApexI, EvenSide, false);
        RingSide(Top, TopI, EvenFlat, EvenFlat, false);
        RingSide(Bottom, Top, true, EvenSide, false);
        Cap(Bottom, {Cf, Cf, 0}, true);
    } else {
        TQGFrustumRing BottomI;
        for (int32_t i = 0; i < N; ++i)
            AddPoint(BottomI, At(C, Rbl - Delta, T.C[static_cast<size_t>(i)]),
                     At(C, Rbl - Delta, T.S[static_cast<size_t>(i)]), 0);
        // The reverse case, for Rt <= Delta < Rb: the inner wall closes below the top, which gets
        // a full cap while the bottom stays open.
        const TQGFrustumPoint ApexI{Cf, Cf, static_cast<float>((Rbl - Delta) * Hl / D)};
        PMeshNode Ai = NewNode(ApexI);
        ApexSide(BottomI, Ai, ApexI, EvenSide, true);
        RingSide(Bottom, BottomI, EvenFlat, EvenFlat, true);
        RingSide(Bottom, Top, true, EvenSide, false);
        Cap(Top, {Cf, Cf, H}, false);
    }
}

void TQGPrimitive_FrustumPyramid::Run(float Rb, float Rt, float H)
{
    switch (GetForm()) {
    case QGFrustumApexTop:
        BuildApexShape(true, false, Rb, H);
        break;
    case QGFrustumApexBottom:
        BuildApexShape(true, true, Rt, H);
        // Z becomes H - Z, which puts the apex at 0 and the base at H. The shape was built with
        // Mirror so that this flip leaves its faces pointing outwards.
        MoveAll(0, 0, 0, true, H);
        break;
    default:
        BuildFrustumShape(H, Rb, Rt);
        break;
    }
}

void TQGPrimitive_FrustumPyramid::BuildMesh(TQGM_VirtualMesh& AMesh)
{
    TQGPrimitive_Entity::BuildMesh(AMesh);
    const float Rb = GetFloatSetting("radius_bottom", true), Rt = GetFloatSetting("radius_top", true),
                H = GetFloatSetting("sizez", true);
    Mesh = &AMesh;
    // Clears the pass state on every way out, including an exception, so no pointer to the
    // caller's mesh or a set Counting flag outlives the build.
    struct TReset {
        TQGPrimitive_FrustumPyramid* P;
        ~TReset()
        {
            P->Builder.reset();
            P->Mesh = nullptr;
            P->Counting = false;
        }
    } Reset{this};
    // First the faces only: a build beyond the limit is refused before it
    // creates a node or sizes an array after its rows.
    Counting = true;
    Counted = 0;
    Run(Rb, Rt, H);
    Counting = false;
    // Has to stand between the passes: the count is complete, and nothing has been created yet.
    CheckTriangleCount(Counted);
    BuildControl.Caption = GetCaption();
    Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(&AMesh, &BuildControl);
    Builder->SetExpectedFaceCount(Counted);
    // Settings must not change between the two runs, or the checked count would no longer describe
    // this mesh.
    Run(Rb, Rt, H);
    Builder.reset();
    Mesh = nullptr;
    TriangleCount = AMesh.GetFaceCount();
}
