/*
 * Exercises a handler that keeps a set of mesh trees, and a list that sorts imported parts into
 * groups of one tree. The handler tests reach trees by UUID, index or id, drop meshes and groups
 * on groups of the same or another tree, and pass the whole set through XML. The grouping test
 * registers integer keys on named entries and then asks the list for the group of a key.
 */
#include <gtest/gtest.h>

#include "MeshTreeTestUtil.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_PartImport_GroupingList.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"

using namespace treetest;

TEST(MeshTreeHandler, StartsWithTheCurrentDefaultScene)
{
    TQGM_MeshTreeHandler h;
    ASSERT_EQ(h.GetTreeCount(), 1);
    EXPECT_EQ(h.GetCurrentTree(), h.GetTreeByIndex(0));
    EXPECT_TRUE(h.GetCurrentTree()->AssociatedUUID.IsEqual(TUUID()));
    const TUUID u = TUUID::CreateNew();
    // An unknown UUID makes a new tree. Asking again with the same UUID returns that tree, so the
    // count is 2 and not 3.
    TQGM_MeshTree* t = h.GetTree(&u);
    EXPECT_EQ(h.GetTree(&u), t);
    EXPECT_EQ(h.GetTreeCount(), 2);
    EXPECT_EQ(h.GetTreeById(t->GetId()), t);
    // The default tree carries the default-constructed UUID, so this removes the current tree. The
    // tree of u does not take its place; callers must expect a null current tree until Clear sets
    // up a default one.
    h.RemoveTree(TUUID());
    EXPECT_EQ(h.GetCurrentTree(), nullptr);
    h.Clear();
    EXPECT_EQ(h.GetTreeCount(), 1);
    EXPECT_NE(h.GetCurrentTree(), nullptr);
}

TEST(MeshTreeHandler, DropsMoveWithinAndCopyBetweenScenes)
{
    TQGM_MeshTreeHandler h;
    TQGM_MeshTree* a = h.GetTree(nullptr);
    const TUUID u = TUUID::CreateNew();
    TQGM_MeshTree* b = h.GetTree(&u);
    TQGM_MeshTreeGroup* ga = a->GetRoot()->AddGroup("GA");
    TQGM_MeshTreeMesh* p = a->GetRoot()->AddMesh(AddBoxEntry(), "P", 1, true, nullptr, nullptr);
    p->SetSelected(true);
    h.DropMeshOnGroup(ga->GetId(), p->Id, false, nullptr, a->GetId());
    EXPECT_EQ(p->GetGroup(), ga);
    h.DropMeshOnGroup(b->GetRoot()->GetId(), p->Id, false, nullptr, a->GetId());
    ASSERT_EQ(b->GetMeshCount(), 1);
    EXPECT_EQ(a->GetMeshCount(), 1);
    EXPECT_FALSE(p->Selected);
    EXPECT_TRUE(b->GetMesh(0)->Selected);
    // ga already holds p, so copying the group brings p along: one mesh in b before, two after.
    h.DropGroupOnGroup(b->GetRoot()->GetId(), ga->GetId(), false, nullptr, a->GetId());
    EXPECT_EQ(b->GetRoot()->GetGroupCount(), 1);
    EXPECT_EQ(b->GetMeshCount(), 2);
    TQGM_MeshTreeMesh* found = nullptr;
    EXPECT_EQ(h.FindMeshInTrees(b->GetMesh(1)->Id, found), b);
    EXPECT_EQ(found, b->GetMesh(1));
    h.DropMeshOnGroup(987654, p->Id, false, nullptr, a->GetId()); // no such group: nothing
    EXPECT_EQ(b->GetMeshCount(), 2);
}

TEST(MeshTreeHandler, SavesAndLoadsTheSetOfScenes)
{
    TQGM_MeshTreeHandler h;
    TQGM_MeshManagerEntry* e = AddBoxEntry();
    e->AddRef(); // the project's own use: the mesh outlives the scenes
    h.GetCurrentTree()->GetRoot()->AddMesh(e, "P", 1, true, nullptr, nullptr);
    const TUUID u = TUUID::CreateNew();
    h.GetTree(&u)->GetRoot()->AddGroup("X");
    TXMLNode node("trees");
    h.SaveToXML(node, nullptr);
    const int32_t oldId = h.GetCurrentTree()->GetId();
    h.LoadFromXML(node, nullptr);
    ASSERT_EQ(h.GetTreeCount(), 2);
    // Loading replaces the trees by new ones with new ids, so an id taken before the load no
    // longer names the current tree.
    EXPECT_NE(h.GetCurrentTree()->GetId(), oldId);
    EXPECT_EQ(h.GetCurrentTree()->GetMeshCount(), 1);
    EXPECT_TRUE(h.GetTreeByIndex(1)->AssociatedUUID.IsEqual(u));
    // a damaged scene: the error goes on, a default scene is current
    node.GetChild(0)->Children.clear();
    EXPECT_THROW(h.LoadFromXML(node, nullptr), Exception);
    EXPECT_NE(h.GetCurrentTree(), nullptr);
    h.Clear();
    e->Release();
}

TEST(PartImportGrouping, GroupsAppearWhenFirstAskedFor)
{
    TQGM_MeshTree tree;
    TPartImportGroupingList list(&tree);
    TPartImportGroupingEntry* a = list.AddEntry("Assembly A");
    TPartImportGroupingEntry* b = list.AddEntry("Never asked");
    a->RegisterKey(1);
    a->RegisterKey(2);
    b->RegisterKey(3);
    b->RegisterKey(2); // replaces the earlier registration
    EXPECT_EQ(tree.GetRoot()->GetGroupCount(), 0);
    // A key that was never registered gives null and creates no group.
    EXPECT_EQ(list.GetGroupForKey(99), nullptr);
    EXPECT_EQ(tree.GetRoot()->GetGroupCount(), 0);
    TQGM_MeshTreeGroup* g = list.GetGroupForKey(1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Name, "Assembly A");
    EXPECT_EQ(list.GetGroupForKey(1), g);
    EXPECT_EQ(tree.GetRoot()->GetGroupCount(), 1);
    // Key 2 went to a first and to b last. The last registration counts, so this call creates the
    // second group.
    EXPECT_EQ(list.GetGroupForKey(2)->Name, "Never asked");
    EXPECT_EQ(tree.GetRoot()->GetGroupCount(), 2);
}
