// The in-place editors of the settings tree over a real tree view, on the
// offscreen platform.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_SettingGUIHandler.h"
#include "app/services/Unit_SettingGUIHandler_quarVix.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_SettingGUITreeEditor.h"
#include "app/services/qt/Unit_VirtualTreeView.h"
#include "foundation/containers/Unit_Exception.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// An integer row that records the live values and the final result apart, so a test can tell what
// was reported while typing from what was handed over at the end.
class TIntRow : public TGUISettingHandlerSetting_Integer_Value {
public:
    std::string GetCaption() override { return "int"; }
    void InitIntValueFieldEdit(TIntLiveChange& OnLiveChange, int32_t& AValue) override
    {
        // The base fills AValue from the row. The recorder is assigned afterwards, so whatever the
        // base does with OnLiveChange cannot replace it.
        TGUISettingHandlerSetting_Integer_Value::InitIntValueFieldEdit(OnLiveChange, AValue);
        OnLiveChange = [this](int32_t V) { Live.push_back(V); };
    }
    void IntValueFieldEditResult(int32_t AValue) override
    {
        ++Results;
        Value = AValue;
    }
    std::vector<int32_t> Live;
    int Results = 0;
};

class TFloatRow : public TGUISettingHandlerSetting_Float_Value {
public:
    std::string GetCaption() override { return "float"; }
};

class TTextRow : public TGUISettingHandlerSetting_String_Value {
public:
    std::string GetCaption() override { return "text"; }
    void TextFieldEditResult(const std::string& Text) override
    {
        ++Results;
        Value = Text;
    }
    int Results = 0;
};

// A boolean row with one item more than its two values. In the list, index 0 stands for true and
// index 1 for false; the added "third" at index 2 gives the tests a choice beyond both.
class TChoiceRow : public TGUISettingHandlerSetting_Boolean_Value {
public:
    std::string GetCaption() override { return "choice"; }
    void InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                          TDropDownLiveChange& OnLiveChange) override
    {
        TGUISettingHandlerSetting_Boolean_Value::InitDropDownEdit(Items, ItemIndex, OnLiveChange);
        // Appended after the base call, so the indexes of the two boolean items stay as the base
        // laid them out.
        Items.push_back("third");
        OnLiveChange = [this](int32_t I) { Live.push_back(I); };
    }
    std::vector<int32_t> Live;
};

// A platform size row whose editor can be asked for a button, and which notes whether the result
// came from that button. The flag is the last parameter on the way in and the first on the way
// out.
class TPlatformRow : public TGUISettingHandlerSetting_PlatformSize {
public:
    void InitPlatformSizeFieldEdit(float& X, float& Y, float& Z, bool& Flag) override
    {
        TGUISettingHandlerSetting_PlatformSize::InitPlatformSizeFieldEdit(X, Y, Z, Flag);
        // Set after the base call, which would otherwise have the last word on the flag.
        Flag = WithButton;
    }
    void PlatformSizeFieldEditResult(bool Flag, float X, float Y, float Z) override
    {
        ResultFlag = Flag;
        TGUISettingHandlerSetting_PlatformSize::PlatformSizeFieldEditResult(Flag, X, Y, Z);
    }
    bool WithButton = true;
    bool ResultFlag = false;
};

// A row with three axes of which just Y reports live changes. Those arrive as float, while the
// starting values and the result are double.
class TVectorRow : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override { return "vector"; }
    TSettingEditKind GetEditKind() override { return ekVectorValue; }
    void InitVectorValueFieldEdit(double& AX, double& AY, double& AZ, TFloatLiveChange& LX, TFloatLiveChange& LY,
                                  TFloatLiveChange& LZ) override
    {
        AX = X;
        AY = Y;
        AZ = Z;
        LX = nullptr;
        LY = [this](float V) { LiveY.push_back(V); };
        LZ = nullptr;
    }
    void VectorValueFieldEditResult(double AX, double AY, double AZ) override
    {
        X = AX;
        Y = AY;
        Z = AZ;
    }
    double X = 1, Y = 2, Z = 3;
    std::vector<float> LiveY;
};

class TPrefixRow : public TGUISettingHandlerSetting_PrefixSuffix_Value {
public:
    std::string GetCaption() override { return "prefix"; }
    std::string GetFieldText() override { return "shown"; }
    void ButtonClick() override { ++Clicks; }
    int Clicks = 0;
};

class TButtonRow : public TGUISettingHandlerSetting_Button {
public:
    std::string GetCaption() override { return "button"; }
    std::string GetButtonCaption() override { return "Run"; }
    void ButtonClick() override { ++Clicks; }
    int Clicks = 0;
};

// A text row that overrides nothing of its edit pair.
class TUnfinishedRow : public TGUISettingHandlerSetting {
public:
    std::string GetCaption() override { return "unfinished"; }
    // This kind makes the factory build a text editor, which then asks the row for the edit pair
    // it does not have.
    TSettingEditKind GetEditKind() override { return ekText; }
};

// Stands in for the folder dialog: it ignores the start folder, answers with a fixed path as if
// the user had confirmed, and counts its calls so a test can prove that none took place.
class TFolderDialogs : public ISettingDialogs {
public:
    bool SelectColor(uint32_t&) override { return false; }
    bool SelectFolder(const std::string&, std::string& Folder) override
    {
        ++Calls;
        Folder = "/browsed";
        return true;
    }
    int Calls = 0;
};

// Builds a shown, active tree with a value column of 400 pixels before each test and wires its
// callbacks to the rows. A test adds rows, opens an editor with Open, sends keys or clicks, calls
// Pump to let the edit end, and then looks at the row and at Messages.
class SettingEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes ahead of the tree, because Qt allows no widget before the application object
        // exists.
        TestApplication();
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        Tree = std::make_unique<TSettingTreeView>();
        // The columns take 200 + 400 of the 700 pixels. A stretched last section would grow into
        // the remaining space, and the pixel values expected by the layout tests would no longer
        // hold.
        Tree->header()->setStretchLastSection(false);
        Tree->resize(700, 300);
        Tree->header()->resizeSection(0, 200);
        Tree->header()->resizeSection(1, 400);
        Tree->OnGetText = [](TSettingTreeNode* N, int32_t C) {
            return C == 0 ? N->Data.TreeObject->GetCaption() : N->Data.TreeObject->GetValueText();
        };
        // The caption column and rows of kind ekNone refuse the edit.
        Tree->OnEditing = [](TSettingTreeNode* N, int32_t C, bool& Allowed) {
            Allowed = C == 1 && N->Data.TreeObject->GetEditKind() != ekNone;
        };
        // The factory answers null for ekVectorValue, so the link for that kind is made here.
        Tree->OnCreateEditor = [](TSettingTreeNode* N, int32_t) -> std::shared_ptr<IVTEditLink> {
            if (N->Data.TreeObject->GetEditKind() == ekVectorValue)
                return std::make_shared<TSettingGUIEditorLink_VectorValueEditField>();
            return CreateSettingEditor(N->Data.TreeObject->GetEditKind());
        };
        // The editor only announces how it wants to end; the owner of the tree ends or cancels the
        // edit. The message is recorded first, so Messages shows it whatever the call after it
        // does.
        Tree->OnOwnerMessage = [this](int32_t M) {
            Messages.push_back(M);
            if (M == LM_SETTINGEDIT_ACCEPT)
                Tree->EndEditNode();
            else if (M == LM_SETTINGEDIT_CANCEL)
                Tree->CancelEditNode();
        };
        Tree->show();
        Tree->activateWindow();
        // Qt reports a focus widget only for the active window, so the focus checks and key
        // handling depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(Tree.get()));
    }
    void TearDown() override
    {
        Tree.reset();
        // A test may have set the address of a local object that is gone by now. Clearing it keeps
        // the address from reaching the next test.
        SetSettingDialogs(nullptr);
    }

    // The node holds just the address of the row, which stays owned by the test. The number beside
    // it grows with the count of top-level nodes: 100 for the first row, 200 for the second.
    TSettingTreeNode* Add(TGUISettingHandlerTreeObject& Row)
    {
        return Tree->AddChild(nullptr, TSettingNodeData{&Row, 100 * (Tree->TopLevelCount() + 1)});
    }
    // Opens the editor of the row's value cell.
    template <class E> E* Open(TSettingTreeNode* Node)
    {
        // Focusing the node first lets a test reopen the same row later through GetFocusedNode.
        Tree->SetFocusedNode(Node);
        EXPECT_TRUE(Tree->EditNode(Node, 1));
        // Null when the tree made a link of another class, hence the ASSERT_NE after each call.
        // The pointer is borrowed: once the edit has ended the tree lets go of the link, and it
        // must not be used any more.
        return dynamic_cast<E*>(Tree->GetEditLink());
    }
    // Runs the events that editors post to end an edit. Three rounds also reach events that are
    // posted while others are being handled.
    static void Pump()
    {
        for (int I = 0; I < 3; ++I)
            QApplication::processEvents();
    }
    // Shifts a control's geometry so that x = 0 is the left edge of the value cell. Only x is
    // shifted; y stays as it is.
    QRect Relative(QWidget* W) const
    {
        const int32_t L = Tree->GetColumnBounds(1).left();
        return W->geometry().translated(-L, 0);
    }

    std::unique_ptr<TSettingTreeView> Tree;
    std::vector<int32_t> Messages;
};

TEST_F(SettingEditors, IntegerEditorDropsLettersAndKeepsTheLastValidValue)
{
    TIntRow Row;
    Row.Value = 12;
    auto* E = Open<TSettingGUIEditorLink_IntValueEditField>(Add(Row));
    ASSERT_NE(E, nullptr);
    // A QPointer turns null when its widget is deleted, so the release of the control can be
    // checked at the end without touching freed memory.
    QPointer<QLineEdit> Edit = E->Edit();
    EXPECT_EQ(Edit->text(), "12");
    EXPECT_TRUE(Edit->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), Edit.data());
    Edit->selectAll();
    // The digit replaces the selected "12"; the letter is dropped.
    QTest::keyClicks(Edit, "7a");
    EXPECT_EQ(Edit->text(), "7");
    EXPECT_EQ(E->CurrentValue(), 7);
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QTest::keyClicks(Edit, "-");
    EXPECT_EQ(Edit->text(), "-");
    EXPECT_EQ(E->CurrentValue(), 7) << "a lone minus is no number";
    // Just the 7 was reported: neither the starting 12, nor the emptied field, nor the lone minus
    // counts as a change.
    EXPECT_EQ(Row.Live, (std::vector<int32_t>{7}));
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_EQ(Row.Results, 0) << "Enter ends the edit after the key handler";
    Pump();
    EXPECT_EQ(QApplication::focusWidget(), Tree.get()) << "the focus goes back to the tree";
    EXPECT_EQ(Messages, (std::vector<int32_t>{LM_SETTINGEDIT_ACCEPT}));
    EXPECT_FALSE(Tree->IsEditing());
    EXPECT_EQ(Row.Results, 1);
    // The field still showed "-" when Enter came, so the row gets the last valid number and not
    // the text.
    EXPECT_EQ(Row.Value, 7);
    EXPECT_TRUE(Edit.isNull()) << "the tree released the editor and its controls";
}

TEST_F(SettingEditors, EscapeHandsNothingOver)
{
    TTextRow Text;
    Text.Value = "before";
    TIntRow Int;
    Int.Value = 5;
    auto* E = Open<TSettingGUIEditorLink_EditField>(Add(Text));
    ASSERT_NE(E, nullptr);
    E->Edit()->selectAll();
    QTest::keyClicks(E->Edit(), "after");
    QTest::keyClick(E->Edit(), Qt::Key_Escape);
    Pump();
    EXPECT_EQ(Messages, (std::vector<int32_t>{LM_SETTINGEDIT_CANCEL}));
    EXPECT_FALSE(Tree->IsEditing());
    // A cancelled edit does not call the result method at all, which is more than leaving the
    // value unchanged.
    EXPECT_EQ(Text.Results, 0);
    EXPECT_EQ(Text.Value, "before");

    auto* I = Open<TSettingGUIEditorLink_IntValueEditField>(Add(Int));
    ASSERT_NE(I, nullptr);
    QTest::keyClicks(I->Edit(), "9");
    QTest::keyClick(I->Edit(), Qt::Key_Escape);
    Pump();
    EXPECT_EQ(Int.Results, 0);
    EXPECT_EQ(Int.Value, 5);
}

TEST_F(SettingEditors, FloatEditorReadsACommaAsDecimalSeparator)
{
    TFloatRow Row;
    Row.Value = 1.25f;
    auto* E = Open<TSettingGUIEditorLink_FloatValueEditField>(Add(Row));
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->Edit()->text(), "1.250");
    E->Edit()->selectAll();
    // The comma stays in the field as typed and is read as a decimal point on accept, giving 2.5.
    // The letter is dropped.
    QTest::keyClicks(E->Edit(), "2,5x");
    EXPECT_EQ(E->Edit()->text(), "2,5");
    // Key_Enter is the key of the number pad, a different code from the Key_Return of the other
    // tests; both must accept.
    QTest::keyClick(E->Edit(), Qt::Key_Enter);
    Pump();
    EXPECT_FLOAT_EQ(Row.Value, 2.5f);
}

TEST_F(SettingEditors, PasswordEditorMasksWithTheRowsCharacterAndHandsTheRealText)
{
    TGUISettingHandlerSetting_ProxyPassword Row;
    Row.Value = "";
    auto* E = Open<TSettingGUIEditorLink_EditField>(Add(Row));
    ASSERT_NE(E, nullptr);
    QTest::keyClicks(E->Edit(), "pass");
    EXPECT_EQ(E->Edit()->echoMode(), QLineEdit::Password);
    // displayText is what the user sees, text is what is handed over; only the first is masked.
    EXPECT_EQ(E->Edit()->displayText(), "****");
    EXPECT_EQ(E->Edit()->text(), "pass");
    QTest::keyClick(E->Edit(), Qt::Key_Return);
    Pump();
    EXPECT_EQ(Row.Value, "pass");

    TTextRow Plain;
    auto* P = Open<TSettingGUIEditorLink_EditField>(Add(Plain));
    ASSERT_NE(P, nullptr);
    // The same link class serves both rows, so the masking has to come from the row.
    EXPECT_EQ(P->Edit()->echoMode(), QLineEdit::Normal);
}

TEST_F(SettingEditors, PlatformSizeLayoutOverAFourHundredPixelCell)
{
    // Set before the row is made, since its fields are expected to start from these defaults.
    GlobalSettings()->DefaultPlatformSizeX = 450;
    GlobalSettings()->DefaultPlatformSizeY = 420;
    GlobalSettings()->DefaultPlatformSizeZ = 400;
    TPlatformRow Row;
    auto* E = Open<TSettingGUIEditorLink_PlatformSizeField>(Add(Row));
    ASSERT_NE(E, nullptr);
    ASSERT_NE(E->Button(), nullptr);
    EXPECT_EQ(Tree->GetColumnBounds(1).width(), 400);
    auto Span = [&](QWidget* W) {
        QRect R = Relative(W);
        // QRect::right() is left + width - 1. Adding the width gives the exclusive end, so a
        // control of 95 pixels at 0 reads as (0, 95).
        return std::make_pair(R.left(), R.left() + R.width());
    };
    // Four controls share the cell: 400 / 4 = 100 pixels each, less a gap of 5, so they start at
    // 0, 100, 200 and 300.
    EXPECT_EQ(Span(E->EditX()), std::make_pair(0, 95));
    EXPECT_EQ(Span(E->EditY()), std::make_pair(100, 195));
    EXPECT_EQ(Span(E->EditZ()), std::make_pair(200, 295));
    EXPECT_EQ(Span(E->Button()), std::make_pair(300, 395));
    for (QWidget* W : {static_cast<QWidget*>(E->EditX()), static_cast<QWidget*>(E->Button())})
        EXPECT_EQ(W->height(), 18);
    // Without a focus policy the button leaves the keyboard focus in the field when clicked.
    EXPECT_EQ(E->Button()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(E->EditX()->text(), "450.00");
    EXPECT_EQ(E->EditZ()->text(), "400.00");
    // The bounds span from the first control to the last.
    QRect B = E->GetBounds();
    EXPECT_EQ(B.left(), E->EditX()->geometry().left());
    EXPECT_EQ(B.right(), E->Button()->geometry().right());

    // The cell follows a wider column.
    Tree->header()->resizeSection(1, 480);
    // 480 / 4 = 120, so the fourth control starts at 360 and ends at 360 + 120 - 5 = 475.
    EXPECT_EQ(Span(E->Button()), std::make_pair(360, 475));

    E->EditY()->selectAll();
    QTest::keyClicks(E->EditY(), "a0");
    EXPECT_EQ(E->EditY()->text(), "0");
    E->EditZ()->selectAll();
    QTest::keyClicks(E->EditZ(), "300");
    QTest::mouseClick(E->Button(), Qt::LeftButton);
    // The press is noted at once, but the row gets its result only after the posted events have
    // run.
    EXPECT_TRUE(E->Pressed());
    Pump();
    EXPECT_TRUE(Row.ResultFlag);
    EXPECT_FLOAT_EQ(Row.SizeY, 420) << "0 keeps the axis";
    EXPECT_FLOAT_EQ(Row.SizeZ, 300);

    // The row of the pages asks for no button.
    TGUISettingHandlerSetting_PlatformSize Plain;
    auto* P = Open<TSettingGUIEditorLink_PlatformSizeField>(Add(Plain));
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->Button(), nullptr);
    EXPECT_EQ(P->Controls().size(), 3u);
}

TEST_F(SettingEditors, DropDownUpAndDownGoToTheTreeWhileTheListIsClosed)
{
    TChoiceRow First, Second;
    First.Value = true;
    TSettingTreeNode* N1 = Add(First);
    TSettingTreeNode* N2 = Add(Second);
    auto* E = Open<TSettingGUIEditorLink_Combobox>(N1);
    ASSERT_NE(E, nullptr);
    QComboBox* Combo = E->ComboBox();
    EXPECT_EQ(Combo->count(), 3);
    EXPECT_EQ(Combo->currentIndex(), 0);
    EXPECT_TRUE(First.Live.empty());

    // An open list keeps the key.
    Combo->showPopup();
    ASSERT_TRUE(Combo->view()->isVisible());
    QTest::keyClick(Combo, Qt::Key_Down);
    Pump();
    EXPECT_EQ(Tree->GetFocusedNode(), N1);
    Combo->hidePopup();
    // Reported live although index 2 matches neither boolean value.
    Combo->setCurrentIndex(2);
    EXPECT_EQ(First.Live.back(), 2);

    // A closed list hands Down to the tree, which moves to the next row and
    // so accepts the edit.
    Combo->setCurrentIndex(1);
    QTest::keyClick(Combo, Qt::Key_Down);
    Pump();
    EXPECT_EQ(Tree->GetFocusedNode(), N2);
    // Moving to the next row closes the edit without opening one there.
    EXPECT_FALSE(Tree->IsEditing());
    // Index 1 was the choice when the focus left, so false shows that the edit was accepted and
    // not cancelled.
    EXPECT_FALSE(First.Value);
    // With a modifier the key stays with the list.
    auto* E2 = Open<TSettingGUIEditorLink_Combobox>(N2);
    ASSERT_NE(E2, nullptr);
    // Were the key passed on, the tree would move up to the first row and end this edit.
    QTest::keyClick(E2->ComboBox(), Qt::Key_Up, Qt::ShiftModifier);
    Pump();
    EXPECT_EQ(Tree->GetFocusedNode(), N2);
    EXPECT_TRUE(Tree->IsEditing());
}

TEST_F(SettingEditors, HostPathAndButtonEditors)
{
    TGUISettingHandlerSetting_ProxyServer Server;
    Server.Host = "gate";
    Server.Port = 3128;
    auto* H = Open<TSettingGUIEditorLink_HostNameField>(Add(Server));
    ASSERT_NE(H, nullptr);
    EXPECT_EQ(H->HostEdit()->text(), "gate");
    EXPECT_EQ(H->PortEdit()->text(), "3128");
    // The host field takes 320 of the 400 pixels, and a gap of 4 puts the port field at 324.
    EXPECT_EQ(Relative(H->HostEdit()).width(), 320);
    EXPECT_EQ(Relative(H->PortEdit()).left(), 324);
    // setText sends no key events, so text that typing might not produce gets into the field.
    H->PortEdit()->setText("no port");
    H->HostEdit()->setText("");
    QTest::keyClick(H->HostEdit(), Qt::Key_Return);
    Pump();
    // A port that is no number leaves the old 3128 in place, and an empty host reads as localhost.
    EXPECT_EQ(Server.GetValueText(), "localhost:3128");

    TFolderDialogs Dialogs;
    SetSettingDialogs(&Dialogs);
    TGUISettingHandlerPathSetting Folder("default_openpart");
    Folder.Path = "/start";
    auto* P = Open<TSettingGUIEditorLink_PathEditField>(Add(Folder));
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->Edit()->text(), "/start");
    EXPECT_EQ(Relative(P->Edit()).width(), 295);
    // One click asks the dialog, takes its folder and ends the edit; no Enter is needed.
    QTest::mouseClick(P->Button(), Qt::LeftButton);
    Pump();
    EXPECT_EQ(Dialogs.Calls, 1);
    EXPECT_EQ(Folder.Path, "/browsed");
    // Enter takes the text without browsing.
    P = Open<TSettingGUIEditorLink_PathEditField>(Tree->GetFocusedNode());
    ASSERT_NE(P, nullptr);
    P->Edit()->clear();
    QTest::keyClick(P->Edit(), Qt::Key_Return);
    Pump();
    EXPECT_EQ(Dialogs.Calls, 1);
    EXPECT_EQ(Folder.Path, "");

    TButtonRow Button;
    auto* B = Open<TSettingGUIEditorLink_CustomButtonField>(Add(Button));
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Button()->text(), "Run");
    EXPECT_EQ(B->Button()->height(), 21);
    EXPECT_EQ(Relative(B->Button()).width(), 400);
    QTest::mouseClick(B->Button(), Qt::LeftButton);
    Pump();
    EXPECT_EQ(Button.Clicks, 1);

    TPrefixRow Prefix;
    auto* C = Open<TSettingGUIEditorLink_CustomButtonEditField>(Add(Prefix));
    ASSERT_NE(C, nullptr);
    ASSERT_NE(C->Label(), nullptr);
    // This row gets a label in place of an edit field, so its text can be read but not typed over.
    EXPECT_EQ(C->Edit(), nullptr);
    EXPECT_EQ(C->Label()->text(), "shown");
    EXPECT_EQ(C->Label()->palette().color(C->Label()->foregroundRole()), QColor(0xCC, 0xCC, 0xCC));
    EXPECT_EQ(Relative(C->Label()).left(), 4);
    EXPECT_EQ(Relative(C->Button()).left(), 300);
    QTest::mouseDClick(C->Label(), Qt::LeftButton);
    Pump();
    EXPECT_EQ(Prefix.Clicks, 1) << "a double click on the text acts like the button";
}

TEST_F(SettingEditors, VectorEditorSplitsTheCellInThirdsAndCallsItsLiveChanges)
{
    TVectorRow Row;
    auto* E = Open<TSettingGUIEditorLink_VectorValueEditField>(Add(Row));
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->Edit(1)->text(), "2.000");
    // W = 400, T = 133.
    EXPECT_EQ(Relative(E->Edit(0)).width(), 129);
    EXPECT_EQ(Relative(E->Edit(1)).left(), 134);
    EXPECT_EQ(Relative(E->Edit(2)).left(), 267);
    E->Edit(1)->selectAll();
    QTest::keyClicks(E->Edit(1), "4,5");
    // Three keys, two reports: "4" gives 4, "4," adds nothing, and "4,5" gives 4.5.
    EXPECT_EQ(Row.LiveY, (std::vector<float>{4.0f, 4.5f}));
    QTest::keyClick(E->Edit(1), Qt::Key_Return);
    Pump();
    EXPECT_DOUBLE_EQ(Row.Y, 4.5);
    // An axis that was not touched comes back with its old value, as all three are handed over
    // together.
    EXPECT_DOUBLE_EQ(Row.X, 1.0);
    EXPECT_EQ(CreateSettingEditor(ekVectorValue), nullptr);
    EXPECT_EQ(CreateSettingEditor(ekNone), nullptr);
    EXPECT_EQ(CreateSettingEditor(static_cast<TSettingEditKind>(11)), nullptr);
}

TEST_F(SettingEditors, MessagesGoToTheFirstControl)
{
    TIntRow Row;
    Row.Value = 0;
    auto* E = Open<TSettingGUIEditorLink_IntValueEditField>(Add(Row));
    ASSERT_NE(E, nullptr);
    E->Edit()->selectAll();
    QKeyEvent Digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    // The events are handed to the link directly, not to the widget, and still pass the filter of
    // the field: the digit replaces the selected 0 and the letter is dropped.
    E->ProcessMessage(&Digit);
    QKeyEvent Letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    E->ProcessMessage(&Letter);
    EXPECT_EQ(E->Edit()->text(), "5");
    EXPECT_EQ(E->GetBounds(), E->Edit()->geometry());
}

TEST_F(SettingEditors, AnEditPairTheRowLacksRaisesAndOpensNothing)
{
    TUnfinishedRow Row;
    TSettingTreeNode* N = Add(Row);
    // Caught by hand, because the text of the exception is compared too; ADD_FAILURE reports a
    // call that returns normally.
    try {
        Tree->EditNode(N, 1);
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "abstract function (inittexteditfield)");
    }
    EXPECT_FALSE(Tree->IsEditing());
    // Column 0 answers false where column 1 raised, so it is refused before the row is asked for
    // its edit pair.
    EXPECT_FALSE(Tree->EditNode(N, 0)) << "only the value column is edited";
}

} // namespace
