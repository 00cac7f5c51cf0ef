/*
 * Arranges placed meshes in a tree of nested groups and gives each part its placement, properties,
 * picking, plane sections and XML form. A group owns its subgroups, while the parts are handed to
 * the tree through AppendPart and a group's Meshes list holds plain pointers to them, so a part
 * has to leave that list before the tree removes it. A part refers to a counted entry of the mesh
 * manager and places that mesh in the scene with its own Matrix. Box, centre, area, volume and
 * sections are derived from mesh and Matrix, so code that changes Matrix must also bring them up
 * to date. Colour, part number and triangle display are looked up from the part through its groups
 * to the root. Operations on a whole group gather the parts of its subtree first and then work on
 * that list.
 */
#include "mesh/model/Unit_QGM_MeshTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_IntMapRBTree.h"
#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "foundation/math/Unit_InternalIDGenerator.h"
#include "foundation/math/Unit_ViewPort.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// Throws instead of returning null, so callers can use the result without a check.
TQGM_MeshManager& Manager()
{
    TQGM_MeshManager* m = GlobalMeshManager;
    if (!m) {
        throw Exception("no mesh manager");
    }
    return *m;
}

// Own entry against the enclosing group's: the group's wins when the own one
// is missing, holds less (a lower Mode) or the group's has Mode 2.
const TPropertyEntry* Pick(const TPropertyEntry* Own, const TPropertyEntry* Inherited)
{
    if (Inherited && (!Own || Own->Mode < Inherited->Mode || Inherited->Mode == 2)) {
        return Inherited;
    }
    return Own;
}

// Resolves from the root downwards: the recursion settles the enclosing groups first, and their
// result then competes with this group's own entry. A Mode 2 entry high in the tree therefore
// beats everything below it. Returns null when no group on the way holds the kind.
const TPropertyEntry* ResolveGroup(const TQGM_MeshTreeGroup* G, int32_t Kind)
{
    if (!G) {
        return nullptr;
    }
    return Pick(G->Properties.FindEntryByKind(Kind), ResolveGroup(G->GetParent(), Kind));
}

// The part is the last step of the same contest. With Mode 1 on both part and group the part's
// entry is used; with Mode 2 on the group the group's is used, even against a Mode 2 entry of the
// part.
const TPropertyEntry* ResolvePart(const TQGM_MeshTreeMesh& P, int32_t Kind)
{
    return Pick(P.Properties.FindEntryByKind(Kind), ResolveGroup(P.GetGroup(), Kind));
}

TOutbox ZeroBox() { return TOutbox{}; }

// Inside-out extents, so that the first box added replaces them entirely. The value is no usable
// box until AddBox has run at least once, which is why GetBoundingBox handles a group without
// parts beforehand.
TOutbox EmptyUnionBox()
{
    const float big = std::numeric_limits<float>::max();
    TOutbox b{};
    b.Min = {big, big, big, 0.0f};
    b.Max = {-big, -big, -big, 0.0f};
    return b;
}

void AddBox(TOutbox& Into, const TOutbox& B)
{
    for (int a = 0; a < 3; ++a) {
        Into.Min[a] = std::min(Into.Min[a], B.Min[a]);
        Into.Max[a] = std::max(Into.Max[a], B.Max[a]);
    }
}

TVector3f BoxCentre(const TOutbox& B)
{
    return {(B.Min.x + B.Max.x) / 2.0f, (B.Min.y + B.Max.y) / 2.0f, (B.Min.z + B.Max.z) / 2.0f};
}

} // namespace

// ---- part ------------------------------------------------------------------------

TQGM_MeshTreeMesh::TQGM_MeshTreeMesh(TQGM_MeshTreeGroup* AGroup, TQGM_MeshManagerEntry* AEntry, const TUUID* AUUID,
                                     bool UpdateDerived, const TMMatrix* AMatrix)
    : Id(0), UUID(AUUID ? *AUUID : TUUID::CreateNew()), Group(AGroup), Entry(AEntry)
{
    // Has to come before the derived values and AddRef, which both go through Entry.
    if (!Entry) {
        throw Exception("invalid mesh manager entry");
    }
    DisplayMatrix = TMMatrix::Create();
    SavedMatrix = TMMatrix::Create();
    Id = TInternalIDGenerator::NextID();
    Matrix = AMatrix ? TMMatrix::CreateCopy(*AMatrix) : TMMatrix::Create();
    // Callers pass false when the final matrix is not known yet or the values are copied from
    // another part; they must then fill in the box, area and volume themselves.
    if (UpdateDerived) {
        UpdateAreaAndVolume();
        UpdateBoundingBox();
    }
    // Balanced by the Release in the destructor.
    Entry->AddRef();
    if (TQGM_MeshTree* t = GetTree()) {
        UpdateSections(t->GetCullingOptions());
    }
}

TQGM_MeshTreeMesh::~TQGM_MeshTreeMesh()
{
    ReleaseTreeEntry();
    Entry->Release();
}

TQGM_VirtualMesh* TQGM_MeshTreeMesh::GetMesh() const
{
    return Entry->GetMesh();
}

uint32_t TQGM_MeshTreeMesh::GetColor() const
{
    auto* e = static_cast<const TPropertyEntryColor*>(ResolvePart(*this, PROPERTYKIND_COLOR));
    return e ? e->Value : MESHTREE_DEFAULTCOLOR;
}

int32_t TQGM_MeshTreeMesh::GetPartNumber() const
{
    auto* e = static_cast<const TPropertyEntryPartNumber*>(ResolvePart(*this, PROPERTYKIND_PARTNUMBER));
    return e ? e->Value : 0;
}

bool TQGM_MeshTreeMesh::GetShowTriangleMesh() const
{
    auto* e = static_cast<const TPropertyEntryShowTriangleMesh*>(ResolvePart(*this, PROPERTYKIND_SHOWTRIANGLEMESH));
    return e ? e->Value : false;
}

// Writes into the entry that the lookup picks. When that entry belongs to a group, the new value
// shows on the other parts that resolve to it as well. Without any entry the call has no effect.
void TQGM_MeshTreeMesh::SetShowTriangleMesh(bool Value)
{
    auto* e = static_cast<const TPropertyEntryShowTriangleMesh*>(ResolvePart(*this, PROPERTYKIND_SHOWTRIANGLEMESH));
    if (e) {
        const_cast<TPropertyEntryShowTriangleMesh*>(e)->Value = Value;
    }
}

// While sections are limited to selected parts, a part that becomes selected needs its sections
// computed at this moment, from its current Matrix and BoundingBox.
void TQGM_MeshTreeMesh::SetSelected(bool Value)
{
    Selected = Value;
    TQGM_MeshTree* t = GetTree();
    if (Value && t && t->GetCullingOptions().OnlySelected == 1) {
        if (!Sections) {
            Sections = std::make_unique<TIntersections>();
        }
        Sections->Clear();
        Sections->IntersectAxisPlanes(*GetMesh(), Matrix.get(), true, BoundingBox, t->GetCullingOptions());
    }
}

// Recomputes the box from the mesh under the current Matrix and takes the centre from it. Needed
// after any change of Matrix that is not a pure translation; for those, MoveBoundingBox is enough.
// DisplayMatrix is reset on the way.
void TQGM_MeshTreeMesh::UpdateBoundingBox()
{
    GetMesh()->GetBoundingBox(Matrix.get(), BoundingBox);
    const TVector3f c = BoxCentre(BoundingBox);
    Centre = TMVector(c);
    DisplayMatrix->SetIdentity();
}

void TQGM_MeshTreeMesh::UpdateAreaAndVolume()
{
    GetMesh()->GetVolumeAndArea(Volume, Area, Matrix.get());
}

// Shifts box and centre without visiting the mesh: an x range of 0 to 10 moved by 5 becomes 5 to
// 15. Matrix is left alone, so a caller must have moved it by the same amount, as Translate does.
void TQGM_MeshTreeMesh::MoveBoundingBox(float X, float Y, float Z)
{
    BoundingBox.Min.x += X;
    BoundingBox.Min.y += Y;
    BoundingBox.Min.z += Z;
    BoundingBox.Max.x += X;
    BoundingBox.Max.y += Y;
    BoundingBox.Max.z += Z;
    Centre.Add(TMVector(X, Y, Z));
    if (TQGM_MeshTree* t = GetTree()) {
        t->SetModified();
    }
}

// A translation changes neither the size of the box nor area or volume, so shifting the box
// replaces a pass over the mesh.
void TQGM_MeshTreeMesh::Translate(float X, float Y, float Z)
{
    Matrix->MultiplyLeft(*TMMatrix::CreateTranslationXYZ(X, Y, Z));
    MoveBoundingBox(X, Y, Z);
}

TOutbox TQGM_MeshTreeMesh::GetBoundingBoxGrown(float Margin) const
{
    TOutbox b = BoundingBox;
    for (int a = 0; a < 3; ++a) {
        b.Min[a] -= Margin;
        b.Max[a] += Margin;
    }
    return b;
}

// 1 asks for selected and 2 for visible; any other number answers true.
bool TQGM_MeshTreeMesh::GetState(int32_t Which) const
{
    if (Which == 1) {
        return Selected;
    }
    if (Which == 2) {
        return Visible;
    }
    return true;
}

TQGM_MeshTree* TQGM_MeshTreeMesh::GetTree() const
{
    return Group ? Group->GetTree() : nullptr;
}

TModuleOptionHandler& TQGM_MeshTreeMesh::GetModuleOptions()
{
    if (!ModuleOptions) {
        ModuleOptions = std::make_unique<TModuleOptionHandler>();
    }
    return *ModuleOptions;
}

// A part whose mesh does not come from a file counts as changed at all times. Otherwise just the
// placement is compared with the one last saved or loaded, with a tolerance of 0.001 against
// rounding; a new name or colour does not count.
bool TQGM_MeshTreeMesh::IsChangedSinceSave() const
{
    if (!Entry->IsFromFile()) {
        return true;
    }
    return Matrix->DistanceTo(*SavedMatrix) > 0.001f;
}

// Changes the group lists and the back pointer, not the ownership, which stays with the tree. A
// null target leaves the part where it is. Moving a part to the group it is already in puts it at
// the end of the list.
void TQGM_MeshTreeMesh::MoveToGroup(TQGM_MeshTreeGroup* NewGroup)
{
    if (!NewGroup) {
        return;
    }
    ReleaseTreeEntry();
    if (Group) {
        auto& list = Group->Meshes;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    NewGroup->Meshes.push_back(this);
    Group = NewGroup;
}

// Mesh coordinates know nothing of the part's placement, so a scene ray has to go through the
// inverse of Matrix before it is tested against the mesh.
std::unique_ptr<TMRay> TQGM_MeshTreeMesh::RayToLocal(const TMRay& Ray) const
{
    return Matrix->GetInverse()->TransformRay(Ray);
}

// The box is in scene coordinates and is tested with the original ray; a miss spares both the
// matrix inversion and the search through the mesh. On such a miss Distance keeps its old value
// and CornerNode is null.
TMeshFace* TQGM_MeshTreeMesh::RayHitFace(const TMRay& Ray, double& Distance, TMeshNode*& CornerNode)
{
    CornerNode = nullptr;
    float t = 0.0f;
    if (!Ray.IntersectOutbox(BoundingBox, t)) {
        return nullptr;
    }
    std::unique_ptr<TMRay> local = RayToLocal(Ray);
    return GetMesh()->PickFace(*local, Distance, CornerNode, false, nullptr);
}

bool TQGM_MeshTreeMesh::RayHitTest(const TMRay& Ray, float& First, float& Second)
{
    float t = 0.0f;
    if (!Ray.IntersectOutbox(BoundingBox, t)) {
        return false;
    }
    std::unique_ptr<TMRay> local = RayToLocal(Ray);
    return GetMesh()->GetNearestHits(*local, First, Second);
}

// Tests the eight corners of the box of a selected part. Distance is only ever lowered, so the
// caller must preset it, and can pass the same variable through several parts to keep the nearest
// hit.
bool TQGM_MeshTreeMesh::HitCornerHandles(int32_t X, int32_t Y, float& Distance, const TViewPort& ViewPort,
                                         const TMRay& Ray)
{
    if (!Selected) {
        return false;
    }
    float size[3];
    for (int a = 0; a < 3; ++a) {
        size[a] = BoundingBox.Max[a] - BoundingBox.Min[a];
    }
    bool hit = false;
    for (int k = 0; k < 8; ++k) {
        // The bits of k choose the low or high side per axis: k = 5 gives 1, 0, 1, the corner at
        // Max.x, Min.y, Max.z.
        const int c[3] = {k & 1, (k >> 1) & 1, (k >> 2) & 1};
        TOutbox handle{};
        TVector3f corner{};
        for (int a = 0; a < 3; ++a) {
            // The handle is a box around the corner, 0.3 of the part's size long, reaching 0.1
            // outwards and 0.2 inwards. For a range of 0 to 10 the low handle spans -1 to 2 and
            // the high one 8 to 11.
            const float f1 = c[a] ? 0.8f : -0.1f;
            const float f2 = c[a] ? 1.1f : 0.2f;
            handle.Min[a] = BoundingBox.Min[a] + f1 * size[a];
            handle.Max[a] = BoundingBox.Min[a] + f2 * size[a];
            corner[a] = BoundingBox.Min[a] + static_cast<float>(c[a]) * size[a];
        }
        float t = 0.0f;
        if (!Ray.IntersectOutbox(handle, t)) {
            continue;
        }
        const TWindowPoint p = ViewPort.ProjectToWindow(corner.x, corner.y, corner.z);
        // Handles grow with the part, so hitting one is not enough: the cursor must also be less
        // than 10 window units from the projected corner in both directions. The subtraction is
        // done in 64 bits so that extreme coordinates cannot overflow.
        if (std::abs(static_cast<int64_t>(p.X) - X) < 10 && std::abs(static_cast<int64_t>(p.Y) - Y) < 10) {
            hit = true;
            Distance = std::min(Distance, t);
        }
    }
    return hit;
}

// OnlySelected 0 gives sections to any part, 1 to selected parts; with other values, or an
// unselected part under 1, the sections are dropped and their memory freed. BoundingBox must be
// current, since it decides which planes cut the part.
void TQGM_MeshTreeMesh::UpdateSections(const TQGM_CullingOptions& Options)
{
    if (Options.OnlySelected == 0 || (Options.OnlySelected == 1 && Selected)) {
        if (!Sections) {
            Sections = std::make_unique<TIntersections>();
        }
        Sections->IntersectAxisPlanes(*GetMesh(), Matrix.get(), true, BoundingBox, Options);
    } else {
        Sections.reset();
    }
}

bool TQGM_MeshTreeMesh::PickSection(const TMRay& Ray, TVector3f& Point)
{
    if (!Sections) {
        Sections = std::make_unique<TIntersections>();
    }
    return Sections->PickSection(Ray, Point);
}

// The member is cleared before the handler is called, so a second release, even one reached during
// the removal, finds nothing to do. An entry without a handler is merely forgotten.
void TQGM_MeshTreeMesh::ReleaseTreeEntry()
{
    if (TreeEntry) {
        TQuarVixTreeEntry* e = TreeEntry;
        TreeEntry = nullptr;
        if (e->GetHandler()) {
            e->GetHandler()->RemoveEntry(e);
        }
    }
}

// Valid only when this part has the same mesh and the same Matrix as Source, since nothing is
// recomputed.
void TQGM_MeshTreeMesh::CopyDerived(const TQGM_MeshTreeMesh& Source)
{
    BoundingBox = Source.BoundingBox;
    Centre = Source.Centre;
    Area = Source.Area;
    Volume = Source.Volume;
}

// The colour and triangle display written are the resolved ones, so a value inherited from a group
// is stored with the part and becomes its own entry on loading. The part number is taken from the
// part's own entry alone.
void TQGM_MeshTreeMesh::SaveToXML(TXMLNode& Node, TObject* Context)
{
    Node.SetValue("meshentry", Entry->GetUUID().GetAsString(), true);
    Node.SetValue("name", Name, true);
    Node.SetValue("uuid", UUID.GetAsString(), true);
    Node.SetValue("matrix", Matrix->GetAsText(), true);
    Node.SetIntValue("selected", Selected ? 1 : 0);
    Node.SetFloatValue("minx", BoundingBox.Min.x);
    Node.SetFloatValue("miny", BoundingBox.Min.y);
    Node.SetFloatValue("minz", BoundingBox.Min.z);
    Node.SetFloatValue("maxx", BoundingBox.Max.x);
    Node.SetFloatValue("maxy", BoundingBox.Max.y);
    Node.SetFloatValue("maxz", BoundingBox.Max.z);
    Node.SetIntValue("color", static_cast<int32_t>(GetColor()));
    Node.SetFloatValue("area", Area);
    Node.SetFloatValue("volume", Volume);
    Node.SetIntValue("visible", Visible ? 1 : 0);
    if (ModuleOptions) {
        ModuleOptions->SaveToXML(*Node.GetOrAddChild("moduleoptions"), Context);
    }
    if (ResolvePart(*this, PROPERTYKIND_SHOWTRIANGLEMESH)) {
        Node.SetIntValue("showtrianglemesh", GetShowTriangleMesh() ? 1 : 0);
    }
    if (auto* pn = Properties.FindPartNumber()) {
        Node.SetIntValue("partnumber", pn->Value);
    }
    // From here on IsChangedSinceSave measures against the placement just written.
    SavedMatrix->Assign(*Matrix);
}

// Entry is not read here; it must already be the one named by the node, as the group's LoadFromXML
// arranges. The saved box, area and volume are ignored and computed afresh. A node without a uuid
// keeps the one from construction, and one without a matrix gets the identity.
void TQGM_MeshTreeMesh::LoadFromXML(const TXMLNode& Node, TObject* Context)
{
    if (const TXMLNode* u = Node.FindChild("uuid", false)) {
        UUID.SetAsString(u->Value);
    }
    if (const TXMLNode* m = Node.FindChild("matrix", false)) {
        Matrix->SetAsText(m->Value);
    } else {
        Matrix->SetIdentity();
    }
    Selected = Node.GetIntValue("selected") != 0;
    static_cast<TPropertyEntryColor*>(Properties.CreateEntryOfKind(PROPERTYKIND_COLOR))->Value =
        static_cast<uint32_t>(Node.GetIntValue("color"));
    Visible = Node.GetIntValue("visible") != 0;
    if (const TXMLNode* mo = Node.FindChild("moduleoptions", false)) {
        TModuleOptionMeshContainer container;
        // The container offers the module options this one part under its UUID and placement, so
        // both must have been read before this step.
        container.AddEntry(UUID, Entry, *Matrix);
        GetModuleOptions().LoadFromXML(*mo, Context, &container);
    }
    static_cast<TPropertyEntryShowTriangleMesh*>(Properties.CreateEntryOfKind(PROPERTYKIND_SHOWTRIANGLEMESH))->Value =
        Node.GetIntValueDef("showtrianglemesh", 0) != 0;
    Properties.CreateEntryOfKind(PROPERTYKIND_PARTNUMBER);
    Properties.FindPartNumber()->Value = Node.GetIntValueDef("partnumber", 0);
    UpdateBoundingBox();
    UpdateAreaAndVolume();
    // Comes after UpdateBoundingBox because the sections are limited to planes inside the box.
    if (TQGM_MeshTree* t = GetTree()) {
        UpdateSections(t->GetCullingOptions());
    }
    SavedMatrix->Assign(*Matrix);
}

// ---- group -----------------------------------------------------------------------

TQGM_MeshTreeGroup::TQGM_MeshTreeGroup(TQGM_MeshTree* ATree, TQGM_MeshTreeGroup* AParent)
    : Parent(AParent), Id(TInternalIDGenerator::NextID()), Tree(ATree)
{
}

// The parts and subgroups are taken down while Tree is still usable, since the subgroups'
// destructors also call RemovePart; the tree must therefore outlive its groups. A part is popped
// from the list before the tree removes it. Clearing Groups explicitly releases the children's
// tree entries before this group's own.
TQGM_MeshTreeGroup::~TQGM_MeshTreeGroup()
{
    while (!Meshes.empty()) {
        TQGM_MeshTreeMesh* p = Meshes.back();
        Meshes.pop_back();
        Tree->RemovePart(p);
    }
    Groups.clear();
    ReleaseTreeEntry();
}

// The returned pointer stays valid when more groups are added, because the vector holds pointers
// to the groups and not the groups themselves. Names are not checked for duplicates here.
TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::AddGroup(const std::string& AName)
{
    Groups.push_back(std::make_unique<TQGM_MeshTreeGroup>(Tree, this));
    Groups.back()->Name = AName;
    Tree->SetModified();
    return Groups.back().get();
}

// The tree takes ownership and the group keeps the plain pointer. A null entry makes the
// constructor throw before either list has changed. With UpdateDerived false the caller has to
// supply the derived values afterwards.
TQGM_MeshTreeMesh* TQGM_MeshTreeGroup::AddMesh(TQGM_MeshManagerEntry* AEntry, const std::string& AName,
                                               uint32_t Colour, bool UpdateDerived, const TUUID* AUUID,
                                               const TMMatrix* AMatrix)
{
    TQGM_MeshTreeMesh* p =
        Tree->AppendPart(std::make_unique<TQGM_MeshTreeMesh>(this, AEntry, AUUID, UpdateDerived, AMatrix));
    Meshes.push_back(p);
    p->Name = AName;
    static_cast<TPropertyEntryColor*>(p->Properties.CreateEntryOfKind(PROPERTYKIND_COLOR))->Value = Colour;
    p->Properties.CreateEntryOfKind(PROPERTYKIND_SHOWTRIANGLEMESH);
    p->Properties.CreateEntryOfKind(PROPERTYKIND_PARTNUMBER);
    p->Properties.FindPartNumber()->Value = Tree->NextPartNumber();
    return p;
}

// Looks in this group's own list, not in subgroups. The pointer is taken out of the list before
// the tree removes the part, and the caller should not use Part after a true result.
bool TQGM_MeshTreeGroup::RemoveMesh(TQGM_MeshTreeMesh* Part)
{
    Tree->SetModified();
    for (size_t i = Meshes.size(); i-- > 0;) {
        if (Meshes[i] == Part) {
            Part->SetSelected(false);
            Meshes.erase(Meshes.begin() + static_cast<std::ptrdiff_t>(i));
            Tree->RemovePart(Part);
            return true;
        }
    }
    return false;
}

// Erasing the owning pointer destroys the group with all its subgroups and parts. Only direct
// children are found.
bool TQGM_MeshTreeGroup::RemoveGroup(TQGM_MeshTreeGroup* AGroup)
{
    Tree->SetModified();
    for (size_t i = 0; i < Groups.size(); ++i) {
        if (Groups[i].get() == AGroup) {
            Groups.erase(Groups.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

uint32_t TQGM_MeshTreeGroup::GetColor() const
{
    auto* e = static_cast<const TPropertyEntryColor*>(ResolveGroup(this, PROPERTYKIND_COLOR));
    return e ? e->Value : MESHTREE_DEFAULTCOLOR;
}

// Combines the parts with the states of the subgroups. A group without parts anywhere below it
// gives gvsNone, which adds nothing to its parent's state, so empty groups do not turn a visible
// parent into a mixed one.
TGroupVisibleState TQGM_MeshTreeGroup::GetVisibleState() const
{
    bool anyVisible = false, anyHidden = false;
    for (const TQGM_MeshTreeMesh* p : Meshes) {
        (p->Visible ? anyVisible : anyHidden) = true;
        if (anyVisible && anyHidden) {
            break;
        }
    }
    for (const auto& g : Groups) {
        const TGroupVisibleState s = g->GetVisibleState();
        if (s == gvsVisible || s == gvsMixed) anyVisible = true;
        if (s == gvsHidden || s == gvsMixed) anyHidden = true;
    }
    if (anyVisible && anyHidden) return gvsMixed;
    if (anyVisible) return gvsVisible;
    if (anyHidden) return gvsHidden;
    return gvsNone;
}

// 1 shows and 2 hides all parts of the subtree; other modes are ignored.
void TQGM_MeshTreeGroup::SetVisible(int32_t Mode)
{
    if (Mode != 1 && Mode != 2) {
        return;
    }
    std::vector<TQGM_MeshTreeMesh*> all;
    CollectMeshes(all);
    for (TQGM_MeshTreeMesh* p : all) {
        p->Visible = Mode == 1;
    }
}

void TQGM_MeshTreeGroup::SetSelected(bool Value)
{
    std::vector<TQGM_MeshTreeMesh*> all;
    CollectMeshes(all);
    for (TQGM_MeshTreeMesh* p : all) {
        p->SetSelected(Value);
    }
}

int32_t TQGM_MeshTreeGroup::CountSelected() const
{
    std::vector<TQGM_MeshTreeMesh*> all;
    CollectMeshes(all);
    return static_cast<int32_t>(std::count_if(all.begin(), all.end(), [](auto* p) { return p->Selected; }));
}

// A group counts as within itself, which is what lets the move and dissolve checks reject a group
// as its own target.
bool TQGM_MeshTreeGroup::IsWithin(const TQGM_MeshTreeGroup* AGroup) const
{
    for (const TQGM_MeshTreeGroup* g = this; g; g = g->Parent) {
        if (g == AGroup) {
            return true;
        }
    }
    return false;
}

TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::FindGroupById(int32_t AId)
{
    if (Id == AId) {
        return this;
    }
    for (const auto& g : Groups) {
        if (TQGM_MeshTreeGroup* r = g->FindGroupById(AId)) {
            return r;
        }
    }
    return nullptr;
}

TQGM_MeshTreeMesh* TQGM_MeshTreeGroup::FindMeshById(int32_t AId) const
{
    for (TQGM_MeshTreeMesh* p : Meshes) {
        if (p->Id == AId) {
            return p;
        }
    }
    for (const auto& g : Groups) {
        if (TQGM_MeshTreeMesh* r = g->FindMeshById(AId)) {
            return r;
        }
    }
    return nullptr;
}

TQGM_MeshTreeMesh* TQGM_MeshTreeGroup::MoveMeshHere(int32_t PartId)
{
    TQGM_MeshTreeMesh* p = Tree->GetRoot()->FindMeshById(PartId);
    if (p) {
        p->MoveToGroup(this);
    }
    return p;
}

// Tests beforehand what MoveGroup would throw on: a group cannot go into itself or its own
// subtree, and the root cannot move. The caller gets false instead of an exception.
bool TQGM_MeshTreeGroup::MoveGroupHere(int32_t GroupId)
{
    TQGM_MeshTreeGroup* g = Tree->GetRoot()->FindGroupById(GroupId);
    if (!g) {
        return false;
    }
    if (IsWithin(g) || !g->Parent) {
        return false;
    }
    g->MoveGroup(this);
    return true;
}

void TQGM_MeshTreeGroup::MoveGroup(TQGM_MeshTreeGroup* NewParent)
{
    if (!NewParent || NewParent->IsWithin(this) || !Parent) {
        throw Exception(GetText("MESHTREE_EXCEPTION_INVALIDDRAG"));
    }
    auto& siblings = Parent->Groups;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& g) { return g.get() == this; });
    if (it == siblings.end()) {
        throw Exception(GetText("MESHTREE_EXCEPTION_INVALIDDRAG"));
    }
    // The owning pointer has to be moved out before the erase; otherwise the erase would destroy
    // this group while its own method is still running.
    std::unique_ptr<TQGM_MeshTreeGroup> self = std::move(*it);
    siblings.erase(it);
    ReleaseTreeEntry();
    NewParent->Groups.push_back(std::move(self));
    Parent = NewParent;
    Tree->SetModified();
}

// Copies a part into this group, with IdMap optionally exchanging its mesh: it maps the id of the
// source's entry to the id of the replacement. An id that is missing from the map, or whose target
// the manager does not know, falls back to the source's mesh.
TQGM_MeshTreeMesh* TQGM_MeshTreeGroup::CopyPart(const TQGM_MeshTreeMesh& Source, const TIntMapRBTree* IdMap,
                                                bool MoveToOrigin)
{
    TQGM_MeshManagerEntry* entry = Source.Entry;
    bool mapped = false;
    if (IdMap) {
        int32_t target = 0;
        if (const_cast<TIntMapRBTree*>(IdMap)->TryGetValue(Source.Entry->GetId(), target)) {
            if (TQGM_MeshManagerEntry* e = Manager().GetEntryById(target)) {
                entry = e;
                mapped = true;
            }
        }
    }
    auto part = std::make_unique<TQGM_MeshTreeMesh>(this, entry, nullptr, false, nullptr);
    part->Name = Source.Name;
    // A replaced mesh keeps the matrix from construction, as the source's placement is applied
    // only to the source's own mesh.
    if (!mapped) {
        part->Matrix->Assign(*Source.Matrix);
    }
    part->DisplayMatrix->Assign(*Source.DisplayMatrix);
    // Without a map, mesh and matrix equal the source's and the derived values can be copied; with
    // one they are computed from the mesh now in use.
    if (IdMap) {
        part->UpdateBoundingBox();
        part->UpdateAreaAndVolume();
    } else {
        part->CopyDerived(Source);
        part->Properties.AssignFrom(Source.Properties);
    }
    // Set after the properties are copied, so the copy gets a new number in place of the source's.
    part->Properties.CreateEntryOfKind(PROPERTYKIND_PARTNUMBER);
    part->Properties.FindPartNumber()->Value = Tree->NextPartNumber();
    TQGM_MeshTreeMesh* p = Tree->AppendPart(std::move(part));
    Meshes.push_back(p);
    // Needs the box from above: a minimum of (5, 2, 0) leads to a move by (-5, -2, 0), which puts
    // the minimum at the origin.
    if (MoveToOrigin) {
        p->Translate(-p->BoundingBox.Min.x, -p->BoundingBox.Min.y, -p->BoundingBox.Min.z);
    }
    return p;
}

// Finds a name free among this group's direct children by numbering: if "A" and "A~1" are taken,
// the copy is called "A~2". The number is appended to the source's name, so suffixes do not pile
// up within the loop.
TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::CopyGroupInto(const TQGM_MeshTreeGroup& Source, const TIntMapRBTree* IdMap,
                                                      bool MoveToOrigin)
{
    auto taken = [&](const std::string& N) {
        return std::any_of(Groups.begin(), Groups.end(), [&](const auto& g) { return g->Name == N; });
    };
    std::string name = Source.Name;
    for (int32_t n = 1; taken(name); ++n) {
        name = Source.Name + "~" + IntToStr(n);
    }
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;
    if (MoveToOrigin) {
        // One offset is taken from the box of the whole source and used for all its parts, so they
        // keep their positions relative to one another. A source without parts has a zero box and
        // so a zero offset.
        const TOutbox b = Source.GetBoundingBox();
        dx = -b.Min.x;
        dy = -b.Min.y;
        dz = -b.Min.z;
    }
    TQGM_MeshTreeGroup* g = AddGroup(name);
    g->CopyGroupContents(Source, IdMap, dx, dy, dz);
    Tree->SetModified();
    return g;
}

// Part copies are made with MoveToOrigin false and then shifted by the common offset; moving them
// to the origin singly would stack them on top of each other.
void TQGM_MeshTreeGroup::CopyGroupContents(const TQGM_MeshTreeGroup& Source, const TIntMapRBTree* IdMap, float DX,
                                           float DY, float DZ)
{
    for (const TQGM_MeshTreeMesh* p : Source.Meshes) {
        CopyPart(*p, IdMap, false)->Translate(DX, DY, DZ);
    }
    for (const auto& sg : Source.Groups) {
        AddGroup(sg->Name)->CopyGroupContents(*sg, IdMap, DX, DY, DZ);
    }
}

// Hands all parts of the subtree to Target, or to the parent when Target is null, and then deletes
// the group. The root cannot be dissolved. Parts are taken from the back, so A, B, C arrive as C,
// B, A.
void TQGM_MeshTreeGroup::Dissolve(TQGM_MeshTreeGroup* Target)
{
    if (!Parent) {
        return;
    }
    if (!Target) {
        Target = Parent;
    }
    if (Target->IsWithin(this)) {
        return; // the parts would leave with this group
    }
    while (!Meshes.empty()) {
        Meshes.back()->MoveToGroup(Target);
    }
    // The loop ends because a dissolved child removes itself from Groups. Its own check cannot
    // stop it: a Target outside this group is also outside the child.
    while (!Groups.empty()) {
        Groups.back()->Dissolve(Target);
    }
    // Tree is copied to a local because the members are gone once RemoveGroup returns.
    TQGM_MeshTree* tree = Tree;
    Parent->RemoveGroup(this); // frees this group
    tree->SetModified();
}

// Runs backwards because RemoveMesh erases from Meshes: the parts that shift have been visited
// already. Groups that become empty stay until RemoveEmptyGroups is called.
void TQGM_MeshTreeGroup::RemoveMatching(const std::function<bool(const TQGM_MeshTreeMesh&)>& Match)
{
    for (size_t i = Meshes.size(); i-- > 0;) {
        if (Match(*Meshes[i])) {
            RemoveMesh(Meshes[i]);
        }
    }
    for (const auto& g : Groups) {
        g->RemoveMatching(Match);
    }
}

void TQGM_MeshTreeGroup::RemoveSelectedMeshes()
{
    RemoveMatching([](const TQGM_MeshTreeMesh& p) { return p.Selected; });
}

void TQGM_MeshTreeGroup::RemoveTaggedMeshes()
{
    RemoveMatching([](const TQGM_MeshTreeMesh& p) { return p.Tag != 0; });
}

// Children are cleaned before they are tested, so a chain of groups that hold nothing but each
// other disappears in one call. The group it is called on stays, even when empty.
void TQGM_MeshTreeGroup::RemoveEmptyGroups()
{
    for (size_t i = Groups.size(); i-- > 0;) {
        Groups[i]->RemoveEmptyGroups();
        if (Groups[i]->Meshes.empty() && Groups[i]->Groups.empty()) {
            Groups.erase(Groups.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    Tree->SetModified();
}

// Climbs to the root and keeps overwriting the result, so the outermost locked group wins, not the
// nearest. The group itself counts; null means nothing on the way is locked.
TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::GetLockedAncestor()
{
    TQGM_MeshTreeGroup* r = nullptr;
    for (TQGM_MeshTreeGroup* g = this; g; g = g->Parent) {
        if (g->Locked) {
            r = g;
        }
    }
    return r;
}

// Stops at the first locked group on a branch, so locked groups nested inside it are not listed. A
// lock on the root is passed over and the search goes on below it.
void TQGM_MeshTreeGroup::CollectLockedGroups(std::vector<TQGM_MeshTreeGroup*>& List)
{
    if (Locked && Parent) {
        List.push_back(this);
        return;
    }
    for (const auto& g : Groups) {
        g->CollectLockedGroups(List);
    }
}

// Finds the deepest group that holds the whole selection. A selected part directly in this group
// ends the descent, as do selections in two or more subgroups; with exactly one such subgroup the
// search continues there. With nothing selected the result is this group.
TQGM_MeshTreeGroup* TQGM_MeshTreeGroup::FindSelectionGroup()
{
    for (TQGM_MeshTreeMesh* p : Meshes) {
        if (p->Selected) {
            return this;
        }
    }
    TQGM_MeshTreeGroup* only = nullptr;
    int32_t n = 0;
    for (const auto& g : Groups) {
        if (g->CountSelected() > 0) {
            only = g.get();
            ++n;
        }
    }
    return n == 1 ? only->FindSelectionGroup() : this;
}

// Hidden parts count too. Without parts the result is a zero box, not the inside-out start value.
TOutbox TQGM_MeshTreeGroup::GetBoundingBox() const
{
    std::vector<TQGM_MeshTreeMesh*> all;
    CollectMeshes(all);
    if (all.empty()) {
        return ZeroBox();
    }
    TOutbox b = EmptyUnionBox();
    for (const TQGM_MeshTreeMesh* p : all) {
        AddBox(b, p->BoundingBox);
    }
    return b;
}

void TQGM_MeshTreeGroup::TranslateAll(float X, float Y, float Z)
{
    std::vector<TQGM_MeshTreeMesh*> all;
    CollectMeshes(all);
    for (TQGM_MeshTreeMesh* p : all) {
        p->Translate(X, Y, Z);
    }
}

// M may rotate or scale, so unlike in TranslateAll the box, area and volume are computed again
// from the mesh.
void TQGM_MeshTreeGroup::TransformAll(const TMMatrix& M)
{
    std::vector<TQGM_MeshTreeMesh*> all;
    CollectMeshes(all);
    for (TQGM_MeshTreeMesh* p : all) {
        p->Matrix->MultiplyLeft(M);
        p->UpdateBoundingBox();
        p->UpdateAreaAndVolume();
    }
    Tree->SetModified();
}

void TQGM_MeshTreeGroup::AddAllToContainer(TModuleOptionMeshContainer& Container) const
{
    std::vector<TQGM_MeshTreeMesh*> all;
    CollectMeshes(all);
    for (const TQGM_MeshTreeMesh* p : all) {
        Container.AddEntry(p->UUID, p->Entry, *p->Matrix);
    }
}

// Appends without clearing List, own parts first and then subgroup by subgroup.
void TQGM_MeshTreeGroup::CollectMeshes(std::vector<TQGM_MeshTreeMesh*>& List) const
{
    List.insert(List.end(), Meshes.begin(), Meshes.end());
    for (const auto& g : Groups) {
        g->CollectMeshes(List);
    }
}

void TQGM_MeshTreeGroup::ReleaseTreeEntry()
{
    if (TreeEntry) {
        TQuarVixTreeEntry* e = TreeEntry;
        TreeEntry = nullptr;
        if (e->GetHandler()) {
            e->GetHandler()->RemoveEntry(e);
        }
    }
}

// The lock is written only when set, and loading takes a missing value as unlocked.
void TQGM_MeshTreeGroup::SaveToXML(TXMLNode& Node, TObject* Context) const
{
    Node.SetValue("name", Name, true);
    for (const auto& g : Groups) {
        g->SaveToXML(*Node.AddChild("group"), Context);
    }
    for (TQGM_MeshTreeMesh* p : Meshes) {
        p->SaveToXML(*Node.AddChild("mesh"), Context);
    }
    if (Locked) {
        Node.SetIntValue("locked", 1);
    }
}

// Expects an empty group, since it adds to what is there. The group's own name is not read here:
// the parent passes it to AddGroup before descending. The manager must already hold the meshes
// that the nodes refer to; an unknown one throws and leaves what was added so far in place.
void TQGM_MeshTreeGroup::LoadFromXML(const TXMLNode& Node, TObject* Context)
{
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* c = Node.GetChild(i);
        if (c->Name == "group") {
            AddGroup(c->GetValue("name"))->LoadFromXML(*c, Context);
        }
    }
    Locked = Node.GetIntValueDef("locked", 0) != 0;
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* c = Node.GetChild(i);
        if (c->Name != "mesh") {
            continue;
        }
        const TUUID u = TUUID::CreateFromString(c->GetValue("meshentry"));
        TQGM_MeshManagerEntry* entry = Manager().FindEntryByUUID(u);
        if (!entry) {
            throw Exception("associated mesh not found: " + u.GetAsString());
        }
        const uint32_t colour = static_cast<uint32_t>(c->GetIntValue("color"));
        const std::string name = c->GetValue("name");
        // The derived values are left out at creation because the matrix is still to be read; the
        // part's LoadFromXML computes them and also replaces the part number that AddMesh
        // assigned.
        AddMesh(entry, name, colour, false, nullptr, nullptr)->LoadFromXML(*c, Context);
    }
}
