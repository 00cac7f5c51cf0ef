// Render models, drawables and mesh models without a context, and the
// engine registry's use counts with an engine kind of the test's own.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/containers/Unit_OGLmodelRBTree.h"
#include "render/Unit_OGLmeshModel.h"
#include "render/Unit_OGLmodel.h"
#include "render/Unit_OGLrenderEngine.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

// Builds a drawable of zeroed vertices with no normals, colours or indices. The counts go in as
// given, even negative or beyond the vertices, so that the range getters have to cope with them.
std::unique_ptr<TOGLdrawable> Drawable(int32_t Vertices, int32_t Opaque, int32_t Transparent)
{
    auto d = std::make_unique<TOGLdrawable>();
    d->Vertices.assign(3 * size_t(Vertices), 0.0f);
    d->SetOpaqueCount(Opaque);
    d->SetTransparentCount(Transparent);
    return d;
}

} // namespace

// Mode 0 draws nothing, mode 1 puts all elements in the transparent run and mode 2 all in the
// opaque run. Only mode 3 splits them by the two counts.
TEST(OGLdrawable, RunsOfEachDisplayMode)
{
    struct TCase {
        uint8_t Mode;
        int32_t Opaque, Transparent;
        // Written as {First, Count}. In mode 3 the opaque run takes its share first and the
        // transparent run gets at most the rest: counts 9 and 9 of 12 elements give {0, 9} and {9,
        // 3}. An opaque count of 20 is cut to 12 and leaves an empty run at 12, and -4 counts as
        // 0.
        TOGLelementRange WantOpaque, WantTransparent;
    };
    // 12 elements.
    const TCase cases[] = {
        {0, 6, 6, {0, 0}, {0, 0}},   {1, 6, 6, {0, 0}, {0, 12}},  {2, 6, 6, {0, 12}, {0, 0}},
        {3, 6, 6, {0, 6}, {6, 6}},   {3, 9, 9, {0, 9}, {9, 3}},   {3, 20, 5, {0, 12}, {12, 0}},
        {3, -4, 3, {0, 0}, {0, 3}},
    };
    for (const TCase& c : cases) {
        auto d = Drawable(12, c.Opaque, c.Transparent);
        const TOGLelementRange o = d->GetOpaqueRange(c.Mode), t = d->GetTransparentRange(c.Mode);
        // The mode is cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(o.First, c.WantOpaque.First) << int(c.Mode) << " " << c.Opaque;
        EXPECT_EQ(o.Count, c.WantOpaque.Count) << int(c.Mode) << " " << c.Opaque;
        EXPECT_EQ(t.First, c.WantTransparent.First) << int(c.Mode) << " " << c.Opaque;
        EXPECT_EQ(t.Count, c.WantTransparent.Count) << int(c.Mode) << " " << c.Opaque;
    }
}

TEST(OGLdrawable, SwitchesActOnlyWithTheirBuffers)
{
    auto d = Drawable(3, 3, 0);
    // Both switches are set while the arrays are still empty. They are remembered: once the arrays
    // are filled below, the getters turn true without another call.
    d->SetUseNormals(true);
    d->SetUseColors(true);
    EXPECT_FALSE(d->UsesNormals());
    EXPECT_FALSE(d->UsesColors());
    // Three vertices need 9 normal values, three each, and 12 colour values, four each.
    d->Normals.assign(9, 1.0f);
    d->Colors.assign(12, 255);
    EXPECT_TRUE(d->UsesNormals());
    EXPECT_TRUE(d->UsesColors());
    d->SetUseNormals(false);
    EXPECT_FALSE(d->UsesNormals());
    // With three vertices the valid indices are 0 to 2, so 3 lies just past the end until it is
    // replaced.
    d->Indices = {0, 1, 3};
    EXPECT_EQ(d->GetElementCount(), 3);
    EXPECT_FALSE(d->IndicesValid());
    d->Indices[2] = 2;
    EXPECT_TRUE(d->IndicesValid());
}

TEST(OGLmodel, DefaultsDisplayModesAndDrawables)
{
    TOGLmodel m(cOGLShaderGenerationGLSL);
    // In a 4 x 4 identity the ones sit at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.Matrix[size_t(i)], (i % 5 == 0) ? 1.0f : 0.0f);
    for (uint8_t mode = 0; mode <= 3; ++mode) {
        m.SetDisplayMode(mode);
        EXPECT_EQ(m.GetDisplayMode(), mode);
    }
    // Written out instead of EXPECT_THROW because the message is checked too; FAIL() catches the
    // case where nothing is thrown.
    try {
        m.SetDisplayMode(4);
        FAIL();
    } catch (const EOGLmodel& e) {
        EXPECT_STREQ(e.what(), "Illegal display mode.");
    }
    // The refused 4 leaves the mode from the last pass of the loop.
    EXPECT_EQ(m.GetDisplayMode(), 3);

    TOGLdrawable* a = m.AddDrawable(m.CreateDrawable());
    TOGLdrawable* b = m.InsertDrawable(0, m.CreateDrawable());
    // An index past the end appends. Inserting b at 0 moved a to 1, so c lands at 2 and the order
    // is b, a, c.
    TOGLdrawable* c = m.InsertDrawable(99, m.CreateDrawable());
    ASSERT_EQ(m.GetDrawableCount(), 3);
    EXPECT_EQ(m.GetDrawable(0), b);
    EXPECT_EQ(m.GetDrawable(1), a);
    EXPECT_EQ(m.GetDrawable(2), c);
    EXPECT_EQ(m.GetDrawable(3), nullptr);
    m.ClearDrawables();
    EXPECT_EQ(m.GetDrawableCount(), 0);

    // The constructor accepts generation 7, but no drawable can be made for it; the null is then
    // handed through InsertDrawable, which returns null as well.
    TOGLmodel none(7);
    EXPECT_EQ(none.CreateDrawable(), nullptr);
    EXPECT_EQ(none.InsertDrawable(0, none.CreateDrawable()), nullptr);
}

TEST(OGLmeshModel, FacesNormalsAndBoxOfAMesh)
{
    // The cube has its low corner at (1, 2, 3) and edge 2, so its box ends at y = 4. Its 12
    // triangles give 36 elements.
    auto mesh = MeshOf(CubeCorners({1, 2, 3}, 2.0f), CubeTriangles());
    TOGLmeshModel m(*mesh, cOGLShaderGenerationFixed);
    EXPECT_EQ(m.GetFaceCount(), 12);
    ASSERT_EQ(m.GetDrawableCount(), 1);
    const TOGLdrawable& d = *m.GetDrawable(0);
    EXPECT_EQ(d.GetOpaqueCount(), 36);
    EXPECT_TRUE(d.UsesNormals());
    EXPECT_EQ(m.Outbox.Min.x, 1.0f);
    EXPECT_EQ(m.Outbox.Min.z, 3.0f);
    EXPECT_EQ(m.Outbox.Max.y, 4.0f);
    // Each normal is a unit axis vector of the cube.
    for (size_t i = 0; i < d.Normals.size(); i += 3) {
        // A unit vector's absolute components add up to 1 only along an axis; a diagonal one such
        // as (0.707, 0.707, 0) would give 1.414.
        const float l = std::abs(d.Normals[i]) + std::abs(d.Normals[i + 1]) + std::abs(d.Normals[i + 2]);
        EXPECT_NEAR(l, 1.0f, 1e-6f);
    }
    m.SetUseNormals(false);
    EXPECT_FALSE(m.GetDrawable(0)->UsesNormals());
    // Unlike the plain model built with 7 above, a mesh model throws from its constructor for a
    // generation it can't serve.
    EXPECT_THROW(TOGLmeshModel(*mesh, 0), EOGLmodel);
}

TEST(OGLmeshModel, KeptAndFreedByAnOwningModelTree)
{
    auto mesh = UnitCube();
    TOGLmodelRBTree tree(true);
    tree.SetValue(1, new TOGLmeshModel(*mesh, cOGLShaderGenerationFixed));
    tree.SetValue(2, new TOGLmeshModel(*mesh, cOGLShaderGenerationGLSL));
    EXPECT_EQ(tree.GetOutbox().Max.x, 1.0f);
    tree.Remove(1u);
    EXPECT_EQ(tree.GetValue(1), nullptr);
    ASSERT_NE(tree.GetValue(2), nullptr);
}

namespace {

// Raised and lowered by the engine's constructor and destructor, so a test can tell a shared
// engine from a second one and a freed engine from a forgotten one.
int LiveEngines = 0;
// Read by the class record's check each time it is called, so changing it takes effect at once.
bool CanRun = true;

class TCountedEngine : public TOGLrenderEngine {
public:
    TCountedEngine() { ++LiveEngines; }
    ~TCountedEngine() override { --LiveEngines; }
    static const TOGLrenderEngineClass EngineClass;
    int32_t GetShaderGeneration() const override { return 1; }
    const TOGLrenderEngineClass* GetEngineClass() const override { return &EngineClass; }
    void Render() override {}
};

// Defined after the class because the factory lambda needs the complete type.
const TOGLrenderEngineClass TCountedEngine::EngineClass{
    "counted", 1, [] { return CanRun; }, []() -> std::unique_ptr<TOGLrenderEngine> {
        return std::make_unique<TCountedEngine>();
    }};

} // namespace

TEST(OGLrenderEngineRegistry, UseCountsShareAndFreeAnEngine)
{
    TOGLrenderEngineRegistry reg;
    const auto* cls = &TCountedEngine::EngineClass;
    EXPECT_EQ(reg.AcquireEngine(nullptr), nullptr);
    EXPECT_FALSE(reg.IsAcquired(cls));
    TOGLrenderEngine* a = reg.AcquireEngine(cls);
    ASSERT_NE(a, nullptr);
    // The second acquire hands out the same engine and only raises the count, so it takes two
    // releases to destroy it.
    EXPECT_EQ(reg.AcquireEngine(cls), a);
    EXPECT_EQ(reg.GetUseCount(cls), 2);
    EXPECT_EQ(LiveEngines, 1);
    reg.ReleaseEngine(cls);
    EXPECT_TRUE(reg.IsAcquired(cls));
    EXPECT_EQ(LiveEngines, 1);
    reg.ReleaseEngine(cls);
    EXPECT_FALSE(reg.IsAcquired(cls));
    EXPECT_EQ(LiveEngines, 0);
    reg.ReleaseEngine(cls); // nothing left: no effect
    EXPECT_EQ(reg.GetUseCount(cls), 0);

    // The count is back at 0, so an acquire would have to make a new engine. The check refuses
    // before anything is constructed, as LiveEngines shows.
    CanRun = false;
    EXPECT_EQ(reg.AcquireEngine(cls), nullptr);
    EXPECT_EQ(LiveEngines, 0);
    CanRun = true;
}

TEST(OGLrenderEngine, WithoutAContextTheEnginesRefuseToRun)
{
    // No table bound: neither kind can run, so the registry makes none.
    TOGLrenderEngineRegistry reg;
    EXPECT_EQ(reg.AcquireEngine(&TOGLrenderEngineEnhanced::EngineClass), nullptr);
    EXPECT_EQ(reg.AcquireEngine(&TOGLrenderEngineFallback::EngineClass), nullptr);
    // Constructing the engine directly works without a context; it is Render that throws.
    TOGLrenderEngineFallback e;
    EXPECT_THROW(e.Render(), EOGLrenderEngine);
}
