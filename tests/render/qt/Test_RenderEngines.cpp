// The render engines on a real context (Mesa's software renderer under
// Xvfb): the GLSL engine and the fixed-function engine cover the same
// pixels with the same scene, a hidden model leaves the picture, and the
// two gradient engines put the set colours into the corners.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <functional>
#include <memory>

#include "foundation/containers/Unit_OGLmodelRBTree.h"
#include "render/Unit_OGLmeshModel.h"
#include "render/Unit_OGLrenderEngine.h"
#include "render/Unit_OGLstate.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_OpenGLExt.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_OpenGLExtBinding.h"
#include "tests/mesh/model/MeshTestUtil.h"
#include "tests/render/qt/GLTestDisplay.h"

using namespace meshtest;

namespace {

// The tests render small scenes off the same fixture and judge the engines by the pixels they get
// back. Scene builds a model tree for one shader generation; DrawWith acquires an engine from the
// global registry, hands it screen, view and tree, renders and releases it; Draw wraps that work
// in a current context with the extension table bound. The view is set once in SetUp, so pictures
// of different engines or model states can be compared pixel by pixel. The trees stay alive until
// TearDown, which destroys them before the screen.
constexpr int cSize = 200;
const uint32_t cClear = 0x00000000;

class RenderEngines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs,
        // with Screen still null.
        ASSERT_NE(gltest::GLApplication(), nullptr) << gltest::XvfbServer().Error;
        Screen = std::make_unique<TOGLscreenWidget>();
        Screen->resize(cSize, cSize);
        View.SetViewport(0, 0, cSize, cSize);
        // The box is fixed instead of being taken from a tree, so hiding a model cannot shift or
        // rescale the picture between two draws.
        TOutbox box{};
        box.Min = {-1.0f, -1.0f, -1.0f, 0.0f};
        box.Max = {4.0f, 4.0f, 2.0f, 0.0f};
        View.LookFromDirection({1.0f, -1.0f, 1.5f}, {0.0f, 0.0f, 1.0f}, 0.1f, box);
    }
    void TearDown() override
    {
        // Screen is null when SetUp stopped before making it.
        if (Screen)
            Screen->MakeCurrent();
        // The trees own their models, so the models are destroyed here while the context made
        // current above still exists; resetting Screen first would take it away from them.
        Trees.clear();
        Screen.reset();
    }

    // Two cubes, models of the engine's generation in an owning tree.
    TOGLmodelRBTree* Scene(int32_t Generation)
    {
        auto tree = std::make_unique<TOGLmodelRBTree>(true);
        auto a = MeshOf(CubeCorners({0, 0, 0}, 1.0f), CubeTriangles());
        auto b = MeshOf(CubeCorners({2, 1.5f, 0}, 1.5f), CubeTriangles());
        tree->SetValue(1, new TOGLmeshModel(*a, Generation));
        tree->SetValue(2, new TOGLmeshModel(*b, Generation));
        // The lowest byte is red and the next one green: 0x000000FF gives the first cube red,
        // 0x0000FF00 the second green. The tests tell the cubes apart by this.
        tree->GetValue(1)->Color = 0x000000FF;
        tree->GetValue(2)->Color = 0x0000FF00;
        Trees.push_back(std::move(tree));
        // The plain pointer stays valid when later calls grow Trees, since the vector moves only
        // the owning pointers and not the trees.
        return Trees.back().get();
    }

    // Runs Body with the context current and both tables bound.
    QImage Draw(const std::function<void()>& Body)
    {
        bool Drawn = false;
        QImage Img = gltest::RenderAndGrab(
            *Screen,
            [&] {
                // A failed assertion leaves only this lambda, not the test. Binding comes before
                // Body because the engines may call through the extension table.
                ASSERT_TRUE(BindOpenGLExtToCurrentContext());
                GL.SetClearColor(cClear);
                Body();
            },
            &Drawn);
        EXPECT_TRUE(Drawn);
        return Img;
    }

    // Tree's models must be of the generation that Class draws; callers build the tree with Scene
    // for that purpose.
    QImage DrawWith(const TOGLrenderEngineClass& Class, TOGLmodelRBTree* Tree)
    {
        return Draw([&] {
            TOGLrenderEngine* e = GlobalOGLrenderEngineRegistry().AcquireEngine(&Class);
            ASSERT_NE(e, nullptr) << Class.Name;
            e->SetScreen(Screen.get());
            e->SetView(&View);
            e->SetModelTree(Tree);
            e->Render();
            EXPECT_EQ(GL.glGetError(), GLenum(GL_NO_ERROR));
            // Releasing inside the body keeps the context current for whatever the engine frees
            // when its last use ends.
            GlobalOGLrenderEngineRegistry().ReleaseEngine(&Class);
        });
    }

    std::unique_ptr<TOGLscreenWidget> Screen;
    std::vector<std::unique_ptr<TOGLmodelRBTree>> Trees;
    // Engines get the address of this view, so it has to outlive each Render call.
    TOGLstate View;
};

// The background is black, so a channel above 8 marks a drawn pixel: (0, 9, 0) is covered, (8, 8,
// 8) is not.
bool Covered(QRgb P) { return qRed(P) > 8 || qGreen(P) > 8 || qBlue(P) > 8; }

int Count(const QImage& Img, const std::function<bool(QRgb)>& Test)
{
    int n = 0;
    for (int y = 0; y < Img.height(); ++y)
        for (int x = 0; x < Img.width(); ++x)
            n += Test(Img.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(RenderEngines, EnhancedAndFallbackCoverTheSamePixels)
{
    // Each engine gets its own tree of the same two cubes, because a model is made for one shader
    // generation.
    const QImage glsl = DrawWith(TOGLrenderEngineEnhanced::EngineClass, Scene(cOGLShaderGenerationGLSL));
    const QImage fixed = DrawWith(TOGLrenderEngineFallback::EngineClass, Scene(cOGLShaderGenerationFixed));
    ASSERT_EQ(glsl.size(), fixed.size());
    int covered = 0, differ = 0, red = 0, green = 0;
    for (int y = 0; y < cSize; ++y)
        for (int x = 0; x < cSize; ++x) {
            const bool a = Covered(glsl.pixel(x, y)), b = Covered(fixed.pixel(x, y));
            covered += a ? 1 : 0;
            differ += a != b ? 1 : 0;
            const QRgb p = glsl.pixel(x, y);
            // Nearly pure red counts, whatever the shading: (31, 9, 0) does, (30, 0, 0) is too
            // dark. Green is counted the same way.
            red += qRed(p) > 30 && qGreen(p) < 10 ? 1 : 0;
            green += qGreen(p) > 30 && qRed(p) < 10 ? 1 : 0;
        }
    // Without these lower bounds two empty pictures would pass the comparison below; 2000 is 5
    // percent of the 40000 pixels.
    EXPECT_GT(covered, 2000);
    EXPECT_GT(red, 300);
    EXPECT_GT(green, 300);
    EXPECT_EQ(differ, 0);
}

TEST_F(RenderEngines, DisplayModeZeroRemovesAModel)
{
    for (const TOGLrenderEngineClass* cls : {&TOGLrenderEngineEnhanced::EngineClass,
                                             &TOGLrenderEngineFallback::EngineClass}) {
        TOGLmodelRBTree* tree = Scene(cls->ShaderGeneration);
        auto greenPixels = [](QRgb p) { return qGreen(p) > 30 && qRed(p) < 10; };
        auto redPixels = [](QRgb p) { return qRed(p) > 30 && qGreen(p) < 10; };
        const QImage both = DrawWith(*cls, tree);
        // The same tree is drawn again with only this mode changed, so any difference between the
        // pictures comes from it.
        tree->GetValue(2)->SetDisplayMode(cOGLDisplayHide);
        const QImage one = DrawWith(*cls, tree);
        EXPECT_GT(Count(both, greenPixels), 300) << cls->Name;
        EXPECT_EQ(Count(one, greenPixels), 0) << cls->Name;
        // Equal counts need a view in which the green cube hides no part of the red one. If cubes
        // or view are moved so that they overlap, hiding green would uncover more red.
        EXPECT_EQ(Count(one, redPixels), Count(both, redPixels)) << cls->Name;
    }
}

TEST_F(RenderEngines, GradientCornersReadBackAsSet)
{
    const TOGLgradientCorner tl{255, 0, 0}, tr{0, 255, 0}, br{0, 0, 255}, bl{255, 255, 0};
    for (const TOGLrenderEngineClass* bg : {&TOGLrenderEngineBackgroundGradient::EngineClass,
                                            &TOGLrenderEngineBackgroundGradientFallback::EngineClass}) {
        const QImage img = Draw([&] {
            TOGLrenderEngine* scene = GlobalOGLrenderEngineRegistry().AcquireEngine(&TOGLrenderEngineFallback::EngineClass);
            ASSERT_NE(scene, nullptr);
            auto* withBg = dynamic_cast<IOGLrenderEngineBackground*>(scene);
            ASSERT_NE(withBg, nullptr);
            withBg->SetBackgroundEngine(bg);
            ASSERT_EQ(withBg->GetBackgroundEngine(), bg) << bg->Name;
            // Setting the background engine acquires it once on behalf of the scene engine.
            EXPECT_EQ(GlobalOGLrenderEngineRegistry().GetUseCount(bg), 1);
            // A second, short use reaches the instance the scene engine already holds, so the
            // colours set here are the ones it draws. The release below leaves that first use in
            // place.
            TOGLrenderEngine* bgEngine = GlobalOGLrenderEngineRegistry().AcquireEngine(bg);
            auto* grad = dynamic_cast<IOGLrenderEngineBGgradient*>(bgEngine);
            ASSERT_NE(grad, nullptr);
            grad->SetGradientColors(tl, tr, br, bl);
            GlobalOGLrenderEngineRegistry().ReleaseEngine(bg);
            scene->SetScreen(Screen.get());
            scene->SetView(&View);
            // With no tree only the background is drawn, so no model can cover a probed pixel.
            scene->SetModelTree(nullptr);
            scene->Render();
            withBg->SetBackgroundEngine(nullptr);
            // The scene engine held the only use of the background engine.
            EXPECT_FALSE(GlobalOGLrenderEngineRegistry().IsAcquired(bg));
            GlobalOGLrenderEngineRegistry().ReleaseEngine(&TOGLrenderEngineFallback::EngineClass);
        });
        struct TProbe {
            int X, Y;
            TOGLgradientCorner Want;
        };
        // Image rows run from the top down, so y = 0 probes the top corners. A pixel centre lies
        // half a pixel inside the edge, which shifts a channel by about 255 * 0.5 / 200 = 0.6,
        // well within the tolerance of 4.
        const TProbe probes[] = {{0, 0, tl}, {cSize - 1, 0, tr}, {cSize - 1, cSize - 1, br}, {0, cSize - 1, bl}};
        for (const TProbe& p : probes) {
            const QRgb c = img.pixel(p.X, p.Y);
            EXPECT_NEAR(qRed(c), p.Want.Red, 4) << bg->Name << " " << p.X << "," << p.Y;
            EXPECT_NEAR(qGreen(c), p.Want.Green, 4) << bg->Name << " " << p.X << "," << p.Y;
            EXPECT_NEAR(qBlue(c), p.Want.Blue, 4) << bg->Name << " " << p.X << "," << p.Y;
        }
        // Along an edge the colour runs linearly between its corners.
        const QRgb top = img.pixel(cSize / 2, 0);
        // The centre of pixel 100 is at 100.5 / 200 = 0.5025 of the way from red to green: red is
        // about 126.9 and green 128.1. Neither top corner has blue.
        EXPECT_NEAR(qRed(top), 127, 6) << bg->Name;
        EXPECT_NEAR(qGreen(top), 127, 6) << bg->Name;
        EXPECT_NEAR(qBlue(top), 0, 4) << bg->Name;
    }
}
