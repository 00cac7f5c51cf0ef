/*
 * Replays recorded values on the parts of a scene. The transform state writes matrices back into
 * parts that exist; the other states share RemoveParts and RestoreParts and differ in which of
 * them serves as undo and which as redo. Records are filled first through the AddPart calls, and
 * each replay then looks up the tree by id and the parts by UUID. A tree that can't be found
 * raises an exception, whereas parts already removed or already present are passed over by the
 * shared pair.
 */
#include "mesh/model/Unit_QMS_UndoManagerState_Mesh.h"

#include "app/services/Unit_StringResources.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"

namespace {

// A missing handler and an unknown id end in the same exception, so callers may use the result
// without a null check. A state made with a null tree has stored id 0.
TQGM_MeshTree* TreeById(int32_t Id)
{
    TQGM_MeshTree* t = GlobalMeshTreeHandler ? GlobalMeshTreeHandler->GetTreeById(Id) : nullptr;
    if (!t) {
        throw Exception("invalid undo stack");
    }
    return t;
}

} // namespace

// ---- transform -------------------------------------------------------------------

TQMS_UndoManagerState_MeshTransform::TQMS_UndoManagerState_MeshTransform(TQMS_UndoManager* AManager, uint8_t AKind,
                                                                         TQGM_MeshTree* ATree)
    : TQMS_UndoManagerState(AManager), Kind(AKind), TreeId(ATree ? ATree->GetId() : 0)
{
}

void TQMS_UndoManagerState_MeshTransform::AddPart(const TQGM_MeshTreeMesh& Part)
{
    // Both matrices start out equal, so a part that never gets SetAfterMatrix is put back to its
    // starting matrix by redo as well as by undo.
    Records.push_back({Part.UUID, *Part.Matrix, *Part.Matrix});
}

void TQMS_UndoManagerState_MeshTransform::SetAfterMatrix(const TQGM_MeshTreeMesh& Part)
{
    for (TRecord& r : Records) {
        // The search stops at the first record with this UUID, so a part should be added once per
        // state.
        if (r.PartUUID.IsEqual(Part.UUID)) {
            r.After = *Part.Matrix;
            return;
        }
    }
    throw Exception("invalid undo stack");
}

void TQMS_UndoManagerState_MeshTransform::Apply(bool UseBefore)
{
    TQGM_MeshTree* tree = TreeById(TreeId);
    std::vector<TQGM_MeshTreeMesh*> parts;
    // The parts are looked up in a pass of their own. If a missing one turned up while matrices
    // were being assigned, the parts before it would have moved and those after it not.
    for (const TRecord& r : Records) {
        TQGM_MeshTreeMesh* p = tree->FindMeshByUUID(r.PartUUID);
        if (!p) {
            throw Exception("invalid undo stack");
        }
        parts.push_back(p);
    }
    // parts[i] belongs to Records[i], because the first loop pushes one pointer per record or
    // throws. The box, area and volume follow the assignment so that they are computed with the
    // new matrix.
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i]->Matrix->Assign(UseBefore ? Records[i].Before : Records[i].After);
        parts[i]->UpdateBoundingBox();
        parts[i]->UpdateAreaAndVolume();
    }
    tree->SetModified();
}

void TQMS_UndoManagerState_MeshTransform::Undo()
{
    Apply(true);
}

void TQMS_UndoManagerState_MeshTransform::Redo()
{
    Apply(false);
}

std::string TQMS_UndoManagerState_MeshTransform::GetCaption()
{
    std::string key;
    switch (Kind) {
    case MESHTRANSFORM_TRANSLATE: key = "MENU_UNDOSTATE_MESHTRANSFORM_TRANSLATE"; break;
    case MESHTRANSFORM_ROTATION: key = "MENU_UNDOSTATE_MESHTRANSFORM_ROTATION"; break;
    case MESHTRANSFORM_SCALING: key = "MENU_UNDOSTATE_MESHTRANSFORM_SCALING"; break;
    case MESHTRANSFORM_ALIGN: key = "MENU_UNDOSTATE_MESHTRANSFORM_ALIGN"; break;
    default: key = "MENU_UNDOSTATE_MESHTRANSFORM_DEFAULT"; break;
    }
    // The suffix selects a separate text for a single part: a rotation of one part asks for
    // MENU_UNDOSTATE_MESHTRANSFORM_ROTATION_ONEPART.
    if (Records.size() == 1) {
        key += "_ONEPART";
    }
    return GetText(key);
}

// ---- parts added and removed -------------------------------------------------------

TQMS_UndoManagerState_MeshParts::TQMS_UndoManagerState_MeshParts(TQMS_UndoManager* AManager, TQGM_MeshTree* ATree)
    : TQMS_UndoManagerState(AManager), TreeId(ATree ? ATree->GetId() : 0)
{
}

TQGM_MeshTree* TQMS_UndoManagerState_MeshParts::FindTree() const
{
    return TreeById(TreeId);
}

// Part must have an Entry, which is dereferenced here. A part without a group is recorded with
// group id 0.
void TQMS_UndoManagerState_MeshParts::AddPart(const TQGM_MeshTreeMesh& Part)
{
    TRecord r;
    r.PartUUID = Part.UUID;
    r.EntryUUID = Part.Entry->GetUUID();
    r.GroupId = Part.Group ? Part.Group->GetId() : 0;
    r.Name = Part.Name;
    r.Matrix = *Part.Matrix;
    r.Visible = Part.Visible;
    // The state gets a property handler of its own, since the part's handler can't be relied on
    // once the part is removed.
    r.Properties = std::make_shared<TPropertyHandler>();
    r.Properties->AssignFrom(Part.Properties);
    Records.push_back(std::move(r));
}

void TQMS_UndoManagerState_MeshParts::RemoveParts()
{
    TQGM_MeshTree* tree = FindTree();
    // Goes backwards, so parts leave in the reverse of the order in which they were recorded and
    // RestoreParts adds them.
    for (size_t i = Records.size(); i-- > 0;) {
        TQGM_MeshTreeMesh* p = tree->FindMeshByUUID(Records[i].PartUUID);
        if (!p) {
            continue;
        }
        // The mark must be set while p can still be used, before RemoveMesh. RestoreParts later
        // asks the mesh manager for this entry.
        p->Entry->SetKeepForUndo();
        p->Group->RemoveMesh(p);
    }
    tree->NotifyTreeChanged();
}

void TQMS_UndoManagerState_MeshParts::RestoreParts()
{
    TQGM_MeshTree* tree = FindTree();
    if (!GlobalMeshManager) {
        throw Exception("invalid undo stack");
    }
    for (const TRecord& r : Records) {
        // A part that is already in the tree is left as it is, so a repeated restore makes no
        // second copy.
        if (tree->FindMeshByUUID(r.PartUUID)) {
            continue;
        }
        if (!GlobalMeshManager->RestoreEntry(r.EntryUUID)) {
            throw Exception("invalid undo stack");
        }
        TQGM_MeshManagerEntry* entry = GlobalMeshManager->FindEntryByUUID(r.EntryUUID);
        if (!entry) {
            throw Exception("invalid undo stack");
        }
        // A group that no longer exists is no error: the part goes under the root instead.
        TQGM_MeshTreeGroup* group = tree->GetRoot()->FindGroupById(r.GroupId);
        if (!group) {
            group = tree->GetRoot();
        }
        // Passing the recorded UUID lets other states on the stack, such as an earlier transform,
        // find the part again.
        TQGM_MeshTreeMesh* p = group->AddMesh(entry, r.Name, MESHTREE_DEFAULTCOLOR, true, &r.PartUUID, &r.Matrix);
        p->Properties.AssignFrom(*r.Properties);
        p->Visible = r.Visible;
        tree->SetModified();
    }
    tree->NotifyTreeChanged();
}

TQMS_UndoManagerState_MeshAdd::TQMS_UndoManagerState_MeshAdd(TQMS_UndoManager* AManager, TQGM_MeshTree* ATree,
                                                             const TQGM_MeshTreeMesh& Part)
    : TQMS_UndoManagerState_MeshParts(AManager, ATree)
{
    AddPart(Part);
}

std::string TQMS_UndoManagerState_MeshAdd::GetCaption()
{
    return GetText("MENU_UNDOSTATE_MESHADD");
}

TQMS_UndoManagerState_MeshDelete::TQMS_UndoManagerState_MeshDelete(TQMS_UndoManager* AManager,
                                                                   TQGM_MeshTree* ATree,
                                                                   const TQGM_MeshTreeMesh& Part)
    : TQMS_UndoManagerState_MeshParts(AManager, ATree)
{
    AddPart(Part);
    // Marked already here because the caller removes the part after making this state; the mark in
    // RemoveParts is reached only on redo.
    Part.Entry->SetKeepForUndo();
}

std::string TQMS_UndoManagerState_MeshDelete::GetCaption()
{
    return GetText("MENU_UNDOSTATE_MESHDELETE");
}

TQMS_UndoManagerState_MeshesDelete::TQMS_UndoManagerState_MeshesDelete(TQMS_UndoManager* AManager,
                                                                       TQGM_MeshTree* ATree)
    : TQMS_UndoManagerState_MeshParts(AManager, ATree)
{
}

void TQMS_UndoManagerState_MeshesDelete::AddDeletedPart(const TQGM_MeshTreeMesh& Part)
{
    AddPart(Part);
    Part.Entry->SetKeepForUndo();
}

std::string TQMS_UndoManagerState_MeshesDelete::GetCaption()
{
    return GetText("MENU_UNDOSTATE_MESHESDELETE");
}

// The caller records each copy through AddPart. The copies stay in the scene for now, so their
// meshes are marked only when RemoveParts takes them out.
TQMS_UndoManagerState_MeshDuplicate::TQMS_UndoManagerState_MeshDuplicate(TQMS_UndoManager* AManager,
                                                                         TQGM_MeshTree* ATree)
    : TQMS_UndoManagerState_MeshParts(AManager, ATree)
{
}

std::string TQMS_UndoManagerState_MeshDuplicate::GetCaption()
{
    return GetText("MENU_UNDOSTATE_MESHDUPLICATE");
}
