// The marking editor: what it shows for a marking and for a new note, what
// Save stores, and that Cancel keeps the marking as it was.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <memory>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "modules/measure/qt/form_EditMarking.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// Opens the marking editor on markings built in the test or for a new note, works its widgets in
// code and checks what comes back. A value passes three stages: the form fills its widgets from
// the marking when it is made, Save takes the widgets' state into the form's result fields, and
// StoreInto writes those fields into a marking. The tests therefore click Save first and call
// StoreInto after it. Colour choosers are answered through a test hook, and the modal runs are
// ended by a zero timer queued beforehand.
std::unique_ptr<TMeshMarking_Anchor> Anchor(TVector3f P)
{
    return std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), P, TVector3f{0, 0, 1});
}

class MarkingEditForm : public ::testing::Test {
protected:
    // The expected texts, such as "10.00 mm" and "Save", depend on the global length unit and
    // language, so both are set before each test.
    void SetUp() override
    {
        // The GL tests of this executable may have made the application.
        if (QApplication::instance() == nullptr)
            TestApplication();
        SetLengthUnit(1);
        TStringResourceHandler* texts = GlobalStringResourceHandler();
        texts->Language = "english";
        texts->LoadLanguage();
    }
    // The hook's lambda holds a pointer to this fixture, so it has to go before the fixture object
    // does.
    void TearDown() override { DialogTestHooks().Color = nullptr; }

    // Answers the colour choosers with the colours given, in turn, and
    // records what each was preset with.
    void AnswerColors(std::vector<uint32_t> Answers)
    {
        Presets.clear();
        // The chooser's argument works both ways: it comes in with the preset colour and leaves
        // with the picked one. The lambda owns a copy of the answers and its own counter, and must
        // be mutable to advance it.
        DialogTestHooks().Color = [this, Answers, i = size_t(0)](uint32_t& C) mutable {
            Presets.push_back(C);
            // Once the answers are used up the chooser returns false, which the form takes as
            // cancelled. The preset is recorded even then.
            if (i >= Answers.size())
                return false;
            C = Answers[i++];
            return true;
        };
    }

    std::vector<uint32_t> Presets;
};

} // namespace

TEST_F(MarkingEditForm, OpenedOnAMarkingShowsItsKindValueAndLook)
{
    TMeshMarking_Annotation note(Anchor({0, 0, 0}));
    note.Annotations = {"first", "second"};
    note.Recalculate();
    auto f = TMarkingEditForm::CreateForMarking(note);
    EXPECT_EQ(f->windowTitle().toStdString(), "Edit measuring / note");
    EXPECT_EQ(f->Edit_Type->text().toStdString(), note.GetTypeCaption());
    EXPECT_TRUE(f->Edit_Value->text().isEmpty());
    EXPECT_TRUE(f->Edit_Value->isReadOnly());
    EXPECT_EQ(f->Memo_Annotation->toPlainText().toStdString(), "first\nsecond");
    EXPECT_EQ(f->PageControl->currentWidget(), f->TabSheet_Appearance);
    // The form holds the address of the caller's marking and not a copy, so the marking has to
    // outlive the form's use of it.
    EXPECT_EQ(f->Marking, &note);
    EXPECT_EQ(f->Label_Value->text().toStdString(), "Value:");
    EXPECT_EQ(f->Button_Save->text().toStdString(), "Save");
    EXPECT_EQ(f->layout()->sizeConstraint(), QLayout::SetFixedSize);

    TMeshMarking_Distance_PointPoint d(Anchor({0, 0, 0}), Anchor({10, 0, 0}));
    d.Recalculate();
    // The four colours differ from each other, so a widget filled from the wrong field would fail
    // its check.
    d.TextColor = 0x010203;
    d.BorderColor = 0x040506;
    d.BackgroundColor = 0x070809;
    d.LineColor = 0x0A0B0C;
    d.Transparency = 7;
    d.UseZBuffer = true;
    d.ShowMeasure = false;
    auto g = TMarkingEditForm::CreateForMarking(d);
    EXPECT_EQ(g->Edit_Value->text().toStdString(), "10.00 mm");
    EXPECT_EQ(g->PreviewTextColor(), 0x010203u);
    EXPECT_EQ(g->Shape_Preview->GetOutline(), 0x040506u);
    EXPECT_EQ(g->Shape_Preview->GetFill(), 0x070809u);
    EXPECT_EQ(g->Shape_Arrow->GetFill(), 0x0A0B0Cu);
    EXPECT_EQ(g->TrackBar_Transparency->value(), 7);
    EXPECT_EQ(g->Label_Transparency_Value->text().toStdString(), "70%");
    // The check box is the inverse of UseZBuffer: with the depth test on, hidden arrows are not
    // shown, so true gives an unchecked box.
    EXPECT_FALSE(g->CheckBox_ShowHiddenArrow->isChecked());
    EXPECT_FALSE(g->CheckBox_ShowValue->isChecked());
}

TEST_F(MarkingEditForm, TheTrackBarShowsTenfoldPercentAndSaveStoresItsPosition)
{
    TMeshMarking_Distance_PointPoint d(Anchor({0, 0, 0}), Anchor({1, 0, 0}));
    auto f = TMarkingEditForm::CreateForMarking(d);
    // Moving the bar updates the label at once as position times ten, 3 giving "30%". The marking
    // stores the position from 0 to 10, not the percentage.
    f->TrackBar_Transparency->setValue(3);
    EXPECT_EQ(f->Label_Transparency_Value->text().toStdString(), "30%");
    EXPECT_EQ(f->TrackBar_Transparency->maximum(), 10);
    EXPECT_EQ(f->TrackBar_Transparency->minimum(), 0);
    f->Button_Save->click();
    EXPECT_EQ(f->result(), mrOK);
    EXPECT_EQ(f->Transparency, 3);
    f->StoreInto(d);
    EXPECT_EQ(d.Transparency, 3);
}

TEST_F(MarkingEditForm, ColourButtonsPickFromTheCurrentColourAndSaveTakesThem)
{
    TMeshMarking_Distance_PointPoint d(Anchor({0, 0, 0}), Anchor({1, 0, 0}));
    d.TextColor = 0x000011;
    d.BorderColor = 0x000022;
    d.BackgroundColor = 0x000033;
    d.LineColor = 0x000044;
    auto f = TMarkingEditForm::CreateForMarking(d);
    f->Memo_Annotation->setPlainText(QStringLiteral("a\nb"));
    // Four answers serve five clicks: the second click on the font button finds none left and so
    // plays a cancelled chooser.
    AnswerColors({0x0000A1, 0x0000A2, 0x0000A3, 0x0000A4});
    f->Button_FontColor->click();
    f->Button_BorderColor->click();
    f->Button_BackgroundColor->click();
    f->Button_ChangeArrowColor->click();
    EXPECT_EQ(Presets, (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x44}));
    // A chooser the user cancels changes nothing.
    f->Button_FontColor->click();
    EXPECT_EQ(f->PreviewTextColor(), 0xA1u);
    f->Button_Save->click();
    f->StoreInto(d);
    EXPECT_EQ(d.TextColor, 0xA1);
    EXPECT_EQ(d.BorderColor, 0xA2);
    EXPECT_EQ(d.BackgroundColor, 0xA3);
    EXPECT_EQ(d.LineColor, 0xA4);
    // The memo's lines become one annotation each: "a\nb" is stored as "a" and "b".
    EXPECT_EQ(d.Annotations, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MarkingEditForm, CancelAfterColourChangesLeavesTheMarkingAsItWas)
{
    TMeshMarking_Distance_PointPoint d(Anchor({0, 0, 0}), Anchor({1, 0, 0}));
    d.LineColor = 0x123456;
    d.Annotations = {"kept"};
    auto f = TMarkingEditForm::CreateForMarking(d);
    AnswerColors({0xFF, 0xFF00, 0xFF0000, 0x808080});
    f->Button_FontColor->click();
    f->Button_BorderColor->click();
    f->Button_BackgroundColor->click();
    f->Button_ChangeArrowColor->click();
    f->TrackBar_Transparency->setValue(0);
    f->Memo_Annotation->setPlainText(QStringLiteral("changed"));
    // Shows that the clicks did reach the form; without it, unchanged values after Cancel would
    // prove nothing.
    ASSERT_EQ(f->Shape_Arrow->GetFill(), 0x808080u);
    f->Button_Cancel->click();
    EXPECT_NE(f->result(), mrOK);
    // The result fields are those the form opened with.
    EXPECT_EQ(f->LineColor, 0x123456);
    // The test never sets the marking's transparency, so 5 is its own starting value, and the
    // bar's move to 0 was dropped.
    EXPECT_EQ(f->Transparency, 5);
    EXPECT_EQ(d.LineColor, 0x123456);
    EXPECT_EQ(d.TextColor, 0);
    EXPECT_EQ(d.BackgroundColor, 0xFFFFFF);
    EXPECT_EQ(d.Transparency, 5);
    EXPECT_EQ(d.Annotations, (std::vector<std::string>{"kept"}));
}

TEST_F(MarkingEditForm, AMarkingWithoutDepthTestShowsTheHiddenArrowAndKeepsIt)
{
    TMeshMarking_Angle a(Anchor({0, 0, 0}), Anchor({1, 0, 0}), Anchor({0, 1, 0}));
    // The angle starts without the depth test, which this test relies on: saving the untouched,
    // checked box must come out as false again.
    ASSERT_FALSE(a.UseZBuffer);
    a.Recalculate();
    auto f = TMarkingEditForm::CreateForMarking(a);
    EXPECT_TRUE(f->CheckBox_ShowHiddenArrow->isChecked());
    f->Button_Save->click();
    EXPECT_FALSE(f->UseZBuffer);
    f->StoreInto(a);
    EXPECT_FALSE(a.UseZBuffer);

    // And the other way round: unchecking turns the depth test on.
    auto g = TMarkingEditForm::CreateForMarking(a);
    g->CheckBox_ShowHiddenArrow->setChecked(false);
    g->Button_Save->click();
    EXPECT_TRUE(g->UseZBuffer);
}

TEST_F(MarkingEditForm, ANewNoteSavedUnchangedKeepsTheDefaults)
{
    auto f = TMarkingEditForm::CreateForAnnotation();
    EXPECT_EQ(f->windowTitle().toStdString(), "Create note");
    EXPECT_EQ(f->Edit_Type->text().toStdString(), "Note");
    // No marking stands behind a new note, so Marking is null and the look comes from the defaults
    // compared below.
    EXPECT_EQ(f->Marking, nullptr);
    EXPECT_EQ(f->PageControl->currentWidget(), f->TabSheet_Annotation);
    EXPECT_EQ(f->PreviewTextColor(), 0u);
    EXPECT_EQ(f->Shape_Preview->GetOutline(), 0u);
    EXPECT_EQ(f->Shape_Preview->GetFill(), 0xFFFFFFu);
    EXPECT_EQ(f->Shape_Arrow->GetFill(), 0xFF9000u);
    EXPECT_EQ(f->TrackBar_Transparency->value(), 5);
    EXPECT_FALSE(f->CheckBox_ShowHiddenArrow->isChecked());
    EXPECT_TRUE(f->CheckBox_ShowValue->isChecked());
    f->Memo_Annotation->setPlainText(QStringLiteral("check the burr"));
    f->Button_Save->click();
    ASSERT_EQ(f->result(), mrOK);

    // The caller builds the note from the result.
    TMeshMarking_Annotation note(Anchor({0, 0, 0}));
    // These four fields start away from the form's values, so the checks after StoreInto can pass
    // only if it writes them.
    note.LineColor = 0;
    note.Transparency = 0;
    note.UseZBuffer = false;
    note.ShowMeasure = false;
    f->StoreInto(note);
    EXPECT_EQ(note.LineColor, 0xFF9000);
    EXPECT_EQ(note.Transparency, 5);
    EXPECT_TRUE(note.UseZBuffer);
    EXPECT_TRUE(note.ShowMeasure);
    EXPECT_EQ(note.TextColor, 0);
    EXPECT_EQ(note.BorderColor, 0);
    EXPECT_EQ(note.BackgroundColor, 0xFFFFFF);
    EXPECT_EQ(note.Annotations, (std::vector<std::string>{"check the burr"}));
}

TEST_F(MarkingEditForm, RunsModallyThroughTheProgramsFormRoutine)
{
    auto f = TMarkingEditForm::CreateForAnnotation();
    // The modal loop ends with Save as the user would press it.
    QTimer::singleShot(0, [&] { f->Button_Save->click(); });
    // ExecModalForm does not return until the dialog closes, so the click has to be queued before
    // the call; the zero timer fires once the modal loop runs. The lambda refers to f, which must
    // still exist then.
    EXPECT_EQ(ExecModalForm(*f), mrOK);
    auto g = TMarkingEditForm::CreateForAnnotation();
    QTimer::singleShot(0, [&] { g->Button_Cancel->click(); });
    EXPECT_NE(ExecModalForm(*g), mrOK);
}

// The installed editor is the dialog the measuring opens for a note placed
// without text: what is typed and saved there becomes the note.
TEST_F(MarkingEditForm, InstalledAsTheNoteEditorOfTheMeasuring)
{
    InstallAnnotationEditor();
    TMessungHandler handler;
    TMeshMarkingHandler markings;
    // Cancel runs first and leaves no marking, then Save adds one, so the counts after the two
    // passes are 0 and 1.
    for (bool save : {false, true}) {
        QTimer::singleShot(0, [save] {
            auto* form = dynamic_cast<TMarkingEditForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            form->Memo_Annotation->setPlainText("typed\nnote");
            (save ? form->Button_Save : form->Button_Cancel)->click();
        });
        handler.AddAnnotation(std::make_unique<TMeasureStep_MeshPoint>(TUUID(), TVector3f{1, 2, 3}, TVector3f{0, 0, 1}),
                              markings, {});
        EXPECT_EQ(markings.Count(), save ? 1 : 0);
    }
    // The hook outlives this test, so it is emptied to keep the dialog from opening in a later
    // test of the same process.
    SetAnnotationEditHook({});
    ASSERT_EQ(markings.Count(), 1);
    EXPECT_EQ(markings.GetMarking(0)->GetMarkingType(), mtAnnotation);
    EXPECT_EQ(markings.GetMarking(0)->Annotations, (std::vector<std::string>{"typed", "note"}));
}
