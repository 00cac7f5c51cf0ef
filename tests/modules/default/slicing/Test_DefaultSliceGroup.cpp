// The marked parts handed to the slice commander: one slice object with
// their ids in tree order, for the root group of the default slice view.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/default/Unit_DefaultSlicing.h"
#include "modules/default/slicing/Unit_DefaultSliceGroup.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"

namespace {

// Marks parts in the current tree, calls the slicing command and records what arrives at the slice
// commander's event. Each call of the event adds one list of part ids to Sent and one group id to
// Targets, so the size of Sent tells how many objects were sent. Parts holds the scene in creation
// order, with the last one inside a subgroup. The trees are process-wide and are cleared before
// and after each test.
class DefaultSliceGroup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slice object finds its parts in the trees of the process.
        GlobalMeshTreeHandler->Clear();
        TQGM_MeshTree& Tree = *GlobalMeshTreeHandler->GetCurrentTree();
        for (int i = 0; i < 4; ++i)
            Parts.push_back(Tree.GetRoot()->AddMesh(treetest::AddBoxEntry({2.0f * i, 0, 0}, 1.0f), "p", 0x808080,
                                                    true, nullptr, nullptr));
        // A group in between: tree order is the parts' order, not the groups'.
        TQGM_MeshTreeGroup* G = Tree.GetRoot()->AddGroup("g");
        Parts.push_back(G->AddMesh(treetest::AddBoxEntry({10, 0, 0}, 1.0f), "in group", 0x808080, true, nullptr,
                                   nullptr));
        // Takes the place of the receiver in the slice commander. The ids are copied out during
        // the call, so the checks do not depend on how long the slice object lives.
        Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("slicecommander_slicetoslicegroup",
                                                                  [this](TObject* S) {
                                                                      auto* O = dynamic_cast<TSliceObject*>(S);
                                                                      ASSERT_NE(O, nullptr);
                                                                      std::vector<int32_t> Ids;
                                                                      for (int32_t i = 0; i < O->GetMeshCount(); ++i)
                                                                          Ids.push_back(O->GetMesh(i)->GetId());
                                                                      Sent.push_back(Ids);
                                                                      Targets.push_back(O->TargetGroupId);
                                                                  }),
                             "slicecommander");
    }

    void TearDown() override { GlobalMeshTreeHandler->Clear(); }
    TQGM_MeshTree& Scene() const { return *GlobalMeshTreeHandler->GetCurrentTree(); }

    // Borrowed pointers: the trees own the parts, so these are valid only until the trees are
    // cleared.
    std::vector<TQGM_MeshTreeMesh*> Parts;
    TModuleEventHandler Events;
    std::vector<std::vector<int32_t>> Sent;
    std::vector<int32_t> Targets;
};

} // namespace

TEST_F(DefaultSliceGroup, ThreeMarkedPartsGoInOneObjectInTreeOrder)
{
    // Marked in the order 4, 1, 3 but expected as 1, 3, 4, so a list kept in the order of marking
    // would fail.
    for (int i : {4, 1, 3})
        Parts[static_cast<size_t>(i)]->SetSelected(true);
    SliceMarkedPartsToSliceGroup(Scene(), &Events);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], (std::vector<int32_t>{Parts[1]->GetId(), Parts[3]->GetId(), Parts[4]->GetId()}));
    EXPECT_EQ(Targets[0], GlobalSliceTreeHandler()->GetDefaultTree()->Root->ID);
}

TEST_F(DefaultSliceGroup, NothingMarkedSendsNothing)
{
    SliceMarkedPartsToSliceGroup(Scene(), &Events);
    EXPECT_TRUE(Sent.empty());
    // With a part marked, the missing event handler is the only reason left for nothing being
    // sent; the call has to return quietly.
    Parts[0]->SetSelected(true);
    SliceMarkedPartsToSliceGroup(Scene(), nullptr);
    EXPECT_TRUE(Sent.empty());
}

TEST_F(DefaultSliceGroup, TheInstalledCommandIsTheOneTheModuleCalls)
{
    // A copy, not a reference: the commands are process-wide and are put back at the end for the
    // tests that follow.
    const TDefaultSlicingCommands Old = DefaultSlicingCommands();
    // Emptied first, so the command found below can only come from the install call.
    DefaultSlicingCommands() = {};
    InstallDefaultSliceGroupCommand();
    ASSERT_TRUE(DefaultSlicingCommands().SliceMarkedToSliceGroup);
    Parts[2]->SetSelected(true);
    DefaultSlicingCommands().SliceMarkedToSliceGroup(Scene(), &Events);
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0], (std::vector<int32_t>{Parts[2]->GetId()}));
    DefaultSlicingCommands() = Old;
}
