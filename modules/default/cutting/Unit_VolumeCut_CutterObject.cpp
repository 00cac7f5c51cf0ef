/*
 * Keeps a cutting plane as a frame matrix plus two half sizes, and lets picked points, a box axis,
 * mouse drags or a surface point and normal change it. Mode steers the mouse: a press on the
 * centre handle starts a drag, moves rewrite the base point, and release returns to idle once the
 * plane is valid. Drawing, hit testing and cutting all turn in-plane coordinates into world ones
 * through ToWorld, so they agree on where the plane lies. ApplyPlaneCut then runs the replaceable
 * part cutter over the chosen parts of the mesh tree and puts the pieces back into it.
 */
#include "modules/default/cutting/Unit_VolumeCut_CutterObject.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_ColorMixing.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_QGM_FreePlaneMeshCutting.h"
#include "modules/default/cutting/Unit_QGM_PlanarMeshCutting.h"
#include "modules/system/Unit_GMPLibraryObject.h"
#include "render/Unit_OpenGL.h"

namespace {

constexpr uint32_t cDefaultPlaneColor = 0xF0CAA6;

float Length(const TVector3f& V) { return std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z); }

TVector3f Scaled(const TVector3f& V, float F) { return {V.x * F, V.y * F, V.z * F}; }
TVector3f Plus(const TVector3f& A, const TVector3f& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }
TVector3f Minus(const TVector3f& A, const TVector3f& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
float Dot(const TVector3f& A, const TVector3f& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }
TVector3f Cross(const TVector3f& A, const TVector3f& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}

// Divided by its length only when that is above 0.0001.
TVector3f Normalised(const TVector3f& V)
{
    const float L = Length(V);
    return L > 0.0001f ? Scaled(V, 1.0f / L) : V;
}

// Adapts the free-plane cutter to IPlanePartCut and owns it, so the cutter lives exactly as long
// as the piece-by-piece iteration over one part.
class TFreePlanePartCut : public IPlanePartCut {
public:
    explicit TFreePlanePartCut(std::unique_ptr<TFreePlaneMeshCutting> ACut) : Cut(std::move(ACut)) {}
    bool HasBothSides() override { return Cut->GetPlanarCutting()->HasBothSides(); }
    std::unique_ptr<TQGM_BasicMesh> GetNextMesh(bool CloseHoles, float Tolerance) override
    {
        return Cut->GetNextMesh(CloseHoles, Tolerance);
    }

private:
    std::unique_ptr<TFreePlaneMeshCutting> Cut;
};

std::unique_ptr<IPlanePartCut> FreePlanePartCut(TQGM_VirtualMesh& Mesh, const TMMatrix* PartMatrix,
                                                const TVector3f& Origin, const TVector3f& AxisX,
                                                const TVector3f& AxisY, TGMPLibrary* GMP, float GridUnit,
                                                bool CloseCut, bool Bounded, float ExtentX, float ExtentY)
{
    return std::make_unique<TFreePlanePartCut>(std::make_unique<TFreePlaneMeshCutting>(
        Mesh, PartMatrix, Origin, AxisX, AxisY, GMP, GridUnit, CloseCut, Bounded, ExtentX, ExtentY));
}

// The settings are asked on each call, so a changed colour shows at the next drawing. The constant
// serves while there are no settings or no colour table.
uint32_t PlaneColor()
{
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor("volumecut_plane") : cDefaultPlaneColor;
}

void GLVertex(const TVector3f& P) { GL.glVertex3f(P.x, P.y, P.z); }

} // namespace

std::string VolumeCutRuleName(const std::string& Rule, const std::string& PartName, int32_t Number)
{
    // Without a handler or a matching rule the plain part name is returned and Number is dropped,
    // so all pieces of a part then share one name.
    TPrefixSuffixHandler* H = GetPrefixSuffixHandler();
    TPrefixSuffixEntity* E = H ? H->FindEntity(Rule) : nullptr;
    if (E == nullptr)
        return PartName;
    // The values are written into the rule entity itself and stay there after the call. Each call
    // must therefore fill them again before BuildName reads them.
    for (const auto& P : E->Params) {
        if (P->GetKind() == pskPartName)
            P->Value = PartName;
        else if (P->GetKind() == pskNumber)
            P->Value = std::to_string(Number);
    }
    return E->BuildName();
}

TCutterObject_Plane::TCutterObject_Plane(IVolumeCutSnapIn* ASnapIn)
    : TCutterObject(ASnapIn), Frame(std::make_unique<TMMatrix>()), PartCutFactory(FreePlanePartCut)
{
    // This already fires an event. No handler can have been set yet, so it goes to the global one.
    // It also replaces the idle mode of the member initialiser, so a new cutter starts out
    // creating a plane.
    SetMode(cPlaneModeVertical);
}

TCutterObject_Plane::~TCutterObject_Plane() = default;

TModuleEventHandler* TCutterObject::GetEvents() const
{
    return Events ? Events : GlobalModuleEventHandler();
}

void TCutterObject_Plane::FireSimple(const char* Name) const
{
    if (TModuleEventHandler* E = GetEvents())
        E->FireSimpleEvent(Name);
}

void TCutterObject_Plane::SetMode(uint8_t AMode)
{
    Mode = AMode;
    FireSimple("updatestatusbar");
}

TVector3f TCutterObject_Plane::GetColumn(int32_t Column) const
{
    return {Frame->GetField(0, Column), Frame->GetField(1, Column), Frame->GetField(2, Column)};
}

void TCutterObject_Plane::SetColumn(int32_t Column, const TVector3f& V)
{
    Frame->SetField(0, Column, V.x);
    Frame->SetField(1, Column, V.y);
    Frame->SetField(2, Column, V.z);
}

TVector3f TCutterObject_Plane::ToWorld(float U, float V) const
{
    float X = U, Y = V, Z = 0.0f;
    Frame->TransformXYZ(X, Y, Z);
    return {X, Y, Z};
}

void TCutterObject_Plane::SetSurfacePoint(const TVector3f& Point, const TVector3f& Normal)
{
    SurfacePoint = Point;
    SurfaceNormal = Normal;
    HasSurfacePoint = true;
}

void TCutterObject_Plane::SetFromPoints(const TVector3f& A, const TVector3f& B, const TVector3f& C)
{
    // U runs from A to B, N is perpendicular to both edges, and V is U x N. For A (0,0,0), B
    // (1,0,0), C (0,1,0) this gives U (1,0,0), N (0,0,1) and V (0,-1,0), so V points away from C.
    const TVector3f U = Normalised(Minus(B, A));
    const TVector3f W = Normalised(Minus(C, A));
    const TVector3f N = Normalised(Cross(U, W));
    const TVector3f V = Normalised(Cross(U, N));
    // Coinciding or collinear points leave one of the vectors near zero length. The frame then
    // keeps its former columns and only Valid is cleared, which also keeps MouseUp from ending the
    // creation mode.
    if (Length(U) <= 0.001f || Length(V) <= 0.001f || Length(N) <= 0.001f) {
        Valid = false;
        return;
    }
    SetColumn(0, U);
    SetColumn(1, V);
    SetColumn(2, N);
    // The third point, not the first, becomes the base point and so the centre of the rectangle.
    SetColumn(3, C);
    Valid = true;
}

void TCutterObject_Plane::SetPlaneForAxis(int32_t AAxis, const TOutbox& ABox, float APosition, bool ANotify)
{
    const float cx = (ABox.Min.x + ABox.Max.x) / 2, cy = (ABox.Min.y + ABox.Max.y) / 2,
                cz = (ABox.Min.z + ABox.Max.z) / 2;
    const float ex = ABox.Max.x - ABox.Min.x, ey = ABox.Max.y - ABox.Min.y, ez = ABox.Max.z - ABox.Min.z;
    switch (AAxis) {
    case 0:
        // The second and third points lie one unit along the two other axes. The normal comes out
        // as +X here and +Z for axis 2, but as -Y for axis 1, which decides where a positive
        // MoveAlongNormal goes.
        SetFromPoints({APosition, cy, cz}, {APosition, cy + 1, cz}, {APosition, cy, cz + 1});
        // An extent of 100 gives a half size of 56. The base point lies one unit off the box
        // centre along V, and the added 1 absorbs that, so the rectangle still reaches past the
        // box on both sides.
        HalfSizeU = ey * 0.55f + 1;
        HalfSizeV = ez * 0.55f + 1;
        break;
    case 1:
        SetFromPoints({cx, APosition, cz}, {cx + 1, APosition, cz}, {cx, APosition, cz + 1});
        HalfSizeU = ex * 0.55f + 1;
        HalfSizeV = ez * 0.55f + 1;
        break;
    case 2:
        SetFromPoints({cx, cy, APosition}, {cx + 1, cy, APosition}, {cx, cy + 1, APosition});
        HalfSizeU = ex * 0.55f + 1;
        HalfSizeV = ey * 0.55f + 1;
        break;
    default:
        // Another axis number changes nothing and sends no event, even with ANotify set.
        return;
    }
    if (ANotify)
        FireSimple("default_updatevolumecutinfo");
}

void TCutterObject_Plane::MoveAlongNormal(float ADistance)
{
    const TVector3f N = Normalised(GetColumn(2));
    SetBasePoint(Plus(GetBasePoint(), Scaled(N, ADistance)));
}

void TCutterObject_Plane::ValidateFrame()
{
    // The lower limit keeps the rectangle from collapsing to a line or point.
    HalfSizeU = std::max(HalfSizeU, 0.01f);
    HalfSizeV = std::max(HalfSizeV, 0.01f);
    const TVector3f C[3] = {GetColumn(0), GetColumn(1), GetColumn(2)};
    bool Bad = false;
    for (int32_t i = 0; i < 3; ++i) {
        if (Length(C[i]) <= 0.1f)
            Bad = true;
        for (int32_t j = i + 1; j < 3; ++j)
            if (Dot(C[i], C[j]) >= 0.1f)
                Bad = true;
    }
    // The reset covers the whole frame, so the base point returns to the origin along with the
    // axes. Callers that move the plane must expect to lose its position when the axes have
    // degenerated.
    if (Bad)
        Frame->SetIdentity();
}

void TCutterObject_Plane::GetAngles(float& Roll, float& Pitch, float& Yaw) const
{
    auto r = [this](int32_t i, int32_t j) { return static_cast<double>(Frame->GetField(i, j)); };
    // Reads the frame as a rotation about X by roll, then Y by pitch, then Z by yaw, with the
    // angles in radians. A quarter turn about Z has r(0,0) = 0 and r(1,0) = 1, which gives pitch
    // 0, yaw pi/2 and roll 0.
    const double P = std::atan2(-r(2, 0), std::sqrt(r(0, 0) * r(0, 0) + r(1, 0) * r(1, 0)));
    Pitch = static_cast<float>(P);
    // At a pitch of a quarter turn, roll and yaw turn about the same axis and cannot be told
    // apart. Yaw is set to 0 and roll takes the whole turn, which also avoids dividing by a cosine
    // near 0.
    if (P == M_PI / 2) {
        Yaw = 0;
        Roll = static_cast<float>(std::atan2(r(0, 1), r(1, 1)));
    } else if (P == -M_PI / 2) {
        Yaw = 0;
        Roll = static_cast<float>(-std::atan2(r(0, 1), r(1, 1)));
    } else {
        const double c = std::cos(P);
        Yaw = static_cast<float>(std::atan2(r(1, 0) / c, r(0, 0) / c));
        Roll = static_cast<float>(std::atan2(r(2, 1) / c, r(2, 2) / c));
    }
}

uint8_t TCutterObject_Plane::HitTest(const TViewPort& AViewPort, int32_t X, int32_t Y) const
{
    const float HU = HalfSizeU, HV = HalfSizeV;
    struct TCandidate {
        uint8_t Handle;
        float U, V;
    };
    // The first match wins, and the centre stands first. On a plane drawn so small that its
    // handles overlap, the centre can still be grabbed.
    const TCandidate Candidates[] = {{1, 0, 0},   {4, -HU, -HV}, {2, -HU, HV}, {5, HU, -HV}, {3, HU, HV},
                                     {9, -HU, 0}, {6, 0, HV},    {7, HU, 0},   {8, 0, -HV}};
    for (const TCandidate& C : Candidates) {
        const TVector3f P = ToWorld(C.U, C.V);
        const TWindowPoint W = AViewPort.ProjectToWindow(P.x, P.y, P.z);
        // The projected point is relative to the viewport, so its left and top are added before
        // comparing with X and Y. The handle's catch area is a square reaching 4 pixels to each
        // side.
        const int32_t px = W.X + AViewPort.GetLeft(), py = W.Y + AViewPort.GetTop();
        if (std::abs(px - X) < 5 && std::abs(py - Y) < 5)
            return C.Handle;
    }
    return 0;
}

bool TCutterObject_Plane::MouseDown(TViewPort& View, int32_t Button, int32_t X, int32_t Y, TShiftState /*Shift*/)
{
    // Any press discards a remembered surface point, even one this cutter then declines to handle.
    HasSurfacePoint = false;
    // While a plane is being created the press is left to others, so no drag can start.
    if (Mode >= cPlaneModeVertical && Mode <= cPlaneModeThreePoints)
        return false;
    HoverHandle = HitTest(View, X, Y);
    // Only the centre starts a drag. A hit on a corner or edge is remembered in HoverHandle but
    // reported as not handled.
    if (HoverHandle != 1)
        return false;
    if (Button == 0)
        SetMode(cPlaneModeMoveBase);
    else if (Button == 1)
        SetMode(cPlaneModeMoveInPlane);
    return true;
}

bool TCutterObject_Plane::MouseMove(TViewPort& View, int32_t X, int32_t Y, TShiftState /*Shift*/)
{
    if (Mode != cPlaneModeMoveBase && Mode != cPlaneModeMoveInPlane)
        return false;
    std::unique_ptr<TMRay> Ray = View.ScreenToRay(X, Y);
    TVector3f Direction;
    Ray->GetDirectionVector3f(Direction);
    const TVector3f Base = GetBasePoint();
    if (Mode == cPlaneModeMoveBase) {
        // The hit plane passes through the base point at right angles to the cursor ray, so the
        // drag runs across the view at the depth of the base point. The axes of the frame stay as
        // they are.
        if (std::unique_ptr<TMVector> Hit = Ray->IntersectPlane(Base, Direction))
            SetBasePoint({Hit->x, Hit->y, Hit->z});
        FireSimple("default_updatevolumecutinfo");
        return true;
    }
    // The cursor is first projected onto the cutting plane itself. When the ray gives no hit
    // there, as when the plane is seen edge-on, a plane facing the ray stands in.
    std::unique_ptr<TMVector> Hit = Ray->IntersectPlane(Base, Normalised(GetColumn(2)));
    if (!Hit)
        Hit = Ray->IntersectPlane(Base, Direction);
    if (Hit) {
        std::unique_ptr<TMMatrix> Inverse = Frame->GetInverse();
        float lx = Hit->x, ly = Hit->y, lz = Hit->z;
        Inverse->TransformXYZ(lx, ly, lz);
        Frame->Multiply(*TMMatrix::CreateTranslationXYZ(lx, ly, 0.0f));
        ValidateFrame();
    }
    FireSimple("default_updatevolumecutinfo");
    return true;
}

bool TCutterObject_Plane::MouseHover(TViewPort& View, int32_t X, int32_t Y, TShiftState /*Shift*/)
{
    const bool OverCentre = Mode == cPlaneModeIdle && HitTest(View, X, Y) == 1;
    if (TModuleEventHandler* E = GetEvents())
        E->FireCursorEvent("setcursor", OverCentre ? 6 : 0);
    return OverCentre;
}

bool TCutterObject_Plane::MouseUp(TViewPort& /*View*/, int32_t /*Button*/, int32_t /*X*/, int32_t /*Y*/,
                                  TShiftState /*Shift*/)
{
    if (SnapIn == nullptr || SnapIn->GetMeshTree() == nullptr)
        return false;
    // Two first picks at practically the same place give no direction for an edge, so the second
    // is dropped and has to be picked again.
    if (Mode == cPlaneModeThreePoints && PickedCount == 2 && Length(Minus(PickedPoints[0], PickedPoints[1])) < 0.0001f)
        PickedCount = 1;
    // This must be worked out before SetMode below, which would overwrite the mode it tests.
    // MouseUpHandled counts for one release only and is cleared at once.
    const bool Handled = (Mode >= 1 && Mode <= 3) || (Mode >= 5 && Mode <= 8) || MouseUpHandled;
    MouseUpHandled = false;
    // While the plane is not valid, the mode and the picks so far survive the release, so a
    // three-point creation can go on with the next click.
    if (Valid) {
        PickedCount = 0;
        SetMode(cPlaneModeIdle);
    }
    FireSimple("default_updatevolumecutinfo");
    return Handled;
}

void TCutterObject_Plane::Render()
{
    // The GL entry points are function pointers, and nothing can be drawn until they are loaded.
    if (GL.glBegin == nullptr)
        return;
    GL.glPointSize(10.0f);
    if (Valid) {
        SetGLColor(0x000000, 1.0f);
        GL.glBegin(GL_POINTS);
        GLVertex(ToWorld(0, 0));
        GL.glEnd();
    }
    if (PickedCount > 0) {
        SetGLColor(0xFF0000, 1.0f);
        GL.glBegin(GL_POINTS);
        GLVertex(PickedPoints[0]);
        if (PickedCount > 1)
            GLVertex(PickedPoints[1]);
        GL.glEnd();
    }
    if (HasSurfacePoint) {
        SetGLColor(0x000000, 1.0f);
        GL.glBegin(GL_POINTS);
        GLVertex(SurfacePoint);
        GL.glEnd();
    }
}

void TCutterObject_Plane::RenderTransparent()
{
    if (GL.glBegin == nullptr)
        return;
    GL.glDisable(GL_LIGHTING);
    // Without culling the rectangle can be seen from both sides. Culling is switched on again at
    // the end, whatever its state was before, while lighting stays off for whoever draws next.
    GL.glDisable(GL_CULL_FACE);
    if (Valid) {
        const float HU = HalfSizeU, HV = HalfSizeV;
        const uint32_t Base = PlaneColor();
        GL.glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the filled rectangle slightly back in depth, so the grid lines lying in the same
        // plane are not swallowed by it.
        GL.glPolygonOffset(1.0f, 1.0f);
        GL.glShadeModel(GL_SMOOTH);
        GL.glBegin(GL_QUADS);
        const float Corners[4][2] = {{-HU, -HV}, {-HU, HV}, {HU, HV}, {HU, -HV}};
        // A different lightness at each corner, blended by the smooth shading, gives the flat
        // rectangle a gradient.
        const int32_t Darker[4] = {30, 20, 10, 0};
        for (int32_t i = 0; i < 4; ++i) {
            SetGLColor(ChangeColorLightness(Base, -Darker[i]), 1.0f);
            GLVertex(ToWorld(Corners[i][0], Corners[i][1]));
        }
        GL.glEnd();

        GL.glShadeModel(GL_FLAT);
        GL.glPolygonOffset(1.0f, 0.0f);
        SetGLColor(ChangeColorLightness(Base, -50), 1.0f);
        GL.glLineWidth(1.0f);
        const float LU = Length(GetColumn(0)) * 2 * HU, LV = Length(GetColumn(1)) * 2 * HV;
        const float L = std::max(LU, LV);
        // The longer side gets 10 cells and the other a number in proportion, so the cells stay
        // roughly square. With sides of 100 and 40 that is 10 and 2 * 2 = 4. The count is even and
        // at least 2, so a line runs through the centre in both directions.
        auto Count = [L](float Side) {
            const int32_t N = L > 0 ? 2 * static_cast<int32_t>(std::nearbyint(5.0f * Side / L)) : 2;
            return std::max(N, 2);
        };
        const int32_t nU = Count(LU), nV = Count(LV);
        GL.glBegin(GL_LINES);
        for (int32_t i = 0; i <= nV; ++i) {
            const float v = (2.0f * i / nV - 1.0f) * HV;
            GLVertex(ToWorld(-HU, v));
            GLVertex(ToWorld(HU, v));
        }
        for (int32_t j = 0; j <= nU; ++j) {
            const float u = (2.0f * j / nU - 1.0f) * HU;
            GLVertex(ToWorld(u, -HV));
            GLVertex(ToWorld(u, HV));
        }
        GL.glEnd();
        GL.glDisable(GL_POLYGON_OFFSET_FILL);
    }
    GL.glEnable(GL_CULL_FACE);
}

void TCutterObject_Plane::MoveToSurfacePoint()
{
    if (!HasSurfacePoint)
        return;
    SetBasePoint(SurfacePoint);
    HasSurfacePoint = false;
}

void TCutterObject_Plane::MoveThroughSurfacePoint()
{
    if (!HasSurfacePoint)
        return;
    const TVector3f Base = GetBasePoint();
    TVector3f Foot;
    // Drops the surface point perpendicularly onto the line through the base point along the
    // normal. With the base at the origin, normal Z and surface point (3,4,5), the new base is
    // (0,0,5): the plane reaches the point without sliding sideways.
    PointLineDistance(Base, Plus(Base, GetColumn(2)), SurfacePoint, Foot);
    SetBasePoint(Foot);
    ValidateFrame();
    HasSurfacePoint = false;
}

void TCutterObject_Plane::AlignToSurfaceNormal()
{
    if (!HasSurfacePoint)
        return;
    const TVector3f Tip = Plus(GetBasePoint(), SurfaceNormal);
    std::unique_ptr<TMMatrix> Inverse = Frame->GetInverse();
    // Base point plus normal, taken into the frame's coordinates, is the surface normal as the
    // frame sees it. Its Z share c is the cosine of the angle between the two normals.
    TVector3f d = Tip;
    Inverse->TransformXYZ(d.x, d.y, d.z);
    const float dl = Length(d);
    const float c = dl > 0.0001f ? d.z / dl : 0.0f;
    if (std::fabs(c) < 0.9999f) {
        const TVector3f a = Normalised(Cross(d, {0, 0, 1}));
        Frame->Multiply(*TMMatrix::CreateRotationCos(a.x, a.y, a.z, c));
    } else {
        // Within about 0.8 degrees of parallel or opposite, the cross product is too short to give
        // a reliable rotation axis. The axes are rebuilt around the surface normal instead, and
        // the base point stays. U comes out reversed, which leaves the outline unchanged because
        // the rectangle is symmetric about its centre.
        SurfaceNormal = Normalised(SurfaceNormal);
        const TVector3f U = Normalised(GetColumn(0));
        const TVector3f V2 = Normalised(Cross(U, SurfaceNormal));
        const TVector3f U2 = Normalised(Cross(V2, SurfaceNormal));
        SetColumn(0, U2);
        SetColumn(1, V2);
        SetColumn(2, SurfaceNormal);
    }
    ValidateFrame();
    HasSurfacePoint = false;
}

void TCutterObject_Plane::ApplyPlaneCut(bool APlaneBoundary, bool AOnlySelected, bool ACreateSubgroup, bool AStitch,
                                        bool ATriangulate, bool AKeepSources)
{
    FailedParts = 0;
    TGMPLibrary* GMP = nullptr;
    if (TModuleEventHandler* E = GetEvents())
        if (auto* L = dynamic_cast<TGMPLibraryObject*>(E->FireObjectEvent("getglobalgmplibrary")))
            GMP = L->GetLibrary();
    TQGM_MeshTree* Tree = SnapIn ? SnapIn->GetMeshTree() : nullptr;
    if (Tree == nullptr)
        return;
    // Three transformed points give the plane in world coordinates. Subtracting O from the other
    // two below removes the translation and leaves the two axis directions.
    const TVector3f O = ToWorld(0, 0);
    const TVector3f PX = ToWorld(1, 0);
    const TVector3f PY = ToWorld(0, 1);
    TQGM_MeshTreeGroup* Target = Tree->GetRoot();
    if (AOnlySelected)
        if (TQGM_MeshTreeGroup* G = Tree->GetRoot()->FindSelectionGroup())
            Target = G;
    // The parts to cut are fixed before the first piece joins the list.
    std::vector<TQGM_MeshTreeMesh*> Parts;
    for (int32_t i = 0; i < Tree->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = Tree->GetMesh(i);
        if (P->Visible && (P->Selected || !AOnlySelected))
            Parts.push_back(P);
    }
    std::vector<TQGM_MeshTreeMesh*> Sources;
    for (TQGM_MeshTreeMesh* Part : Parts) {
        TQGM_VirtualMesh* Mesh = Part->GetMesh();
        if (Mesh == nullptr)
            continue;
        int32_t Number = 0;
        TQGM_MeshTreeGroup* Destination = nullptr;
        std::vector<TQGM_MeshTreeMesh*> Pieces;
        try {
            // The flags change names on the way: ATriangulate arrives as CloseCut, APlaneBoundary
            // as Bounded, and AStitch goes to GetNextMesh as CloseHoles.
            std::unique_ptr<IPlanePartCut> Cut =
                PartCutFactory(*Mesh, Part->Matrix.get(), O, Minus(PX, O), Minus(PY, O), GMP, cPlaneCutGridUnit,
                               ATriangulate, APlaneBoundary, HalfSizeU, HalfSizeV);
            // A part lying wholly on one side is skipped untouched: it stays visible, is not
            // counted as failed and is not removed later.
            if (!Cut->HasBothSides())
                continue;
            while (std::unique_ptr<TQGM_BasicMesh> Piece = Cut->GetNextMesh(AStitch, cPlaneCutStitchTolerance)) {
                // The subgroup is made only when the first piece arrives, so parts that yield none
                // leave no empty group behind.
                if (Destination == nullptr)
                    Destination = ACreateSubgroup
                                      ? Target->AddGroup(VolumeCutRuleName("volumecut_group", Part->Name, 0))
                                      : Target;
                if (GlobalMeshManager == nullptr)
                    break;
                // Ownership of the piece passes to the mesh manager here, and the tree part refers
                // to it through the entry.
                TQGM_MeshManagerEntry* Entry =
                    GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(Piece)), nullptr, false);
                // The pieces are already in world coordinates. Passing on the source part's matrix
                // would apply its placement twice.
                const TMMatrix Identity;
                TQGM_MeshTreeMesh* NewPart =
                    Destination->AddMesh(Entry, VolumeCutRuleName("volumecut_shells", Part->Name, ++Number),
                                         Part->GetColor(), false, nullptr, &Identity);
                NewPart->UpdateBoundingBox();
                NewPart->UpdateAreaAndVolume();
                Pieces.push_back(NewPart);
            }
        } catch (const std::exception&) {
            // A part whose cut fails stays as it was, without pieces.
            ++FailedParts;
            // Pieces already added are taken out before their subgroup. The subgroup is removed
            // only if it was made for this part, never the shared Target.
            for (TQGM_MeshTreeMesh* P : Pieces)
                P->GetGroup()->RemoveMesh(P);
            if (Destination != nullptr && Destination != Target)
                Target->RemoveGroup(Destination);
            continue;
        }
        // Only a part that gave a piece is hidden and may be removed: a part
        // the plane divides without a usable piece is not lost.
        if (Number > 0) {
            Part->Visible = false;
            Sources.push_back(Part);
        }
    }
    // Sources are removed only after every part has been cut, and only those that gave pieces.
    // With AKeepSources they remain in the tree, hidden.
    if (!AKeepSources)
        for (TQGM_MeshTreeMesh* Part : Sources)
            Part->GetGroup()->RemoveMesh(Part);
    Tree->NotifyTreeChanged();
}
