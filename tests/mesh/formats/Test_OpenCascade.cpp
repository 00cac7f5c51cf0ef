// IGES and STEP through the CAD import library of the build: fixtures that
// OpenCASCADE writes (a box and a cylinder), the sample parts OpenCASCADE
// ships, broken and cut-off files, and the library's own entry points.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_OpenCascade.h"
#include "mesh/formats/Unit_QGM_Mesh_OpenCascade.h"
#include "tests/foundation/containers/ExceptionTestUtil.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

#ifndef QV_OCC_LIBRARY_PATH
#error "the build passes the path of the CAD import library"
#endif
#ifndef QV_OCC_TOOL_PATH
#error "the build passes the path of the OpenCASCADE test helper"
#endif

// OpenCASCADE keeps some of its static data until the process ends; those
// blocks are not leaks of this program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP.so\nleak:libTKIGES.so\n";
}

namespace {

using namespace formatstest;

const std::string OccTool = QV_OCC_TOOL_PATH;
const char* const SampleFolder = "/usr/share/opencascade/data";

std::unique_ptr<TQGM_Mesh_OpenCascadeFile> LoadCAD(const std::string& Path)
{
    const bool IGES = Path.size() > 5 && Path.substr(Path.size() - 5) == ".iges";
    return IGES ? TQGM_Mesh_OpenCascadeFile::CreateFromIGES(Path) : TQGM_Mesh_OpenCascadeFile::CreateFromSTEP(Path);
}

// The volume ("volume") or surface area ("area") OpenCASCADE itself
// computes for the model of a file.
double OccMeasure(const std::string& What, const std::string& Path)
{
    std::string Out;
    if (RunProgram({OccTool, What, Path}, "", "", &Out) != 0)
        return std::nan("");
    return StrToFloatDef(TrimASCII(Out), std::nan(""));
}

double OccVolume(const std::string& Path) { return OccMeasure("volume", Path); }

float Area(TQGM_VirtualMesh& M)
{
    float V = 0, A = 0;
    M.GetVolumeAndArea(V, A, nullptr);
    return A;
}

using exceptiontest::MessageOf;

TEST(OpenCascadeLibrary, TheBuiltLibraryIsTheOneInTheExecutablesFolder)
{
    EXPECT_EQ(TOpenCascadeLibrary::LibraryPath("quarvix_occ.so"), QV_OCC_LIBRARY_PATH);
    // Only the bare name counts: a folder in the registered name never
    // sends the search elsewhere.
    EXPECT_EQ(TOpenCascadeLibrary::LibraryPath("/elsewhere/quarvix_occ.so"), QV_OCC_LIBRARY_PATH);
    EXPECT_EQ(TOpenCascadeLibrary::LibraryPath("quarvix_occ.so"), GetApplicationPath() + "quarvix_occ.so");
    EXPECT_TRUE(TOpenCascadeLibrary::IsAvailable("quarvix_occ.so"));
    EXPECT_TRUE(TOpenCascadeLibrary::IsAvailable("/elsewhere/quarvix_occ.so"));
    EXPECT_FALSE(TOpenCascadeLibrary::IsAvailable("quarvix_occ_missing.so"));
    EXPECT_FALSE(TOpenCascadeLibrary::IsAvailable(""));
    EXPECT_TRUE(GlobalDynamicLibraryManager()->IsLibraryAvailable(TOpenCascadeLibrary::GetLibraryClassID()));
    EXPECT_EQ(TOpenCascadeLibrary::GetLibraryClassID(), 8);
}

TEST(OpenCascadeLibrary, AMissingFileCannotBeLoadedByItsBareName)
{
    EXPECT_EQ(MessageOf([] { TOpenCascadeLibrary L("quarvix_occ_missing.so"); }),
              "could not load so file: " + GetApplicationPath() + "quarvix_occ_missing.so");
}

TEST(OpenCascadeLibrary, EntryPointsCheckTheirArguments)
{
    TOpenCascadeLibrary& L = GetDynamicLibrary<TOpenCascadeLibrary>();
    int32_t Error = -1;
    EXPECT_EQ(L.quarvix_occ_loadstep(nullptr, &Error), nullptr);
    EXPECT_EQ(Error, 1);
    EXPECT_EQ(L.quarvix_occ_loadiges("", &Error), nullptr);
    EXPECT_EQ(Error, 1);
    EXPECT_EQ(L.quarvix_occ_loadiges("/nonexistent/part.iges", &Error), nullptr);
    EXPECT_EQ(Error, 2);
    EXPECT_EQ(L.quarvix_occ_loadstep("/nonexistent/part.step", nullptr), nullptr);
    EXPECT_EQ(L.quarvix_occ_loadstep("/tmp", &Error), nullptr);
    EXPECT_EQ(Error, 2);
    EXPECT_EQ(L.quarvix_occ_gettrianglecount(nullptr), 0);
    float Buffer[9];
    EXPECT_EQ(L.quarvix_occ_gettriangledata(nullptr, Buffer, 1), 1);
    L.quarvix_occ_free(nullptr);

    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Box = Dir.File("box.step");
    ASSERT_EQ(RunProgram({OccTool, "box", "1", "2", "3", Box}, "", ""), 0);
    void* Model = L.quarvix_occ_loadstep(Box.c_str(), &Error);
    ASSERT_NE(Model, nullptr);
    EXPECT_EQ(Error, 0);
    const int32_t N = L.quarvix_occ_gettrianglecount(Model);
    EXPECT_EQ(N, 12);
    std::vector<float> Data(static_cast<size_t>(9 * N), -7.0f);
    EXPECT_EQ(L.quarvix_occ_gettriangledata(Model, Data.data(), N + 1), 3);
    EXPECT_EQ(Data[0], -7.0f);
    EXPECT_EQ(L.quarvix_occ_gettriangledata(Model, nullptr, N), 2);
    EXPECT_EQ(L.quarvix_occ_gettriangledata(Model, Data.data(), N), 0);
    for (float V : Data)
        EXPECT_TRUE(V == 0.0f || V == 1.0f || V == 2.0f || V == 3.0f) << V;
    L.quarvix_occ_free(Model);
}

class OpenCascadeFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(OpenCascadeFixtures, ABoxLoadsAsTheClosedCubeOfEightNodesAndTwelveFaces)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Path = Dir.File(std::string("box.") + GetParam());
    ASSERT_EQ(RunProgram({OccTool, "box", "10", "10", "10", Path}, "", ""), 0);
    auto Mesh = LoadCAD(Path);
    EXPECT_EQ(Mesh->GetNodeCount(), 8);
    EXPECT_EQ(Mesh->GetFaceCount(), 12);
    EXPECT_EQ(Mesh->GetEdgeCount(), 18);
    EXPECT_TRUE(Mesh->IsSolid());
    EXPECT_NEAR(Volume(*Mesh), 1000.0f, 1e-2f);
    TOutbox Box;
    Mesh->GetBoundingBox(nullptr, Box);
    EXPECT_FLOAT_EQ(Box.Min.x, 0.0f);
    EXPECT_FLOAT_EQ(Box.Max.z, 10.0f);
}

TEST_P(OpenCascadeFixtures, ACylinderKeepsItsVolumeWithinHalfAPercent)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Path = Dir.File(std::string("cylinder.") + GetParam());
    const double R = 20, H = 15;
    ASSERT_EQ(RunProgram({OccTool, "cylinder", "20", "15", Path}, "", ""), 0);
    auto Mesh = LoadCAD(Path);
    EXPECT_TRUE(Mesh->IsClosed());
    EXPECT_TRUE(Mesh->IsSolid());
    const double Exact = M_PI * R * R * H;
    EXPECT_NEAR(Volume(*Mesh), Exact, 0.005 * Exact);
    // OpenCASCADE reads back the volume of the exact cylinder.
    EXPECT_NEAR(OccVolume(Path), Exact, 1e-6 * Exact);
}

INSTANTIATE_TEST_SUITE_P(Formats, OpenCascadeFixtures, ::testing::Values("step", "iges"));

struct TSampleCase {
    const char* File;
    // A closed model, whose volume is compared; otherwise a surface model
    // open at its bottom (bearing.iges has no bottom face), whose border
    // lies within 2 % of its height of the plane z = 0 and whose surface
    // area is compared.
    bool Closed;
};

// Test names and listings show the file, not the bytes of the record.
void PrintTo(const TSampleCase& Case, std::ostream* Out)
{
    *Out << Case.File;
}


class OpenCascadeSamples : public ::testing::TestWithParam<TSampleCase> {};

TEST_P(OpenCascadeSamples, LoadWithOpenCascadesVolumeOrArea)
{
    const std::string Path = std::string(SampleFolder) + "/" + GetParam().File;
    ASSERT_TRUE(UniCodeFileExists(Path)) << Path << " (occt-misc)";
    auto Mesh = LoadCAD(Path);
    ASSERT_GT(Mesh->GetFaceCount(), 0);
    EXPECT_FALSE(Mesh->HasOrientationConflict());
    EXPECT_TRUE(Mesh->IsTopologySane());
    if (GetParam().Closed) {
        EXPECT_TRUE(Mesh->IsClosed());
    } else {
        TOutbox Box;
        Mesh->GetBoundingBox(nullptr, Box);
        const float Band = 0.02f * (Box.Max.z - Box.Min.z);
        int32_t Open = 0;
        for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i) {
            TMeshEdge* E = Mesh->GetEdge(i);
            if (!IsEdgeLive(E) || GetEdgeFaceCount(E) == 2)
                continue;
            ++Open;
            EXPECT_NEAR(E->Node1->Z, 0.0f, Band);
            EXPECT_NEAR(E->Node2->Z, 0.0f, Band);
        }
        EXPECT_GT(Open, 0);
    }
    const bool Closed = GetParam().Closed;
    const double Expected = OccMeasure(Closed ? "volume" : "area", Path);
    ASSERT_FALSE(std::isnan(Expected));
    EXPECT_GT(Expected, 0);
    EXPECT_NEAR(Closed ? Volume(*Mesh) : Area(*Mesh), Expected, 0.01 * Expected);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenCascadeSamples,
                         ::testing::Values(TSampleCase{"step/linkrods.step", true},
                                           TSampleCase{"step/screw.step", true},
                                           TSampleCase{"iges/bearing.iges", false},
                                           TSampleCase{"iges/hammer.iges", true}),
                         // Names from the file, so that CTest finds the same names every run.
                         [](const ::testing::TestParamInfo<TSampleCase>& Info) {
                             std::string Name;
                             for (const char* C = Info.param.File; *C; ++C)
                                 Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
                             return Name;
                         });

TEST(OpenCascadeReader, FilesTheLibraryRejectsNameItsErrorCode)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string Garbage = Dir.File("x.step");
    WriteFile(Garbage, "this is no STEP file\n");
    EXPECT_EQ(MessageOf([&] { TQGM_Mesh_OpenCascadeFile::CreateFromSTEP(Garbage); }),
              "could not load " + Garbage + " error (3)");
    const std::string Missing = Dir.File("missing.iges");
    EXPECT_EQ(MessageOf([&] { TQGM_Mesh_OpenCascadeFile::CreateFromIGES(Missing); }),
              "could not load " + Missing + " error (2)");
    EXPECT_EQ(MessageOf([] { TQGM_Mesh_OpenCascadeFile::CreateFromSTEP(""); }), "could not load  error (1)");
}

TEST(OpenCascadeReader, AFileOpenCascadeLoopsOnRunsOutOfTimeInsteadOfHoldingTheProgram)
{
    // A damaged IGES file (the fuzz input without its first byte, which
    // chose the reader) that keeps OpenCASCADE's reader busy for good: the
    // reader process uses up its processor time and the load fails with
    // the time error.
    const std::string Input = ReadFile(QV_TEST_DATA_DIR "/fuzz/OpenCascadeFiles/iges-occt-loops-forever");
    ASSERT_GT(Input.size(), 1u);
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    const std::string File = Dir.File("loops.iges");
    WriteFile(File, Input.substr(1));
    EXPECT_EQ(MessageOf([&] { TQGM_Mesh_OpenCascadeFile::CreateFromIGES(File); }),
              "could not load " + File + " error (11)");
}

TEST(OpenCascadeReader, CutOffFilesFailOrLoadWithoutCrashing)
{
    TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    for (const char* Name : {"step/screw.step", "iges/hammer.iges"}) {
        const std::string Whole = ReadFile(std::string(SampleFolder) + "/" + Name);
        ASSERT_FALSE(Whole.empty()) << Name;
        for (size_t Keep : {size_t{0}, size_t{1}, Whole.size() / 7, Whole.size() / 2, Whole.size() - 3}) {
            const std::string Cut = Dir.File(std::string("cut") + (Name[0] == 's' ? ".step" : ".iges"));
            WriteFile(Cut, Whole.substr(0, Keep));
            try {
                auto Mesh = LoadCAD(Cut);
                EXPECT_TRUE(Mesh->IsTopologySane());
            } catch (const Exception& E) {
                EXPECT_EQ(std::string(E.what()).rfind("could not load " + Cut + " error (", 0), 0u) << E.what();
            }
        }
    }
}

TEST(OpenCascadeReader, AModelWithoutTrianglesGivesAnEmptyMeshWithoutFetchingData)
{
    // No model has no triangles; fetching its data would fail.
    auto Mesh = TQGM_Mesh_OpenCascadeFile::CreateFromModel(nullptr);
    EXPECT_EQ(Mesh->GetNodeCount(), 0);
    EXPECT_EQ(Mesh->GetFaceCount(), 0);
}

} // namespace
