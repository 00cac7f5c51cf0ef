/*
 * Tests a slice file that stores only a description of a mesh to be sliced: name, matrix, mesh
 * UUID, layer size and resolution. Until Slice is called it answers layer counts and heights from
 * that description but cannot load a layer; afterwards it answers from the sliced result, until
 * DetachSliced hands that result out. The mesh is looked up by UUID in the global mesh manager and
 * kept open by a reference, so it must be there when a description is opened.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "SliceFormatTestUtil.h"
#include "SlicerTestMesh.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "slice/model/Unit_QGS_SliceFile_DirectMeshSlicing.h"

using namespace slicertest;
using slicetest::ErrorOf;

namespace {

// A 10 mm cube from z 0 in the global mesh manager, held while the test runs.
struct TCubeEntry {
    // Without this reference the mesh would be closed as soon as a file under test released its
    // own, and the manager entry would be gone for later steps.
    TCubeEntry(float Top = 10.0f)
    {
        Entry = GlobalMeshManager->AddMesh(MeshOf(BoxTris(0, 0, 0, 10, 10, Top)), nullptr, false);
        Entry->AddRef();
    }
    ~TCubeEntry() { Entry->Release(); }
    TQGM_MeshManagerEntry* Entry;
};

// Opens a copy of the file's bytes through the registry, as a loader that knows just the type
// number would. Returns null when no class is registered for the number. The source stream is
// rewound and read, so its position changes.
std::unique_ptr<TQGS_SliceFile> Reopen(TQGS_SliceFile& F)
{
    auto* s = new TMemoryStream();
    F.GetStream()->SetPosition(0);
    s->CopyFrom(*F.GetStream(), F.GetStream()->GetSize());
    s->SetPosition(0);
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(F.GetTypeNumber());
    if (c == nullptr) {
        // No file has taken over the stream on this path, so it has to be freed here.
        delete s;
        return nullptr;
    }
    return c->Create(s, true, nullptr); // frees the stream when it raises
}

} // namespace

TEST(DirectMeshSlicing, DescriptionReopensThroughTheRegistry)
{
    TCubeEntry cube;
    const std::string longName(300, 'n');
    auto file = TQGS_SliceFile_DirectMeshSlicing::CreateForMesh(longName, cube.Entry, nullptr, 0.1f, 0.001f);
    // The size is fixed: the name of 300 characters is cut to 255 and does not lengthen the
    // stream.
    EXPECT_EQ(file->GetStream()->GetSize(), 476);
    EXPECT_EQ(file->GetName().size(), 255u);
    EXPECT_EQ(file->GetTypeNumber(), 33);
    auto back = Reopen(*file);
    ASSERT_NE(back, nullptr);
    auto* d = dynamic_cast<TQGS_SliceFile_DirectMeshSlicing*>(back.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetName(), std::string(255, 'n'));
    TOGLmatrix4f g;
    d->GetMatrix().GetOGLMatrix(g);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(g[static_cast<size_t>(i)], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(d->GetMeshEntry(), cube.Entry);
    // A height of 10 at a layer size of 0.1 gives 100 layers. Indexes outside 0 to 99 yield a
    // height of 0 and raise nothing.
    EXPECT_EQ(d->GetLayerCount(), 100);
    EXPECT_NEAR(d->GetLayerZ(3), 0.3f, 1e-6);
    EXPECT_EQ(d->GetLayerZ(100), 0.0f);
    EXPECT_EQ(d->GetLayerZ(-1), 0.0f);
    TOutbox box;
    d->GetOutbox(box);
    EXPECT_EQ(box.Max.x, 10.0f);
}

TEST(DirectMeshSlicing, DescriptionChecks)
{
    TCubeEntry cube;
    struct TCase {
        float LayerSize, Resolution;
        const char* Error;
    };
    // The limits differ: a layer size of 1e-5 is already refused, while a resolution of exactly
    // 1e-5 passes. A resolution that is too small or NaN is reported with the sign message.
    const TCase cases[] = {
        {1e-5f, 0.001f, "invalid direct mesh slicing layer size!"},
        {0.0f, 0.001f, "invalid direct mesh slicing layer size!"},
        {0.1f, 0.99e-5f, "invalid direct mesh slicing sign"},
        {0.1f, std::nanf(""), "invalid direct mesh slicing sign"},
        {0.1f, 1e-5f, "(nothing raised)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Error);
        EXPECT_EQ(ErrorOf([&] {
                      TQGS_SliceFile_DirectMeshSlicing::CreateForMesh("p", cube.Entry, nullptr, c.LayerSize,
                                                                      c.Resolution);
                  }),
                  c.Error);
    }
    // a bad sign, a short stream, a mesh gone from the manager
    auto file = TQGS_SliceFile_DirectMeshSlicing::CreateForMesh("p", cube.Entry, nullptr, 0.1f, 0.001f);
    // Points at the file's own stream, so the patches below change the bytes that Reopen copies.
    auto* raw = static_cast<TMemoryStream*>(file->GetStream());
    slicetest::PutAt<uint32_t>(*raw, 0, 0x7924A4D2);
    EXPECT_EQ(ErrorOf([&] { Reopen(*file); }), "invalid direct mesh slicing sign");
    // Restored so that the failures below come from the short stream and the unknown mesh, not
    // from the sign.
    slicetest::PutAt<uint32_t>(*raw, 0, DIRECTMESHSLICING_SIGN);
    TMemoryStream shortStream;
    // 100 of the 476 bytes, enough for the sign but not for the whole description.
    shortStream.WriteBuffer(raw->Memory(), 100);
    shortStream.SetPosition(0);
    EXPECT_NE(ErrorOf([&] { TQGS_SliceFile_DirectMeshSlicing f(&shortStream, false, nullptr); }),
              "(nothing raised)");
    TUUID gone = TUUID::CreateNew();
    // The 16 bytes of the mesh UUID start at offset 68; the new value belongs to no mesh in the
    // manager.
    std::memcpy(raw->Memory() + 68, gone.Bytes(), 16);
    EXPECT_EQ(ErrorOf([&] { Reopen(*file); }), "invalid direct mesh entry!");
}

TEST(DirectMeshSlicing, TheMeshEntryIsHeldWhileTheFileLives)
{
    // The test takes no reference itself, so the file's reference is the only one and the mesh
    // goes with it.
    auto* entry = GlobalMeshManager->AddMesh(MeshOf(BoxTris(0, 0, 0, 1, 1, 1)), nullptr, false);
    const TUUID id = entry->GetUUID();
    {
        auto file = TQGS_SliceFile_DirectMeshSlicing::CreateForMesh("p", entry, nullptr, 0.1f, 0.001f);
        EXPECT_EQ(GlobalMeshManager->FindEntryByUUID(id), entry);
    }
    EXPECT_EQ(GlobalMeshManager->FindEntryByUUID(id), nullptr); // the file held the last use
}

TEST(DirectMeshSlicing, LayersComeFromTheSlicedFile)
{
    TCubeEntry cube;
    auto file = TQGS_SliceFile_DirectMeshSlicing::CreateForMesh("cube", cube.Entry, nullptr, 0.1f, 0.001f);
    TQGS_Slice s;
    EXPECT_EQ(ErrorOf([&] { file->LoadLayer(5, s, false, nullptr, nullptr); }),
              "direct mesh slicing can not export single slices!");

    // a start off the grid: the slicer's layers lie at 0.3, 0.4, ...
    file->Slice(nullptr, 0.37f, 100.0f, 0.1f);
    ASSERT_TRUE(file->IsSliced());
    // The requested start is kept as given, even though the layers themselves lie on multiples of
    // the layer size.
    EXPECT_NEAR(file->GetSlicedStart(), 0.37f, 1e-6);
    int32_t at04 = -1;
    // Heights are floats, so the layer is searched with a tolerance far below the 0.1 spacing.
    // Index 1 is expected because layer 0 lies at 0.3.
    for (int32_t i = 0; i < file->GetLayerCount(); ++i)
        if (std::fabs(file->GetLayerZ(i) - 0.4f) < 1e-4f)
            at04 = i;
    ASSERT_EQ(at04, 1);
    file->LoadLayer(at04, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    // A square has four corners, and the closed contour repeats the first.
    EXPECT_EQ(slicetest::PointsOf(s, 0).size(), 5u);
    EXPECT_NEAR(file->GetLayerZ(file->GetLayerCount() - 1), 10.0f, 1e-4); // the top, nudged above its plane
    TQGS_Slice outside;
    // An index past the last layer leaves the slice empty and does not raise.
    file->LoadLayer(file->GetLayerCount(), outside, false, nullptr, nullptr);
    EXPECT_EQ(outside.GetContourCount(), 0);

    // sliced finer than described: an export over the file meets every
    // sliced layer exactly once, at the slicer's heights
    file->Slice(nullptr, 0.0f, 10.0f, 0.05f);
    const int32_t n = file->GetLayerCount();
    // 10 / 0.05 makes 200 steps, and counting both ends gives 201 layers.
    EXPECT_EQ(n, 201);
    TMemoryStream out;
    {
        TQGS_SliceExporter_USF writer(&out, false, n, 0.001f);
        for (int32_t i = 0; i < n; ++i)
            writer.ExportLayer(*file, i, file->GetLayerZ(i));
        // The export must be finished before the stream is rewound and read; the inner scope also
        // ends the writer's life first.
        writer.FinishExport(nullptr);
    }
    out.SetPosition(0);
    TQGS_USFFile exported(&out, false, nullptr);
    ASSERT_EQ(exported.GetLayerCount(), n);
    std::set<int64_t> heights;
    for (int32_t i = 0; i < n; ++i) {
        // Rounding to thousandths makes the heights whole numbers that a set can compare. Two
        // layers at one height would fall together and leave the set smaller than n.
        heights.insert(std::llround(exported.GetLayerZ(i) * 1000.0f));
        TQGS_Slice e;
        exported.LoadLayer(i, e, false, nullptr, nullptr);
        // The layer at height 0 has no contour; those above it each have the outline of the cube.
        EXPECT_EQ(e.GetContourCount(), i == 0 ? 0 : 1) << i;
    }
    EXPECT_EQ(heights.size(), static_cast<size_t>(n));
    EXPECT_EQ(*heights.rbegin(), 10000);

    // detached: the description answers again
    auto usf = file->DetachSliced();
    ASSERT_NE(usf, nullptr);
    EXPECT_EQ(usf->GetLayerCount(), 201);
    EXPECT_EQ(file->GetLayerCount(), 100);
    EXPECT_NEAR(file->GetLayerZ(7), 0.7f, 1e-6);
    EXPECT_EQ(ErrorOf([&] { file->LoadLayer(5, s, false, nullptr, nullptr); }),
              "direct mesh slicing can not export single slices!");

    // a failing slice keeps no result
    EXPECT_EQ(ErrorOf([&] { file->Slice(nullptr, 0.0f, 10.0f, 0.0f); }), "invalid slicing parameters");
    EXPECT_FALSE(file->IsSliced());
}
