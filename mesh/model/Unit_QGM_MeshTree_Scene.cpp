// The tree object: flat part list, numbering, whole-scene queries, the
// operations that make new parts from parts, and the XML form.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_InternalIDGenerator.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_Slide.h"

namespace {

// Keeps the scene's parts in a flat owning list beside a tree of groups, and runs queries, edits
// and the XML form over that list. The box and the area and volume totals come from values cached
// in each part, so code that changes a matrix has to refresh them. New parts are made by cloning,
// splitting or combining meshes, giving the result to the global mesh manager and adding the
// returned entry to a group. Loading restores the parts before the options that refer to them, and
// fills in missing part numbers last.
TQGM_MeshManager& Manager()
{
    if (!GlobalMeshManager) {
        throw Exception("no mesh manager");
    }
    return *GlobalMeshManager;
}

// Picks one of seven named colours in rotation: a count of 0 gives part_defaultcolor1, 6 gives
// part_defaultcolor7 and 7 starts again at 1. Without settings or a colour table the fixed default
// is used.
uint32_t CycledDefaultColour(int32_t PartCount)
{
    const std::string name = "part_defaultcolor" + IntToStr(PartCount % 7 + 1);
    TSettings* s = GlobalSettings();
    return (s && s->Colors) ? s->Colors->GetColor(name) : MESHTREE_DEFAULTCOLOR;
}

// x -> -x + (MinX + MaxX): the reflection in the plane halfway between.
std::unique_ptr<TMMatrix> ReflectionX(float MinX, float MaxX)
{
    // With MinX 2 and MaxX 6 the offset is 8, so 2 goes to 6, 6 goes to 2 and the middle 4 stays.
    auto m = TMMatrix::Create();
    m->SetField(0, 0, -1.0f);
    m->SetField(0, 3, MinX + MaxX);
    return m;
}

// Reads hex digits in pairs, high half first, and succeeds only when the whole digest is filled. D
// is cleared first and may be partly filled on failure.
bool HexDigest(const std::string& Text, TMeshDigest& D)
{
    D = {};
    size_t n = 0;
    int high = -1;
    for (char ch : Text) {
        int v = -1;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        // Characters that are no hex digit are skipped, so separators are allowed even inside a
        // pair; digits after the last byte are ignored.
        if (v < 0 || n >= D.size()) continue;
        if (high < 0) {
            high = v;
        } else {
            // The pair "3F" gives 3 * 16 + 15 = 63.
            D[n++] = static_cast<uint8_t>(high * 16 + v);
            high = -1;
        }
    }
    return n == D.size();
}

// A required float child: missing raises "Value <name> not found", a text
// that is no number the conversion error (a damaged scene is refused rather
// than read as 0).
double RequiredFloat(const TXMLNode& Node, const std::string& Name)
{
    // Called for its exception alone; the number itself is read by the next call.
    Node.GetValue(Name);
    return Node.GetFloatValueDef(Name, 0.0);
}

} // namespace

TQGM_MeshTree::TQGM_MeshTree() : ViewportMatrix(TMMatrix::Create()), Id(0)
{
    Root = std::make_unique<TQGM_MeshTreeGroup>(this, nullptr);
    Id = TInternalIDGenerator::NextID();
    ResetCullingOptions(CullingOptions);
}

TQGM_MeshTree::~TQGM_MeshTree()
{
    // The listener is detached while the parts still exist. ReleaseListener can throw, and an
    // exception leaving a destructor would end the program.
    try {
        ReleaseListener();
    } catch (...) {
        // a destructor cannot report it
    }
    Root.reset(); // removes and frees every part
    Parts.clear();
}

std::unique_ptr<TQGM_MeshTree> TQGM_MeshTree::CreateFromXML(const TXMLNode& Node, TObject* Context)
{
    auto tree = std::make_unique<TQGM_MeshTree>();
    tree->LoadFromXML(Node, Context);
    return tree;
}

int32_t TQGM_MeshTree::GetSelectedCount() const
{
    return static_cast<int32_t>(std::count_if(Parts.begin(), Parts.end(), [](const auto& p) { return p->Selected; }));
}

int32_t TQGM_MeshTree::GetVisibleCount() const
{
    return static_cast<int32_t>(std::count_if(Parts.begin(), Parts.end(), [](const auto& p) { return p->Visible; }));
}

// Erasing the entry destroys the part, because Parts owns it, so Part must not be used afterwards.
// A pointer that is not in the list changes nothing. Do not call this from inside a loop over
// Parts: the erase invalidates its iterators.
void TQGM_MeshTree::RemovePart(TQGM_MeshTreeMesh* Part)
{
    for (size_t i = Parts.size(); i-- > 0;) {
        if (Parts[i].get() == Part) {
            Parts.erase(Parts.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// Takes ownership and returns a plain pointer for further use. The pointer stays valid when the
// list grows, since only the owning pointers move, and ends with RemovePart or the tree.
TQGM_MeshTreeMesh* TQGM_MeshTree::AppendPart(std::unique_ptr<TQGM_MeshTreeMesh> Part)
{
    Parts.push_back(std::move(Part));
    return Parts.back().get();
}

TQGM_MeshTreeMesh* TQGM_MeshTree::FindMeshById(int32_t AId) const
{
    for (const auto& p : Parts) {
        if (p->Id == AId) {
            return p.get();
        }
    }
    return nullptr;
}

TQGM_MeshTreeMesh* TQGM_MeshTree::FindMeshByUUID(const TUUID& AUUID) const
{
    for (const auto& p : Parts) {
        if (p->UUID.IsEqual(AUUID)) {
            return p.get();
        }
    }
    return nullptr;
}

// Looks for a part by project id and mesh digest together, then by digest alone. Unique turns
// false only when the second search meets several parts with the same digest; it stays true when
// nothing is found.
TQGM_MeshTreeMesh* TQGM_MeshTree::FindMeshByIdAndHash(int32_t AProjectId, const TMeshDigest& Digest,
                                                      bool& Unique) const
{
    Unique = true;
    for (const auto& p : Parts) {
        if (p->ProjectId == AProjectId) {
            if (p->Entry->GetHash() == Digest) {
                return p.get();
            }
            // Only the first part with this project id is compared. If its mesh differs, the id is
            // dropped and the digest alone decides.
            break;
        }
    }
    TQGM_MeshTreeMesh* result = nullptr;
    for (const auto& p : Parts) {
        if (p->Entry->GetHash() == Digest) {
            if (result) {
                Unique = false;
            }
            // Overwritten on each match, so among several parts with the same mesh the last one in
            // the list is returned.
            result = p.get();
        }
    }
    return result;
}

TModuleOptionHandler* TQGM_MeshTree::FindModuleOptionByUUID(const TUUID& AUUID) const
{
    for (const auto& p : Parts) {
        TModuleOptionHandler& h = p->GetModuleOptions();
        if (h.GetUUID().IsEqual(AUUID)) {
            return &h;
        }
    }
    return nullptr;
}

// Finds the option and the part that holds it in one pass. Option is null whenever the result is
// null, and parts that have no handler are passed over.
TQGM_MeshTreeMesh* TQGM_MeshTree::FindModuleOptionById(int32_t OptionId, TModuleOption*& Option) const
{
    Option = nullptr;
    for (const auto& p : Parts) {
        if (p->ModuleOptions) {
            if (TModuleOption* o = p->ModuleOptions->FindOptionById(OptionId)) {
                Option = o;
                return p.get();
            }
        }
    }
    return nullptr;
}

TQGM_MeshTreeMesh* TQGM_MeshTree::FindMeshByModuleOptions(const TModuleOptionHandler* Handler) const
{
    for (const auto& p : Parts) {
        if (p->ModuleOptions.get() == Handler) {
            return p.get();
        }
    }
    return nullptr;
}

// Gives numbers only to parts without one and keeps the others. A stored value of 0 counts as
// having no number.
void TQGM_MeshTree::AssignMissingPartNumbers()
{
    for (const auto& p : Parts) {
        TPropertyEntryPartNumber* e = p->Properties.FindPartNumber();
        if (!e || e->Value == 0) {
            p->Properties.CreateEntryOfKind(PROPERTYKIND_PARTNUMBER);
            p->Properties.FindPartNumber()->Value = NextPartNumber();
        }
    }
}

// Replaces existing numbers too. The counter goes back to 0 first, so the numbering starts afresh
// and follows the order of Parts.
void TQGM_MeshTree::RenumberAllParts()
{
    LastPartNumber = 0;
    for (const auto& p : Parts) {
        p->Properties.CreateEntryOfKind(PROPERTYKIND_PARTNUMBER);
        p->Properties.FindPartNumber()->Value = NextPartNumber();
    }
    SetModified();
}

// The counter can only go up here: with 5 stored, 3 changes nothing and 8 makes it 8.
void TQGM_MeshTree::RaiseLastPartNumber(int32_t N)
{
    if (LastPartNumber < N) {
        LastPartNumber = N;
    }
}

// A change in a single part is enough, even when the tree's own flag is not set.
bool TQGM_MeshTree::IsModified() const
{
    for (const auto& p : Parts) {
        if (p->IsChangedSinceSave()) {
            return true;
        }
    }
    return Modified;
}

void TQGM_MeshTree::SetAllSelected(bool Value)
{
    for (const auto& p : Parts) {
        p->SetSelected(Value);
    }
}

bool TQGM_MeshTree::HasSelectedMultiShellMesh() const
{
    for (const auto& p : Parts) {
        if (p->Selected && p->Entry->GetShellCount() > 1) {
            return true;
        }
    }
    return false;
}

// Adds up the cached areas and volumes, so parts with a changed scale must have been updated
// before. With no matching part the sums are 0 and AllOK is true.
void TQGM_MeshTree::GetTotalAreaAndVolume(bool OnlySelected, double& AArea, double& AVolume, bool& AllOK) const
{
    AArea = 0.0;
    AVolume = 0.0;
    AllOK = true;
    for (const auto& p : Parts) {
        if (OnlySelected && !p->Selected) {
            continue;
        }
        AArea += p->Area;
        AVolume += p->Volume;
        // After the first bad mesh the check is not asked for again, while the sums still run over
        // the remaining parts.
        if (AllOK) {
            AllOK = p->Entry->IsMeshOK();
        }
    }
}

bool TQGM_MeshTree::AreAllMeshesOK() const
{
    for (const auto& p : Parts) {
        if (!p->Entry->IsMeshOK()) {
            return false;
        }
    }
    return true;
}

void TQGM_MeshTree::UpdateBoundingBoxes(bool OnlySelected)
{
    for (const auto& p : Parts) {
        if (!OnlySelected || p->Selected) {
            p->UpdateBoundingBox();
        }
    }
}

void TQGM_MeshTree::UpdateAreasAndVolumes(bool OnlySelected)
{
    for (const auto& p : Parts) {
        if (!OnlySelected || p->Selected) {
            p->UpdateAreaAndVolume();
        }
    }
}

// Joins the cached boxes of the parts that pass the filters. Unlike GetMeshBoundingBox it does not
// go back to the mesh, so it is only as current as the last box update.
TOutbox TQGM_MeshTree::GetBoundingBox(bool OnlySelected, bool OnlyVisible)
{
    const float big = std::numeric_limits<float>::max();
    TOutbox b{};
    // The box starts inside out, so the first part replaces both corners whatever its coordinates
    // are.
    b.Min = {big, big, big, 0.0f};
    b.Max = {-big, -big, -big, 0.0f};
    bool any = false;
    for (const auto& p : Parts) {
        if ((OnlySelected && !p->Selected) || (OnlyVisible && !p->Visible)) {
            continue;
        }
        any = true;
        for (int a = 0; a < 3; ++a) {
            b.Min[a] = std::min(b.Min[a], p->BoundingBox.Min[a]);
            b.Max[a] = std::max(b.Max[a], p->BoundingBox.Max[a]);
        }
    }
    if (!any) {
        if (!Parts.empty() && (OnlySelected || OnlyVisible)) {
            // When the filters leave nothing, the box of the whole scene is used instead. The
            // second call has both filters off and a non-empty list, so it cannot recurse again.
            return GetBoundingBox(false, false);
        }
        return TOutbox{};
    }
    return b;
}

// Measures each mesh under its current matrix, which is right even when the cached boxes are out
// of date. There is no fallback to the whole scene: if no part qualifies, a zero box is returned.
TOutbox TQGM_MeshTree::GetMeshBoundingBox(bool OnlySelected)
{
    const float big = std::numeric_limits<float>::max();
    TOutbox b{};
    b.Min = {big, big, big, 0.0f};
    b.Max = {-big, -big, -big, 0.0f};
    bool any = false;
    for (const auto& p : Parts) {
        if (OnlySelected && !p->Selected) {
            continue;
        }
        TOutbox m{};
        p->GetMesh()->GetBoundingBox(p->Matrix.get(), m);
        any = true;
        for (int a = 0; a < 3; ++a) {
            b.Min[a] = std::min(b.Min[a], m.Min[a]);
            b.Max[a] = std::max(b.Max[a], m.Max[a]);
        }
    }
    return any ? b : TOutbox{};
}

// The sections of each part depend on these options, so they are updated together; assigning
// CullingOptions alone would leave the old sections in place.
void TQGM_MeshTree::SetCullingOptions(const TQGM_CullingOptions& Options)
{
    CullingOptions = Options;
    for (const auto& p : Parts) {
        p->UpdateSections(CullingOptions);
    }
}

void TQGM_MeshTree::RenderAllSections(bool Flag)
{
    TSettings* s = GlobalSettings();
    for (const auto& p : Parts) {
        if (!p->Sections) {
            continue;
        }
        // 0 draws the sections of all parts and 1 those of selected parts; with another value
        // nothing is drawn.
        if (CullingOptions.OnlySelected == 0 || (CullingOptions.OnlySelected == 1 && p->Selected)) {
            auto colour = [&](const char* Name) { return (s && s->Colors) ? s->Colors->GetColor(Name) : 0u; };
            p->Sections->DrawSections(Flag, colour("slices_x"), colour("slices_y"), colour("slices_z"));
        }
    }
}

void TQGM_MeshTree::NotifyTreeChanged()
{
    if (Listener) {
        Listener->TreeChanged();
    }
}

void TQGM_MeshTree::NotifySelectionChanged()
{
    if (Listener) {
        Listener->SelectionChanged();
    }
}

// Detaches the listener at most once. A failure in Detach is reported under one fixed message, and
// the tree has let go of the listener even then.
void TQGM_MeshTree::ReleaseListener()
{
    if (!Listener) {
        return;
    }
    IQGM_QuarVixTreeMeshInterface* l = Listener;
    // Cleared before the call, so a notification or a second release arriving during Detach finds
    // no listener.
    Listener = nullptr;
    try {
        l->Detach();
    } catch (...) {
        throw Exception("releasing IQGS_QuarVixTreeInterface");
    }
}

void TQGM_MeshTree::AddAllToContainer(TModuleOptionMeshContainer& Container) const
{
    for (const auto& p : Parts) {
        Container.AddEntry(p->UUID, p->Entry, *p->Matrix);
    }
}

// The container lists each part with its UUID, mesh entry and placement, so the new option can
// refer to any part of the scene.
TModuleOption* TQGM_MeshTree::AddModuleOptionForAllParts(const TModuleOptionClass& AClass)
{
    TModuleOptionMeshContainer container;
    AddAllToContainer(container);
    return ModuleOptions.AddOption(AClass, container);
}

// Relates the cached part volumes to the space above the platform up to the highest part. A volume
// of 100000 on a 100 x 100 platform with a top at 50 gives 100000 / 500000 = 0.2. Hidden and
// unselected parts count too.
float TQGM_MeshTree::GetFillRatio() const
{
    double volume = 0.0;
    float z = 0.0f;
    for (const auto& p : Parts) {
        volume += p->Volume;
        z = std::max(z, p->BoundingBox.Max.z);
    }
    // The lower limit of 1 keeps the division defined for an empty scene or a platform of size 0.
    const double base = std::max(1.0, static_cast<double>(z) * PlatformSize.x * PlatformSize.y);
    return static_cast<float>(volume / base);
}

// Faces are counted per part, memory once per mesh entry. Two parts sharing a mesh of 1000 faces
// give 2000 faces, but the memory of one mesh.
void TQGM_MeshTree::GetMeshStatistics(int64_t& Faces, int64_t& Bytes) const
{
    Faces = 0;
    Bytes = 0;
    std::set<int32_t> seen;
    for (const auto& p : Parts) {
        Faces += p->GetMesh()->GetFaceCount();
        if (seen.insert(p->Entry->GetId()).second) {
            Bytes += p->Entry->GetMemoryUsage();
        }
    }
}

// Adds a mirrored copy to the given part's group and leaves the given part as it is. Returns null
// for a null part. The copy needs a mesh of its own, because the meshes held by the manager can be
// shared between parts.
TQGM_MeshTreeMesh* TQGM_MeshTree::MirrorPart(TQGM_MeshTreeMesh* Part, bool PlaceBeside)
{
    if (!Part) {
        return nullptr;
    }
    std::unique_ptr<TQGM_VirtualMesh> mesh = TQGM_BasicMesh::Clone(*Part->GetMesh());
    mesh->MirrorX();
    TQGM_MeshManagerEntry* entry = Manager().AddMesh(std::move(mesh), nullptr, false);
    TQGM_MeshTreeMesh* p = Part->Group->AddMesh(entry, ApplyNamingRule("mirrorpart", Part->Name), Part->GetColor(),
                                                true, nullptr, nullptr);
    // The second reflection below is built from this box, so it has to be known before the matrix
    // is set.
    p->UpdateBoundingBox();
    // S2 x P x S1: back into the given part's mesh frame (S1, the mirror
    // within the mesh's own box), placed like the given part (P), reflected
    // in the middle plane of the given part's box (S2).
    auto m = ReflectionX(Part->BoundingBox.Min.x, Part->BoundingBox.Max.x);
    m->Multiply(*Part->Matrix);
    m->Multiply(*ReflectionX(p->BoundingBox.Min.x, p->BoundingBox.Max.x));
    // Example: a mesh from 0 to 10, placed at +20, fills 20 to 30. Its point 0 is mirrored to 10
    // in the mesh, goes back to 0, is placed at 20 and reflected by 50 - x to 30.
    p->Matrix->Assign(*m);
    p->UpdateBoundingBox();
    p->UpdateAreaAndVolume();
    if (PlaceBeside) {
        // Moves the copy by its own width in x. In the example above it goes from 20..30 to 30..40
        // and touches the given part.
        p->Translate(p->BoundingBox.Max.x - p->BoundingBox.Min.x, 0.0f, 0.0f);
    }
    SetModified();
    return p;
}

// Adds a copy with reversed face orientation. It gets the same matrix and so lies exactly on the
// given part, which stays in the scene.
TQGM_MeshTreeMesh* TQGM_MeshTree::InvertPart(TQGM_MeshTreeMesh* Part)
{
    if (!Part) {
        return nullptr;
    }
    std::unique_ptr<TQGM_VirtualMesh> mesh = TQGM_BasicMesh::Clone(*Part->GetMesh());
    mesh->InvertOrientation();
    TQGM_MeshManagerEntry* entry = Manager().AddMesh(std::move(mesh), nullptr, false);
    TQGM_MeshTreeMesh* p = Part->Group->AddMesh(entry, ApplyNamingRule("invertpart", Part->Name), Part->GetColor(),
                                                true, nullptr, nullptr);
    p->Matrix->Assign(*Part->Matrix);
    p->UpdateBoundingBox();
    p->UpdateAreaAndVolume();
    SetModified();
    return p;
}

// Joins the selected meshes into one new mesh and keeps the source parts. The target group is
// found from the selection before anything is added.
TQGM_MeshTreeMesh* TQGM_MeshTree::MergeSelected()
{
    TQGM_MeshTreeGroup* target = Root->FindSelectionGroup();
    auto merged = std::make_unique<TQGM_BasicMesh>();
    int32_t count = 0;
    for (const auto& p : Parts) {
        if (p->Selected) {
            // Each mesh is passed with its part's matrix, since the parts can have different
            // placements but the merged mesh gets only one.
            merged->AddMesh(*p->GetMesh(), p->Matrix.get(), false);
            ++count;
        }
    }
    const std::string name = ApplyNamingRuleCounted("mergeparts", count);
    const uint32_t colour = CycledDefaultColour(GetMeshCount());
    std::unique_ptr<TQGM_VirtualMesh> mesh = std::move(merged);
    TQGM_MeshManagerEntry* entry = Manager().AddMesh(std::move(mesh), nullptr, false);
    TQGM_MeshTreeMesh* p = target->AddMesh(entry, name, colour, true, nullptr, nullptr);
    SetModified();
    return p;
}

// Splits each selected part into its shells and puts them all into one new group. The source parts
// are kept, and nothing happens without a selection.
void TQGM_MeshTree::ShellsToParts()
{
    // The selection is collected first, because appending new parts to Parts would invalidate a
    // loop running over it.
    std::vector<TQGM_MeshTreeMesh*> selected;
    for (const auto& p : Parts) {
        if (p->Selected) {
            selected.push_back(p.get());
        }
    }
    if (selected.empty()) {
        return;
    }
    TQGM_MeshTreeGroup* target = Root->FindSelectionGroup();
    const std::string groupName =
        selected.size() == 1 ? ApplyNamingRule("shellstopartsgroup", selected[0]->Name)
                             : ApplyNamingRuleCounted("shellstopartsgroupmultiple", static_cast<int32_t>(selected.size()));
    TQGM_MeshTreeGroup* group = target->AddGroup(groupName);
    for (TQGM_MeshTreeMesh* part : selected) {
        std::vector<std::unique_ptr<TQGM_BasicMesh>> shells;
        auto basic = TQGM_BasicMesh::Clone(*part->GetMesh());
        basic->SplitIntoShells(shells, part->Matrix.get(), false);
        const std::string partName = part->Name;
        // Runs from the last shell to the first, but the number in the name is still the shell's
        // index plus one: of three shells, number 3 is added first.
        for (size_t i = shells.size(); i-- > 0;) {
            std::unique_ptr<TQGM_VirtualMesh> mesh = std::move(shells[i]);
            TQGM_MeshManagerEntry* entry = Manager().AddMesh(std::move(mesh), nullptr, false);
            group->AddMesh(entry, ApplyNamingRuleNumbered("shellstoparts", partName, static_cast<int32_t>(i) + 1),
                           CycledDefaultColour(GetMeshCount()), true, nullptr, nullptr);
        }
    }
    SetModified();
}

// Restores the scene state a slide has stored: placement, visibility, selection and colour of the
// parts, then the view and the culling. Parts and slide items are matched by FindMeshByIdAndHash,
// and items without a match are skipped. A null slide changes nothing.
void TQGM_MeshTree::ApplySlide(const TSlide* Slide)
{
    if (!Slide) {
        return;
    }
    // All parts start hidden, unselected and at the identity, so parts unknown to the slide do not
    // keep their earlier state.
    for (const auto& p : Parts) {
        p->Visible = false;
        p->SetSelected(false);
        p->Matrix->SetIdentity();
    }
    std::set<const TQGM_MeshTreeMesh*> placed;
    for (int32_t i = 0; i < Slide->PartCount(); ++i) {
        const TSlideBauteil* item = Slide->GetPart(i);
        bool unique = true;
        TQGM_MeshTreeMesh* p = FindMeshByIdAndHash(item->BauteilID, item->BauteilHash, unique);
        if (!p) {
            continue;
        }
        p->Visible = item->Visible;
        p->SetSelected(item->Selected);
        static_cast<TPropertyEntryColor*>(p->Properties.CreateEntryOfKind(PROPERTYKIND_COLOR))->Value =
            static_cast<uint32_t>(item->Color);
        p->Matrix->Assign(*item->Matrix);
        p->UpdateBoundingBox();
        // A slide may scale a part differently from before.
        p->UpdateAreaAndVolume();
        placed.insert(p);
    }
    // The parts the slide does not name now stand at the identity: their
    // cached box, area and volume must say so too.
    for (const auto& p : Parts) {
        if (!placed.count(p.get())) {
            p->UpdateBoundingBox();
            p->UpdateAreaAndVolume();
        }
    }
    ViewportMatrix->Assign(*Slide->ViewMatrix);
    ViewportSize = Slide->Zoom;
    ViewportCentre = Slide->CenterPoint;
    // Comes after the placements, so the sections are updated for parts that already stand where
    // the slide puts them.
    SetCullingOptions(Slide->Culling);
    SetModified();
}

// Adds a part to the root group for each "part" child whose mesh the manager already holds, so the
// meshes must be loaded first. Unknown or unreadable digests are skipped without an error.
void TQGM_MeshTree::LoadPartsFromProjectXML(const TXMLNode& Node)
{
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* c = Node.GetChild(i);
        if (c->Name != "part") {
            continue;
        }
        TMeshDigest digest{};
        if (!HexDigest(c->GetValue("hash"), digest)) {
            continue; // no 16-byte digest: no mesh can have it
        }
        TQGM_MeshManagerEntry* entry = Manager().FindEntryByHash(digest);
        if (!entry) {
            continue;
        }
        TQGM_MeshTreeMesh* p = Root->AddMesh(entry, c->GetValue("name"), MESHTREE_DEFAULTCOLOR, true, nullptr, nullptr);
        try {
            p->ProjectId = c->GetIntValueDef("id", 0);
        } catch (...) {
            // A damaged id must not leave a part without its project id behind. The part just
            // added is removed and the error passed on; parts added earlier stay.
            Root->RemoveMesh(p);
            throw;
        }
    }
}

// Finds the parts by the project ids that LoadPartsFromProjectXML has set, so it has to run after
// that. Only meshes directly in the root group are searched, and the first one with the id is
// taken.
void TQGM_MeshTree::LoadModuleOptionsFromProjectXML(const TXMLNode& Node, TObject* Context)
{
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* c = Node.GetChild(i);
        if (c->Name != "part") {
            continue;
        }
        const int32_t id = c->GetIntValueDef("id", 0);
        TQGM_MeshTreeMesh* part = nullptr;
        for (int32_t k = 0; k < Root->GetMeshCount(); ++k) {
            if (Root->GetMesh(k)->ProjectId == id) {
                part = Root->GetMesh(k);
                break;
            }
        }
        const TXMLNode* mo = c->FindChild("moduleoptions", false);
        if (!part || !mo) {
            continue;
        }
        try {
            // The options of a single part see only that part, unlike the tree's own options,
            // which get a container with all parts.
            TModuleOptionMeshContainer container;
            container.AddEntry(part->UUID, part->Entry, *part->Matrix);
            part->GetModuleOptions().LoadFromXML(*mo, Context, &container);
            part->GetModuleOptions().ResolveMessungIDs();
        } catch (...) {
            // If the options cannot be read, the part itself is removed before the error goes on,
            // so none remains with half-loaded options.
            part->Group->RemoveMesh(part);
            throw;
        }
    }
}

void TQGM_MeshTree::SaveToXML(TXMLNode& Node, TObject* Context)
{
    Node.SetValue("associateduuid", AssociatedUUID.GetAsString(), true);
    Node.SetIntValue("lastpartnumber", LastPartNumber);
    Node.SetValue("viewportmatrix", ViewportMatrix->GetAsText(), true);
    Node.SetFloatValue("viewportsize", ViewportSize);
    Node.SetVectorValue("viewportcenterpoint", ViewportCentre.x, ViewportCentre.y, ViewportCentre.z);
    SaveCullingOptions(CullingOptions, *Node.GetOrAddChild("cullingoptions"));
    Root->SaveToXML(*Node.GetOrAddChild("root"), Context);
    // The node is written only when there are options; LoadFromXML accepts its absence.
    if (ModuleOptions.GetOptionCount() > 0) {
        ModuleOptions.SaveToXML(*Node.GetOrAddChild("moduleoptions"), Context);
    }
}

// The UUID, culling options, module options and last part number may be missing and then get
// defaults or are left alone. The viewport matrix and size are required. An error can leave the
// tree partly loaded, since values are stored as they are read.
void TQGM_MeshTree::LoadFromXML(const TXMLNode& Node, TObject* Context)
{
    AssociatedUUID.SetAsString(Node.GetValueDef("associateduuid", "00000000000000000000000000000000"));
    if (const TXMLNode* c = Node.FindChild("cullingoptions", false)) {
        LoadCullingOptions(CullingOptions, c);
    } else {
        ResetCullingOptions(CullingOptions);
    }
    Root->LoadFromXML(*Node.FindChild("root", true), Context);
    ViewportMatrix->SetAsText(Node.GetValue("viewportmatrix"));
    ViewportSize = static_cast<float>(RequiredFloat(Node, "viewportsize"));
    Node.GetVectorValue("viewportcenterpoint", ViewportCentre.x, ViewportCentre.y, ViewportCentre.z);
    if (const TXMLNode* mo = Node.FindChild("moduleoptions", false)) {
        TModuleOptionMeshContainer container;
        // Needs the parts from the root node, so the module options cannot be read any earlier.
        AddAllToContainer(container);
        ModuleOptions.LoadFromXML(*mo, Context, &container);
    }
    // Must be set before the next call, so that parts without a number continue from the stored
    // count.
    LastPartNumber = Node.GetIntValueDef("lastpartnumber", 0);
    AssignMissingPartNumbers();
}
