/*
 * Builds sphere and ellipsoid meshes and keeps radii, wall, tolerance and edge counts consistent
 * with each other. A change of radius, type or mesh style stores a dependent setting again, so
 * that its limits are applied anew. Storing the tolerance also derives the counts of edges and
 * rings, which the ring mesh and the edge rows read. The other mesh style subdivides an
 * icosahedron and takes its count straight from the tolerance. Builder, Curator, EdgeArcs and the
 * matrix M are working state shared by the mesh methods.
 */
#include "modules/primitives/Unit_QGPrimitive_EllipsoidBase.h"

#include <algorithm>
#include <cmath>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

constexpr double cPi = 3.14159265358979323846;

// Halves to even, as the counts are rounded.
int32_t RoundCount(double V)
{
    // A zero angle gives an infinite count and a bad radius may give NaN; converting either to an
    // integer is undefined, so both end at this cap. The negated test is what catches NaN.
    if (!(V < 2.0e9))
        return 2000000000;
    return static_cast<int32_t>(std::nearbyint(V));
}

// Chord count of a circle of radius R whose sagitta is T over an angle of
// Span (π for a meridian, 2π for a latitude circle).
double ChordsFor(float R, float T, double Span)
{
    // S is half a chord divided by R, so A is half the angle one chord spans. For R 100 and T 0.1,
    // S is about 0.0447, which gives 35.1 chords over a half circle and 70.2 over a full one. The
    // clamp keeps rounding errors from leaving the domain of asin.
    const float S = std::sqrt(R * R - (R - T) * (R - T)) / R;
    const double A = std::asin(std::clamp(static_cast<double>(S), -1.0, 1.0));
    return Span / A / 2.0;
}

// A vector of length 0.0001 or less comes back unchanged instead of being divided by almost zero,
// so the result is not certain to have unit length.
TVector3f Normalised(const TVector3f& V)
{
    const float L = std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z);
    if (L > 0.0001f)
        return {V.x / L, V.y / L, V.z / L};
    return V;
}

TVector3f NodeVector(PMeshNode N) { return {N->X, N->Y, N->Z}; }

} // namespace

// ---- the base ---------------------------------------------------------------------------

TQGPrimitive_EllipsoidBase::TQGPrimitive_EllipsoidBase(TQGPrimitive_Handler* AHandler, const std::string& AName,
                                                       const std::string& ACaptionKey,
                                                       const std::string& ADescriptionKey, int32_t AColor)
    : TQGPrimitive_Entity(AHandler, AName, ACaptionKey, ADescriptionKey, AColor)
{
}

TQGPrimitive_EllipsoidBase::~TQGPrimitive_EllipsoidBase() { EndTessellation(); }

// Ends the use of one target mesh. The arc keys and values are raw node pointers, so they must not
// outlive that mesh: a later node at the same address could match an old entry.
void TQGPrimitive_EllipsoidBase::EndTessellation()
{
    Builder.reset();
    Curator.reset();
    EdgeArcs.clear();
}

// Three sides are the fewest that enclose an area.
void TQGPrimitive_EllipsoidBase::SetEdges(int32_t N) { Edges = std::clamp(N, 3, 1500); }

// Two rings leave one circle of nodes between the poles, which BuildShellMesh needs for its index
// 1.
void TQGPrimitive_EllipsoidBase::SetRings(int32_t N) { Rings = std::clamp(N, 2, 1500); }

// Number of segments for one icosahedron edge: how many chords fit in a sixth of a circle, close
// to the 63.4 degrees such an edge spans. Mean radius 116.667 and tolerance 0.1 give 12.6, so 13.
// The result is at least 1, which leaves the plain icosahedron.
int32_t TQGPrimitive_EllipsoidBase::SubdivisionCount(float R, float T)
{
    const float S = std::sqrt(R * R - (R - T) * (R - T)) / R;
    const double A = std::asin(std::clamp(static_cast<double>(S), -1.0, 1.0));
    const int32_t N = RoundCount(cPi / A / 6.0);
    return N == 0 ? 1 : N;
}

int64_t TQGPrimitive_EllipsoidBase::SurfaceTriangleCount(int32_t GoodTriangles, float RX, float RY, float RZ)
{
    // Each pole has a fan of Edges triangles and the Rings - 2 bands between them have two
    // triangles per edge. 61 edges and 38 rings give 2 * 61 * 37 = 4514.
    if (GoodTriangles == 0)
        return 2LL * Edges * (Rings - 1);
    if (GoodTriangles == 1) {
        // A face split N times gives N * N triangles, and there are 20 faces: N 13 gives 3380. N
        // is 64 bits wide so that the product is not computed in 32 bits.
        const int64_t N = SubdivisionCount((RX + RY + RZ) / 3.0f, GetFloatSetting("tolerance", true));
        return 20 * N * N;
    }
    return 0;
}

void TQGPrimitive_EllipsoidBase::BuildEllipsoidMesh(TQGM_VirtualMesh& Mesh, float RX, float RY, float RZ)
{
    const int32_t G = GetStringListSetting("good_triangles", true);
    const float W = GetFloatSetting("wallthickness", true);
    const int32_t Type = GetStringListSetting("type", true);
    // Both surfaces share this centre, taken from the outer semi-axes, so the wall is equally
    // thick at opposite ends of an axis.
    const TVector3f C{RX, RY, RZ};

    int64_t Count = SurfaceTriangleCount(G, RX, RY, RZ);
    // The inner surface is counted with its own smaller radii, because the icosahedron split
    // depends on them. The check comes before any node is added.
    if (Type == 1)
        Count += SurfaceTriangleCount(G, RX - W, RY - W, RZ - W);
    CheckTriangleCount(Count);

    auto Surface = [&](float X, float Y, float Z) {
        if (G == 0)
            BuildShellMesh(Mesh, C, X, Y, Z);
        else if (G == 1)
            BuildToleranceMesh(Mesh, C, X, Y, Z);
    };
    // The inner surface must come first. The loop below flips every face then in the mesh, so an
    // outer surface built earlier would be turned inwards too. For the same reason the mesh is
    // expected to be empty on entry.
    if (Type == 1) {
        Surface(RX - W, RY - W, RZ - W);
        // The inner shell faces the cavity.
        auto* Basic = dynamic_cast<TQGM_BasicMesh*>(&Mesh);
        for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
            if (Basic != nullptr)
                Basic->FlipFace(Mesh.GetFace(i));
        }
    }
    Surface(RX, RY, RZ);
    // The count reported is that of the finished mesh, not the estimate above.
    TriangleCount = Mesh.GetFaceCount();
}

// Builds the surface as strips between neighbouring meridians. T runs from the north pole down and
// Phi around the z axis; each meridian holds nodes 1 to K, index 0 stays unused, and the two poles
// are single nodes shared by all strips.
void TQGPrimitive_EllipsoidBase::BuildShellMesh(TQGM_VirtualMesh& Mesh, const TVector3f& Centre, float RX, float RY,
                                                float RZ)
{
    Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(&Mesh, &BuildControl);
    Builder->SetExpectedFaceCount(2LL * Edges * (Rings - 1));
    try {
        auto NewNode = [&Mesh](float X, float Y, float Z) {
            PMeshNode N = Mesh.AddNode();
            N->X = X;
            N->Y = Y;
            N->Z = Z;
            return N;
        };
        PMeshNode S = NewNode(Centre.x, Centre.y, Centre.z - RZ);
        PMeshNode N = NewNode(Centre.x, Centre.y, Centre.z + RZ);
        const float DTheta = static_cast<float>(cPi) / Rings;
        const float DPhi = 2.0f * static_cast<float>(cPi) / Edges;
        const int32_t K = Rings - 1;
        std::vector<PMeshNode> F(static_cast<size_t>(K) + 1), P, Cur(static_cast<size_t>(K) + 1);
        for (int32_t k = 1; k <= K; ++k) {
            const float T = k * DTheta;
            F[k] = NewNode(Centre.x + RX * std::sin(T), Centre.y, Centre.z + RZ * std::cos(T));
        }
        // F, the meridian at angle 0, is kept to the end, so the last strip closes on the same
        // nodes instead of a second set at the seam.
        P = F;
        // A is the earlier meridian and B the next one counter-clockwise seen from above. The
        // corner orders make every face run counter-clockwise seen from outside, so swapping A and
        // B would turn the strip inside out. With two rings K is 1 and only the two pole triangles
        // remain.
        auto Strip = [&](const std::vector<PMeshNode>& A, const std::vector<PMeshNode>& B) {
            Builder->AddTriangle(N, A[1], B[1]);
            Builder->AddTriangle(S, B[K], A[K]);
            for (int32_t k = 1; k <= K - 1; ++k)
                Builder->AddQuad(A[k], A[k + 1], B[k + 1], B[k]);
        };
        for (int32_t j = 1; j <= Edges - 1; ++j) {
            const float Phi = j * DPhi;
            for (int32_t k = 1; k <= K; ++k) {
                const float T = k * DTheta;
                Cur[k] = NewNode(Centre.x + RX * std::cos(Phi) * std::sin(T),
                                 Centre.y + RY * std::sin(Phi) * std::sin(T), Centre.z + RZ * std::cos(T));
            }
            Strip(P, Cur);
            P = Cur;
        }
        Strip(P, F);
    } catch (...) {
        // Builder is a member that points to the caller's mesh, so it is released on failure as
        // well before the exception goes on.
        Builder.reset();
        throw;
    }
    Builder.reset();
}

// Splits an icosahedron into near-equal triangles on a sphere, then stretches that sphere to the
// three semi-axes. The work is done in a separate mesh because the stretch runs over all its
// nodes, and the target may already hold the inner surface.
void TQGPrimitive_EllipsoidBase::BuildToleranceMesh(TQGM_VirtualMesh& Mesh, const TVector3f& Centre, float RX,
                                                    float RY, float RZ)
{
    const float T = GetFloatSetting("tolerance", true);
    const int32_t N = SubdivisionCount((RX + RY + RZ) / 3.0f, T);

    TQGM_BasicMesh Temp;
    const float G = 1.618034f;
    TVector3f V[12] = {{0, 1, G},  {0, -1, G},  {0, 1, -G},  {0, -1, -G}, {1, G, 0},  {-1, G, 0},
                       {1, -G, 0}, {-1, -G, 0}, {G, 0, 1},   {G, 0, -1},  {-G, 0, 1}, {-G, 0, -1}};
    for (TVector3f& X : V)
        X = Normalised(X);
    // Nodes 0 and 1 are neighbours, so their distance is the icosahedron's edge, about 1.0515 on
    // the unit sphere. Lambda scales that edge to length N, which makes segments about one unit
    // long whatever the real radii are; N 13 gives Lambda of about 12.36.
    const float DX = V[0].x - V[1].x, DY = V[0].y - V[1].y, DZ = V[0].z - V[1].z;
    const float Lambda = N / std::sqrt(DX * DX + DY * DY + DZ * DZ);

    static constexpr int8_t cFaces[20][3] = {{0, 8, 4},   {9, 8, 6},  {0, 4, 5},   {2, 9, 3},  {9, 6, 3},
                                             {11, 3, 7},  {3, 6, 7},  {11, 2, 3},  {5, 2, 11}, {5, 11, 10},
                                             {10, 11, 7}, {5, 4, 2},  {4, 8, 9},   {2, 4, 9},  {5, 10, 0},
                                             {0, 1, 8},   {8, 1, 6},  {6, 1, 7},   {7, 1, 10}, {10, 1, 0}};
    WithTessellation(Temp, [&] {
        Builder->SetExpectedFaceCount(20LL * N * N);
        // The corners are scaled and added before any face is split, so the arcs start from nodes
        // that already exist.
        for (TVector3f& X : V) {
            X = {Lambda * X.x, Lambda * X.y, Lambda * X.z};
            Curator->AddNode(X.x, X.y, X.z);
        }
        for (const auto& F : cFaces)
            SubdivideFace(V[F[0]], V[F[1]], V[F[2]], N);
    });

    // The sphere has radius Lambda, so dividing by it brings each axis to its semi-axis. M still
    // holds the last arc rotation here, so the other six entries must be cleared.
    M[0] = RX / Lambda;
    M[1] = M[2] = M[3] = 0;
    M[4] = RY / Lambda;
    M[5] = M[6] = M[7] = 0;
    M[8] = RZ / Lambda;
    for (int32_t i = 0; i < Temp.GetNodeCount(); ++i) {
        PMeshNode P = Temp.GetNode(i);
        const float X = P->X, Y = P->Y, Z = P->Z;
        P->X = M[0] * X + M[1] * Y + M[2] * Z + Centre.x;
        P->Y = M[3] * X + M[4] * Y + M[5] * Z + Centre.y;
        P->Z = M[6] * X + M[7] * Y + M[8] * Z + Centre.z;
        P->Tag = i;
    }
    Mesh.AddMesh(Temp, nullptr, false);
}

// Two faces share each icosahedron edge. The first one stores its nodes; the second, asking from
// the other end, gets the same nodes reversed, so A, m, B comes back as B, m, A and no gap opens.
// The entry is then dropped, as no third face needs it. A request in the same direction is
// computed again. Looking up by node pointer relies on Curator returning the existing node for a
// known position.
std::vector<PMeshNode> TQGPrimitive_EllipsoidBase::EdgeArc(const TVector3f& A, const TVector3f& B, int32_t N)
{
    PMeshNode NA = Curator->AddNode(A.x, A.y, A.z);
    PMeshNode NB = Curator->AddNode(B.x, B.y, B.z);
    const auto Back = EdgeArcs.find({NB, NA});
    if (Back != EdgeArcs.end() && static_cast<int32_t>(Back->second.size()) == N + 1) {
        std::vector<PMeshNode> R(Back->second.rbegin(), Back->second.rend());
        EdgeArcs.erase(Back);
        return R;
    }
    std::vector<PMeshNode> R = SubdivideArc(A, B, N);
    EdgeArcs[{NA, NB}] = R;
    return R;
}

// Fills the face row by row from AB towards C. Row k has N - k + 1 nodes, and each step adds N - k
// quads and one closing triangle. For N 3 that is 5, 3 and 1 triangles, 9 in all. Each face keeps
// the turning direction of A, B, C.
void TQGPrimitive_EllipsoidBase::SubdivideFace(const TVector3f& A, const TVector3f& B, const TVector3f& C, int32_t N)
{
    const std::vector<PMeshNode> AB = EdgeArc(A, B, N);
    const std::vector<PMeshNode> AC = EdgeArc(A, C, N);
    const std::vector<PMeshNode> BC = EdgeArc(B, C, N);
    std::vector<PMeshNode> Row = AB;
    for (int32_t k = 1; k <= N - 1; ++k) {
        const int32_t Mk = N - k;
        // The row ends are passed as positions, not nodes, so the inner rows meet the side arcs
        // only because Curator finds the nodes already there.
        std::vector<PMeshNode> Next = SubdivideArc(NodeVector(AC[k]), NodeVector(BC[k]), Mk);
        for (int32_t i = 0; i <= Mk - 1; ++i)
            Builder->AddQuad(Row[i + 1], Next[i + 1], Next[i], Row[i]);
        Builder->AddTriangle(Row[Mk], Row[Mk + 1], Next[Mk]);
        Row = std::move(Next);
    }
    // The tip. With N 1 the loop is skipped and this triangle is the whole face.
    Builder->AddTriangle(Row[0], Row[1], AC[N]);
}

// Returns N + 1 nodes at equal angles from A to B, made by rotating A about the centre, so they
// stay on the sphere and do not lie on the straight chord. The ends are added exactly as given,
// free of rotation error.
std::vector<PMeshNode> TQGPrimitive_EllipsoidBase::SubdivideArc(const TVector3f& A, const TVector3f& B, int32_t N)
{
    std::vector<PMeshNode> R(static_cast<size_t>(N) + 1);
    R[0] = Curator->AddNode(A.x, A.y, A.z);
    const TVector3f UA = Normalised(A), UB = Normalised(B);
    const float Cos = std::clamp(UA.x * UB.x + UA.y * UB.y + UA.z * UB.z, -1.0f, 1.0f);
    const float Theta = std::acos(Cos);
    // The axis is B x A, not A x B, and the matrix below is the transpose of the usual rotation
    // matrix. The two reversals cancel: from (1,0,0) to (0,1,0) with N 2, the middle node is
    // (0.707, 0.707, 0). Changing only one of them would send the arc away from B.
    const TVector3f Axis =
        Normalised({UB.y * UA.z - UB.z * UA.y, UB.z * UA.x - UB.x * UA.z, UB.x * UA.y - UB.y * UA.x});
    const float x = Axis.x, y = Axis.y, z = Axis.z;
    for (int32_t k = 1; k <= N - 1; ++k) {
        const float Angle = k * Theta / N;
        const float c = std::cos(Angle), s = std::sin(Angle), t = 1 - c;
        M[0] = x * x * t + c;
        M[1] = x * y * t + z * s;
        M[2] = x * z * t - y * s;
        M[3] = x * y * t - z * s;
        M[4] = y * y * t + c;
        M[5] = y * z * t + x * s;
        M[6] = x * z * t + y * s;
        M[7] = y * z * t - x * s;
        M[8] = z * z * t + c;
        R[k] = Curator->AddNode(M[0] * A.x + M[1] * A.y + M[2] * A.z, M[3] * A.x + M[4] * A.y + M[5] * A.z,
                                M[6] * A.x + M[7] * A.y + M[8] * A.z);
    }
    R[N] = Curator->AddNode(B.x, B.y, B.z);
    return R;
}

// ---- radius -----------------------------------------------------------------------------

TQGPrimitive_ESF_Radius_Ellipsoid::TQGPrimitive_ESF_Radius_Ellipsoid(TQGPrimitive_Entity* AEntity,
                                                                     const std::string& AKey, float ADefault,
                                                                     float AMinimum, float AMaximum, int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, AMinimum, AMaximum, ADecimals), BaseMinimum(AMinimum),
      Mode(AKey == "radius" ? 1 : 0)
{
}

// A radius must exceed the wall by the base minimum, so a wall of 10 gives 10.001. The result is
// also stored in Minimum, which Clamp refreshes this way before the base class uses it.
float TQGPrimitive_ESF_Radius_Ellipsoid::GetMinimum()
{
    Minimum = Entity->GetFloatSetting("wallthickness", false) + BaseMinimum;
    return Minimum;
}

float TQGPrimitive_ESF_Radius_Ellipsoid::Clamp(float AValue)
{
    GetMinimum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

// Stores the radius, then brings the settings that depend on it into line: first the wall, then
// the tolerance.
void TQGPrimitive_ESF_Radius_Ellipsoid::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    if (TQGPrimitive_EntitySetting_Float* Wall = Entity->FindFloatSetting("wallthickness", false)) {
        float B = 0;
        if (Mode == 1) {
            B = Value - BaseMinimum;
        } else {
            bool Any = false;
            for (const char* K : {"radius_x", "radius_y", "radius_z"}) {
                const float D = Entity->GetFloatSetting(K, false) - BaseMinimum;
                // The smallest semi-axis limits the wall: radii of 100, 50 and 200 give 49.999.
                // Differences of zero or less are passed over, and B stays 0 when none is left.
                if (D > 0 && (!Any || D < B)) {
                    B = D;
                    Any = true;
                }
            }
        }
        if (Wall->GetValue() > B)
            Wall->SetValue(B);
        Wall->SetMaximum(B);
    }
    // The tolerance is stored again with its own value because that applies its new range and
    // recomputes edges and rings for the new radius.
    Entity->SetFloatSetting("tolerance", Entity->GetFloatSetting("tolerance", false), false);
}

// ---- wall thickness ----------------------------------------------------------------------

TQGPrimitive_ESF_WallThickness_Ellipsoid::TQGPrimitive_ESF_WallThickness_Ellipsoid(
    TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault, float AMinimum, float, int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(
          AEntity, AKey, ADefault, AMinimum,
          WallMaximumFor(AEntity, AEntity->GetName() == "ellipsoid" ? 0 : 1, AMinimum), ADecimals),
      Mode(AEntity->GetName() == "ellipsoid" ? 0 : 1)
{
}

// Takes entity, mode and minimum as arguments because the constructor needs the result before the
// base class and the members exist. It returns the smallest positive radius less the minimum, or
// the minimum itself when no radius is larger than that.
float TQGPrimitive_ESF_WallThickness_Ellipsoid::WallMaximumFor(TQGPrimitive_Entity* AEntity, int32_t AMode,
                                                               float AMinimum)
{
    float V = 0;
    if (AMode == 1) {
        V = AEntity->GetFloatSetting("radius", false);
    } else {
        bool Any = false;
        for (const char* K : {"radius_x", "radius_y", "radius_z"}) {
            const float R = AEntity->GetFloatSetting(K, false);
            if (R > 0 && (!Any || R < V)) {
                V = R;
                Any = true;
            }
        }
    }
    return V > AMinimum ? V - AMinimum : AMinimum;
}

float TQGPrimitive_ESF_WallThickness_Ellipsoid::WallMaximum() { return WallMaximumFor(Entity, Mode, Minimum); }

// The limit follows the radii, so it is worked out at each query; Clamp does the same.
float TQGPrimitive_ESF_WallThickness_Ellipsoid::GetMaximum()
{
    Maximum = WallMaximum();
    return Maximum;
}

float TQGPrimitive_ESF_WallThickness_Ellipsoid::Clamp(float AValue)
{
    Maximum = WallMaximum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

// ---- tolerance ---------------------------------------------------------------------------

namespace {

// The order counts: RingRadius leaves out the last key, so radius_z must stay at the end.
std::vector<std::string> LinkedRadii(TQGPrimitive_Entity* E)
{
    if (E->GetName() == "ellipsoid")
        return {"radius_x", "radius_y", "radius_z"};
    return {"radius"};
}

float ToleranceMinimum(TQGPrimitive_Entity* E, float AMinimum)
{
    // The start value lies above the 10000000 tested below, so a shape with no radius found can be
    // recognised and gives 0.
    float Smallest = 10000001.0f;
    for (const std::string& K : LinkedRadii(E))
        if (TQGPrimitive_EntitySetting_Float* S = E->FindFloatSetting(K, false))
            Smallest = std::min(Smallest, S->GetMinimum());
    if (Smallest >= 10000000.0f)
        Smallest = 0;
    return std::min(AMinimum, Smallest);
}

} // namespace

TQGPrimitive_ESF_Tolerance_Ellipsoid::TQGPrimitive_ESF_Tolerance_Ellipsoid(TQGPrimitive_Entity* AEntity,
                                                                           const std::string& AKey, float ADefault,
                                                                           float AMinimum, float, int32_t ADecimals)
    : TQGPrimitive_EntitySetting_Float(AEntity, AKey, ADefault, ToleranceMinimum(AEntity, AMinimum), 0.0f,
                                       ADecimals),
      RadiusKeys(LinkedRadii(AEntity)), RadiusCount(static_cast<int32_t>(RadiusKeys.size()))
{
    // The base class gets 0 as a placeholder, because the real maximum needs RadiusKeys, which is
    // set up only after the base.
    Maximum = ToleranceMaximum();
}

TQGPrimitive_ESF_Tolerance_Ellipsoid::~TQGPrimitive_ESF_Tolerance_Ellipsoid() { RadiusKeys.clear(); }

float TQGPrimitive_ESF_Tolerance_Ellipsoid::MeanRadius()
{
    if (RadiusCount == 0)
        return 0;
    float Sum = 0;
    for (const std::string& K : RadiusKeys)
        Sum += Entity->GetFloatSetting(K, false);
    return Sum / RadiusCount;
}

// Mean radius of the horizontal circles, without the z axis: 100, 50 and 200 give 75, while
// MeanRadius gives 116.667. With a single radius both are the same.
float TQGPrimitive_ESF_Tolerance_Ellipsoid::RingRadius()
{
    if (RadiusCount <= 1)
        return RadiusCount == 1 ? Entity->GetFloatSetting(RadiusKeys[0], false) : 0.0f;
    float Sum = 0;
    for (int32_t i = 0; i < RadiusCount - 1; ++i)
        Sum += Entity->GetFloatSetting(RadiusKeys[static_cast<size_t>(i)], false);
    return Sum / (RadiusCount - 1);
}

float TQGPrimitive_ESF_Tolerance_Ellipsoid::ToleranceMaximum()
{
    // At half the radius a circle is down to 3 chords, and at 0.15 of it SubdivisionCount rounds
    // to 1, the coarsest mesh of each style. A mean radius of 116.667 gives 58.333 or 17.5.
    const float F = Entity->GetStringListSetting("good_triangles", false) == 1 ? 0.15f : 0.5f;
    return F * MeanRadius();
}

float TQGPrimitive_ESF_Tolerance_Ellipsoid::GetMaximum()
{
    Maximum = ToleranceMaximum();
    return Maximum;
}

float TQGPrimitive_ESF_Tolerance_Ellipsoid::Clamp(float AValue)
{
    Maximum = ToleranceMaximum();
    return TQGPrimitive_EntitySetting_Float::Clamp(AValue);
}

void TQGPrimitive_ESF_Tolerance_Ellipsoid::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float::SetValue(AValue);
    ApplyCountRule();
}

// Derives both counts from the stored tolerance. Radii 100, 50 and 200 with tolerance 0.1 give
// 37.9, so 38 rings from the mean radius, and 60.8, so 61 edges from the ring radius of 75.
void TQGPrimitive_ESF_Tolerance_Ellipsoid::ApplyCountRule()
{
    const float T = Value;
    const float RA = MeanRadius();
    const int32_t R = T >= 0.3f * RA ? 2 : RoundCount(ChordsFor(RA, T, cPi));
    const float RB = RingRadius();
    // An exact comparison works here because a value cut to the limit is Maximum itself.
    const int32_t E = T == Maximum ? 3 : RoundCount(ChordsFor(RB, T, 2.0 * cPi));
    if (auto* Base = dynamic_cast<TQGPrimitive_EllipsoidBase*>(Entity)) {
        Base->SetEdges(E);
        Base->SetRings(R);
    }
}

// ---- switches ----------------------------------------------------------------------------

void TQGPrimitive_ESSL_Type_Ellipsoid::SetValue(int32_t Index)
{
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
    // Only the hollow shape has a wall to edit.
    if (TQGPrimitive_EntityDisplayItem* Row = Entity->FindDisplayItem("wallthickness", false))
        Row->SetVisible(Index != 0);
    Entity->SetFloatSetting("wallthickness", Entity->GetFloatSetting("wallthickness", false), false);
}

// The index is stored first because the tolerance maximum reads it. Switching on lowers that
// maximum from 0.5 to 0.15 of the mean radius, so the tolerance is stored again at the end: with
// mean radius 116.667, a value of 40 has to come down to 17.5.
void TQGPrimitive_ESSL_GoodTriangles_Ellipsoid::SetValue(int32_t Index)
{
    TQGPrimitive_EntitySetting_StringList::SetValue(Index);
    TQGPrimitive_EntityDisplayItem* W = Entity->FindDisplayItem("edges_w", false);
    TQGPrimitive_EntityDisplayItem* L = Entity->FindDisplayItem("edges_l", false);
    if (W != nullptr && L != nullptr) {
        // The icosahedron mesh uses neither edges nor rings, so their rows are hidden for it.
        W->SetVisible(Index != 1);
        L->SetVisible(Index != 1);
    }
    Entity->SetFloatSetting("tolerance", Entity->GetFloatSetting("tolerance", false), false);
}

// ---- rows ---------------------------------------------------------------------------------

TQGPrimitive_EDIF_Diameter_Ellipsoid::TQGPrimitive_EDIF_Diameter_Ellipsoid(TQGPrimitive_Entity* AEntity,
                                                                           const std::string& AKey,
                                                                           const std::string& AParentKey,
                                                                           const std::string& ACaptionKey,
                                                                           int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, AKey, AParentKey, ACaptionKey, ADecimals)
{
    if (AKey == "diameter")
        RadiusKey = "radius";
    else if (AKey == "diameter_x")
        RadiusKey = "radius_x";
    else if (AKey == "diameter_y")
        RadiusKey = "radius_y";
    else if (AKey == "diameter_z")
        RadiusKey = "radius_z";
    else
        RadiusKey = AParentKey;
}

float TQGPrimitive_EDIF_Diameter_Ellipsoid::GetValue() { return 2.0f * Entity->GetFloatSetting(RadiusKey, false); }

void TQGPrimitive_EDIF_Diameter_Ellipsoid::SetValue(float AValue)
{
    TQGPrimitive_EntitySetting_Float* S = Entity->FindFloatSetting(RadiusKey, false);
    // A diameter outside twice the radius range is ignored, not cut to the limit. With a wall of
    // 10, anything below 20.002 leaves the radius as it was.
    if (S != nullptr && 2 * S->GetMinimum() <= AValue && AValue <= 2 * S->GetMaximum())
        S->SetValue(AValue / 2.0f);
}

// "edges_w" stands for the rings between the poles and "edges_l" for the edges around the axis.
// With any other key the row reads 3 and leaves the tolerance value alone.
TQGPrimitive_EDII_Edges_Ellipsoid::TQGPrimitive_EDII_Edges_Ellipsoid(TQGPrimitive_Entity* AEntity,
                                                                     const std::string& AKey,
                                                                     const std::string& AParentKey,
                                                                     const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem_Integer(AEntity, AKey, AParentKey, ACaptionKey),
      EdgeKind(AKey == "edges_w" ? 0 : (AKey == "edges_l" ? 1 : -1)),
      SphereFlag(AEntity->GetName() == "ellipsoid" ? 0 : 1)
{
}

int32_t TQGPrimitive_EDII_Edges_Ellipsoid::GetValue()
{
    auto* Base = dynamic_cast<TQGPrimitive_EllipsoidBase*>(Entity);
    if (Base == nullptr || EdgeKind == -1)
        return 3;
    return EdgeKind == 0 ? Base->GetRings() : Base->GetEdges();
}

// These must be the same radii as in ApplyCountRule, the overall mean for rings and the mean of x
// and y for edges. Otherwise a typed count would not come back from the tolerance it sets.
float TQGPrimitive_EDII_Edges_Ellipsoid::Radius()
{
    if (SphereFlag == 1)
        return Entity->GetFloatSetting("radius", false);
    const float RX = Entity->GetFloatSetting("radius_x", false), RY = Entity->GetFloatSetting("radius_y", false),
                RZ = Entity->GetFloatSetting("radius_z", false);
    if (EdgeKind == 0)
        return (RX + RY + RZ) / 3.0f;
    if (EdgeKind == 1)
        return (RX + RY) * 0.5f;
    return 0;
}

// Turns a count into the tolerance that yields it, the inverse of ChordsFor. Six edges on radius
// 100 make a half angle of 30 degrees, so S is 50 and T is 100 - 86.603 = 13.397. Rings cover only
// half a circle, hence the 2.0 * N: three rings give the same T.
void TQGPrimitive_EDII_Edges_Ellipsoid::SetValue(int32_t AValue)
{
    int32_t N = AValue;
    if (EdgeKind == 1 && N < 3)
        N = 3;
    if (EdgeKind == 0 && N < 2)
        N = 2;
    N = std::min(N, 1500);
    const float R = Radius();
    float T = Entity->GetFloatSetting("tolerance", false);
    if (EdgeKind == 0) {
        const float S = R * std::sin(static_cast<float>(cPi / (2.0 * N)));
        T = R - std::sqrt(R * R - S * S);
    } else if (EdgeKind == 1) {
        const float S = R * std::sin(static_cast<float>(cPi / N));
        T = R - std::sqrt(R * R - S * S);
    }
    // Only the tolerance is stored, and both counts are derived from it again, so the other count
    // moves too and the range of the tolerance still applies.
    Entity->SetFloatSetting("tolerance", T, false);
}
