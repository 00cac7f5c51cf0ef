/*
 * Keeps the slices shown together as a tree of groups, and places, draws, picks and edits them. A
 * tree owns its root group, and each group owns its subgroups and slices through unique_ptr, so
 * moving an item means detaching it from one list and pushing it onto another. A slice shares its
 * file through a counted manager entry and adds its own position, layer map and loaded layer.
 * Group methods mostly recurse over the groups below. SetCurrentZ loads the layers, UpdatePrehatch
 * builds the fill lines from them, and DrawSlices shows both, so they are called in that order.
 * The tree's LayerMap merges the heights of the slices and has to be rebuilt when these change.
 */
#include "slice/model/Unit_QGS_SliceTree.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_InternalIDGenerator.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "render/Unit_OpenGL.h"
#include "slice/model/Unit_QGS_SliceFile.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceRaster.h"

namespace {

// Scales closer to 1 than this count as 1, which skips the work for stretched stacks.
constexpr float Eps = 5e-5f;

// Successive slices cycle through the eight slice colours, across trees.
int32_t& SliceColorCounter()
{
    static int32_t n = 0;
    return n;
}

// Called from destructors, which must not let an exception out. The failure is logged as a
// warning, or dropped when there is no logger.
void WarnRelease(const char* Message)
{
    if (TCrashLogger* log = GlobalCrashLogger()) {
        log->AddWarning(Message, SLICETREE_WARNING_CATEGORY, true, true);
    }
}

// The GL functions are pointers that may still be null. The list covers the ones called directly
// in the drawing code below, so a new GL call there needs its pointer added here.
bool GLReady()
{
    return GL.glBegin != nullptr && GL.glEnd != nullptr && GL.glVertex3f != nullptr && GL.glPushMatrix != nullptr &&
           GL.glPopMatrix != nullptr && GL.glMultMatrixf != nullptr && GL.glPointSize != nullptr &&
           GL.glLineStipple != nullptr && GL.glEnable != nullptr && GL.glDisable != nullptr &&
           GL.glColor4f != nullptr && GL.glLineWidth != nullptr;
}

// The first corner is sent again as the fifth vertex, because a line strip does not close itself.
void BoxOutline(const TOutbox& B)
{
    GL.glBegin(GL_LINE_STRIP);
    GL.glVertex3f(B.Min.x, B.Min.y, 0.0f);
    GL.glVertex3f(B.Max.x, B.Min.y, 0.0f);
    GL.glVertex3f(B.Max.x, B.Max.y, 0.0f);
    GL.glVertex3f(B.Min.x, B.Max.y, 0.0f);
    GL.glVertex3f(B.Min.x, B.Min.y, 0.0f);
    GL.glEnd();
}

// Sends vertices only; the caller opens and closes the glBegin block, and so can add points of its
// own to it.
void BoxCorners(const TOutbox& B)
{
    GL.glVertex3f(B.Min.x, B.Min.y, 0.0f);
    GL.glVertex3f(B.Max.x, B.Min.y, 0.0f);
    GL.glVertex3f(B.Max.x, B.Max.y, 0.0f);
    GL.glVertex3f(B.Min.x, B.Max.y, 0.0f);
}

// The comparison is strict, so a tolerance of 0 matches nothing, not even equal values.
bool Near(float A, float B, float Tol) { return std::fabs(A - B) < Tol; }

// Name without its extension, and the extension with its dot.
void SplitName(const std::string& Name, std::string& Base, std::string& Ext)
{
    // A dot before the last slash belongs to a folder: "a.b/file" has no extension. Only the last
    // dot splits, so "part.v2.cli" gives "part.v2" and ".cli".
    const size_t dot = Name.rfind('.');
    const size_t slash = Name.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        Base = Name;
        Ext.clear();
        return;
    }
    Base = Name.substr(0, dot);
    Ext = Name.substr(dot);
}

// The slice's layers at its z scale. A stretched stack holds a layer per
// thickness over the stretched range, so a z scale far beyond any real
// stretch (as a damaged project may store) would make it billions of layers
// long: a stack longer than a thousand times the file's (and at least a
// million) is not built, and the slice then has no layers to show.
void BuildSliceLayerMap(TQGS_LayerMap& Map, TQGS_SliceFile& File, float ZScale)
{
    if (std::fabs(static_cast<double>(ZScale) - 1.0) > 5e-5) {
        const int32_t count = File.GetLayerCount();
        float zmin = 0.0f, zmax = 0.0f;
        File.GetZRange(zmin, zmax, 1.0f);
        float t = File.GetLayerThickness();
        // A file that states no usable thickness is measured by the distance between its first two
        // layers. If that is too small as well, the length check below is skipped, which also
        // avoids a division by nearly zero.
        if (t <= 1e-4f && count >= 2) {
            t = File.GetLayerZ(1) - File.GetLayerZ(0);
        }
        if (t > 1e-4f) {
            // Example: 10 mm of 0.05 mm layers at z scale 2 give 400 layers. The limit for a file
            // of 200 layers is 1000 * 1000, a million.
            const double n = std::ceil(static_cast<double>(ZScale) * (static_cast<double>(zmax) - zmin) / t);
            const double limit = 1000.0 * std::max(count, 1000);
            // Written as a negation so that a NaN count, as from an infinite scale on a flat file,
            // is refused too. The map stays as it was passed in, so callers hand over an empty
            // one.
            if (!(n <= limit)) {
                return;
            }
        }
    }
    Map.BuildFromSliceFile(File, ZScale);
}

TMMatrix MatrixOf(const TQGS_Position& P)
{
    TMMatrix m;
    P.GetMatrix(m, false);
    return m;
}

} // namespace

// The start value for unions, with its minimum above its maximum. Joined with a box from 10 to 20,
// the smaller minimum and the larger maximum give just 10 and 20. A group without slices returns
// it unchanged, so callers have to expect an inverted box.
TOutbox SliceTreeEmptyBox() { return TOutbox{{660.0f, 660.0f, 660.0f, 1.0f}, {-660.0f, -660.0f, -660.0f, 1.0f}}; }

// The setting's name speaks of a line count, but its value is used as the distance between fill
// lines. Without settings, or with a value below 0.1 or not finite, the result is 0.1, which
// bounds the number of lines the raster has to make.
float GetPrehatchSize()
{
    float size = 0.1f;
    if (TSettings* s = GlobalSettings()) {
        size = s->SliceCommanderPrehatchLineCount;
    }
    return size < 0.1f || !std::isfinite(size) ? 0.1f : size;
}

// ---- box drawing and hit tests ----

void DrawSliceOutbox(const TOutbox& Box, uint32_t Color, bool Highlight, const TMMatrix* Matrix)
{
    // The test comes before the matrix is pushed, so an early return leaves the GL matrix stack
    // balanced.
    if (!BoxIsValid(Box) || !GLReady()) {
        return;
    }
    GL.glPushMatrix();
    if (Matrix != nullptr) {
        TOGLmatrix4f g;
        Matrix->GetOGLMatrix(g);
        GL.glMultMatrixf(g.data());
    }
    // The five highlight points have their own colour and are finished before the outline's colour
    // is set.
    if (Highlight) {
        SetGLColor(255, 1.0f);
        GL.glPointSize(5.0f);
        GL.glBegin(GL_POINTS);
        BoxCorners(Box);
        const TVector3f c = BoxGetCenter(Box);
        GL.glVertex3f(c.x, c.y, 0.0f);
        GL.glEnd();
    }
    SetGLColor(Color, 1.0f);
    GL.glEnable(GL_LINE_STIPPLE);
    // Each pattern bit covers two pixels, which makes runs of eight pixels off and eight on.
    // Stippling is switched off again after the outline, or later lines would be dashed as well.
    GL.glLineStipple(2, 0xF0F0);
    BoxOutline(Box);
    GL.glDisable(GL_LINE_STIPPLE);
    GL.glPopMatrix();
}

void DrawSliceTransformFrame(const TOutbox& Box)
{
    if (!BoxIsValid(Box) || !GLReady()) {
        return;
    }
    const float w = Box.Max.x - Box.Min.x;
    const float h = Box.Max.y - Box.Min.y;
    GL.glColor4f(0.0f, 0.5f, 0.2f, 0.9f);
    BoxOutline(Box);
    GL.glPointSize(6.0f);
    GL.glBegin(GL_POINTS);
    BoxCorners(Box);
    GL.glEnd();
    GL.glPointSize(10.0f);
    GL.glBegin(GL_POINTS);
    GL.glVertex3f((Box.Min.x + Box.Max.x) * 0.5f, (Box.Min.y + Box.Max.y) * 0.5f, 0.0f);
    GL.glEnd();
    // Point size and, further down, line width go back to 1, since GL keeps them for whatever is
    // drawn next.
    GL.glPointSize(1.0f);
    GL.glLineWidth(3.0f);
    GL.glBegin(GL_LINES);
    GL.glVertex3f(Box.Min.x, Box.Min.y + 0.3f * h, 0.0f);
    GL.glVertex3f(Box.Min.x, Box.Min.y + 0.7f * h, 0.0f);
    GL.glVertex3f(Box.Max.x, Box.Min.y + 0.3f * h, 0.0f);
    GL.glVertex3f(Box.Max.x, Box.Min.y + 0.7f * h, 0.0f);
    GL.glVertex3f(Box.Min.x + 0.3f * w, Box.Min.y, 0.0f);
    GL.glVertex3f(Box.Min.x + 0.7f * w, Box.Min.y, 0.0f);
    GL.glVertex3f(Box.Min.x + 0.3f * w, Box.Max.y, 0.0f);
    GL.glVertex3f(Box.Min.x + 0.7f * w, Box.Max.y, 0.0f);
    GL.glEnd();
    GL.glLineWidth(1.0f);
}

// Hits the outline only, not the inside. For a box from 0 to 100 and a tolerance of 2, the point
// (1, 50) hits and (50, 50) does not. The sides reach past their ends by the tolerance, so points
// just outside a corner count too.
bool SliceBoxBorderHit(const TOutbox& Box, float X, float Y, float Tol)
{
    const TVector4f& a = Box.Min;
    const TVector4f& b = Box.Max;
    return ((Near(X, a.x, Tol) || Near(X, b.x, Tol)) && a.y - Tol <= Y && Y <= b.y + Tol) ||
           ((Near(Y, a.y, Tol) || Near(Y, b.y, Tol)) && a.x - Tol <= X && X <= b.x + Tol);
}

// Lo and Hi are fractions of the side between which a side anchor responds. The sides are tested
// before the centre, so in a box hardly larger than the tolerance a side wins.
TSliceOutboxAnchor SliceBoxAnchorAt(const TOutbox& Box, float X, float Y, float Tol, float Lo, float Hi)
{
    const TVector4f& a = Box.Min;
    const TVector4f& b = Box.Max;
    const float w = b.x - a.x;
    const float h = b.y - a.y;
    const bool inX = a.x + Lo * w - Tol <= X && X <= a.x + Hi * w + Tol;
    const bool inY = a.y + Lo * h - Tol <= Y && Y <= a.y + Hi * h + Tol;
    if (Near(X, a.x, Tol) && inY) return soaLeft;
    if (Near(X, b.x, Tol) && inY) return soaRight;
    if (Near(Y, a.y, Tol) && inX) return soaBottom;
    if (Near(Y, b.y, Tol) && inX) return soaTop;
    if (Near(X, (a.x + b.x) * 0.5f, Tol) && Near(Y, (a.y + b.y) * 0.5f, Tol)) return soaCenter;
    return soaNone;
}

// The corner at the minimum y is called top here. In a box smaller than the tolerance several
// corners match, and the last one tested is returned.
TSliceOutboxCorner SliceBoxCornerAt(const TOutbox& Box, float X, float Y, float Tol)
{
    // Near compares strictly, so a zero tolerance would miss even an exact hit; a tiny one takes
    // its place.
    if (Tol < Eps) {
        Tol = 0.0001f;
    }
    const TVector4f& a = Box.Min;
    const TVector4f& b = Box.Max;
    TSliceOutboxCorner r = scNone;
    if (Near(X, a.x, Tol) && Near(Y, a.y, Tol)) r = scTopLeft;
    if (Near(X, b.x, Tol) && Near(Y, a.y, Tol)) r = scTopRight;
    if (Near(X, a.x, Tol) && Near(Y, b.y, Tol)) r = scBottomLeft;
    if (Near(X, b.x, Tol) && Near(Y, b.y, Tol)) r = scBottomRight;
    return r;
}

// Decides what a drag from this point does. For a box from 0 to 100 and a tolerance of 2, (0, 0)
// rotates, (0, 50) scales with the left anchor, (0, 10) and (50, 50) move, and (20, 20) does
// nothing. An invalid box leaves Anchor untouched; otherwise it is set even when the answer is
// rotating or none.
TSliceTansformType GetSliceTransformType(const TOutbox& Box, TSliceOutboxAnchor& Anchor, float X, float Y, float Tol)
{
    if (!BoxIsValid(Box)) {
        return stNone;
    }
    Anchor = SliceBoxAnchorAt(Box, X, Y, Tol, 0.3f, 0.7f);
    // Corners are asked before sides, because in a small box the stretch of a side anchor can
    // reach into a corner.
    if (SliceBoxCornerAt(Box, X, Y, Tol) != scNone) return stRotating;
    if (Anchor != soaNone && Anchor != soaCenter) return stScaling;
    if (Anchor == soaCenter) return stMoving;
    if (SliceBoxBorderHit(Box, X, Y, Tol)) return stMoving;
    return stNone;
}

// ---- TQGS_SliceTreeSlice ----

TQGS_SliceTreeSlice::TQGS_SliceTreeSlice(TQGS_SliceTreeGroup* AParent, TQGS_SliceManagerEntry* AManagerEntry)
    : ID(TInternalIDGenerator::NextID()), Parent(AParent), ManagerEntry(AManagerEntry)
{
    Init();
}

// Restores a slice whose manager entry the group has already looked up. The ID is newly made, as
// SaveToXML does not store one, so IDs must not be kept across saving and loading.
TQGS_SliceTreeSlice::TQGS_SliceTreeSlice(TQGS_SliceTreeGroup* AParent, const TXMLNode& Node,
                                         TQGS_SliceManagerEntry* AManagerEntry)
    : ID(TInternalIDGenerator::NextID()), Parent(AParent), ManagerEntry(AManagerEntry)
{
    Init();
    // The reference is held from Init on; a constructor that fails runs no
    // destructor, so a failure below lets go of it here.
    try {
        Name = Node.GetValueDef("name", "");
        Comment = Node.GetValueDef("comment", "");
        // These two flags are stored by presence: SaveToXML adds the node only when the flag is
        // set, so a missing node means false.
        Visible = Node.FindChild("visible", false) != nullptr;
        Selected = Node.FindChild("focused", false) != nullptr;
        if (const TXMLNode* p = Node.FindChild("sliceposition", false)) {
            Display.LoadFromXML(*p);
            // Init built the layer map before the stored position was read, so a stored z scale
            // takes effect only through this second build.
            RebuildLayerMap();
        }
    } catch (...) {
        if (ManagerEntry != nullptr) {
            TQGS_SliceManagerEntry* e = ManagerEntry;
            ManagerEntry = nullptr;
            e->Release();
        }
        throw;
    }
}

// Shared by both constructors. The reference taken here is the one the destructor gives back.
void TQGS_SliceTreeSlice::Init()
{
    if (ManagerEntry != nullptr) {
        ManagerEntry->AddRef();
    }
    if (TQGS_SliceFile* f = GetSliceFile()) {
        f->GetOutbox(Display.Outbox);
    }
    // Counting starts at 0, so the first slice gets slice_defaultcolor1, the eighth
    // slice_defaultcolor8 and the ninth the first colour again. The counter moves on even when
    // there are no settings to take a colour from.
    const int32_t n = SliceColorCounter();
    const std::string colorName = "slice_defaultcolor" + IntToStr(n % 8 + 1);
    TSettings* s = GlobalSettings();
    Display.Color = s != nullptr && s->Colors ? static_cast<int32_t>(s->Colors->GetColor(colorName)) : 0;
    SliceColorCounter() = n + 1;
    if (TQGS_SliceFile* f = GetSliceFile()) {
        BuildSliceLayerMap(LayerMap, *f, Display.Position.ZScale);
    }
}

// Two separate try blocks, so that a failure while removing the tree entry does not keep the
// reference to the manager entry from being released.
TQGS_SliceTreeSlice::~TQGS_SliceTreeSlice()
{
    try {
        ReleaseTreeEntry();
    } catch (...) {
        TreeEntry = nullptr;
        WarnRelease("OnSliceRemoveCallback");
    }
    try {
        if (ManagerEntry != nullptr) {
            TQGS_SliceManagerEntry* e = ManagerEntry;
            ManagerEntry = nullptr;
            e->Release();
        }
    } catch (...) {
        WarnRelease("OnSliceEntryRelease");
    }
}

void TQGS_SliceTreeSlice::SaveToXML(TXMLNode& Node) const
{
    Node.SetChildValue("name", Name);
    Node.SetChildValue("comment", Comment);
    // Only the entry's identifier is stored, not the file. On loading, the group finds the entry
    // by it and leaves the slice out if the manager does not know it.
    Node.SetChildValue("entryuuid", ManagerEntry != nullptr ? ManagerEntry->GetUUID().GetAsString() : std::string());
    if (Visible) {
        Node.AddChild("visible");
    }
    if (Selected) {
        Node.AddChild("focused");
    }
    Display.SaveToXML(*Node.GetOrAddChild("sliceposition"));
}

// Null when the slice has no manager entry, so callers test the result before they use it.
TQGS_SliceFile* TQGS_SliceTreeSlice::GetSliceFile() const
{
    return ManagerEntry != nullptr ? ManagerEntry->GetSliceFile() : nullptr;
}

TQGS_SliceTree* TQGS_SliceTreeSlice::GetTree() const { return Parent != nullptr ? Parent->Tree : nullptr; }

std::string TQGS_SliceTreeSlice::GetName(bool WithExtension) const
{
    if (WithExtension) {
        return Name;
    }
    std::string base, ext;
    SplitName(Name, base, ext);
    return base;
}

bool TQGS_SliceTreeSlice::IsGroupedFile() const
{
    const TQGS_SliceFile* f = GetSliceFile();
    return f != nullptr && f->IsGroupedFile();
}

// Computes the placed box once and keeps it until OutboxValid is cleared. Without a file neither
// the box nor the flag changes, so a later call tries again.
void TQGS_SliceTreeSlice::UpdateOutbox()
{
    if (Display.OutboxValid) {
        return;
    }
    TQGS_SliceFile* f = GetSliceFile();
    if (f == nullptr) {
        return;
    }
    TOutbox fileBox;
    f->GetOutbox(fileBox);
    TOutbox box;
    Display.Position.TransformBox(fileBox, box);
    const float zs = Display.Position.ZScale;
    // For a stretched stack the z limits are replaced by the file's range at that scale plus the
    // offset: a scaled range of 0 to 20 with an offset of 5 becomes 5 to 25.
    if (std::fabs(zs - 1.0f) > Eps) {
        float zmin = 0.0f, zmax = 0.0f;
        f->GetZRange(zmin, zmax, zs);
        box.Min.z = zmin + Display.Position.ZOffset;
        box.Max.z = zmax + Display.Position.ZOffset;
    }
    Display.Outbox = box;
    Display.OutboxValid = true;
}

TOutbox TQGS_SliceTreeSlice::GetOutbox()
{
    UpdateOutbox();
    return Display.Outbox;
}

// Drops the stored box first, so the corner comes from the position as it stands now.
TVector3f TQGS_SliceTreeSlice::GetMinXY()
{
    Display.OutboxValid = false;
    UpdateOutbox();
    return {Display.Outbox.Min.x, Display.Outbox.Min.y, 0.0f};
}

// Relative adds to the offset; absolute puts the bottom of the stretched stack at Z. With the
// bottom at 2 and Z at 10 the offset becomes 8. The slice's own layer map holds heights without
// the offset and needs no rebuild, but the tree's merged map includes it and does.
void TQGS_SliceTreeSlice::MoveZ(bool Relative, float Z)
{
    if (Relative) {
        Display.Position.ZOffset += Z;
        return;
    }
    float bottom = 0.0f, top = 0.0f;
    if (TQGS_SliceFile* f = GetSliceFile()) {
        f->GetZRange(bottom, top, Display.Position.ZScale);
    }
    Display.Position.ZOffset = Z - bottom;
}

void TQGS_SliceTreeSlice::SetZScale(bool Relative, float ZScale)
{
    if (Relative) {
        Display.Position.ZScale *= ZScale;
    } else {
        Display.Position.ZScale = ZScale;
    }
    // The heights in the layer map are stretched ones, so they are wrong as soon as the scale
    // changes. The tree's merged map is not updated here; TQGS_SliceTree::RebuildLayerMap does
    // that.
    RebuildLayerMap();
}

// Appends to the present position rather than replacing it, and recomputes the box at once.
void TQGS_SliceTreeSlice::ApplyPosition(const TQGS_Position& APosition)
{
    Display.Position.Append(APosition);
    Display.OutboxValid = false;
    UpdateOutbox();
}

void TQGS_SliceTreeSlice::RebuildLayerMap()
{
    // Cleared even if nothing is built afterwards: without a file, or with a stack refused as too
    // long, the slice ends up with no layers rather than the old ones.
    LayerMap.Clear();
    if (TQGS_SliceFile* f = GetSliceFile()) {
        BuildSliceLayerMap(LayerMap, *f, Display.Position.ZScale);
    }
}

// The slice's map knows nothing of the z offset, which is added on the way into the tree's map.
// FindLayerIndex and SetCurrentZ subtract it again on the way back.
void TQGS_SliceTreeSlice::AddToLayerMap(TQGS_LayerMap& TreeLayerMap) const
{
    TreeLayerMap.MergeShifted(LayerMap, false, 0.0f, Display.Position.ZOffset);
}

int32_t TQGS_SliceTreeSlice::FindLayerIndex(float Z) const { return LayerMap.FindNearestLayer(Z - GetZOffset()); }

// Z is a height in the tree, CurrentZ the same height inside the slice's stack: 12 with an offset
// of 5 gives 7. HasLayerInfo relies on CurrentZ being stored in this form.
void TQGS_SliceTreeSlice::SetCurrentZ(float Z, bool Force, bool Flag, TObject* Calculation, TProgressHandler* Progress)
{
    CurrentZ = Z - GetZOffset();
    SetCurrentLayer(LayerMap.FindLayer(CurrentZ), Force, Flag, Calculation, Progress);
}

// Makes the layer at Index the loaded one. A layer already loaded under the same index is kept
// unless Force is set, so repeated calls are cheap. An index outside the file leaves the slice
// with no layer, which is not an error.
void TQGS_SliceTreeSlice::SetCurrentLayer(int32_t Index, bool Force, bool Flag, TObject* Calculation,
                                          TProgressHandler* Progress)
{
    TQGS_SliceFile* f = GetSliceFile();
    if (f == nullptr) {
        CurrentLayer.reset();
        return;
    }
    if (CurrentLayer && (CurrentLayer->LayerIndex != Index || Force)) {
        CurrentLayer.reset();
    }
    if (CurrentLayer) {
        return;
    }
    try {
        if (Index >= 0 && Index < f->GetLayerCount()) {
            TQGS_Slice slice;
            TQGS_CalculationState state(Progress, Calculation);
            // No position is passed: the layer stays in the file's own frame and Draw places it
            // with a matrix, so moving a slice needs no reload.
            f->LoadLayer(Index, slice, Flag, nullptr, &state);
            CurrentLayer = std::make_unique<TQGS_GLSlice>(Index, slice, GlobalSliceContentFlags());
        }
    } catch (const std::exception&) {
        CurrentLayer.reset();
        // The old layer is already gone at this point, so after a failure nothing is shown. The
        // new exception names the layer and does not carry the original message.
        throw Exception("Error at Loading Layer " + IntToStr(Index) + "!");
    }
}

bool TQGS_SliceTreeSlice::HasLayerInfo() const
{
    const TQGS_SliceFile* f = GetSliceFile();
    if (f == nullptr) {
        return false;
    }
    const int32_t i = LayerMap.FindLayer(CurrentZ);
    return i >= 0 && i < f->LayerInfos.GetCount() && f->LayerInfos.Get(i)->Valid;
}

void TQGS_SliceTreeSlice::GetLayerInfo(float Z, TOutbox& Box, double& Area) const
{
    Box = TOutbox{};
    Area = 0.0;
    const TQGS_SliceFile* f = GetSliceFile();
    if (f != nullptr && HasLayerInfo()) {
        const int32_t i = LayerMap.FindLayer(Z - GetZOffset());
        if (i >= 0 && i < f->LayerInfos.GetCount()) {
            const TLayerInfo* info = f->LayerInfos.Get(i);
            Box.Min = {info->MinX, info->MinY, 0.0f, 0.0f};
            Box.Max = {info->MaxX, info->MaxY, 0.0f, 0.0f};
            Area = info->Area;
        }
    }
    const float s = Display.Position.Scale;
    if (std::fabs(s - 1.0f) > Eps) {
        // An area grows with the square of the scale: 10 square millimetres at scale 2 become 40.
        Area *= static_cast<double>(s) * s;
    }
    TOutbox placed;
    Display.Position.TransformBox(Box, placed);
    Box = placed;
}

// Adds up each layer's area times its distance from the layer before. The first layer only
// supplies the starting height and is not loaded. With heights 0, 0.1 and 0.2 and an area of 50 on
// the upper two, the result is 10, or 20 at z scale 2. A slice with an empty layer map, such as a
// stack refused as too long, counts as 0.
float TQGS_SliceTreeSlice::ComputeVolume(TProgressHandler* Progress, TObject* Calculation)
{
    TQGS_SliceFile* f = GetSliceFile();
    if (f == nullptr || LayerMap.GetCount() == 0) {
        return 0.0f;
    }
    const int32_t n = f->GetLayerCount();
    // The stack's heights are stretched by the z scale, as its layer map
    // and the export place them; the z offset only lifts the stack.
    const double zScale = Display.Position.ZScale;
    double volume = 0.0;
    double previousZ = 0.0;
    if (Progress != nullptr) {
        Progress->PushInterval(90.0f);
    }
    TQGS_Slice work;
    TQGS_CalculationState state(Progress, Calculation);
    for (int32_t i = 0; i < n; ++i) {
        if (Progress != nullptr) {
            // A single layer would make n - 1 zero, so that case goes straight to 100 percent.
            Progress->PushInterval(n > 1 ? static_cast<float>(i) * 100.0f / static_cast<float>(n - 1) : 100.0f);
        }
        work.Clear();
        const double z = f->GetLayerZ(i);
        if (i > 0) {
            // The position goes into the loading, so only the stretch in z is left to apply to the
            // sum.
            f->LoadLayer(i, work, true, &Display.Position, &state);
            TLayerInfo info;
            work.ComputeLayerInfo(info);
            volume += (z - previousZ) * zScale * info.Area;
        }
        previousZ = z;
        if (Progress != nullptr) {
            Progress->PopInterval();
        }
    }
    if (Progress != nullptr) {
        Progress->PopInterval();
    }
    return static_cast<float>(volume);
}

// Builds the fill lines from the layer loaded now, so it has to run again after the layer or the
// position changes. When prehatch is off or no layer is loaded, the old raster is freed, so Draw
// cannot show stale lines.
void TQGS_SliceTreeSlice::UpdatePrehatch(const TOutbox& View)
{
    const float size = GetPrehatchSize();
    if (CurrentLayer && size > Eps && ShowPrehatch) {
        Display.BuildRaster(View, *CurrentLayer, size);
    } else {
        Display.FreeRaster();
    }
}

void TQGS_SliceTreeSlice::MoveToGroup(TQGS_SliceTreeGroup* Group)
{
    if (Group == nullptr || Parent == nullptr) {
        return;
    }
    TQGS_SliceTreeGroup* old = Parent;
    // From here on self is the only owner. If the parent does not hold this slice, nothing is
    // changed.
    std::unique_ptr<TQGS_SliceTreeSlice> self = old->DetachSlice(this);
    if (!self) {
        return;
    }
    // The entry belongs to the old place in the displayed tree, so it is given up rather than
    // moved along.
    ReleaseTreeEntry();
    Group->Slices.push_back(std::move(self));
    Parent = Group;
}

// TreeEntry is cleared before the handler is called, so a callback that comes back here returns at
// the first test and the entry is not removed twice.
void TQGS_SliceTreeSlice::ReleaseTreeEntry()
{
    if (TreeEntry == nullptr) {
        return;
    }
    TQuarVixModuleTreeEntry* e = TreeEntry;
    TreeEntry = nullptr;
    if (TQuarVixModuleTreeHandler* h = e->GetTreeHandler()) {
        h->RemoveEntry(e);
    }
}

// Extra is a further movement on top of the slice's own position, and only selected slices follow
// it. Layer and box are in the file's frame and get the full matrix, while the prehatch raster is
// drawn apart from them.
void TQGS_SliceTreeSlice::Draw(const TQGS_Position* Extra) const
{
    if (!Visible || !GLReady()) {
        return;
    }
    const bool withExtra = Selected && Extra != nullptr;
    TMMatrix m = MatrixOf(Display.Position);
    if (withExtra) {
        // Multiplied from the left, so that the slice's own position acts first and the extra
        // movement after it.
        m.MultiplyLeft(MatrixOf(*Extra));
    }
    TOGLmatrix4f g;
    m.GetOGLMatrix(g);
    GL.glPushMatrix();
    GL.glMultMatrixf(g.data());
    if (ShowOutbox) {
        if (TQGS_SliceFile* f = GetSliceFile()) {
            TOutbox box;
            f->GetOutbox(box);
            // The matrix is already loaded, so the file's unplaced box is passed without one; the
            // placed box would be moved twice.
            DrawSliceOutbox(box, static_cast<uint32_t>(Display.Color), false, nullptr);
        }
    }
    if (CurrentLayer) {
        SetGLColor(static_cast<uint32_t>(Display.Color), 1.0f);
        CurrentLayer->Draw(false);
        if (ShowPoints) {
            CurrentLayer->DrawPoints();
        }
    }
    GL.glPopMatrix();
    // The raster is drawn after the slice's matrix has been popped: its lines already lie where
    // the slice is placed, and only the extra movement is still to be added.
    if (ShowPrehatch && Display.Raster) {
        GL.glPushMatrix();
        if (withExtra) {
            TOGLmatrix4f e;
            MatrixOf(*Extra).GetOGLMatrix(e);
            GL.glMultMatrixf(e.data());
        } else {
            GL.glMultMatrixf(GLIdentityMatrix);
        }
        const TSettings* s = GlobalSettings();
        Display.Raster->Draw(s == nullptr || s->SliceCommanderShowPreHatchX, s == nullptr || s->SliceCommanderShowPreHatchY);
        GL.glPopMatrix();
    }
}

// Takes the point into the file's frame, turns away points outside the file's box, and then tries
// the contours before the slower measurement against every line. A slice with no layer loaded
// cannot be picked.
TQGS_SliceTreeSlice* TQGS_SliceTreeSlice::Pick(float X, float Y, float Tol)
{
    TQGS_SliceFile* f = GetSliceFile();
    if (!CurrentLayer || f == nullptr) {
        return nullptr;
    }
    TQGS_Position inverse;
    Display.Position.GetInverse(inverse);
    float x = X, y = Y;
    inverse.TransformPoint(x, y);
    TOutbox box;
    f->GetOutbox(box);
    if (!(box.Min.x - Tol <= x && x <= box.Max.x + Tol && box.Min.y - Tol <= y && y <= box.Max.y + Tol)) {
        return nullptr;
    }
    TQGS_GLSliceContourList list;
    list.AssignGLSlice(CurrentLayer.get(), false);
    if (list.FindContourAt(Tol, x, y) != nullptr) {
        return this;
    }
    // This call takes the original point, since DistanceToLayer does its own inverse transform.
    // With nothing near it returns its limit, twice the tolerance, and the comparison fails.
    if (DistanceToLayer(2.0f * Tol, X, Y) < Tol) {
        return this;
    }
    return nullptr;
}

// The answer never exceeds Limit, which therefore also means that nothing nearer was found.
float TQGS_SliceTreeSlice::DistanceToLayer(float Limit, float X, float Y)
{
    UpdateOutbox();
    if (!CurrentLayer) {
        return Limit;
    }
    const TOutbox& box = Display.Outbox;
    const TVector3f c = BoxGetCenter(box);
    const double halfDiagonal = 0.5 * std::hypot(static_cast<double>(box.Max.x) - box.Min.x,
                                                 static_cast<double>(box.Max.y) - box.Min.y);
    // Points outside a circle around the box are answered without looking at the lines. A 60 by 80
    // box has a half diagonal of 50, so with a limit of 2 anything 52 or more from the centre is
    // turned away.
    if (!(std::hypot(static_cast<double>(X) - c.x, static_cast<double>(Y) - c.y) < halfDiagonal + Limit)) {
        return Limit;
    }
    // The layer is held in the file's own frame: the point goes there, and
    // the distances found come back at the position's scale.
    TQGS_Position inverse;
    Display.Position.GetInverse(inverse);
    float x = X, y = Y;
    inverse.TransformPoint(x, y);
    const double scale = std::fabs(static_cast<double>(Display.Position.Scale));
    double best = Limit;
    const TQGS_GLSlice& layer = *CurrentLayer;
    for (int32_t h = 0; h < layer.HatchCount; ++h) {
        // Hatches are stored as pairs of points: line h uses entries 2h and 2h + 1.
        const TVector3f& a = layer.Hatches[static_cast<size_t>(2 * h)];
        const TVector3f& b = layer.Hatches[static_cast<size_t>(2 * h + 1)];
        best = std::min(best, QGS_PointSegmentDistance(x, y, a.x, a.y, b.x, b.y, 0.0001) * scale);
    }
    for (const TQGS_GLSliceRange& r : layer.Ranges) {
        // The contours share one vertex array, so pairs are formed inside each range and no false
        // segment joins two contours.
        for (int32_t i = 1; i < r.Count; ++i) {
            const TVector3f& a = layer.Vertices[static_cast<size_t>(r.First + i - 1)];
            const TVector3f& b = layer.Vertices[static_cast<size_t>(r.First + i)];
            best = std::min(best, QGS_PointSegmentDistance(x, y, a.x, a.y, b.x, b.y, 0.0001) * scale);
        }
    }
    return static_cast<float>(best);
}

// True only if the whole slice's box lies in the rectangle. The file's corners are transformed one
// by one, so a turned slice is judged by its turned box and not by the larger upright box around
// it.
bool TQGS_SliceTreeSlice::IsInRect(const TOutbox& Rect) const
{
    TQGS_SliceFile* f = GetSliceFile();
    if (f == nullptr) {
        return false;
    }
    TOutbox box;
    f->GetOutbox(box);
    const float corners[4][2] = {
        {box.Min.x, box.Min.y}, {box.Max.x, box.Max.y}, {box.Min.x, box.Max.y}, {box.Max.x, box.Min.y}};
    for (const auto& c : corners) {
        float x = c[0], y = c[1];
        Display.Position.TransformPoint(x, y);
        if (!(Rect.Min.x <= x && x <= Rect.Max.x && Rect.Min.y <= y && y <= Rect.Max.y)) {
            return false;
        }
    }
    return true;
}

// ---- TQGS_SliceTreeGroup ----

TQGS_SliceTreeGroup::TQGS_SliceTreeGroup(TQGS_SliceTree* ATree, TQGS_SliceTreeGroup* AParent, const std::string& AName)
    : ID(TInternalIDGenerator::NextID()), Name(AName), Tree(ATree), Parent(AParent)
{
}

// Rebuilds a group and everything below it. Subgroups are made through this same constructor, and
// slices go through AppendSlice, which writes to the tree's LayerMap, so that map must exist
// before the root group is loaded.
TQGS_SliceTreeGroup::TQGS_SliceTreeGroup(TQGS_SliceTree* ATree, TQGS_SliceTreeGroup* AParent,
                                         TQGS_SliceManager& Manager, const TXMLNode& Node)
    : ID(TInternalIDGenerator::NextID()), Tree(ATree), Parent(AParent)
{
    Name = Node.GetValue("name");
    for (const auto& child : Node.Children) {
        if (child->Name == "slicetreegroup") {
            Groups.push_back(std::make_unique<TQGS_SliceTreeGroup>(Tree, this, Manager, *child));
        } else if (child->Name == "slicetreefile") {
            TQGS_SliceManagerEntry* entry = Manager.FindEntryByUUIDString(child->GetValue("entryuuid"));
            if (entry == nullptr) {
                // A file the manager does not know is skipped without an error, and the next save
                // no longer contains it.
                continue;
            }
            AppendSlice(std::make_unique<TQGS_SliceTreeSlice>(this, *child, entry));
        }
    }
}

TQGS_SliceTreeGroup::~TQGS_SliceTreeGroup()
{
    // The contents go first, so that their entries leave the displayed tree before the entry of
    // the group they hang under.
    Groups.clear();
    Slices.clear();
    try {
        ReleaseTreeEntry();
    } catch (...) {
        TreeEntry = nullptr;
        WarnRelease("OnSliceGroupRemoveCallback");
    }
}

void TQGS_SliceTreeGroup::SaveToXML(TXMLNode& Node) const
{
    Node.SetChildValue("name", Name);
    for (const auto& g : Groups) {
        // The two element names written here are the ones the loading constructor looks for and
        // must match it.
        g->SaveToXML(*Node.AddChild("slicetreegroup"));
    }
    for (const auto& s : Slices) {
        s->SaveToXML(*Node.AddChild("slicetreefile"));
    }
}

void TQGS_SliceTreeGroup::ReleaseTreeEntry()
{
    if (TreeEntry == nullptr) {
        return;
    }
    TQuarVixModuleTreeEntry* e = TreeEntry;
    TreeEntry = nullptr;
    if (TQuarVixModuleTreeHandler* h = e->GetTreeHandler()) {
        h->RemoveEntry(e);
    }
}

// Takes ownership and merges the slice's layers into the tree's map right away. Position and z
// scale therefore have to be set before, as AddSlice and CopySlice do.
TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::AppendSlice(std::unique_ptr<TQGS_SliceTreeSlice> Slice)
{
    TQGS_SliceTreeSlice* s = Slice.get();
    s->Parent = this;
    Slices.push_back(std::move(Slice));
    if (Tree != nullptr) {
        s->AddToLayerMap(Tree->LayerMap);
    }
    return s;
}

TQGS_SliceTreeGroup* TQGS_SliceTreeGroup::AddGroup(const std::string& AName)
{
    Groups.push_back(std::make_unique<TQGS_SliceTreeGroup>(Tree, this, AName));
    return Groups.back().get();
}

TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::AddSlice(TQGS_SliceManagerEntry* AEntry, const std::string& AName,
                                                   const TQGS_Position* APosition)
{
    auto s = std::make_unique<TQGS_SliceTreeSlice>(this, AEntry);
    s->Name = AName;
    if (APosition != nullptr) {
        s->Display.Position.Assign(*APosition);
        // The slice was built with its default position, so its map needs a second build only when
        // the given one stretches it.
        if (std::fabs(APosition->ZScale - 1.0f) > Eps) {
            s->RebuildLayerMap();
        }
    }
    return AppendSlice(std::move(s));
}

// The copy shares the source's manager entry, holds its own reference to it and gets a new ID.
// Selection and the loaded layer are not taken over, so the copy shows no contours until a height
// is set.
TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::CopySlice(const TQGS_SliceTreeSlice& Source)
{
    auto s = std::make_unique<TQGS_SliceTreeSlice>(this, Source.ManagerEntry);
    s->Name = Source.Name;
    s->Comment = Source.Comment;
    s->Visible = Source.Visible;
    s->ShowOutbox = Source.ShowOutbox;
    s->ShowPoints = Source.ShowPoints;
    s->ShowPrehatch = Source.ShowPrehatch;
    s->Display.Assign(Source.Display);
    if (std::fabs(s->GetZScale() - 1.0f) > Eps) {
        s->RebuildLayerMap();
    }
    return AppendSlice(std::move(s));
}

bool TQGS_SliceTreeGroup::HasSliceNamed(const std::string& AName) const
{
    return std::any_of(Slices.begin(), Slices.end(), [&](const auto& s) { return s->Name == AName; });
}

bool TQGS_SliceTreeGroup::HasGroupNamed(const std::string& AName) const
{
    return std::any_of(Groups.begin(), Groups.end(), [&](const auto& g) { return g->Name == AName; });
}

// Puts the suffix before the extension and counts up while the name is taken in this group:
// "part.cli" with "_copy" becomes "part_copy.cli", then "part_copy1.cli".
TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::DuplicateSlice(TQGS_SliceTreeSlice& Source, const std::string& Suffix)
{
    std::string base, ext;
    SplitName(Source.Name, base, ext);
    std::string name = base + Suffix + ext;
    for (int32_t n = 1; HasSliceNamed(name); ++n) {
        name = base + Suffix + IntToStr(n) + ext;
    }
    const TOutbox box = Source.GetOutbox();
    TQGS_SliceTreeSlice* s = CopySlice(Source);
    s->Name = name;
    TQGS_Position move;
    // The copy is set beside the source, one unit beyond its width: a source from 10 to 30 moves
    // by 21, and the copy lies from 31 to 51.
    move.SetOffset(box.Max.x - box.Min.x + 1.0f, 0.0f);
    s->ApplyPosition(move);
    return s;
}

void TQGS_SliceTreeGroup::CopyContentsFrom(const TQGS_SliceTreeGroup& Source)
{
    for (const auto& s : Source.Slices) {
        CopySlice(*s);
    }
    for (const auto& g : Source.Groups) {
        AddGroup(g->Name)->CopyContentsFrom(*g);
    }
}

// A taken name gets "~" and a number: "Part", then "Part~1", "Part~2". The passed separator is
// ignored.
TQGS_SliceTreeGroup* TQGS_SliceTreeGroup::DuplicateGroup(const TQGS_SliceTreeGroup& Source,
                                                         const std::string& /*Separator*/)
{
    std::string name = Source.Name;
    for (int32_t n = 1; HasGroupNamed(name); ++n) {
        name = Source.Name + "~" + IntToStr(n);
    }
    // The source's lists are walked before the copy joins this group, so a
    // group duplicated into itself copies what it held.
    auto copy = std::make_unique<TQGS_SliceTreeGroup>(Tree, this, name);
    copy->CopyContentsFrom(Source);
    Groups.push_back(std::move(copy));
    return Groups.back().get();
}

// Searches this group's own list, not its subgroups, and hands ownership to the caller. The
// slice's Parent still points here until the caller sets a new one.
std::unique_ptr<TQGS_SliceTreeSlice> TQGS_SliceTreeGroup::DetachSlice(TQGS_SliceTreeSlice* Slice)
{
    for (auto it = Slices.begin(); it != Slices.end(); ++it) {
        if (it->get() == Slice) {
            std::unique_ptr<TQGS_SliceTreeSlice> s = std::move(*it);
            Slices.erase(it);
            return s;
        }
    }
    return nullptr;
}

std::unique_ptr<TQGS_SliceTreeGroup> TQGS_SliceTreeGroup::DetachGroup(TQGS_SliceTreeGroup* Group)
{
    for (auto it = Groups.begin(); it != Groups.end(); ++it) {
        if (it->get() == Group) {
            std::unique_ptr<TQGS_SliceTreeGroup> g = std::move(*it);
            Groups.erase(it);
            return g;
        }
    }
    return nullptr;
}

// The detached pointer is a temporary, so the slice is destroyed before this returns and the
// caller's pointer is no longer valid. RemoveGroup works the same way.
bool TQGS_SliceTreeGroup::RemoveSlice(TQGS_SliceTreeSlice* Slice) { return DetachSlice(Slice) != nullptr; }

bool TQGS_SliceTreeGroup::RemoveGroup(TQGS_SliceTreeGroup* Group) { return DetachGroup(Group) != nullptr; }

void TQGS_SliceTreeGroup::RemoveSelectedSlices()
{
    // Runs backwards, so erasing an element shifts only those already looked at. Groups that
    // become empty stay; RemoveEmptyGroups takes them away.
    for (size_t i = Slices.size(); i-- > 0;) {
        if (Slices[i]->Selected) {
            Slices.erase(Slices.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (const auto& g : Groups) {
        g->RemoveSelectedSlices();
    }
}

void TQGS_SliceTreeGroup::RemoveEmptyGroups()
{
    for (size_t i = Groups.size(); i-- > 0;) {
        // The subgroups are cleaned first, so a group that held nothing but empty groups is itself
        // empty by the time it is tested.
        Groups[i]->RemoveEmptyGroups();
        if (Groups[i]->Groups.empty() && Groups[i]->Slices.empty()) {
            Groups.erase(Groups.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// Empties the group but keeps the group itself and its tree entry.
void TQGS_SliceTreeGroup::Clear()
{
    while (!Slices.empty()) {
        Slices.pop_back();
    }
    while (!Groups.empty()) {
        Groups.back()->Clear();
        Groups.pop_back();
    }
}

// The group itself is part of the search, so asking the root for its own ID returns the root.
TQGS_SliceTreeGroup* TQGS_SliceTreeGroup::FindGroupByID(int32_t AID)
{
    if (ID == AID) {
        return this;
    }
    for (const auto& g : Groups) {
        if (TQGS_SliceTreeGroup* r = g->FindGroupByID(AID)) {
            return r;
        }
    }
    return nullptr;
}

TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::FindSliceByID(int32_t AID)
{
    for (const auto& s : Slices) {
        if (s->ID == AID) {
            return s.get();
        }
    }
    for (const auto& g : Groups) {
        if (TQGS_SliceTreeSlice* r = g->FindSliceByID(AID)) {
            return r;
        }
    }
    return nullptr;
}

// Walks up through the parents, starting with the group itself, so a group counts as being inside
// itself.
bool TQGS_SliceTreeGroup::IsInside(const TQGS_SliceTreeGroup* Group) const
{
    for (const TQGS_SliceTreeGroup* g = this; g != nullptr; g = g->Parent) {
        if (g == Group) {
            return true;
        }
    }
    return false;
}

void TQGS_SliceTreeGroup::MoveTo(TQGS_SliceTreeGroup* Target)
{
    // Moving a group into itself or below itself would cut the branch off the tree and leave it
    // owning itself, so it is refused with an exception. A group without a parent, such as the
    // root, stays where it is without one.
    if (Target == nullptr || Target->IsInside(this)) {
        throw Exception(GetText("SLICETREE_EXCEPTION_INVALIDDRAG"));
    }
    if (Parent == nullptr) {
        return;
    }
    std::unique_ptr<TQGS_SliceTreeGroup> self = Parent->DetachGroup(this);
    if (!self) {
        return;
    }
    ReleaseTreeEntry();
    Target->Groups.push_back(std::move(self));
    Parent = Target;
}

void TQGS_SliceTreeGroup::MoveSliceHere(int32_t SliceID)
{
    // The search starts at the root, so a slice from anywhere in the tree can be brought here;
    // without a tree only this branch is searched.
    TQGS_SliceTreeSlice* s = Tree != nullptr ? Tree->Root->FindSliceByID(SliceID) : FindSliceByID(SliceID);
    if (s != nullptr) {
        s->MoveToGroup(this);
    }
}

void TQGS_SliceTreeGroup::MoveGroupHere(int32_t GroupID)
{
    TQGS_SliceTreeGroup* g = Tree != nullptr ? Tree->Root->FindGroupByID(GroupID) : FindGroupByID(GroupID);
    // The same condition MoveTo refuses, tested here first so that such a drop does nothing
    // instead of throwing.
    if (g == nullptr || IsInside(g)) {
        return;
    }
    g->MoveTo(this);
}

TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::GetFirstSelectedSlice()
{
    for (const auto& s : Slices) {
        if (s->Selected) {
            return s.get();
        }
    }
    for (const auto& g : Groups) {
        if (TQGS_SliceTreeSlice* r = g->GetFirstSelectedSlice()) {
            return r;
        }
    }
    return nullptr;
}

int32_t TQGS_SliceTreeGroup::CountSelected() const
{
    int32_t n = 0;
    for (const auto& s : Slices) {
        n += s->Selected ? 1 : 0;
    }
    for (const auto& g : Groups) {
        n += g->CountSelected();
    }
    return n;
}

// Counts everything below the group but not the group itself: two slices and one subgroup holding
// three slices make 6.
int32_t TQGS_SliceTreeGroup::GetNodeCount() const
{
    int32_t n = GetGroupCount() + GetSliceCount();
    for (const auto& g : Groups) {
        n += g->GetNodeCount();
    }
    return n;
}

// Finds the deepest group that still holds the whole selection. N has to be the number selected
// below this group; a subgroup with the same count then holds all of it, and the search goes on
// inside.
TQGS_SliceTreeGroup* TQGS_SliceTreeGroup::FindSelectionGroup(int32_t N)
{
    TQGS_SliceTreeGroup* result = this;
    // With nothing selected, any subgroup would match a count of 0, so the search stops here.
    if (N <= 0) {
        return result;
    }
    for (const auto& g : Groups) {
        if (g->CountSelected() == N) {
            result = g->FindSelectionGroup(N);
        }
    }
    return result;
}

TOutbox TQGS_SliceTreeGroup::GetOutbox()
{
    TOutbox box = SliceTreeEmptyBox();
    for (const auto& s : Slices) {
        box = BoxUnion(box, s->GetOutbox());
    }
    for (const auto& g : Groups) {
        box = BoxUnion(box, g->GetOutbox());
    }
    return box;
}

TOutbox TQGS_SliceTreeGroup::GetSelectedOutbox()
{
    TOutbox box = SliceTreeEmptyBox();
    for (const auto& s : Slices) {
        if (s->Selected) {
            box = BoxUnion(box, s->GetOutbox());
        }
    }
    for (const auto& g : Groups) {
        box = BoxUnion(box, g->GetSelectedOutbox());
    }
    return box;
}

// Subgroups are listed before the group's own slices, which sets the order of the file list.
// SourceId lets a list item be traced back to its slice.
void TQGS_SliceTreeGroup::AddSelectedToFileList(TQGS_SliceFileList& List)
{
    for (const auto& g : Groups) {
        g->AddSelectedToFileList(List);
    }
    for (const auto& s : Slices) {
        if (s->Selected && s->ManagerEntry != nullptr) {
            List.AddEntry(s->ManagerEntry, s->Name, &s->Display.Position)->SourceId = s->ID;
        }
    }
}

void TQGS_SliceTreeGroup::SetAllSelected(bool Value)
{
    for (const auto& s : Slices) {
        s->Selected = Value;
    }
    for (const auto& g : Groups) {
        g->SetAllSelected(Value);
    }
}

namespace {

// Fn is copied for each subgroup, so a callback that counts or collects must do so through a
// reference. It must not add or remove slices or groups either, since the lists are being walked.
template <typename TFn>
void ForSlices(TQGS_SliceTreeGroup& G, bool OnlySelected, TFn Fn)
{
    for (const auto& s : G.Slices) {
        if (!OnlySelected || s->Selected) {
            Fn(*s);
        }
    }
    for (const auto& g : G.Groups) {
        ForSlices(*g, OnlySelected, Fn);
    }
}

} // namespace

void TQGS_SliceTreeGroup::SetColor(int32_t Color, bool OnlySelected)
{
    ForSlices(*this, OnlySelected, [Color](TQGS_SliceTreeSlice& S) { S.Display.Color = Color; });
}

void TQGS_SliceTreeGroup::SetShowPrehatch(bool Value, bool OnlySelected)
{
    ForSlices(*this, OnlySelected, [Value](TQGS_SliceTreeSlice& S) { S.ShowPrehatch = Value; });
}

void TQGS_SliceTreeGroup::SetShowPoints(bool Value, bool OnlySelected)
{
    ForSlices(*this, OnlySelected, [Value](TQGS_SliceTreeSlice& S) { S.ShowPoints = Value; });
}

void TQGS_SliceTreeGroup::SetShowOutbox(bool Value, bool OnlySelected)
{
    ForSlices(*this, OnlySelected, [Value](TQGS_SliceTreeSlice& S) { S.ShowOutbox = Value; });
}

// Each slice is handled by itself: an absolute move puts every selected slice's own bottom at Z
// and does not keep the height differences between them.
void TQGS_SliceTreeGroup::MoveZOfSelected(bool Relative, float Z)
{
    ForSlices(*this, true, [&](TQGS_SliceTreeSlice& S) { S.MoveZ(Relative, Z); });
}

void TQGS_SliceTreeGroup::SetZScaleOfSelected(bool Relative, float ZScale)
{
    ForSlices(*this, true, [&](TQGS_SliceTreeSlice& S) { S.SetZScale(Relative, ZScale); });
}

void TQGS_SliceTreeGroup::ApplyPositionToSelected(const TQGS_Position& APosition)
{
    ForSlices(*this, true, [&](TQGS_SliceTreeSlice& S) { S.ApplyPosition(APosition); });
}

// Progress is split in two: the group's own slices take the first half and its subgroups the
// second. With four slices the steps end at 25, 50, 75 and 100 percent of that half. Each pushed
// interval is closed by one call to done, and an empty list skips its loop, so there is no
// division by zero.
void TQGS_SliceTreeGroup::SetCurrentZ(bool Force, bool Flag, TObject* Calculation, TProgressHandler* Progress, float Z)
{
    const auto step = [Progress](size_t K, size_t N) {
        if (Progress != nullptr) {
            Progress->PushInterval(static_cast<float>((K + 1) * 100) / static_cast<float>(N));
        }
    };
    const auto done = [Progress] {
        if (Progress != nullptr) {
            Progress->PopInterval();
        }
    };
    if (Progress != nullptr) {
        Progress->PushInterval(50.0f);
    }
    for (size_t k = 0; k < Slices.size(); ++k) {
        step(k, Slices.size());
        Slices[k]->SetCurrentZ(Z, Force, Flag, Calculation, Progress);
        done();
    }
    done();
    if (Progress != nullptr) {
        Progress->PushInterval(100.0f);
    }
    for (size_t k = 0; k < Groups.size(); ++k) {
        step(k, Groups.size());
        Groups[k]->SetCurrentZ(Force, Flag, Calculation, Progress, Z);
        done();
    }
    done();
}

void TQGS_SliceTreeGroup::UpdatePrehatch(const TOutbox& View)
{
    for (const auto& g : Groups) {
        g->UpdatePrehatch(View);
    }
    for (const auto& s : Slices) {
        s->UpdatePrehatch(View);
    }
}

void TQGS_SliceTreeGroup::DrawSlices(const TQGS_Position* Extra) const
{
    for (const auto& g : Groups) {
        g->DrawSlices(Extra);
    }
    for (const auto& s : Slices) {
        s->Draw(Extra);
    }
}

// Own slices are asked before those in subgroups. DrawSlices draws them after the subgroups, so
// they lie on top there.
TQGS_SliceTreeSlice* TQGS_SliceTreeGroup::PickSlice(float X, float Y, float Tol)
{
    for (const auto& s : Slices) {
        if (TQGS_SliceTreeSlice* r = s->Pick(X, Y, Tol)) {
            return r;
        }
    }
    for (const auto& g : Groups) {
        if (TQGS_SliceTreeSlice* r = g->PickSlice(X, Y, Tol)) {
            return r;
        }
    }
    return nullptr;
}

// Only adds to the selection; slices outside the rectangle keep their state.
void TQGS_SliceTreeGroup::SelectInRect(const TOutbox& Rect)
{
    for (const auto& s : Slices) {
        if (s->IsInRect(Rect)) {
            s->Selected = true;
        }
    }
    for (const auto& g : Groups) {
        g->SelectInRect(Rect);
    }
}

// With Toggle, slices inside the rectangle flip and the others keep their state. Without it, the
// selection becomes exactly what lies inside.
void TQGS_SliceTreeGroup::SelectByRect(const TOutbox& Rect, bool Toggle)
{
    for (const auto& s : Slices) {
        if (Toggle) {
            if (s->IsInRect(Rect)) {
                s->Selected = !s->Selected;
            }
        } else {
            s->Selected = s->IsInRect(Rect);
        }
    }
    for (const auto& g : Groups) {
        g->SelectByRect(Rect, Toggle);
    }
}

// ---- TQGS_SliceTree ----

TQGS_SliceTree::TQGS_SliceTree()
    : Root(std::make_unique<TQGS_SliceTreeGroup>(this, nullptr, "")), ID(TInternalIDGenerator::NextID())
{
}

TQGS_SliceTree::TQGS_SliceTree(const TXMLNode& Node, TQGS_SliceManager& Manager)
    : PlatformSize{0.0f, 0.0f, 0.0f}
{
    // Made in the body and not in the initialiser list, because loading slices merge into this
    // tree's LayerMap, which has to be constructed by then. The node is used at once, so the XML
    // must contain a rootgroup.
    Root = std::make_unique<TQGS_SliceTreeGroup>(this, nullptr, Manager, *Node.FindChild("rootgroup", true));
    ID = TInternalIDGenerator::NextID();
}

// The groups are destroyed while the tree's other members still exist.
TQGS_SliceTree::~TQGS_SliceTree() { Root.reset(); }

void TQGS_SliceTree::SaveToXML(TXMLNode& Node) const { Root->SaveToXML(*Node.GetOrAddChild("rootgroup")); }

void TQGS_SliceTree::Clear() { Root->Clear(); }

bool TQGS_SliceTree::RemoveGroup(TQGS_SliceTreeGroup* Group)
{
    // The root has no parent and cannot be removed; Clear empties it instead.
    if (Group == nullptr || Group->Parent == nullptr) {
        return false;
    }
    return Group->Parent->RemoveGroup(Group);
}

bool TQGS_SliceTree::RemoveSlice(TQGS_SliceTreeSlice* Slice)
{
    if (Slice == nullptr) {
        return false;
    }
    // The slice is looked up by its ID from the root, so one that is not in this tree is refused.
    // Its ID is read first, so the pointer must still be valid.
    TQGS_SliceTreeSlice* found = Root->FindSliceByID(Slice->ID);
    if (found == nullptr || found->Parent == nullptr) {
        return false;
    }
    return found->Parent->RemoveSlice(found);
}

// Appending a slice only adds to the merged map, and removing, moving or stretching one does not
// touch it, so after such changes it is right again only once this has run.
void TQGS_SliceTree::RebuildLayerMap()
{
    LayerMap.Clear();
    const std::function<void(const TQGS_SliceTreeGroup&)> walk = [&](const TQGS_SliceTreeGroup& G) {
        for (const auto& g : G.Groups) {
            walk(*g);
        }
        for (const auto& s : G.Slices) {
            s->AddToLayerMap(LayerMap);
        }
    };
    walk(*Root);
}

int32_t TQGS_SliceTree::GetSelectedCount() const { return Root->CountSelected(); }
