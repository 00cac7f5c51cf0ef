/*
 * Exercises the tree of groups and slices that shows slice files: naming, dragging, selection,
 * placement, layer display, picking, drawing and release. A slice holds a reference on a manager
 * entry and keeps its own position, colour and cached box. SetCurrentZ loads the layer that Pick,
 * DistanceToLayer and the drawing calls then work on, so most of these tests show a layer first.
 * Writing Display.Position directly does not refresh the cached box; tests that do so and then
 * need the box clear OutboxValid by hand, while ApplyPosition needs no such step. Drawing is
 * checked through recorded OpenGL calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "SliceFormatTestUtil.h"
#include "SliceTestFile.h"
#include "SliceTreeTestUtil.h"
#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "render/Unit_OpenGLRecorder.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"

using namespace slicetest;
using namespace slicetreetest;

namespace {

TOutbox Box(float X0, float Y0, float X1, float Y1) { return TOutbox{{X0, Y0, 0, 1}, {X1, Y1, 0, 1}}; }

class SliceTreeTest : public ::testing::Test {
protected:
    // A 10 mm square at the origin, 5 layers 0.1 apart from 0.1.
    TQGS_SliceManagerEntry* Square(int32_t Layers = 5, float Side = 10.0f)
    {
        // The entry has no references yet; adding it to a tree as a slice takes the first.
        return Manager.AddSliceFile(SquareStack(Layers, Side));
    }
    // The slice shows its layer at Z (world height).
    static void Show(TQGS_SliceTreeSlice& S, float Z = 0.1f) { S.SetCurrentZ(Z, false, false, nullptr, nullptr); }

    // Declared before the tree and so destroyed after it: the slices give their references back to
    // a manager that still exists.
    TQGS_SliceManager Manager;
    TQGS_SliceTree Tree;
};

} // namespace

TEST_F(SliceTreeTest, ANewTreeIsAnEmptyRootWithAnInvalidBox)
{
    EXPECT_EQ(Tree.Root->Name, "");
    EXPECT_EQ(Tree.Root->Parent, nullptr);
    EXPECT_EQ(Tree.Root->GetNodeCount(), 0);
    const TOutbox b = Tree.Root->GetOutbox();
    // The minimum lies above the maximum, which is what marks the box as invalid.
    EXPECT_EQ(b.Min.x, 660.0f);
    EXPECT_EQ(b.Max.z, -660.0f);
    EXPECT_FALSE(BoxIsValid(b));
    EXPECT_EQ(Tree.PlatformSize.x, 100.0f);
    TQGS_SliceTree other;
    EXPECT_NE(other.ID, Tree.ID);
}

TEST_F(SliceTreeTest, SlicesTakeAReferenceAndCycleThroughTheEightColours)
{
    TQGS_SliceManagerEntry* e = Square();
    std::vector<TQGS_SliceTreeSlice*> s;
    for (int i = 0; i < 9; ++i)
        s.push_back(Tree.Root->AddSlice(e, "s" + std::to_string(i), nullptr));
    EXPECT_EQ(e->GetRefCount(), 9);
    // Colours come from the settings' "slice_defaultcolor1" .. "8" in turn,
    // so the ninth repeats the first whatever colour the cycle began with.
    TColorManager& colours = *GlobalSettings()->Colors;
    // Finds the 1-based number of the colour the first slice got, since earlier tests may have
    // advanced the cycle. The expected number wraps after 8: with first = 7, slice 2 gets (7 - 1 +
    // 2) % 8 + 1 = 1.
    int first = -1;
    for (int k = 1; k <= 8; ++k)
        if (s[0]->Display.Color == static_cast<int32_t>(colours.GetColor("slice_defaultcolor" + std::to_string(k))))
            first = k;
    ASSERT_GT(first, 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s[static_cast<size_t>(i)]->Display.Color,
                  static_cast<int32_t>(colours.GetColor("slice_defaultcolor" + std::to_string((first - 1 + i) % 8 + 1))));
    EXPECT_EQ(s[8]->Display.Color, s[0]->Display.Color);
    // The slice file's box is the display box until the tree places it.
    EXPECT_FALSE(s[0]->Display.OutboxValid);
    EXPECT_EQ(s[0]->Display.Outbox.Max.x, 10.0f);
    // Drops nine references at once; the entry was never referenced by the test itself.
    Tree.Clear();
    EXPECT_EQ(Manager.GetCount(), 0) << "the last reference let go of the file";
}

TEST_F(SliceTreeTest, DuplicatesGetUniqueNamesAndCopies)
{
    TQGS_SliceManagerEntry* e = Square();
    TQGS_SliceTreeSlice* part = Tree.Root->AddSlice(e, "part.cli", nullptr);
    Tree.Root->AddSlice(e, "part_c.cli", nullptr);
    Tree.Root->AddSlice(e, "part_c1.cli", nullptr);
    part->Comment = "first";
    part->ShowPoints = true;
    part->Display.Position.SetOffset(5, 0);
    // The position was written directly, so the cached box is marked stale; the copy is placed by
    // this box.
    part->Display.OutboxValid = false;
    TQGS_SliceTreeSlice* dup = Tree.Root->DuplicateSlice(*part, "_c");
    // The suffix goes before the extension. part_c.cli and part_c1.cli are taken, so the counter
    // stops at 2.
    EXPECT_EQ(dup->Name, "part_c2.cli");
    EXPECT_EQ(dup->Comment, "first");
    EXPECT_TRUE(dup->ShowPoints);
    // One millimetre to the right of the source's placed box.
    EXPECT_FLOAT_EQ(dup->GetOutbox().Min.x, part->GetOutbox().Max.x + 1.0f);
    EXPECT_EQ(part->Display.Position.Offset.x, 5.0f) << "the source stays";
    EXPECT_EQ(dup->GetName(false), "part_c2");

    TQGS_SliceTreeGroup* a = Tree.Root->AddGroup("A");
    a->AddSlice(e, "in A", nullptr);
    a->AddGroup("sub")->AddSlice(e, "deep", nullptr);
    Tree.Root->AddGroup("A~1");
    TQGS_SliceTreeGroup* copy = Tree.Root->DuplicateGroup(*a, "#");
    // A~1 is taken, so the copy becomes A~2. The slices and groups inside keep their names, as
    // they are unique within their new parent.
    EXPECT_EQ(copy->Name, "A~2");
    EXPECT_EQ(copy->Parent, Tree.Root.get());
    ASSERT_EQ(copy->GetSliceCount(), 1);
    EXPECT_EQ(copy->GetSlice(0)->Name, "in A");
    ASSERT_EQ(copy->GetGroupCount(), 1);
    EXPECT_EQ(copy->GetGroup(0)->Name, "sub");
    EXPECT_EQ(copy->GetGroup(0)->GetSlice(0)->Name, "deep");
    // The nodes are the slice in A, the group sub and the slice deep; groups count as nodes.
    EXPECT_EQ(a->GetNodeCount(), 3) << "the source keeps its members";
    EXPECT_NE(copy->GetGroup(0)->GetSlice(0)->ID, a->GetGroup(0)->GetSlice(0)->ID);
}

TEST_F(SliceTreeTest, DragRulesKeepGroupsOutOfThemselves)
{
    // The messages are compared word for word, so the English texts have to stay in force for the
    // whole test.
    TEnglishTexts english;
    TQGS_SliceManagerEntry* e = Square();
    TQGS_SliceTreeGroup* a = Tree.Root->AddGroup("A");
    TQGS_SliceTreeGroup* sub = a->AddGroup("sub");
    TQGS_SliceTreeGroup* b = Tree.Root->AddGroup("B");
    TQGS_SliceTreeSlice* s = sub->AddSlice(e, "s", nullptr);
    // Onto itself or below itself: nothing, and MoveTo says why.
    a->MoveGroupHere(a->ID);
    // A group placed below its own child would form a ring cut off from the root. The drag call
    // ignores this silently, while MoveTo raises.
    sub->MoveGroupHere(a->ID);
    EXPECT_EQ(a->Parent, Tree.Root.get());
    EXPECT_EQ(a->GetGroupCount(), 1);
    EXPECT_EQ(ErrorOf([&] { a->MoveTo(sub); }), "Invalid element drag!");
    EXPECT_EQ(ErrorOf([&] { a->MoveTo(a); }), "Invalid element drag!");
    b->MoveGroupHere(a->ID);
    EXPECT_EQ(a->Parent, b);
    EXPECT_EQ(Tree.Root->GetGroupCount(), 1);
    // True across two levels, since sub lies in a and a now lies in b.
    EXPECT_TRUE(sub->IsInside(b));
    Tree.Root->MoveSliceHere(s->ID);
    EXPECT_EQ(s->Parent, Tree.Root.get());
    EXPECT_EQ(sub->GetSliceCount(), 0);
    EXPECT_EQ(Tree.Root->FindSliceByID(s->ID), s);
    EXPECT_EQ(Tree.Root->FindGroupByID(sub->ID), sub);
    // With s moved to the root, B, A and sub hold no slice. Only sub is empty at first, so the
    // groups have to go from the innermost outwards.
    Tree.Root->RemoveEmptyGroups();
    EXPECT_EQ(Tree.Root->GetGroupCount(), 0);
    EXPECT_TRUE(Tree.RemoveSlice(s));
    // The root cannot be removed, and the call says so by returning false.
    EXPECT_FALSE(Tree.RemoveGroup(Tree.Root.get()));
}

TEST_F(SliceTreeTest, SelectionGroupsBoxesAndFileLists)
{
    TQGS_SliceManagerEntry* e = Square();
    TQGS_SliceTreeGroup* g = Tree.Root->AddGroup("g");
    TQGS_SliceTreeGroup* h = g->AddGroup("h");
    TQGS_SliceTreeSlice* a = Tree.Root->AddSlice(e, "a", nullptr);
    TQGS_SliceTreeSlice* b = h->AddSlice(e, "b", nullptr);
    TQGS_SliceTreeSlice* c = h->AddSlice(e, "c", nullptr);
    TQGS_Position far;
    far.SetOffset(50, 0);
    c->ApplyPosition(far);
    b->Selected = c->Selected = true;
    EXPECT_EQ(Tree.GetSelectedCount(), 2);
    // h is the innermost group that contains both selected slices, although g contains them as
    // well. With nothing selected the root is the answer.
    EXPECT_EQ(Tree.Root->FindSelectionGroup(2), h);
    EXPECT_EQ(Tree.Root->FindSelectionGroup(0), Tree.Root.get());
    EXPECT_EQ(Tree.Root->GetFirstSelectedSlice(), b);
    const TOutbox sel = Tree.Root->GetSelectedOutbox();
    EXPECT_EQ(sel.Min.x, 0.0f);
    // b covers x from 0 to 10 and c, moved by 50, from 50 to 60. The unselected a adds nothing.
    EXPECT_EQ(sel.Max.x, 60.0f);
    TQGS_SliceFileList list;
    Tree.Root->AddSelectedToFileList(list);
    ASSERT_EQ(list.GetCount(), 2);
    // The list entry carries the slice's id and a position, so a file built from it can be traced
    // back to the slice.
    EXPECT_EQ(list.GetEntry(1)->SourceId, c->ID);
    EXPECT_EQ(list.GetEntry(1)->Position.Offset.x, 50.0f);
    // The true flag limits a change to selected slices; the false in SetShowOutbox below reaches
    // the unselected a too.
    Tree.Root->SetColor(42, true);
    EXPECT_EQ(b->Display.Color, 42);
    EXPECT_NE(a->Display.Color, 42);
    Tree.Root->SetShowOutbox(false, false);
    EXPECT_FALSE(a->ShowOutbox);
    Tree.Root->RemoveSelectedSlices();
    // Left are the groups g and h and the slice a; removing slices does not remove groups that
    // become empty.
    EXPECT_EQ(Tree.Root->GetNodeCount(), 3);
    EXPECT_EQ(e->GetRefCount(), 3) << "slice a and the two list entries";
}

TEST_F(SliceTreeTest, CurrentLayersLoadOnceAndTheTreeMapWaitsForTheCommander)
{
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Square(), "s", nullptr);
    // Adding a slice builds the map at once, in contrast to the moves further down.
    EXPECT_EQ(Tree.LayerMap.GetCount(), 5);
    Show(*s, 0.3f);
    ASSERT_NE(s->CurrentLayer, nullptr);
    // The heights are 0.1, 0.2, 0.3 and so on, which puts 0.3 at index 2.
    EXPECT_EQ(s->CurrentLayer->LayerIndex, 2);
    const TQGS_GLSlice* first = s->CurrentLayer.get();
    Show(*s, 0.3f);
    EXPECT_EQ(s->CurrentLayer.get(), first) << "the same index is not loaded again";
    s->SetCurrentZ(0.3f, true, false, nullptr, nullptr);
    ASSERT_NE(s->CurrentLayer, nullptr);
    // The stack ends at 0.5, so nothing lies at 7.0 and the old layer must not stay on show.
    Show(*s, 7.0f);
    EXPECT_EQ(s->CurrentLayer, nullptr);

    // Moves and z changes leave the tree's map until it is rebuilt.
    s->MoveZ(true, 1.0f);
    EXPECT_FLOAT_EQ(Tree.LayerMap.GetZ(0), 0.1f);
    Tree.RebuildLayerMap();
    EXPECT_FLOAT_EQ(Tree.LayerMap.GetZ(0), 1.1f);
    Show(*s, 1.3f);
    ASSERT_NE(s->CurrentLayer, nullptr);
    // With the offset of 1.0 taken off, world height 1.3 is 0.3 in the file.
    EXPECT_EQ(s->CurrentLayer->LayerIndex, 2);
    EXPECT_EQ(s->FindLayerIndex(1.3f), 2);

    // Absolute z puts the bottom of the file's range (0.1) at Z whatever the
    // z scale; MoveZ and SetZScale leave the cached box alone.
    const TOutbox before = s->GetOutbox();
    s->SetZScale(false, 2.0f);
    s->MoveZ(false, 5.0f);
    // 5.0 less the unscaled bottom 0.1. Had the scale of 2 been applied to the bottom, the offset
    // would be 4.8.
    EXPECT_FLOAT_EQ(s->GetZOffset(), 4.9f);
    // This has to be read before GetLayerCount and GetMinXY, because the box read after them is
    // already the new one.
    EXPECT_EQ(s->GetOutbox().Max.z, before.Max.z);
    EXPECT_GT(s->GetLayerCount(), 5) << "the stretched stack";
    EXPECT_FLOAT_EQ(s->GetMinXY().x, 0.0f);
    // The file spans 0.1 to 0.5. Its bottom stays at 0.1, only the span of 0.4 is doubled to 0.8,
    // and the offset comes on top, giving 5.8.
    EXPECT_FLOAT_EQ(s->GetOutbox().Max.z, 4.9f + 0.1f + 0.8f) << "recomputed at z scale 2";
}

TEST_F(SliceTreeTest, VolumeIsTheStackAsItIsPlacedAndStretched)
{
    // 100 layers of a 10 mm square 0.1 mm apart: 99 steps of 0.1 x 100.
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Manager.AddSliceFile(SquareStack(100, 10)), "v", nullptr);
    EXPECT_NEAR(s->ComputeVolume(nullptr, nullptr), 990.0f, 0.05f);
    s->SetZScale(false, 2.0f);
    EXPECT_NEAR(s->ComputeVolume(nullptr, nullptr), 1980.0f, 0.1f);
    s->MoveZ(true, 3.0f);
    EXPECT_NEAR(s->ComputeVolume(nullptr, nullptr), 1980.0f, 0.1f) << "the z offset does not enter";
    s->SetZScale(false, 1.0f);
    TQGS_Position twice;
    // Doubling x and y makes the area four times as large, 990 x 4 = 3960. The z scale was put
    // back to 1 first, so the two effects do not mix.
    twice.SetScale(2.0f);
    s->ApplyPosition(twice);
    EXPECT_NEAR(s->ComputeVolume(nullptr, nullptr), 3960.0f, 0.2f) << "the placement in x and y does";
    TQGS_SliceTreeSlice* one = Tree.Root->AddSlice(Manager.AddSliceFile(SquareStack(1, 10)), "one", nullptr);
    // A single layer has no step to a next one and therefore no volume.
    EXPECT_EQ(one->ComputeVolume(nullptr, nullptr), 0.0f);

    TProgressHandler progress;
    // The interval is remembered so that the check below sees one left open by the calculation.
    const TProgressInterval* outer = progress.CurrentInterval();
    s->ComputeVolume(&progress, nullptr);
    EXPECT_EQ(progress.CurrentInterval(), outer) << "every interval opened is closed";
}

TEST_F(SliceTreeTest, TransformHandlesOfTheSelectionBox)
{
    const TOutbox b = Box(0, 0, 10, 20);
    struct Case {
        float X, Y, Tol;
        TSliceTansformType Type;
        TSliceOutboxAnchor Anchor;
    };
    for (const Case& c : {
             // The corner test has to come before the edge test, as (0, 0) lies on two edges. On
             // an edge only the part around the middle scales: y = 10 of 20 does, y = 4 moves.
             // Inside, only the centre is a handle, so (5, 5) hits nothing.
             Case{0, 0, 0.5f, stRotating, soaNone},     // a corner, though on two edges
             Case{10, 20, 0.5f, stRotating, soaNone},
             Case{0, 10, 0.5f, stScaling, soaLeft},     // middle of the left edge
             Case{10, 10, 0.5f, stScaling, soaRight},
             Case{5, 0, 0.5f, stScaling, soaBottom},
             Case{5, 20, 0.5f, stScaling, soaTop},
             Case{0, 4, 0.5f, stMoving, soaNone},       // 20 % of the left edge
             Case{5, 10, 0.5f, stMoving, soaCenter},
             Case{5, 5, 0.5f, stNone, soaNone},
             Case{-3, 10, 0.5f, stNone, soaNone},
         }) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        // Preset to a real anchor, so that a hit without an anchor has to write soaNone.
        TSliceOutboxAnchor a = soaTop;
        EXPECT_EQ(GetSliceTransformType(b, a, c.X, c.Y, c.Tol), c.Type);
        EXPECT_EQ(a, c.Anchor);
    }
    TSliceOutboxAnchor untouched = soaRight;
    // An invalid box has no handles, and the function returns before it touches the anchor.
    EXPECT_EQ(GetSliceTransformType(SliceTreeEmptyBox(), untouched, 0, 0, 1), stNone);
    EXPECT_EQ(untouched, soaRight);
    // A tolerance of 0 still finds corners within 0.0001.
    EXPECT_EQ(SliceBoxCornerAt(b, 0.00005f, 0.00005f, 0), scTopLeft);
    EXPECT_EQ(SliceBoxCornerAt(b, 10, 0, 0), scTopRight);
    EXPECT_EQ(SliceBoxCornerAt(b, 0, 20, 0), scBottomLeft);
    EXPECT_EQ(SliceBoxCornerAt(b, 0.001f, 0, 0), scNone);
    // In a box thinner than the tolerance the later corner wins.
    EXPECT_EQ(SliceBoxCornerAt(Box(0, 0, 0.1f, 0.1f), 0.05f, 0.05f, 1), scBottomRight);
    // The point lies outside the box but within 0.5 of it in both directions. At y = 20.6 it is
    // 0.6 away.
    EXPECT_TRUE(SliceBoxBorderHit(b, 10.2f, 20.3f, 0.5f));
    EXPECT_FALSE(SliceBoxBorderHit(b, 10.2f, 20.6f, 0.5f));
}

TEST_F(SliceTreeTest, PicksFollowTheDrawnPlace)
{
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Square(), "s", nullptr);
    EXPECT_EQ(s->Pick(0, 5, 0.5f), nullptr) << "no current layer, no pick";
    Show(*s);
    // (0, 5) lies on the left edge of the square, and (5, 5) is 5 away from all four edges.
    EXPECT_EQ(s->Pick(0, 5, 0.5f), s);
    EXPECT_EQ(s->Pick(5, 5, 0.5f), nullptr) << "inside, away from the contour";

    // Moved by (100, 0): hit on its drawn contour, not where the file has it.
    TQGS_Position move;
    move.SetOffset(100, 0);
    s->ApplyPosition(move);
    EXPECT_EQ(s->Pick(100, 5, 0.5f), s);
    EXPECT_EQ(s->Pick(0, 5, 0.5f), nullptr);
    EXPECT_NEAR(s->DistanceToLayer(3.0f, 100.0f, 5.0f), 0.0f, 1e-4);
    EXPECT_NEAR(s->DistanceToLayer(3.0f, 99.0f, 5.0f), 1.0f, 1e-4);
    // The first argument is the distance to beat. The contour is 100 away from here, so the 3.0
    // comes back unchanged.
    EXPECT_EQ(s->DistanceToLayer(3.0f, 0.0f, 5.0f), 3.0f);

    // Turned a quarter about the origin and scaled by 2: the left edge x = 0
    // of the file lies on y = 0 from x = 100 to 80, and distances are in
    // view millimetres.
    TQGS_Position turn;
    turn.SetIdentity();
    s->Display.Position.SetIdentity();
    s->Display.Position.Angle = static_cast<float>(std::numbers::pi / 2);
    s->Display.Position.Scale = 2.0f;
    s->Display.Position.SetOffset(100, 0);
    s->Display.OutboxValid = false;
    float x = 0, y = 5;
    // Takes a point on the file's left edge to its drawn place, so the pick is made at view
    // coordinates.
    s->Display.Position.TransformPoint(x, y);
    EXPECT_EQ(s->Pick(x, y, 0.5f), s);
    // At scale 2 these two view millimetres are one millimetre in the file. A distance left in
    // file units would come out as 1.
    EXPECT_NEAR(s->DistanceToLayer(5.0f, x, y + 2.0f), 2.0f, 1e-3);

    // A hidden slice is not drawn but still picked; groups pick in order.
    s->Visible = false;
    EXPECT_EQ(Tree.Root->PickSlice(x, y, 0.5f), s);
    TQGS_SliceTreeSlice* t = Tree.Root->AddGroup("g")->AddSlice(Square(), "t", nullptr);
    Show(*t);
    // t is not moved, so (10, 5) is on its right edge. s comes earlier in the order but is drawn
    // elsewhere and must not catch the pick.
    EXPECT_EQ(Tree.Root->PickSlice(10, 5, 0.5f), t);
}

TEST_F(SliceTreeTest, ARotatedSliceIsInARectangleOnlyWithAllFourCorners)
{
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Square(), "s", nullptr);
    // 45 degrees about the origin: corners at (0,0), (7.07,-7.07),
    // (7.07,7.07) and (14.14,0).
    s->Display.Position.Angle = static_cast<float>(std::numbers::pi / 4);
    EXPECT_FALSE(s->IsInRect(Box(-1, -1, 11, 11))) << "the unturned box would fit";
    // The turned square covers x from 0 to 14.14 and y from -7.07 to 7.07, so this rectangle just
    // contains it. The next one starts at y = -7.0 and cuts off a single corner.
    EXPECT_TRUE(s->IsInRect(Box(-0.1f, -7.2f, 14.2f, 7.2f)));
    EXPECT_FALSE(s->IsInRect(Box(-0.1f, -7.0f, 14.2f, 7.2f)));
    TQGS_SliceTreeSlice* u = Tree.Root->AddSlice(Square(), "u", nullptr);
    u->Selected = true;
    // With false the selection is set from the rectangle, so u, which is inside, stays selected.
    Tree.Root->SelectByRect(Box(-1, -1, 11, 11), false);
    EXPECT_FALSE(s->Selected);
    EXPECT_TRUE(u->Selected);
    // With true the slices inside are toggled. Both are inside this time, so s goes on and u goes
    // off.
    Tree.Root->SelectByRect(Box(-1, -8, 15, 11), true);
    EXPECT_TRUE(s->Selected);
    EXPECT_FALSE(u->Selected);
    // Only adds to the selection: s is not inside this rectangle and stays selected all the same.
    Tree.Root->SelectInRect(Box(-1, -1, 11, 11));
    EXPECT_TRUE(s->Selected);
    EXPECT_TRUE(u->Selected);
}

TEST_F(SliceTreeTest, DrawingUnderTheSlicePositionAndTheLiveTransform)
{
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Square(), "s", nullptr);
    s->Display.Position.SetOffset(20, 0);
    // Red is the lowest byte. It is drawn as (1, 0, 0, 1), opaque although the top byte is zero.
    s->Display.Color = 0x000000FF;
    Show(*s);
    TQGS_Position extra;
    extra.SetOffset(0, 5);
    TOpenGLRecorder rec;
    Tree.Root->DrawSlices(&extra);
    // Not selected: the slice's own matrix only, the stippled box in the
    // slice colour, then the layer.
    auto mult = rec.Named("glMultMatrixf");
    ASSERT_FALSE(mult.empty());
    // OpenGL stores matrices by column, so elements 12 and 13 are the shifts in x and y.
    EXPECT_EQ(mult[0].Data.at(12), 20.0f);
    EXPECT_EQ(mult[0].Data.at(13), 0.0f);
    EXPECT_EQ(rec.Named("glLineStipple").at(0).Args, (std::vector<double>{2, 0xF0F0}));
    EXPECT_EQ(rec.Named("glColor4f").at(0).Args, (std::vector<double>{1, 0, 0, 1}));
    // The one array drawn is the contour of the current layer.
    EXPECT_EQ(rec.Count("glDrawArrays"), 1);
    // An unmatched push would leave the matrix stack changed for whatever is drawn next.
    EXPECT_EQ(rec.Count("glPushMatrix"), rec.Count("glPopMatrix"));

    rec.Clear();
    s->Selected = true;
    Tree.Root->DrawSlices(&extra);
    mult = rec.Named("glMultMatrixf");
    EXPECT_EQ(mult[0].Data.at(12), 20.0f);
    // The live transform reaches selected slices only, so a drag is shown before it is applied.
    // The unselected pass above got the same transform and stayed at y = 0.
    EXPECT_EQ(mult[0].Data.at(13), 5.0f) << "the live transform after the slice's position";

    // The prehatch raster is built in world coordinates and drawn under the
    // live transform only.
    s->ShowPrehatch = true;
    // With the box switched off, the vertices counted below come from the raster.
    s->ShowOutbox = false;
    Tree.Root->UpdatePrehatch(Box(0, 0, 40, 20));
    ASSERT_NE(s->Display.Raster, nullptr);
    rec.Clear();
    Tree.Root->DrawSlices(nullptr);
    EXPECT_GT(rec.Count("glVertex3f"), 0);
    mult = rec.Named("glMultMatrixf");
    // The first matrix is the slice's own, for the layer. The second is for the raster and is the
    // identity, as no live transform was given. Using the slice's matrix there would shift the
    // raster twice, because its coordinates are already placed.
    ASSERT_EQ(mult.size(), 2u);
    EXPECT_EQ(mult[1].Data, std::vector<float>(GLIdentityMatrix, GLIdentityMatrix + 16));
    s->ShowPrehatch = false;
    // Switching the display off is not enough; the next update is what frees the raster.
    Tree.Root->UpdatePrehatch(Box(0, 0, 40, 20));
    EXPECT_EQ(s->Display.Raster, nullptr);

    // Hidden: nothing at all.
    rec.Clear();
    s->Visible = false;
    Tree.Root->DrawSlices(nullptr);
    EXPECT_TRUE(rec.Calls.empty());

    rec.Clear();
    DrawSliceTransformFrame(Box(0, 0, 10, 10));
    const auto sizes = rec.Named("glPointSize");
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].Args[0], 6.0);
    EXPECT_EQ(sizes[1].Args[0], 10.0);
    // The line width is set back to 1, so the frame does not thicken later lines.
    EXPECT_EQ(rec.Named("glLineWidth").back().Args[0], 1.0);
    rec.Clear();
    DrawSliceOutbox(SliceTreeEmptyBox(), 0, true, nullptr);
    // An invalid box draws nothing and does not change any OpenGL state either.
    EXPECT_TRUE(rec.Calls.empty());
    TMMatrix m;
    DrawSliceOutbox(Box(0, 0, 1, 1), 0, true, &m);
    EXPECT_EQ(rec.Count("glMultMatrixf"), 1);
    // The colour passed in is 0, and the true flag overrides it.
    EXPECT_EQ(rec.Named("glColor4f").at(0).Args, (std::vector<double>{1, 0, 0, 1})) << "the red highlight";
}

TEST_F(SliceTreeTest, PrehatchSizeIsAtLeastATenthOfAMillimetre)
{
    // The settings are global, so the old value is put back at the end. The checks use EXPECT,
    // which does not leave the test early and skip that.
    TSettings& s = *GlobalSettings();
    const float old = s.SliceCommanderPrehatchLineCount;
    s.SliceCommanderPrehatchLineCount = 0.01f;
    // The set value of 0.01 is raised to the lower limit; 0.5 lies above the limit and is used as
    // it is.
    EXPECT_FLOAT_EQ(GetPrehatchSize(), 0.1f);
    s.SliceCommanderPrehatchLineCount = 0.5f;
    EXPECT_FLOAT_EQ(GetPrehatchSize(), 0.5f);
    s.SliceCommanderPrehatchLineCount = old;
}

namespace {

// A module tree whose removals fail, as a broken view would.
class TFailingTreeHandler : public TQuarVixModuleTreeHandler {
public:
    void RemoveEntry(TQuarVixTreeEntry* Entry) override
    {
        // Raises before the base class is called, so the entry stays in the view.
        if (Fail)
            throw Exception("the view went away");
        TQuarVixModuleTreeHandler::RemoveEntry(Entry);
    }
    bool Fail = true;
};

// Text and category both have to match, and the whole log is searched, because other warnings may
// lie between.
bool Warned(const std::string& Text)
{
    for (int32_t i = 0; i < GlobalCrashLogger()->GetWarningCount(); ++i)
        if (GlobalCrashLogger()->GetWarning(i)->Text == Text &&
            GlobalCrashLogger()->GetWarning(i)->Category == SLICETREE_WARNING_CATEGORY)
            return true;
    return false;
}

} // namespace

TEST_F(SliceTreeTest, AFailingReleaseIsLoggedAndTheRestIsFreed)
{
    // Creates a logger only if there is none. The log is then cleared, so that a warning from an
    // earlier test cannot satisfy the checks.
    if (GlobalCrashLogger() == nullptr)
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
    GlobalCrashLogger()->ClearWarnings();
    TFailingTreeHandler view;
    TQGS_SliceManagerEntry* e = Square();
    {
        // The tree is local to this block, so its end triggers the releases under test while view,
        // Manager and the logger still exist.
        TQGS_SliceTree tree;
        TQGS_SliceTreeGroup* g = tree.Root->AddGroup("g");
        TQGS_SliceTreeSlice* s = g->AddSlice(e, "s", nullptr);
        Show(*s);
        // The entry belongs to the view and the slice only points to it. When the slice is freed
        // it asks the view to remove the entry, and that call raises.
        s->TreeEntry = view.AddRootEntry(std::make_unique<TQuarVixModuleTreeEntry>(&view, nullptr, false));
        g->TreeEntry = view.AddRootEntry(std::make_unique<TQuarVixModuleTreeEntry>(&view, nullptr, false));
        EXPECT_EQ(e->GetRefCount(), 1);
    }
    // Exceptions leaving a destructor would end the program, so slice and group each turn theirs
    // into a warning and go on.
    EXPECT_TRUE(Warned("OnSliceRemoveCallback"));
    EXPECT_TRUE(Warned("OnSliceGroupRemoveCallback"));
    EXPECT_EQ(Manager.GetCount(), 0) << "the manager reference went all the same";
    view.Fail = false;
}

TEST_F(SliceTreeTest, ReleasingTreeEntriesRemovesThemFromTheirView)
{
    TQuarVixModuleTreeHandler view;
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Square(), "s", nullptr);
    s->TreeEntry = view.AddRootEntry(std::make_unique<TQuarVixModuleTreeEntry>(&view, nullptr, false));
    TQGS_SliceTreeGroup* g = Tree.Root->AddGroup("g");
    EXPECT_EQ(view.GetRootCount(), 1);
    // A move takes the slice's entry away (the section rebuilds it).
    g->MoveSliceHere(s->ID);
    // The pointer must be cleared together with the removal, or it would point to an entry the
    // view has freed.
    EXPECT_EQ(s->TreeEntry, nullptr);
    EXPECT_EQ(view.GetRootCount(), 0);
}

TEST_F(SliceTreeTest, AZScaleBeyondAnyRealStretchBuildsNoLayerStack)
{
    // A damaged project may store any z scale: one that would stretch five
    // layers into billions leaves the slice without layers instead.
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Square(), "s", nullptr);
    // Not a number fails all ordinary comparisons, so a plain check against an upper limit would
    // let it through. That is why it is tried beside the huge and the infinite value.
    for (float zs : {1e9f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(zs);
        s->SetZScale(false, zs);
        EXPECT_EQ(s->GetLayerCount(), 0);
        Show(*s);
        // With no layers there is nothing to show, and SetCurrentZ must neither raise nor load.
        EXPECT_EQ(s->CurrentLayer, nullptr);
    }
    // The refusal does not stick: a usable scale brings the layers back.
    s->SetZScale(false, 3.0f);
    EXPECT_GT(s->GetLayerCount(), 5);
}

TEST_F(SliceTreeTest, LayerInformationOfTheShownLayerAsPlaced)
{
    // Layer i of the test file is a square of side 1 + i; its reader fills
    // the information record when asked to collect it.
    auto file = TestFile({0.1f, 0.2f, 0.3f});
    // Done while the test still has the file, as it is moved into the manager on the next line.
    file->InitLayerInfos();
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Manager.AddSliceFile(std::move(file)), "t", nullptr);
    TOutbox box;
    // Starts at an impossible value to show that GetLayerInfo writes zero when no record was
    // collected.
    double area = -1;
    s->SetCurrentZ(0.2f, false, false, nullptr, nullptr);
    EXPECT_FALSE(s->HasLayerInfo());
    s->GetLayerInfo(0.2f, box, area);
    EXPECT_EQ(area, 0.0);
    EXPECT_EQ(box.Max.x, 0.0f);
    // The height is the one already shown, so the layer has to be read again for its record to be
    // filled; the flags ask for that.
    s->SetCurrentZ(0.2f, true, true, nullptr, nullptr);
    ASSERT_TRUE(s->HasLayerInfo());
    s->Display.Position.SetScale(2.0f);
    s->Display.Position.SetOffset(10, 0);
    s->GetLayerInfo(0.2f, box, area);
    // Height 0.2 is layer 1, a square of side 2 and area 4. Scale 2 makes that 16 and the side 4,
    // so with the offset the box runs from 10 to 14 in x. The position was set after loading, so
    // it is applied when the record is queried.
    EXPECT_DOUBLE_EQ(area, 16.0);
    EXPECT_FLOAT_EQ(box.Min.x, 10.0f);
    EXPECT_FLOAT_EQ(box.Max.x, 14.0f);
    EXPECT_FLOAT_EQ(box.Max.y, 4.0f);
    EXPECT_FALSE(s->IsGroupedFile());
}

namespace {

// Two layers whose reading always fails.
class TBrokenFile : public TQGS_SliceFile {
public:
    TBrokenFile() : TQGS_SliceFile(nullptr, false, nullptr) {}
    int32_t GetLayerCount() override { return 2; }
    void GetOutbox(TOutbox& Box) override { Box = TOutbox{{0, 0, 0.1f, 1}, {1, 1, 0.2f, 1}}; }
    void LoadLayer(int32_t, TQGS_Slice&, bool, const TQGS_Position*, TQGS_CalculationState*) override
    {
        throw Exception("damaged layer");
    }
    float GetLayerZ(int32_t AIndex) override { return 0.1f * static_cast<float>(AIndex + 1); }
    int32_t GetTypeNumber() const override { return 0; }
};

} // namespace

TEST_F(SliceTreeTest, ALayerThatFailsToLoadLeavesNoCurrentLayer)
{
    TQGS_SliceTreeSlice* s = Tree.Root->AddSlice(Manager.AddSliceFile(std::make_unique<TBrokenFile>()), "b", nullptr);
    // Height 0.2 is index 1, the number in the message. The slice replaces the reader's own text
    // with this one.
    EXPECT_EQ(ErrorOf([&] { s->SetCurrentZ(0.2f, false, false, nullptr, nullptr); }), "Error at Loading Layer 1!");
    EXPECT_EQ(s->CurrentLayer, nullptr);
    // Picking after the failed load must find nothing instead of using a half-read layer.
    EXPECT_EQ(s->Pick(0.5f, 0.5f, 1.0f), nullptr);
}
