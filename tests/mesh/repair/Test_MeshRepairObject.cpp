/*
 * Exercises TQGM_MeshRepairObject, which merges the meshes of a container into one working mesh
 * and runs repair commands, selections, picks and drawing on it. Most tests build a small mesh,
 * run commands and compare counts, selection bits or display data with numbers worked out by hand
 * or with a fresh computation. Two rules run through them: a command that throws leaves the
 * working mesh as it was, and display data is rebuilt when it is next read after a change, not
 * while a command is running. Selection bits are indexed by face slot, so they have to stay in
 * step with the mesh's face list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/Unit_ModuleOption_MeshRepair.h"
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "render/Unit_OpenGLRecorder.h"
#include "tests/mesh/model/AdvancedMeshTestUtil.h"
#include "tests/mesh/repair/RepairObjectTestUtil.h"

using meshtest::Tri;
using repairobjecttest::CubeAt;
using repairobjecttest::Message;
using repairobjecttest::OpenCube;
using repairobjecttest::TContainer;

namespace {

// The local container is destroyed on return while the repair object lives on, so the tests work
// on the object's own mesh only.
std::unique_ptr<TQGM_MeshRepairObject> RepairOf(std::unique_ptr<TQGM_BasicMesh> Mesh)
{
    TContainer c;
    c.Add(std::move(Mesh));
    return std::make_unique<TQGM_MeshRepairObject>(c.Container);
}

// The border edges of the working mesh in index order.
std::vector<TMeshEdge*> BorderEdges(TQGM_MeshRepairObject& R)
{
    // An edge with exactly one face is a border edge. Going by index makes the first entry the
    // same on every run, which the tests use as their starting edge.
    std::vector<TMeshEdge*> out;
    TQGM_Mesh_Advanced* m = R.GetMesh();
    for (int32_t i = 0; i < m->GetEdgeCount(); ++i) {
        TMeshEdge* e = m->GetEdge(i);
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) == 1)
            out.push_back(e);
    }
    return out;
}

int32_t SelectedBits(TQGM_MeshRepairObject& R)
{
    // Counts from the bits themselves, as an independent check on GetSelectedFaceCount. Bits on
    // deleted slots are left out.
    int32_t n = 0;
    for (int32_t i = 0; i < R.GetMesh()->GetFaceCount(); ++i)
        n += IsFaceLive(R.GetMesh()->GetFace(i)) && R.GetSelection()->GetBit(static_cast<uint32_t>(i)) ? 1 : 0;
    return n;
}

// A sphere with four separate faces taken out: four holes of three edges
// would be closed as trivial holes, so the holes are two faces wide.
std::unique_ptr<TQGM_BasicMesh> SphereWithHoles()
{
    std::unique_ptr<TQGM_BasicMesh> m = advtest::Sphere(16, 10, 10.0f);
    // Each pair of neighbouring numbers is meant to open one hole of four border edges, so a fill
    // puts two faces into each.
    for (const int32_t f : {40, 41, 100, 101, 160, 161, 220, 221})
        meshtest::MarkFaceDeleted(*m, m->GetFace(f));
    // The mesh manager takes no deleted faces: a dense copy.
    return TQGM_BasicMesh::Clone(*m);
}

// The figures that have to match before and after a failed command. The defaulted comparison
// covers all five, so a field added here is compared as well.
struct TCounts {
    int32_t Faces, Edges, Holes, BadEdges, Shells;
    bool operator==(const TCounts&) const = default;
};

TCounts CountsOf(TQGM_MeshRepairObject& R)
{
    return {R.GetFaceCount(), R.GetEdgeCount(), R.GetHoleCount(), R.GetBadEdgeCount(), R.GetShellCount()};
}

} // namespace

TEST(MeshRepairObject, PartsWithTheirMatricesMakeOneWorkingMesh)
{
    TContainer c;
    c.Add(CubeAt({0, 0, 0}, 1.0f));
    std::unique_ptr<TMMatrix> shift = TMMatrix::CreateTranslationXYZ(10.0f, 0.0f, 0.0f);
    // The same cube a second time, moved by its matrix from 0..1 to 10..11 in x. A matrix that was
    // ignored would leave the box at 1 and put the cubes on top of each other.
    c.Add(CubeAt({0, 0, 0}, 1.0f), shift.get());
    TQGM_MeshRepairObject r(c.Container);
    EXPECT_EQ(r.GetFaceCount(), 24);
    EXPECT_EQ(r.GetShellCount(), 2);
    TOutbox box{};
    ASSERT_TRUE(r.GetBoundingBox(box));
    EXPECT_FLOAT_EQ(box.Min.x, 0.0f);
    EXPECT_FLOAT_EQ(box.Max.x, 11.0f);
    // The working mesh is in scene coordinates: the clone needs no matrix.
    std::unique_ptr<TQGM_BasicMesh> clone = r.CloneMesh();
    TOutbox cloneBox{};
    // Null stands for no matrix, so the box is that of the raw node coordinates.
    clone->GetBoundingBox(nullptr, cloneBox);
    EXPECT_FLOAT_EQ(cloneBox.Max.x, 11.0f);
}

TEST(MeshRepairObject, CubeStatisticsAndOneFlippedFace)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(CubeAt({0, 0, 0}, 1.0f));
    EXPECT_EQ(r->GetBadEdgeCount(), 0);
    EXPECT_EQ(r->GetHoleCount(), 0);
    EXPECT_EQ(r->GetShellCount(), 1);
    EXPECT_EQ(r->GetFlippedFaceCount(), 0);
    // Twelve triangles have 36 sides and each edge is shared by two, which makes 18 edges.
    EXPECT_EQ(r->GetEdgeCount(), 18);

    // Tests write selection bits directly. The commands that act on selected faces pick them up
    // from there.
    r->GetSelection()->SetBit(3, true);
    r->FlipSelectedFaces();
    EXPECT_EQ(r->GetFlippedFaceCount(), 1);
    r->FixFlippedTriangles();
    EXPECT_EQ(r->GetFlippedFaceCount(), 0);
    // A positive volume shows that the fix turned the one odd face back, and not the eleven others
    // to match it.
    EXPECT_NEAR(advtest::Volume(*r->GetMesh()), 1.0, 1e-5);
}

TEST(MeshRepairObject, SharpAndShortEdgeOverlays)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(CubeAt({0, 0, 0}, 1.0f));
    // The twelve cube edges are sharp at 45 degrees; the face diagonals are
    // flat.
    EXPECT_EQ(r->GetEdgesList().Count(), 24);
    // The cube's faces meet at 90 degrees: a limit of 89 keeps all twelve edges and a limit of 91
    // drops them all.
    r->SetEdgeAngle(89.0f);
    EXPECT_EQ(r->GetEdgesList().Count(), 24);
    r->SetEdgeAngle(91.0f);
    EXPECT_EQ(r->GetEdgesList().Count(), 0);
    r->SetShowEdges(false);
    // At 10 degrees the twelve edges would count again, so the empty list comes from the overlay
    // being off.
    r->SetEdgeAngle(10.0f);
    EXPECT_EQ(r->GetEdgesList().Count(), 0);
    r->SetShowBadFaces(true);
    EXPECT_EQ(r->GetBadFacesList().Count(), 0);

    // Every edge of a cube of 0.0005 is below the 0.001 threshold.
    std::unique_ptr<TQGM_MeshRepairObject> tiny = RepairOf(CubeAt({0, 0, 0}, 0.0005f));
    tiny->SetShowBadFaces(true);
    // The longest edges are the face diagonals, 0.0005 times the root of 2, about 0.00071 and
    // still below the threshold. All 18 edges are listed, with two points each.
    EXPECT_EQ(tiny->GetBadFacesList().Count(), 2 * 18);
}

TEST(MeshRepairObject, BorderOverlayCountsOnlyWhileOn)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(OpenCube());
    r->SetShowBadEdges(true);
    EXPECT_EQ(r->GetBadEdgeCount(), 4);
    EXPECT_EQ(r->GetHoleCount(), 1);
    r->SetShowBadEdges(false);
    // The mesh still has its hole; the count is zero because it comes from the overlay, and
    // MeshChanged must not switch that back on.
    EXPECT_EQ(r->GetBadEdgeCount(), 0);
    r->MeshChanged();
    EXPECT_EQ(r->GetBadEdgeCount(), 0);
}

TEST(MeshRepairObject, ConnectBorderEdges)
{
    // Both nodes shared: nothing.
    {
        std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(OpenCube());
        TMeshEdge* a = BorderEdges(*r)[0];
        EXPECT_FALSE(r->ConnectBorderEdges(a, a));
        EXPECT_EQ(r->GetFaceCount(), 10);
    }
    // One shared node: one face, and the rest of the hole is a triangle.
    {
        std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(OpenCube());
        std::vector<TMeshEdge*> b = BorderEdges(*r);
        TMeshEdge* a = b[0];
        TMeshEdge* next = nullptr;
        // The square hole has two edges that touch the first one. The loop keeps the last it
        // finds, and either will do.
        for (TMeshEdge* e : b)
            if (e != a && (e->Node1 == a->Node1 || e->Node1 == a->Node2 || e->Node2 == a->Node1 ||
                           e->Node2 == a->Node2))
                next = e;
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(r->ConnectBorderEdges(a, next));
        EXPECT_EQ(r->GetFaceCount(), 11);
        // The new face uses up two of the four border edges and brings one new one: 4 - 2 + 1 = 3.
        EXPECT_EQ(r->GetBadEdgeCount(), 3);
        EXPECT_EQ(r->GetFlippedFaceCount(), 0);
    }
    // Opposite edges: two faces close the hole, oriented like the rest.
    {
        std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(OpenCube());
        std::vector<TMeshEdge*> b = BorderEdges(*r);
        TMeshEdge* a = b[0];
        TMeshEdge* opposite = nullptr;
        // In a loop of four edges exactly one has no node in common with the first, so the search
        // has a single answer.
        for (TMeshEdge* e : b)
            if (e->Node1 != a->Node1 && e->Node1 != a->Node2 && e->Node2 != a->Node1 && e->Node2 != a->Node2)
                opposite = e;
        ASSERT_NE(opposite, nullptr);
        EXPECT_TRUE(r->ConnectBorderEdges(a, opposite));
        EXPECT_EQ(r->GetFaceCount(), 12);
        EXPECT_EQ(r->GetBadEdgeCount(), 0);
        EXPECT_EQ(r->GetHoleCount(), 0);
        EXPECT_EQ(r->GetFlippedFaceCount(), 0);
        // The volume comes out as 1 only if both new faces are oriented like the rest of the cube.
        EXPECT_NEAR(advtest::Volume(*r->GetMesh()), 1.0, 1e-5);
    }
}

TEST(MeshRepairObject, ShrinkOfAFullSelectionDropsTheBorderRing)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(meshtest::Grid(6));
    r->SelectAll();
    int32_t withBorder = 0;
    // Counted from the mesh, so the test does not depend on which way the grid's squares are
    // divided.
    for (int32_t i = 0; i < r->GetMesh()->GetFaceCount(); ++i)
        withBorder += CountBorderEdges(r->GetMesh()->GetFace(i)) > 0 ? 1 : 0;
    r->ShrinkSelection();
    // The grid has 6 * 6 * 2 = 72 faces. Shrinking drops just those with a side on the border,
    // although they have no unselected neighbour.
    EXPECT_EQ(SelectedBits(*r), 72 - withBorder);
    for (int32_t i = 0; i < r->GetMesh()->GetFaceCount(); ++i)
        EXPECT_EQ(r->GetSelection()->GetBit(static_cast<uint32_t>(i)),
                  CountBorderEdges(r->GetMesh()->GetFace(i)) == 0)
            << i;
    EXPECT_EQ(r->GetSelectedFaceCount(), 72 - withBorder);
    // A single step has to reach all the border faces again, including those in the corners.
    r->ExpandSelection();
    EXPECT_EQ(SelectedBits(*r), 72);
}

TEST(MeshRepairObject, ToggleDragKeepsTheFirstDecision)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(meshtest::Grid(4));
    // The rays point straight down. Their x and y are chosen so that they miss the grid lines and
    // both possible diagonals of a square, which leaves no doubt about the face hit.
    auto rayAt = [](float X, float Y) {
        std::unique_ptr<TMRay> ray = TMRay::Create();
        ray->Origin = TMVector::CreateXYZ(X, Y, 5.0f);
        ray->Direction = TMVector::CreateXYZ(0.0f, 0.0f, -1.0f);
        return ray;
    };
    bool selected = false;
    TMeshFace* second = r->PickFace(*rayAt(1.7f, 0.2f), selected);
    ASSERT_NE(second, nullptr);
    r->GetSelection()->SetBit(static_cast<uint32_t>(second->Index), true);
    // A drag starts with mode 2, meaning undecided. The first face was not selected, so it gets
    // selected and the mode becomes 0, which from then on means selecting.
    uint8_t mode = 2;
    EXPECT_TRUE(r->SelectFaceAt(*rayAt(0.7f, 0.2f), mode, false));
    EXPECT_EQ(mode, 0);
    // The second face is selected already. A plain toggle would clear it, but the drag has settled
    // on selecting, so nothing changes and the call returns false.
    EXPECT_FALSE(r->SelectFaceAt(*rayAt(1.7f, 0.2f), mode, false));
    EXPECT_TRUE(r->GetSelection()->GetBit(static_cast<uint32_t>(second->Index)));
    EXPECT_EQ(SelectedBits(*r), 2);
}

TEST(MeshRepairObject, CloseHoleOfThreeEdgesAddsOneFace)
{
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.erase(t.begin());
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(meshtest::MeshOf(meshtest::CubeCorners(), t));
    ASSERT_EQ(r->GetHoleCount(), 1);
    r->CloseHole(BorderEdges(*r)[0], nullptr);
    EXPECT_EQ(r->GetFaceCount(), 12);
    EXPECT_EQ(r->GetHoleCount(), 0);
    // A loop of three edges is closed with a single face that is not selected, unlike the patch of
    // a larger loop.
    EXPECT_EQ(SelectedBits(*r), 0);
}

// Select all and invert act on the faces there are: a face that a later
// hole fill puts where a deleted one was is not selected by them.
TEST(MeshRepairObject, SelectAllAndInvertLeaveOutFacesMadeLater)
{
    for (const bool invert : {false, true}) {
        std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(meshtest::MeshOf(meshtest::CubeCorners(), meshtest::CubeTriangles()));
        // Deleting face 0 leaves an empty slot. If select all or invert set the bit of that slot,
        // the face that fills it later would turn up as selected.
        r->GetSelection()->SetBit(0, true);
        r->DeleteSelectedFaces();
        ASSERT_EQ(r->GetFaceCount(), 11) << invert;
        ASSERT_EQ(r->GetHoleCount(), 1) << invert;
        // Inverting an empty selection has to give the same result as selecting all, so both ways
        // share the checks below.
        if (invert) {
            r->SelectNone();
            r->InvertSelection();
        } else
            r->SelectAll();
        EXPECT_EQ(SelectedBits(*r), 11) << invert;
        r->CloseHole(BorderEdges(*r)[0], nullptr);
        ASSERT_EQ(r->GetFaceCount(), 12) << invert;
        EXPECT_EQ(SelectedBits(*r), 11) << invert;
        EXPECT_EQ(r->GetSelectedFaceCount(), 11) << invert;
    }
}

TEST(MeshRepairObject, CloseHoleOfALargerLoopSelectsThePatch)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(SphereWithHoles());
    const int32_t faces = r->GetFaceCount();
    ASSERT_EQ(r->GetHoleCount(), 4);
    r->CloseHole(BorderEdges(*r)[0], nullptr);
    EXPECT_EQ(r->GetHoleCount(), 3);
    // The loop has four edges, so two faces are added, and exactly these two are selected
    // afterwards.
    EXPECT_EQ(r->GetFaceCount(), faces + 2);
    EXPECT_EQ(SelectedBits(*r), 2);
}

// A failed command leaves the working mesh as it was before the command.
TEST(MeshRepairObject, FailedCommandsKeepTheWorkingMesh)
{
    struct TCase {
        const char* Name;
        std::function<void(TQGM_MeshRepairObject&, TProgressHandler&)> Run;
    } cases[] = {
        {"close all holes", [](TQGM_MeshRepairObject& R, TProgressHandler& P) { R.CloseAllHoles(&P); }},
        {"stitch", [](TQGM_MeshRepairObject& R, TProgressHandler& P) { R.Stitch(false, true, 0.5f, &P); }},
    };
    // A plain mesh is kept as its records, a coloured one as a whole copy.
    using TColours = TQGM_MeshInformation_ColoredFaces;
    auto colours = [](TQGM_MeshRepairObject& R) {
        std::vector<uint32_t> out;
        // The cast gives null when the mesh has no colour channel, and the result then stays
        // empty.
        auto* channel = dynamic_cast<TColours*>(R.GetMesh()->GetInformation(MeshInformationClassOf<TColours>()));
        for (int32_t i = 0; channel != nullptr && i < R.GetMesh()->GetFaceCount(); ++i)
            out.push_back(channel->GetInfo(i)->Color);
        return out;
    };
    for (bool coloured : {false, true})
        for (TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (coloured ? ", coloured" : ""));
            std::unique_ptr<TQGM_BasicMesh> sphere = SphereWithHoles();
            if (coloured) {
                auto channel = std::make_unique<TColours>(sphere->GetFaceCount());
                // Each face gets its own colour, so a restore that mixed up the order of the faces
                // would show.
                for (int32_t i = 0; i < sphere->GetFaceCount(); ++i)
                    channel->GetInfo(i)->Color = 0x00010203u * static_cast<uint32_t>(i);
                sphere->AddInformation(std::move(channel));
            }
            std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(std::move(sphere));
            r->GetSelection()->SetBit(5, true);
            // The bit was set behind the object's back, so it is told to bring its counts up to
            // date before they are recorded.
            r->MeshChanged();
            const TCounts before = CountsOf(*r);
            TMeshDigest hashBefore{};
            r->GetMesh()->GetHash(hashBefore);
            const std::vector<uint32_t> coloursBefore = colours(*r);
            // Makes sure the later comparison is not between two empty lists when the mesh is
            // meant to be coloured.
            EXPECT_EQ(coloursBefore.empty(), !coloured);
            // Throws from inside the command once it reports half way, when the working mesh may
            // already have been changed.
            TProgressHandler progress([](int32_t Percent, const std::string&) {
                if (Percent >= 50)
                    throw Exception("stopped at half");
            });
            EXPECT_EQ(Message([&] { c.Run(*r, progress); }), "stopped at half");
            EXPECT_EQ(CountsOf(*r), before);
            TMeshDigest hashAfter{};
            r->GetMesh()->GetHash(hashAfter);
            // The counts alone could agree by chance, so the digest is compared as well.
            EXPECT_EQ(hashAfter, hashBefore);
            EXPECT_EQ(colours(*r), coloursBefore);
            EXPECT_EQ(SelectedBits(*r), 1);
            EXPECT_EQ(r->GetSelectedFaceCount(), 1);
            EXPECT_EQ(advtest::CheckConsistency(*r->GetMesh()), "");
        }
}

TEST(MeshRepairObject, DrawingDataIsBuiltWhenReadAndFollowsEveryChange)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(SphereWithHoles());
    // Every edge of the coarse sphere counts as sharp.
    r->SetEdgeAngle(5.0f);
    // Three commands with no read between them.
    r->SelectAll();
    r->CloseAllHoles(nullptr);
    r->FixFlippedTriangles();
    TQGM_Mesh_Advanced* m = r->GetMesh();
    // The tag is a scratch field on the mesh's own edges. A value set here shows whether building
    // the display data writes to it.
    for (int32_t i = 0; i < m->GetEdgeCount(); ++i)
        m->GetEdge(i)->Tag = 7;
    // Compares the object's surface with one built from the same mesh on the spot. An ASSERT in
    // here leaves only the lambda, so the rest of the test still runs after a mismatch.
    auto check = [&](const char* When) {
        TQGM_AdvancedSurface fresh(*r->GetMesh(), TQGM_MeshRepairObject::SurfacePartSize, true);
        TQGM_AdvancedSurface* s = r->GetSurface();
        ASSERT_NE(s, nullptr) << When;
        ASSERT_EQ(s->PartCount(), fresh.PartCount()) << When;
        int32_t drawn = 0;
        for (int32_t k = 0; k < s->PartCount(); ++k) {
            EXPECT_EQ(s->GetPart(k)->Triangles, fresh.GetPart(k)->Triangles) << When;
            EXPECT_EQ(s->GetPart(k)->FaceSlots, fresh.GetPart(k)->FaceSlots) << When;
            drawn += s->GetPart(k)->FaceCount;
        }
        // Adds up the faces of all parts, so a face left out or drawn twice would show.
        EXPECT_EQ(drawn, r->GetFaceCount()) << When;
    };
    check("after three commands");
    // The selection, grown over the new faces, on the new surface.
    EXPECT_EQ(r->GetSelectedFaceCount(), SelectedBits(*r));
    EXPECT_GT(SelectedBits(*r), 0);
    EXPECT_EQ(r->GetBadEdgeCount(), 0);
    EXPECT_GT(r->GetEdgesList().Count(), 0);
    EXPECT_EQ(r->GetBadFacesList().Count(), 0);
    // Reading left the mesh's own tags alone.
    for (int32_t i = 0; i < m->GetEdgeCount(); ++i)
        ASSERT_EQ(m->GetEdge(i)->Tag, 7) << i;

    // A change after a read shows at the next read.
    r->SelectNone();
    r->GetSelection()->SetBit(0, true);
    r->DeleteSelectedFaces();
    check("after deleting a face");
    // One deleted triangle in a closed mesh opens a loop of three edges.
    EXPECT_EQ(r->GetBadEdgeCount(), 3);
    EXPECT_EQ(r->GetSelectedFaceCount(), 0);
    r->SetShowBadEdges(false);
    EXPECT_EQ(r->GetBadEdgeCount(), 0);
    r->SetShowBadEdges(true);
    EXPECT_EQ(r->GetBadEdgeCount(), 3);
}

TEST(MeshRepairObject, ReadsWhileACommandRunsShowTheDataFromBefore)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(SphereWithHoles());
    TQGM_AdvancedSurface* before = r->GetSurface();
    const int32_t border = r->GetBadEdgeCount();
    ASSERT_GT(border, 0);
    // The view repaints from the progress of hole filling: it must not
    // build from the half-filled mesh.
    int32_t reads = 0;
    TProgressHandler progress([&](int32_t, const std::string&) {
        ++reads;
        // The pointer has to stay the same for the whole command: the old surface is handed out
        // even though it is out of date.
        EXPECT_EQ(r->GetSurface(), before);
        EXPECT_EQ(r->GetBadEdgeCount(), border);
    });
    // Set back so that only calls made during the hole filling are counted.
    reads = 0;
    // Out of date from here on.
    r->FixFlippedTriangles();
    r->CloseAllHoles(&progress);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(r->GetBadEdgeCount(), 0);
    EXPECT_EQ(r->GetHoleCount(), 0);
}

TEST(MeshRepairObject, ACommandsCopyIsReusedUntilTheSurfaceIsRead)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(SphereWithHoles());
    EXPECT_FALSE(r->HasSpareCopy());
    // Too small a tolerance to close anything, but it succeeds.
    r->Stitch(false, true, 0.0001f, nullptr);
    EXPECT_TRUE(r->HasSpareCopy());
    const TCounts before = CountsOf(*r);
    ASSERT_EQ(before.Holes, 4);
    // The next command's copy goes into the same memory and still brings
    // the mesh back.
    TProgressHandler progress([](int32_t Percent, const std::string&) {
        if (Percent >= 50)
            throw Exception("stopped at half");
    });
    EXPECT_EQ(Message([&] { r->CloseAllHoles(&progress); }), "stopped at half");
    EXPECT_EQ(CountsOf(*r), before);
    EXPECT_EQ(advtest::CheckConsistency(*r->GetMesh()), "");
    // The failed command used its copy to bring the mesh back, so none is left to reuse.
    EXPECT_FALSE(r->HasSpareCopy());
    r->CloseAllHoles(nullptr);
    EXPECT_EQ(r->GetHoleCount(), 0);
    // Reading the hole count does not give up the copy; reading the surface below does.
    EXPECT_TRUE(r->HasSpareCopy());
    EXPECT_NE(r->GetSurface(), nullptr);
    EXPECT_FALSE(r->HasSpareCopy());
    // Hole filling on a closed mesh has nothing to undo: no copy.
    r->CloseAllHoles(nullptr);
    EXPECT_FALSE(r->HasSpareCopy());
}

TEST(MeshRepairObject, FailedDegenerateRemovalKeepsTheWorkingMesh)
{
    // 500 m out the 0.0001 grid has no room for the part.
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(CubeAt({500000.0f, 0.0f, 0.0f}, 10.0f));
    // With a face deleted first, the mesh to be kept is neither closed nor free of empty slots,
    // which asks more of the restore than a fresh cube would.
    r->GetSelection()->SetBit(2, true);
    r->DeleteSelectedFaces();
    const TCounts before = CountsOf(*r);
    ASSERT_EQ(before.Faces, 11);
    // 500000 divided by 0.0001 is 5,000,000,000 grid steps from the origin, so the command has to
    // refuse before it replaces anything.
    EXPECT_EQ(Message([&] { r->RemoveDegeneratedFaces(0.0001f); }), "coordinate out of range");
    EXPECT_EQ(CountsOf(*r), before);
    EXPECT_NE(r->GetSurface(), nullptr);
    // Bits are read by face index, so after a failure the selection must still cover all slots of
    // the mesh.
    EXPECT_GE(r->GetSelection()->Size(), static_cast<uint64_t>(r->GetMesh()->GetFaceCount()));
}

TEST(MeshRepairObject, DegenerateRemovalReplacesTheWorkingMesh)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(CubeAt({0, 0, 0}, 10.0f));
    r->RemoveDegeneratedFaces(0.0001f);
    EXPECT_GT(r->GetFaceCount(), 12);
    EXPECT_EQ(r->GetBadEdgeCount(), 0);
    EXPECT_EQ(r->GetShellCount(), 1);
    // The face count may grow, but the result must still enclose the 10 * 10 * 10 cube in one
    // closed shell.
    EXPECT_NEAR(advtest::Volume(*r->GetMesh()), 1000.0, 0.5);
}

TEST(MeshRepairObject, LongEdgeSplitRefusesAHugeBox)
{
    std::unique_ptr<TQGM_MeshRepairObject> r =
        RepairOf(meshtest::MeshOf({{0, 0, 0}, {1e30f, 0, 0}, {0, 1e30f, 0}}, {{0, 1, 2}}));
    // Splitting edges of 1e30 down to length 1 could never finish, so the command raises an error
    // up front and the single triangle stays.
    EXPECT_EQ(Message([&] { r->SplitLongEdges(false, 1.0f); }), "too many faces from long edge split");
    EXPECT_EQ(r->GetFaceCount(), 1);
    std::unique_ptr<TQGM_MeshRepairObject> fine = RepairOf(CubeAt({0, 0, 0}, 4.0f));
    fine->SplitLongEdges(false, 1.0f);
    EXPECT_GT(fine->GetFaceCount(), 12);
    // A successful split leaves all faces selected, new and old.
    EXPECT_EQ(SelectedBits(*fine), fine->GetFaceCount());
}

TEST(MeshRepairObject, ExtractSelectionMakesAMeshOfTheSelectedFaces)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(CubeAt({0, 0, 0}, 1.0f));
    r->GetSelection()->SetBit(0, true);
    r->GetSelection()->SetBit(1, true);
    std::unique_ptr<TQGM_BasicMesh> part = r->ExtractSelection(true);
    EXPECT_EQ(part->GetFaceCount(), 2);
    // Two separate triangles would have six nodes. Four show that the shared edge is kept as one
    // in the extracted mesh.
    EXPECT_EQ(part->GetNodeCount(), 4);
    // The argument true also takes the faces out of the working mesh, which leaves one square
    // hole.
    EXPECT_EQ(r->GetFaceCount(), 10);
    EXPECT_EQ(r->GetHoleCount(), 1);
}

TEST(MeshRepairOption, XMLHoldsOnlyTheBaseData)
{
    RegisterMeshRepairOptionClass();
    // The second call is deliberate: registering the class twice must do no harm.
    RegisterMeshRepairOptionClass();
    ASSERT_NE(GlobalModuleOptionRegistrator().FindOptionClass(MODULEOPTION_TYPE_MESHREPAIR), nullptr);
    TContainer c;
    c.Add(CubeAt({0, 0, 0}, 1.0f));
    TModuleOptionHandler handler;
    TModuleOption* o = handler.AddOption(TModuleOption_MeshRepair::OptionClass(), c.Container);
    auto* repair = dynamic_cast<TModuleOption_MeshRepair*>(o);
    ASSERT_NE(repair, nullptr);
    repair->GetRepairObject()->SelectAll();
    // The working mesh is emptied while the container keeps the cube, so the file can be told
    // apart from a dump of the working mesh.
    repair->GetRepairObject()->DeleteSelectedFaces();
    ASSERT_EQ(repair->GetRepairObject()->GetFaceCount(), 0);

    TXMLNode n("option");
    o->SaveToXML(n, nullptr);
    // Exactly two children are allowed. Anything further would mean that state of the repair
    // object had got into the file.
    ASSERT_EQ(n.GetChildCount(), 2);
    EXPECT_EQ(n.GetChild(0)->Name, "uuid");
    EXPECT_EQ(n.GetChild(1)->Name, "meshcontainer");

    TXMLNode part("part");
    handler.SaveToXML(part, nullptr);
    TModuleOptionHandler loaded;
    loaded.LoadFromXML(part, nullptr, nullptr);
    ASSERT_EQ(loaded.GetOptionCount(), 1);
    auto* back = dynamic_cast<TModuleOption_MeshRepair*>(loaded.GetOption(0));
    ASSERT_NE(back, nullptr);
    // The identity survives the round trip even though the repair object is made anew.
    EXPECT_TRUE(back->GetUUID().IsEqual(o->GetUUID()));
    ASSERT_NE(back->GetRepairObject(), nullptr);
    // Rebuilt from the stored meshes: the deletion is gone, nothing selected.
    EXPECT_EQ(back->GetRepairObject()->GetFaceCount(), 12);
    EXPECT_EQ(back->GetRepairObject()->GetSelectedFaceCount(), 0);
}

TEST(MeshRepairObject, DrawingOrderWidthsAndOffsets)
{
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(OpenCube());
    r->SetShowBadEdges(true);
    r->ShowTriangleMesh = true;
    // The recorder has to exist before Draw so that the GL calls end up in it.
    TOpenGLRecorder rec;
    r->Draw(false);
    const std::vector<TGLRecordedCall> offsets = rec.Named("glPolygonOffset");
    ASSERT_EQ(offsets.size(), 2u);
    // The two offsets differ in their units, 3 and then 2, so the two filled passes lie at
    // different depths.
    EXPECT_EQ(offsets[0].Args, (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(offsets[1].Args, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(rec.Count("glPushMatrix"), 1);
    EXPECT_EQ(rec.Count("glPopMatrix"), 1);
    // Border edges as lines, the surface's two passes, the wireframe, and
    // the sharp edges with width 2 then back to 1.
    std::vector<double> widths;
    for (const TGLRecordedCall& c : rec.Named("glLineWidth"))
        widths.push_back(c.Args[0]);
    // The list ends with 1, so the wider lines do not carry over into whatever is drawn next.
    EXPECT_EQ(widths, (std::vector<double>{1.0, 1.0, 1.0, 2.0, 1.0}));
    EXPECT_FALSE(rec.Enabled.count(GL_POLYGON_OFFSET_FILL));

    rec.Clear();
    r->DrawErrorOverlay(true);
    std::vector<double> sizes;
    for (const TGLRecordedCall& c : rec.Named("glPointSize"))
        sizes.push_back(c.Args[0]);
    // The point size is raised to 10 for the overlay and put back to 1 afterwards.
    EXPECT_EQ(sizes, (std::vector<double>{10.0, 1.0}));
    EXPECT_EQ(rec.Count("glLineStipple"), 0);
    rec.Clear();
    r->DrawErrorOverlay(false);
    ASSERT_EQ(rec.Count("glLineStipple"), 1);
    // The pattern 0x5555 switches every other bit on, and the factor 4 stretches each bit, which
    // gives dashes of four pixels with gaps of four.
    EXPECT_EQ(rec.Named("glLineStipple")[0].Args, (std::vector<double>{4.0, double(0x5555)}));
    EXPECT_FALSE(rec.Enabled.count(GL_LINE_STIPPLE));
    // With the border edges hidden nothing is dashed, and no stipple is
    // left on for the next frame's lines.
    r->SetShowBadEdges(false);
    r->SetShowBadFaces(true);
    rec.Clear();
    r->DrawErrorOverlay(false);
    EXPECT_EQ(rec.Count("glLineStipple"), 0);
    EXPECT_FALSE(rec.Enabled.count(GL_LINE_STIPPLE));
}

namespace {

// Shell selections on three separate cubes of 1, 8 and 27 mm³, the middle
// one turned inside out.
TEST(MeshRepairObject, ShellsAreSelectedByVolumeAndByInsideOutOrientation)
{
    TContainer c;
    c.Add(CubeAt({0, 0, 0}, 1.0f));
    c.Add(CubeAt({10, 0, 0}, 2.0f));
    c.Add(CubeAt({20, 0, 0}, 3.0f));
    TQGM_MeshRepairObject r(c.Container);
    ASSERT_EQ(r.GetShellCount(), 3);
    TQGM_Mesh_Advanced* m = r.GetMesh();
    // Takes the smallest x of each selected face. The cubes lie at 10 to 12 and 20 to 23, so this
    // value tells which cube a face belongs to.
    auto selectedCorners = [&] {
        std::vector<float> xs;
        for (int32_t i = 0; i < m->GetFaceCount(); ++i) {
            const TMeshFace* f = m->GetFace(i);
            if (IsFaceLive(f) && r.GetSelection()->GetBit(static_cast<uint32_t>(i))) {
                TMeshNode *a, *b, *d;
                GetFaceNodes(f, a, b, d);
                xs.push_back(std::min({a->X, b->X, d->X}));
            }
        }
        return xs;
    };
    // The upper limit comes first: volumes from 5 to 10 match the cube of 8 but not those of 1 and
    // 27.
    r.SelectShellsByVolume(true, 10.0f, 5.0f);
    std::vector<float> xs = selectedCorners();
    ASSERT_EQ(xs.size(), 12u);
    for (float x : xs)
        EXPECT_GE(x, 10.0f);
    for (float x : xs)
        EXPECT_LE(x, 12.0f);
    // A second range adds the largest cube; false takes the middle one out.
    r.SelectShellsByVolume(true, 30.0f, 26.0f);
    // The call adds to the selection and does not replace it: 12 faces of the middle cube and 12
    // of the largest.
    EXPECT_EQ(SelectedBits(r), 24);
    r.SelectShellsByVolume(false, 10.0f, 5.0f);
    xs = selectedCorners();
    ASSERT_EQ(xs.size(), 12u);
    for (float x : xs)
        EXPECT_GE(x, 20.0f);

    r.SelectNone();
    r.SelectShellsByVolume(true, 10.0f, 5.0f);
    // Turning the middle cube inside out makes its signed volume -8, so it is the only shell that
    // SelectNegativeShells may find.
    r.FlipSelectedFaces();
    r.SelectNone();
    r.SelectNegativeShells();
    xs = selectedCorners();
    ASSERT_EQ(xs.size(), 12u);
    for (float x : xs) {
        EXPECT_GE(x, 10.0f);
        EXPECT_LE(x, 12.0f);
    }
}

} // namespace

// Picks test only the faces of runs whose box the ray's line passes near; the
// answer is the face and distance of the mesh's own full scan, for rays from
// above and below, slanted, grazing, starting inside the sphere, and missing.
TEST(MeshRepairObject, PicksAnswerAsTheFullScanOfTheMesh)
{
    TContainer c;
    c.Add(meshtest::Grid(40));
    c.Add(advtest::Sphere(48, 24, 6.0f, {20.0f, 20.0f, 3.0f}));
    TQGM_MeshRepairObject r(c.Container);
    TQGM_Mesh_Advanced* m = r.GetMesh();
    // With a mesh of only a few runs, nearly all faces would be tested anyway and skipping by box
    // would hardly be put to use.
    ASSERT_GT(m->GetFaceCount(), 10 * TQGM_MeshRepairObject::PickBlockFaces);
    struct TCase {
        TVector3f Origin, Direction;
    };
    // The grazing ray sinks by 0.00001 per unit and would reach z = 0 only at x = 95, past the
    // grid's end at 40; it also passes 7.5 from the sphere's axis, more than the radius of 6. The
    // far ray reaches (10, 10, 0) at parameter 1, where the large coordinates strain float
    // precision.
    const std::vector<TCase> cases = {
        {{20.3f, 20.1f, 50.0f}, {0.0f, 0.0f, -1.0f}},      // sphere top over the grid
        {{20.3f, 20.1f, -50.0f}, {0.0f, 0.0f, 1.0f}},      // from below: the grid first
        {{3.25f, 37.6f, 10.0f}, {0.1f, -0.05f, -1.0f}},    // slanted onto the grid only
        {{-5.0f, 12.5f, 0.001f}, {1.0f, 0.0f, -1e-5f}},     // grazing past the grid
        {{20.0f, 20.0f, 3.0f}, {0.3f, 0.7f, 0.2f}},        // from the sphere's centre
        {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}},          // in the grid's plane
        {{100.0f, 100.0f, 100.0f}, {0.0f, 0.0f, 1.0f}},    // misses everything
        {{1e6f, -3e5f, 2e5f}, {-999990.0f, 300010.0f, -2e5f}}, // from far away onto (10, 10)
    };
    int32_t hits = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::unique_ptr<TMRay> ray = TMRay::Create();
        ray->Origin = TMVector::CreateXYZ(cases[i].Origin.x, cases[i].Origin.y, cases[i].Origin.z);
        ray->Direction = TMVector::CreateXYZ(cases[i].Direction.x, cases[i].Direction.y, cases[i].Direction.z);
        double distance = 0.0;
        TMeshNode* corner = nullptr;
        TMeshFace* expected = m->PickFace(*ray, distance, corner, false, nullptr);
        // Starts as true so that the check below shows PickFace writing the answer even when
        // nothing is hit.
        bool selected = true;
        EXPECT_EQ(r.PickFace(*ray, selected), expected) << "ray " << i;
        EXPECT_FALSE(selected);
        r.SetFaceSplitMode(true);
        r.SetFaceSplitPoint(*ray, 0.0f);
        EXPECT_EQ(r.SplitFace, expected) << "ray " << i;
        if (expected) {
            ++hits;
            // The distance is rounded to float before the point is taken. The split point has to
            // match to the last bit, not just closely.
            const TVector3f p = ray->GetPoint(static_cast<float>(distance));
            EXPECT_EQ(r.SplitPoint.x, p.x);
            EXPECT_EQ(r.SplitPoint.y, p.y);
            EXPECT_EQ(r.SplitPoint.z, p.z);
        }
    }
    // Keeps the test from passing on null results alone: five of the eight rays have to hit.
    EXPECT_EQ(hits, 5);

    // Faces deleted after the boxes were made, then a change: the pick
    // follows the mesh.
    std::unique_ptr<TMRay> down = TMRay::Create();
    down->Origin = TMVector::CreateXYZ(20.3f, 20.1f, 50.0f);
    down->Direction = TMVector::CreateXYZ(0.0f, 0.0f, -1.0f);
    bool selected = false;
    TMeshFace* top = r.PickFace(*down, selected);
    ASSERT_NE(top, nullptr);
    r.GetSelection()->SetBit(static_cast<uint32_t>(top->Index), true);
    r.DeleteSelectedFaces();
    double distance = 0.0;
    TMeshNode* corner = nullptr;
    TMeshFace* expected = r.GetMesh()->PickFace(*down, distance, corner, false, nullptr);
    // Below the deleted face the ray still meets the grid, so there is a next face to find.
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(r.PickFace(*down, selected), expected);
}

// From ParallelDisplayFaces on, MeshChanged builds the surface and the lists
// on threads and reuses the old surface's storage: the result is what a
// fresh build of the same mesh gives, before and after an edit.
TEST(MeshRepairObject, ALargeMeshGetsTheSameDisplayDataAsAFreshBuild)
{
    std::unique_ptr<TQGM_BasicMesh> grid = meshtest::Grid(160);
    // A fold of 63 degrees along x = 80, so the sharp-edge list is not
    // empty.
    for (int32_t i = 0; i < grid->GetNodeCount(); ++i) {
        // Beyond x = 80 the grid climbs by 2 for each unit, and the arctangent of 2 is 63.4
        // degrees. The nodes at 80 itself stay flat and form the crease.
        TMeshNode* n = grid->GetNode(i);
        if (n->X > 80.0f)
            n->Z = 2.0f * (n->X - 80.0f);
    }
    std::unique_ptr<TQGM_MeshRepairObject> r = RepairOf(std::move(grid));
    // Below this size the threaded way would not be taken and the test would prove nothing about
    // it.
    ASSERT_GE(r->GetMesh()->GetFaceCount(), TQGM_MeshRepairObject::ParallelDisplayFaces);
    // The parameter hides the helper function of the same name; here it is the number of border
    // edges expected.
    auto check = [&](const char* When, int32_t BorderEdges) {
        TQGM_AdvancedSurface fresh(*r->GetMesh(), TQGM_MeshRepairObject::SurfacePartSize, true);
        TQGM_AdvancedSurface* s = r->GetSurface();
        ASSERT_NE(s, nullptr) << When;
        ASSERT_EQ(s->PartCount(), fresh.PartCount()) << When;
        for (int32_t k = 0; k < s->PartCount(); ++k) {
            const TQGM_AdvancedSurfacePart& a = *s->GetPart(k);
            const TQGM_AdvancedSurfacePart& b = *fresh.GetPart(k);
            EXPECT_EQ(a.FaceCount, b.FaceCount) << When << " part " << k;
            EXPECT_EQ(a.EdgeCount, b.EdgeCount) << When << " part " << k;
            EXPECT_EQ(a.FirstFace, b.FirstFace) << When << " part " << k;
            EXPECT_EQ(a.FaceSlots, b.FaceSlots) << When << " part " << k;
            EXPECT_EQ(a.Triangles, b.Triangles) << When << " part " << k;
            EXPECT_EQ(a.Edges, b.Edges) << When << " part " << k;
            ASSERT_EQ(a.Vertices.size(), b.Vertices.size()) << When << " part " << k;
            // Compared byte by byte, which is stricter than comparing floats: 0 and -0 differ
            // here. All bytes of a vertex therefore have to be set the same way in both builds.
            for (size_t v = 0; v < a.Vertices.size(); ++v)
                ASSERT_EQ(std::memcmp(&a.Vertices[v], &b.Vertices[v], sizeof(TQGM_AdvancedSurfaceVertex)), 0)
                    << When << " part " << k << " vertex " << v;
        }
        // The fold's 160 edges; no short edge.
        EXPECT_EQ(r->GetBadEdgesList().Count(), 2 * BorderEdges) << When;
        EXPECT_EQ(r->GetEdgesList().Count(), 2 * 160) << When;
        EXPECT_EQ(r->GetBadFacesList().Count(), 0) << When;
    };
    check("built", 4 * 160);
    // Deleting two squares inside the grid leaves a hole of six border
    // edges.
    for (const uint32_t f : {2u * 161u + 2u, 2u * 161u + 3u, 2u * 161u + 4u, 2u * 161u + 5u})
        r->GetSelection()->SetBit(f, true);
    r->DeleteSelectedFaces();
    // The second round matters most for reused storage: the surface read in the first round is
    // rebuilt with four faces fewer, and no old data may remain.
    check("after deleting faces", 4 * 160 + 6);
}
