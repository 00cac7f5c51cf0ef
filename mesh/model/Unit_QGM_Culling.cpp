/*
 * Cuts a mesh by up to three axis-aligned planes and draws what remains, and also resets, tests,
 * saves and loads the options that describe the planes. Build places the mesh by the matrix and
 * sends each live face and each sharp edge through ClipFace or ClipEdge, which handle one axis per
 * recursion level and store the surviving pieces. RenderCulled draws from these stored lists and
 * rebuilds them only when they are marked dirty or the face count has changed. OnlySelected plays
 * no part in the cutting; CullingOptionsActive evaluates it.
 */
#include "mesh/model/Unit_QGM_Culling.h"

#include <cmath>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "render/Unit_OpenGL.h"

// ---- option record ----------------------------------------------------------

void ResetCullingOptions(TQGM_CullingOptions& Options)
{
    Options = TQGM_CullingOptions{};
    // With both halves visible on an axis its plane cuts nothing, so a reset record shows the
    // whole mesh.
    for (int32_t a = 0; a < 3; ++a) {
        GetCullingAxis(Options, a).UpperHalf = true;
        GetCullingAxis(Options, a).LowerHalf = true;
    }
}

bool CullingOptionsActive(const TQGM_CullingOptions& Options, bool PartSelected)
{
    // 0 applies to every part and 1 to selected parts only; with another value the options apply
    // to no part.
    const bool applies = Options.OnlySelected == 0 || (Options.OnlySelected == 1 && PartSelected);
    if (!applies)
        return false;
    for (int32_t a = 0; a < 3; ++a) {
        const TQGM_CullingAxis& axis = GetCullingAxis(Options, a);
        if (!axis.UpperHalf || !axis.LowerHalf)
            return true;
    }
    return false;
}

bool CullingOptionsInUse(const TQGM_CullingOptions& Options)
{
    for (int32_t a = 0; a < 3; ++a) {
        const TQGM_CullingAxis& axis = GetCullingAxis(Options, a);
        // Unlike CullingOptionsActive, this also counts an axis that only shows slices, and it
        // ignores the selection.
        if (!axis.UpperHalf || !axis.LowerHalf || axis.ShowSlices)
            return true;
    }
    return false;
}

void GetCullingAxes(const TQGM_CullingOptions& Options, TQGM_CullingAxis& X, TQGM_CullingAxis& Y,
                    TQGM_CullingAxis& Z)
{
    X = Options.X;
    Y = Options.Y;
    Z = Options.Z;
}

TVector3f CutSegmentAtPlane(const TVector3f& A, const TVector3f& B, int32_t Axis, float Value)
{
    const TVector3f d{B.x - A.x, B.y - A.y, B.z - A.z};
    // The segment runs almost parallel to the plane, so dividing by its extent would blow up; the
    // first point stands in for the cut.
    if (std::fabs(d[Axis]) < 1e-6f)
        return A;
    // From 2 to 6 with the plane at 3, t is (3 - 2) / 4 = 0.25, a quarter of the way from A. t is
    // not clamped, so the ends should lie on different sides of the plane.
    const float t = (Value - A[Axis]) / d[Axis];
    return TVector3f{A.x + t * d.x, A.y + t * d.y, A.z + t * d.z};
}

void SaveCullingAxis(const TQGM_CullingAxis& Axis, TXMLNode& Node)
{
    // These value names must stay the same as those LoadCullingAxis reads.
    Node.SetIntValue("UpperHalf", Axis.UpperHalf ? 1 : 0);
    Node.SetIntValue("LowerHalf", Axis.LowerHalf ? 1 : 0);
    Node.SetIntValue("ShowSlices", Axis.ShowSlices ? 1 : 0);
    Node.SetFloatValue("Value", Axis.Value);
}

void SaveCullingOptions(const TQGM_CullingOptions& Options, TXMLNode& Node)
{
    Node.SetIntValue("OnlySelected", Options.OnlySelected);
    SaveCullingAxis(Options.X, *Node.GetOrAddChild("X"));
    SaveCullingAxis(Options.Y, *Node.GetOrAddChild("Y"));
    SaveCullingAxis(Options.Z, *Node.GetOrAddChild("Z"));
}

void LoadCullingAxis(TQGM_CullingAxis& Axis, const TXMLNode& Node)
{
    Axis.UpperHalf = Node.GetIntValue("UpperHalf") != 0;
    Axis.LowerHalf = Node.GetIntValue("LowerHalf") != 0;
    Axis.ShowSlices = Node.GetIntValue("ShowSlices") != 0;
    // A value that is no number must not load as 0 without a word.
    Axis.Value = static_cast<float>(StrToFloat(Node.GetValue("Value")));
}

void LoadCullingOptions(TQGM_CullingOptions& Options, const TXMLNode* Node)
{
    if (Node == nullptr) {
        ResetCullingOptions(Options);
        return;
    }
    // Anything other than 1 loads as 0, so a loaded record holds one of the two values that
    // CullingOptionsActive can apply.
    Options.OnlySelected = Node->GetIntValue("OnlySelected") == 1 ? 1 : 0;
    LoadCullingAxis(Options.X, *Node->FindChild("X", true));
    LoadCullingAxis(Options.Y, *Node->FindChild("Y", true));
    LoadCullingAxis(Options.Z, *Node->FindChild("Z", true));
}

// ---- culler -------------------------------------------------------------------

namespace {

// Visible on this axis: above the plane the upper half decides, on or below
// it the lower half.
bool IsVisible(const TQGM_CullingAxis& Axis, const TVector3f& P, int32_t Index)
{
    return P[Index] > Axis.Value ? Axis.UpperHalf : Axis.LowerHalf;
}

TVector3f NodePosition(const TMeshNode* Node, const TMMatrix& Matrix)
{
    TVector3f p{Node->X, Node->Y, Node->Z};
    Matrix.TransformXYZ(p.x, p.y, p.z);
    return p;
}

} // namespace

TMeshCuller::TMeshCuller()
{
    ResetCullingOptions(FOptions);
    FFaces.Clear();
    FEdges.Clear();
}

TMeshCuller::~TMeshCuller() = default;

void TMeshCuller::ClearFaces() { FFaces.Clear(); }
void TMeshCuller::ClearEdges() { FEdges.Clear(); }
TCulledFace* TMeshCuller::AddFace() { return FFaces.Add(); }
TCulledEdge* TMeshCuller::AddEdge() { return FEdges.Add(); }

// Clips against the plane of one axis and passes each remaining piece to the next; a piece that
// gets past axis 2 is stored. One cut leaves at most two triangles, so a face ends as at most 2 *
// 2 * 2 = 8.
void TMeshCuller::ClipFace(int32_t Axis, const TCulledFace& Face)
{
    if (Axis >= 3) {
        *AddFace() = Face;
        return;
    }
    const TQGM_CullingAxis& axis = GetCullingAxis(FOptions, Axis);
    // A shortcut: with both halves on, all three corners would count as visible anyway.
    if (axis.UpperHalf && axis.LowerHalf) {
        ClipFace(Axis + 1, Face);
        return;
    }
    const TVector3f* v[3] = {&Face.V0, &Face.V1, &Face.V2};
    bool visible[3];
    int32_t n = 0;
    for (int32_t i = 0; i < 3; ++i) {
        visible[i] = IsVisible(axis, *v[i], Axis);
        if (visible[i])
            ++n;
    }
    if (n == 0)
        return;
    if (n == 3) {
        ClipFace(Axis + 1, Face);
        return;
    }
    auto cut = [&](const TVector3f& U, const TVector3f& W) { return CutSegmentAtPlane(U, W, Axis, axis.Value); };
    TCulledFace part;
    // Pieces lie in the plane of the face, so its normal stays valid for them.
    part.Normal = Face.Normal;
    if (n == 1) {
        // One corner is visible: the piece is that corner and the cuts on its two sides. With x =
        // 2, 0, 0, the plane at 1 and only the upper half shown, V0 stays and both cuts lie at x =
        // 1. Taking the others in cyclic order keeps the winding.
        const int32_t k = visible[0] ? 0 : (visible[1] ? 1 : 2);
        const TVector3f& K = *v[k];
        const TVector3f& N = *v[(k + 1) % 3];
        const TVector3f& P = *v[(k + 2) % 3];
        part.V0 = K;
        part.V1 = cut(K, N);
        part.V2 = cut(K, P);
        ClipFace(Axis + 1, part);
        return;
    }
    // One corner is hidden: cutting it off leaves the quad hn, N, P, hp, split along the diagonal
    // from N to hp. Both triangles keep the winding of the face.
    const int32_t h = !visible[0] ? 0 : (!visible[1] ? 1 : 2);
    const TVector3f& H = *v[h];
    const TVector3f& N = *v[(h + 1) % 3];
    const TVector3f& P = *v[(h + 2) % 3];
    const TVector3f hp = cut(H, P);
    const TVector3f hn = cut(H, N);
    part.V0 = N;
    part.V1 = P;
    part.V2 = hp;
    ClipFace(Axis + 1, part);
    part.V0 = hp;
    part.V1 = hn;
    part.V2 = N;
    ClipFace(Axis + 1, part);
}

void TMeshCuller::ClipEdge(int32_t Axis, const TCulledEdge& Edge)
{
    if (Axis >= 3) {
        *AddEdge() = Edge;
        return;
    }
    const TQGM_CullingAxis& axis = GetCullingAxis(FOptions, Axis);
    if (axis.UpperHalf && axis.LowerHalf) {
        ClipEdge(Axis + 1, Edge);
        return;
    }
    const bool a = IsVisible(axis, Edge.A, Axis);
    const bool b = IsVisible(axis, Edge.B, Axis);
    // An edge with both ends hidden matches no branch and is dropped.
    if (a && b) {
        ClipEdge(Axis + 1, Edge);
    } else if (a) {
        ClipEdge(Axis + 1, TCulledEdge{Edge.A, CutSegmentAtPlane(Edge.A, Edge.B, Axis, axis.Value)});
    } else if (b) {
        // The visible end goes first, so for a nearly parallel edge the cut falls back to that end
        // and not to the hidden one.
        ClipEdge(Axis + 1, TCulledEdge{Edge.B, CutSegmentAtPlane(Edge.B, Edge.A, Axis, axis.Value)});
    }
}

void TMeshCuller::Build(const TQGM_CullingOptions& Options, TQGM_VirtualMesh& Mesh, const TMMatrix& Matrix)
{
    FOptions = Options;
    FDirty = false;
    // RenderCulled compares this count with the mesh to notice added or removed faces.
    FBuiltFaceCount = Mesh.GetFaceCount();
    ++FBuildCount;
    ClearFaces();
    const int32_t faceCount = Mesh.GetFaceCount();
    for (int32_t i = 0; i < faceCount; ++i) {
        const TMeshFace* face = Mesh.GetFace(i);
        // Deleted face slots (an edited mesh keeps them) hold no triangle.
        if (!IsFaceLive(face))
            continue;
        TMeshNode *n1, *n2, *n3;
        GetFaceNodes(face, n1, n2, n3);
        TCulledFace f;
        f.V0 = NodePosition(n1, Matrix);
        f.V1 = NodePosition(n2, Matrix);
        f.V2 = NodePosition(n3, Matrix);
        // The normal comes from the transformed corners, so it fits the placed triangle; sides
        // (1,0,0) and (0,1,0) give (0,0,1).
        const TVector3f a{f.V1.x - f.V0.x, f.V1.y - f.V0.y, f.V1.z - f.V0.z};
        const TVector3f b{f.V2.x - f.V0.x, f.V2.y - f.V0.y, f.V2.z - f.V0.z};
        TVector3f c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        const float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        // A triangle without area has no direction; it gets a zero normal instead of a division by
        // zero.
        if (len > 0.0f)
            c = TVector3f{c.x / len, c.y / len, c.z / len};
        else
            c = TVector3f{0.0f, 0.0f, 0.0f};
        f.Normal = c;
        ClipFace(0, f);
    }
    ClearEdges();
    const int32_t edgeCount = Mesh.GetEdgeCount();
    for (int32_t i = 0; i < edgeCount; ++i) {
        const TMeshEdge* edge = Mesh.GetEdge(i);
        if (!IsEdgeLive(edge))
            continue;
        float angle = 0.0f;
        // The absolute value makes the sign of the fold irrelevant. An edge lacking a live face on
        // either side keeps angle 0 for the comparison with SharpEdgeAngle.
        if (IsFaceLive(edge->Face1) && IsFaceLive(edge->Face2))
            angle = std::fabs(GetFaceNormalAngle(edge->Face1, edge->Face2));
        if (angle > SharpEdgeAngle)
            ClipEdge(0, TCulledEdge{NodePosition(edge->Node1, Matrix), NodePosition(edge->Node2, Matrix)});
    }
}

void TMeshCuller::RenderCulled(const TQGM_CullingOptions& Options, TQGM_VirtualMesh& Mesh, const TMMatrix& Matrix,
                               bool ShowEdges)
{
    // New options, another matrix or moved nodes leave the face count unchanged, so they take
    // effect only when FDirty is set.
    if (FDirty || Mesh.GetFaceCount() != FBuiltFaceCount)
        Build(Options, Mesh, Matrix);
    // Tested after the build, so the stored lists are up to date even when nothing can be drawn.
    if (GL.glEnable == nullptr || GL.glDisable == nullptr || GL.glBegin == nullptr || GL.glEnd == nullptr ||
        GL.glNormal3fv == nullptr || GL.glVertex3fv == nullptr)
        return;
    GL.glEnable(GL_LIGHTING);
    GL.glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < FFaces.Count; ++i) {
        const TCulledFace& f = FFaces.Get(i);
        // One normal serves all three corners, and passing the address of x relies on x, y and z
        // lying next to each other.
        GL.glNormal3fv(&f.Normal.x);
        GL.glVertex3fv(&f.V0.x);
        GL.glVertex3fv(&f.V1.x);
        GL.glVertex3fv(&f.V2.x);
    }
    GL.glEnd();
    // Lighting must be off for the lines to take the plain black set below; it stays off on
    // return.
    GL.glDisable(GL_LIGHTING);
    if (ShowEdges && GL.glColor4f != nullptr) {
        GL.glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
        GL.glBegin(GL_LINES);
        for (int32_t i = 0; i < FEdges.Count; ++i) {
            const TCulledEdge& e = FEdges.Get(i);
            GL.glVertex3fv(&e.A.x);
            GL.glVertex3fv(&e.B.x);
        }
        GL.glEnd();
    }
}
