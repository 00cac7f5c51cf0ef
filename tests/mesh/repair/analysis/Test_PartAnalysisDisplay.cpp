/*
 * Checks what the display of a part analysis is built from: the platform model, the darkening of
 * colours and the unit texts of volumes and areas. The platform tests read the model's two
 * drawables, first the plate and then the lines, without drawing them. Size and display mode
 * decide which element ranges the drawables report, and a change of size can replace the
 * drawables.
 */
#include <gtest/gtest.h>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "mesh/repair/analysis/Unit_PartAnalysis_GUIHandler.h"

TEST(PartAnalysisDisplay, PlatformFloorGridHasCeilMinusOneLinesPerAxis)
{
    // A grid line that would fall on the far edge is left out: ceil(200 / 50) - 1 = 3, but
    // ceil(210 / 50) - 1 = 4.
    TOGLplatformModel p(200, 210, 100, 50, 50, cOGLShaderGenerationFixed);
    ASSERT_EQ(p.GetDrawableCount(), 2);
    const TOGLdrawable* plate = p.GetDrawable(0);
    const TOGLdrawable* lines = p.GetDrawable(1);
    EXPECT_EQ(plate->Primitive, static_cast<GLenum>(GL_QUADS));
    EXPECT_EQ(plate->GetElementCount(), 4);
    EXPECT_EQ(lines->Primitive, static_cast<GLenum>(GL_LINES));
    // 12 box edges, then 3 lines across x (50, 100, 150) and 4 across y
    // (50 .. 200).
    ASSERT_EQ(lines->GetElementCount(), 2 * (12 + 3 + 4));
    std::vector<float> xs, ys;
    for (int32_t i = 12; i < 19; ++i) {
        const float* a = &lines->Vertices[3 * lines->Indices[static_cast<size_t>(2 * i)]];
        const float* b = &lines->Vertices[3 * lines->Indices[static_cast<size_t>(2 * i + 1)]];
        // Equal x at both ends means a line along y, which must reach the far edge at 210; the
        // others run along x to 200.
        if (a[0] == b[0]) {
            xs.push_back(a[0]);
            EXPECT_EQ(b[1], 210.0f);
        } else {
            ys.push_back(a[1]);
            EXPECT_EQ(b[0], 200.0f);
        }
    }
    EXPECT_EQ(xs, (std::vector<float>{50, 100, 150}));
    EXPECT_EQ(ys, (std::vector<float>{50, 100, 150, 200}));
}

TEST(PartAnalysisDisplay, PlatformModesSizeAndPosition)
{
    TOGLplatformModel p(100, 100, 100, 50, 50, cOGLShaderGenerationFixed);
    p.SetDisplayMode(0);
    EXPECT_EQ(p.GetDisplayMode(), cOGLDisplayHide);
    p.SetDisplayMode(1);
    // The plate goes in the transparent pass, the lines in the opaque one.
    EXPECT_EQ(p.GetDrawable(0)->GetOpaqueRange(p.GetDisplayMode()).Count, 0);
    EXPECT_EQ(p.GetDrawable(0)->GetTransparentRange(p.GetDisplayMode()).Count, 4);
    EXPECT_EQ(p.GetDrawable(1)->GetTransparentRange(p.GetDisplayMode()).Count, 0);
    EXPECT_EQ(p.GetDrawable(1)->GetOpaqueRange(p.GetDisplayMode()).Count, 2 * (12 + 1 + 1));
    const TOGLdrawable* before = p.GetDrawable(1);
    p.SetSize({100.0005f, 100, 100});
    // A change of 0.0005 is too small to rebuild the lines, so the same drawable remains.
    EXPECT_EQ(p.GetDrawable(1), before);
    p.SetSize({300, 100, 100});
    EXPECT_EQ(p.SizeX, 300.0f);
    // Now ceil(300 / 50) - 1 = 5 lines cross x, and the display mode outlives the rebuild.
    EXPECT_EQ(p.GetDrawable(1)->GetOpaqueRange(p.GetDisplayMode()).Count, 2 * (12 + 5 + 1));
    EXPECT_EQ(p.GetDrawable(0)->GetTransparentRange(p.GetDisplayMode()).Count, 4);
    p.SetPosition({-5, -6, -7});
    // Elements 12 to 14 hold the translation.
    EXPECT_EQ(p.Matrix[12], -5.0f);
    EXPECT_EQ(p.Matrix[14], -7.0f);
    EXPECT_EQ(p.Matrix[0], 1.0f);
    auto copy = TOGLplatformModel::CreateCopy(p);
    EXPECT_EQ(copy->SizeX, 300.0f);
    EXPECT_EQ(copy->GridY, 50.0f);
}

TEST(PartAnalysisDisplay, GradientPercentageIsClampedToZeroToHundred)
{
    const struct {
        uint32_t Color;
        int32_t Percent;
        uint32_t Darker;
    } cases[] = {{0x808080, 150, 0x000000}, {0x808080, 100, 0x000000}, {0x80C0FF, -20, 0x80C0FF},
                 {0x80C0FF, 0, 0x80C0FF},   {0x808080, 50, 0x404040},   {0x0A0B0C, 50, 0x050606}};
    // Each channel is darkened by itself and rounded down: half of 0x0B, 11, gives 5.
    for (const auto& c : cases) {
        EXPECT_EQ(DarkenColor(c.Color, c.Percent), c.Darker) << c.Percent;
    }
}

TEST(PartAnalysisDisplay, VolumeAndAreaSwitchUnitsAtTheLargeDivisor)
{
    SetLengthUnit(1);
    // The divisors are 1000 for volumes and 100 for areas: 999.5 keeps the small unit, 1000
    // becomes 1, and 250 becomes 2.5.
    EXPECT_EQ(FormatAnalysisVolume(999.5f), "999.5000 " + GetSmallVolumeUnitText());
    EXPECT_EQ(FormatAnalysisVolume(1000.0f), "1.0000 " + GetVolumeUnitText());
    EXPECT_EQ(FormatAnalysisArea(99.0f), "99.0000 " + GetSmallAreaUnitText());
    EXPECT_EQ(FormatAnalysisArea(250.0f), "2.5000 " + GetAreaUnitText());
    EXPECT_NE(GetSmallVolumeUnitText(), GetVolumeUnitText());
}
