// Every format through the export dialog: the job it fills, run by the job
// list, writes a file that a reader of another program (or our own reader
// where no other one exists here) opens with the part's face count and
// placed box.

#include <gtest/gtest.h>

#include <QComboBox>

#include <functional>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Stream.h"
#include "mesh/formats/Unit_QGM_MeshExporter.h"
#include "mesh/formats/Unit_QGM_Mesh_GTS.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"
#include "mesh/formats/qt/Frame_NewMeshExport_AMF.h"
#include "mesh/formats/qt/form_NewMeshExport.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"
#include "tests/mesh/formats/qt/MeshExportTestSupport.h"

namespace {

using namespace writertest;

// Sends one placed box through the export dialog for each row of a table and reads the written
// file back. A row holds the requested type, the expected file name, an optional choice made in
// the dialog and the check of the result. Each round builds a dialog, lets it fill a job list,
// runs the jobs and only then reads the file. The file is removed at the end of the round, because
// the next one expects its own file to be alone in the folder.
class MeshExportEndToEnd : public MeshExportTest {};

// The box of the placed part: (6, -1, 10) to (26, 9, 15).
const TOutbox PlacedBox{{6.0f, -1.0f, 10.0f}, {26.0f, 9.0f, 15.0f}};

// Gives the box in another unit: with S = 0.001 the corner at 6 mm is expected at 0.006, as X3D
// counts in metres.
TOutbox Scaled(const TOutbox& B, float S)
{
    return TOutbox{{B.Min.x * S, B.Min.y * S, B.Min.z * S}, {B.Max.x * S, B.Max.y * S, B.Max.z * S}};
}

// Checks a mesh that our own reader loaded. A box has 6 sides of 2 triangles each, so 12 faces,
// and the placement must already be in the coordinates read.
void ExpectOwnMesh(TQGM_VirtualMesh& M)
{
    EXPECT_EQ(M.GetFaceCount(), 12);
    TOutbox B{};
    M.GetBoundingBox(nullptr, B);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(B.Min[k], PlacedBox.Min[k], 1e-3) << k;
        EXPECT_NEAR(B.Max[k], PlacedBox.Max[k], 1e-3) << k;
    }
}

void ExpectRead(const TReadBack& R, const TOutbox& Box)
{
    // A failed assertion leaves only this helper; the calling test goes on with its next step.
    ASSERT_TRUE(R.Ok) << R.Text;
    EXPECT_EQ(R.Faces, 12) << R.Text;
    ExpectBox(R, Box, 1e-4);
}

} // namespace

TEST_F(MeshExportEndToEnd, EveryFormatWritesAFileOtherReadersOpenWithThePart)
{
    // Choose may be empty, and calling an empty std::function throws, so the loop tests it first.
    struct TCase {
        int32_t Requested;
        const char* File;
        std::function<void(TNewMeshExportForm&)> Choose;
        std::function<void(const std::string&)> Read;
    };
    const TCase Cases[] = {
        {1,
         "part.stl",
         {},
         [](const std::string& F) {
             ExpectRead(AssimpInfo(F), PlacedBox);
             ExpectRead(AdmeshInfo(F), PlacedBox);
             // Binary STL has an 80 byte header, a 4 byte count and 50 bytes per triangle, here
             // 684 bytes.
             EXPECT_EQ(formatstest::ReadFile(F).size(), 84u + 12u * 50u);
         }},
        {11,
         "part.stl",
         {},
         [](const std::string& F) {
             ExpectRead(AssimpInfo(F), PlacedBox);
             ExpectRead(AdmeshInfo(F), PlacedBox);
             // Searching backwards from position 0 can match only at the start of the file.
             EXPECT_EQ(formatstest::ReadFile(F).rfind("solid", 0), 0u);
         }},
        {5, "part.amf",
         [](TNewMeshExportForm& D) {
             // assimp reads the plain form; the zipped one is the writer tests'.
             dynamic_cast<TAMFMeshExportFrame&>(*D.findChild<QWidget*>("amfframe"))
                 .ComboBox_Compression->setCurrentIndex(0);
         },
         [](const std::string& F) { ExpectRead(AssimpInfo(F), PlacedBox); }},
        {8,
         "part.qcm",
         {},
         [](const std::string& F) {
             TFileStream In(F, fmOpenRead);
             std::unique_ptr<TQGM_BasicMesh> Back = TQGM_BasicMesh::CreateFromCompressedStream(In);
             ExpectOwnMesh(*Back);
         }},
        {2,
         "part.gts",
         {},
         [](const std::string& F) {
             TQGM_Mesh_GTSFile Back(F, nullptr);
             ExpectOwnMesh(Back);
         }},
        {3, "part.obj", {}, [](const std::string& F) { ExpectRead(AssimpInfo(F), PlacedBox); }},
        {4, "part.x3d", {}, [](const std::string& F) { ExpectRead(AssimpInfo(F), Scaled(PlacedBox, 0.001f)); }},
        {10,
         "part.x3db",
         {},
         [](const std::string& F) {
             // The length is given because the text holds zero bytes, at which a plain C string
             // would end.
             EXPECT_EQ(formatstest::ReadFile(F).substr(0, 4), std::string("\xE0\x00\x00\x01", 4));
             TQGM_Mesh_X3DFile Back(F);
             ExpectOwnMesh(Back);
         }},
        {6,
         "part.3ds",
         {},
         [](const std::string& F) {
             // assimp turns the z-up 3DS scene y-up: (x, y, z) becomes (x, z, -y).
             const TOutbox YUp{{PlacedBox.Min.x, PlacedBox.Min.z, -PlacedBox.Max.y},
                               {PlacedBox.Max.x, PlacedBox.Max.z, -PlacedBox.Min.y}};
             // The changed sign swaps the ends of the range: y from -1 to 9 becomes z from -9 to
             // 1.
             ExpectRead(AssimpInfo(F), YUp);
         }},
        {7,
         "part.wrl",
         {},
         [](const std::string& F) {
             // assimp reads no VRML: tovrmlx3d turns it into X3D first.
             const std::string X3D = F + ".x3d";
             ASSERT_EQ(formatstest::RunProgram({"tovrmlx3d", F, "--encoding=xml"}, "", X3D), 0);
             // The box is not scaled here: unlike the X3D export, the coordinates arrive as
             // millimetre values.
             ExpectRead(AssimpInfo(X3D), PlacedBox);
             // The converted file has to go as well, or the folder check after Read would find two
             // names.
             std::remove(X3D.c_str());
         }},
        {9, "part.ply", {}, [](const std::string& F) { ExpectRead(AssimpInfo(F), PlacedBox); }},
    };
    // Moves the box from (1, 2, 3) to (6, -1, 10); with its size of 20, 10 and 5 it ends at (26,
    // 9, 15).
    auto Matrix = TMMatrix::CreateTranslationXYZ(5.0f, -3.0f, 7.0f);
    TModuleOptionMeshContainer& Part = OnePart(MakeBox(1, 2, 3, 20, 10, 5), *Matrix);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.File);
        TNewMeshExportForm D(nullptr, Part, C.Requested, "part", Dir.File(""), nullptr);
        if (C.Choose)
            C.Choose(D);
        ASSERT_EQ(D.GetFileName(), Dir.File(C.File));
        {
            // The job list lives only in this block, so it is destroyed before the file is read.
            TQGM_MeshExporterList Jobs;
            D.FillExportJobs(Jobs);
            ASSERT_EQ(Jobs.Count(), 1);
            EXPECT_EQ(Jobs.GetJob(0)->Meshes().GetCount(), 1);
            Jobs.RunMeshExports(nullptr);
        }
        C.Read(Dir.File(C.File));
        // The export must leave no temporary or additional files behind.
        EXPECT_EQ(FolderNames(), std::vector<std::string>{C.File});
        std::remove(Dir.File(C.File).c_str());
    }
}
