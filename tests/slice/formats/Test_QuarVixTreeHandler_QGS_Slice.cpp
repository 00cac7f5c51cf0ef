// The slices section of the module tree without a widget: rows mirror the
// slice tree, groups before slices, the popups follow the focus, and a
// slice shown by another section is refused.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "slice/formats/Unit_QuarVixTreeHandler_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"
#include "tests/slice/formats/FixedSliceFile.h"

using namespace slicetest;

namespace {

// The tests change the slice tree held by View, let View->RebuildTreeEntries() bring the rows in
// line, and then read the rows as children of Section or through the TreeEntry of a group or
// slice. A change to the slice tree must be followed by that call before the rows are looked at.
class SlicesSection : public ::testing::Test {
protected:
    void SetUp() override
    {
        View = Views.GetDefaultEntry();
        // Tree takes ownership of the new row; the cast only gives the returned entry its section
        // type back.
        Section = static_cast<TQuarVixTreeEntry_Section_QGS_Slices*>(Tree.AddRootEntry(
            std::make_unique<TQuarVixTreeEntry_Section_QGS_Slices>(&Tree, nullptr, View, &Events)));
    }
    // Gives the slice a file of its own with a single layer at 1.0, handed over to Manager. No row
    // is made here: the caller rebuilds first.
    TQGS_SliceTreeSlice* AddSlice(TQGS_SliceTreeGroup* G, const std::string& Name)
    {
        auto F = std::make_unique<TGivenLayersFile>();
        F->Add(1.0f);
        return G->AddSlice(Manager.AddSliceFile(std::move(F)), Name, nullptr);
    }
    // Fills a fresh menu on each call and returns the names of its top items in menu order. It
    // does not descend, so an item with a submenu counts as one name.
    std::vector<std::string> MenuNames(TQuarVixModuleTreeEntry* E)
    {
        TModuleMenuTree Menu("treepopup");
        E->BuildPopupMenu(Menu);
        std::vector<std::string> R;
        for (int32_t i = 0; i < Menu.GetRoot()->GetChildCount(); ++i)
            R.push_back(Menu.GetRoot()->GetChild(i)->GetName());
        return R;
    }
    TQGS_SliceTreeGroup* Root() const { return View->Tree->Root.get(); }

    // Declared so the rows go before the slices they show.
    TQGS_SliceManager Manager;
    TQGS_SliceTreeHandler Views;
    TModuleEventHandler Events;
    TQuarVixModuleTreeHandler Tree;
    // Both pointers are borrowed: the entry comes from Views, and the row belongs to Tree.
    TQGS_SliceTreeHandlerEntry* View = nullptr;
    TQuarVixTreeEntry_Section_QGS_Slices* Section = nullptr;
};

} // namespace

TEST_F(SlicesSection, TheSectionShowsTheRootAndListsGroupsBeforeSlices)
{
    EXPECT_EQ(Root()->TreeEntry, Section);
    EXPECT_EQ(Root()->Name, "SLICES");
    EXPECT_EQ(FindSlicesSection(&Tree), Section);
    EXPECT_EQ(Section->GetSortOrder(), 200);
    // Slices and groups are added in turns (a.cli, g1, b.cli, g2), so the order checked below
    // cannot come from the order of adding.
    AddSlice(Root(), "a.cli");
    TQGS_SliceTreeGroup* G1 = Root()->AddGroup("g1");
    AddSlice(Root(), "b.cli");
    Root()->AddGroup("g2");
    AddSlice(G1, "c.cli");
    View->RebuildTreeEntries();
    // Two groups and two slices lie directly under the root. c.cli is not counted here, being the
    // one child of the row of G1.
    ASSERT_EQ(Section->GetChildCount(), 4);
    EXPECT_NE(dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(Section->GetChild(0)), nullptr);
    EXPECT_NE(dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(Section->GetChild(1)), nullptr);
    EXPECT_NE(dynamic_cast<TQuarVixTreeEntry_QGS_SliceFile*>(Section->GetChild(2)), nullptr);
    EXPECT_NE(dynamic_cast<TQuarVixTreeEntry_QGS_SliceFile*>(Section->GetChild(3)), nullptr);
    EXPECT_EQ(G1->TreeEntry->GetChildCount(), 1);
}

TEST_F(SlicesSection, RebuildsFollowRemovalsAndTakeTheSelectionOfNewSlices)
{
    TQGS_SliceTreeSlice* A = AddSlice(Root(), "a.cli");
    View->RebuildTreeEntries();
    ASSERT_EQ(Section->GetChildCount(), 1);
    Root()->RemoveSlice(A);
    View->RebuildTreeEntries();
    EXPECT_EQ(Section->GetChildCount(), 0);
    TQGS_SliceTreeSlice* B = AddSlice(Root(), "b.cli");
    // The flag is set while B has no row yet, so the rebuild has to carry it into the new row. C
    // stays unselected to show that new rows are not simply selected.
    B->Selected = true;
    TQGS_SliceTreeSlice* C = AddSlice(Root(), "c.cli");
    View->RebuildTreeEntries();
    ASSERT_EQ(Section->GetChildCount(), 2);
    EXPECT_TRUE(static_cast<TQuarVixTreeEntry_QGS_SliceFile*>(B->TreeEntry)->NodeSelected);
    EXPECT_FALSE(static_cast<TQuarVixTreeEntry_QGS_SliceFile*>(C->TreeEntry)->NodeSelected);
    EXPECT_EQ(Section->CountSelectedNodes(), 1);
    // The selected row goes with DeleteSelected (and its row with the rebuild).
    Section->DeleteSelected();
    View->RebuildTreeEntries();
    ASSERT_EQ(Root()->GetSliceCount(), 1);
    EXPECT_EQ(Root()->GetSlice(0), C);
    EXPECT_EQ(Section->GetChildCount(), 1);
}

TEST_F(SlicesSection, ASliceShownByAnotherSectionIsRefused)
{
    TQGS_SliceTreeSlice* A = AddSlice(Root(), "a.cli");
    TQuarVixModuleTreeHandler Other;
    // This row lives on the stack and belongs to another tree handler, yet it shows A. The rebuild
    // of View meets a slice whose row is not its own and must throw.
    TQuarVixTreeEntry_QGS_SliceFile Foreign(&Other, nullptr, nullptr, A);
    try {
        View->RebuildTreeEntries();
        FAIL() << "no exception";
    } catch (const std::exception& E) {
        EXPECT_STREQ(E.what(), "unknown VD-TreeSliceFile");
    }
    // Both links are cut by hand. Foreign goes at the end of this test while A lives on in the
    // fixture, so neither may lead to the other during the teardown.
    A->TreeEntry = nullptr;
    Foreign.Slice = nullptr;
}

TEST_F(SlicesSection, PopupsFollowTheFocus)
{
    EXPECT_EQ(MenuNames(Section), (std::vector<std::string>{"slicecommander_menu_createnewgroup",
                                                            "slicecommander_menu_openslicefile"}));
    TQGS_SliceTreeSlice* A = AddSlice(Root(), "a.cli");
    View->RebuildTreeEntries();
    auto* Row = static_cast<TQuarVixModuleTreeEntry*>(A->TreeEntry);
    // Without the focus the row of a slice offers no items, although the section filled its menu
    // above without being focused by the test.
    EXPECT_TRUE(MenuNames(Row).empty());
    Tree.SetFocusedEntry(Row);
    const std::vector<std::string> Names = MenuNames(Row);
    // Ends the test before the fixed places 2 and 3 are read from a list that is too short.
    ASSERT_GE(Names.size(), 4u);
    EXPECT_EQ(Names[2], "slicecommander_menu_closeall");
    EXPECT_EQ(Names[3], "-");
    // Focusing the row selected its slice, so the selection items follow.
    EXPECT_TRUE(A->Selected);
    EXPECT_EQ(Names.back(), "slicecommander_menu_dopointreduction");
}
