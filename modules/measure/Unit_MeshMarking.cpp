/*
 * Draws, stores and evaluates measurement markings whose points come from anchors. A mesh anchor
 * holds a local point, a normal and a matrix; a constructed anchor refers to other markings, by
 * pointer in memory and by id in XML, and derives its point from them. The marking base class uses
 * its anchors for rendering, hit tests and saving, and lays out its label with one rectangle
 * routine shared by drawing and hit testing. UpdateAnchors has to bring the source markings up to
 * date before a dependent marking reads them. Free functions supply the circle, arrow and slice
 * line geometry.
 */
#include "modules/measure/Unit_MeshMarking.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ViewPort.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "modules/measure/Unit_MeshMarkingVectors.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"

// The search starts at 1, so the key at index 0, which SaveToXML writes for types above 10, ends
// as mtInvalidType just like an unknown key.
TMarkingType MarkingTypeFromKey(const std::string& Key)
{
    for (int i = 1; i <= 10; ++i)
        if (Key == MarkingTypeKeys[i])
            return static_cast<TMarkingType>(i);
    return mtInvalidType;
}

// ---------------------------------------------------------------- routines

bool ScreenPointsNear(const TWindowPoint& A, const TWindowPoint& B, int32_t Tolerance)
{
    // Widened to 64 bits because the difference of two far apart coordinates can overflow 32. The
    // test covers a square, not a disc: with tolerance 3 an offset of (3, 3) is near and (4, 0) is
    // not.
    const int64_t dx = static_cast<int64_t>(A.X) - B.X;
    const int64_t dy = static_cast<int64_t>(A.Y) - B.Y;
    return std::llabs(dx) <= Tolerance && std::llabs(dy) <= Tolerance;
}

// Units other than millimetres and degrees have no text and give an empty string.
std::string GetUnitText(TMarkingUnit Unit)
{
    switch (Unit) {
    case muMM:
        return GetLengthUnitText();
    case muDegree:
        return GetText("GENERAL_DEG");
    default:
        return std::string();
    }
}

namespace {

// Two unit axes spanning the circle's plane: U points from the centre to the first point and S is
// perpendicular to it. ULengthSqr keeps the squared distance to the first point, so callers can
// detect a frame without a usable direction.
struct TCircleFrame {
    TVector3f U, S;
    float ULengthSqr;
};

TCircleFrame CircleFrame(const TVector3f& Centre, const TVector3f& A, const TVector3f& B)
{
    TCircleFrame f;
    f.U = MkSub(A, Centre);
    const TVector3f w = MkSub(B, Centre);
    // Measured before U is normalised below; afterwards the distance would be lost.
    f.ULengthSqr = MkLengthSqr(f.U);
    const TVector3f n = MkCross(f.U, w);
    // Crossing U with n puts S on the side away from B. With U = (1,0,0) and w = (0,1,0), n is
    // (0,0,1) and S is (0,-1,0), so positive angles turn away from B and negative ones towards it.
    f.S = MkNormalizedSafe(MkCross(f.U, n));
    f.U = MkNormalizedSafe(f.U);
    return f;
}

// Theta is in radians; 0 gives the point on the ray from Centre through the frame's first point.
TVector3f CirclePoint(const TCircleFrame& F, const TVector3f& Centre, float Radius, double Theta)
{
    const float c = static_cast<float>(std::cos(Theta));
    const float s = static_cast<float>(std::sin(Theta));
    return MkAdd(Centre, MkScale(MkAdd(MkScale(F.U, c), MkScale(F.S, s)), Radius));
}

void Vertex(const TVector3f& P) { GL.glVertex3f(P.x, P.y, P.z); }

void Normal(const TVector3f& N)
{
    const GLfloat n[3] = {N.x, N.y, N.z};
    GL.glNormal3fv(n);
}

constexpr double DegToRad = M_PI / 180.0;

} // namespace

void DrawCircleGL(const TVector3f& Centre, const TVector3f& A, const TVector3f& B, float Radius)
{
    const TCircleFrame f = CircleFrame(Centre, A, B);
    // The limit applies to the squared length, so an A closer than about 0.003 to the centre draws
    // nothing. A null glBegin means the GL functions are not loaded.
    if (f.ULengthSqr < 0.00001f || GL.glBegin == nullptr)
        return;
    GL.glBegin(GL_LINE_STRIP);
    // Step 360 repeats step 0, which closes the strip.
    for (int k = 0; k <= 360; ++k)
        Vertex(CirclePoint(f, Centre, Radius, k * DegToRad));
    GL.glEnd();
}

// Angle is in radians and its sign sets the turning direction. The arc always has 300 segments,
// whatever its length: an Angle of 1.5 gives steps of 0.005.
void DrawArcGL(const TVector3f& Centre, const TVector3f& A, const TVector3f& B, float Radius, float Angle)
{
    const TCircleFrame f = CircleFrame(Centre, A, B);
    if (f.ULengthSqr < 0.00001f || GL.glBegin == nullptr)
        return;
    GL.glBegin(GL_LINE_STRIP);
    for (int k = 0; k <= 300; ++k)
        Vertex(CirclePoint(f, Centre, Radius, static_cast<double>(k) * Angle / 300.0));
    GL.glEnd();
}

void DrawArrowHeadGL(const TVector3f& Tip, const TVector3f& Direction, float Size)
{
    if (GL.glBegin == nullptr)
        return;
    // The head takes a third of the arrow's length, kept between 0.2 and 2 times Size. With Size
    // 5, a length of 12 gives 4, a length of 60 is cut from 20 to 10, and a length of 1.5 is
    // raised from 0.5 to 1.
    float h = MkLength(Direction) / 3.0f;
    if (h > 2.0f * Size)
        h = 2.0f * Size;
    if (h < 0.2f * Size)
        h = 0.2f * Size;
    const TVector3f d = MkNormalizedSafe(Direction);
    // The helper axis must not be parallel to d, or the cross product vanishes; y replaces z for
    // arrows along z.
    const TVector3f a = std::fabs(std::fabs(d.z) - 1.0f) < 0.0001f ? TVector3f{0, 1, 0} : TVector3f{0, 0, 1};
    const TVector3f e1 = MkNormalizedSafe(MkCross(a, d));
    const TVector3f e2 = MkNormalizedSafe(MkCross(e1, d));
    const TVector3f c = MkSub(Tip, MkScale(d, h));
    const float r = 0.3f * h;
    auto sidePoint = [&](int k) {
        const double phi = k * 30.0 * DegToRad;
        return MkAdd(c, MkSub(MkScale(e1, r * static_cast<float>(std::cos(phi))),
                              MkScale(e2, r * static_cast<float>(std::sin(phi)))));
    };
    GL.glBegin(GL_TRIANGLES);
    for (int k = 0; k < 12; ++k) {
        const TVector3f p1 = sidePoint(k), p2 = sidePoint(k + 1);
        // One normal per side triangle gives flat shading. The corner order tip, p1, p2 makes it
        // point outwards.
        Normal(MkNormalizedSafe(MkCross(MkSub(p1, Tip), MkSub(p2, Tip))));
        Vertex(Tip);
        Vertex(p1);
        Vertex(p2);
    }
    GL.glEnd();
    GL.glBegin(GL_TRIANGLE_FAN);
    Normal(MkScale(d, -1.0f));
    Vertex(c);
    // Goes round the opposite way to sidePoint, adding e2 instead of subtracting it, so that the
    // winding of the base fits its normal -d. Step 12 returns to the first point and closes the
    // fan.
    for (int k = 0; k <= 12; ++k) {
        const double phi = k * 30.0 * DegToRad;
        Vertex(MkAdd(c, MkAdd(MkScale(e1, r * static_cast<float>(std::cos(phi))),
                              MkScale(e2, r * static_cast<float>(std::sin(phi))))));
    }
    GL.glEnd();
}

// Stores the circle as 360 separate lines, each beginning where the last one ended, so it can be
// drawn later without a line strip.
void AddCircleLines(TGLPointVertexBuffer& Buffer, const TVector3f& Centre, const TVector3f& A, const TVector3f& B,
                    float Radius)
{
    const TCircleFrame f = CircleFrame(Centre, A, B);
    TVector3f prev = CirclePoint(f, Centre, Radius, 0.0);
    for (int k = 1; k <= 360; ++k) {
        const TVector3f p = CirclePoint(f, Centre, Radius, k * DegToRad);
        Buffer.AddLine(prev, p);
        prev = p;
    }
}

// Adds a line for each live face that the plane crosses, in face order; the lines are not joined
// into contours.
void AddMeshSliceLines(TGLPointVertexBuffer& Buffer, TQGM_VirtualMesh& Mesh, int32_t Axis, double Level,
                       const TMMatrix* Matrix)
{
    const int32_t n = Mesh.GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = Mesh.GetFace(i);
        if (IsFaceLive(f))
            AddFaceSliceLine(Buffer, f, Axis, Level, Matrix);
    }
}

// The corners are transformed before the cut, so Axis and Level refer to the transformed space, or
// to the mesh's own coordinates when Matrix is null.
void AddFaceSliceLine(TGLPointVertexBuffer& Buffer, const TMeshFace* Face, int32_t Axis, double Level,
                      const TMMatrix* Matrix)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    TVector3d p[3];
    const TMeshNode* nodes[3] = {v1, v2, v3};
    for (int i = 0; i < 3; ++i) {
        p[i] = {nodes[i]->X, nodes[i]->Y, nodes[i]->Z};
        if (Matrix != nullptr)
            Matrix->TransformXYZDouble(p[i].x, p[i].y, p[i].z);
    }
    AddTriangleSliceLine(Buffer, p[0], p[1], Level, Axis, p[2]);
}

// Finds the corner that lies alone on its side of the plane and cuts the two edges leaving it.
// With heights 0, 2 and 4 and Level 1, corner 0 is alone; its edges are cut at a half and at a
// quarter of their length.
void AddTriangleSliceLine(TGLPointVertexBuffer& Buffer, const TVector3d& P0, const TVector3d& P1, double Level,
                          int32_t Axis, const TVector3d& P2)
{
    if (Axis < 0 || Axis > 2)
        return;
    const TVector3d* p[3] = {&P0, &P1, &P2};
    int s[3];
    // A corner exactly on the level counts as above, so there are just two sides and no special
    // case. Heights 0, 0, 1 at Level 1 therefore give a line of zero length at the third corner.
    for (int i = 0; i < 3; ++i)
        s[i] = (*p[i])[Axis] - Level < 0.0 ? -1 : 1;
    if (s[0] == s[1] && s[1] == s[2])
        return;
    int l;
    if (s[0] != s[1] && s[0] != s[2])
        l = 0;
    else if (s[1] != s[0] && s[1] != s[2])
        l = 1;
    else
        l = 2;
    const TVector3d& L = *p[l];
    const TVector3d& N1 = *p[(l + 1) % 3];
    const TVector3d& N2 = *p[(l + 2) % 3];
    // The order of the two points depends on the side of the lone corner. This keeps the part
    // below the level on the same side of every line, as long as the faces are wound consistently.
    if (s[l] < 0) {
        AddEdgeSlicePoint(Buffer, L, N1, Axis, Level);
        AddEdgeSlicePoint(Buffer, L, N2, Axis, Level);
    } else {
        AddEdgeSlicePoint(Buffer, L, N2, Axis, Level);
        AddEdgeSlicePoint(Buffer, L, N1, Axis, Level);
    }
}

void AddEdgeSlicePoint(TGLPointVertexBuffer& Buffer, const TVector3d& L, const TVector3d& N, int32_t Axis,
                       double Level)
{
    if (Axis < 0 || Axis > 2)
        return;
    const TVector3d d{N.x - L.x, N.y - L.y, N.z - L.z};
    // Avoids a division by zero on an edge parallel to the plane. AddTriangleSliceLine never
    // passes one, since its edges join corners on different sides.
    if (d[Axis] == 0.0)
        return;
    // The fraction of the way from L to N: heights 0 and 4 with Level 1 give 0.25. The result is
    // narrowed to float only when the point is stored.
    const double t = (Level - L[Axis]) / d[Axis];
    *Buffer.AddPoint() = {static_cast<float>(L.x + t * d.x), static_cast<float>(L.y + t * d.y),
                          static_cast<float>(L.z + t * d.z)};
}

// ---------------------------------------------------------------- anchors

TMeshMarking_MeshObjectAnchor::TMeshMarking_MeshObjectAnchor(const TUUID& UUID, const TVector3f& APosition,
                                                             const TVector3f& ANormal)
    : PartUUID(UUID), Position(APosition), Normal(ANormal), Matrix(std::make_unique<TMMatrix>())
{
}

std::unique_ptr<TMeshMarking_MeshObjectAnchor> TMeshMarking_MeshObjectAnchor::CreateFromXML(const TXMLNode& Node)
{
    TVector3f p{}, n{};
    Node.GetVectorValue("position", p.x, p.y, p.z);
    Node.GetVectorValue("normal", n.x, n.y, n.z);
    TUUID uuid;
    // The part's uuid is preferred. Without one, the part is looked up by its mesh hash.
    if (const TXMLNode* u = Node.FindChild("uuid", false)) {
        uuid.SetAsString(u->Value);
    } else {
        const std::string hex = Node.GetValue("hash");
        TMeshDigest digest{};
        int digits = 0;
        for (char ch : hex) {
            int v;
            if (ch >= '0' && ch <= '9')
                v = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                v = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                v = ch - 'A' + 10;
            else
                continue;
            if (digits >= 32)
                break;
            // Each digit shifts the byte left by four bits, so the first digit of a pair is the
            // high half: "3F" gives 0x03, then 0x3F. Characters that are not hex digits are
            // skipped, and reading stops after 32 digits.
            digest[digits / 2] = static_cast<uint8_t>(digest[digits / 2] << 4 | v);
            ++digits;
        }
        // With no matching mesh, or no manager, the anchor gets a fresh uuid and so belongs to no
        // known part.
        TQGM_MeshManagerEntry* e = GlobalMeshManager != nullptr ? GlobalMeshManager->FindEntryByHash(digest) : nullptr;
        uuid = e != nullptr ? e->GetUUID() : TUUID::CreateNew();
    }
    return std::make_unique<TMeshMarking_MeshObjectAnchor>(uuid, p, n);
}

// Position stays in the part's own coordinates, and the matrix is applied at each call, so a
// changed matrix takes effect without touching the stored point.
void TMeshMarking_MeshObjectAnchor::GetPosition(TVector3f& P) const
{
    P = Position;
    Matrix->TransformXYZ(P.x, P.y, P.z);
}

// Hands out a copy that the caller owns, so changing it does not move the anchor.
std::unique_ptr<TMMatrix> TMeshMarking_MeshObjectAnchor::GetMatrix() const { return TMMatrix::CreateCopy(*Matrix); }

void TMeshMarking_MeshObjectAnchor::TransformDirection(const TVector3f& V, TVector3f& W) const
{
    W = V;
    Matrix->RotateXYZ(W.x, W.y, W.z);
}

// The line direction is transformed as it is. For the other kinds two tangents are transformed and
// crossed again, because under uneven scaling a transformed normal need not stay perpendicular to
// the surface, while tangents stay in it. The product order makes V point against Normal: (0,0,1)
// gives (0,0,-1) when the matrix changes nothing.
void TMeshMarking_MeshObjectAnchor::GetDirectionVector(TMeshMarking_DirectionVectorType Kind, TVector3f& V) const
{
    if (Kind == dvtIsLineDirection) {
        TransformDirection(Normal, V);
        return;
    }
    const TVector3f& n = Normal;
    // Switches to the y axis when the normal lies close to x, so that the cross product keeps a
    // usable length.
    const TVector3f a = std::fabs(n.x) < 0.9f ? TVector3f{1, 0, 0} : TVector3f{0, 1, 0};
    TVector3f t1 = MkNormalizedSafe(MkCross(a, n));
    TVector3f t2 = MkNormalizedSafe(MkCross(t1, n));
    Matrix->RotateXYZ(t1.x, t1.y, t1.z);
    Matrix->RotateXYZ(t2.x, t2.y, t2.z);
    V = MkNormalizedSafe(MkCross(t1, t2));
}

void TMeshMarking_MeshObjectAnchor::SaveToXML(TXMLNode& Node) const
{
    Node.SetChildValue("type", "mesh");
    Node.SetChildValue("uuid", PartUUID.GetAsString());
    Node.SetVectorValue("position", Position.x, Position.y, Position.z);
    Node.SetVectorValue("normal", Normal.x, Normal.y, Normal.z);
}

// Both lists grow together, so an index means the same source in each. A null Marking with an id
// is allowed: this is how a source read from XML is held until its pointer is filled in.
void TMeshMarking_ConstructedAnchor::AddSource(TMeshMarking* Marking, int32_t ID)
{
    Sources.push_back(Marking);
    SourceIDs.push_back(ID);
}

TMeshMarking* TMeshMarking_ConstructedAnchor::GetSource(int32_t Index) const
{
    if (Index < 0 || Index >= SourceCount())
        return nullptr;
    return Sources[static_cast<size_t>(Index)];
}

// Sources already calculated are left alone. UpdateAnchors sets that flag before it descends,
// which also stops a ring of markings from recursing.
void TMeshMarking_ConstructedAnchor::UpdateSources()
{
    for (TMeshMarking* m : Sources)
        if (m != nullptr && !m->Calculated)
            m->Recalculate();
}

std::unique_ptr<TMMatrix> TMeshMarking_ConstructedAnchor::GetMatrix() const { return std::make_unique<TMMatrix>(); }

// A zero vector tells callers that a constructed point has no direction of its own.
void TMeshMarking_ConstructedAnchor::GetDirectionVector(TMeshMarking_DirectionVectorType, TVector3f& V) const
{
    V = {0, 0, 0};
}

namespace {
// Depth of nested source look-ups: a damaged project can chain markings in a
// circle, which must end instead of recursing without bound.
thread_local int AnchorLookupDepth = 0;
constexpr int MaxAnchorLookupDepth = 64;

// Counts one nesting level for as long as the object lives. The constructor counts even when it
// refuses, matching the unconditional decrement in the destructor. The 65th nested look-up gets Ok
// false and must not go deeper.
struct TAnchorLookupGuard {
    bool Ok;
    TAnchorLookupGuard() : Ok(++AnchorLookupDepth <= MaxAnchorLookupDepth) {}
    ~TAnchorLookupGuard() { --AnchorLookupDepth; }
};
} // namespace

// Follows the sources and, through DependsOn, the anchors of those sources. At the depth limit the
// answer is false.
bool TMeshMarking_ConstructedAnchor::References(const TMeshMarking* Marking) const
{
    TAnchorLookupGuard g;
    if (!g.Ok)
        return false;
    for (TMeshMarking* m : Sources)
        if (m != nullptr && (m == Marking || m->DependsOn(Marking)))
            return true;
    return false;
}

// One unresolved source makes the anchor invalid; an anchor with no sources at all passes.
bool TMeshMarking_ConstructedAnchor::IsValid() const
{
    return std::none_of(Sources.begin(), Sources.end(), [](TMeshMarking* m) { return m == nullptr; });
}

// Writes the current ids of the linked markings, not the stored SourceIDs, so ids that have
// changed since loading are saved correctly. A missing source is written as -1.
void TMeshMarking_ConstructedAnchor::SaveToXML(TXMLNode& Node) const
{
    Node.SetIntValue("markingcount", SourceCount());
    for (int32_t i = 0; i < SourceCount(); ++i)
        Node.SetIntValue("marking" + IntToStr(i), Sources[i] != nullptr ? Sources[i]->ID : -1);
}

void TMeshMarking_ConstructedAnchor::LoadSourcesFromXML(const TXMLNode& Node)
{
    const int32_t count = Node.GetIntValue("markingcount");
    // Every entry needs its own child, so the children bound the count
    // before anything is allocated for it.
    for (int32_t i = 0; i < count; ++i)
        AddSource(nullptr, Node.GetIntValue("marking" + IntToStr(i)));
}

TMeshMarking_ForeignAnchor::TMeshMarking_ForeignAnchor(TMeshMarking* Marking, int32_t AAnchorIndex)
    : AnchorIndex(AAnchorIndex)
{
    AddSource(Marking, Marking != nullptr ? Marking->ID : -1);
}

std::unique_ptr<TMeshMarking_ForeignAnchor> TMeshMarking_ForeignAnchor::CreateFromXML(const TXMLNode& Node)
{
    std::unique_ptr<TMeshMarking_ForeignAnchor> a(new TMeshMarking_ForeignAnchor());
    a->LoadSourcesFromXML(Node);
    a->AnchorIndex = Node.GetIntValue("index");
    return a;
}

// The index is checked at each use, because it may come unchecked from XML and the source's anchor
// count is not fixed here.
const TMeshMarking_Anchor* TMeshMarking_ForeignAnchor::SourceAnchor() const
{
    const TMeshMarking* s = GetSource(0);
    if (s == nullptr || AnchorIndex < 0 || AnchorIndex >= s->AnchorCount())
        return nullptr;
    return s->GetAnchor(AnchorIndex);
}

void TMeshMarking_ForeignAnchor::GetPosition(TVector3f& P) const
{
    // The guard has to live through the nested GetPosition call, since that call may enter another
    // foreign anchor. A refused or missing source gives the zero point.
    TAnchorLookupGuard g;
    const TMeshMarking_Anchor* a = g.Ok ? SourceAnchor() : nullptr;
    if (a != nullptr)
        a->GetPosition(P);
    else
        P = {0, 0, 0};
}

std::unique_ptr<TMMatrix> TMeshMarking_ForeignAnchor::GetMatrix() const
{
    TAnchorLookupGuard g;
    const TMeshMarking_Anchor* a = g.Ok ? SourceAnchor() : nullptr;
    return a != nullptr ? a->GetMatrix() : std::make_unique<TMMatrix>();
}

// Without a reachable source the direction passes unchanged, which fits the default matrix that
// GetMatrix gives in the same case.
void TMeshMarking_ForeignAnchor::TransformDirection(const TVector3f& V, TVector3f& W) const
{
    TAnchorLookupGuard g;
    const TMeshMarking_Anchor* a = g.Ok ? SourceAnchor() : nullptr;
    if (a != nullptr)
        a->TransformDirection(V, W);
    else
        W = V;
}

bool TMeshMarking_ForeignAnchor::IsMeshPoint() const
{
    TAnchorLookupGuard g;
    const TMeshMarking_Anchor* a = g.Ok ? SourceAnchor() : nullptr;
    return a != nullptr ? a->IsMeshPoint() : true;
}

void TMeshMarking_ForeignAnchor::GetDirectionVector(TMeshMarking_DirectionVectorType Kind, TVector3f& V) const
{
    TAnchorLookupGuard g;
    const TMeshMarking_Anchor* a = g.Ok ? SourceAnchor() : nullptr;
    if (a != nullptr)
        a->GetDirectionVector(Kind, V);
    else
        V = {0, 0, 0};
}

bool TMeshMarking_ForeignAnchor::IsValid() const
{
    if (!TMeshMarking_ConstructedAnchor::IsValid())
        return false;
    const TMeshMarking* s = GetSource(0);
    // The base check has already refused null entries, so a null s here means that the source list
    // is empty.
    return s == nullptr || (AnchorIndex >= 0 && AnchorIndex < s->AnchorCount());
}

void TMeshMarking_ForeignAnchor::SaveToXML(TXMLNode& Node) const
{
    TMeshMarking_ConstructedAnchor::SaveToXML(Node);
    Node.SetChildValue("type", "foreign");
    Node.SetIntValue("index", AnchorIndex);
}

TMeshMarking_CircleCenterAnchor::TMeshMarking_CircleCenterAnchor(TMeshMarking* Marking)
{
    AddSource(Marking, Marking != nullptr ? Marking->ID : -1);
}

std::unique_ptr<TMeshMarking_CircleCenterAnchor> TMeshMarking_CircleCenterAnchor::CreateFromXML(const TXMLNode& Node)
{
    std::unique_ptr<TMeshMarking_CircleCenterAnchor> a(new TMeshMarking_CircleCenterAnchor());
    a->LoadSourcesFromXML(Node);
    return a;
}

// Reads the centre that the circle marking stored at its last calculation, so UpdateSources has to
// run first. A null source or one of another type gives the zero point.
void TMeshMarking_CircleCenterAnchor::GetPosition(TVector3f& P) const
{
    if (const auto* c = dynamic_cast<const TMeshMarking_CircleRadius*>(GetSource(0)))
        P = c->Centre;
    else
        P = {0, 0, 0};
}

void TMeshMarking_CircleCenterAnchor::SaveToXML(TXMLNode& Node) const
{
    TMeshMarking_ConstructedAnchor::SaveToXML(Node);
    Node.SetChildValue("type", "circlecenter");
}

TMeshMarking_DistanceCenterAnchor::TMeshMarking_DistanceCenterAnchor(TMeshMarking* Marking)
{
    AddSource(Marking, Marking != nullptr ? Marking->ID : -1);
}

std::unique_ptr<TMeshMarking_DistanceCenterAnchor>
TMeshMarking_DistanceCenterAnchor::CreateFromXML(const TXMLNode& Node)
{
    std::unique_ptr<TMeshMarking_DistanceCenterAnchor> a(new TMeshMarking_DistanceCenterAnchor());
    a->LoadSourcesFromXML(Node);
    return a;
}

// Takes the midpoint of the end points stored in the distance marking; they too have to be
// calculated beforehand.
void TMeshMarking_DistanceCenterAnchor::GetPosition(TVector3f& P) const
{
    if (const auto* d = dynamic_cast<const TMeshMarking_Distance_PointPoint*>(GetSource(0)))
        P = MkMid(d->Point1, d->Point2);
    else
        P = {0, 0, 0};
}

void TMeshMarking_DistanceCenterAnchor::SaveToXML(TXMLNode& Node) const
{
    TMeshMarking_ConstructedAnchor::SaveToXML(Node);
    Node.SetChildValue("type", "distancecenter");
}

// Turns a world direction into the anchor's own frame by the inverse matrix, undoing what
// TransformDirection does for a mesh anchor.
void AnchorDirectionToLocal(const TMeshMarking_Anchor& Anchor, const TVector3f& V, TVector3f& W)
{
    const std::unique_ptr<TMMatrix> m = Anchor.GetMatrix();
    const std::unique_ptr<TMMatrix> inv = m->GetInverse();
    W = V;
    inv->RotateXYZ(W.x, W.y, W.z);
}

// ---------------------------------------------------------------- base

TMeshMarking::TMeshMarking() = default;
TMeshMarking::~TMeshMarking() = default;

void TMeshMarking::RenderPoints()
{
    if (GL.glBegin == nullptr)
        return;
    GL.glBegin(GL_POINTS);
    for (const auto& a : Anchors) {
        TVector3f p;
        a->GetPosition(p);
        Vertex(p);
    }
    GL.glEnd();
}

// Only the first four anchors can be hit, within 3 pixels. When several are near, the last one
// wins because it overwrites the earlier result. WorldPoint is left untouched without a hit.
TMarking_AnchorType TMeshMarking::HitTest(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint,
                                          TVector3f& WorldPoint)
{
    TMarking_AnchorType result = atNone;
    for (int32_t i = 0; i < AnchorCount(); ++i) {
        TVector3f p;
        Anchors[i]->GetPosition(p);
        if (i < 4 && ScreenPointsNear(ScreenPoint, ViewPort.ProjectToWindow(p.x, p.y, p.z), 3)) {
            result = static_cast<TMarking_AnchorType>(atPoint1 + i);
            WorldPoint = p;
        }
    }
    return result;
}

// Reverses the numbering of HitTest: atPoint3 gives anchor index 2. The new anchor refers to this
// marking, so its point follows the one that was hit. Other hits give null.
std::unique_ptr<TMeshMarking_Anchor> TMeshMarking::CreateAnchorForHit(TMarking_AnchorType Hit)
{
    if (Hit >= atPoint1 && Hit <= atPoint4)
        return std::make_unique<TMeshMarking_ForeignAnchor>(this, Hit - atPoint1);
    return nullptr;
}

void TMeshMarking::SaveToXML(TXMLNode& Node)
{
    Node.SetIntValue("id", ID);
    // Types above 10 have no key of their own and are written with the key at index 0.
    Node.SetChildValue("type", MarkingTypeKeys[GetMarkingType() <= 10 ? GetMarkingType() : 0]);
    Node.SetIntValue("linecolor", LineColor);
    Node.SetIntValue("textcolor", TextColor);
    Node.SetIntValue("bordercolor", BorderColor);
    Node.SetIntValue("backgroundcolor", BackgroundColor);
    Node.SetIntValue("transparency", Transparency);
    Node.SetIntValue("usezbuffer", UseZBuffer ? 1 : 0);
    Node.SetVectorValue("textvector", TextVector.x, TextVector.y, TextVector.z);
    std::string ann;
    for (const std::string& l : Annotations)
        ann += l + "\n";
    Node.SetChildValue("annotations", ann);
    Node.SetFloatValue("specifiedvalue", SpecifiedValue);
    Node.SetFloatValue("lowerborder", LowerBorder);
    Node.SetFloatValue("upperborder", UpperBorder);
    Node.SetIntValue("showmeasure", ShowMeasure ? 1 : 0);
    Node.SetIntValue("questiontype", QuestionType);
    Node.SetChildValue("questiontitle", QuestionTitle);
    // The anchors go into children anchor0, anchor1 and so on. LoadFromXML reads neither these nor
    // the type, so both have to be restored outside it.
    for (int32_t i = 0; i < AnchorCount(); ++i)
        Anchors[i]->SaveToXML(*Node.AddChild("anchor" + IntToStr(i)));
}

void TMeshMarking::LoadFromXML(const TXMLNode& Node)
{
    ID = Node.GetIntValue("id");
    LineColor = Node.GetIntValue("linecolor");
    TextColor = Node.GetIntValue("textcolor");
    BorderColor = Node.GetIntValue("bordercolor");
    BackgroundColor = Node.GetIntValue("backgroundcolor");
    // DrawLabel divides this by 10, so the clamp keeps the resulting fraction between 0 and 1.
    Transparency = std::clamp(Node.GetIntValue("transparency"), 0, 10);
    UseZBuffer = Node.GetIntValue("usezbuffer") != 0;
    Node.GetVectorValue("textvector", TextVector.x, TextVector.y, TextVector.z);
    const std::string ann = Node.GetValue("annotations");
    Annotations.clear();
    size_t start = 0;
    // Splits at each line break and keeps empty lines between breaks: "a\n\nb" gives "a", "" and
    // "b". A final break adds no extra line, which matches SaveToXML ending each annotation with
    // one.
    while (start < ann.size()) {
        size_t end = ann.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = ann.size();
        Annotations.push_back(ann.substr(start, end - start));
        // CR LF counts as one break.
        if (end < ann.size() && ann[end] == '\r' && end + 1 < ann.size() && ann[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    // From here on a field whose child is absent keeps the value it had before loading.
    if (Node.FindChild("specifiedvalue", false) != nullptr)
        SpecifiedValue = static_cast<float>(Node.GetFloatValue("specifiedvalue"));
    if (Node.FindChild("lowerborder", false) != nullptr)
        LowerBorder = static_cast<float>(Node.GetFloatValue("lowerborder"));
    if (Node.FindChild("upperborder", false) != nullptr)
        UpperBorder = static_cast<float>(Node.GetFloatValue("upperborder"));
    if (Node.FindChild("showmeasure", false) != nullptr)
        ShowMeasure = Node.GetIntValue("showmeasure") != 0;
    if (Node.FindChild("questiontype", false) != nullptr) {
        // An unknown question type (a damaged or newer project) is asked as a value.
        const int32_t q = Node.GetIntValue("questiontype");
        QuestionType = q >= qtNothing && q <= qtYesNo ? static_cast<TMarkingQuestionType>(q) : qtValue;
    }
    if (Node.FindChild("questiontitle", false) != nullptr)
        QuestionTitle = Node.GetValue("questiontitle");
}

double TMeshMarking::GetValue(TMarkingUnit& Unit)
{
    Unit = muMM;
    return 0.0;
}

// Delta is a world direction, while TextVector is kept in the first anchor's frame, so it is
// converted before adding. Without anchors there is no frame and the call does nothing.
void TMeshMarking::MoveText(const TVector3f& Delta)
{
    if (Anchors.empty())
        return;
    TVector3f w;
    AnchorDirectionToLocal(*Anchors[0], Delta, w);
    TextVector = MkAdd(TextVector, w);
}

void TMeshMarking::GetEndPoints(TVector3f& P1, TVector3f& P2)
{
    P1 = {0, 0, 0};
    P2 = {0, 0, 0};
}

void TMeshMarking::AddAnchor(std::unique_ptr<TMeshMarking_Anchor> Anchor) { Anchors.push_back(std::move(Anchor)); }

void TMeshMarking::UpdateAnchors()
{
    // Set before the sources are visited. In a ring of markings the look-up then meets a marking
    // already flagged and ends.
    Calculated = true;
    for (const auto& a : Anchors)
        a->UpdateSources();
}

bool TMeshMarking::DependsOn(const TMeshMarking* Marking) const
{
    return std::any_of(Anchors.begin(), Anchors.end(), [&](const auto& a) { return a->References(Marking); });
}

// Looks at the marking's own mesh anchors only; a part reached through another marking does not
// count.
bool TMeshMarking::UsesPart(const TUUID& UUID) const
{
    for (const auto& a : Anchors)
        if (const auto* m = dynamic_cast<const TMeshMarking_MeshObjectAnchor*>(a.get()))
            if (m->PartUUID.IsEqual(UUID))
                return true;
    return false;
}

// Lengths are held in millimetres and divided by LengthUnitFactor for display: with a factor of
// 25.4, 50.8 shows as 2.00. Other units are not converted.
std::string TMeshMarking::FormatUnitValue(double Value, TMarkingUnit Unit)
{
    if (Unit == muMM)
        return Format("%.2f %s", Value / LengthUnitFactor, GetLengthUnitText());
    return Format("%.2f %s", Value, GetUnitText(Unit));
}

std::string TMeshMarking::GetToleranceText(bool WithValue)
{
    TMarkingUnit unit;
    // Called for the unit alone; the value is not used.
    GetValue(unit);
    double lo = WithValue ? DisplayLowerBorder : LowerBorder, hi = WithValue ? DisplayUpperBorder : UpperBorder;
    std::string u;
    if (unit == muMM) {
        lo /= LengthUnitFactor;
        hi /= LengthUnitFactor;
        u = GetLengthUnitText();
    } else {
        u = GetUnitText(unit);
    }
    return Format("(%.2f-%.2f %s)", lo, hi, u);
}

// Builds the text in stages, later ones replacing or extending earlier ones. Without WithValue a
// yes/no title follows the measure in brackets, or stands alone when the measure is hidden. With
// it, a value question starts afresh and can read "9.98 mm | 10.00 mm (9.90-10.10 mm)", and a
// yes/no question shows just its title. A question number other than 0 goes in front of the
// result.
void TMeshMarking::BuildLabelText(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool WithValue, bool& HasLeader,
                                  std::string& Text)
{
    GetLabelInfo(LabelPoint, LeaderPoint, HasLeader, Text);
    if (!ShowMeasure)
        Text.clear();
    if (QuestionType == qtYesNo && !QuestionTitle.empty())
        Text = Text.empty() ? QuestionTitle : Text + " (" + QuestionTitle + ")";
    if (WithValue) {
        if (QuestionType == qtValue) {
            TMarkingUnit unit;
            GetValue(unit);
            if (ShowValue)
                Text = HasMeasuredValue ? FormatUnitValue(MeasuredValue, unit) : GetText("MEASURING_NOVALUE");
            else
                Text.clear();
            if (ShowSpecifiedValue) {
                if (!Text.empty())
                    Text += " | ";
                Text += FormatUnitValue(DisplaySpecifiedValue, unit);
            }
            if (ShowTolerance) {
                if (!Text.empty())
                    Text += " ";
                Text += GetToleranceText(true);
            }
        } else if (QuestionType == qtYesNo) {
            Text = QuestionTitle;
        }
    }
    if (QuestionNumber != 0)
        Text = Format("(%d) %s", QuestionNumber, Text);
}

void TMeshMarking::GetLabelRect(const TViewPort& ViewPort, const TVector3f& LabelPoint, int32_t Margin,
                                TWindowPoint& Size, TWindowPoint& TopLeft, const std::string& Text, bool HasLeader,
                                const TVector3f& LeaderPoint)
{
    // A label far off the window (a damaged project's text vector) is kept
    // where the box arithmetic below cannot overflow; it is off screen
    // either way.
    auto nearWindow = [](TWindowPoint W) {
        constexpr int32_t Limit = 1 << 28;
        return TWindowPoint{std::clamp(W.X, -Limit, Limit), std::clamp(W.Y, -Limit, Limit)};
    };
    const TWindowPoint p = nearWindow(ViewPort.ProjectToWindow(LabelPoint.x, LabelPoint.y, LabelPoint.z));
    const TWindowPoint q = nearWindow(ViewPort.ProjectToWindow(LeaderPoint.x, LeaderPoint.y, LeaderPoint.z));
    const int64_t dx = static_cast<int64_t>(p.X) - q.X, dy = static_cast<int64_t>(p.Y) - q.Y;
    int32_t w, lineHeight;
    // Every line gets the height of "X", so the spacing does not depend on the letters in a line.
    PortableTextExtent("X", w, lineHeight);
    int32_t width = 0, height = 0;
    auto addLine = [&](const std::string& l) {
        int32_t lw, lh;
        PortableTextExtent(l, lw, lh);
        width = std::max(width, lw);
        height += lineHeight + 3;
    };
    if (!Text.empty())
        addLine(Text);
    for (const std::string& l : Annotations)
        addLine(l);
    // Removes the gap after the last line: two lines of height 12 give 27. With no lines at all
    // this is -3, which the minimum of 6 below corrects.
    height -= 3;
    width = std::max(width, 6);
    height = std::max(height, 6);
    Size = {width, height};
    // Without a leader the box is centred on the label point. With one, the larger of the two
    // distances picks the side, and the box extends from the label point away from the leader
    // point, so that it does not cover the line. Equal distances count as horizontal.
    if (!HasLeader) {
        TopLeft = {p.X - width / 2, p.Y - height / 2};
    } else if (std::llabs(dx) < std::llabs(dy)) {
        TopLeft.X = p.X - width / 2;
        TopLeft.Y = dy < 0 ? p.Y - height : p.Y;
    } else if (dx < 0) {
        TopLeft = {p.X - width, p.Y - height / 2};
    } else {
        TopLeft = {p.X + Margin, p.Y - height / 2 + Margin};
    }
}

void TMeshMarking::DrawLabel(const TViewPort& ViewPort, const TVector3f& LabelPoint, const TVector3f& LeaderPoint,
                             int32_t Margin, bool HasLeader, const std::string& Text)
{
    TWindowPoint size, topLeft;
    GetLabelRect(ViewPort, LabelPoint, Margin, size, topLeft, Text, HasLeader, LeaderPoint);
    int32_t band = 2;
    // A selected label is drawn one pixel further right and down with a thinner band. LabelHitTest
    // works with the unshifted rectangle.
    if (Selected) {
        band = 1;
        ++topLeft.X;
        ++topLeft.Y;
    }
    PortableDrawTextFrame(topLeft.X, topLeft.Y, size.X, size.Y, static_cast<uint32_t>(BackgroundColor),
                          static_cast<uint32_t>(BorderColor), static_cast<float>(Transparency) / 10.0f, false, Margin,
                          band, false, Highlighted);
    SetGLColor(static_cast<uint32_t>(TextColor), 1.0f);
    int32_t w, lineHeight;
    PortableTextExtent("X", w, lineHeight);
    int32_t y = topLeft.Y;
    // Centres each line in the box: a width of 40 in a box of 60 starts 10 pixels in. The step
    // must equal the one in GetLabelRect, or the lines would run out of the frame.
    auto drawLine = [&](const std::string& l) {
        int32_t lw, lh;
        PortableTextExtent(l, lw, lh);
        PortableDrawText(topLeft.X + (size.X - lw) / 2, y, l, false);
        y += lineHeight + 3;
    };
    if (!Text.empty())
        drawLine(Text);
    for (const std::string& l : Annotations)
        drawLine(l);
}

void TMeshMarking::RenderLabel(const TViewPort& ViewPort, bool WithValue)
{
    TVector3f labelPoint, leaderPoint;
    bool hasLeader;
    std::string text;
    BuildLabelText(labelPoint, leaderPoint, WithValue, hasLeader, text);
    DrawLabel(ViewPort, labelPoint, leaderPoint, 3, hasLeader, text);
}

bool TMeshMarking::LabelHitTest(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint, bool WithValue)
{
    TVector3f labelPoint, leaderPoint;
    bool hasLeader;
    std::string text;
    BuildLabelText(labelPoint, leaderPoint, WithValue, hasLeader, text);
    TWindowPoint size, topLeft;
    // Uses the same margin of 3 as RenderLabel; a different one would move the clickable area away
    // from the drawn label.
    GetLabelRect(ViewPort, labelPoint, 3, size, topLeft, text, hasLeader, leaderPoint);
    return ScreenPoint.X >= topLeft.X && ScreenPoint.X <= topLeft.X + size.X && ScreenPoint.Y >= topLeft.Y &&
           ScreenPoint.Y <= topLeft.Y + size.Y;
}

// Takes the current measurement as the specified value and puts a tolerance band around it. At 50
// mm with 2 percent and a distance tolerance of 0.1, t is 1.1 and the borders are 48.9 and 51.1.
// Without settings t is 0 and both borders equal the value.
void TMeshMarking::InitToleranceFromSettings()
{
    TMarkingUnit unit;
    // Also fills in unit, which selects the fixed tolerance below. The absolute value is taken
    // because the band starts at 0 or above.
    SpecifiedValue = static_cast<float>(std::fabs(GetValue(unit)));
    float relative = 0.0f, d = 0.0f;
    if (TSettings* s = GlobalSettings()) {
        relative = s->StandardMeasureToleranceRelative;
        if (unit == muMM)
            d = s->StandardMeasureToleranceDistance;
        else if (unit == muDegree)
            d = s->StandardMeasureToleranceAngle;
    }
    const float t = relative * SpecifiedValue / 100.0f + d;
    LowerBorder = std::max(SpecifiedValue - t, 0.0f);
    UpperBorder = SpecifiedValue + t;
}
