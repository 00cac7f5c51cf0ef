// What the built-in machine engine does to a module's view and scene: the
// default tool ends the current snap-in and queues the default side frame,
// an import lands in the first scene (its root group or the import
// grouping's group) with the notifications and the module's refreshes in
// order, the engine's scene snap-ins follow its platform, and the platform
// snap-in draws its outline, grid and plate.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_ViewPort.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_PartImport_GroupingList.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QuarVixTree.h"
#include "modules/system/Unit_Engine_Default.h"
#include "modules/system/Unit_QMS_PlatformSnapIn.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "render/Unit_OpenGLRecorder.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"

using namespace treetest;

namespace {

// Points at the running fixture's call list and is null otherwise. The modules and the listener
// log through it because they have no access to the fixture.
std::vector<std::string>* gLog = nullptr;

void Log(const std::string& What)
{
    if (gLog != nullptr)
        gLog->push_back(What);
}

// Counts its activations and deactivations, which lets a test tell a snap-in that was released and
// taken up again from one that was never touched.
class TToolSnapIn : public TSnapIn_Default {
public:
    std::string GetName() const override { return "tool"; }
    void Activate() override { ++Activations; }
    void Deactivate() override { ++Deactivations; }
    int Activations = 0, Deactivations = 0;
};

// A view module that answers the engine's interface, logging the calls.
class TEngineTestModule : public TQuarVixModule_Virtual, public IDefaultModuleEngineInterface {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TEngineTestModule"; }
    // The range of -7 to 7 is unusual on purpose: a test can recognise it in the view port
    // afterwards.
    void GetDepthRange(float& ANear, float& AFar) override
    {
        Log("depthrange");
        ANear = -7.0f;
        AFar = 7.0f;
    }
    void SetCurrentPart(int32_t PartId) override { Log("setcurrentpart " + std::to_string(PartId)); }
    // Logged although no expected list contains it: an import that pushed an undo state through
    // the module would make the comparison of the calls fail.
    void PushPartAddedUndoState(TQGM_MeshTreeMesh*) override { Log("pushpartadded"); }
    void UpdatePartState() override { Log("updatepartstate"); }
    void UpdatePartInformation(bool KeepSections) override
    {
        // The flag becomes part of the logged text, so the expected list also fixes that an import
        // passes false.
        Log(KeepSections ? "updatepartinformation keep" : "updatepartinformation");
    }
    void ZoomToMarked() override
    {
        // By now the imported parts are in the scene and marked.
        TQGM_MeshTree* t = Trees != nullptr ? Trees->GetTreeByIndex(0) : nullptr;
        // Writes -1 when there is no scene to ask, which keeps that case apart from a scene with
        // nothing marked.
        Log("zoomtomarked " + std::to_string(t != nullptr ? t->GetSelectedCount() : -1));
    }
    // Not owned; the test sets it after registering the module.
    TQGM_MeshTreeHandler* Trees = nullptr;
};

// A module without the engine's interface.
class TPlainTestModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TPlainTestModule"; }
    void GetDepthRange(float& ANear, float& AFar) override
    {
        Log("depthrange");
        ANear = -1.0f;
        AFar = 1.0f;
    }
};

class TLoggingListener : public IQGM_QuarVixTreeMeshInterface {
public:
    void TreeChanged() override { Log("treechanged"); }
    void Detach() override {}
    void SelectionChanged() override { Log("selectionchanged"); }
};

// Wires an engine to its own bus and scenes and records what reaches them in one list, so that
// order can be compared across listener, events and module. The engine is declared last and
// therefore destroyed first, while the bus and the trees it points to still exist.
class EngineScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog = &Calls;
        Engine.EventHandler = &Bus;
        Engine.SetTreeHandler(&Trees);
        // The inner lambda copies the pointer, not a reference to the loop variable, because the
        // event runs long after the loop has ended. The literal it points to lives as long as the
        // program.
        for (const char* name : {"showinformation", "dorender"})
            Bus.RegisterEvent(std::make_unique<TModuleSimpleEvent>(name, [name] { Log(name); }), "global");
        // The first scene alone has the listener, so a logged tree or selection change can't come
        // from another scene.
        Trees.GetTreeByIndex(0)->SetListener(&Listener);
    }
    void TearDown() override
    {
        // Goes over all the trees because a test may have added some.
        for (int32_t i = 0; i < Trees.GetTreeCount(); ++i)
            Trees.GetTreeByIndex(i)->SetListener(nullptr);
        // Cleared before the members are destroyed; a later Log would otherwise write into a list
        // that no longer exists.
        gLog = nullptr;
    }
    TQGM_MeshTree& Scene() const { return *Trees.GetTreeByIndex(0); }
    TQGM_MeshTreeMesh* Import(const std::string& Name, TVector3f At, const TFileImportEntry* Entry = nullptr)
    {
        return Engine.AddImportedPart(nullptr, AddBoxEntry(At), nullptr, Entry, Name);
    }
    // Compares the whole text, so a call logged with a value, such as "zoomtomarked 2", must be
    // asked for with that value.
    int Logged(const std::string& What) const
    {
        int n = 0;
        for (const std::string& c : Calls)
            n += c == What ? 1 : 0;
        return n;
    }

    std::vector<std::string> Calls;
    TLoggingListener Listener;
    TModuleEventHandler Bus;
    TQGM_MeshTreeHandler Trees;
    TQuarvixEngineBuiltIn Engine;
};

} // namespace

TEST_F(EngineScene, DefaultToolReleasesTheCurrentSnapInAndQueuesTheDefaultFrame)
{
    std::vector<std::string> frames;
    // Collects the names when the event runs, not when it is queued, which is how the test tells
    // the two moments apart.
    Bus.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                          "showframe", [&](const std::string& Name) { frames.push_back(Name); }),
                      "global");
    TQMS_ModuleSnapInHandler snapins;
    // The handler takes ownership; the raw pointer stays usable because the snap-in is released as
    // the current one but not removed from the handler.
    auto* tool = static_cast<TToolSnapIn*>(snapins.AddSnapIn(std::make_unique<TToolSnapIn>()));
    ASSERT_TRUE(snapins.SetCurrentSnapIn("tool"));
    Engine.ActivateDefaultTool(&snapins);
    EXPECT_EQ(snapins.GetCurrentSnapIn(), nullptr);
    EXPECT_EQ(tool->Deactivations, 1);
    // Queued, not shown at once.
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(Bus.GetQueueCount(), 1);
    Bus.RunQueue();
    EXPECT_EQ(frames, std::vector<std::string>{"default_extras"});
    EXPECT_EQ(Bus.GetQueueCount(), 0);
    // The tool stays with the module and can be taken up again.
    EXPECT_EQ(snapins.FindSnapIn("tool"), tool);
    EXPECT_TRUE(snapins.SetCurrentSnapIn("tool"));
    // One activation from the start of the test and one from taking the tool up again.
    EXPECT_EQ(tool->Activations, 2);

    // Without a current snap-in (or a handler) the frame is still asked for.
    snapins.ReleaseCurrentSnapIn();
    Engine.ActivateDefaultTool(&snapins);
    Engine.ActivateDefaultTool(nullptr);
    // The count is 2 from the first default tool call and the explicit release. The two calls just
    // made found nothing to deactivate.
    EXPECT_EQ(tool->Deactivations, 2);
    Bus.RunQueue();
    // One frame from the first run of the queue and two more from the calls without a current
    // snap-in.
    EXPECT_EQ(frames.size(), 3u);
}

TEST_F(EngineScene, ImportEndsInTheFirstSceneWithNotificationsAndModuleRefreshesInOrder)
{
    TQuarVixModuleHandler modules(&Bus);
    // RegisterModule answers the base type; the cast holds because the class handed over is the
    // one cast to.
    auto* m = static_cast<TEngineTestModule*>(modules.RegisterModule(ModuleClassOf<TEngineTestModule>(), nullptr));
    m->Trees = &Trees;
    // A second scene that is not the first one.
    const TUUID other = TUUID::CreateNew();
    // Asking for an unknown id creates the scene, hence the count of 2 that follows.
    Trees.GetTree(&other);
    ASSERT_EQ(Trees.GetTreeCount(), 2);
    // A part already in the scene stays unmarked.
    TQGM_MeshTreeMesh* old = Scene().GetRoot()->AddMesh(AddBoxEntry({50, 0, 0}), "old", 0, true, nullptr, nullptr);
    // The manager is shared and may be absent, so the test compares with the count from before
    // instead of expecting zero.
    const int32_t undoBefore = GlobalUndoManager() != nullptr ? GlobalUndoManager()->GetUndoCount() : 0;

    TFileImportEntry withUUID("b.stl");
    withUUID.SetUUIDFromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    ASSERT_NE(withUUID.GetUUID(), nullptr);
    Engine.BeginPartImport();
    Import("a", {0, 0, 0});
    Import("b", {5, 0, 0}, &withUUID);
    // Neither adding the old part directly nor collecting the two imports notifies anybody; the
    // calls come with the closing bracket.
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(Engine.EndPartImport(m), 2);

    // The scene's listener hears first, then the bus events run, then the module refreshes itself.
    // Zooming comes last because it needs the parts moved and marked; its 2 counts a and b but not
    // the old part.
    const std::vector<std::string> want = {"treechanged",     "selectionchanged",      "showinformation",
                                           "dorender",        "depthrange",            "updatepartstate",
                                           "updatepartinformation", "zoomtomarked 2"};
    EXPECT_EQ(Calls, want);
    EXPECT_FALSE(Engine.IsImporting());
    EXPECT_EQ(Engine.GetImportTree()->GetMeshCount(), 0);
    ASSERT_EQ(Scene().GetMeshCount(), 3);
    EXPECT_EQ(Trees.GetTreeByIndex(1)->GetMeshCount(), 0);
    EXPECT_FALSE(old->Selected);
    // Starts at 1 because index 0 is the part that was there before the import.
    for (int32_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(Scene().GetMesh(i)->Selected) << i;
        EXPECT_EQ(Scene().GetMesh(i)->GetGroup(), Scene().GetRoot()) << i;
    }
    EXPECT_EQ(Scene().GetMesh(1)->GetName(), "a");
    EXPECT_EQ(Scene().GetMesh(2)->GetName(), "b");
    // The id given with the file entry survives the move from the import tree into the scene.
    EXPECT_TRUE(Scene().GetMesh(2)->UUID.IsEqual(*withUUID.GetUUID()));
    // The depth range the module answered went into its view port.
    EXPECT_EQ(m->ViewPort->GetNear(), -7.0f);
    EXPECT_EQ(m->ViewPort->GetFar(), 7.0f);
    // An import records no undo state.
    EXPECT_EQ(GlobalUndoManager() != nullptr ? GlobalUndoManager()->GetUndoCount() : 0, undoBefore);
}

TEST_F(EngineScene, ImportGroupingPutsKeyedPartsIntoItsGroup)
{
    struct TCase {
        bool Grouping;
        int32_t RootParts, GroupParts, Groups;
    };
    // Without grouping all three parts land in the root. With it, a and d share key 5 and go into
    // one group, and b stays in the root: 1 root part, 2 group parts, 1 group. The entry for key 8
    // gets no part and so creates no group.
    for (const TCase& c : {TCase{false, 3, 0, 0}, TCase{true, 1, 2, 1}}) {
        SCOPED_TRACE(c.Grouping ? "with grouping" : "without grouping");
        Scene().SetListener(nullptr);
        // Fresh scenes for each case, so the counts start from zero.
        TQGM_MeshTreeHandler trees;
        Engine.SetTreeHandler(&trees);
        TQGM_MeshTree& scene = *trees.GetTreeByIndex(0);
        Engine.BeginPartImport();
        TQGM_MeshTreeMesh* a = Import("a", {0, 0, 0});
        TQGM_MeshTreeMesh* b = Import("b", {3, 0, 0});
        TQGM_MeshTreeMesh* d = Import("d", {6, 0, 0});
        if (c.Grouping) {
            TPartImportGroupingList* g = Engine.GetImportGrouping();
            ASSERT_NE(g, nullptr);
            // The grouping is tied to the target scene, not to the import tree in which the parts
            // are still waiting.
            EXPECT_EQ(g->GetTree(), &scene);
            g->AddEntry("Job 1")->RegisterKey(5);
            // Registered but not used by a part; the group count of 1 shows that an entry alone
            // makes no group.
            g->AddEntry("Never asked")->RegisterKey(8);
            Engine.SetImportGroupKey(a, 5);
            Engine.SetImportGroupKey(d, 5);
            // An unregistered key leaves the part in the root group.
            Engine.SetImportGroupKey(b, 9);
            // A part that is not an imported one is ignored.
            Engine.SetImportGroupKey(nullptr, 5);
        }
        EXPECT_EQ(Engine.EndPartImport(nullptr), 3);
        EXPECT_EQ(scene.GetRoot()->GetMeshCount(), c.RootParts);
        ASSERT_EQ(scene.GetRoot()->GetGroupCount(), c.Groups);
        // The group keeps the import order, a before d, although b was imported between them.
        if (c.Groups > 0) {
            TQGM_MeshTreeGroup* job = scene.GetRoot()->GetGroup(0);
            EXPECT_EQ(job->Name, "Job 1");
            ASSERT_EQ(job->GetMeshCount(), c.GroupParts);
            EXPECT_EQ(job->GetMesh(0)->GetName(), "a");
            EXPECT_EQ(job->GetMesh(1)->GetName(), "d");
            EXPECT_EQ(scene.GetRoot()->GetMesh(0)->GetName(), "b");
        }
        // The parts in the group are marked just like those in the root.
        EXPECT_EQ(scene.GetSelectedCount(), 3);
        // The grouping belonged to that run only.
        Engine.BeginPartImport();
        // Part e has no key and the new run has no grouping, so the root gains one part and the
        // number of groups stays the same.
        Import("e", {9, 0, 0});
        Engine.EndPartImport(nullptr);
        EXPECT_EQ(scene.GetRoot()->GetMeshCount(), c.RootParts + 1);
        EXPECT_EQ(scene.GetRoot()->GetGroupCount(), c.Groups);
        // Has to happen before the local scenes go out of scope, or the engine would keep a
        // pointer to them.
        Engine.SetTreeHandler(&Trees);
    }
}

TEST_F(EngineScene, EventsFireOnceAlsoForAModuleWithoutTheEngineInterface)
{
    TQuarVixModuleHandler modules(&Bus);
    // Kept as the base type, because this module can't be reached through the engine's interface.
    // It still answers the depth range, which belongs to the base.
    TQuarVixModule_Virtual* m = modules.RegisterModule(ModuleClassOf<TPlainTestModule>(), nullptr);
    Engine.BeginPartImport();
    Import("a", {0, 0, 0});
    Import("b", {2, 0, 0});
    Engine.EndPartImport(m);
    // Two parts were imported but each call came once: notifications belong to the run, not to the
    // part.
    for (const char* once : {"treechanged", "selectionchanged", "showinformation", "dorender", "depthrange"})
        EXPECT_EQ(Logged(once), 1) << once;
    // Five calls in total means that none of the refreshes of the engine's interface were logged.
    EXPECT_EQ(Calls.size(), 5u);

    // A part outside the brackets is an import of its own, into the scene.
    Calls.clear();
    // The answered part already stands in the scene, not in the import tree, so the caller may use
    // it at once.
    TQGM_MeshTreeMesh* single = Engine.AddImportedPart(m, AddBoxEntry({4, 0, 0}), nullptr, nullptr, "single");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetTree(), &Scene());
    EXPECT_TRUE(single->Selected);
    EXPECT_EQ(Logged("dorender"), 1);
    // Two parts from the bracketed run and the single one.
    EXPECT_EQ(Scene().GetMeshCount(), 3);
}

TEST_F(EngineScene, WithoutATreeHandlerTheProgramsScenesAreUsed)
{
    // The getter then answers null, while imports fall back to the global handler's first scene.
    Engine.SetTreeHandler(nullptr);
    EXPECT_EQ(Engine.GetTreeHandler(), nullptr);
    ASSERT_NE(GlobalMeshTreeHandler, nullptr);
    TQGM_MeshTree& global = *GlobalMeshTreeHandler->GetTreeByIndex(0);
    // Other tests may have left parts in this shared scene. The old count also serves as the index
    // of the new part, since it is added at the end.
    const int32_t before = global.GetMeshCount();
    Engine.BeginPartImport();
    Import("g", {0, 0, 0});
    EXPECT_EQ(Engine.EndPartImport(nullptr), 1);
    ASSERT_EQ(global.GetMeshCount(), before + 1);
    TQGM_MeshTreeMesh* p = global.GetMesh(before);
    EXPECT_EQ(p->GetName(), "g");
    // The global scene outlives this test, so the part is taken out again to leave it as it was.
    p->GetGroup()->RemoveMesh(p);
    // Events without a module go to the engine's bus.
    EXPECT_EQ(Logged("showinformation"), 1);
    EXPECT_EQ(Logged("dorender"), 1);
}

TEST_F(EngineScene, ProjectHooksOfTheBuiltInEngine)
{
    TXMLNode engines("engines");
    Engine.SaveToProject(nullptr, &engines);
    // The built-in engine adds nothing to the project node.
    EXPECT_EQ(engines.GetChildCount(), 0);
    Engine.LoadFromProject(nullptr, &engines);
    // Loading accepts a missing node as well as an empty one.
    Engine.LoadFromProject(nullptr, nullptr);
    Engine.ProjectChanged();
    Engine.PartCopied(1, 2);
    EXPECT_FALSE(Engine.HasUnsavedChanges());
    EXPECT_EQ(Engine.GetTreeHandler(), &Trees);
    // None of these hooks triggers a notification or a redraw.
    EXPECT_TRUE(Calls.empty());
}

TEST(PlatformSnapIn, GridLineCounts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Counts the lines strictly inside the extent, since the far edge belongs to the outline: 200
    // / 50 gives 50, 100 and 150, so 3, while 210 also has 200, so 4. Zero, negative and
    // non-finite input gives 0. The last two quotients are far beyond an int32_t and are capped
    // instead.
    const std::tuple<float, float, int32_t> cases[] = {
        {200, 50, 3}, {210, 50, 4}, {50, 50, 0},   {49, 50, 0},          {50.5f, 50, 1}, {0, 50, 0},
        {-5, 50, 0},  {nan, 50, 0}, {inf, 50, 0},  {100, 0, 0},          {100, -1, 0},   {100, nan, 0},
        {1e30f, 50, cPlatformMaxGridLines},        {100, 1e-30f, cPlatformMaxGridLines},
    };
    for (const auto& [extent, spacing, want] : cases)
        EXPECT_EQ(TSnapIn_Platform::GridLineCount(extent, spacing), want) << extent << " / " << spacing;
}

namespace {

using TSegment = std::tuple<float, float, float, float>;

// The segments of the recorded GL_LINES block (each with its ends in
// order), and whether every vertex lies in z = 0.
std::set<TSegment> RecordedSegments(const TOpenGLRecorder& R, bool& FlatZ)
{
    // A set makes the comparison independent of drawing order but swallows duplicates, so the test
    // that uses it also checks the number of vertices.
    std::set<TSegment> out;
    std::vector<std::vector<double>> v;
    for (const TGLRecordedCall& c : R.Calls)
        if (c.Name == "glVertex3f")
            v.push_back(c.Args);
    FlatZ = true;
    // GL_LINES takes the vertices in pairs. Writing i + 1 < size keeps the loop from running on an
    // empty list, where size - 1 would wrap round.
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        // The recorder holds doubles; going back to float lets the segments compare exactly with
        // those built from float literals.
        out.insert({float(v[i][0]), float(v[i][1]), float(v[i + 1][0]), float(v[i + 1][1])});
        FlatZ = FlatZ && v[i][2] == 0.0 && v[i + 1][2] == 0.0;
    }
    return out;
}

} // namespace

TEST(PlatformSnapIn, LinesAreTheOutlineAndTheFloorGridInThePlatformColour)
{
    TSnapIn_Platform p;
    EXPECT_EQ(p.GetName(), "platform");
    // The sides are chosen to differ in the far edge: 200 is a multiple of the spacing of 50, 210
    // is not.
    p.SizeSource = [] { return TVector3f{200.0f, 210.0f, 90.0f}; };
    p.ColorSource = [] { return uint32_t(0x00336699); };
    TViewPort view;
    TOpenGLRecorder rec;
    ASSERT_TRUE(p.RenderLines(view));
    const std::vector<TGLRecordedCall> begins = rec.Named("glBegin");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].Args[0], double(GL_LINES));
    EXPECT_EQ(rec.Count("glEnd"), 1);
    // Two ends for each of 4 outline edges, 3 lines across x and 4 across y, so 22 vertices.
    EXPECT_EQ(rec.Count("glVertex3f"), 2 * (4 + 3 + 4));
    bool flat = false;
    const std::set<TSegment> got = RecordedSegments(rec, flat);
    EXPECT_TRUE(flat);
    // The outline runs round the rectangle, each edge starting where the last one ended. Direction
    // counts here: an edge drawn the other way is a different segment.
    std::set<TSegment> want = {{0, 0, 200, 0}, {200, 0, 200, 210}, {200, 210, 0, 210}, {0, 210, 0, 0}};
    for (float x : {50.0f, 100.0f, 150.0f})
        want.insert({x, 0, x, 210});
    for (float y : {50.0f, 100.0f, 150.0f, 200.0f})
        want.insert({0, y, 200, y});
    EXPECT_EQ(got, want);
    const std::vector<TGLRecordedCall> colors = rec.Named("glColor4f");
    ASSERT_EQ(colors.size(), 1u);
    // The colour has red in its lowest byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    // The top byte is 0, yet alpha is 1.
    EXPECT_FLOAT_EQ(float(colors[0].Args[0]), 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(float(colors[0].Args[1]), 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(float(colors[0].Args[2]), 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(float(colors[0].Args[3]), 1.0f);
    // Unlit, depth tested, and the GL state given back.
    EXPECT_EQ(rec.Count("glPushAttrib"), 1);
    EXPECT_EQ(rec.Count("glPopAttrib"), 1);
    EXPECT_EQ(rec.Enabled.count(GL_DEPTH_TEST), 1u);
    EXPECT_EQ(rec.Enabled.count(GL_LIGHTING), 0u);
    // The scene's model-view matrix is used as it is.
    EXPECT_EQ(rec.Count("glLoadMatrixf") + rec.Count("glLoadIdentity") + rec.Count("glMatrixMode"), 0);
}

TEST(PlatformSnapIn, PlateIsATranslucentQuadBehindTheLines)
{
    TSnapIn_Platform p;
    // Set directly, without a size source, so this also covers the snap-in's own size field. No
    // colour is set, so the default one is expected below.
    p.Size = {120.0f, 80.0f, 50.0f};
    TViewPort view;
    TOpenGLRecorder rec;
    // The after-parts pass draws the plate.
    p.RenderScene(view);
    const std::vector<TGLRecordedCall> begins = rec.Named("glBegin");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].Args[0], double(GL_QUADS));
    std::vector<std::vector<double>> v;
    for (const TGLRecordedCall& c : rec.Named("glVertex3f"))
        v.push_back(c.Args);
    // Compared as a list, not as a set, because the order of a quad's corners decides its shape.
    const std::vector<std::vector<double>> want = {{0, 0, 0}, {120, 0, 0}, {120, 80, 0}, {0, 80, 0}};
    EXPECT_EQ(v, want);
    const std::vector<TGLRecordedCall> colors = rec.Named("glColor4f");
    ASSERT_EQ(colors.size(), 1u);
    EXPECT_FLOAT_EQ(float(colors[0].Args[0]), 0xCC / 255.0f);
    EXPECT_FLOAT_EQ(float(colors[0].Args[1]), 0xCC / 255.0f);
    EXPECT_FLOAT_EQ(float(colors[0].Args[2]), 0.0f);
    EXPECT_FLOAT_EQ(float(colors[0].Args[3]), cPlatformPlateAlpha);
    EXPECT_EQ(rec.Enabled.count(GL_BLEND), 1u);
    // The plate and the lines both lie in z = 0. The offset moves the plate's depth values away
    // from the viewer so that the two don't flicker through each other.
    EXPECT_EQ(rec.Enabled.count(GL_POLYGON_OFFSET_FILL), 1u);
    // Without culling the plate can also be seen from below.
    EXPECT_EQ(rec.Enabled.count(GL_CULL_FACE), 0u);
    const std::vector<TGLRecordedCall> offset = rec.Named("glPolygonOffset");
    ASSERT_EQ(offset.size(), 1u);
    EXPECT_GT(offset[0].Args[0], 0.0);
    EXPECT_EQ(rec.Count("glPopAttrib"), 1);
}

TEST(PlatformSnapIn, NothingIsDrawnForAnEmptyPlatformOrWithoutGL)
{
    TViewPort view;
    // Zero, negative, NaN and infinite, placed in x or y. The height is a valid 10 throughout, as
    // the drawing lies flat in z = 0.
    for (TVector3f size : {TVector3f{0, 100, 10}, TVector3f{100, -1, 10},
                           TVector3f{std::numeric_limits<float>::quiet_NaN(), 100, 10},
                           TVector3f{std::numeric_limits<float>::infinity(), 100, 10}}) {
        TSnapIn_Platform p;
        p.Size = size;
        TOpenGLRecorder rec;
        EXPECT_FALSE(p.RenderLines(view));
        EXPECT_FALSE(p.RenderPlate(view));
        // The size has to be checked before the first GL call; even a pushed attribute would show
        // up here.
        EXPECT_TRUE(rec.Calls.empty()) << size.x << " " << size.y;
    }
    // No GL table bound: the snap-in keeps quiet.
    const TOpenGLWrapper saved = GL;
    // The table is a global, so the old one was saved first.
    GL = TOpenGLWrapper{};
    TSnapIn_Platform p;
    EXPECT_FALSE(p.RenderLines(view));
    EXPECT_FALSE(p.RenderPlate(view));
    // Put back for the tests that run after this one.
    GL = saved;
}

TEST(QuarvixEngineSnapIns, SetUpAttachAndTheirRoles)
{
    // A new engine has no snap-ins; they come into being with SetupSnapIns or, as the end of this
    // test shows, with AttachSnapIns.
    TQuarvixEngineBuiltIn e;
    EXPECT_EQ(e.GetPlatformSnapIn(), nullptr);
    EXPECT_EQ(e.GetBackgroundSnapIn(), nullptr);
    EXPECT_EQ(e.GetLogoSnapIn(), nullptr);
    std::vector<std::string> asked;
    e.ColorOf = [&](const std::string& Name) {
        asked.push_back(Name);
        return uint32_t(0x00010203);
    };
    TQMS_ModuleSnapInHandler first, second;
    e.SetupSnapIns(&first, nullptr);
    EXPECT_EQ(e.GetAttachedSnapInHandler(), &first);
    TSnapIn_Platform* platform = e.GetPlatformSnapIn();
    ASSERT_NE(platform, nullptr);
    ASSERT_NE(e.GetBackgroundSnapIn(), nullptr);
    EXPECT_EQ(e.GetBackgroundSnapIn()->GetName(), "logo_background");
    // A logo without an image leaves its place to the module's badge.
    EXPECT_EQ(e.GetLogoSnapIn(), nullptr);
    const std::vector<uint8_t> px(16, 255);
    // The 16 bytes fit 2 x 2 pixels of four bytes, so the refusal isn't a matter of size. A failed
    // image leaves the logo role empty.
    EXPECT_FALSE(e.SetLogoImage(2, 2, px.data(), px.size()));
    EXPECT_EQ(e.GetLogoSnapIn(), nullptr);

    // The platform follows the engine's size and the colour "platform".
    e.PlatformSize = {300.0f, 150.0f, 75.0f};
    // The size was changed after the snap-ins were made, so the platform must read it from the
    // engine at the time of asking and not keep a copy.
    const TVector3f s = platform->GetSize();
    EXPECT_EQ(s.x, 300.0f);
    EXPECT_EQ(s.y, 150.0f);
    EXPECT_EQ(s.z, 75.0f);
    EXPECT_EQ(platform->GetColor(), 0x00010203u);
    // A single request shows that setting up didn't ask for the colour in advance.
    EXPECT_EQ(asked, std::vector<std::string>{"platform"});
    {
        TOpenGLRecorder rec;
        TViewPort view;
        // The before-parts pass draws the lines: 300 x 150 has 5 + 2 grid
        // lines.
        platform->RenderBackground(view);
        // 300 / 50 is 6, which leaves 5 inner lines, and 150 / 50 is 3, which leaves 2. With the 4
        // outline edges that makes 22 vertices.
        EXPECT_EQ(rec.Count("glVertex3f"), 2 * (4 + 5 + 2));
    }
    // Taking the callback away brings back the default colour, so the earlier answer wasn't kept.
    e.ColorOf = nullptr;
    EXPECT_EQ(platform->GetColor(), cPlatformDefaultColor);

    // Re-attaching keeps the snap-ins; setting up again makes new ones.
    e.AttachSnapIns(&second);
    EXPECT_EQ(e.GetAttachedSnapInHandler(), &second);
    // The same pointer as before: moving to another handler doesn't rebuild the platform.
    EXPECT_EQ(e.GetPlatformSnapIn(), platform);
    // The module's handler holds none of them: clearing it leaves them.
    second.Clear();
    EXPECT_EQ(e.GetPlatformSnapIn(), platform);
    // Drops the snap-ins and forgets the handler too. The local platform pointer must not be used
    // from here on.
    e.ReleaseSnapIns();
    EXPECT_EQ(e.GetPlatformSnapIn(), nullptr);
    EXPECT_EQ(e.GetAttachedSnapInHandler(), nullptr);
    // Attaching an engine that has none makes them.
    e.AttachSnapIns(&first);
    EXPECT_NE(e.GetPlatformSnapIn(), nullptr);
    EXPECT_NE(e.GetBackgroundSnapIn(), nullptr);
    EXPECT_EQ(e.GetAttachedSnapInHandler(), &first);
}

TEST(QuarvixEngineSnapIns, TheBaseEngineFillsNoRole)
{
    // Overrides the name alone, so the calls below run the base class's own behaviour.
    class TBareEngine : public TQuarvixEngine {
    public:
        std::string GetName() const override { return "bare"; }
    } e;
    TQMS_ModuleSnapInHandler h;
    e.SetupSnapIns(&h, nullptr);
    e.AttachSnapIns(&h);
    EXPECT_EQ(e.GetPlatformSnapIn(), nullptr);
    EXPECT_EQ(e.GetBackgroundSnapIn(), nullptr);
    EXPECT_EQ(e.GetLogoSnapIn(), nullptr);
    // Closing an import that was never opened answers zero parts.
    EXPECT_EQ(e.EndPartImport(nullptr), 0);
    // With no mesh entry to add, the answer is null.
    EXPECT_EQ(e.AddImportedPart(nullptr, nullptr, nullptr, nullptr, "x"), nullptr);
    TXMLNode n("engines");
    e.SaveToProject(nullptr, &n);
    EXPECT_EQ(n.GetChildCount(), 0);
    EXPECT_FALSE(e.HasUnsavedChanges());
}
