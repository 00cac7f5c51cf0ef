// The mesh loader's file list on folders made by the test: sizes, hidden
// entries, masks, kinds, order, refreshing, unreadable folders, paths,
// column widths, and that a request arriving during a scan never mixes
// the rows of two folders.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "mesh/formats/qt/Unit_MeshLoader_ShellListView.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

namespace fs = std::filesystem;

// Builds real folders in a temporary directory, points a TMeshLoaderShellListView at them and
// compares the rows it shows. Dir is the state the helpers share: SetUp makes it, File and Folder
// fill it, and TearDown removes it with all its content. A test creates its entries first and then
// calls SetDirectory, because the list reads a folder only when the path changes or RefreshList is
// called. The tests without the fixture check the size text, the mask matching and the combo box
// text functions on plain values.
class MeshLoaderListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt aborts when a widget is made before a QApplication exists, so this comes before any
        // list view.
        TestApplication();
        // mkdtemp replaces the six X characters in place, so the path has to be in a writable
        // string and is copied to Dir only afterwards.
        std::string T = (fs::temp_directory_path() / "qvloaderXXXXXX").string();
        ASSERT_NE(::mkdtemp(T.data()), nullptr);
        Dir = T;
    }
    void TearDown() override
    {
        // With the error code overload a failed removal does not throw out of TearDown.
        std::error_code E;
        fs::remove_all(Dir, E);
    }
    void File(const std::string& Name, uintmax_t Size = 0)
    {
        // resize_file needs an existing file, so an empty one is created and closed first. Growing
        // it writes no data, which keeps even the 5 GB file cheap where the file system stores
        // holes.
        std::ofstream(Dir + "/" + Name).close();
        fs::resize_file(Dir + "/" + Name, Size);
    }
    void Folder(const std::string& Name) { fs::create_directories(Dir + "/" + Name); }

    static std::vector<std::string> Names(const TMeshLoaderShellListView& L)
    {
        std::vector<std::string> R;
        for (int i = 0; i < L.topLevelItemCount(); ++i)
            R.push_back(L.topLevelItem(i)->text(0).toStdString());
        return R;
    }
    // Finds a row by its exact name, letter case included; nullptr when the list does not show it.
    static QTreeWidgetItem* Row(const TMeshLoaderShellListView& L, const std::string& Name)
    {
        for (int i = 0; i < L.topLevelItemCount(); ++i)
            if (L.topLevelItem(i)->text(0).toStdString() == Name)
                return L.topLevelItem(i);
        return nullptr;
    }

    std::string Dir;
};

TEST(MeshLoaderSizeText, BytesKilobytesMegabytes)
{
    // Sizes are cut, not rounded: 1048575 / 1024 is 1023.99 and gives "1023 kB". There is no unit
    // above MB, so 5368709120 / 1048576 gives "5120 MB". The -1 stands for a size that could not
    // be read.
    const std::pair<int64_t, const char*> Cases[] = {
        {-1, "-1 bytes"},       {0, "0 bytes"},         {1023, "1023 bytes"},
        {1024, "1 kB"},         {1048575, "1023 kB"},   {1048576, "1 MB"},
        {5368709120LL, "5120 MB"}};
    for (const auto& [Size, Text] : Cases)
        EXPECT_EQ(MeshLoaderSizeText(Size), Text) << Size;
}

TEST(MeshLoaderMask, WildcardsIgnoreLetterCase)
{
    // A mask has to cover the whole name, and "?" takes exactly one character, so "part12.obj"
    // fails. In "*a*b" on "xxaybyb" the second star must reach past the first b to the last one.
    const std::tuple<const char*, const char*, bool> Cases[] = {
        {"*", "anything.txt", true},  {"*.stl", "A.STL", true},   {"*.stl", "a.stl.txt", false},
        {"*.stl", "stl", false},      {"part?.obj", "part1.OBJ", true}, {"part?.obj", "part12.obj", false},
        {"*a*b", "xxaybyb", true},    {"", "", true},             {"", "a", false}};
    for (const auto& [Mask, Name, Match] : Cases)
        EXPECT_EQ(MeshLoaderMaskMatches(Mask, Name), Match) << Mask << " " << Name;
}

TEST_F(MeshLoaderListTest, CaptionsAndSizesOfRealFiles)
{
    File("a.stl", 1023);
    File("b.stl", 1024);
    File("c.stl", 1048575);
    File("d.stl", 1048576);
    File("e.stl", 5368709120ULL); // sparse
    // The link's target does not exist, so its size cannot be read; the row is still listed, with
    // "-1 bytes".
    fs::create_symlink(Dir + "/missing", Dir + "/f.stl");
    TMeshLoaderShellListView L;
    EXPECT_EQ(L.headerItem()->text(0), "Name");
    EXPECT_EQ(L.headerItem()->text(1), "Size");
    L.SetDirectory(Dir);
    ASSERT_EQ(Names(L), (std::vector<std::string>{"a.stl", "b.stl", "c.stl", "d.stl", "e.stl", "f.stl"}));
    const char* Sizes[] = {"1023 bytes", "1 kB", "1023 kB", "1 MB", "5120 MB", "-1 bytes"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(L.topLevelItem(i)->text(1).toStdString(), Sizes[i]) << i;
}

TEST_F(MeshLoaderListTest, HiddenNeverMasksAndKinds)
{
    File(".hidden.stl");
    Folder(".hiddenfolder");
    File("A.STL");
    File("notes.txt");
    File("noext");
    Folder("sub.txt");
    TMeshLoaderShellListView L;
    // The known extensions only choose the picture: 1 for a known file, 0 for a folder, -1 for the
    // rest. They are lower case, yet "A.STL" must count as known.
    L.KnownExtensions = {".stl", ".obj"};

    L.SetDirectory(Dir); // no masks: every visible entry
    EXPECT_EQ(Names(L), (std::vector<std::string>{"sub.txt", "A.STL", "noext", "notes.txt"}));

    L.Masks = {"*.stl"};
    // New masks need a refresh, since SetDirectory with the same path would keep the old rows.
    L.RefreshList();
    // A folder is listed whatever the masks; the hidden file never.
    EXPECT_EQ(Names(L), (std::vector<std::string>{"sub.txt", "A.STL"}));
    EXPECT_EQ(TMeshLoaderShellListView::GetImageIndex(Row(L, "A.STL")), 1);
    EXPECT_EQ(TMeshLoaderShellListView::GetImageIndex(Row(L, "sub.txt")), 0);

    L.Masks = {"*"};
    L.RefreshList();
    EXPECT_EQ(Names(L), (std::vector<std::string>{"sub.txt", "A.STL", "noext", "notes.txt"}));
    EXPECT_EQ(TMeshLoaderShellListView::GetImageIndex(Row(L, "notes.txt")), -1);
    EXPECT_EQ(TMeshLoaderShellListView::GetImageIndex(Row(L, "noext")), -1);
}

TEST_F(MeshLoaderListTest, FoldersFirstThenNamesWithoutLetterCase)
{
    // Folders and files are each created in reverse order, so a list in creation order fails.
    Folder("b");
    Folder("A");
    File("c.stl");
    File("B.stl");
    TMeshLoaderShellListView L;
    L.SetDirectory(Dir);
    EXPECT_EQ(Names(L), (std::vector<std::string>{"A", "b", "B.stl", "c.stl"}));
}

TEST_F(MeshLoaderListTest, SetDirectoryOnTheSameFolderKeepsTheRowsRefreshReads)
{
    File("one.stl");
    TMeshLoaderShellListView L;
    L.SetDirectory(Dir);
    File("two.stl");
    // The path has not changed, so the folder is not read again and "two.stl" stays out until the
    // refresh.
    L.SetDirectory(Dir);
    EXPECT_EQ(Names(L), std::vector<std::string>{"one.stl"});
    L.RefreshList();
    EXPECT_EQ(Names(L), (std::vector<std::string>{"one.stl", "two.stl"}));
    // A different spelling of the same folder is a different path.
    File("three.stl");
    L.SetDirectory(Dir + "/");
    EXPECT_EQ(Names(L).size(), 3u);
}

TEST_F(MeshLoaderListTest, UnreadableFoldersGiveAnEmptyList)
{
    File("plain.stl");
    TMeshLoaderShellListView L;
    L.SetDirectory(Dir);
    ASSERT_EQ(L.topLevelItemCount(), 1);
    for (const std::string& P : {Dir + "/missing", Dir + "/plain.stl", std::string("   "), std::string()}) {
        L.SetDirectory(P);
        EXPECT_EQ(L.topLevelItemCount(), 0) << P;
        // Going back to the good folder fills the list again, so each count of 0 shows that the
        // bad path cleared the rows.
        L.SetDirectory(Dir);
        EXPECT_EQ(L.topLevelItemCount(), 1);
    }
}

TEST_F(MeshLoaderListTest, ItemPathAndColumnWidths)
{
    File("part.stl");
    TMeshLoaderShellListView L;
    L.SetDirectory(Dir);
    ASSERT_EQ(L.topLevelItemCount(), 1);
    EXPECT_EQ(L.GetItemPath(L.topLevelItem(0)), Dir + "/part.stl");
    // The slash at the end of the folder must not be doubled in the item path.
    L.SetDirectory(Dir + "/");
    EXPECT_EQ(L.GetItemPath(L.topLevelItem(0)), Dir + "/part.stl");

    L.resize(333, 200);
    L.show();
    QApplication::processEvents();
    const int W = L.viewport()->width();
    // Guards the checks below, which would hold trivially for a width of 0. Both shares are cut to
    // whole pixels: a viewport of 331 gives 231 and 99.
    ASSERT_GT(W, 100);
    EXPECT_EQ(L.columnWidth(0), W * 70 / 100);
    EXPECT_EQ(L.columnWidth(1), W * 30 / 100);
    L.resize(517, 200);
    QApplication::processEvents();
    EXPECT_EQ(L.columnWidth(0), L.viewport()->width() * 70 / 100);
    EXPECT_EQ(L.columnWidth(1), L.viewport()->width() * 30 / 100);
}

TEST_F(MeshLoaderListTest, ARequestDuringTheScanRunsAfterItOnItsOwn)
{
    Folder("A");
    Folder("B");
    for (int i = 0; i < 200; ++i)
        File("A/a" + std::to_string(i) + ".stl");
    File("B/only.stl");
    TMeshLoaderShellListView L;
    L.show();
    bool Ran = false;
    int RowsWhenRun = -1;
    // The timer is due at once but needs the event loop. If the scan handled timers, this request
    // for B would start in the middle of reading A.
    QTimer::singleShot(0, &L, [&] {
        Ran = true;
        RowsWhenRun = L.topLevelItemCount();
        L.SetDirectory(Dir + "/B");
    });
    L.SetDirectory(Dir + "/A");
    EXPECT_FALSE(Ran);
    EXPECT_EQ(L.topLevelItemCount(), 200);
    for (int i = 0; i < 10 && !Ran; ++i)
        QApplication::processEvents();
    ASSERT_TRUE(Ran);
    // The request saw the finished list of A, not a part of it.
    EXPECT_EQ(RowsWhenRun, 200);
    EXPECT_EQ(L.GetDirectory(), Dir + "/B");
    ASSERT_EQ(Names(L), std::vector<std::string>{"only.stl"});
    EXPECT_EQ(L.GetItemPath(L.topLevelItem(0)), Dir + "/B/only.stl");
}

TEST(ShellComboBox, ControlTexts)
{
    TestApplication();
    TShellComboBox Box;
    // The umlaut takes more than one byte in UTF-8 and must survive the way to QString and back.
    SetControlText(&Box, "/tmp/ä parts");
    EXPECT_EQ(GetControlText(&Box), "/tmp/ä parts");
    EXPECT_EQ(GetControlText(nullptr), "");
}

} // namespace
