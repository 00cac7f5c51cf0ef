// Every registered mesh writer replaces its file only once the whole part
// is written: a full disk keeps the old file byte for byte, leaves no
// temporary and raises the stream's error (the X3D writers, whose library
// writes a temporary file of its own first, raises its own error for it).

#include <gtest/gtest.h>

#include <string>

#include "mesh/formats/Unit_QGM_MeshWriter.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"
#include "tests/foundation/containers/FailingWriteTestUtil.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"

namespace {

using namespace failingwrite;

void Export(const TQGM_MeshWriterClass& Class, const std::string& File)
{
    std::unique_ptr<TQGM_BasicMesh> Box = writertest::MakeBox(0, 0, 0, 4, 3, 2);
    std::unique_ptr<TQGM_MeshWriter> W = CreateMeshWriterForFile(Class, File, true);
    W->BeginExport();
    W->AddMesh(Box.get(), nullptr, nullptr);
    W->EndExport(nullptr);
    W->CommitOutput();
}

TEST(FailingWrites, EveryMeshWriterExportingToAFullDiskKeepsTheOldFile)
{
    ASSERT_FALSE(GlobalMeshWriterRegistry().Classes.empty());
    for (const TQGM_MeshWriterClass* C : GlobalMeshWriterRegistry().Classes) {
        TScratchFolder Folder;
        const std::string Name = std::string("part.") + C->Extension();
        const std::vector<std::string> Messages =
            ExpectFailedWritesKeepTheOldFile(Folder, Name, [&](const std::string& F) { Export(*C, F); });
        for (const std::string& M : Messages) {
            const std::string Ext = C->Extension();
            if ((Ext == "x3d" || Ext == "x3db") && M.rfind("Could not write x3d file: ", 0) == 0)
                continue;
            EXPECT_EQ(M, "Stream write error") << C->ClassName;
        }
        if (HasFailure())
            break;
    }
}

TEST(FailingWrites, AMeshExportIntoAReadOnlyFolderKeepsTheOldFile)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "a folder of mode 0555 stops no process running as root";
    TScratchFolder Folder;
    const TQGM_MeshWriterClass& STL = MeshWriterClassOf<TQGM_MeshWriter_STL>();
    EXPECT_EQ(ExpectAReadOnlyFolderKeepsTheOldFile(Folder, "a.stl", [&](const std::string& F) { Export(STL, F); }),
              "Unable to create file \"" + Folder.File("a.stl") + "\"");
}

} // namespace
