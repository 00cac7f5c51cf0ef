/*
 * Builds grouped slice files from lists of manager entries and checks what a group derives from
 * its members: the merged heights, the contours loaded at them, thickness, box and stored form.
 * Members enter the global manager through the fixture, a list places them, and CreateFromList
 * turns the list into a group holding references of its own. A stored group finds its members
 * again by UUID, so it reopens only while they are still in that manager. Whatever a test opens
 * there must be gone by its end, because the fixture then expects an empty manager.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SliceFormatTestUtil.h"
#include "SliceTestFile.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceFile_Grouped.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_USFFile.h"

using namespace slicetest;

namespace {

// Members live in the global manager, as a project load leaves them; each
// test holds one reference per member and lets go at its end.
class GroupedFile : public ::testing::Test {
protected:
    // OpenSliceFile looks a reader up by type number, so the test format has to be registered
    // before a stored test file can be opened.
    void SetUp() override { RegisterTestSliceFileClass(); }
    // Runs after the test body's locals are destroyed, so lists and groups have already let go.
    // The releases here are then the last ones and free the entries, and a count above zero means
    // that something still holds a reference.
    void TearDown() override
    {
        for (TQGS_SliceManagerEntry* e : Held)
            e->Release();
        EXPECT_EQ(GlobalSliceManager().GetCount(), 0);
    }
    TQGS_SliceManagerEntry* Member(std::unique_ptr<TQGS_SliceFile> F)
    {
        // A new entry starts with no references. Without the AddRef below, a list that took and
        // dropped the first reference would free the entry under the test.
        TQGS_SliceManagerEntry* e = GlobalSliceManager().AddSliceFile(std::move(F));
        e->AddRef();
        Held.push_back(e);
        return e;
    }
    TQGS_SliceManagerEntry* Member(const std::vector<float>& Z) { return Member(TestFile(Z)); }
    std::vector<TQGS_SliceManagerEntry*> Held;
};

TQGS_Position ZOffset(float Z)
{
    TQGS_Position p;
    p.ZOffset = Z;
    return p;
}

TEST_F(GroupedFile, TwoShiftedMembersGiveTheUnionOfTheirHeights)
{
    // Member a has heights 0.1 to 1.0 and member b 0.15 to 1.05. Each adds one top height a layer
    // above its last, 1.1 and 1.15, so the union has 11 + 11 = 22 heights and index 21 is 1.15.
    TQGS_SliceFileList list;
    list.AddEntry(Member(Heights(10, 0.1f, 0.1f)), "a", nullptr);
    const TQGS_Position shift = ZOffset(0.05f);
    list.AddEntry(Member(Heights(10, 0.1f, 0.1f)), "b", &shift);
    auto g = TQGS_SliceFile_Grouped::CreateFromList(list);
    EXPECT_EQ(g->GetTypeNumber(), 6);
    EXPECT_TRUE(g->IsGroupedFile());
    ASSERT_EQ(g->GetLayerCount(), 22);
    EXPECT_NEAR(g->GetLayerZ(0), 0.1f, 1e-6);
    EXPECT_NEAR(g->GetLayerZ(1), 0.15f, 1e-6);
    EXPECT_NEAR(g->GetLayerZ(21), 1.15f, 1e-6);
    EXPECT_FLOAT_EQ(g->GetLayerZ(22), -1.0f);
    // Layer 0.1 lies below the second member; at 0.15 the first member
    // still shows its layer 0.1 beside the second member's first layer.
    TQGS_Slice a, b, top;
    g->LoadLayer(0, a, false, nullptr, nullptr);
    g->LoadLayer(1, b, false, nullptr, nullptr);
    EXPECT_EQ(a.GetContourCount(), 1);
    ASSERT_EQ(b.GetContourCount(), 2);
    // Layer i of a test file is a square of side 1 + i, so an x of 1 at the third point shows that
    // both contours come from layer 0 of their member.
    EXPECT_FLOAT_EQ(PointsOf(b, 0)[2].first, 1.0f);
    EXPECT_FLOAT_EQ(PointsOf(b, 1)[2].first, 1.0f);
    // The second member's extra top height loads nothing.
    g->LoadLayer(21, top, false, nullptr, nullptr);
    EXPECT_EQ(top.GetContourCount(), 0);
    EXPECT_TRUE(g->IsLayerEmpty(21));
    EXPECT_FALSE(g->IsLayerEmpty(1));
    EXPECT_TRUE(g->IsLayerEmpty(-1));
    EXPECT_TRUE(g->IsLayerEmpty(22));
    // The group owns copies: the list may go.
    list.Clear();
    // The two references left are the fixture's and the group's; the list gave its own back in
    // Clear.
    EXPECT_EQ(g->GetMembers().GetCount(), 2);
    EXPECT_EQ(Held[0]->GetRefCount(), 2);
}

TEST_F(GroupedFile, MembersArePlacedByTheirOwnPositionThenTheCallers)
{
    TQGS_SliceFileList list;
    TQGS_Position p;
    p.SetOffset(10, 0);
    list.AddEntry(Member({1.0f}), "a", &p);
    TQGS_Slice usfLayer;
    AddPolyline(usfLayer, {{0, 0}, {1, 0}, {1, 1}});
    usfLayer.AddHatch(nullptr, 0, 0, 1, 0);
    // The writer needs the stream only inside the block below. The stream is then rewound and
    // released into the reader, whose true flag makes it the owner.
    auto usf = std::make_unique<TMemoryStream>();
    {
        TQGS_SliceExporter_USF w(usf.get(), false, 1, 0.001f);
        w.BeginLayer(1.0f);
        w.WriteSlice(usfLayer);
        w.FinishExport(nullptr);
    }
    usf->SetPosition(0);
    TQGS_SliceFileListEntry* inv =
        list.AddEntry(Member(std::make_unique<TQGS_USFFile>(usf.release(), true, nullptr)), "b", nullptr);
    // The group copies the list entries, so the flag has to be set before CreateFromList.
    inv->Invert = true;
    auto g = TQGS_SliceFile_Grouped::CreateFromList(list);
    ASSERT_EQ(g->GetLayerCount(), 2); // 1.0 and the extra top height
    TQGS_Position caller;
    caller.SetOffset(0, 5);
    TQGS_Slice s;
    g->LoadLayer(0, s, false, &caller, nullptr);
    ASSERT_EQ(s.GetContourCount(), 2);
    // The file's point (1, 0) becomes (11, 0) by the member's offset and (11, 5) by the caller's.
    EXPECT_FLOAT_EQ(PointsOf(s, 0)[1].first, 11.0f); // member offset, then the caller's
    EXPECT_FLOAT_EQ(PointsOf(s, 0)[1].second, 5.0f);
    // The inverted member's contour arrives reversed, its hatch unchanged.
    const auto rev = PointsOf(s, 1);
    ASSERT_EQ(rev.size(), 3u);
    // The contour (0,0), (1,0), (1,1) is read backwards and lifted by the caller's 5, so it starts
    // at (1, 6) and ends at x = 0.
    EXPECT_NEAR(rev[0].first, 1.0f, 1e-4);
    EXPECT_NEAR(rev[0].second, 6.0f, 1e-4);
    EXPECT_NEAR(rev[2].first, 0.0f, 1e-4);
    ASSERT_EQ(s.GetHatchCount(), 1);
    // A reversed hatch would have its second end at x = 0.
    EXPECT_NEAR(s.GetHatch(0)->X2, 1.0f, 1e-4);
    TOutbox box;
    g->GetOutbox(box);
    // Member a is moved 10 to the right and reaches x = 20, while member b starts at 0. The
    // caller's offset plays no part, as GetOutbox is not given one.
    EXPECT_FLOAT_EQ(box.Min.x, 0.0f);
    EXPECT_FLOAT_EQ(box.Max.x, 20.0f);
}

TEST_F(GroupedFile, EmptinessIsLookedUpAtTheMembersOwnHeight)
{
    TQGS_SliceFileList list;
    const TQGS_Position up = ZOffset(5.0f);
    list.AddEntry(Member({0.1f, 0.2f}), "a", &up);
    auto g = TQGS_SliceFile_Grouped::CreateFromList(list);
    // The heights are 5.1, 5.2 and the extra top 5.3. Group height 5.1 has to be taken back to 0.1
    // before the member is asked, because its own stack ends at 0.2 and has nothing at 5.1.
    ASSERT_EQ(g->GetLayerCount(), 3);
    EXPECT_NEAR(g->GetLayerZ(0), 5.1f, 1e-5);
    EXPECT_FALSE(g->IsLayerEmpty(0));
}

TEST_F(GroupedFile, ThicknessIsTheSmallestUsableMemberThickness)
{
    // The first two cases swap the members to show that order does not matter. In the third the
    // thicknesses differ by 0.00004, far more than the 1e-7 allowed below, so the smaller one must
    // come out unrounded. Repeated heights give no usable thickness, and the result is then 0.
    struct TCase {
        std::vector<std::vector<float>> Members;
        float Thickness;
    } cases[] = {
        {{Heights(3, 0.1f), Heights(3, 0.05f)}, 0.05f},
        {{Heights(3, 0.05f), Heights(3, 0.1f)}, 0.05f},
        {{Heights(3, 0.1f), Heights(3, 0.10004f)}, 0.1f},
        {{{1.0f, 1.0f}, {2.0f, 2.0f}}, 0.0f},
    };
    for (const TCase& c : cases) {
        TQGS_SliceFileList list;
        for (const auto& z : c.Members)
            list.AddEntry(Member(z), "m", nullptr);
        EXPECT_NEAR(TQGS_SliceFile_Grouped::CreateFromList(list)->GetLayerThickness(), c.Thickness, 1e-7);
    }
}

TEST_F(GroupedFile, AStretchedMemberSetsTheBoxHeight)
{
    TQGS_SliceFileList list;
    TQGS_Position p;
    // Eleven heights 0.1 apart span 1.0, and the scale halves that to 0.5. The offset is added
    // after scaling, so it moves both ends by a full 1.0.
    p.ZScale = 0.5f;
    p.ZOffset = 1.0f;
    list.AddEntry(Member(Heights(11, 0.1f)), "a", &p);
    auto g = TQGS_SliceFile_Grouped::CreateFromList(list);
    TOutbox box;
    g->GetOutbox(box);
    float zmin, zmax;
    Held[0]->GetSliceFile()->GetZRange(zmin, zmax, 0.5f);
    EXPECT_FLOAT_EQ(box.Min.z, zmin + 1.0f);
    EXPECT_FLOAT_EQ(box.Max.z, zmax + 1.0f);
    EXPECT_NEAR(box.Max.z - box.Min.z, 0.5f, 1e-5);
}

TEST_F(GroupedFile, RebuildingMapsAMemberByItsCurrentLayers)
{
    TQGS_SliceFileList list;
    list.AddEntry(Member(Heights(3, 0.1f, 0.1f)), "a", nullptr);
    auto g = TQGS_SliceFile_Grouped::CreateFromList(list);
    // Three member heights and the extra top height.
    EXPECT_EQ(g->GetLayerCount(), 4);
    auto* member = dynamic_cast<TTestSliceFile*>(Held[0]->GetSliceFile());
    member->Z = Heights(6, 0.1f, 0.1f); // the member sliced again, taller
    g->RebuildLayerMap();
    EXPECT_EQ(g->GetLayerCount(), 7);
    TQGS_Slice s;
    g->LoadLayer(5, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    // Group layer 5 is height 0.6, which exists only since the rebuild; the first map ended at
    // 0.4. Side 6 is 1 + 5.
    EXPECT_FLOAT_EQ(PointsOf(s, 0)[2].first, 6.0f); // the member's layer 5
}

TEST_F(GroupedFile, AStoredGroupReopensThroughTheManager)
{
    TQGS_SliceFileList list;
    list.AddEntry(Member(Heights(4, 0.1f, 0.1f)), "first", nullptr);
    const TQGS_Position shift = ZOffset(0.05f);
    list.AddEntry(Member(Heights(4, 0.1f, 0.1f)), "second", &shift);
    auto g = TQGS_SliceFile_Grouped::CreateFromList(list);
    auto stored = std::make_unique<TMemoryStream>();
    // The manager will own and free the stream it opens, so it gets a copy and the group keeps its
    // own.
    stored->CopyFrom(*g->GetStream(), 0);
    EXPECT_NE(stored->DataString().find("<slicefile>"), std::string::npos);
    TQGS_SliceManagerEntry* e =
        GlobalSliceManager().OpenSliceFile(stored.release(), SLICEFILE_TYPE_GROUPED, TUUID::CreateNew(), true);
    auto* back = dynamic_cast<TQGS_SliceFile_Grouped*>(e->GetSliceFile());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetLayerCount(), g->GetLayerCount());
    EXPECT_EQ(back->GetMembers().GetEntry(1)->Name, "second");
    EXPECT_FLOAT_EQ(back->GetMembers().GetEntry(1)->Position.ZOffset, 0.05f);
    // No reference was taken on the reopened entry, so it is removed by hand. This also drops its
    // references on the members, which TearDown relies on; the pointer back is dead from here on.
    GlobalSliceManager().RemoveEntry(e);
}

TEST_F(GroupedFile, AStoredGroupWithAMissingMemberRaisesAndLeavesNothing)
{
    TQGS_SliceFileList list;
    list.AddEntry(Member({1.0f}), "kept", nullptr);
    // Not made through Member, because this test has to drop the last reference itself.
    TQGS_SliceManagerEntry* gone = GlobalSliceManager().AddSliceFile(TestFile({2.0f}));
    gone->AddRef();
    list.AddEntry(gone, "gone", nullptr);
    auto stored = std::make_unique<TMemoryStream>();
    {
        auto g = TQGS_SliceFile_Grouped::CreateFromList(list);
        stored->CopyFrom(*g->GetStream(), 0);
    }
    // The UUID is copied while the entry exists, since the release below frees it. The group above
    // is already destroyed and the list is cleared first, so that release really is the last.
    const std::string uuid = gone->GetUUID().GetAsString();
    list.Clear();
    gone->Release(); // closed
    ASSERT_EQ(GlobalSliceManager().GetCount(), 1);
    const int32_t before = LiveTestFiles();
    EXPECT_EQ(ErrorOf([&] {
                  GlobalSliceManager().OpenSliceFile(stored.release(), SLICEFILE_TYPE_GROUPED, TUUID::CreateNew(),
                                                     true);
              }),
              "slice file not found: " + uuid);
    EXPECT_EQ(GlobalSliceManager().GetCount(), 1);
    // The member that was found must not keep a reference from the group that failed to open.
    EXPECT_EQ(Held[0]->GetRefCount(), 1);
    EXPECT_EQ(LiveTestFiles(), before);
    auto broken = std::make_unique<TMemoryStream>();
    // Both elements are left unclosed, so parsing fails before a member is looked up.
    broken->WriteString("<root><slicefile>");
    EXPECT_EQ(ErrorOf([&] {
                  GlobalSliceManager().OpenSliceFile(broken.release(), SLICEFILE_TYPE_GROUPED, TUUID::CreateNew(),
                                                     true);
              }),
              "xml parse error");
    EXPECT_EQ(GlobalSliceManager().GetCount(), 1);
}

TEST_F(GroupedFile, LayerLoadsReportPerMember)
{
    TQGS_SliceFileList list;
    list.AddEntry(Member({1.0f}), "a", nullptr);
    list.AddEntry(Member({1.0f}), "b", nullptr);
    auto g = TQGS_SliceFile_Grouped::CreateFromList(list);
    TProgressHandler p;
    const size_t before = p.IntervalCount();
    TQGS_CalculationState state(&p, nullptr);
    TQGS_Slice s;
    g->LoadLayer(0, s, false, nullptr, &state);
    EXPECT_EQ(s.GetContourCount(), 2);
    // An interval opened for a member and not closed again would show as a higher count here.
    EXPECT_EQ(p.IntervalCount(), before);
    EXPECT_EQ(p.GetPercent(), 100);
}

} // namespace

namespace {

// Inputs the fuzz targets found, kept so they stay harmless.
TEST_F(GroupedFile, FuzzFoundGroupsOpenAndLoad)
{
    auto* s = TestFileStream({0.1f, 0.2f, 0.3f}).release();
    // Opened under a fixed UUID, because AddSliceFile would assign a new one and the stored group
    // could not find its member.
    TQGS_SliceManagerEntry* member = GlobalSliceManager().OpenSliceFile(
        s, TestFileType, TUUID::CreateFromString("00000000000000000000000000000002"), true);
    member->AddRef();
    Held.push_back(member);
    auto xml = std::make_unique<TMemoryStream>();
    xml->LoadFromFile(std::string(QV_TEST_DATA_DIR) + "/slice/fuzz/grouped_huge_zscale.xml");
    TQGS_SliceManagerEntry* e =
        GlobalSliceManager().OpenSliceFile(xml.release(), SLICEFILE_TYPE_GROUPED, TUUID::CreateNew(), true);
    TQGS_SliceFile* g = e->GetSliceFile();
    // A z scale of 10152 stretches the 0.2 mm stack to about 2 m.
    EXPECT_GT(g->GetLayerCount(), 10000);
    int32_t contours = 0;
    // Runs from one before the first index to one past the last, as both ends must load without
    // raising.
    for (int32_t i = -1; i <= g->GetLayerCount(); ++i) {
        TQGS_Slice l;
        g->LoadLayer(i, l, true, nullptr, nullptr);
        contours += l.GetContourCount();
        g->IsLayerEmpty(i);
    }
    // Proves that the loop reached the member's geometry and did not just load empty layers.
    EXPECT_GT(contours, 0);
    GlobalSliceManager().RemoveEntry(e);
}

} // namespace
