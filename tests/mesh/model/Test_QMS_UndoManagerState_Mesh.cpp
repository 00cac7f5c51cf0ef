/*
 * Checks that undo states for scene parts bring back what a change altered or removed, and that
 * redo applies it again. A test starts from an emptied scene, adds parts, builds a state bound to
 * an undo manager and the tree, and hands it over with PushState before calling Undo or Redo.
 * States for transforms and deletions must see the parts before the change, those for added or
 * copied parts after it. The tests share the global tree handler and mesh manager.
 */
#include <gtest/gtest.h>

#include "MeshTreeTestUtil.h"
#include "app/services/Unit_StringResources.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QMS_UndoManagerState_Mesh.h"

using namespace treetest;

namespace {

// Clearing first keeps parts left by an earlier test out of the mesh counts checked later.
TQGM_MeshTree& Scene()
{
    GlobalMeshTreeHandler->Clear();
    return *GlobalMeshTreeHandler->GetCurrentTree();
}

} // namespace

TEST(MeshUndoStates, TransformUndoAndRedoRestoreMatricesExactly)
{
    TQGM_MeshTree& tree = Scene();
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBoxEntry(), "P", 1, true, nullptr, nullptr);
    TQGM_MeshTreeMesh* q = tree.GetRoot()->AddMesh(AddBoxEntry(), "Q", 1, true, nullptr, nullptr);
    p->Matrix->Assign(*TMMatrix::CreateTranslationXYZ(0.1f, 0.2f, 0.3f));
    // Copied by value, because the transforms below alter the part's own matrix.
    const TMMatrix before = *p->Matrix;
    p->SetSelected(true);
    TQMS_UndoManager undo;
    // Constructing the state already registers it as the manager's open state, before any push.
    auto state = std::make_unique<TQMS_UndoManagerState_MeshTransform>(&undo, MESHTRANSFORM_ROTATION, &tree);
    EXPECT_EQ(undo.GetOpenState(), state.get());
    state->AddPart(*p);
    tree.RotateSelected(TMVector(1, 1, 0), 0.7f);
    tree.TranslateSelected(3.3f, 0, 0);
    const TMMatrix after = *p->Matrix;
    state->SetAfterMatrix(*p);
    // Only p was added to the state, so an after matrix for q has no entry to go to.
    EXPECT_THROW(state->SetAfterMatrix(*q), Exception);
    EXPECT_EQ(state->GetCaption(), GetText("MENU_UNDOSTATE_MESHTRANSFORM_ROTATION_ONEPART"));
    undo.PushState(std::move(state));
    undo.Undo();
    // The comparison is exact: an undo that multiplied by an inverse matrix would fail here
    // through rounding.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(p->Matrix->GetField(r, c), before.GetField(r, c));
    EXPECT_NEAR(p->BoundingBox.Min.x, 0.1f, 1e-6);
    undo.Redo();
    EXPECT_EQ(p->Matrix->DistanceTo(after), 0.0f);
    // a removed part makes the state fail without touching the others
    tree.GetRoot()->RemoveMesh(p);
    EXPECT_THROW(undo.Undo(), Exception);
}

TEST(MeshUndoStates, TransformCaptionsByKindAndCount)
{
    TQGM_MeshTree& tree = Scene();
    TQGM_MeshTreeMesh* p = tree.GetRoot()->AddMesh(AddBoxEntry(), "P", 1, true, nullptr, nullptr);
    TQGM_MeshTreeMesh* q = tree.GetRoot()->AddMesh(AddBoxEntry(), "Q", 1, true, nullptr, nullptr);
    // Kinds 0 and 9 both fall back to the default caption. Two parts are added below, so the keys
    // lack the _ONEPART ending.
    const std::pair<uint8_t, const char*> kinds[] = {{1, "TRANSLATE"}, {2, "ROTATION"}, {3, "SCALING"},
                                                     {4, "ALIGN"},     {0, "DEFAULT"},  {9, "DEFAULT"}};
    TQMS_UndoManager undo;
    for (const auto& [kind, name] : kinds) {
        TQMS_UndoManagerState_MeshTransform s(&undo, kind, &tree);
        s.AddPart(*p);
        s.AddPart(*q);
        EXPECT_EQ(s.GetCaption(), GetText(std::string("MENU_UNDOSTATE_MESHTRANSFORM_") + name));
    }
}

TEST(MeshUndoStates, DeletedPartComesBackWithItsMeshAndProperties)
{
    TQGM_MeshTree& tree = Scene();
    TQGM_MeshTreeGroup* g = tree.GetRoot()->AddGroup("G");
    TQGM_MeshManagerEntry* e = AddBoxEntry({1, 1, 1}, 3);
    const TUUID meshUUID = e->GetUUID();
    auto m = TMMatrix::CreateTranslationXYZ(5, 0, 0);
    TQGM_MeshTreeMesh* p = g->AddMesh(e, "Gear", 0xABCDEF, true, nullptr, m.get());
    const TUUID partUUID = p->UUID;
    const int32_t number = p->GetPartNumber();
    TQMS_UndoManager undo;
    // Built while the part still exists, since the state reads it by reference and RemoveMesh
    // follows.
    auto state = std::make_unique<TQMS_UndoManagerState_MeshDelete>(&undo, &tree, *p);
    g->RemoveMesh(p); // the last use: the mesh goes to the undo stack
    EXPECT_EQ(GlobalMeshManager->FindEntryByUUID(meshUUID), nullptr);
    undo.PushState(std::move(state));
    undo.Undo();
    ASSERT_EQ(g->GetMeshCount(), 1);
    // Fetched anew from the group, as p was removed; identity is compared through the saved UUIDs,
    // not the pointer.
    TQGM_MeshTreeMesh* back = g->GetMesh(0);
    EXPECT_TRUE(back->UUID.IsEqual(partUUID));
    EXPECT_TRUE(back->Entry->GetUUID().IsEqual(meshUUID));
    EXPECT_EQ(back->Name, "Gear");
    EXPECT_EQ(back->GetColor(), 0xABCDEFu);
    EXPECT_EQ(back->GetPartNumber(), number);
    // The box starts at x = 1 and the matrix moves it by 5, giving 6, so the placement was
    // restored as well.
    EXPECT_FLOAT_EQ(back->BoundingBox.Min.x, 6.0f);
    EXPECT_EQ(back->GetMesh()->GetFaceCount(), 12);
    undo.Redo();
    EXPECT_EQ(tree.GetMeshCount(), 0);
}

TEST(MeshUndoStates, AddDuplicateAndSeveralDeletes)
{
    TQGM_MeshTree& tree = Scene();
    TQGM_MeshManagerEntry* e = AddBoxEntry();
    TQGM_MeshTreeMesh* a = tree.GetRoot()->AddMesh(e, "A", 1, true, nullptr, nullptr);
    TQMS_UndoManager undo;
    undo.PushState(std::make_unique<TQMS_UndoManagerState_MeshAdd>(&undo, &tree, *a));
    undo.Undo();
    EXPECT_EQ(tree.GetMeshCount(), 0);
    undo.Redo();
    ASSERT_EQ(tree.GetMeshCount(), 1);
    // Undo removed the part, so the one redo put back is looked up again instead of using a.
    TQGM_MeshTreeMesh* again = tree.GetMesh(0);
    EXPECT_EQ(again->Name, "A");

    auto dup = std::make_unique<TQMS_UndoManagerState_MeshDuplicate>(&undo, &tree);
    TQGM_MeshTreeMesh* c1 = tree.GetRoot()->CopyPart(*again, nullptr, false);
    TQGM_MeshTreeMesh* c2 = tree.GetRoot()->CopyPart(*again, nullptr, false);
    dup->AddPart(*c1);
    dup->AddPart(*c2);
    // Both copies sit in one state, so a single undo takes the count from 3 to 1.
    undo.PushState(std::move(dup));
    EXPECT_EQ(tree.GetMeshCount(), 3);
    undo.Undo();
    EXPECT_EQ(tree.GetMeshCount(), 1);
    undo.Redo();
    EXPECT_EQ(tree.GetMeshCount(), 3);

    auto del = std::make_unique<TQMS_UndoManagerState_MeshesDelete>(&undo, &tree);
    // The parts are recorded before RemoveSelectedMeshes empties the tree.
    for (int32_t i = 0; i < tree.GetMeshCount(); ++i) del->AddDeletedPart(*tree.GetMesh(i));
    tree.SetAllSelected(true);
    tree.GetRoot()->RemoveSelectedMeshes();
    EXPECT_EQ(tree.GetMeshCount(), 0);
    undo.PushState(std::move(del));
    undo.Undo();
    EXPECT_EQ(tree.GetMeshCount(), 3);
    // a scene that is gone makes the state fail clearly
    GlobalMeshTreeHandler->Clear();
    EXPECT_THROW(undo.Redo(), Exception);
}
