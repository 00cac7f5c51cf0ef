/*
 * Checks that the frame handlers and their Qt hosts stay in step: a frame is registered or asked
 * for at the handler, and the host's current widget has to follow. Two label classes stand in for
 * real frames and count the callbacks they get. The last test pins the cursor numbers to Qt
 * shapes.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/qt/Unit_QMS_FramesQt.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

namespace {
class TSideFrame : public QLabel, public IModuleFrameInterface {
public:
    explicit TSideFrame(const char* T) : QLabel(T) {}
    void UpdateLanguage() override { ++Languages; }
    // Stores the visibility at the moment of the call, because afterwards the test could no longer
    // tell whether the callback came before or after the switch.
    void FrameShown() override { VisibleWhenShown = isVisible(); ++Shown; }
    void FrameHidden() override { VisibleWhenHidden = isVisible(); ++Hidden; }
    int Languages = 0, Shown = 0, Hidden = 0;
    bool VisibleWhenShown = false, VisibleWhenHidden = false;
};
class TContent : public QLabel, public IContentFrameInterface {
public:
    void UpdateLanguage() override {}
    void FrameShown() override { ++Shown; }
    void FrameHidden() override {}
    int Shown = 0;
};
} // namespace

TEST(FrameHost, ShowFrameMakesTheFrameVisibleThenCallsFrameShown)
{
    TestApplication();
    TModuleEventHandler Events;
    TModuleFrameHandler Handler;
    Handler.RegisterEvents(Events);
    TModuleFrameHost Host(&Handler);
    Host.resize(200, 300);
    // isVisible is true only when the parents are shown too, so the host must be up before
    // visibility is checked.
    Host.show();
    auto* A = new TSideFrame("default");
    auto* B = new TSideFrame("partanalysis");
    Handler.RegisterFrame(A, "default");
    Handler.RegisterFrame(B, "partanalysis");
    EXPECT_EQ(A->parentWidget(), &Host);
    // Registering alone already calls UpdateLanguage once, but leaves the frame hidden.
    EXPECT_EQ(A->Languages, 1);
    EXPECT_FALSE(A->isVisible());
    Events.FireStringValueEvent("showframe", "default");
    EXPECT_EQ(Host.currentWidget(), A);
    EXPECT_TRUE(A->VisibleWhenShown);
    EXPECT_EQ(A->Shown, 1);
    Events.FireStringValueEvent("showframe", "partanalysis");
    EXPECT_EQ(A->Hidden, 1);
    EXPECT_TRUE(A->VisibleWhenHidden); // told before it is replaced
    EXPECT_TRUE(B->isVisible());
    EXPECT_FALSE(A->isVisible());
    EXPECT_EQ(B->size(), Host.size()); // client-aligned
}

TEST(FrameHost, ContentFrames)
{
    TestApplication();
    TModuleContentFrameHandler Handler;
    TModuleContentFrameHost Host(&Handler);
    auto* C = new TContent;
    Handler.AddFrame(C, "qg_primitivelist");
    EXPECT_EQ(Handler.ShowModuleFrame("qg_primitivelist"), C);
    EXPECT_EQ(Host.currentWidget(), C);
    // An unknown name answers null and also takes the old frame off the host.
    EXPECT_EQ(Handler.ShowModuleFrame("other"), nullptr);
    EXPECT_NE(Host.currentWidget(), C);
}

TEST(Cursors, NumbersOfSetCursor)
{
    TestApplication();
    EXPECT_EQ(ModuleCursor(0).shape(), Qt::ArrowCursor);
    EXPECT_EQ(ModuleCursor(-3).shape(), Qt::CrossCursor);
    EXPECT_EQ(ModuleCursor(-7).shape(), Qt::SizeVerCursor);
    EXPECT_EQ(ModuleCursor(-9).shape(), Qt::SizeHorCursor);
    // A number without a cursor falls back to the arrow.
    EXPECT_EQ(ModuleCursor(99).shape(), Qt::ArrowCursor);
    // These three are pictures and not system shapes, so the bitmap's width is checked as well.
    for (int N : {5, 6, 7}) {
        QCursor C = ModuleCursor(N);
        EXPECT_EQ(C.shape(), Qt::BitmapCursor) << N;
        EXPECT_EQ(C.pixmap().width(), 32) << N;
    }
}
