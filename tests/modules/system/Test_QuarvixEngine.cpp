// The built-in machine engine: its features, zoom boxes on a two-part tree
// and the part import brackets with their default colours; the engine
// handler's look-ups.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"

using namespace treetest;

namespace {

// Compares the corners axis by axis with a tolerance of 1e-5, since the boxes are computed in
// float. Kind and axis go into the message because all cases fail at the same two lines.
void ExpectBox(const TOutbox& B, TVector3f Min, TVector3f Max, int Kind)
{
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(B.Min[c], Min[c], 1e-5f) << "kind " << Kind << " axis " << c;
        EXPECT_NEAR(B.Max[c], Max[c], 1e-5f) << "kind " << Kind << " axis " << c;
    }
}

} // namespace

TEST(QuarvixEngine, BuiltInZoomBoxesOnATwoPartTree)
{
    TQGM_MeshTree tree;
    // A spans (10, 10, 0) to (15, 15, 5) and B, with edge 10 from (-30, 50, 2), spans to (-20, 60,
    // 12). A alone is selected, so the selection's box differs from the box of both parts.
    TQGM_MeshTreeMesh* a = tree.GetRoot()->AddMesh(AddBoxEntry({10, 10, 0}, 5.0f), "A", 0xFF, true, nullptr, nullptr);
    tree.GetRoot()->AddMesh(AddBoxEntry({-30, 50, 2}, 10.0f), "B", 0xFF00, true, nullptr, nullptr);
    a->SetSelected(true);
    TQuarvixEngineBuiltIn e;
    e.PlatformSize = {100.0f, 80.0f, 60.0f};
    struct TCase {
        int32_t Kind;
        TVector3f Min, Max;
    };
    // Kind 0 joins the visible parts, kind 1 takes the selected ones, kind 2 is the platform from
    // the origin, and kind 3 joins kinds 0 and 2: the minimum x of -30 comes from B, the maximum
    // from the platform. Kinds outside 0 to 3 answer a zero box.
    const TCase cases[] = {
        {0, {-30, 10, 0}, {15, 60, 12}},
        {1, {10, 10, 0}, {15, 15, 5}},
        {2, {0, 0, 0}, {100, 80, 60}},
        {3, {-30, 0, 0}, {100, 80, 60}},
        {4, {0, 0, 0}, {0, 0, 0}},
        {-1, {0, 0, 0}, {0, 0, 0}},
    };
    for (const TCase& c : cases)
        ExpectBox(e.GetZoomBox(&tree, c.Kind), c.Min, c.Max, c.Kind);
    // A hidden part leaves the visible boxes.
    tree.GetMesh(1)->Visible = false;
    // With B hidden, kind 0 shrinks to A's own box.
    ExpectBox(e.GetZoomBox(&tree, 0), {10, 10, 0}, {15, 15, 5}, 0);
    for (int32_t f = 0; f <= 4; ++f)
        EXPECT_TRUE(e.SupportsFeature(f));
}

TEST(QuarvixEngine, ImportBracketsColourNewPartsInTurn)
{
    TQuarvixEngineBuiltIn e;
    TModuleEventHandler bus;
    e.EventHandler = &bus;
    std::vector<std::string> asked;
    // Answers 16, 32, 48 and so on by the number of requests, not by the name, so a part's colour
    // later tells which request it came from.
    e.ColorOf = [&](const std::string& Name) {
        asked.push_back(Name);
        return static_cast<uint32_t>(asked.size() * 16);
    };
    TQGM_MeshTreeHandler trees;
    e.SetTreeHandler(&trees);
    TQGM_MeshTree& scene = *trees.GetTreeByIndex(0);
    e.BeginPartImport();
    EXPECT_TRUE(e.IsImporting());
    // Eight parts for seven default colours, so the last one shows the turn wrapping round to the
    // first name.
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(e.AddImportedPart(nullptr, AddBoxEntry({float(i) * 2, 0, 0}), nullptr, nullptr,
                                    "p" + std::to_string(i)),
                  nullptr);
    const uint32_t own = 0x00123456;
    // This entry brings its own colour, so no default is asked for: nine parts are added, but the
    // list of requests below has eight names.
    TFileImportEntry ownEntry("own.stl");
    ownEntry.Colour = int32_t(own);
    e.AddImportedPart(nullptr, AddBoxEntry({0, 9, 0}), nullptr, &ownEntry, "own");
    // Between the brackets the parts wait in the import tree; the scene stays empty until
    // EndPartImport moves them and answers how many there were.
    EXPECT_EQ(scene.GetMeshCount(), 0);
    EXPECT_EQ(e.GetImportTree()->GetMeshCount(), 9);
    const std::vector<std::string> want = {"part_defaultcolor1", "part_defaultcolor2", "part_defaultcolor3",
                                           "part_defaultcolor4", "part_defaultcolor5", "part_defaultcolor6",
                                           "part_defaultcolor7", "part_defaultcolor1"};
    EXPECT_EQ(asked, want);
    EXPECT_EQ(e.EndPartImport(nullptr), 9);
    EXPECT_FALSE(e.IsImporting());
    ASSERT_EQ(scene.GetMeshCount(), 9);
    EXPECT_EQ(e.GetImportTree()->GetMeshCount(), 0);
    // The parts keep their import order in the scene. Part 0 has colour 16 and part 7 has 128,
    // although both asked for the same name.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(scene.GetMesh(i)->GetColor(), uint32_t(16 * (i + 1))) << i;
        EXPECT_TRUE(scene.GetMesh(i)->Selected) << i;
    }
    EXPECT_EQ(scene.GetMesh(8)->GetColor(), own);

    // Outside the brackets a part goes straight into the scene.
    TQGM_MeshTreeMesh* single = e.AddImportedPart(nullptr, AddBoxEntry({0, 20, 0}), nullptr, nullptr, "single");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(scene.GetMeshCount(), 10);
    EXPECT_EQ(single, scene.GetMesh(9));
    EXPECT_EQ(single->GetName(), "single");
    // The run before ended by using colour 1 for its eighth part, so going on would give colour 2.
    // Colour 1 here shows that the single part starts the turn afresh.
    EXPECT_EQ(asked.back(), "part_defaultcolor1");
}

TEST(QuarvixEngine, HandlerLooksUpEnginesAndTheDefaultToolReleasesTheSnapIn)
{
    // This handler and its engines are shared by the whole test program, so what the test sets on
    // the engine has to be undone at its end.
    TQuarvixEngineHandler& h = GlobalQuarvixEngineHandler();
    ASSERT_GE(h.GetEngineCount(), 1);
    TQuarvixEngine* e = h.FindEngine("default");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(h.GetEngine(0), e);
    // The count itself is one past the last valid index and answers null instead of an engine.
    EXPECT_EQ(h.GetEngine(h.GetEngineCount()), nullptr);
    EXPECT_EQ(h.FindEngine("none"), nullptr);
    EXPECT_EQ(h.GetFirstEngineOfType(0), e);
    e->LanguageChanged();

    TModuleEventHandler bus;
    e->EventHandler = &bus;
    TQMS_ModuleSnapInHandler snapins;
    snapins.AddSnapIn(std::make_unique<TSnapIn_CoordSystem>());
    ASSERT_TRUE(snapins.SetCurrentSnapIn("coordsystem"));
    e->ActivateDefaultTool(&snapins);
    EXPECT_EQ(snapins.GetCurrentSnapIn(), nullptr);
    EXPECT_EQ(bus.GetQueueCount(), 1);
    // The engine outlives the local bus, so its pointer must be cleared before the bus goes out of
    // scope.
    e->EventHandler = nullptr;
}
