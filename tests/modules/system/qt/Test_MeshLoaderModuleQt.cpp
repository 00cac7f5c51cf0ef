// The mesh loader's frame and module on a module handler of their own:
// masks from the extension group, the show-all setting, the frame shown on
// activation, folders entered by double-click, and a part file handed to
// the queued import path.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/services/Unit_ExtensionHandler.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/formats/qt/Unit_MeshLoader_ShellListView.h"
#include "mesh/model/Unit_FileImportList.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QuarVixModule_MeshLoader.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

namespace {

namespace fs = std::filesystem;

// Searches the top level only, by the text of the first column; null when there is no such row,
// which the tests also use to check that a name is listed.
QTreeWidgetItem* Row(TMeshLoaderShellListView* L, const std::string& Name)
{
    for (int i = 0; i < L->topLevelItemCount(); ++i)
        if (L->topLevelItem(i)->text(0).toStdString() == Name)
            return L->topLevelItem(i);
    return nullptr;
}

// A double-click as the window system delivers it, on the row's centre.
void DoubleClickRow(TMeshLoaderShellListView* L, QTreeWidgetItem* Item)
{
    // Scrolls first, because a row outside the visible part has no point in the viewport that a
    // click could hit.
    L->scrollToItem(Item);
    const QPoint P = L->visualItemRect(Item).center();
    // An item view gets its mouse events through the viewport, and visualItemRect is in viewport
    // coordinates, so the click goes there and not to the list itself.
    QTest::mouseClick(L->viewport(), Qt::LeftButton, {}, P);
    QTest::mouseDClick(L->viewport(), Qt::LeftButton, {}, P);
}

// Gives each test a fresh temporary folder, a module handler with its events, and the mesh
// loader's module and frame. Imports end in the "addfiles" receiver, which collects file names in
// Imported and loads nothing.
class MeshLoaderModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        std::string T = (fs::temp_directory_path() / "qvmlmodXXXXXX").string();
        // Replaces the X's in T in place, so T is the folder's real name only after this call.
        ASSERT_NE(::mkdtemp(T.data()), nullptr);
        Dir = T;
        Modules.FrameHandler.RegisterEvents(Events);
        Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("addfiles",
                                                                  [this](TObject* S) {
                                                                      // The claiming module takes ".stl" files.
                                                                      auto* L = dynamic_cast<TFileImportList*>(S);
                                                                      // The sender carries the files; a failed check
                                                                      // leaves this callback only, not the test.
                                                                      ASSERT_NE(L, nullptr);
                                                                      for (int32_t i = 0; i < L->GetCount(); ++i)
                                                                          if (L->GetEntry(i)->GetFileName().ends_with(".stl"))
                                                                              Imported.push_back(L->GetEntry(i)->GetFileName());
                                                                  }),
                             "test");
        RegisterMeshLoaderModuleFactory();
        Factory = TModuleFactoryRegistrator::FindFactory("meshloader");
        ASSERT_NE(Factory, nullptr);
        // The factory answers a general module, so the cast also checks that it made the right
        // kind.
        Module = dynamic_cast<TQuarVixModule_MeshLoader*>(Factory->CreateModule(Modules));
        ASSERT_NE(Module, nullptr);
        Frame = Module->GetFrame();
        ASSERT_NE(Frame, nullptr);
        Frame->resize(300, 400);
        // The rows need a size and a shown list before they can be clicked.
        Frame->show();
    }
    void TearDown() override
    {
        std::error_code E;
        // With an error code a failed removal does not throw out of TearDown.
        fs::remove_all(Dir, E);
    }

    std::string Dir;
    TModuleEventHandler Events;
    // Declared after Events, whose address it takes, and so destroyed before it.
    TQuarVixModuleHandler Modules{&Events};
    TModuleFactory* Factory = nullptr;
    TQuarVixModule_MeshLoader* Module = nullptr;
    TMeshLoaderFrame* Frame = nullptr;
    std::vector<std::string> Imported;
};

TEST_F(MeshLoaderModuleTest, MasksComeFromTheGroupOfAllKnownExtensionsOrShowEverything)
{
    // Answers the key as its own translation, so no language texts are needed.
    TExtensionHandler X([](const std::string& K) { return K; });
    X.RegisterGroup(ExtensionGroupAllKnown, "ALL");
    X.RegisterExtension("stl", "STL", ExtensionGroupAllKnown);
    X.RegisterExtension("png", "PNG", ""); // written only: in no group
    X.RegisterExtension("obj", "OBJ", ExtensionGroupAllKnown);
    TMeshLoaderShellListView* L = Frame->GetList();
    // An old mask that must be gone afterwards: FillMasks replaces the list and does not add to
    // it.
    L->Masks = {"stale"};
    Frame->FillMasks(&X, false);
    EXPECT_EQ(L->Masks, (std::vector<std::string>{"*.stl", "*.obj"}));
    EXPECT_EQ(L->KnownExtensions, (std::vector<std::string>{".stl", ".obj"}));
    // Showing everything widens the masks to "*" but leaves KnownExtensions as it was.
    Frame->FillMasks(&X, true);
    EXPECT_EQ(L->Masks, std::vector<std::string>{"*"});
    EXPECT_EQ(L->KnownExtensions, (std::vector<std::string>{".stl", ".obj"}));
}

TEST_F(MeshLoaderModuleTest, ActivatingTheModuleShowsItsFrameOnTheFolderOfThePathBox)
{
    EXPECT_EQ(Module->ModuleName, "meshloader");
    fs::create_directories(Dir + "/parts");
    std::ofstream(Dir + "/a.stl").close();
    // Only the text is set and Return is not pressed: activating the module has to read the box
    // and fill the list by itself.
    SetControlText(Frame->GetPathBox(), Dir);
    ASSERT_TRUE(Modules.ActivateModule("meshloader"));
    EXPECT_EQ(Modules.FrameHandler.GetVisibleFrameName(), "meshloader");
    EXPECT_EQ(Modules.FrameHandler.GetVisibleFrame(), Frame);
    EXPECT_EQ(Frame->GetList()->GetDirectory(), Dir);
    EXPECT_NE(Row(Frame->GetList(), "parts"), nullptr);
}

TEST_F(MeshLoaderModuleTest, EnterInThePathBoxAndADoubleClickedFolderChangeTheFolder)
{
    fs::create_directories(Dir + "/inner/deeper");
    std::ofstream(Dir + "/inner/x.stl").close();
    TShellComboBox* Box = Frame->GetPathBox();
    SetControlText(Box, Dir);
    // Return is what makes the list take over the typed folder.
    QTest::keyClick(Box, Qt::Key_Return);
    ASSERT_EQ(Frame->GetList()->GetDirectory(), Dir);
    QTreeWidgetItem* Inner = Row(Frame->GetList(), "inner");
    ASSERT_NE(Inner, nullptr);
    DoubleClickRow(Frame->GetList(), Inner);
    EXPECT_EQ(GetControlText(Box), Dir + "/inner");
    EXPECT_EQ(Frame->GetList()->GetDirectory(), Dir + "/inner");
    // Looked up anew, since the list now shows another folder and Inner belonged to the old one.
    EXPECT_NE(Row(Frame->GetList(), "deeper"), nullptr);
    EXPECT_NE(Row(Frame->GetList(), "x.stl"), nullptr);
    EXPECT_TRUE(Imported.empty());
    // Imports arrive only when the queue runs, so an empty list before this call proves little.
    // Running it shows that entering a folder queued no file.
    Events.RunQueue();
    EXPECT_TRUE(Imported.empty());
}

TEST_F(MeshLoaderModuleTest, ADoubleClickedPartFileIsQueuedForImport)
{
    // Uses a part file of an installed package; without it the test is skipped and does not fail.
    const std::string Folder = "/usr/share/opencascade/data/stl";
    if (!fs::exists(Folder + "/propeller.stl"))
        GTEST_SKIP() << "occt-misc is not installed";
    SetControlText(Frame->GetPathBox(), Folder);
    QTest::keyClick(Frame->GetPathBox(), Qt::Key_Return);
    QTreeWidgetItem* Item = Row(Frame->GetList(), "propeller.stl");
    ASSERT_NE(Item, nullptr);
    Frame->GetList()->setCurrentItem(Item);
    // The selected path is the list's folder, a slash and the row's text.
    EXPECT_EQ(Frame->GetSelectedPath(), Folder + "/propeller.stl");
    DoubleClickRow(Frame->GetList(), Item);
    // Queued as a dropped file is: nothing happens before the queue runs.
    EXPECT_TRUE(Imported.empty());
    // Exactly one entry, although a single click came before the double-click: only the latter may
    // queue the file.
    EXPECT_EQ(Events.GetQueueCount(), 1);
    Events.RunQueue();
    EXPECT_EQ(Imported, std::vector<std::string>{Folder + "/propeller.stl"});
}

} // namespace
