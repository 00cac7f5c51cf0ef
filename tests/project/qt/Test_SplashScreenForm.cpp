// The splash screen offscreen: its size, the overlay text in bold black
// without a background, closing at a click with the timer stopped, and the
// modal showing with the values the program passes.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTimer>

#include <memory>
#include <string>

#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "project/qt/form_SplashScreen.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// Checks a splash dialog by drawing it into an image and counting pixels, then by driving it
// through a click and through its own timer. The helpers build a one-colour picture, render the
// dialog over a contrasting fill and count exact colour matches, so sizes and text positions can
// be tested as numbers. The fixture starts the application object first and empties the global
// dialog hooks before and after each test, because the modal test installs a lambda there that
// refers to its own locals.
QImage Picture(int W, int H)
{
    QImage I(W, H, QImage::Format_RGB32);
    I.fill(qRgb(40, 160, 220));
    return I;
}

QImage Rendered(TSplashscreen& S)
{
    QImage Out(S.size(), QImage::Format_RGB32);
    // Red differs from the test picture, so a pixel the dialog leaves unpainted does not count as
    // picture colour.
    Out.fill(Qt::red);
    S.render(&Out);
    return Out;
}

int CountColour(const QImage& I, QRgb C)
{
    int N = 0;
    for (int y = 0; y < I.height(); ++y)
        for (int x = 0; x < I.width(); ++x)
            N += I.pixel(x, y) == C;
    return N;
}

class SplashScreenFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        DialogTestHooks() = {};
    }
    void TearDown() override { DialogTestHooks() = {}; }
};

} // namespace

TEST_F(SplashScreenFormTest, TakesThePicturesSizeAndDrawsItAlone)
{
    TSplashscreen S;
    EXPECT_EQ(S.size(), QSize(400, 300));
    EXPECT_EQ(S.TextSize, 12);
    S.SetImage(Picture(321, 123));
    EXPECT_EQ(S.size(), QSize(321, 123));
    QImage Out = Rendered(S);
    // All 39483 pixels must match, which proves both that the picture covers the whole form and
    // that no overlay text is drawn by default.
    EXPECT_EQ(CountColour(Out, qRgb(40, 160, 220)), 321 * 123);
    EXPECT_FALSE(S.LoadImageFromFile("/nonexistent/splash.png"));
    EXPECT_EQ(S.size(), QSize(321, 123));
}

TEST_F(SplashScreenFormTest, OverlayTextIsBoldBlackWithoutABackground)
{
    TSplashscreen S;
    S.SetImage(Picture(300, 100));
    S.OverlayText = "Customised";
    S.TextLeft = 150;
    S.TextTop = 40;
    QImage Out = Rendered(S);
    int Dark = 0, Left = 0, Above = 0;
    for (int y = 0; y < Out.height(); ++y)
        for (int x = 0; x < Out.width(); ++x) {
            QRgb P = Out.pixel(x, y);
            // The picture's red part of 40 already fails this limit, so only near-black pixels
            // count; paler blended edges of the letters are left out.
            if (qRed(P) < 30 && qGreen(P) < 30 && qBlue(P) < 30) {
                ++Dark;
                Left += x < 150;
                Above += y < 40;
            }
        }
    EXPECT_GT(Dark, 40);    // the text is there, in black
    EXPECT_EQ(Left, 0);     // starting at its position
    EXPECT_EQ(Above, 0);
    // No box behind the letters: most of the text's area keeps the picture.
    int Kept = 0;
    // These 20 rows of 100 columns hold 2000 pixels, so the limit below asks for more than half to
    // remain untouched.
    for (int y = 40; y < 60; ++y)
        for (int x = 150; x < 250; ++x)
            Kept += Out.pixel(x, y) == qRgb(40, 160, 220);
    EXPECT_GT(Kept, 1000);
}

TEST_F(SplashScreenFormTest, AClickClosesAtOnceAndTheTimerStops)
{
    TSplashscreen S;
    S.SetImage(Picture(50, 50));
    S.DisplayTime = 5000;
    int Closed = 0;
    QObject::connect(&S, &QDialog::finished, [&](int) { ++Closed; });
    S.show();
    ASSERT_TRUE(S.GetShowTimer()->isActive());
    EXPECT_EQ(S.GetShowTimer()->interval(), 5000);
    QMouseEvent Press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the checks below see the result without
    // an event loop running.
    QApplication::sendEvent(&S, &Press);
    EXPECT_EQ(Closed, 1);
    EXPECT_FALSE(S.isVisible());
    EXPECT_FALSE(S.GetShowTimer()->isActive());
}

TEST_F(SplashScreenFormTest, TheTimerClosesTheModalSplash)
{
    int Result = -1;
    TSplashscreen* Shown = nullptr;
    // The hook stands in for the modal run inside ShowSplashscreen, which makes the form reachable
    // before it is executed.
    DialogTestHooks().Form = [&](QDialog& D) {
        Shown = dynamic_cast<TSplashscreen*>(&D);
        EXPECT_NE(Shown, nullptr);
        if (Shown) {
            EXPECT_EQ(Shown->size(), QSize(64, 32));
            EXPECT_EQ(Shown->DisplayTime, 20);
            EXPECT_EQ(Shown->OverlayText, "hello");
            EXPECT_EQ(Shown->TextLeft, 3);
            EXPECT_EQ(Shown->TextTop, 4);
        }
        Result = D.exec(); // the 20 ms timer ends it
        return Result;
    };
    ShowSplashscreen(Picture(64, 32), 20, "hello", 3, 4);
    // The pointer is only compared with null here; the dialog may already be gone, so it must not
    // be dereferenced after the call.
    EXPECT_NE(Shown, nullptr);
    // Result starts at -1, which is neither Accepted nor Rejected, so a hook that never ran fails
    // here too.
    EXPECT_EQ(Result, QDialog::Accepted);
}
