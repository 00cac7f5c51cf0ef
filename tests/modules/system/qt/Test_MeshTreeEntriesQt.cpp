// The parts section in the real tree view: clicks make parts current,
// rebuilds keep the focused row selected without firing, and parts that go
// while their row is focused or drawn leave the view consistent.

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

using namespace treetest;

namespace {

// As the base of TFixture this runs before any member of the fixture is built. The view is a
// widget, and Qt needs its application object first, so the call can't move into the fixture's own
// constructor.
struct TAppFirst {
    TAppFirst() { TestApplication(); }
};

struct TFixture : TAppFirst {
    // View keeps company with Handler and Icons by address, so both must stay declared above it:
    // they are then built before the view and destroyed after it.
    TFixture() : View(&Handler, &Icons)
    {
        // Stands in for the receiver of the current-part event. Each firing adds one "part <id>"
        // line to Log, so the tests can check both that an event came and that none did.
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                                 "default_setcurrentbauteil",
                                 [this](int32_t V) { Log.push_back("part " + std::to_string(V)); }),
                             "test");
        Group = Tree.GetRoot()->AddGroup("Group");
        Inside = Group->AddMesh(AddBoxEntry(), "Inside", 0x808080, true, nullptr, nullptr);
        Outside = Tree.GetRoot()->AddMesh(AddBoxEntry(), "Outside", 0x808080, true, nullptr, nullptr);
        Section = static_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(
            Handler.AddRootEntry(std::make_unique<TQuarVixTreeEntry_Section_QGM_Meshes>(&Handler, &Events)));
        Section->AttachToTree(&Tree);
        View.resize(300, 300);
        View.show();
        QApplication::processEvents();
    }
    // Detaches while the section and the tree both still exist. Members go in reverse order, so
    // Handler, which was given the section, is destroyed before Tree.
    ~TFixture() { Section->AttachToTree(nullptr); }
    TQuarVixModuleTreeEntry* Current() const { return TQuarVixTreeModel::EntryOf(View.currentIndex()); }
    // Rendering into a pixmap runs the paint code for the rows as they stand; the picture itself
    // is not used.
    void Draw() { (void)View.grab(); }

    TModuleEventHandler Events;
    TQGM_MeshTree Tree;
    TModuleIconList Icons;
    TQuarVixModuleTreeHandler Handler;
    TQuarVixTreeView View;
    TQuarVixTreeEntry_Section_QGM_Meshes* Section = nullptr;
    TQGM_MeshTreeGroup* Group = nullptr;
    TQGM_MeshTreeMesh* Inside = nullptr;
    TQGM_MeshTreeMesh* Outside = nullptr;
    std::vector<std::string> Log;
};

} // namespace

TEST(MeshTreeEntriesView, RowsFollowTheSceneAndClicksMakePartsCurrent)
{
    TFixture F;
    TQuarVixTreeModel* M = F.View.Model();
    const QModelIndex SectionIndex = M->IndexOf(F.Section);
    // Two rows, Group and Outside. Inside counts under Group, which the next check finds with one
    // row.
    ASSERT_EQ(M->rowCount(SectionIndex), 2);
    EXPECT_EQ(M->rowCount(M->IndexOf(F.Section->FindGroupEntry(F.Group->GetId()))), 1);
    EXPECT_EQ(M->data(M->IndexOf(F.Section->FindPartEntry(F.Outside->GetId())), Qt::CheckStateRole), Qt::Checked);

    F.View.setCurrentIndex(M->IndexOf(F.Section->FindPartEntry(F.Outside->GetId())));
    // Comparing the whole log also proves that the change of row fired once, not twice.
    EXPECT_EQ(F.Log, std::vector<std::string>{"part " + std::to_string(F.Outside->GetId())});

    // The check box through the model hides the part.
    M->setData(M->IndexOf(F.Section->FindPartEntry(F.Outside->GetId())), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(F.Outside->Visible);

    // The focused part goes: no row, no focus, no event.
    F.Log.clear();
    F.Tree.GetRoot()->RemoveMesh(F.Outside);
    F.Tree.NotifyTreeChanged();
    QApplication::processEvents();
    // Painting after the removal would touch the removed part's row if the view still held it.
    F.Draw();
    EXPECT_EQ(M->rowCount(SectionIndex), 1);
    EXPECT_EQ(F.Current(), nullptr);
    EXPECT_EQ(F.Handler.GetFocusedEntry(), nullptr);
    EXPECT_TRUE(F.Log.empty());
}

TEST(MeshTreeEntriesView, ARebuildKeepsTheFocusedRowSelectedWithoutFiring)
{
    TFixture F;
    TQuarVixTreeEntry_QGM_Mesh* InsideEntry = F.Section->FindPartEntry(F.Inside->GetId());
    // The silent bracket lets the entry become current without the event, so Log is still empty
    // and the checks below need no clear first.
    F.Handler.BeginSilent();
    InsideEntry->SelectNode();
    F.Handler.EndSilent();
    ASSERT_EQ(F.Current(), InsideEntry);

    F.Tree.GetRoot()->AddMesh(AddBoxEntry(), "New", 0x808080, true, nullptr, nullptr);
    F.Tree.NotifyTreeChanged();
    QApplication::processEvents();
    F.Draw();
    // Group, Outside and the new part. The entry pointer taken before the rebuild must still be
    // the current one, so rebuilding may not replace entries of parts that stay.
    EXPECT_EQ(F.View.Model()->rowCount(F.View.Model()->IndexOf(F.Section)), 3);
    EXPECT_EQ(F.Current(), InsideEntry);
    EXPECT_EQ(F.Handler.GetFocusedEntry(), InsideEntry);
    EXPECT_TRUE(F.Log.empty());

    // The group with the focused part goes with it.
    F.Tree.GetRoot()->RemoveGroup(F.Group);
    // No NotifyTreeChanged here, unlike after RemoveMesh above: the removal of the group alone has
    // to reach the section.
    QApplication::processEvents();
    F.Draw();
    EXPECT_EQ(F.Current(), nullptr);
    EXPECT_EQ(F.Handler.GetFocusedEntry(), nullptr);
    EXPECT_TRUE(F.Log.empty());
}
