// The primitive list: its content frame lists the list module's own
// primitives in registration order, its side frame follows the selection,
// and a choice hands the identifier to the primitives module.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/qt/ContentFrame_QGPrimitiveList.h"
#include "modules/primitives/qt/Frame_Module_QGPrimitiveList.h"
#include "tests/modules/primitives/qt/PrimitivesModuleTestSupport.h"

using primmodtest::TPrimitiveModulesTest;

namespace {

// Starts each test with the list module current, both of its frames shown and the log empty.
class PrimitiveList : public TPrimitiveModulesTest {
protected:
    void SetUp() override
    {
        TPrimitiveModulesTest::SetUp();
        // An ASSERT that failed in the base SetUp has merely returned to this point; without the
        // check List could be null below.
        if (HasFatalFailure())
            return;
        Events.QueueStringValueEvent("activatemodule", "qg_primitivelist");
        Pump();
        Log.clear();
        Content = List->ContentFrame;
        Side = List->Frame;
        ASSERT_NE(Content, nullptr);
        ASSERT_NE(Side, nullptr);
        // Fixed sizes give the list known geometry: the click tests need rows with real rectangles
        // and free space in the lower right corner.
        Content->resize(768, 615);
        Content->show();
        Side->resize(281, 325);
        Side->show();
        // Lets Qt deliver the pending show and layout events before positions are read.
        QApplication::processEvents();
    }
    // Finds a row by the caption shown, not by the primitive's identifier, so the text must be in
    // the current language. Returns null when no row matches.
    QListWidgetItem* ItemOf(const std::string& Caption) const
    {
        for (int i = 0; i < Content->ListView_PrimitiveList->count(); ++i)
            if (Content->ListView_PrimitiveList->item(i)->text().toStdString() == Caption)
                return Content->ListView_PrimitiveList->item(i);
        return nullptr;
    }
    void DoubleClickAt(const QPoint& P)
    {
        // Item views take their mouse events on the viewport, and visualItemRect and itemAt use
        // its coordinates too.
        QWidget* V = Content->ListView_PrimitiveList->viewport();
        // The full sequence matters: the press changes the selection, as it would for a user, and
        // the double click then acts on it. sendEvent delivers synchronously, so the effects are
        // there on return.
        QMouseEvent Press(QEvent::MouseButtonPress, P, V->mapToGlobal(P), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(V, &Press);
        // The last button argument is the state after the event, so a release of the left button
        // reports none held.
        QMouseEvent Release(QEvent::MouseButtonRelease, P, V->mapToGlobal(P), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(V, &Release);
        QMouseEvent Double(QEvent::MouseButtonDblClick, P, V->mapToGlobal(P), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(V, &Double);
    }
    // Background colour of a text field, by which the tests tell a greyed field from an active
    // one.
    QColor Base(QWidget* W) const { return W->palette().color(QPalette::Base); }

    TQGPrimitives_ContentFrame* Content = nullptr;
    TModulePrimitiveListFrame* Side = nullptr;
};

} // namespace

TEST_F(PrimitiveList, ListsEveryPrimitiveOfItsOwnRegistryInRegistrationOrder)
{
    EXPECT_EQ(Handler->GetCurrentModule(), List);
    EXPECT_EQ(Handler->ContentFrameHandler.GetVisibleFrame(), Content);
    EXPECT_EQ(TModule_QGPrimitiveList::GetModuleCaption(), "Primtive List");
    EXPECT_EQ(List->GetModuleClass()->PageControlMode, 3);
    TQGPrimitive_Handler* R = List->GetRegistry();
    // Both modules keep a registry of their own, so a primitive is passed between them by
    // identifier and not by pointer.
    ASSERT_NE(R, Module->GetRegistry());
    QListWidget* L = Content->ListView_PrimitiveList;
    ASSERT_EQ(L->count(), R->GetPrimitiveCount());
    // Row i stands for primitive i below, which holds only as long as the widget does not sort by
    // caption.
    EXPECT_FALSE(L->isSortingEnabled());
    EXPECT_EQ(L->viewMode(), QListView::IconMode);
    EXPECT_EQ(L->iconSize(), QSize(16, 16));
    for (int i = 0; i < L->count(); ++i) {
        EXPECT_EQ(L->item(i)->text().toStdString(), R->GetPrimitive(i)->GetCaption()) << i;
        EXPECT_FALSE(L->item(i)->icon().isNull()) << i;
    }
    // Nothing is selected at first: the side frame shows nothing.
    EXPECT_TRUE(Side->Edit_CurrentPrimitive->text().isEmpty());
    EXPECT_FALSE(Side->Button_ConfigPrimitive->isEnabled());
}

TEST_F(PrimitiveList, DoubleClickOnBoxQueuesTheModuleThenTheIdentifier)
{
    QListWidgetItem* Box = ItemOf(GetText("QGPRIMITIVE_BOX_CAPTION"));
    ASSERT_NE(Box, nullptr);
    DoubleClickAt(Content->ListView_PrimitiveList->visualItemRect(Box).center());
    // The selection takes effect in the list module at once, while the switch to the other module
    // waits in the queue.
    EXPECT_EQ(List->GetCurrentPrimitiveName(), "box");
    // One event activates the module, the other names the primitive. Activation has to come first,
    // which the filtered log checks below.
    EXPECT_EQ(Events.GetQueueCount(), 2);
    EXPECT_EQ(Handler->GetCurrentModule(), List) << "only queued";
    Pump();
    const std::vector<std::string> Want = {"activatemodule:qg_primitives", "qg_primitives_setcurrententity:box"};
    ASSERT_GE(Log.size(), Want.size());
    // The queued pair in order, with only the list's own refresh before it.
    std::vector<std::string> Got;
    for (const std::string& S : Log)
        if (S.rfind("activatemodule", 0) == 0 || S.rfind("qg_primitives_setcurrententity", 0) == 0)
            Got.push_back(S);
    EXPECT_EQ(Got, Want);
    EXPECT_EQ(Handler->GetCurrentModule(), Module);
    // Stops the test before the null pointer would be used in the next check.
    ASSERT_NE(Module->GetCurrentPrimitive(), nullptr);
    EXPECT_EQ(Module->GetCurrentPrimitive()->GetName(), "box");
    EXPECT_NE(Module->GetCurrentPrimitive(), List->GetCurrentPrimitive()) << "the registries share no object";
}

TEST_F(PrimitiveList, CreateButtonQueuesAndCancelFiresAtOnce)
{
    // Setting the current item from code updates the side frame just as a click does, without the
    // double click that would queue the switch.
    Content->ListView_PrimitiveList->setCurrentItem(ItemOf(GetText("QGPRIMITIVE_BOX_CAPTION")));
    ASSERT_TRUE(Side->Button_ConfigPrimitive->isEnabled());
    Log.clear();
    Side->Button_ConfigPrimitive->click();
    // The button must not run the events inside its own click handler; the log stays empty until
    // the queue runs.
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Events.GetQueueCount(), 2);
    Pump();
    EXPECT_EQ(Handler->GetCurrentModule(), Module);
    EXPECT_EQ(Module->GetCurrentPrimitive()->GetName(), "box");

    // The step above left the primitives module current, so the list is activated again before its
    // Cancel button is tried.
    Events.QueueStringValueEvent("activatemodule", "qg_primitivelist");
    Pump();
    Log.clear();
    Side->Button_Cancel->click();
    // No Pump comes between the click and this check: Cancel calls the event directly, unlike the
    // create button.
    EXPECT_EQ(Log, std::vector<std::string>{"activatemodule:default"});
    EXPECT_EQ(Events.GetQueueCount(), 0);
    EXPECT_EQ(Handler->GetCurrentModule(), Handler->FindModuleByName("default"));
}

TEST_F(PrimitiveList, ClearingTheSelectionEmptiesAndGreysTheFields)
{
    Content->ListView_PrimitiveList->setCurrentItem(ItemOf(GetText("QGPRIMITIVE_BOX_CAPTION")));
    EXPECT_EQ(Side->Edit_CurrentPrimitive->text().toStdString(), GetText("QGPRIMITIVE_BOX_CAPTION"));
    EXPECT_EQ(Side->Memo_DescriptionText->toPlainText().toStdString(), GetText("QGPRIMITIVE_BOX_DESCRIPTION"));
    EXPECT_TRUE(Side->Button_ConfigPrimitive->isEnabled());
    // Recorded while a primitive is selected, to prove that the grey checked further down is a
    // change and not the normal look.
    const QColor Window = Base(Side->Edit_CurrentPrimitive);
    EXPECT_NE(Window, QApplication::palette().color(QPalette::Button));

    // A click where there is no row.
    QListWidget* L = Content->ListView_PrimitiveList;
    // Three pixels inside the lower right corner of the viewport. The assertion on itemAt guards
    // the test against a layout whose rows reach that far.
    const QPoint Empty(L->viewport()->width() - 3, L->viewport()->height() - 3);
    ASSERT_EQ(L->itemAt(Empty), nullptr);
    Log.clear();
    // The press on free space clears the selection, and the double click that follows finds no row
    // to act on.
    DoubleClickAt(Empty);
    EXPECT_TRUE(List->GetCurrentPrimitiveName().empty());
    EXPECT_TRUE(Side->Edit_CurrentPrimitive->text().isEmpty());
    EXPECT_TRUE(Side->Memo_DescriptionText->toPlainText().isEmpty());
    EXPECT_EQ(Base(Side->Edit_CurrentPrimitive), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(Base(Side->Memo_DescriptionText), QApplication::palette().color(QPalette::Button));
    EXPECT_FALSE(Side->Button_ConfigPrimitive->isEnabled());
    // The double click switched nothing; the frame was refreshed.
    EXPECT_EQ(Events.GetQueueCount(), 0);
    // Other entries may stand around it, so the log is searched rather than compared as a whole.
    EXPECT_NE(std::find(Log.begin(), Log.end(), "qg_primitivelist_updatecurrentitem"), Log.end());
    EXPECT_EQ(Handler->GetCurrentModule(), List);
}

TEST_F(PrimitiveList, CaptionsFollowALanguageChange)
{
    const std::string English = GetText("QGPRIMITIVE_BOX_CAPTION");
    // Selected before the switch, so that the side frame has a caption that must be translated
    // too.
    Content->ListView_PrimitiveList->setCurrentItem(ItemOf(English));
    // Setting Language alone is not relied on: LoadLanguage follows it, here and when switching
    // back.
    GlobalStringResourceHandler()->Language = "german";
    GlobalStringResourceHandler()->LoadLanguage();
    const std::string German = GetText("QGPRIMITIVE_BOX_CAPTION");
    ASSERT_NE(German, English);
    // The side frame and the list belong to two different frame handlers, and each is told of the
    // new language separately.
    Handler->FrameHandler.UpdateLanguage();
    Handler->ContentFrameHandler.UpdateLanguage();
    EXPECT_NE(ItemOf(German), nullptr);
    EXPECT_EQ(ItemOf(English), nullptr);
    EXPECT_EQ(Side->Edit_CurrentPrimitive->text().toStdString(), German);
    EXPECT_EQ(Side->Button_Cancel->text().toStdString(), GetText("GENERAL_CANCEL"));
    EXPECT_EQ(Side->Button_ConfigPrimitive->text().toStdString(), GetText("QGPRIMITIVE_GUI_BTN_CONFIG_CAPTION"));
    EXPECT_EQ(List->GetCurrentPrimitiveName(), "box") << "the identifier, not the caption, is kept";
    // The texts are global to the process. Should an assertion end the test early, the next SetUp
    // loads English again.
    GlobalStringResourceHandler()->Language = "english";
    GlobalStringResourceHandler()->LoadLanguage();
}
