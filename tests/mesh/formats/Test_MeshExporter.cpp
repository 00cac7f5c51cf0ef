// Export jobs and the job list: progress captions over all jobs, empty
// jobs, failures, and that a failed export never replaces a good file.

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_MeshExporter.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"

namespace {

using namespace formatstest;
using namespace writertest;

// Runs export jobs in a temporary folder and checks the files, facet counts and folder contents
// they leave. A job joins a writer to a list of mesh entries, and the job list runs its jobs in
// order with one running mesh number over all of them. Entries only point at meshes owned by the
// test, so the meshes must outlive the jobs. The failure tests put old files in place, let an
// entry fail midway and destroy the job before they look at the folder.
std::vector<std::string> FolderEntries(const std::string& Folder)
{
    std::vector<std::string> R;
    if (DIR* D = ::opendir(Folder.c_str())) {
        while (dirent* E = ::readdir(D)) {
            const std::string N = E->d_name;
            if (N != "." && N != "..")
                R.push_back(N);
        }
        ::closedir(D);
    }
    std::sort(R.begin(), R.end());
    return R;
}

// Asks for the path of a file "x" and cuts the last two characters, the separator and the x.
std::string FolderOf(const TTempFolder& Dir)
{
    const std::string F = Dir.File("x");
    return F.substr(0, F.size() - 2);
}

int32_t FacetsIn(const std::string& File)
{
    TFileStream In(File, fmOpenRead);
    TSTLFile STL(In);
    return STL.FacetCount;
}

// Holds five boxes for the jobs to share. A fatal failure in SetUp keeps the test body from
// running, so no test works without its folder.
class MeshExporter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.Valid());
        for (int i = 0; i < 5; ++i)
            Meshes.push_back(MakeBox(static_cast<float>(i) * 10, 0, 0, 1, 1, 1));
    }
    // Takes the meshes From to From + Count - 1, which must lie within the five; a Count of 0
    // gives a job without entries. The output is opened here and not when the job runs, so an
    // uncreatable path already fails at this point.
    std::unique_ptr<TQGM_MeshExporter> Job(const std::string& Name, int From, int Count)
    {
        auto J = CreateMeshExporter(MeshWriterClassOf<TQGM_MeshWriter_STL>(), Dir.File(Name), false);
        for (int i = From; i < From + Count; ++i)
            J->Meshes().AddEntry(Meshes[static_cast<size_t>(i)].get(), nullptr, "part" + std::to_string(i));
        return J;
    }

    TTempFolder Dir;
    std::vector<std::unique_ptr<TQGM_BasicMesh>> Meshes;
};

TEST_F(MeshExporter, TheJobListShowsEveryMeshWithItsJobNameAndRunningNumber)
{
    TQGM_MeshExporterList List;
    List.Add(Job("a.stl", 0, 2));
    List.Add(Job("b.stl", 2, 3));
    std::vector<std::string> Captions;
    TProgressHandler P([&](int32_t, const std::string& Caption) {
        // The handler also reports without a caption, and those reports are left out of the
        // comparison.
        if (!Caption.empty())
            Captions.push_back(Caption);
    });
    List.RunMeshExports(&P);
    // The number runs on across jobs: a.stl has two meshes, so b.stl starts at 3, and the total of
    // 5 is the same from the first caption on.
    EXPECT_EQ(Captions, (std::vector<std::string>{"a.stl (1/5)", "a.stl (2/5)", "b.stl (3/5)", "b.stl (4/5)",
                                                  "b.stl (5/5)"}));
    EXPECT_EQ(FacetsIn(Dir.File("a.stl")), 24);
    EXPECT_EQ(FacetsIn(Dir.File("b.stl")), 36);
    // The job list is still alive here, so each job must have put its file in place and dropped
    // its temporary by the end of the run.
    EXPECT_EQ(FolderEntries(FolderOf(Dir)), (std::vector<std::string>{"a.stl", "b.stl"}));
}

TEST_F(MeshExporter, AJobWithoutMeshesWritesAnEmptyFileAndAddsNothingToTheCount)
{
    TQGM_MeshExporterList List;
    List.Add(Job("empty.stl", 0, 0));
    List.Add(Job("one.stl", 0, 1));
    std::vector<std::string> Captions;
    TProgressHandler P([&](int32_t, const std::string& Caption) {
        if (!Caption.empty())
            Captions.push_back(Caption);
    });
    List.RunMeshExports(&P);
    EXPECT_EQ(Captions, (std::vector<std::string>{"one.stl (1/1)"}));
    EXPECT_EQ(FacetsIn(Dir.File("empty.stl")), 0);
    // A binary STL without facets is its 80-byte header and a 4-byte count.
    EXPECT_EQ(ReadFile(Dir.File("empty.stl")).size(), 84u);
}

TEST_F(MeshExporter, WithoutAProgressHandlerTheFilesAreTheSame)
{
    {
        TQGM_MeshExporterList List;
        List.Add(Job("with.stl", 0, 3));
        TProgressHandler P([](int32_t, const std::string&) {});
        List.RunMeshExports(&P);
    }
    {
        TQGM_MeshExporterList List;
        List.Add(Job("without.stl", 0, 3));
        List.RunMeshExports(nullptr);
    }
    EXPECT_EQ(ReadFile(Dir.File("with.stl")), ReadFile(Dir.File("without.stl")));
    EXPECT_EQ(FacetsIn(Dir.File("without.stl")), 36);
}

TEST_F(MeshExporter, JobsAreReachedByIndexAndNamedAfterTheFile)
{
    TQGM_MeshExporterList List;
    List.Add(Job("a.stl", 0, 1));
    ASSERT_EQ(List.Count(), 1);
    TQGM_MeshExporter* J = List.GetJob(0);
    EXPECT_EQ(J->Name, "a.stl");
    EXPECT_EQ(J->Writer->Name, "a.stl");
    EXPECT_TRUE(J->Writer->OwnsStream);
    EXPECT_FALSE(J->Writer->SingleMesh);
    EXPECT_EQ(J->Meshes().GetEntry(0).Name, "part0");
    // With one job only index 0 exists, so these are the nearest values on either side.
    for (int32_t Bad : {-1, 1}) {
        try {
            List.GetJob(Bad);
            ADD_FAILURE() << Bad;
        } catch (const EListError& E) {
            EXPECT_EQ(std::string(E.what()), "List index out of bounds (" + std::to_string(Bad) + ")");
        }
    }
}

TEST_F(MeshExporter, AFailedJobLeavesTheOldFileAndStopsTheJobsAfterIt)
{
    WriteFile(Dir.File("a.stl"), "the good old a");
    WriteFile(Dir.File("c.stl"), "the good old c");
    TQGM_MeshExporterList List;
    List.Add(Job("ok.stl", 0, 1));
    auto Failing = Job("a.stl", 0, 2);
    // An entry whose mesh manager entry holds no mesh, after two meshes
    // already written.
    Failing->Meshes().AddEntry(nullptr, nullptr, "gone");
    List.Add(std::move(Failing));
    List.Add(Job("c.stl", 0, 1));
    try {
        List.RunMeshExports(nullptr);
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "fatal error: empty mesh manager entry!");
    }
    // A job finished before the failure keeps its output; nothing is rolled back over the whole
    // list.
    EXPECT_EQ(FacetsIn(Dir.File("ok.stl")), 12);
    // This job was created, and so had its output open, but did not run; its old file must be
    // untouched all the same.
    EXPECT_EQ(ReadFile(Dir.File("c.stl")), "the good old c");
    // The half-written file is still open in the failed job.
    List.Items.clear();
    EXPECT_EQ(ReadFile(Dir.File("a.stl")), "the good old a");
    // Counts on the jobs' destructors to remove the temporaries, both of the failed job and of the
    // one that did not run.
    EXPECT_EQ(FolderEntries(FolderOf(Dir)), (std::vector<std::string>{"a.stl", "c.stl", "ok.stl"}));
}

TEST_F(MeshExporter, AWriterFailureMidwayLeavesNoPartlyWrittenFileOfAnyFormat)
{
    // Coordinates the compressed mesh stream cannot hold, after a mesh it
    // could: every format writes the first mesh, only QCM refuses the second.
    auto Far = MakeBox(1e6f, 0, 0, 1, 1, 1);
    for (const std::string Name : {"a.stl", "a.gts", "a.ply", "a.obj", "a.wrl", "a.amf", "a.3ds", "a.qcm"}) {
        WriteFile(Dir.File(Name), "old");
    }
    const std::pair<const TQGM_MeshWriterClass*, std::string> Cases[] = {
        {&MeshWriterClassOf<TQGM_MeshWriter_STL>(), "a.stl"}, {&MeshWriterClassOf<TQGM_MeshWriter_GTS>(), "a.gts"},
        {&MeshWriterClassOf<TQGM_MeshWriter_PLY>(), "a.ply"}, {&MeshWriterClassOf<TQGM_MeshWriter_OBJ>(), "a.obj"},
        {&MeshWriterClassOf<TQGM_MeshWriter_VRML>(), "a.wrl"}, {&MeshWriterClassOf<TQGM_MeshWriter_AMF>(), "a.amf"},
        {&MeshWriterClassOf<TQGM_MeshWriter_3DS>(), "a.3ds"}, {&MeshWriterClassOf<TQGM_MeshWriter_QCM>(), "a.qcm"}};
    for (const auto& [Class, Name] : Cases) {
        auto J = CreateMeshExporter(*Class, Dir.File(Name), false);
        J->Meshes().AddEntry(Meshes[0].get(), nullptr, "first");
        // For the other formats a missing mesh makes the second entry fail. The QCM writer gets a
        // real mesh far from the origin instead, so that the failure comes from its own encoding.
        J->Meshes().AddEntry(Class == &MeshWriterClassOf<TQGM_MeshWriter_QCM>() ? Far.get() : nullptr, nullptr,
                             "second");
        EXPECT_ANY_THROW(J->Export(nullptr, 0, 2)) << Name;
        // Destroying the job closes and discards its unfinished output, which has to happen before
        // the folder is counted below.
        J.reset();
        EXPECT_EQ(ReadFile(Dir.File(Name)), "old") << Name;
    }
    // The eight old files are all that may remain after the eight failed exports.
    EXPECT_EQ(FolderEntries(FolderOf(Dir)).size(), 8u) << "a temporary file was left behind";
}

TEST_F(MeshExporter, AFileThatCannotBeCreatedFailsBeforeAnyJobExists)
{
    const std::string Missing = Dir.File("no/such/folder/a.stl");
    try {
        CreateMeshExporter(MeshWriterClassOf<TQGM_MeshWriter_STL>(), Missing, false);
        ADD_FAILURE();
    } catch (const EFCreateError& E) {
        // The message names the path the caller asked for, not that of a temporary file.
        EXPECT_EQ(std::string(E.what()), "Unable to create file \"" + Missing + "\"");
    }
}

TEST_F(MeshExporter, EntriesKeepTheirOwnMatrixCopyAndAssignCopiesInOrder)
{
    TQGM_MeshExportList L;
    auto M = TMMatrix::CreateTranslationXYZ(1, 2, 3);
    L.AddEntry(Meshes[0].get(), M.get(), "a");
    L.AddEntry(Meshes[1].get(), nullptr, "b");
    M->SetField(0, 3, 99);
    // The source matrix was changed to 99 after the entry was added, so reading 1, the X shift,
    // shows that the entry holds its own copy.
    EXPECT_FLOAT_EQ(L.GetEntry(0).GetMatrix()->GetField(0, 3), 1.0f);
    EXPECT_EQ(L.GetEntry(1).GetMatrix(), nullptr);
    TQGM_MeshExportList Copy;
    Copy.AddEntry(Meshes[2].get(), nullptr, "old");
    Copy.Assign(L);
    // The list already held an entry, so a count of 2 shows that Assign replaces the old content
    // and does not append to it.
    ASSERT_EQ(Copy.GetCount(), 2);
    EXPECT_EQ(Copy.GetEntry(0).Name, "a");
    EXPECT_EQ(&Copy.GetEntry(1).GetMesh(), Meshes[1].get());
    // Meshes are shared between the two lists by pointer, while each matrix is copied again.
    EXPECT_NE(Copy.GetEntry(0).GetMatrix(), L.GetEntry(0).GetMatrix());
    EXPECT_THROW(Copy.GetEntry(2), EListError);
}

TEST_F(MeshExporter, TheOBJMaterialLibraryIsReplacedOnlyWithTheOBJFile)
{
    auto Part = MakeTestPart();
    WriteFile(Dir.File("p.mtl"), "old library");
    auto J = CreateMeshExporter(MeshWriterClassOf<TQGM_MeshWriter_OBJ>(), Dir.File("p.obj"), false);
    J->Meshes().AddEntry(Part.get(), nullptr, "p");
    // The missing mesh comes after a good part, so the export fails once there is already material
    // data to write.
    J->Meshes().AddEntry(nullptr, nullptr, "gone");
    EXPECT_ANY_THROW(J->Export(nullptr, 0, 2));
    J.reset();
    EXPECT_EQ(ReadFile(Dir.File("p.mtl")), "old library");
    EXPECT_FALSE(UniCodeFileExists(Dir.File("p.obj")));
    J = CreateMeshExporter(MeshWriterClassOf<TQGM_MeshWriter_OBJ>(), Dir.File("p.obj"), true);
    J->Meshes().AddEntry(Part.get(), nullptr, "p");
    J->Export(nullptr, 0, 1);
    // The same part now succeeds, which shows that the old library survived because of the failure
    // and not because no library is written for this part.
    EXPECT_NE(ReadFile(Dir.File("p.mtl")).find("newmtl material_1"), std::string::npos);
    EXPECT_NE(ReadFile(Dir.File("p.obj")).find("mtllib p.mtl"), std::string::npos);
}

} // namespace
