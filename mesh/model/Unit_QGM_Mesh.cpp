/*
 * Implements the geometry and topology queries on single faces and edges, and the algorithms that
 * walk a whole mesh through GetFace, GetEdge and GetNode. A face stores three edges and no
 * corners, so corner-based functions first call GetFaceNodes to recover them in loop order; that
 * order also decides the sign of normals and volumes. The walks over faces and edges skip deleted
 * elements with IsFaceLive and IsEdgeLive. Sums and products are formed in double and handed out
 * as float. AddMesh depends on the source's node tags holding node indices before it is called.
 */
#include "mesh/model/Unit_QGM_Mesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/containers/Unit_Exception.h"
#include "app/services/Unit_LengthUnit.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshShares.h"

using namespace QGMMeshConstants;

// Constant-initialised, so every mesh created or tested by static
// initialisers of other units already finds them in place.
constinit TMeshNode DeletedNode = {0.0f, 0.0f, 0.0f, -1};
// The markers form a chain: the deleted face points at the deleted edge, and that at the deleted
// node, so following a deleted face down to coordinates never meets a null pointer.
constinit TMeshEdge DeletedEdge = {&DeletedNode, &DeletedNode, -1, nullptr, nullptr, -1};
constinit TMeshFace DeletedFace = {&DeletedEdge, &DeletedEdge, &DeletedEdge, -1, -1};
TMeshNode* const DeletedNodeMarker = &DeletedNode;
TMeshEdge* const DeletedEdgeMarker = &DeletedEdge;
TMeshFace* const DeletedFaceMarker = &DeletedFace;

namespace {

struct TVec {
    double x, y, z;
};

inline TVec Pos(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }

// Differences and products are taken in double and rounded to float at
// each stored step, as the records hold floats.
inline TVec Sub(const TVec& a, const TVec& b)
{
    return {static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y), static_cast<float>(a.z - b.z)};
}

inline TVec Cross(const TVec& a, const TVec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double Dot(const TVec& a, const TVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline double Length(const TVec& a) { return std::sqrt(Dot(a, a)); }

inline TVec TransformedPos(const TMeshNode* N, const TMMatrix* Matrix)
{
    // TransformXYZ works in place, so it is given copies and the node itself stays where it is.
    float x = N->X, y = N->Y, z = N->Z;
    if (Matrix != nullptr)
        Matrix->TransformXYZ(x, y, z);
    return {x, y, z};
}

inline TVector3f ToVector3f(const TVec& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

inline bool EdgeHasNode(const TMeshEdge* E, const TMeshNode* N) { return E->Node1 == N || E->Node2 == N; }

// The unit (or, when not longer than Epsilon, raw) normal of a face, in
// double; false when it was too short to normalise.
bool FaceNormalD(const TMeshFace* Face, TVec& Normal)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    const TVec a = Pos(v1);
    // The direction follows the loop order by the right-hand rule: corners (0, 0, 0), (1, 0, 0),
    // (0, 1, 0) give (0, 0, 1). The length before normalising is twice the face's area.
    Normal = Cross(Sub(Pos(v2), a), Sub(Pos(v3), a));
    const double l = Length(Normal);
    if (l > Epsilon) {
        Normal = {Normal.x / l, Normal.y / l, Normal.z / l};
        return true;
    }
    return false;
}

float NormalAngle(bool Ok1, const TVec& N1, bool Ok2, const TVec& N2)
{
    // A cosine of 0 stands in when either face has no unit normal, so the angle to a degenerate
    // face comes out as pi/2, about 1.571.
    double c = 0.0;
    if (Ok1 && Ok2)
        c = Dot(N1, N2);
    // Rounding can push the product of two unit normals slightly past 1, and acos of such a value
    // is NaN.
    c = std::clamp(c, -1.0, 1.0);
    return static_cast<float>(std::acos(c));
}

bool TransformedNormalD(const TMeshNode* v1, const TMeshNode* v2, const TMeshNode* v3, const TMMatrix* Matrix,
                        TVec& Normal)
{
    const TVec a = Pos(v1);
    // The two edge vectors are turned, not the corner points, so large coordinates take no part in
    // the rotation and cost no digits there.
    TVec e[2] = {Sub(Pos(v2), a), Sub(Pos(v3), a)};
    for (TVec& v : e) {
        float x = static_cast<float>(v.x), y = static_cast<float>(v.y), z = static_cast<float>(v.z);
        if (Matrix != nullptr)
            Matrix->RotateXYZ(x, y, z);
        v = {x, y, z};
        // The length of the cross product depends on both edge lengths, so a tiny face could fall
        // under Epsilon although its direction is well defined. Scaling a short edge up first
        // changes the length of the product, not the line it lies on.
        if (Length(v) < SmallVectorLength)
            v = {static_cast<float>(v.x * VectorBoost), static_cast<float>(v.y * VectorBoost),
                 static_cast<float>(v.z * VectorBoost)};
    }
    Normal = Cross(e[0], e[1]);
    const double l = Length(Normal);
    if (l > Epsilon) {
        Normal = {Normal.x / l, Normal.y / l, Normal.z / l};
        return true;
    }
    return false;
}

bool TransformedNormalD(const TMeshFace* Face, const TMMatrix* Matrix, TVec& Normal)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    return TransformedNormalD(v1, v2, v3, Matrix, Normal);
}

// Whether Face runs Edge from Node2 to Node1: the edge after it in the loop
// then meets Node1. Position is the edge's position in the face.
inline bool RunsBackwards(const TMeshFace* Face, int32_t Position, const TMeshEdge* Edge)
{
    return EdgeHasNode(GetFaceEdge(Face, (Position + 1) % 3), Edge->Node1);
}

} // namespace

// ---- element routines ----------------------------------------------------

int32_t GetEdgePositionInFace(const TMeshFace* Face, const TMeshEdge* Edge)
{
    if (Face->Edge1 == Edge)
        return 0;
    if (Face->Edge2 == Edge)
        return 1;
    if (Face->Edge3 == Edge)
        return 2;
    return -1;
}

// Finds the node shared by Edge1 and Edge2 and makes it V2; the other end of Edge1 is V1 and the
// other end of Edge2 is V3. Edge3 is not read. Example: Edge1 = (A, B) and Edge2 = (C, B) match in
// the second branch and give A, B, C.
void GetFaceNodes(const TMeshFace* Face, TMeshNode*& V1, TMeshNode*& V2, TMeshNode*& V3)
{
    const TMeshEdge* e1 = Face->Edge1;
    const TMeshEdge* e2 = Face->Edge2;
    if (e1->Node2 == e2->Node1) {
        V1 = e1->Node1;
        V2 = e1->Node2;
        V3 = e2->Node2;
    } else if (e1->Node2 == e2->Node2) {
        V1 = e1->Node1;
        V2 = e1->Node2;
        V3 = e2->Node1;
    } else if (e1->Node1 == e2->Node1) {
        V1 = e1->Node2;
        V2 = e1->Node1;
        V3 = e2->Node2;
    } else {
        // The remaining match, Node1 of Edge1 with Node2 of Edge2, is taken for granted and not
        // tested, so the first two edges of the face must share a node.
        V1 = e1->Node2;
        V2 = e1->Node1;
        V3 = e2->Node1;
    }
}

void GetEdgeNodes(const TMeshEdge* Edge, TMeshNode*& N1, TMeshNode*& N2)
{
    N1 = Edge->Node1;
    N2 = Edge->Node2;
}

bool EdgesJoinSameNodes(const TMeshEdge* E1, const TMeshEdge* E2)
{
    return (E1->Node1 == E2->Node1 && E1->Node2 == E2->Node2) || (E1->Node1 == E2->Node2 && E1->Node2 == E2->Node1);
}

bool EdgeJoinsNodes(const TMeshEdge* Edge, const TMeshNode* A, const TMeshNode* B)
{
    return (Edge->Node1 == A && Edge->Node2 == B) || (Edge->Node1 == B && Edge->Node2 == A);
}

bool IsFaceWellFormed(const TMeshFace* Face)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    const TMeshEdge* e3 = Face->Edge3;
    // GetFaceNodes looks at the first two edges only, so the third must be checked separately: it
    // has to lead from V3 back to V1, stored in either direction.
    const bool closes = (e3->Node1 == v1 && e3->Node2 == v3) || (e3->Node1 == v3 && e3->Node2 == v1);
    const bool edgesDiffer = Face->Edge1 != Face->Edge2 && Face->Edge2 != Face->Edge3 && Face->Edge1 != Face->Edge3;
    const bool nodesDiffer = v1 != v2 && v2 != v3 && v1 != v3;
    return closes && edgesDiffer && nodesDiffer;
}

void GetFaceTriangle(const TMeshFace* Face, TMeshFaceTriangle& Triangle)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    Triangle.V1 = {v1->X, v1->Y, v1->Z};
    Triangle.V2 = {v2->X, v2->Y, v2->Z};
    Triangle.V3 = {v3->X, v3->Y, v3->Z};
    // Edge1 is the side V1-V2, Edge2 the side V2-V3 and Edge3 the side V3-V1, so the indices line
    // up with the corners set above.
    Triangle.Edge1Index = Face->Edge1->Index;
    Triangle.Edge2Index = Face->Edge2->Index;
    Triangle.Edge3Index = Face->Edge3->Index;
}

void GetFaceNormal(const TMeshFace* Face, TVector3f& Normal)
{
    TVec n;
    // The result flag is dropped: a face too small to normalise hands out its raw cross product,
    // so callers cannot count on unit length.
    FaceNormalD(Face, n);
    Normal = ToVector3f(n);
}

void GetTransformedFaceNormal(const TMeshFace* Face, const TMMatrix* Matrix, TVector3f& Normal)
{
    TVec n;
    TransformedNormalD(Face, Matrix, n);
    Normal = ToVector3f(n);
}

// 0 for two faces lying flat with the same orientation, pi for faces pointing opposite ways, and
// pi/2 for two sides of a cube or when either face is degenerate.
float GetFaceNormalAngle(const TMeshFace* F1, const TMeshFace* F2)
{
    TVec n1, n2;
    const bool ok1 = FaceNormalD(F1, n1);
    const bool ok2 = FaceNormalD(F2, n2);
    return NormalAngle(ok1, n1, ok2, n2);
}

float GetTransformedFaceNormalAngle(const TMeshFace* F1, const TMeshFace* F2, const TMMatrix* Matrix)
{
    TVec n1, n2;
    const bool ok1 = TransformedNormalD(F1, Matrix, n1);
    const bool ok2 = TransformedNormalD(F2, Matrix, n2);
    return NormalAngle(ok1, n1, ok2, n2);
}

float GetEdgeLength(const TMeshEdge* Edge)
{
    return static_cast<float>(Length(Sub(Pos(Edge->Node2), Pos(Edge->Node1))));
}

float GetShortestFaceEdge(const TMeshFace* Face)
{
    return std::min({GetEdgeLength(Face->Edge1), GetEdgeLength(Face->Edge2), GetEdgeLength(Face->Edge3)});
}

float GetLongestFaceEdge(const TMeshFace* Face, int32_t& Index)
{
    Index = 0;
    float best = GetEdgeLength(Face->Edge1);
    for (int32_t i = 1; i < 3; ++i) {
        const float l = GetEdgeLength(GetFaceEdge(Face, i));
        // The strict comparison keeps the first of equally long edges: lengths 3, 5, 5 give Index
        // 1.
        if (l > best) {
            best = l;
            Index = i;
        }
    }
    return best;
}

float GetSmallestAltitude(const TMeshFace* Face, float MinEdgeLength)
{
    const double a = GetEdgeLength(Face->Edge1);
    const double b = GetEdgeLength(Face->Edge2);
    const double c = GetEdgeLength(Face->Edge3);
    // Written as a negated test so that a NaN length also returns 0. With a MinEdgeLength of zero
    // or more it also keeps the divisions below away from zero.
    if (!(a > MinEdgeLength && b > MinEdgeLength && c > MinEdgeLength))
        return 0.0f;
    const double twice = 2.0 * static_cast<double>(GetFaceArea(Face));
    // An altitude is twice the area divided by its base, so the smallest one stands on the longest
    // edge. Edges 3, 4, 5 have area 6 and altitudes 12/3 = 4, 12/4 = 3 and 12/5 = 2.4; the answer
    // is 2.4.
    return static_cast<float>(std::min({twice / a, twice / b, twice / c}));
}

float GetFaceQuality(const TMeshFace* Face)
{
    const double a = GetEdgeLength(Face->Edge1);
    const double b = GetEdgeLength(Face->Edge2);
    const double c = GetEdgeLength(Face->Edge3);
    const double squares = a * a + b * b + c * c;
    if (!(squares > Epsilon))
        return 0.0f;
    // The ratio is 1 for an equilateral face and falls towards 0 as the face flattens, whatever
    // its size. Side 2: area 1.732, squares 12, result 1. Edges 3, 4, 5: area 6, squares 50,
    // result about 0.83.
    return static_cast<float>(4.0 * Sqrt3 * static_cast<double>(GetFaceArea(Face)) / squares);
}

float GetFaceArea(const TMeshFace* Face) { return GetTransformedFaceArea(Face, nullptr); }

float GetTransformedFaceArea(const TMeshFace* Face, const TMMatrix* Matrix)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    // The corners are moved before the area is taken, so scaling in Matrix counts: a uniform scale
    // of 2 gives four times the area.
    const TVec a = TransformedPos(v1, Matrix);
    const TVec n = Cross(Sub(TransformedPos(v2, Matrix), a), Sub(TransformedPos(v3, Matrix), a));
    return static_cast<float>(0.5 * Length(n));
}

void GetFaceCentroid(const TMeshFace* Face, TVector3f& Centre)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    // The cast makes the whole sum run in double, so each coordinate is rounded to float once, at
    // the end.
    Centre.x = static_cast<float>((static_cast<double>(v1->X) + v2->X + v3->X) * Third);
    Centre.y = static_cast<float>((static_cast<double>(v1->Y) + v2->Y + v3->Y) * Third);
    Centre.z = static_cast<float>((static_cast<double>(v1->Z) + v2->Z + v3->Z) * Third);
}

void GetFaceBoundingBox(const TMeshFace* Face, const TMMatrix* Matrix, TOutbox& Box)
{
    // The box starts inside out, so the first corner replaces both limits. This works as long as
    // coordinates stay between -BoxStart and BoxStart.
    Box = TOutbox{{BoxStart, BoxStart, BoxStart, 0.0f}, {-BoxStart, -BoxStart, -BoxStart, 0.0f}};
    TMeshNode* v[3];
    GetFaceNodes(Face, v[0], v[1], v[2]);
    for (const TMeshNode* n : v) {
        const TVec p = TransformedPos(n, Matrix);
        for (int k = 0; k < 3; ++k) {
            const float c = static_cast<float>(k == 0 ? p.x : (k == 1 ? p.y : p.z));
            Box.Min[k] = std::min(Box.Min[k], c);
            Box.Max[k] = std::max(Box.Max[k], c);
        }
    }
}

namespace {

// The face's corners relative to Reference, rounded to singles before
// Matrix moves them.
void FaceTetraCorners(const TMeshFace* Face, const TMMatrix* Matrix, const TVector3f& Reference, TVec P[3])
{
    TMeshNode* v[3];
    GetFaceNodes(Face, v[0], v[1], v[2]);
    const TVec r = {Reference.x, Reference.y, Reference.z};
    for (int i = 0; i < 3; ++i) {
        // Subtracting Reference first keeps the factors of the volume small for a part far from
        // the origin, so fewer digits are lost. If Matrix also translates, the volumes of single
        // faces change, but their sum over a closed mesh does not.
        const TVec d = Sub(Pos(v[i]), r);
        float x = static_cast<float>(d.x), y = static_cast<float>(d.y), z = static_cast<float>(d.z);
        if (Matrix != nullptr)
            Matrix->TransformXYZ(x, y, z);
        P[i] = {x, y, z};
    }
}

// Signed volume of the tetrahedron between the origin and the three corners, a sixth of their
// triple product. Corners (1, 0, 0), (0, 1, 0), (0, 0, 1) give 1/6, and swapping two of them gives
// -1/6. Because of the sign, the parts lying outside a closed mesh cancel in the sum.
float TetraVolume(const TVec P[3]) { return static_cast<float>(Dot(P[0], Cross(P[1], P[2])) * OneSixth); }

} // namespace

void GetFaceVolumeAndArea(const TMeshFace* Face, float& Volume, float& Area, const TMMatrix* Matrix,
                          const TVector3f& Reference)
{
    TVec p[3];
    FaceTetraCorners(Face, Matrix, Reference, p);
    Volume = TetraVolume(p);
    // The area uses differences between the corners, in which Reference drops out apart from
    // rounding.
    Area = static_cast<float>(0.5 * Length(Cross(Sub(p[1], p[0]), Sub(p[2], p[0]))));
}

float GetFaceVolume(const TMeshFace* Face, const TMMatrix* Matrix, const TVector3f& Reference)
{
    TVec p[3];
    FaceTetraCorners(Face, Matrix, Reference, p);
    return TetraVolume(p);
}

float GetFaceListVolume(const std::vector<TMeshFace*>& Faces, bool Weighted)
{
    double volume = 0.0;
    bool haveReference = false;
    TVector3f reference{0.0f, 0.0f, 0.0f};
    for (const TMeshFace* f : Faces) {
        if (!IsFaceLive(f))
            continue;
        // All terms must share one apex or they do not add up to a volume; the first corner of the
        // first live face serves. With no live face in the list the result is 0.
        if (!haveReference) {
            TMeshNode *v1, *v2, *v3;
            GetFaceNodes(f, v1, v2, v3);
            reference = {v1->X, v1->Y, v1->Z};
            haveReference = true;
        }
        float v, a;
        GetFaceVolumeAndArea(f, v, a, nullptr, reference);
        // Weighted multiplies each term by the face's Tag, so a tag can drop, repeat or subtract a
        // face: volumes 2 and 3 with tags 1 and -1 give -1, unweighted 5.
        volume += Weighted ? static_cast<double>(v) * f->Tag : static_cast<double>(v);
    }
    return static_cast<float>(volume);
}

void GetSTLFacet(const TMeshFace* Face, TSTLFacetRecord& Facet, const TMMatrix* Matrix)
{
    // The corners are looked up once for the normal and the facet.
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    TVec normal;
    TransformedNormalD(v1, v2, v3, Matrix, normal);
    Facet.Normal = ToVector3f(normal);
    Facet.Vertex1 = ToVector3f(TransformedPos(v1, Matrix));
    Facet.Vertex2 = ToVector3f(TransformedPos(v2, Matrix));
    Facet.Vertex3 = ToVector3f(TransformedPos(v3, Matrix));
    Facet.Attribute = 0;
}

bool FaceHasNode(const TMeshFace* Face, const TMeshNode* Node) { return GetNodeIndexInFace(Node, Face) >= 0; }

int32_t GetNodeIndexInFace(const TMeshNode* Node, const TMeshFace* Face)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    if (v1 == Node)
        return 0;
    if (v2 == Node)
        return 1;
    if (v3 == Node)
        return 2;
    return -1;
}

int32_t CountSharedNodes(const TMeshFace* F1, const TMeshFace* F2)
{
    TMeshNode* a[3];
    TMeshNode* b[3];
    GetFaceNodes(F1, a[0], a[1], a[2]);
    GetFaceNodes(F2, b[0], b[1], b[2]);
    int32_t n = 0;
    // Compares node pointers, not positions. For well-formed faces the count is 2 for neighbours
    // across one edge and 3 for two faces on the same corners.
    for (const TMeshNode* x : a)
        for (const TMeshNode* y : b)
            if (x == y)
                ++n;
    return n;
}

TMeshEdge* FindFaceEdge(const TMeshFace* Face, const TMeshNode* A, const TMeshNode* B)
{
    for (int32_t i = 0; i < 3; ++i) {
        TMeshEdge* e = GetFaceEdge(Face, i);
        if (EdgeJoinsNodes(e, A, B))
            return e;
    }
    return nullptr;
}

TMeshFace* GetNeighbourFace(const TMeshFace* Face, int32_t I)
{
    const TMeshEdge* e = GetFaceEdge(Face, I);
    if (e == nullptr)
        return nullptr;
    if (e->Face1 == Face)
        return e->Face2;
    if (e->Face2 == Face)
        return e->Face1;
    // Reached when the edge names Face on neither side. The result is also null at a border, where
    // the other side is empty, so null alone does not tell the two cases apart.
    return nullptr;
}

TMeshNode* GetSharedNode(const TMeshEdge* E1, const TMeshEdge* E2)
{
    // When both edges join the same two nodes, both are shared and Node1 of E1 is the one
    // returned.
    if (E1->Node1 == E2->Node1 || E1->Node1 == E2->Node2)
        return E1->Node1;
    if (E1->Node2 == E2->Node1 || E1->Node2 == E2->Node2)
        return E1->Node2;
    return nullptr;
}

int32_t CountBorderEdges(const TMeshFace* Face)
{
    int32_t n = 0;
    for (int32_t i = 0; i < 3; ++i)
        if (GetEdgeFaceCount(GetFaceEdge(Face, i)) == 1)
            ++n;
    return n;
}

bool IsSharpEdge(const TMeshEdge* Edge, float Angle)
{
    // A border edge is sharp whatever Angle is, and an edge without faces is not. Between two
    // faces the angle of the normals counts, 0 meaning flat: with Angle 0.6 a cube's edge, at
    // about 1.571, is sharp.
    switch (GetEdgeFaceCount(Edge)) {
    case 1:
        return true;
    case 2:
        return std::fabs(GetFaceNormalAngle(Edge->Face1, Edge->Face2)) > Angle;
    default:
        return false;
    }
}

bool GetEdgePositionsInFaces(const TMeshEdge* Edge, int32_t& I1, int32_t& I2)
{
    I1 = -1;
    I2 = -1;
    if (Edge->Face1 == nullptr || Edge->Face2 == nullptr)
        return false;
    I1 = GetEdgePositionInFace(Edge->Face1, Edge);
    I2 = GetEdgePositionInFace(Edge->Face2, Edge);
    // True means both positions are valid, 0 to 2. An edge that one of its faces does not list
    // leaves -1 there and gives false.
    return I1 >= 0 && I2 >= 0;
}

bool EdgeFollowsFaceOrientation(const TMeshEdge* Edge, const TMeshFace* Face)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    const TMeshNode* a = Edge->Node1;
    const TMeshNode* b = Edge->Node2;
    // The loop runs V1 to V2, V2 to V3, V3 to V1. Where two neighbours are oriented alike, their
    // common edge follows one of them and runs against the other.
    return (a == v1 && b == v2) || (a == v2 && b == v3) || (a == v3 && b == v1);
}

// ---- whole-mesh algorithms --------------------------------------------------

void TQGM_VirtualMesh::GetBoundingBox(const TMMatrix* Matrix, TOutbox& Box)
{
    // This zero box is the answer for a mesh without faces. Otherwise nodes are reached through
    // live faces, so nodes that no live face uses do not widen the box.
    Box = TOutbox{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    const int32_t n = GetFaceCount();
    if (n <= 0)
        return;
    float mn[3] = {BoxStart, BoxStart, BoxStart};
    float mx[3] = {-BoxStart, -BoxStart, -BoxStart};
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        for (const TMeshNode* node : v) {
            float c[3] = {node->X, node->Y, node->Z};
            if (Matrix != nullptr)
                Matrix->TransformXYZ(c[0], c[1], c[2]);
            for (int k = 0; k < 3; ++k) {
                if (c[k] < mn[k])
                    mn[k] = c[k];
                if (c[k] > mx[k])
                    mx[k] = c[k];
            }
        }
    }
    Box.Min = {mn[0], mn[1], mn[2], 0.0f};
    Box.Max = {mx[0], mx[1], mx[2], 0.0f};
}

void TQGM_VirtualMesh::SaveToSTL(ISTLFacetWriter& Writer, const TMMatrix* Matrix, const TProgressCallback& OnProgress)
{
    constexpr int32_t ChunkSize = 1024;
    // A facet is computed from its face alone, so the facets of a batch of
    // chunks are computed on several threads and then handed on chunk by
    // chunk, in the same calls as one thread would make. A batch is small
    // beside the mesh, and a small mesh stays on the calling thread.
    constexpr int32_t ChunksPerBatch = 64;
    // Coordinates are divided by LengthUnitFactor on the way out: with a factor of 10 and no
    // Matrix, 50 is written as 5.
    const float factor = static_cast<float>(1.0 / static_cast<double>(LengthUnitFactor));
    TMMatrix combined = *TMMatrix::CreateScaling(factor, factor, factor);
    if (Matrix != nullptr)
        combined.Multiply(*Matrix);

    const int32_t n = GetFaceCount();
    const int32_t fullChunks = n / ChunkSize;
    // The extra chunk takes the remainder: 2500 faces make two full chunks and one of 452. It may
    // be empty, as with 2048 faces, and then only reports progress. It also keeps the count at 1
    // or more, so an empty mesh never divides by zero below.
    const int32_t chunkCount = fullChunks + 1;
    const int32_t batchChunks = std::min(chunkCount, ChunksPerBatch);
    std::vector<TSTLFacetRecord> buffer(static_cast<size_t>(batchChunks) * ChunkSize);
    std::vector<int32_t> filled(static_cast<size_t>(batchChunks), 0);
    const unsigned hardware = std::thread::hardware_concurrency();
    // Below 65536 faces one thread does the work, above that up to four. hardware_concurrency may
    // answer 0 when it does not know, which the clamp raises to 1.
    const int32_t threads = n < ChunkSize * ChunksPerBatch ? 1 : static_cast<int32_t>(std::clamp(hardware, 1u, 4u));

    // Slot is the chunk's place within the batch. Each slot has its own stretch of the buffer and
    // its own counter, so threads filling different slots need no lock. Live faces are packed
    // without gaps, and filled holds how many there are.
    auto fillChunk = [&](int32_t c, int32_t slot) {
        const int32_t first = c * ChunkSize;
        const int32_t last = c < fullChunks ? first + ChunkSize : n;
        TSTLFacetRecord* out = buffer.data() + static_cast<size_t>(slot) * ChunkSize;
        int32_t k = 0;
        for (int32_t i = first; i < last; ++i) {
            const TMeshFace* f = GetFace(i);
            if (IsFaceLive(f))
                GetSTLFacet(f, out[k++], &combined);
        }
        filled[static_cast<size_t>(slot)] = k;
    };

    for (int32_t b = 0; b < chunkCount; b += batchChunks) {
        const int32_t inBatch = std::min(batchChunks, chunkCount - b);
        if (threads > 1 && inBatch > 1) {
            const int32_t used = std::min(threads, inBatch);
            std::exception_ptr failure;
            std::mutex failureLock;
            auto share = [&](int32_t t) {
                // An exception leaving a thread's function would end the program, so the first one
                // is kept and thrown again on the calling thread once all workers have been
                // joined.
                try {
                    // Shares are interleaved: with four of them, share 1 fills slots 1, 5, 9 and
                    // so on.
                    for (int32_t slot = t; slot < inBatch; slot += used)
                        fillChunk(b + slot, slot);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(failureLock);
                    if (!failure)
                        failure = std::current_exception();
                }
            };
            // The calling thread takes the first share, and every share
            // whose thread could not be started.
            std::vector<std::thread> workers;
            workers.reserve(static_cast<size_t>(used));
            // Ends as the number of the first share that got no thread; the loop after share(0)
            // runs from there. If no thread starts it stays 1, and the calling thread does
            // everything.
            int32_t started = 1;
            try {
                for (; started < used; ++started)
                    workers.emplace_back(share, started);
            } catch (const std::system_error&) {
            }
            share(0);
            for (int32_t t = started; t < used; ++t)
                share(t);
            // The workers use locals of this block by reference, and destroying a thread that was
            // not joined ends the program, so joining comes before the rethrow.
            for (std::thread& w : workers)
                w.join();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            for (int32_t slot = 0; slot < inBatch; ++slot)
                fillChunk(b + slot, slot);
        }
        // Only the calling thread reaches the writer and the progress callback, and only after the
        // batch is filled, so facets arrive in face order.
        for (int32_t slot = 0; slot < inBatch; ++slot) {
            const int32_t c = b + slot;
            const int32_t k = filled[static_cast<size_t>(slot)];
            if (k > 0)
                Writer.AddFacets(buffer.data() + static_cast<size_t>(slot) * ChunkSize, k);
            if (OnProgress)
                OnProgress(static_cast<int32_t>((static_cast<int64_t>(c) + 1) * 100 / chunkCount), std::string());
        }
    }
}

namespace {

// Term(face, reference) for every live face, the reference point of the
// tetrahedra being the first corner of the first live face.
template <typename TTerm>
void ForLiveFacesFromReference(TQGM_VirtualMesh& M, const TTerm& Term)
{
    // The reference is fixed once and passed to every Term call. A mesh without live faces makes
    // no call, which leaves the callers' sums at 0.
    bool haveReference = false;
    TVector3f reference{0.0f, 0.0f, 0.0f};
    const int32_t n = M.GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        if (!haveReference) {
            TMeshNode *v1, *v2, *v3;
            GetFaceNodes(f, v1, v2, v3);
            reference = {v1->X, v1->Y, v1->Z};
            haveReference = true;
        }
        Term(f, reference);
    }
}

} // namespace

void TQGM_VirtualMesh::GetVolumeAndArea(float& Volume, float& Area, const TMMatrix* Matrix)
{
    // Summed in double: a float sum over millions of faces drifts.
    double volume = 0.0, area = 0.0;
    ForLiveFacesFromReference(*this, [&](const TMeshFace* F, const TVector3f& Reference) {
        float v, a;
        GetFaceVolumeAndArea(F, v, a, Matrix, Reference);
        volume += v;
        area += a;
    });
    Volume = static_cast<float>(volume);
    Area = static_cast<float>(area);
}

float TQGM_VirtualMesh::GetVolume(const TMMatrix* Matrix)
{
    // The sum GetVolumeAndArea makes, term for term.
    double volume = 0.0;
    ForLiveFacesFromReference(*this, [&](const TMeshFace* F, const TVector3f& Reference) {
        // Takes the corners directly, which saves the cross product and square root that
        // GetVolumeAndArea spends on the area.
        TVec p[3];
        FaceTetraCorners(F, Matrix, Reference, p);
        volume += TetraVolume(p);
    });
    return static_cast<float>(volume);
}

// Moves the nodes in place. The face count stays the same, so a TMeshCuller built before does not
// notice the move and must be replaced. Loop orders are not touched either: after a mirroring
// matrix the faces point the other way until InvertOrientation is called.
void TQGM_VirtualMesh::Transform(const TMMatrix& Matrix)
{
    const int32_t n = GetNodeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshNode* node = GetNode(i);
        Matrix.TransformXYZ(node->X, node->Y, node->Z);
    }
}

bool TQGM_VirtualMesh::IsSolid()
{
    // These tests come first because the sign of the volume means something only for a closed mesh
    // whose faces agree in orientation.
    if (!IsClosed() || HasOrientationConflict())
        return false;
    float volume, area;
    GetVolumeAndArea(volume, area, nullptr);
    // A negative volume means that the faces point inwards. Zero passes, so a mesh without live
    // edges and faces counts as solid.
    return !(volume < 0.0f);
}

bool TQGM_VirtualMesh::IsClosed()
{
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = GetEdge(i);
        // Edges with no face or a single face fail the test just as edges with more than two do. A
        // mesh without live edges counts as closed.
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) != 2)
            return false;
    }
    return true;
}

bool TQGM_VirtualMesh::HasOrientationConflict()
{
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e) || GetEdgeFaceCount(e) != 2)
            continue;
        const int32_t p1 = GetEdgePositionInFace(e->Face1, e);
        const int32_t p2 = GetEdgePositionInFace(e->Face2, e);
        // An edge that one of its faces does not list has no direction there, so it is passed
        // over.
        if (p1 < 0 || p2 < 0)
            continue;
        // Neighbours agree when they run the edge in opposite directions. Take edge A-B with Face1
        // A, B, C. Face2 B, A, D makes both flags false: no conflict. Face2 A, B, D makes
        // secondForwards true while firstBackwards is false: conflict.
        const bool firstBackwards = RunsBackwards(e->Face1, p1, e);
        // Face2 runs the edge forwards when its next edge meets Node2.
        const bool secondForwards = EdgeHasNode(GetFaceEdge(e->Face2, (p2 + 1) % 3), e->Node2);
        if (firstBackwards != secondForwards)
            return true;
    }
    return false;
}

void TQGM_VirtualMesh::SetFaceTags(int32_t Value)
{
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = GetFace(i);
        if (IsFaceLive(f))
            f->Tag = Value;
    }
}

void TQGM_VirtualMesh::SetEdgeTags(int32_t Value)
{
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = GetEdge(i);
        if (IsEdgeLive(e))
            e->Tag = Value;
    }
}

void TQGM_VirtualMesh::SetNodeTags(int32_t Value)
{
    const int32_t n = GetNodeCount();
    for (int32_t i = 0; i < n; ++i)
        GetNode(i)->Tag = Value;
}

void TQGM_VirtualMesh::MirrorX()
{
    TOutbox box;
    // The box is taken before any node moves, as every node must be mirrored about the same
    // middle.
    GetBoundingBox(nullptr, box);
    const int32_t n = GetNodeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshNode* node = GetNode(i);
        // X becomes Max + Min - X, which keeps the mesh within the same range: in a box from 2 to
        // 10, 3 becomes 9 and 10 becomes 2.
        node->X = static_cast<float>(static_cast<float>(static_cast<double>(box.Max.x) - node->X) +
                                     static_cast<double>(box.Min.x));
    }
    // Mirroring turns the normals to the wrong side; reversing the loops brings them back.
    InvertOrientation();
}

void TQGM_VirtualMesh::InvertOrientation()
{
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = GetFace(i);
        // Swapping the outer two edges reverses the loop. Edges AB, BC, CA have corners A, B, C;
        // as CA, BC, AB they give A, C, B. Nodes and edges need no change.
        if (IsFaceLive(f))
            std::swap(f->Edge1, f->Edge3);
    }
}

// Appends a copy of Source in four steps: nodes, edges, information channels, faces. Each step
// finds its parts through the tags set for the one before. The tags of Source's live edges are
// overwritten on the way and afterwards hold the indices of the copies.
void TQGM_VirtualMesh::AddMesh(TQGM_VirtualMesh& Source, const TMMatrix* Matrix, bool Flip)
{
    const int32_t nodeCount = Source.GetNodeCount();
    const int32_t edgeCount = Source.GetEdgeCount();
    const int32_t faceCount = Source.GetFaceCount();

    // Source nodes are found by their Tag; a tag that is no node index would
    // send the copy to the wrong (or no) node, so it is refused.
    std::vector<TMeshNode*> map(static_cast<size_t>(nodeCount), nullptr);
    std::vector<uint8_t> used(static_cast<size_t>(nodeCount), 0);
    auto tagIndex = [nodeCount](const TMeshNode* node) -> size_t {
        if (node->Tag < 0 || node->Tag >= nodeCount)
            throw Exception("node tag does not hold the node index");
        return static_cast<size_t>(node->Tag);
    };
    // This pass reads the node tags of every live edge before anything is added, so a tag out of
    // range throws while this mesh is still unchanged. Nodes on no live edge stay unmarked and are
    // not copied.
    for (int32_t i = 0; i < edgeCount; ++i) {
        const TMeshEdge* e = Source.GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        used[tagIndex(e->Node1)] = 1;
        used[tagIndex(e->Node2)] = 1;
    }
    for (int32_t i = 0; i < nodeCount; ++i) {
        if (!used[static_cast<size_t>(i)])
            continue;
        // The node is fetched by position here, while the edges below look it up by tag, so each
        // tag must equal its node's own index. Being merely in range is not enough.
        const TMeshNode* s = Source.GetNode(i);
        float x = s->X, y = s->Y, z = s->Z;
        if (Matrix != nullptr)
            Matrix->TransformXYZ(x, y, z);
        TMeshNode* node = AddNode();
        node->X = x;
        node->Y = y;
        node->Z = z;
        map[static_cast<size_t>(i)] = node;
    }
    const int32_t firstNewEdge = GetEdgeCount();
    for (int32_t i = 0; i < edgeCount; ++i) {
        TMeshEdge* e = Source.GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        TMeshEdge* copy = AddEdge(map[tagIndex(e->Node1)], map[tagIndex(e->Node2)]);
        // The source edge remembers its copy's index, so faces find their new edges without a
        // search.
        e->Tag = copy->Index;
    }
    const int32_t lastNewEdge = GetEdgeCount();

    TQGM_MeshInformationHandler* target = GetOrCreateInformationHandler();
    TQGM_MeshInformationHandler* source = Source.GetInformationHandler();
    // Channels are prepared before the first face is added, so the count passed is that of the
    // faces already present. CopyElement can then fill in the values of each copied face.
    if (source != nullptr)
        target->CreateMissingChannels(*source, GetFaceCount());

    auto newEdge = [&](const TMeshEdge* e) -> TMeshEdge* {
        // Tags outside the range of edges just added are leftovers and not links to copies. If
        // copies took indices 100 to 199, a tag of 7 is refused.
        if (!IsEdgeLive(e) || e->Tag < firstNewEdge || e->Tag >= lastNewEdge)
            throw Exception("live face on an edge that was not copied");
        return GetEdge(e->Tag);
    };
    for (int32_t i = 0; i < faceCount; ++i) {
        const TMeshFace* f = Source.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshEdge* e1 = newEdge(f->Edge1);
        TMeshEdge* e2 = newEdge(f->Edge2);
        TMeshEdge* e3 = newEdge(f->Edge3);
        // Swapping the first two edges reverses the loop: AB, BC, CA with corners A, B, C becomes
        // BC, AB, CA with corners C, B, A. A mirroring Matrix needs this to keep the faces
        // pointing outwards.
        TMeshFace* copy = Flip ? AddFace(e2, e1, e3) : AddFace(e1, e2, e3);
        copy->Tag = 0;
        if (source != nullptr)
            target->CopyElement(copy->Index, *source, f->Index);
    }
}

TQGM_MeshInformation* TQGM_VirtualMesh::GetInformation(const TQGM_MeshInformationClass& ChannelClass)
{
    (void)ChannelClass;
    return nullptr;
}

// A null handler is a valid answer: AddMesh then copies the geometry without per-face information.
TQGM_MeshInformationHandler* TQGM_VirtualMesh::GetInformationHandler() { return nullptr; }

bool TQGM_VirtualMesh::IsTopologySane()
{
    // Repairs ask this before and after every step of a large mesh, and the
    // answer is the same in whatever order the faces are looked at: a large
    // mesh is checked in shares on threads, each stopping once any share
    // has met a fault. The faces are only read.
    std::atomic<bool> fault{false};
    meshshares::Run(GetFaceCount(), 1 << 16, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i) {
            const TMeshFace* f = GetFace(i);
            if (IsFaceLive(f) && !IsFaceWellFormed(f)) {
                // Relaxed order is enough, since the flag only ever goes from false to true and no
                // other data is passed along with it.
                fault.store(true, std::memory_order_relaxed);
                return;
            }
            // The flag is read only at indices divisible by 4096, which keeps the shared read out
            // of nearly every pass of the loop.
            if ((i & 4095) == 0 && fault.load(std::memory_order_relaxed))
                return;
        }
    });
    return !fault.load();
}

bool TQGM_VirtualMesh::HasNullFaces()
{
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i)
        if (!IsFaceLive(GetFace(i)))
            return true;
    return false;
}

int32_t TQGM_VirtualMesh::CountIsolatedEdges()
{
    int32_t count = 0;
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = GetEdge(i);
        // An edge counts only when both face slots are empty; a border edge still has one face and
        // is left out.
        if (IsEdgeLive(e) && e->Face1 == nullptr && e->Face2 == nullptr)
            ++count;
    }
    return count;
}

bool TQGM_VirtualMesh::OpenEdgeCountExceeds(int32_t Limit)
{
    int32_t count = 0;
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = GetEdge(i);
        // The count goes up only for live edges without exactly two faces, and the scan ends at
        // the first one beyond Limit. With Limit 0 the first such edge already answers true.
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) != 2 && ++count > Limit)
            return true;
    }
    return false;
}

float TQGM_VirtualMesh::GetLongestEdgeLength()
{
    float best = 0.0f;
    bool any = false;
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        const float l = GetEdgeLength(e);
        if (!any || l > best)
            best = l;
        any = true;
    }
    // Stays 0 when the mesh has no live edge.
    return best;
}

float TQGM_VirtualMesh::GetShortestEdgeLength()
{
    float best = 0.0f;
    bool any = false;
    const int32_t n = GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        const float l = GetEdgeLength(e);
        // The any flag lets the first live edge in: best starts at 0, and no length is less than
        // that.
        if (!any || l < best)
            best = l;
        any = true;
    }
    return best;
}

bool TQGM_VirtualMesh::HasDegenerateFace(float Threshold)
{
    const int32_t n = GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = GetFace(i);
        if (!IsFaceLive(f))
            continue;
        // The altitude finds thin faces whose edges are all long: with Threshold 0.01, a longest
        // edge of 10 and a height of 0.004 count as degenerate. For a positive Threshold, an edge
        // of exactly that length counts too, because GetSmallestAltitude then returns 0.
        if (GetShortestFaceEdge(f) < Threshold || GetSmallestAltitude(f, Threshold) < Threshold)
            return true;
    }
    return false;
}
