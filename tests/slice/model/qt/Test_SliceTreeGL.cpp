// The slice view's drawing on a real context (Mesa under Xvfb): a layer of
// a real CLI file shows its contours in the slice colour, the stippled box
// of the file and, with the prehatch on, fill lines only inside material;
// the transform frame shows its corner and centre points.

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "render/Unit_OpenGL.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_GLSlice.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceRaster.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace {

constexpr int cW = 300, cH = 500;
constexpr float cPixelsPerMM = 6.0f;

bool IsBlue(QRgb P) { return qRed(P) < 80 && qGreen(P) < 80 && qBlue(P) > 180; }
bool IsFrameGreen(QRgb P) { return qRed(P) < 50 && std::abs(qGreen(P) - 127) < 40 && std::abs(qBlue(P) - 51) < 40; }

class SliceTreeGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (gltest::GLApplication() == nullptr) {
            if (std::getenv("QV_REQUIRE_GL") != nullptr)
                FAIL() << "no GL display: " << gltest::XvfbServer().Error;
            GTEST_SKIP() << "needs an X display for GL";
        }
        const std::filesystem::path file =
            std::filesystem::path(QV_SHARED_DATA_DIR) / "slices" / "cli" / "Vignale_sup_2.cli";
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        Entry = Manager.AddSliceFile(TQGS_CLIFile::CreateFromFile(file.string(), nullptr));
        Slice = Tree.Root->AddSlice(Entry, "Vignale_sup_2.cli", nullptr);
        Slice->Display.Color = 0x00FF0000; // blue
        Entry->GetSliceFile()->GetOutbox(FileBox);
        Slice->SetCurrentZ(Entry->GetSliceFile()->GetLayerZ(298), false, false, nullptr, nullptr);
        ASSERT_NE(Slice->CurrentLayer, nullptr);
        Center = BoxGetCenter(FileBox);
        Screen = std::make_unique<TOGLscreenWidget>();
        Screen->resize(cW, cH);
    }
    void TearDown() override
    {
        Screen.reset();
        Tree.Clear();
    }

    // Millimetres to pixels of the grabbed frame (y down).
    int PX(float X) const { return static_cast<int>(std::lround(cW / 2.0 + (X - Center.x) * cPixelsPerMM)); }
    int PY(float Y) const { return static_cast<int>(std::lround(cH / 2.0 - (Y - Center.y) * cPixelsPerMM)); }

    QImage Draw(const std::function<void()>& Body)
    {
        bool drawn = false;
        QImage img = gltest::RenderAndGrab(
            *Screen,
            [&] {
                GL.glViewport(0, 0, cW, cH);
                GL.glClearColor(1, 1, 1, 1);
                GL.glClear(GL_COLOR_BUFFER_BIT);
                GL.glDisable(GL_LIGHTING);
                GL.glDisable(GL_DEPTH_TEST);
                GL.glMatrixMode(GL_PROJECTION);
                GL.glLoadIdentity();
                GL.glMatrixMode(GL_MODELVIEW);
                GL.glLoadIdentity();
                GL.glScalef(2.0f * cPixelsPerMM / cW, 2.0f * cPixelsPerMM / cH, 1.0f);
                GL.glTranslatef(-Center.x, -Center.y, 0.0f);
                Body();
            },
            &drawn);
        EXPECT_TRUE(drawn);
        return img;
    }
    // Distance of a point from the shown layer's contours, mm.
    double FromContours(float X, float Y) const
    {
        double best = 1e9;
        const TQGS_GLSlice& l = *Slice->CurrentLayer;
        for (const TQGS_GLSliceRange& r : l.Ranges)
            for (int32_t i = 1; i < r.Count; ++i) {
                const TVector3f& a = l.Vertices[static_cast<size_t>(r.First + i - 1)];
                const TVector3f& b = l.Vertices[static_cast<size_t>(r.First + i)];
                best = std::min(best, QGS_PointSegmentDistance(X, Y, a.x, a.y, b.x, b.y, 1e-4));
            }
        return best;
    }

    TQGS_SliceManager Manager;
    TQGS_SliceTree Tree;
    TQGS_SliceManagerEntry* Entry = nullptr;
    TQGS_SliceTreeSlice* Slice = nullptr;
    TOutbox FileBox{};
    TVector3f Center{};
    std::unique_ptr<TOGLscreenWidget> Screen;
};

} // namespace

TEST_F(SliceTreeGL, ALayerShowsItsContoursAndTheStippledBox)
{
    const QImage img = Draw([&] { Tree.Root->DrawSlices(nullptr); });
    ASSERT_FALSE(img.isNull());
    const TQGS_GLSlice& l = *Slice->CurrentLayer;
    int onContour = 0;
    for (int32_t i = 0; i < l.VertexCount; ++i)
        onContour += gltest::NearPixel(img, PX(l.Vertices[static_cast<size_t>(i)].x),
                                       PY(l.Vertices[static_cast<size_t>(i)].y), IsBlue)
                         ? 1
                         : 0;
    EXPECT_EQ(onContour, l.VertexCount) << "every vertex of the layer lies on a drawn line";
    // Away from the contours the picture stays clear.
    EXPECT_FALSE(IsBlue(img.pixel(PX(FileBox.Min.x + 1.0f), PY(Center.y))));

    // The left edge of the file's box, well away from the layer: stippled,
    // about half of it drawn, in runs of several pixels.
    const int x = PX(FileBox.Min.x);
    int on = 0, runs = 0;
    bool previous = false;
    const int y0 = PY(FileBox.Max.y) + 4, y1 = PY(FileBox.Min.y) - 4;
    for (int y = y0; y <= y1; ++y) {
        const bool b = IsBlue(img.pixel(x - 1, y)) || IsBlue(img.pixel(x, y)) || IsBlue(img.pixel(x + 1, y));
        on += b ? 1 : 0;
        runs += b && !previous ? 1 : 0;
        previous = b;
    }
    const int length = y1 - y0 + 1;
    EXPECT_GT(on, length / 4);
    EXPECT_LT(on, length * 3 / 4);
    EXPECT_GT(runs, length / 40) << "broken into dashes";
}

TEST_F(SliceTreeGL, ThePrehatchFillsOnlyTheMaterial)
{
    TSettings& settings = *GlobalSettings();
    const float oldSize = settings.SliceCommanderPrehatchLineCount;
    settings.SliceCommanderPrehatchLineCount = 0.5f;
    settings.SliceCommanderShowPreHatchX = true;
    settings.SliceCommanderShowPreHatchY = true;
    Slice->ShowPrehatch = true;
    Slice->ShowOutbox = false;
    Tree.Root->UpdatePrehatch(FileBox);
    settings.SliceCommanderPrehatchLineCount = oldSize;
    ASSERT_NE(Slice->Display.Raster, nullptr);
    // The layer is two thin strips across the part, one at each end: the
    // column lines cross both, with the empty middle between.
    std::vector<TVector4f> cols;
    Slice->Display.Raster->Columns->CollectSegments(false, cols);
    ASSERT_FALSE(cols.empty());

    const QImage with = Draw([&] { Tree.Root->DrawSlices(nullptr); });
    Slice->ShowPrehatch = false;
    const QImage without = Draw([&] { Tree.Root->DrawSlices(nullptr); });
    int inside = 0, gaps = 0;
    for (size_t k = 0; k < cols.size(); ++k) {
        const TVector4f& s = cols[k];
        const float my = (s.y + s.w) / 2;
        if (FromContours(s.x, my) > 0.3) {
            // Inside material: a fill line with the prehatch, nothing without.
            EXPECT_TRUE(gltest::NearPixel(with, PX(s.x), PY(my), IsBlue)) << s.x << "," << my;
            EXPECT_FALSE(IsBlue(without.pixel(PX(s.x), PY(my)))) << s.x << "," << my;
            ++inside;
        }
        // Between two stretches of one line lies no material: no fill there.
        if (k + 1 < cols.size() && cols[k + 1].x == s.x) {
            const float gy = (s.w + cols[k + 1].y) / 2;
            if (FromContours(s.x, gy) > 0.3) {
                EXPECT_FALSE(gltest::NearPixel(with, PX(s.x), PY(gy), IsBlue)) << s.x << "," << gy;
                ++gaps;
            }
        }
    }
    EXPECT_GT(inside, 3);
    EXPECT_GT(gaps, 3);
}

TEST_F(SliceTreeGL, TheTransformFrameShowsItsCornerAndCentrePoints)
{
    Slice->Selected = true;
    const TOutbox box = Tree.Root->GetSelectedOutbox();
    const QImage img = Draw([&] {
        Tree.Root->DrawSlices(nullptr);
        DrawSliceTransformFrame(box);
    });
    for (auto [x, y] : {std::pair{box.Min.x, box.Min.y}, {box.Max.x, box.Min.y}, {box.Max.x, box.Max.y},
                        {box.Min.x, box.Max.y}}) {
        // The corner points are 6 pixels wide: their inner quarter is off the
        // outline.
        EXPECT_TRUE(IsFrameGreen(img.pixel(PX(x) + (x == box.Min.x ? 2 : -2), PY(y) + (y == box.Min.y ? -2 : 2))))
            << x << "," << y;
    }
    const TVector3f c = BoxGetCenter(box);
    EXPECT_TRUE(IsFrameGreen(img.pixel(PX(c.x) + 3, PY(c.y) + 3))) << "the 10 pixel centre point";
    EXPECT_FALSE(IsFrameGreen(img.pixel(PX(c.x) + 12, PY(c.y) + 12)));
}
