// The placement dialogs as the user meets them: captions, typed values and
// the results the module reads, the keys that accept and cancel, and the
// duplicate dialog's grid, colours, layout and remembered settings.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "modules/default/Unit_CopyPartsLayout.h"
#include "modules/default/qt/form_CopyParts.h"
#include "modules/default/qt/form_ModelleDrehen.h"
#include "modules/default/qt/form_ModelleSkalieren.h"
#include "modules/default/qt/form_ModelleVerschieben.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

namespace {

// Delivers a press and a release straight to W with sendEvent, so W needs no focus and the effect
// can be checked on the next line. Text stays empty for keys such as Enter and Escape that carry
// no character.
void SendKey(QWidget* W, int Key, const QString& Text = QString())
{
    // sendEvent does not take ownership of the event, unlike postEvent, so both events can live on
    // the stack.
    QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
    QCoreApplication::sendEvent(W, &Press);
    QKeyEvent Release(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
    QCoreApplication::sendEvent(W, &Release);
}

// Types Text key by key, as the keyboard would.
void Type(QWidget* W, const QString& Text)
{
    // Qt's key codes for Latin letters equal the upper case character code, so 'a' is sent as
    // Key_A while the text keeps the lower case letter. Digits, comma, point and minus are not
    // changed by toUpper.
    for (QChar C : Text)
        SendKey(W, C.toUpper().unicode(), QString(C));
}

// Clears first because the edits open with a text such as "0.00" that the typed characters would
// otherwise join. The keys go through the dialog's key filter, which setText does not.
void Retype(QLineEdit* E, const QString& Text)
{
    E->clear();
    Type(E, Text);
}

// The line edit inside a spin box, where its keys arrive.
QLineEdit* EditorOf(QSpinBox* S)
{
    // QAbstractSpinBox keeps its lineEdit accessor protected, so the child is looked up by type.
    // The spin box still owns it.
    return S->findChild<QLineEdit*>();
}

// Takes the lower corner first and then the upper one, without sorting them. The fourth component
// of both corners is set to 0.
TOutbox MakeBox(float X0, float Y0, float Z0, float X1, float Y1, float Z1)
{
    TOutbox B{};
    B.Min = {X0, Y0, Z0, 0};
    B.Max = {X1, Y1, Z1, 0};
    return B;
}

// Puts the process-wide settings, language and length unit into a known state for each test. The
// dialogs take their opening values from these, so a test that needs other values must set them
// before it builds its form.
class PlacementDialogs : public ::testing::Test {
protected:
    // Qt needs an application object before a widget is built, so TestApplication comes first. The
    // language is loaded because the tests compare English captions.
    void SetUp() override
    {
        TestApplication();
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        // Unit 1 shows "mm" and unit 2 shows "in". The tests for inches switch it themselves and
        // TearDown switches it back.
        SetLengthUnit(1);
        TSettings* S = GlobalSettings();
        // The values are taken before the lines below overwrite them. The braced list fills Saved
        // by position, so its order must match the order of the struct's fields.
        Saved = {S->DuplicateGapX, S->DuplicateGapY, S->DuplicateGapZ, S->DuplicateArrangeParts,
                 S->CopyPartsAdjustTotalCount};
        // The expected sizes of the duplicate tests are worked out with this gap of 2 mm, unless a
        // test sets another one.
        S->DuplicateGapX = S->DuplicateGapY = S->DuplicateGapZ = 2.0f;
        S->DuplicateArrangeParts = true;
        S->CopyPartsAdjustTotalCount = false;
        RegisterCopyPartsSettings();
        SetAxisSettings(true, true, true);
    }
    // Gaps and check box settings go back to what SetUp found, while the axis keys and the unit go
    // back to fixed values. GoogleTest also runs this after a failed ASSERT, so one test's changes
    // do not reach the next.
    void TearDown() override
    {
        TSettings* S = GlobalSettings();
        S->DuplicateGapX = Saved.GapX;
        S->DuplicateGapY = Saved.GapY;
        S->DuplicateGapZ = Saved.GapZ;
        S->DuplicateArrangeParts = Saved.Arrange;
        S->CopyPartsAdjustTotalCount = Saved.AutoAdjust;
        SetAxisSettings(true, true, true);
        SetLengthUnit(1);
    }
    // Writes the same three keys in which the duplicate dialog stores its axis boxes. A form that
    // is already open keeps its boxes, so call this before MakeCopyForm.
    static void SetAxisSettings(bool X, bool Y, bool Z)
    {
        GlobalConfigHandler()->SetBoolSetting("default", "duplicate_in_x", X, true);
        GlobalConfigHandler()->SetBoolSetting("default", "duplicate_in_y", Y, true);
        GlobalConfigHandler()->SetBoolSetting("default", "duplicate_in_z", Z, true);
    }
    // Reads the stored state and not the check box, so a test can tell a box that only looks
    // changed from one that was saved.
    static bool AxisSetting(const char* Key) { return GlobalConfigHandler()->GetBoolSetting("default", Key); }

    // A 10 × 20 × 5 mm part on a platform of 22 × 100 × 100 mm.
    static std::unique_ptr<TCopyPartsForm> MakeCopyForm(bool NoZRows = false)
    {
        // The form has no parent, so the unique_ptr alone owns it. Two parts along x with the
        // usual gap exactly fill the platform width, which makes a third part or a wider gap the
        // smallest step to a warning.
        return std::make_unique<TCopyPartsForm>(nullptr, MakeBox(0, 0, 0, 10, 20, 5), 22.0f, 100.0f, 100.0f,
                                                NoZRows);
    }
    // Reads the spin boxes and not RowsX, RowsY and RowsZ. The spreading test compares both, so
    // the two sets are known to agree there.
    static std::string Rows(const TCopyPartsForm& F)
    {
        return std::to_string(F.Edit_X_Rows->value()) + "x" + std::to_string(F.Edit_Y_Rows->value()) + "x" +
               std::to_string(F.Edit_Z_Rows->value());
    }

    struct {
        float GapX, GapY, GapZ;
        bool Arrange, AutoAdjust;
    } Saved{};
};

// ---- rotate ----

TEST_F(PlacementDialogs, RotateOpensWithItsCaptionsAndDesignValues)
{
    TModellDrehForm F(nullptr);
    EXPECT_EQ(F.windowTitle(), "Rotate parts");
    // The lookup by object name finds the widget only under that name, so these lines pin the
    // names as well as the captions.
    EXPECT_EQ(F.findChild<QRadioButton*>("RadioButton_X")->text(), "X-Axis");
    EXPECT_EQ(F.findChild<QRadioButton*>("RadioButton_Y")->text(), "Y-Axis");
    EXPECT_EQ(F.findChild<QRadioButton*>("RadioButton_Z")->text(), "Z-Axis");
    EXPECT_TRUE(F.RadioButton_Z->isChecked());
    EXPECT_EQ(F.findChild<QLineEdit*>("Edit_Degree")->text(), "0");
    EXPECT_EQ(F.findChild<QPushButton*>("Button_180")->text(), "180°");
    EXPECT_EQ(F.findChild<QPushButton*>("Button_Rotate")->text(), "Rotate");
    EXPECT_EQ(F.findChild<QPushButton*>("Button_Cancel")->text(), "Cancel");
}

TEST_F(PlacementDialogs, RotateReadsTheTypedAngleWithCommaAndTheAxis)
{
    // The axis index follows x, y, z as 0, 1, 2. A comma reads as the decimal sign, so "1,5" gives
    // 1.5, and a lone minus reads as 0 and is still accepted.
    struct TCase {
        QString Typed;
        // A pointer to member, because every case builds its own form and the button does not
        // exist yet when the table is filled.
        QRadioButton* TModellDrehForm::*Axis;
        float Angle;
        int AxisIndex;
    } Cases[] = {
        {"1,5", &TModellDrehForm::RadioButton_Z, 1.5f, 2},
        {"-9a0", &TModellDrehForm::RadioButton_X, -90.0f, 0}, // the letter is dropped
        {"12.25", &TModellDrehForm::RadioButton_Y, 12.25f, 1},
        {"-", &TModellDrehForm::RadioButton_Z, 0.0f, 2},
    };
    // Each case gets a new form, so a result of 1 or an angle left by the case before cannot hide
    // a failure.
    for (const TCase& C : Cases) {
        TModellDrehForm F(nullptr);
        (F.*C.Axis)->setChecked(true);
        Retype(F.Edit_Degree, C.Typed);
        F.Button_Rotate->click();
        EXPECT_EQ(F.result(), 1) << C.Typed.toStdString();
        EXPECT_FLOAT_EQ(F.RotationAngle, C.Angle) << C.Typed.toStdString();
        EXPECT_EQ(F.RotationAxis, C.AxisIndex) << C.Typed.toStdString();
    }
}

TEST_F(PlacementDialogs, RotatePresetsOnlyFillTheEdit)
{
    TModellDrehForm F(nullptr);
    // Without showing the form, isVisible would be false from the start and could not tell whether
    // a preset closed the dialog.
    F.show();
    const std::pair<QPushButton*, QString> Presets[] = {
        {F.Button_45, "45"}, {F.Button_90, "90"}, {F.Button_180, "180"}, {F.Button_270, "270"}};
    for (const auto& [Button, Text] : Presets) {
        Button->click();
        EXPECT_EQ(F.Edit_Degree->text(), Text);
        EXPECT_TRUE(F.isVisible());
        EXPECT_EQ(F.result(), 0);
        // RotationAngle stays at 0 while the edit changes: a preset does not hand its angle to the
        // caller until Rotate is clicked.
        EXPECT_FLOAT_EQ(F.RotationAngle, 0.0f);
    }
}

// ---- move ----

TEST_F(PlacementDialogs, MoveShowsTheCurrentPositionInTheDisplayUnit)
{
    TModelleVerschiebenForm F(nullptr);
    EXPECT_EQ(F.windowTitle(), "Move parts");
    EXPECT_EQ(F.findChild<QLabel*>("Label_X")->text(), "X:");
    EXPECT_EQ(F.findChild<QLabel*>("Label_Unit_Z")->text(), "mm");
    // The language text has its colon already.
    EXPECT_EQ(F.findChild<QLabel*>("Label_OriginCaption")->text(), "Current position:");
    // The edits open at zero and not at the current position, since they hold a relative move
    // while the absolute box is off.
    EXPECT_EQ(F.findChild<QLineEdit*>("Edit_Y")->text(), "0.00");
    EXPECT_FALSE(F.findChild<QCheckBox*>("CheckBox_Absolute")->isChecked());
    F.SetOrigin({10, 5, 0});
    EXPECT_EQ(F.findChild<QLabel*>("Label_Origin")->text(), "X: 10.00 mm/ Y: 5.00 mm/ Z: 0.00 mm");
    EXPECT_FLOAT_EQ(F.Origin.x, 10.0f);
}

// With the box checked the typed values are target coordinates: 10 - 2 = 8, 0 - 3 = -3 and 0 - 4 =
// -4. A typed 0 therefore still moves the part.
TEST_F(PlacementDialogs, MoveAbsoluteSubtractsTheOrigin)
{
    TModelleVerschiebenForm F(nullptr);
    F.SetOrigin({2, 3, 4});
    Retype(F.Edit_X, "10");
    Retype(F.Edit_Y, "0");
    Retype(F.Edit_Z, "0");
    F.CheckBox_Absolute->click();
    F.Button_Translate->click();
    EXPECT_EQ(F.result(), 1);
    EXPECT_FLOAT_EQ(F.Translation.x, 8.0f);
    EXPECT_FLOAT_EQ(F.Translation.y, -3.0f);
    EXPECT_FLOAT_EQ(F.Translation.z, -4.0f);
}

TEST_F(PlacementDialogs, MoveToOriginFillsTheEditsAndUnchecksAbsolute)
{
    TModelleVerschiebenForm F(nullptr);
    F.SetOrigin({2, 3, 4});
    // Checked beforehand so that the unchecking can be seen. The filled values are relative moves;
    // if the box stayed on, Translate would subtract the origin a second time and give -4 instead
    // of -2 for x.
    F.CheckBox_Absolute->setChecked(true);
    F.Button_ToOrigin->click();
    EXPECT_EQ(F.Edit_X->text(), "-2.00");
    EXPECT_EQ(F.Edit_Y->text(), "-3.00");
    EXPECT_EQ(F.Edit_Z->text(), "-4.00");
    EXPECT_FALSE(F.CheckBox_Absolute->isChecked());
    // The button only fills the edits. The dialog has no result until Translate is clicked.
    EXPECT_EQ(F.result(), 0);
    F.Button_Translate->click();
    EXPECT_EQ(F.result(), 1);
    EXPECT_FLOAT_EQ(F.Translation.x, -2.0f);
    EXPECT_FLOAT_EQ(F.Translation.y, -3.0f);
    EXPECT_FLOAT_EQ(F.Translation.z, -4.0f);
}

TEST_F(PlacementDialogs, MoveInInchesMultipliesByTheDivisor)
{
    SetLengthUnit(2);
    TModelleVerschiebenForm F(nullptr);
    EXPECT_EQ(F.Label_Unit_X->text(), "in");
    // The origin is passed in millimetres whatever the unit, and only the label converts it: 25.4
    // / 25.4 = 1.00 in.
    F.SetOrigin({25.4f, 50.8f, 0});
    EXPECT_EQ(F.Label_Origin->text(), "X: 1.00 in/ Y: 2.00 in/ Z: 0.00 in");
    Retype(F.Edit_X, "1");
    Retype(F.Edit_Y, "0,5");
    Retype(F.Edit_Z, "x"); // dropped: the edit stays empty and reads as 0
    EXPECT_EQ(F.Edit_Z->text(), "");
    F.Button_Translate->click();
    // The result is in millimetres again: 1 in gives 25.4 and 0.5 in gives 12.7.
    EXPECT_NEAR(F.Translation.x, 25.4f, 1e-5f);
    EXPECT_NEAR(F.Translation.y, 12.7f, 1e-5f);
    EXPECT_FLOAT_EQ(F.Translation.z, 0.0f);
}

// ---- scale ----

TEST_F(PlacementDialogs, ScaleUniformCopiesTheXFactorIntoDisabledEdits)
{
    TModelleSkalierenForm F(nullptr);
    EXPECT_EQ(F.windowTitle(), "Scale parts");
    EXPECT_EQ(F.CheckBox_Uniform->text(), "equally");
    // The rest of the test needs the uniform mode, so it stops here if the box is off.
    ASSERT_TRUE(F.findChild<QCheckBox*>("CheckBox_Uniform")->isChecked());
    for (const char* Name : {"Edit_Y", "Edit_Z"})
        EXPECT_FALSE(F.findChild<QLineEdit*>(Name)->isEnabled()) << Name;
    for (const char* Name : {"Label_Y", "Label_Z"})
        EXPECT_FALSE(F.findChild<QLabel*>(Name)->isEnabled()) << Name;
    // A disabled edit takes the form's button colour as its background. The next test checks that
    // it returns to the normal base colour when enabled.
    EXPECT_EQ(F.Edit_Y->palette().color(QPalette::Base), F.palette().color(QPalette::Button));
    EXPECT_EQ(F.Edit_Z->palette().color(QPalette::Base), F.Edit_Y->palette().color(QPalette::Base));
    EXPECT_EQ(F.Edit_Y->text(), "1.00");

    // The typed text itself is copied, not the number: y and z show "2,5" with its comma and not
    // "2.50".
    Retype(F.Edit_X, "2,5");
    EXPECT_EQ(F.Edit_Y->text(), "2,5");
    EXPECT_EQ(F.Edit_Z->text(), "2,5");
    F.Button_Scale->click();
    EXPECT_EQ(F.result(), 1);
    EXPECT_FLOAT_EQ(F.ScaleFactors.x, 2.5f);
    EXPECT_FLOAT_EQ(F.ScaleFactors.y, 2.5f);
    EXPECT_FLOAT_EQ(F.ScaleFactors.z, 2.5f);
}

TEST_F(PlacementDialogs, ScaleSeparateFactorsNegativePassesZeroKeepsTheDialogOpen)
{
    TModelleSkalierenForm F(nullptr);
    F.CheckBox_Uniform->click();
    EXPECT_TRUE(F.Edit_Y->isEnabled());
    EXPECT_TRUE(F.Label_Z->isEnabled());
    EXPECT_EQ(F.Edit_Y->palette().color(QPalette::Base), F.palette().color(QPalette::Base));
    Retype(F.Edit_X, "3");
    EXPECT_EQ(F.Edit_Y->text(), "1.00");
    Retype(F.Edit_Y, "-1");
    // An unreadable factor reads as 0, and a factor of (almost) zero would
    // make the placement singular: the dialog does not accept it.
    for (const char* Bad : {"abc", "0", "0,0000001", "-0.0000005"}) {
        // Cleared before each click, so that a result of 1 could only come from this value. The
        // last two values are not exactly zero but only 0.0000001 and 0.0000005 in size, and are
        // refused as well.
        F.setResult(0);
        F.Edit_Z->setText(Bad); // pasted text passes the key filter
        F.Button_Scale->click();
        EXPECT_EQ(F.result(), 0) << Bad;
    }
    // The refused clicks leave the other edits alone, so x and y still hold 3 and -1 and only z
    // needs a usable value.
    Retype(F.Edit_Z, "-0,5");
    F.Button_Scale->click();
    EXPECT_EQ(F.result(), 1);
    EXPECT_FLOAT_EQ(F.ScaleFactors.x, 3.0f);
    // The limit concerns the size of a factor and not its sign, so -1 and -0.5 are accepted as
    // mirroring factors.
    EXPECT_FLOAT_EQ(F.ScaleFactors.y, -1.0f);
    EXPECT_FLOAT_EQ(F.ScaleFactors.z, -0.5f);
}

// ---- keys of all dialogs ----

struct TDialogKeys {
    // Used only in failure messages, to show which dialog a failed check belongs to.
    const char* Name;
    // Builds a new dialog on each call and hands it over as its base class, so the key tests can
    // treat all four alike.
    std::function<std::unique_ptr<TPlacementDialog>()> Make;
    // Object names, looked up with findChild. The list must not be empty, since the Escape test
    // takes its first entry.
    std::vector<const char*> EnterAccepts; // edits where Enter accepts
    const char* EnterIgnored;              // a control where Enter does nothing
};

// No dialog is built until Make is called. Each one must be acceptable as it opens, because the
// Enter test types nothing: scale starts with factors of 1.00, and duplicate with 2 parts in a
// grid of 2 cells.
std::vector<TDialogKeys> DialogKeyTable()
{
    return {
        {"rotate", [] { return std::make_unique<TModellDrehForm>(nullptr); }, {"Edit_Degree"}, "RadioButton_X"},
        {"move", [] { return std::make_unique<TModelleVerschiebenForm>(nullptr); }, {"Edit_X", "Edit_Y", "Edit_Z"},
         "CheckBox_Absolute"},
        {"scale", [] { return std::make_unique<TModelleSkalierenForm>(nullptr); }, {"Edit_X", "Edit_Y", "Edit_Z"},
         "CheckBox_Uniform"},
        {"duplicate",
         [] {
             return std::make_unique<TCopyPartsForm>(nullptr, MakeBox(0, 0, 0, 1, 1, 1), 100.0f, 100.0f, 100.0f,
                                                     false);
         },
         {"Edit_Count"},
         "Edit_SizeX"},
    };
}

// Leads to the inner editor for a spin box such as Edit_Count and returns other widgets unchanged.
// A null pointer passes through, because qobject_cast accepts it, so the callers can still test
// for it.
QWidget* KeyTarget(QWidget* W)
{
    if (auto* S = qobject_cast<QSpinBox*>(W))
        return EditorOf(S);
    return W;
}

TEST_F(PlacementDialogs, EnterAcceptsInTheNamedEditsOnly)
{
    for (const TDialogKeys& D : DialogKeyTable()) {
        for (const char* Name : D.EnterAccepts) {
            // Accepting closes the dialog and leaves its result at 1, so every edit is tried in a
            // new one.
            std::unique_ptr<TPlacementDialog> F = D.Make();
            F->show();
            auto* W = F->findChild<QWidget*>(Name);
            ASSERT_NE(W, nullptr) << D.Name << " " << Name;
            // Return here and Enter below are separate key codes in Qt, for the main key and the
            // one on the keypad.
            SendKey(KeyTarget(W), Qt::Key_Return);
            EXPECT_EQ(F->result(), 1) << D.Name << " " << Name;
            EXPECT_FALSE(F->isVisible()) << D.Name << " " << Name;
        }
        std::unique_ptr<TPlacementDialog> F = D.Make();
        F->show();
        auto* W = F->findChild<QWidget*>(D.EnterIgnored);
        ASSERT_NE(W, nullptr) << D.Name;
        SendKey(W, Qt::Key_Enter);
        EXPECT_EQ(F->result(), 0) << D.Name;
        EXPECT_TRUE(F->isVisible()) << D.Name;
    }
}

TEST_F(PlacementDialogs, EscapeAnywhereAndCancelCloseWithTwo)
{
    for (const TDialogKeys& D : DialogKeyTable()) {
        std::unique_ptr<TPlacementDialog> F = D.Make();
        // Escape is tried in an edit that accepts Enter, in a control that ignores it, and on the
        // dialog itself.
        std::vector<QWidget*> Targets = {KeyTarget(F->findChild<QWidget*>(D.EnterAccepts.front())),
                                         F->findChild<QWidget*>(D.EnterIgnored), F.get()};
        for (QWidget* W : Targets) {
            ASSERT_NE(W, nullptr) << D.Name;
            // The Escape of the previous round has hidden the dialog and left 2 as its result.
            // Both must be reset, or the checks would pass without the key doing anything.
            F->show();
            F->setResult(0);
            SendKey(W, Qt::Key_Escape);
            // The answer is 2 and not QDialog::Rejected, which is 0 and would look the same as a
            // dialog that has not been answered.
            EXPECT_EQ(F->result(), 2) << D.Name << " " << W->objectName().toStdString();
            EXPECT_FALSE(F->isVisible()) << D.Name;
        }
        F->show();
        F->setResult(0);
        F->findChild<QPushButton*>("Button_Cancel")->click();
        EXPECT_EQ(F->result(), 2) << D.Name;
    }
}

TEST_F(PlacementDialogs, ModalRunAnswersOneForEnterAndTwoForEscape)
{
    TModellDrehForm Accept(nullptr);
    // Set up before exec, because exec does not return until the dialog is closed. The keys
    // therefore have to come from this callback while the dialog is running.
    WhenModalOpens<TModellDrehForm>([](TModellDrehForm* F) {
        F->Edit_Degree->setText("30");
        SendKey(F->Edit_Degree, Qt::Key_Enter);
    });
    EXPECT_EQ(Accept.exec(), 1);
    EXPECT_FLOAT_EQ(Accept.RotationAngle, 30.0f);

    TModelleSkalierenForm Cancel(nullptr);
    WhenModalOpens<TModelleSkalierenForm>([](TModelleSkalierenForm* F) { SendKey(F->Edit_X, Qt::Key_Escape); });
    EXPECT_EQ(Cancel.exec(), 2);
}

TEST_F(PlacementDialogs, NumericEditsDropOtherCharacters)
{
    TModelleVerschiebenForm Move(nullptr);
    // The filter judges single characters and not the whole number: the letters and the space are
    // dropped, but both the comma and the point stay.
    Retype(Move.Edit_X, "-1a2,5e.7 ");
    EXPECT_EQ(Move.Edit_X->text(), "-12,5.7");
    // Control characters pass: Backspace removes the last character.
    SendKey(Move.Edit_X, Qt::Key_Backspace, "\b");
    EXPECT_EQ(Move.Edit_X->text(), "-12,5.");

    std::unique_ptr<TCopyPartsForm> Copy = MakeCopyForm();
    Retype(Copy->Edit_SizeY, "x3,5 mm");
    EXPECT_EQ(Copy->Edit_SizeY->text(), "3,5");
}

// ---- duplicate ----

TEST_F(PlacementDialogs, DuplicateOpensFromTheSettings)
{
    GlobalSettings()->DuplicateGapY = 3.5f;
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    EXPECT_EQ(F->windowTitle(), "Duplicate parts");
    EXPECT_EQ(F->findChild<QLabel*>("Label_Count")->text(), "Total count:");
    EXPECT_EQ(F->findChild<QGroupBox*>("GroupBox_Display")->title(), "Placement");
    EXPECT_EQ(F->findChild<QCheckBox*>("CheckBox_X")->text(), "X:");
    EXPECT_EQ(F->findChild<QLabel*>("Label_Z_Unit2")->text(), "mm");
    EXPECT_EQ(F->findChild<QSpinBox*>("Edit_Count")->value(), 2);
    EXPECT_EQ(F->Edit_Count->minimum(), 1);
    EXPECT_EQ(F->Edit_Count->maximum(), 30000);
    // Both members point to the same spin box, so a change through either name is the same change.
    EXPECT_EQ(F->UpDown_X_Rows, F->Edit_X_Rows);
    EXPECT_EQ(F->findChild<QSpinBox*>("Edit_Z_Rows")->maximum(), 30000);
    EXPECT_EQ(F->TotalCount, 2);
    EXPECT_EQ(Rows(*F), "2x1x1");
    EXPECT_TRUE(F->ArrangeParts);
    EXPECT_TRUE(F->CheckBox_Arrangement->isChecked());
    EXPECT_FALSE(F->CheckBox_AutoAdjust->isChecked());
    EXPECT_EQ(F->Edit_SizeX->text(), "2.000");
    EXPECT_EQ(F->Edit_SizeY->text(), "3.500");
    EXPECT_EQ(F->Edit_PlatformSizeX->text(), "22.000");
    EXPECT_EQ(F->Edit_PlatformSizeZ->text(), "100.000");
    EXPECT_TRUE(F->Edit_NewSizeX->isReadOnly());
    EXPECT_EQ(F->Edit_NewSizeX->focusPolicy(), Qt::NoFocus);
    // Two parts side by side: 10 + 2 + 10 mm, as wide as the platform.
    EXPECT_EQ(F->Edit_NewSizeX->text(), "22.000");
    EXPECT_EQ(F->Edit_NewSizeY->text(), "20.000");
    // A width equal to the platform still counts as fitting, so the text is not red.
    EXPECT_NE(F->Edit_NewSizeX->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(F->Button_Duplicate->isEnabled());
}

TEST_F(PlacementDialogs, DuplicateCountIsSpreadOverTheCheckedAxes)
{
    // The grid needs at least Count cells and may have spare ones: 10 parts on three axes get 3 x
    // 2 x 2 = 12 cells, as 2 x 2 x 2 = 8 would be too few. An unchecked axis keeps one row.
    struct TCase {
        bool X, Y, Z;
        int Count;
        const char* Rows;
    } Cases[] = {
        {true, true, true, 10, "3x2x2"},
        {true, true, false, 30, "6x5x1"},
        {true, true, true, 1, "1x1x1"},
        {false, false, true, 4, "1x1x4"},
    };
    for (const TCase& C : Cases) {
        SetAxisSettings(C.X, C.Y, C.Z);
        std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
        // The spin box signals only a real change and opens at 2, so a case with a count of 2
        // would test the opening grid and not this step.
        F->Edit_Count->setValue(C.Count);
        EXPECT_EQ(F->TotalCount, C.Count);
        EXPECT_EQ(Rows(*F), C.Rows) << C.Count;
        EXPECT_EQ(std::to_string(F->RowsX) + "x" + std::to_string(F->RowsY) + "x" + std::to_string(F->RowsZ), C.Rows);
    }
}

TEST_F(PlacementDialogs, DuplicateRowsAdaptWithoutAutoAdjust)
{
    SetAxisSettings(true, true, false);
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    F->Edit_Count->setValue(6);
    ASSERT_EQ(Rows(*F), "3x2x1");
    // The count stays at 6 and y makes up for the lost rows: one row in x needs 6 in y. With 3
    // rows in x, 6 / 3 = 2 are enough again.
    F->Edit_X_Rows->setValue(1);
    EXPECT_EQ(Rows(*F), "1x6x1");
    EXPECT_EQ(F->TotalCount, 6);
    F->Edit_X_Rows->setValue(3);
    EXPECT_EQ(Rows(*F), "3x2x1");
    EXPECT_EQ(F->Edit_Count->value(), 6);
    EXPECT_TRUE(F->Button_Duplicate->isEnabled());

    // Rows typed into the spin box count like its arrows.
    Retype(EditorOf(F->Edit_Y_Rows), "3");
    EXPECT_EQ(Rows(*F), "2x3x1");
}

TEST_F(PlacementDialogs, DuplicateAutoAdjustSetsTheCountToTheGrid)
{
    GlobalSettings()->CopyPartsAdjustTotalCount = true;
    SetAxisSettings(true, true, false);
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    ASSERT_TRUE(F->CheckBox_AutoAdjust->isChecked());
    F->Edit_Count->setValue(4);
    ASSERT_EQ(Rows(*F), "2x2x1");
    // With the box on the roles are reversed: y keeps its 2 rows and the count becomes 4 x 2 x 1 =
    // 8.
    F->Edit_X_Rows->setValue(4);
    EXPECT_EQ(F->Edit_Count->value(), 8);
    EXPECT_EQ(F->TotalCount, 8);
    // The count follows without being spread again.
    EXPECT_EQ(Rows(*F), "4x2x1");
    // Beyond the count's range it stops at 30000.
    F->Edit_Y_Rows->setValue(30000);
    EXPECT_EQ(F->TotalCount, 30000);
    EXPECT_EQ(Rows(*F), "4x30000x1");
    EXPECT_TRUE(F->Button_Duplicate->isEnabled());
}

TEST_F(PlacementDialogs, DuplicateExpectedSizeAndPlatformWarning)
{
    SetAxisSettings(true, true, false);
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    F->Edit_Count->setValue(3); // 3 × 1 × 1
    // Three parts and two gaps: 3 x 10 + 2 x 2 = 34 mm on a platform of 22 mm.
    EXPECT_EQ(F->Edit_NewSizeX->text(), "34.000");
    EXPECT_EQ(F->Edit_NewSizeX->palette().color(QPalette::Text), QColor(Qt::red));
    F->Edit_Y_Rows->setValue(2); // x gives up a row: 2 × 2 × 1
    ASSERT_EQ(Rows(*F), "2x2x1");
    EXPECT_EQ(F->Edit_NewSizeX->text(), "22.000");
    // Two parts and one gap: 2 x 20 + 2 = 42 mm. The four cells hold three parts, and the size is
    // that of the whole grid.
    EXPECT_EQ(F->Edit_NewSizeY->text(), "42.000");
    EXPECT_EQ(F->Edit_NewSizeZ->text(), "5.000");
    EXPECT_FLOAT_EQ(F->ExpectedBox.Max.y - F->ExpectedBox.Min.y, 42.0f);
    // 22 mm on a 22 mm platform fits.
    EXPECT_NE(F->Edit_NewSizeX->palette().color(QPalette::Text), QColor(Qt::red));

    // A wider gap makes it too wide; an unreadable gap keeps the last one.
    F->Edit_SizeX->setText("2,5");
    EXPECT_EQ(F->Edit_NewSizeX->text(), "22.500");
    EXPECT_EQ(F->Edit_NewSizeX->palette().color(QPalette::Text), QColor(Qt::red));
    F->Edit_SizeX->setText("-");
    EXPECT_EQ(F->Edit_NewSizeX->text(), "22.500");
    EXPECT_FLOAT_EQ(F->Gaps.x, 2.5f);
}

TEST_F(PlacementDialogs, DuplicateInInchesShowsAndReadsInches)
{
    SetLengthUnit(2);
    // The stored gap is in millimetres whatever the display unit, so it shows as 1.000 in.
    GlobalSettings()->DuplicateGapX = 25.4f;
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    EXPECT_EQ(F->Label_X_Unit1->text(), "in");
    EXPECT_EQ(F->Edit_SizeX->text(), "1.000");
    EXPECT_EQ(F->Edit_PlatformSizeY->text(), "3.937");
    F->Edit_SizeX->setText("0,5");
    EXPECT_NEAR(F->Gaps.x, 12.7f, 1e-5f);
    // 10 + 12.7 + 10 mm
    EXPECT_EQ(F->Edit_NewSizeX->text().toStdString(), Format("%.3f", 32.7f / 25.4f));
}

TEST_F(PlacementDialogs, DuplicateKeepsOneAxisBoxWhileArranging)
{
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    // click acts as the user's mouse does and sends the clicked signal, which setChecked does not.
    F->CheckBox_Y->click();
    F->CheckBox_Z->click();
    EXPECT_FALSE(AxisSetting("duplicate_in_y"));
    EXPECT_FALSE(AxisSetting("duplicate_in_z"));
    // x is the last axis left, so the click is undone: the box is on again and its stored state
    // has not changed.
    F->CheckBox_X->click();
    EXPECT_TRUE(F->CheckBox_X->isChecked());
    EXPECT_TRUE(AxisSetting("duplicate_in_x"));
    // Nothing is recomputed by an axis box.
    EXPECT_EQ(Rows(*F), "2x1x1");

    // Without arranging every box may be off; arranging again turns x on.
    F->CheckBox_Arrangement->click();
    F->CheckBox_X->click();
    EXPECT_FALSE(F->CheckBox_X->isChecked());
    EXPECT_FALSE(AxisSetting("duplicate_in_x"));
    F->CheckBox_Arrangement->click();
    EXPECT_TRUE(F->CheckBox_X->isChecked());
    EXPECT_TRUE(AxisSetting("duplicate_in_x"));
}

TEST_F(PlacementDialogs, DuplicateOpeningAxesFollowTheStoredStatesAndNoZRows)
{
    SetAxisSettings(false, true, true);
    // Without z rows the z box opens unchecked although its stored state is on. With x off as
    // well, both parts go along y.
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm(true);
    EXPECT_FALSE(F->CheckBox_X->isChecked());
    EXPECT_TRUE(F->CheckBox_Y->isChecked());
    EXPECT_FALSE(F->CheckBox_Z->isChecked());
    EXPECT_EQ(Rows(*F), "1x2x1");
    // The stored z state is left as it was for machines that take z rows.
    EXPECT_TRUE(AxisSetting("duplicate_in_z"));
    // The flag decides only how the box opens; the user can still turn z on.
    F->CheckBox_Z->click();
    EXPECT_TRUE(F->CheckBox_Z->isChecked());

    // Arranging with no stored axis on starts with x.
    SetAxisSettings(false, false, false);
    std::unique_ptr<TCopyPartsForm> G = MakeCopyForm();
    EXPECT_TRUE(G->CheckBox_X->isChecked());
    EXPECT_FALSE(G->CheckBox_Y->isChecked());
    EXPECT_EQ(Rows(*G), "2x1x1");
}

TEST_F(PlacementDialogs, DuplicateLayoutFollowsTheArrangementBox)
{
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    // The margin and the button height are measured on the form, so the expected positions do not
    // depend on fixed pixel numbers.
    const int M = F->Button_Duplicate->x();
    const int H = F->Button_Duplicate->height();
    const int OutboxBottom = F->GroupBox_Outbox->y() + F->GroupBox_Outbox->height();
    // The form is never shown here, so isVisible would be false for every child. isHidden tells
    // whether the group itself was hidden.
    EXPECT_FALSE(F->GroupBox_Display->isHidden());
    EXPECT_FALSE(F->GroupBox_Outbox->isHidden());
    EXPECT_EQ(F->Button_Duplicate->y(), OutboxBottom + M);
    EXPECT_EQ(F->Button_Cancel->y(), F->Button_Duplicate->y());
    // Below the group come a margin, the button and another margin, hence H + 2 * M.
    EXPECT_EQ(F->height(), OutboxBottom + H + 2 * M);
    const int ArrangedHeight = F->height();

    F->CheckBox_Arrangement->click();
    EXPECT_TRUE(F->GroupBox_Display->isHidden());
    EXPECT_TRUE(F->GroupBox_Outbox->isHidden());
    // The buttons move up to the place where the hidden groups began, and the form shrinks with
    // them.
    EXPECT_EQ(F->Button_Duplicate->y(), F->GroupBox_Display->y() + M);
    EXPECT_EQ(F->Button_Cancel->y(), F->Button_Duplicate->y());
    EXPECT_EQ(F->height(), F->GroupBox_Display->y() + H + 2 * M);
    EXPECT_LT(F->height(), ArrangedHeight);

    F->CheckBox_Arrangement->click();
    EXPECT_EQ(F->height(), ArrangedHeight);
}

TEST_F(PlacementDialogs, DuplicateWithoutArrangementAcceptsAtOnceAndWritesOnlyTheArrangement)
{
    GlobalSettings()->DuplicateArrangeParts = false;
    GlobalSettings()->CopyPartsAdjustTotalCount = true;
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    EXPECT_TRUE(F->GroupBox_Display->isHidden());
    EXPECT_FALSE(F->ArrangeParts);
    F->Edit_Count->setValue(7);
    // These edits are made while arranging is off, so accepting must not store them: the gap
    // setting stays at 2 and the adjust setting stays on.
    F->Edit_SizeX->setText("9");
    F->CheckBox_AutoAdjust->setChecked(false);
    F->Button_Duplicate->click();
    EXPECT_EQ(F->result(), 1);
    EXPECT_EQ(F->TotalCount, 7);
    EXPECT_FALSE(F->ArrangeParts);
    EXPECT_FALSE(GlobalSettings()->DuplicateArrangeParts);
    EXPECT_FLOAT_EQ(GlobalSettings()->DuplicateGapX, 2.0f);
    EXPECT_TRUE(GlobalSettings()->CopyPartsAdjustTotalCount);
}

TEST_F(PlacementDialogs, DuplicateWithArrangementWritesTheSettingsAndNeedsAFullGrid)
{
    SetAxisSettings(true, false, false);
    std::unique_ptr<TCopyPartsForm> F = MakeCopyForm();
    // Shown so that isVisible below can prove that the refused grid leaves the dialog open.
    F->show();
    F->Edit_Count->setValue(5);
    ASSERT_EQ(Rows(*F), "5x1x1");
    F->Edit_X_Rows->setValue(2); // y and z are not adjustable: 2 cells for 5 parts
    EXPECT_EQ(Rows(*F), "2x1x1");
    EXPECT_FALSE(F->Button_Duplicate->isEnabled());
    F->Edit_SizeY->setText("4,5");
    // Enter in the count runs Duplicate, which refuses the grid silently.
    SendKey(EditorOf(F->Edit_Count), Qt::Key_Return);
    EXPECT_TRUE(F->isVisible());
    EXPECT_EQ(F->result(), 0);
    // The gap is stored although the grid was refused, so Duplicate writes the settings before it
    // checks the grid. Cancelling afterwards would not take them back in this order.
    EXPECT_FLOAT_EQ(GlobalSettings()->DuplicateGapY, 4.5f);

    F->CheckBox_AutoAdjust->click();
    // Going from 2 to 3 rows is a real change and so triggers the adjustment. Three cells for
    // three parts make a full grid, and Duplicate is enabled again.
    F->Edit_X_Rows->setValue(3); // the count follows: 3
    EXPECT_TRUE(F->Button_Duplicate->isEnabled());
    F->Button_Duplicate->click();
    EXPECT_EQ(F->result(), 1);
    EXPECT_EQ(F->TotalCount, 3);
    EXPECT_EQ(F->RowsX, 3);
    EXPECT_EQ(F->RowsY, 1);
    EXPECT_TRUE(F->ArrangeParts);
    EXPECT_FLOAT_EQ(F->Gaps.y, 4.5f);
    EXPECT_TRUE(GlobalSettings()->DuplicateArrangeParts);
    EXPECT_TRUE(GlobalSettings()->CopyPartsAdjustTotalCount);
}

} // namespace
