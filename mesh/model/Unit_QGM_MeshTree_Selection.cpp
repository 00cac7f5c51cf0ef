// Picking and transforming the selection of a scene for the 3D view: the part
// under the mouse, the selection's handles, rectangle selection, moves,
// rotations, scaling, laying a part flat and the STL export of the scene.
#include <algorithm>
#include <cmath>

#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_QGM_MeshTree.h"

namespace {

// Picks parts and points in the 3D view, changes the selection, transforms the selected parts and
// writes the scene as STL. Mouse positions become window coordinates or a ray, which are compared
// with the centres, handles, boxes or faces of the parts. Transformations are multiplied from the
// left onto each part's matrix, so they act in scene coordinates after the part's own placement.
// Moves shift the cached boxes, scaling recomputes them, and rotation turns the display matrix
// along instead. File export needs a writer factory that has been set beforehand.
TSTLExportWriterFactory& ExportWriterFactory()
{
    static TSTLExportWriterFactory factory;
    return factory;
}

// The rotation part of the inverse model matrix applied to V.
TVector3f ViewToScene(const TViewPort& ViewPort, TVector3f V)
{
    // The model matrix takes the scene to the view, so its inverse leads back. Only directions and
    // shifts may be passed, as the translation is left out.
    auto inverse = TMMatrix::CreateFromOGLMatrix(ViewPort.GetModelMatrix())->GetInverse();
    inverse->RotateXYZ(V.x, V.y, V.z);
    return V;
}

// T(C) x M x T(-C): M applied about the point C.
std::unique_ptr<TMMatrix> AboutPoint(const TVector3f& C, const TMMatrix& M)
{
    // The rightmost factor acts first. Scaling by 2 about x = 10 takes 12 to 2, then 4, then 14,
    // while 10 itself stays.
    auto r = TMMatrix::CreateTranslationXYZ(C.x, C.y, C.z);
    r->Multiply(M);
    r->Multiply(*TMMatrix::CreateTranslationXYZ(-C.x, -C.y, -C.z));
    return r;
}

TVector3f Centre(const TOutbox& B)
{
    return {(B.Min.x + B.Max.x) / 2.0f, (B.Min.y + B.Max.y) / 2.0f, (B.Min.z + B.Max.z) / 2.0f};
}

} // namespace

// Replaces the factory for all later file exports. With an empty one, exporting a non-empty scene
// to a file throws.
void SetSTLExportWriterFactory(TSTLExportWriterFactory Factory)
{
    ExportWriterFactory() = std::move(Factory);
}

// Uses the cached boxes. Without a selection this is the centre of the whole scene, because
// GetBoundingBox falls back to all parts.
TVector3f TQGM_MeshTree::SelectionCentre()
{
    return Centre(GetBoundingBox(true, false));
}

// Tells whether the mouse is less than 10 pixels, in x and in y, from the centre of a selected
// part. If several centres are that close, the last one in the list gives HitId; without a hit it
// is 0.
bool TQGM_MeshTree::HitTestSelectedCentres(int32_t X, int32_t Y, int32_t& HitId, const TViewPort& ViewPort) const
{
    HitId = 0;
    const double x = static_cast<double>(X) - ViewPort.GetLeft();
    const double y = static_cast<double>(Y) - ViewPort.GetTop();
    bool hit = false;
    for (const auto& p : Parts) {
        if (!p->Selected) {
            continue;
        }
        TVector3f c{};
        p->Centre.GetVector3f(c);
        const TVector3f v = ViewPort.TransformByModelMatrix(c);
        // Zoom is the visible width in scene units. With zoom 200, width 800 and v.x = 50 this is
        // (0.25 + 0.5) * 800 = 600. In the next line y is negated, as window rows count downwards.
        const double wx = (v.x / ViewPort.GetZoom() + 0.5) * ViewPort.GetWidth();
        const double wy = (-v.y / ViewPort.GetVisibleHeight() + 0.5) * ViewPort.GetHeight();
        if (std::abs(wx - x) < 10.0 && std::abs(wy - y) < 10.0) {
            hit = true;
            HitId = p->Id;
        }
    }
    return hit;
}

bool TQGM_MeshTree::HitTestSelectedCentres(int32_t X, int32_t Y, const TViewPort& ViewPort) const
{
    int32_t id = 0;
    return HitTestSelectedCentres(X, Y, id, ViewPort);
}

bool TQGM_MeshTree::PickCornerHandles(int32_t X, int32_t Y, const TViewPort& ViewPort)
{
    std::unique_ptr<TMRay> ray = ViewPort.ScreenToRay(X, Y);
    // One distance variable is passed to all parts, and the loop goes on after a hit, so each part
    // gets its turn.
    float distance = 1e10f;
    bool hit = false;
    for (const auto& p : Parts) {
        if (p->HitCornerHandles(X - ViewPort.GetLeft(), Y - ViewPort.GetTop(), distance, ViewPort, *ray)) {
            hit = true;
        }
    }
    return hit;
}

// Returns the visible part whose face the ray meets first, with that face, its corner node and the
// point. Without a hit Face and CornerNode are null and Point is left unchanged.
TQGM_MeshTreeMesh* TQGM_MeshTree::FindNearestMesh(const TMRay& Ray, TMeshFace*& Face, TVector3f& Point,
                                                  TMeshNode*& CornerNode)
{
    Face = nullptr;
    CornerNode = nullptr;
    double best = 1e10;
    TQGM_MeshTreeMesh* result = nullptr;
    for (const auto& p : Parts) {
        if (!p->Visible) {
            continue;
        }
        // Set anew for each part, so a hit is measured on its own and then compared with the best
        // so far. At equal distance the earlier part stays.
        double t = 1e10;
        TMeshNode* corner = nullptr;
        TMeshFace* f = p->RayHitFace(Ray, t, corner);
        if (f && t < best) {
            best = t;
            result = p.get();
            Face = f;
            CornerNode = corner;
        }
    }
    if (result) {
        Point = Ray.GetPoint(static_cast<float>(best));
    }
    return result;
}

// Chooses the visible part with the smallest second hit distance and returns the point midway
// between its two hits. Distances 4 and 10 give the point at 7 along the ray. Point is unchanged
// when nothing is hit.
bool TQGM_MeshTree::FindMeshMidpoint(const TMRay& Ray, TVector3f& Point)
{
    float best = 1e10f, bestFirst = 0.0f, bestSecond = 0.0f;
    bool found = false;
    for (const auto& p : Parts) {
        if (!p->Visible) {
            continue;
        }
        float first = 0.0f, second = 0.0f;
        if (p->RayHitTest(Ray, first, second) && second < best) {
            best = second;
            bestFirst = first;
            bestSecond = second;
            found = true;
        }
    }
    if (!found) {
        return false;
    }
    const TVector3f a = Ray.GetPoint(bestFirst);
    const TVector3f b = Ray.GetPoint(bestSecond);
    Point = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    return true;
}

// A part is inside when it is visible and all eight corners of its cached box project into the
// rectangle. Without Toggle, IncludeOutside decides whether parts outside are deselected or keep
// their state.
void TQGM_MeshTree::SelectInRectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                                      const TViewPort& ViewPort, bool Toggle, bool IncludeOutside)
{
    if (Left > Right) std::swap(Left, Right);
    if (Top > Bottom) std::swap(Top, Bottom);
    // Rectangles under 11 pixels in either direction are ignored: 100 to 110 is too narrow, 100 to
    // 111 is enough. The 64-bit difference cannot overflow for extreme coordinates.
    if (static_cast<int64_t>(Right) - Left < 11 || static_cast<int64_t>(Bottom) - Top < 11) {
        return;
    }
    for (const auto& p : Parts) {
        bool inside = p->Visible;
        for (int k = 0; k < 8 && inside; ++k) {
            const float x = (k & 1) ? p->BoundingBox.Max.x : p->BoundingBox.Min.x;
            const float y = (k & 2) ? p->BoundingBox.Max.y : p->BoundingBox.Min.y;
            const float z = (k & 4) ? p->BoundingBox.Max.z : p->BoundingBox.Min.z;
            const TWindowPoint w = ViewPort.ProjectToWindow(x, y, z);
            const int64_t wx = static_cast<int64_t>(w.X) + ViewPort.GetLeft();
            const int64_t wy = static_cast<int64_t>(w.Y) + ViewPort.GetTop();
            inside = wx >= Left && wx <= Right && wy >= Top && wy <= Bottom;
        }
        if (IncludeOutside || inside) {
            p->SetSelected(Toggle ? !p->Selected : inside);
        }
    }
}

double TQGM_MeshTree::GetAngleToSelectionCentre(int32_t X, int32_t Y, const TViewPort& ViewPort)
{
    const TVector3f c = SelectionCentre();
    const TWindowPoint w = ViewPort.ProjectToWindow(c.x, c.y, c.z);
    // Both points are relative to the viewport: the projection already is, and the mouse position
    // has the viewport's left and top subtracted.
    const TGF2DPoint a{static_cast<float>(w.X), static_cast<float>(w.Y)};
    const TGF2DPoint b{static_cast<float>(X - ViewPort.GetLeft()), static_cast<float>(Y - ViewPort.GetTop())};
    return VectorAngle2D(a, b);
}

// Turns a mouse movement in pixels into a shift of the selected parts in scene units. At width 800
// and zoom 200, a DX of 40 pixels gives 10 units across the view. A width or height of 0 is
// replaced by 1 to avoid dividing by zero.
void TQGM_MeshTree::DragSelected(int32_t DX, int32_t DY, bool KeepOnPlatform, int32_t DZ, const TViewPort& ViewPort)
{
    const double w = ViewPort.GetWidth() > 0 ? ViewPort.GetWidth() : 1;
    const double h = ViewPort.GetHeight() > 0 ? ViewPort.GetHeight() : 1;
    TVector3f shift{static_cast<float>(DX / w * ViewPort.GetZoom()),
                    static_cast<float>(-DY / h * ViewPort.GetVisibleHeight()),
                    static_cast<float>(DZ / w * ViewPort.GetZoom())};
    shift = ViewToScene(ViewPort, shift);
    if (KeepOnPlatform && shift.z != 0.0f) {
        // Takes the height out of the shift by sliding it along the viewing direction, which does
        // not change its place on screen. With shift.z = 2 and dir.z = 0.5, f is 4 and the new z
        // is 2 - 4 * 0.5 = 0.
        const TVector3f dir = ViewToScene(ViewPort, {0.0f, 0.0f, 1.0f});
        // When the view is almost level, dir.z is near 0 and the division would throw the parts
        // far away. The shift then keeps its height.
        if (std::abs(dir.z) > 0.01f) {
            const float f = shift.z / dir.z;
            shift = {shift.x - f * dir.x, shift.y - f * dir.y, shift.z - f * dir.z};
        }
    }
    MoveSelectedBoxes(shift.x, shift.y, shift.z);
    auto t = TMMatrix::CreateTranslationXYZ(shift.x, shift.y, shift.z);
    for (const auto& p : Parts) {
        if (p->Selected) {
            p->Matrix->MultiplyLeft(*t);
        }
    }
}

// A pure translation changes neither area nor volume, and the boxes can be shifted by the same
// amount without looking at the meshes.
void TQGM_MeshTree::TranslateSelected(float X, float Y, float Z)
{
    auto t = TMMatrix::CreateTranslationXYZ(X, Y, Z);
    for (const auto& p : Parts) {
        if (p->Selected) {
            p->Matrix->MultiplyLeft(*t);
        }
    }
    MoveSelectedBoxes(X, Y, Z);
}

void TQGM_MeshTree::MoveSelectedBoxes(float X, float Y, float Z)
{
    for (const auto& p : Parts) {
        if (p->Selected) {
            p->MoveBoundingBox(X, Y, Z);
        }
    }
}

// Turns the selected parts together about their common centre, not each about its own. The cached
// boxes are not recomputed, so repeated rotations keep the same centre until the boxes are
// updated.
void TQGM_MeshTree::RotateSelected(const TMVector& Axis, float Angle)
{
    const TVector3f c = SelectionCentre();
    auto m = AboutPoint(c, *TMMatrix::CreateRotation(Axis, Angle));
    for (const auto& p : Parts) {
        if (p->Selected) {
            p->Matrix->MultiplyLeft(*m);
            // Render draws the handles from the cached box under DisplayMatrix, so turning it as
            // well keeps them with the part.
            p->DisplayMatrix->MultiplyLeft(*m);
        }
    }
    SetModified();
}

void TQGM_MeshTree::RotateSelectedAboutViewAxis(bool SnapToAxis, const TViewPort& ViewPort, double Angle)
{
    TVector3f a = ViewToScene(ViewPort, {0.0f, 0.0f, -1.0f});
    if (SnapToAxis) {
        int k = 0;
        for (int i = 1; i < 3; ++i) {
            // Finds the axis closest to the viewing direction; on a tie the later axis wins. (0.2,
            // -0.9, 0.3) becomes (0, -1, 0), as the sign is kept.
            if (std::abs(a[i]) >= std::abs(a[k])) {
                k = i;
            }
        }
        TVector3f s{0.0f, 0.0f, 0.0f};
        s[k] = a[k] < 0.0f ? -1.0f : 1.0f;
        a = s;
    }
    RotateSelected(TMVector(a), static_cast<float>(-Angle));
    SetModified();
}

// The centre is taken before any matrix changes. Scaling alters size, area and volume, so all
// cached values of the selected parts are recomputed afterwards.
void TQGM_MeshTree::ScaleSelected(float X, float Y, float Z)
{
    const TVector3f c = SelectionCentre();
    auto m = AboutPoint(c, *TMMatrix::CreateScaling(X, Y, Z));
    for (const auto& p : Parts) {
        if (p->Selected) {
            p->Matrix->MultiplyLeft(*m);
        }
    }
    UpdateBoundingBoxes(true);
    UpdateAreasAndVolumes(true);
    SetModified();
}

// Moves the parts as one block, so that the lowest corner of their common box reaches the origin.
// A corner at (5, -2, 1) gives the shift (-5, 2, -1), and the distances between the parts stay.
void TQGM_MeshTree::MoveSelectedToOrigin(bool OnlySelected)
{
    if (Parts.empty()) {
        return;
    }
    if (OnlySelected && GetSelectedCount() == 0) {
        // GetMeshBoundingBox has no fallback of its own, so an empty selection is widened to all
        // parts here, for the box and the loop alike.
        OnlySelected = false;
    }
    const TOutbox b = GetMeshBoundingBox(OnlySelected);
    auto t = TMMatrix::CreateTranslationXYZ(-b.Min.x, -b.Min.y, -b.Min.z);
    for (const auto& p : Parts) {
        if (!OnlySelected || p->Selected) {
            p->Matrix->MultiplyLeft(*t);
        }
    }
    SetModified();
}

// Rotates the parts according to the angle between a face's normal and the downward axis that
// belongs to Mode. With a selection only the selected parts turn, and the face must be on one of
// them; otherwise the whole scene turns.
void TQGM_MeshTree::AlignFaceToPlane(const TMeshFace* Face, TQGM_MeshTreeMesh* Part, TAusrichtModus Mode)
{
    if (!Face || !Part) {
        return;
    }
    // Compares addresses only, before anything is read through Part, so a pointer to a part no
    // longer in the list is ignored.
    if (std::none_of(Parts.begin(), Parts.end(), [&](const auto& p) { return p.get() == Part; })) {
        return;
    }
    const bool onlySelected = GetSelectedCount() > 0;
    if (onlySelected && !Part->Selected) {
        throw Exception(GetText("MESHTREE_EXCEPTION_INVALIDFACESELECTION"));
    }
    const TVector3f c = [&] {
        // Measured from the meshes, because the cached boxes can be out of date after a rotation.
        const TOutbox b = GetMeshBoundingBox(onlySelected);
        return Centre(b);
    }();
    TMeshNode *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    GetFaceNodes(Face, p1, p2, p3);
    TVector3f e1{p2->X - p1->X, p2->Y - p1->Y, p2->Z - p1->Z};
    TVector3f e2{p3->X - p1->X, p3->Y - p1->Y, p3->Z - p1->Z};
    // The nodes are in mesh coordinates. Turning the two edges by the part's matrix gives the
    // normal as it stands in the scene; the translation does not matter for directions.
    Part->Matrix->RotateXYZ(e1.x, e1.y, e1.z);
    Part->Matrix->RotateXYZ(e2.x, e2.y, e2.z);
    TVector3f n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double len = std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                                 static_cast<double>(n.z) * n.z);
    if (len > 0.0001) {
        n = {static_cast<float>(n.x / len), static_cast<float>(n.y / len), static_cast<float>(n.z / len)};
    }
    TVector3f d = Mode == amXY ? TVector3f{0, 0, -1} : (Mode == amXZ ? TVector3f{0, -1, 0} : TVector3f{-1, 0, 0});
    const double nl = std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                                static_cast<double>(n.z) * n.z);
    const double cosv = (nl <= 0.0001) ? 0.0 : (n.x * d.x + n.y * d.y + n.z * d.z) / nl;
    // Rounding can push the cosine slightly past 1 or -1, where acos has no result.
    const double angle = std::acos(std::clamp(cosv, -1.0, 1.0));
    if (angle != 0.0) {
        auto cross = [](const TVector3f& a, const TVector3f& b) {
            return TVector3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        };
        TVector3f axis = cross(d, n);
        if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f) {
            d.x = 0.0001f;
            axis = cross(d, n);
        }
        auto m = AboutPoint(c, *TMMatrix::CreateRotation(TMVector(axis), static_cast<float>(angle)));
        for (const auto& p : Parts) {
            if (!onlySelected || p->Selected) {
                p->Matrix->MultiplyLeft(*m);
                p->UpdateBoundingBox();
            }
        }
    }
    SetModified();
}

// Writes the parts one after another through the given writer, each with its own matrix. An empty
// selection exports all parts, and an empty scene writes nothing.
void TQGM_MeshTree::ExportToSTL(ISTLFacetWriter& Writer, bool OnlySelected, const TProgressCallback& Progress)
{
    if (Parts.empty()) {
        return;
    }
    if (OnlySelected && GetSelectedCount() == 0) {
        OnlySelected = false;
    }
    std::vector<TQGM_MeshTreeMesh*> list;
    for (const auto& p : Parts) {
        if (!OnlySelected || p->Selected) {
            list.push_back(p.get());
        }
    }
    const int32_t count = static_cast<int32_t>(list.size());
    for (int32_t i = 0; i < count; ++i) {
        if (Progress) {
            // The percentage counts finished parts: three parts report 0, 33 and 66. The product
            // is formed in 64 bits so that it cannot overflow.
            Progress(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / count),
                     GetText("STATUS_DEFAULT_EXPORTING") + " " + list[static_cast<size_t>(i)]->Name);
        }
        // The mesh gets an empty callback, so the caller sees progress per part only.
        list[static_cast<size_t>(i)]->GetMesh()->SaveToSTL(Writer, list[static_cast<size_t>(i)]->Matrix.get(),
                                                           TProgressCallback());
    }
}

void TQGM_MeshTree::ExportToSTL(const std::string& FileName, bool OnlySelected, const TProgressCallback& Progress)
{
    // Checked before the writer is created, so an empty scene neither needs a factory nor opens a
    // writer for the file.
    if (Parts.empty()) {
        return;
    }
    if (!ExportWriterFactory()) {
        throw Exception("no STL writer available");
    }
    std::unique_ptr<ISTLExportWriter> writer = ExportWriterFactory()(FileName);
    ExportToSTL(writer->GetFacetWriter(), OnlySelected, Progress);
    // Reached only when all parts were written; an exception during the export skips it and
    // destroys the writer.
    writer->Finish();
}
