// The coordinate-system cross answers the orientation code of the element
// under the pointer, remembers hovered and clicked elements, and the
// default snap-in's hooks leave the event to the module.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/math/Unit_ViewPort.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"

namespace {

constexpr int32_t cW = 400, cH = 300;
// The origin of the cross in window pixels.
constexpr int32_t cOX = cCoordSystemOriginX, cOY = cH - cCoordSystemOriginY;

struct THit {
    int32_t Orientation; // the view
    int32_t X, Y;        // offset from the origin, window pixels (y down)
    int32_t Code;
};

} // namespace

TEST(SnapInCoordSystem, HitTestAnswersCodesOneToSevenOverTheAxes)
{
    const THit hits[] = {
        // Top view: x to the right, y up.
        {voTop, 25, 0, 4},   {voTop, -12, 0, 3}, {voTop, 0, -25, 6}, {voTop, 0, 12, 5},
        {voTop, 3, 1, 7},    {voTop, 20, 3, 4},
        // Front view: x to the right, z up.
        {voFront, 0, -25, 1}, {voFront, 0, 12, 2}, {voFront, 25, 0, 4},
        // Nothing there.
        {voTop, 25, 15, 0},  {voTop, 60, 0, 0},  {voTop, -30, 0, 0}, {voFront, 200, -200, 0},
    };
    for (const THit& h : hits) {
        TViewPort view;
        view.SetViewport(0, 0, cW, cH);
        view.SetOrientation(h.Orientation);
        TSnapIn_CoordSystem s;
        const bool hit = s.MouseHitTest(view, cOX + h.X, cOY + h.Y);
        EXPECT_EQ(hit, h.Code != 0) << h.Orientation << " " << h.X << "," << h.Y;
        EXPECT_EQ(s.GetHoveredElement(), h.Code) << h.Orientation << " " << h.X << "," << h.Y;
    }
}

TEST(SnapInCoordSystem, AxisSeenEndOnIsNotClickableAndTheIsoViewShowsAllHalves)
{
    TViewPort view;
    view.SetViewport(0, 0, cW, cH);
    view.SetOrientation(voTop);
    TSnapIn_CoordSystem s;
    // In the top view z points at the viewer: its halves have no length and
    // the pixels next to the origin belong to the origin only.
    EXPECT_TRUE(s.MouseHitTest(view, cOX + 1, cOY + 1));
    EXPECT_EQ(s.GetHoveredElement(), 7);

    view.SetOrientation(voIso);
    for (int32_t axis = 0; axis < 3; ++axis)
        for (int32_t sign : {1, -1}) {
            float ox, oy, ex, ey;
            TSnapIn_CoordSystem::ElementEnds(view, axis, sign, ox, oy, ex, ey);
            // Three quarters out along the half.
            const int32_t x = int32_t(std::lround(ox + 0.8f * (ex - ox)));
            const int32_t y = int32_t(std::lround(oy + 0.8f * (ey - oy)));
            ASSERT_TRUE(s.MouseHitTest(view, x, y)) << axis << " " << sign;
            const int32_t want[3][2] = {{4, 3}, {6, 5}, {1, 2}};
            EXPECT_EQ(s.GetHoveredElement(), want[axis][sign > 0 ? 0 : 1]) << axis << " " << sign;
        }
}

TEST(SnapInCoordSystem, ClickKeepsTheCodeUntilReset)
{
    TViewPort view;
    view.SetViewport(10, 20, cW, cH);
    view.SetOrientation(voTop);
    TSnapIn_CoordSystem s;
    EXPECT_EQ(s.GetName(), "coordsystem");
    // The view's left and top shift the cross.
    EXPECT_FALSE(s.MouseDown(view, cOX + 25, cOY, mbLeft, {}));
    EXPECT_FALSE(s.MouseDown(view, 10 + cOX + 25, 20 + cOY, mbRight, {}));
    EXPECT_EQ(s.GetClickedElement(), 0);
    EXPECT_TRUE(s.MouseDown(view, 10 + cOX + 25, 20 + cOY, mbLeft, {}));
    EXPECT_EQ(s.GetClickedElement(), 4);
    // Hovering elsewhere leaves the clicked code.
    EXPECT_FALSE(s.MouseHover(view, 0, 0));
    EXPECT_EQ(s.GetHoveredElement(), 0);
    EXPECT_EQ(s.GetClickedElement(), 4);
    s.ResetClickedElement();
    EXPECT_EQ(s.GetClickedElement(), 0);
    s.MouseHitTest(view, 10 + cOX, 20 + cOY);
    EXPECT_EQ(s.GetHoveredElement(), 7);
    s.ClearHoveredElement();
    EXPECT_EQ(s.GetHoveredElement(), 0);
}

TEST(SnapInDefault, HooksLeaveTheEventsToTheModule)
{
    TSnapIn_Background_Gradient g(nullptr);
    EXPECT_EQ(g.GetName(), "logo_background");
    TViewPort view;
    EXPECT_FALSE(g.MouseDown(view, 1, 1, mbLeft, {}));
    EXPECT_FALSE(g.MouseMove(view, 1, 1, {}));
    EXPECT_FALSE(g.MouseUp(view, 1, 1, mbLeft));
    EXPECT_TRUE(g.ContinueModuleHandling());
    // Without a context no gradient engine runs.
    EXPECT_FALSE(g.Render(view));

    TQMS_ModuleSnapInHandler h;
    h.AddSnapIn(std::make_unique<TSnapIn_CoordSystem>());
    h.AddSnapIn(std::make_unique<TSnapIn_Background_Gradient>(nullptr));
    EXPECT_TRUE(h.SetCurrentSnapIn("coordsystem"));
    EXPECT_EQ(h.GetCurrentSnapIn(), h.FindSnapIn("coordsystem"));
    EXPECT_NE(h.FindSnapIn("logo_background"), nullptr);
}

TEST(SnapInLogo, WithoutAnImageNothingIsDrawn)
{
    TSnapIn_Logo logo;
    EXPECT_EQ(logo.GetName(), "logo");
    TViewPort view;
    EXPECT_FALSE(logo.Render(view));
    // No texture manager: the image cannot be uploaded.
    const std::vector<uint8_t> px(16, 255);
    EXPECT_FALSE(logo.SetImage(2, 2, px.data(), px.size()));
    EXPECT_FALSE(logo.Render(view));
}
