// The offset and boolean dialogs of the slice commander on the offscreen
// platform: what the offset dialog reads from its edits and refuses, and how
// the boolean dialog moves and removes members of the list it edits.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "slice/formats/qt/form_SliceManagerBooleanTransformation.h"
#include "slice/formats/qt/form_SliceOffsetCreation.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/slice/formats/DerivedTestFiles.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

namespace {

// The message hook set here stands in for the person at a message box: it records text and type at
// the same index of Messages and Types and answers mrOK at once, so a refusal can be checked after
// the click that caused it.
class SliceCommanderDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because Qt needs an application object before a widget is constructed.
        TestApplication();
        Texts = std::make_unique<slicetest::TEnglishTexts>();
        // The length unit is global state, so each test starts from 1, the unit the dialog labels
        // "mm".
        SetLengthUnit(1);
        DialogTestHooks().Message = [this](const std::string& Message, int32_t Type, int32_t) {
            Messages.push_back(Message);
            Types.push_back(Type);
            return mrOK;
        };
    }
    void TearDown() override
    {
        // The hook captured this fixture, so it has to go before the fixture does.
        DialogTestHooks().Message = nullptr;
        // The comma and inch test ends with unit 2 set; without this, later code in the same
        // process would inherit inches.
        SetLengthUnit(1);
        Texts.reset();
    }

    std::unique_ptr<slicetest::TEnglishTexts> Texts;
    std::vector<std::string> Messages;
    std::vector<int32_t> Types;
};

// Returns the texts in row order, so comparing the result checks the order of the members as well
// as which ones are there.
std::vector<std::string> Names(const QListWidget* L)
{
    std::vector<std::string> R;
    for (int I = 0; I < L->count(); ++I)
        R.push_back(L->item(I)->text().toStdString());
    return R;
}

} // namespace

TEST_F(SliceCommanderDialogs, OffsetDialogShowsItsTextsAndProposesAMillimetre)
{
    TSliceOffsetCreationForm F(nullptr);
    EXPECT_EQ(F.windowTitle().toStdString(), "Create offset");
    EXPECT_EQ(F.Label_Offset->text().toStdString(), "Offset:");
    EXPECT_EQ(F.Label_Units->text().toStdString(), "mm");
    EXPECT_EQ(F.Edit_Offset->text().toStdString(), "1.000");
    EXPECT_EQ(F.Edit_Roundness->text().toStdString(), "45");
    EXPECT_TRUE(F.RadioButton_InnerOffset->isChecked());
    EXPECT_EQ(F.RadioButton_OuterOffset->text().toStdString(), "Outer offset");
}

TEST_F(SliceCommanderDialogs, OffsetDialogReadsCommasAndInches)
{
    // Each row gives the unit, the text proposed in it, the text typed, and the offset expected in
    // millimetres.
    struct {
        int32_t Unit;
        const char* Proposed;
        const char* Typed;
        // The form hands out millimetres in either unit: 0.04 typed as inches is 0.04 * 25.4 =
        // 1.016. The proposal of 0.040 is thus a rounded inch value near a millimetre, not an
        // exact conversion.
        float Offset;
    } const Cases[] = {{1, "1.000", "1,5", 1.5f}, {1, "1.000", " 2.25 ", 2.25f}, {2, "0.040", "0.04", 0.04f * 25.4f}};
    for (const auto& C : Cases) {
        // Must precede the construction of the form, whose proposed text is checked before
        // anything is typed.
        SetLengthUnit(C.Unit);
        TSliceOffsetCreationForm F(nullptr);
        EXPECT_EQ(F.Edit_Offset->text().toStdString(), C.Proposed);
        F.Edit_Offset->setText(C.Typed);
        // The roundness is not a length: 30,5 is expected back as 30.5 in both units, with only
        // the comma converted.
        F.Edit_Roundness->setText("30,5");
        F.RadioButton_OuterOffset->setChecked(true);
        // The dialog is not run with exec(), so no modal loop waits here; the click runs the
        // handler directly and the result can be read on the next line.
        QTest::mouseClick(F.Button_OK, Qt::LeftButton);
        EXPECT_EQ(F.result(), QDialog::Accepted) << C.Typed;
        EXPECT_NEAR(F.Offset, C.Offset, 1e-5f) << C.Typed;
        EXPECT_FLOAT_EQ(F.Roundness, 30.5f);
        EXPECT_FALSE(F.IsInnerOffset);
    }
    // Messages is not cleared between the cases, so this covers all three of them.
    EXPECT_TRUE(Messages.empty());
}

TEST_F(SliceCommanderDialogs, OffsetDialogRefusesValuesThatAreNotPositive)
{
    // Each row pairs one bad field with a good one, so the refusal can only come from the bad one:
    // a zero or empty roundness, then a zero, negative, non-numeric or oversized offset. 1e60 is a
    // valid number but lies beyond the range of a float, about 3.4e38.
    struct {
        const char* Offset;
        const char* Roundness;
    } const Cases[] = {{"1", "0"}, {"1", ""}, {"0", "45"}, {"-2", "45"}, {"abc", "45"}, {"1e60", "45"}};
    for (const auto& C : Cases) {
        Messages.clear();
        TSliceOffsetCreationForm F(nullptr);
        F.Edit_Offset->setText(C.Offset);
        F.Edit_Roundness->setText(C.Roundness);
        QTest::mouseClick(F.Button_OK, Qt::LeftButton);
        // A new QDialog already has the result Rejected, so this holds whether the dialog stays
        // open or closes without accepting.
        EXPECT_NE(F.result(), QDialog::Accepted) << C.Offset << " " << C.Roundness;
        // Exactly one message, even though two fields are read. The assert stops the test before
        // Messages[0] could be read from an empty vector.
        ASSERT_EQ(Messages.size(), 1u) << C.Offset << " " << C.Roundness;
        EXPECT_EQ(Messages[0], "Please enter a positive value");
        // Types keeps growing over the cases, so the newest entry is the one that belongs to this
        // case.
        EXPECT_EQ(Types.back(), pmtError);
    }
}

TEST_F(SliceCommanderDialogs, BooleanDialogMovesAndRemovesMembers)
{
    using namespace derivedtest;
    using slicecalc::Rect;
    TMember A({0.1f}, TLayer{{Rect(0, 0, 10, 10)}, {}});
    TMember B({0.1f}, TLayer{{Rect(0, 0, 5, 5)}, {}});
    TMember C({0.1f}, TLayer{{Rect(0, 0, 2, 2)}, {}});
    // Taken before the list holds the entry, as the baseline for checking later that removing it
    // gives the list's reference back.
    const int32_t Refs = A.Entry->GetRefCount();
    TQGS_SliceFileList List;
    List.AddEntry(A.Entry, "a", nullptr);
    // Invert decides the side: a set flag puts the member into the subtract box. It is set before
    // the form is built, since the boxes are checked right after construction.
    List.AddEntry(B.Entry, "b", nullptr)->Invert = true;
    List.AddEntry(C.Entry, "c", nullptr);
    // The form works on the caller's list through this pointer, so List is declared first and
    // outlives it.
    TSliceManagerBooleanTransformationForm F(nullptr, &List);
    EXPECT_EQ(F.windowTitle().toStdString(), "Boolean-Operations");
    EXPECT_EQ(F.Label_Listbox_Add->text().toStdString(), "Add:");
    EXPECT_EQ(F.Label_Listbox_Subtract->text().toStdString(), "Subtract:");
    EXPECT_EQ(F.Button_OK->text().toStdString(), "Boolean");
    EXPECT_EQ(Names(F.ListBox_Add), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Names(F.ListBox_Subtract), (std::vector<std::string>{"b"}));

    // Every add member to the subtract side: nothing stays to add.
    F.ListBox_Add->selectAll();
    QTest::mouseClick(F.Button_AddtoSubtract, Qt::LeftButton);
    EXPECT_TRUE(Names(F.ListBox_Add).empty());
    // The order is that of the file list, not of the moves: b was here first, yet a now stands
    // above it.
    EXPECT_EQ(Names(F.ListBox_Subtract), (std::vector<std::string>{"a", "b", "c"}));
    for (int32_t I = 0; I < List.GetCount(); ++I)
        EXPECT_TRUE(List.GetEntry(I)->Invert);

    // Row 1 of a, b, c is b.
    F.ListBox_Subtract->item(1)->setSelected(true);
    QTest::mouseClick(F.Button_SubtractToAdd, Qt::LeftButton);
    EXPECT_EQ(Names(F.ListBox_Add), (std::vector<std::string>{"b"}));
    // Moving only flips the flag and leaves the list order alone, so b is still entry 1.
    EXPECT_FALSE(List.GetEntry(1)->Invert);

    // "X" takes the selected members of both sides out of the list and lets
    // go of their files.
    F.ListBox_Add->item(0)->setSelected(true);
    // The add box holds only b and the subtract box a and c, so the two first rows are b and a,
    // and c is what remains.
    F.ListBox_Subtract->item(0)->setSelected(true);
    QTest::mouseClick(F.Button_Delete, Qt::LeftButton);
    ASSERT_EQ(List.GetCount(), 1);
    EXPECT_EQ(List.GetEntry(0)->Name, "c");
    // Back at the baseline, so the list has dropped the reference it held on a.
    EXPECT_EQ(A.Entry->GetRefCount(), Refs);
    EXPECT_EQ(Names(F.ListBox_Subtract), (std::vector<std::string>{"c"}));
    F.ListBox_Subtract->selectAll();
    QTest::mouseClick(F.Button_Delete, Qt::LeftButton);
    EXPECT_EQ(List.GetCount(), 0);
    EXPECT_EQ(F.ListBox_Add->count() + F.ListBox_Subtract->count(), 0);
}

TEST_F(SliceCommanderDialogs, BooleanDialogAcceptsOnlyThroughItsButton)
{
    TQGS_SliceFileList List;
    {
        TSliceManagerBooleanTransformationForm F(nullptr, &List);
        F.show();
        F.close(); // the window's close button
        EXPECT_EQ(F.result(), QDialog::Rejected);
        // Accepted is the form's own flag beside the QDialog result, and both have to tell a
        // closed window from a confirmed one.
        EXPECT_FALSE(F.Accepted);
    }
    {
        TSliceManagerBooleanTransformationForm F(nullptr, &List);
        F.show();
        // QDialog turns Escape into a reject, a second way out that must not count as confirming.
        QTest::keyClick(&F, Qt::Key_Escape);
        EXPECT_FALSE(F.Accepted);
    }
    // The list is still empty here, so the button accepts without any members.
    TSliceManagerBooleanTransformationForm F(nullptr, &List);
    F.show();
    QTest::mouseClick(F.Button_OK, Qt::LeftButton);
    EXPECT_EQ(F.result(), QDialog::Accepted);
    EXPECT_TRUE(F.Accepted);
}
