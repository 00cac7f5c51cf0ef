// The localised file dialogs and the shortcut table on the widget set, on
// the offscreen platform.

#include <gtest/gtest.h>

#include <QFileDialog>

#include <filesystem>
#include <fstream>

#include "app/services/Unit_KeyboardShortcuts.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_FileDialogs.h"
#include "app/services/qt/Unit_KeyboardShortcutsQt.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// Runs each test once per language. The string resources are global, so the language chosen here
// is seen by all code in the process.
class FileDialogs : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        // Qt needs its application object before any widget is made, so this comes before the
        // tests build their dialogs.
        TestApplication();
        GlobalStringResourceHandler()->Language = GetParam();
        GlobalStringResourceHandler()->LoadLanguage();
    }
    void TearDown() override
    {
        // English is put back because the handler outlives the test, and later tests in the same
        // program would otherwise run in the last language.
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
    }
};

TEST_P(FileDialogs, DefaultTitlesComeFromTheLanguage)
{
    TLocalizedOpenDialog Open;
    EXPECT_EQ(Open.windowTitle().toStdString(), GetText("GENERAL_OPENDIALOG_DEFAULTTITLE"));
    EXPECT_EQ(Open.acceptMode(), QFileDialog::AcceptOpen);
    TLocalizedSaveDialog Save;
    EXPECT_EQ(Save.windowTitle().toStdString(), GetText("GENERAL_SAVEDIALOG_DEFAULTTITLE"));
    EXPECT_EQ(Save.acceptMode(), QFileDialog::AcceptSave);
    // Catches a language whose two keys lead to the same text, which the comparisons with GetText
    // would let pass.
    EXPECT_NE(Open.windowTitle(), Save.windowTitle());
    // Fixed texts are checked for English alone. The other languages are compared only with what
    // GetText returns.
    if (GetParam() == "english") {
        EXPECT_EQ(Open.windowTitle().toStdString(), "Open file");
        EXPECT_EQ(Save.windowTitle().toStdString(), "Save file");
    }
    // A caller's own title still wins.
    Open.setWindowTitle("Import parts");
    EXPECT_EQ(Open.windowTitle().toStdString(), "Import parts");
}

// The parameter becomes part of the test name, where GoogleTest allows only letters, digits and
// underscores. A language name with a hyphen would need converting here.
INSTANTIATE_TEST_SUITE_P(Languages, FileDialogs, ::testing::Values("english", "german", "french"),
                         [](const ::testing::TestParamInfo<std::string>& I) { return I.param; });

class FileDialogRuns : public ::testing::Test {
protected:
    void SetUp() override { TestApplication(); }
};

TEST_F(FileDialogRuns, OpenDialogReturnsTheChosenFile)
{
    const std::filesystem::path Dir = std::filesystem::temp_directory_path();
    const std::filesystem::path File = Dir / "qv_filedialog_test.stl";
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the dialog looks for it.
    std::ofstream(File) << "solid x\n";
    TLocalizedOpenDialog Open;
    // A native dialog would be outside Qt's widgets, where the test could not select a file.
    Open.setOption(QFileDialog::DontUseNativeDialog);
    Open.setDirectory(QString::fromStdString(Dir.string()));
    // This has to be set up before exec(), which does not return until the dialog is closed. The
    // result of the function decides how it closes: true accepts, false cancels.
    WhenDialogOpens<QFileDialog>([&](QFileDialog* D) {
        D->selectFile(QString::fromStdString(File.string()));
        return true;
    });
    ASSERT_EQ(Open.exec(), QDialog::Accepted);
    ASSERT_EQ(Open.selectedFiles().size(), 1);
    EXPECT_EQ(std::filesystem::path(Open.selectedFiles()[0].toStdString()), File);
    std::filesystem::remove(File);
}

TEST_F(FileDialogRuns, CancelledSaveDialog)
{
    TLocalizedSaveDialog Save;
    Save.setOption(QFileDialog::DontUseNativeDialog);
    WhenDialogOpens<QFileDialog>([](QFileDialog*) { return false; });
    EXPECT_EQ(Save.exec(), QDialog::Rejected);
}

// ---- shortcuts ----

TEST(ShortcutsOnTheWidgetSet, KeysAndModifiersOfKeyEvents)
{
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_H), 'H');
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_7), '7');
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_F2), VK_F2);
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_F5), VK_F5);
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_F10), VK_F10);
    // A key without a counterpart in the table gives 0.
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_Escape), 0);

    const TKeyboardShortCutHandler* T = GetKeyboardShortCutHandler();
    // Follows the path of a real key event: the Qt key becomes a virtual key, the Qt modifiers
    // become a shift state and then shortcut flags, and the table compares both.
    auto Press = [T](uint8_t Index, int QtKey, Qt::KeyboardModifiers M) {
        return T->IsShortCut(Index, QtKeyToVirtualKey(QtKey), ShiftStateToShortCutFlags(QtModifiersToShiftState(M)));
    };
    EXPECT_TRUE(Press(19, Qt::Key_Z, Qt::ControlModifier));
    // The modifiers must match exactly, so an additional Shift is enough to refuse the shortcut.
    EXPECT_FALSE(Press(19, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    // The Meta key is no control modifier.
    EXPECT_FALSE(Press(19, Qt::Key_Z, Qt::MetaModifier));
    EXPECT_TRUE(Press(23, Qt::Key_F10, Qt::NoModifier));
    // The keypad flag only tells where the key lies and must not count as a modifier.
    EXPECT_TRUE(Press(1, Qt::Key_H, Qt::KeypadModifier));
    EXPECT_EQ(ShiftStateToShortCutFlags(QtModifiersToShiftState(Qt::AltModifier)), sfAlt);
}

TEST(ShortcutsOnTheWidgetSet, MenuShortCutsAsKeySequences)
{
    const TKeyboardShortCutHandler* T = GetKeyboardShortCutHandler();
    // Entry 0 has no menu shortcut, which must give an empty sequence and not some key.
    EXPECT_TRUE(ShortCutToKeySequence(T->GetMenuShortCut(0)).isEmpty());
    EXPECT_EQ(ShortCutToKeySequence(T->GetMenuShortCut(19)), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(ShortCutToKeySequence(T->GetMenuShortCut(12)), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(ShortCutToKeySequence(T->GetMenuShortCut(25)), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(ShortCutToKeySequence(T->GetMenuShortCut(23)), QKeySequence(Qt::Key_F10));
    // A menu shortcut is one number, the key code combined with modifier bits, so it can also be
    // put together by hand.
    EXPECT_EQ(ShortCutToKeySequence('A' | scShift | scAlt), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_A));
}

} // namespace
