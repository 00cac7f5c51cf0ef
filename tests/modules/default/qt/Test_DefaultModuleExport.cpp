// The default module's exports: the current part into every mesh format
// with a writer, read back by our readers and by peers (assimp, admesh,
// tovrmlx3d), the export check form, the whole project as one STL file,
// the save step of the part removal, and what a failed export leaves.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QLineEdit>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_PathHandler.h"
#include "mesh/formats/Unit_QGM_MeshWriter.h"
#include "mesh/formats/Unit_QGM_Mesh_3DS.h"
#include "mesh/formats/Unit_QGM_Mesh_GTS.h"
#include "mesh/formats/Unit_QGM_Mesh_OBJ.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/formats/qt/form_SingleMeshExportCheck.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "modules/default/Unit_DefaultSlicing.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"
#include "tests/modules/default/qt/DefaultModuleTestBase.h"

namespace {

using exceptiontest::MessageOf;
using formatstest::ReadFile;
using formatstest::TTempFolder;
using formatstest::WriteFile;
using writertest::TReadBack;

// The files of a folder.
std::set<std::string> FilesIn(const std::string& Folder)
{
    // A set sorts the names, so the comparisons below do not depend on the order in which the
    // system lists the folder. A folder that cannot be opened gives the empty set, just like an
    // empty one.
    std::set<std::string> Names;
    if (DIR* D = ::opendir(Folder.c_str())) {
        while (dirent* E = ::readdir(D)) {
            const std::string N = E->d_name;
            // readdir also reports the folder itself and its parent; without this skip an empty
            // folder would never compare as empty.
            if (N != "." && N != "..")
                Names.insert(N);
        }
        ::closedir(D);
    }
    return Names;
}

// A box with a needle triangle beside it: one edge of 0.00009 that the
// 0.0001 weld grid keeps apart (the corners lie in neighbouring cells).
TQGM_MeshManagerEntry* AddBoxWithNeedle(bool WithBox = true)
{
    // With the box the mesh has 12 + 1 = 13 facets, without it just the needle. The size and face
    // count checks below rest on these two numbers.
    std::vector<TSTLFacetRecord> Facets;
    if (WithBox)
        Facets = meshtest::FacetsOf(meshtest::CubeCorners({0, 0, 0}, 10.0f), meshtest::CubeTriangles());
    // The braces zero the fields that are not set below, so no stray stack bytes get into the
    // record.
    TSTLFacetRecord Needle{};
    // The short edge runs from Vertex1 to Vertex3: x and z are equal and y differs by 0.00014 -
    // 0.00005 = 0.00009. The other two edges are about 10 long.
    Needle.Vertex1 = {20.0f, 0.00005f, 0.0f};
    Needle.Vertex2 = {30.0f, 0.00010f, 0.0f};
    Needle.Vertex3 = {20.0f, 0.00014f, 0.0f};
    Facets.push_back(Needle);
    std::unique_ptr<TQGM_VirtualMesh> Mesh =
        TQGM_BasicMesh::CreateFromSTLFacets(Facets.data(), static_cast<int32_t>(Facets.size()), 1, {});
    // The manager takes over the mesh; the returned entry is a plain pointer that the caller must
    // not delete.
    return GlobalMeshManager->AddMesh(std::move(Mesh), nullptr, true);
}

// Writes ten facets, then fails: an export that breaks halfway.
class TFailingWriter : public TQGM_MeshWriter {
public:
    QGM_MESHWRITER_CLASS(TFailingWriter)
    using TQGM_MeshWriter::TQGM_MeshWriter;
    // The failure test passes this number to ExportCurrentPart to pick this writer, so it must
    // differ from the type numbers of the real formats used in this file.
    static int32_t FormatID() { return 77; }
    static std::string Extension() { return "stl"; }
    // 84 bytes are the length of a binary STL's header and facet count; the content is filler,
    // since no reader gets to see it.
    void BeginExport() override { Stream->WriteBuffer(std::string(84, 'x').data(), 84); }
    void AddMesh(TQGM_VirtualMesh*, const TMMatrix*, TProgressHandler*) override
    {
        // Ten records of 50 bytes. With the 84 bytes from BeginExport, 584 bytes have gone into
        // the stream when the exception is thrown, so the failure hits an export that has already
        // produced data.
        Stream->WriteBuffer(std::string(500, 'y').data(), 500);
        throw Exception("disk gone");
    }
    void EndExport(TProgressHandler*) override {}
};

// Runs the module's exports without a visible dialog. A test fills Answers, FormResult and OnForm
// beforehand, calls a command, then looks at what the two hooks recorded (Titles, Proposals,
// Filters, Forms and the two face and edge counts) and at the files in Dir.
class DefaultModuleExport : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        TDefaultModuleTest::SetUp();
        // A fatal failure here ends SetUp and gtest skips the test body, so no export runs without
        // its folder. TearDown still runs, which is why it must cope with a half-finished SetUp.
        ASSERT_TRUE(Dir.Valid());
        RegisterStandardFileExtensions(*GlobalExtensionHandler());
        InstallMeshTreeSTLExportWriter();
        // The proposals start with this remembered folder, which is why the tests can compare them
        // with Dir.File(...).
        GlobalSettings()->Paths->SetPath("default_openpart", Dir.File(""));
        // The dialog answers with the next name of Answers (in the test
        // folder), or cancels when none is left.
        TQuarVixModule_Default::ExportSaveDialogHook() = [this](const std::string& Title, const std::string& Filter,
                                                                std::string& FileName) {
            // Recorded before the test for a cancel, so a cancelled dialog counts as a proposal
            // too: Proposals.size() is the number of dialogs asked for, not of files written.
            Titles.push_back(Title);
            Proposals.push_back(FileName);
            Filters.push_back(Filter);
            if (Answers.empty())
                return false;
            // FileName comes in as the module's proposal and leaves as the user's choice. Each
            // dialog uses up one answer, so several exports in a test take their names in the
            // order listed.
            FileName = Dir.File(Answers.front());
            Answers.erase(Answers.begin());
            return true;
        };
        // Stands in for showing the form: the form exists and can be worked on, but its result
        // comes from FormResult. A dialog of another class fails the test and still counts in
        // Forms.
        DialogTestHooks().Form = [this](QDialog& D) {
            auto* F = dynamic_cast<TSingleMeshExportCheckForm*>(&D);
            EXPECT_NE(F, nullptr);
            ++Forms;
            if (F) {
                // Read before OnForm runs, so the numbers are those the form found on opening and
                // not those after a repair made by the test.
                Degenerated = F->GetDegeneratedFaceCount();
                NonManifold = F->GetNonManifoldEdgeCount();
                if (OnForm)
                    OnForm(*F);
            }
            return FormResult;
        };
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture. Left in place, it would be called by a later
        // export after the fixture is gone.
        TQuarVixModule_Default::ExportSaveDialogHook() = {};
        // DefaultModuleSaveBeforeRemoval switches this question on; resetting it here keeps it
        // from reaching the tests that follow. The handler may be null when SetUp stopped early.
        if (TConfigHandler* C = GlobalConfigHandler())
            C->SetBoolSetting("default", "askforsavingwhiledeletion", false, false);
        TDefaultModuleTest::TearDown();
    }
    // Hands its argument back, so a part can be added, made current and kept in one expression.
    TQGM_MeshTreeMesh* Current(TQGM_MeshTreeMesh* P)
    {
        Module->SetCurrentPart(P->GetId());
        return P;
    }

    TTempFolder Dir;
    std::vector<std::string> Answers;
    std::vector<std::string> Titles, Proposals, Filters;
    int Forms = 0;
    // 1 lets the export go on to write; the needle test shows that 0, 2 and 3 give the export up.
    int32_t FormResult = 1;
    // -1 means that no form has been opened yet, which 0, a valid count, could not tell.
    int32_t Degenerated = -1, NonManifold = -1;
    std::function<void(TSingleMeshExportCheckForm&)> OnForm;
};

// ---- the commands -----------------------------------------------------------

TEST_F(DefaultModuleExport, TheProposalTurnsSeparatorsIntoUnderscoresAndACancelWritesNothing)
{
    TEnglishTexts English;
    // In the C++ literal the doubled backslash is one character, so the part is called a/b\c. The
    // file proposal becomes a_b_c, while the dialog title keeps the name as it is. Answers is
    // empty, so the dialog is cancelled.
    Current(AddBox({0, 0, 0}, 10.0f, "a/b\\c"));
    Module->ExportCurrentPart(1);
    ASSERT_EQ(Proposals.size(), 1u);
    EXPECT_EQ(Proposals[0], Dir.File("a_b_c"));
    EXPECT_EQ(Titles[0], "Export a/b\\c");
    EXPECT_NE(Filters[0].find("*.stl"), std::string::npos) << Filters[0];
    EXPECT_TRUE(FilesIn(Dir.File("")).empty());
    EXPECT_EQ(Forms, 0);
}

TEST_F(DefaultModuleExport, WithoutACurrentPartOrWithAnUnknownTypeNothingIsAsked)
{
    TEnglishTexts English;
    // Two marked parts, neither current (a lone part is always current).
    AddBox()->SetSelected(true);
    AddBox({20, 0, 0})->SetSelected(true);
    // Id 0 stands for no current part. The ASSERT after it makes sure that the error below comes
    // from this state and not from a part chosen automatically.
    Module->SetCurrentPart(0);
    ASSERT_EQ(Module->GetCurrentPart(), nullptr);
    EXPECT_EQ(MessageOf([&] { Module->ExportCurrentPart(1); }), "There are no selected files!");
    TModuleOptionMeshContainer C;
    TQGM_MeshTreeMesh* P = Scene()->GetMesh(0);
    C.AddEntry(P->UUID, P->GetEntry(), P->GetMatrix());
    // The container holds a real part, so only the type can be the cause. 99 has no writer, and
    // the call fails by its message before it writes anything.
    EXPECT_EQ(MessageOf([&] { Module->ExportPartToFile(C, 99, "x"); }), "unknown export type!");
    EXPECT_TRUE(Proposals.empty());
}

TEST_F(DefaultModuleExport, TheExportEventsAndMenuEntriesWriteTheirFormats)
{
    TEnglishTexts English;
    Current(AddBox({0, 0, 0}, 10.0f, "part"));
    // The event takes the first name and the menu entry the second, so each file shows which of
    // the two ways wrote it.
    Answers = {"by_event.stl", "by_menu.obj"};
    Events.FireNotifyEvent("default_exportstl", nullptr);
    TModuleMenuTreeEntry* E = Module->GetMainMenuEntry("part\\export\\obj", false);
    ASSERT_NE(E, nullptr);
    E->Click();
    // A binary STL has 84 bytes of header and count and 50 bytes for a facet: 84 + 12 * 50 = 684
    // for the box.
    EXPECT_EQ(ReadFile(Dir.File("by_event.stl")).size(), 84u + 12u * 50u);
    // rfind with position 0 can match only at the very start of the text, so npos means that the
    // file does not begin with the ASCII keyword.
    EXPECT_EQ(ReadFile(Dir.File("by_event.stl")).rfind("solid", 0), std::string::npos) << "binary, not ASCII";
    EXPECT_NE(ReadFile(Dir.File("by_menu.obj")).find("\nf "), std::string::npos);
    // The ZPR event is there and does nothing.
    Events.FireNotifyEvent("default_exportzpr", nullptr);
    // One dialog for the STL and one for the OBJ; a third would mean that the ZPR event had asked
    // for a name.
    EXPECT_EQ(Proposals.size(), 2u);
    EXPECT_EQ(GlobalSettings()->Paths->GetLastPath("default_openpart"), Dir.File(""));
}

// Every format with a writer, read back with the part's faces and placed box.
TEST_F(DefaultModuleExport, EveryFormatReadsBackWithThePartsFacesAndBox)
{
    TQGM_MeshTreeMesh* P = Current(AddBox({1, 2, 3}, 10.0f, "part"));
    P->Translate(5.0f, -3.0f, 7.0f);
    // The box spans 1..11, 2..12 and 3..13 and is moved by (5, -3, 7), giving 6..16, -1..9 and
    // 10..20. The three axes have different ranges, so swapped axes or a lost translation show up.
    const double Lo[3] = {6, -1, 10}, Hi[3] = {16, 9, 20};
    using TRead = std::function<TReadBack(const std::string&)>;
    // Turns a loader that returns one of our meshes into the same TReadBack the outside programs
    // give, so one loop can check them alike. Load is captured by value because the returned
    // function outlives this call.
    auto Ours = [](std::function<std::unique_ptr<TQGM_VirtualMesh>(const std::string&)> Load) -> TRead {
        return [Load](const std::string& File) {
            TReadBack R;
            std::unique_ptr<TQGM_VirtualMesh> M = Load(File);
            R.Faces = formatstest::LiveFaceCount(*M);
            TOutbox B{};
            // Without a matrix the box is that of the stored coordinates, so the writer must have
            // applied the part's placement to the vertices in the file.
            M->GetBoundingBox(nullptr, B);
            for (int k = 0; k < 3; ++k) {
                R.Min[k] = B.Min[k];
                R.Max[k] = B.Max[k];
            }
            R.Ok = true;
            return R;
        };
    };
    // Used for type 1 and type 11: the same reader has to tell binary from ASCII by itself.
    auto STL = Ours([](const std::string& F) -> std::unique_ptr<TQGM_VirtualMesh> {
        TFileStream In(F, fmOpenRead);
        return CreateBasicMeshFromSTLStream(In, {});
    });
    struct TCase {
        int32_t Type;
        const char* File;
        TRead Read;
    };
    // Type is the number given to ExportCurrentPart. Where none of our readers is used, an outside
    // program reads the file, so an error shared by our writer and reader cannot hide there.
    const std::vector<TCase> Cases = {
        {1, "p.stl", STL},
        {11, "p_ascii.stl", STL},
        {2, "p.gts", Ours([](const std::string& F) { return std::make_unique<TQGM_Mesh_GTSFile>(F, nullptr); })},
        {8, "p.qcm", Ours([](const std::string& F) -> std::unique_ptr<TQGM_VirtualMesh> {
             TFileStream In(F, fmOpenRead);
             return TQGM_BasicMesh::CreateFromCompressedStream(In);
         })},
        {3, "p.obj", Ours([](const std::string& F) { return std::make_unique<TQGM_Mesh_OBJFile>(F, nullptr); })},
        {6, "p.3ds", Ours([](const std::string& F) { return std::make_unique<TQGM_Mesh_3DSFile>(F); })},
        {4, "p.x3d", Ours([](const std::string& F) { return std::make_unique<TQGM_Mesh_X3DFile>(F); })},
        {9, "p.ply", writertest::AssimpInfo},
        // The AMF writer zips its document, which assimp does not unpack.
        {5, "p.amf", [this](const std::string& F) {
             const std::string Plain = Dir.File("unzipped.amf");
             // testzip returns None when the checksums of the archive's members are right. A
             // failed assert ends python with a nonzero code, R goes back without Ok set, and the
             // ASSERT in the loop reports it.
             const std::string Script = "import sys, zipfile\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                        "assert z.testzip() is None\n"
                                        "open(sys.argv[2], 'wb').write(z.read(z.namelist()[0]))\n";
             TReadBack R;
             if (formatstest::RunProgram({"python3", "-c", Script, F, Plain}, "", "/dev/null") != 0)
                 return R;
             return writertest::AssimpInfo(Plain);
         }},
        {7, "p.wrl", [this](const std::string& F) {
             // The converter prints X3D to its standard output, which RunProgram puts into this
             // file for assimp to read.
             const std::string X3D = Dir.File("wrl.x3d");
             TReadBack R;
             if (formatstest::RunProgram({"tovrmlx3d", F, "--encoding=xml"}, "", X3D) != 0)
                 return R;
             return writertest::AssimpInfo(X3D);
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.File);
        // Replaces the list instead of adding to it, so a name left over from an earlier case
        // cannot shift the following ones.
        Answers = {C.File};
        Module->ExportCurrentPart(C.Type);
        const TReadBack R = C.Read(Dir.File(C.File));
        ASSERT_TRUE(R.Ok) << R.Text;
        EXPECT_EQ(R.Faces, 12);
        // 3DS is z-up and assimp's scene y-up; our 3DS reader keeps z up.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(R.Min[k], Lo[k], 1e-3) << "axis " << k;
            EXPECT_NEAR(R.Max[k], Hi[k], 1e-3) << "axis " << k;
        }
    }
    EXPECT_EQ(Forms, 0) << "a clean box needs no check";
}

// ---- the check --------------------------------------------------------------

TEST_F(DefaultModuleExport, ANeedleTriangleOpensTheCheckAndOnlyResultOneWrites)
{
    TQGM_MeshTreeMesh* P = Current(Scene()->GetRoot()->AddMesh(AddBoxWithNeedle(), "needle", 0x808080, true,
                                                               nullptr, nullptr));
    const int32_t SceneFaces = P->GetMesh()->GetFaceCount();
    // Closing the form with a result other than 1 must not create the file, though a file name has
    // been supplied.
    for (int32_t Result : {2, 0, 3}) {
        SCOPED_TRACE(Result);
        FormResult = Result;
        Answers = {"needle.stl"};
        Module->ExportCurrentPart(1);
        EXPECT_FALSE(FilesIn(Dir.File("")).count("needle.stl"));
    }
    EXPECT_EQ(Forms, 3);
    // Only the needle counts as degenerated. Its three edges belong to a single face each, and
    // such open edges do not count as non-manifold, hence 0.
    EXPECT_EQ(Degenerated, 1);
    EXPECT_EQ(NonManifold, 0);
    FormResult = 1;
    Answers = {"needle.stl"};
    Module->ExportCurrentPart(1);
    // 84 + 13 * 50 = 734 bytes: the form was accepted without a repair, so the needle is written
    // along with the box.
    EXPECT_EQ(ReadFile(Dir.File("needle.stl")).size(), 84u + 13u * 50u);
    // The check worked on a copy.
    EXPECT_EQ(P->GetMesh()->GetFaceCount(), SceneFaces);
    EXPECT_EQ(Forms, 4);
    // QCM keeps every node as it is: it is written without the check.
    Answers = {"needle.qcm"};
    Module->ExportCurrentPart(8);
    EXPECT_EQ(Forms, 4);
    EXPECT_TRUE(FilesIn(Dir.File("")).count("needle.qcm"));
}

TEST_F(DefaultModuleExport, ARepairThatLeavesNoFaceWritesNothingAndKeepsTheOldFile)
{
    TEnglishTexts English;
    Current(Scene()->GetRoot()->AddMesh(AddBoxWithNeedle(false), "needle", 0x808080, true, nullptr, nullptr));
    WriteFile(Dir.File("old.stl"), "old content");
    // A tolerance of 0.01 is far above the needle's short edge of 0.00009, so the repair merges
    // two of its corners and the only face collapses. FormResult is still 1, so the export goes on
    // with an empty mesh.
    OnForm = [](TSingleMeshExportCheckForm& F) {
        F.Edit_Tolerance->setText("0.01");
        F.Repair();
        EXPECT_EQ(formatstest::LiveFaceCount(*F.GetMesh()), 0);
    };
    Answers = {"old.stl"};
    EXPECT_EQ(MessageOf([&] { Module->ExportCurrentPart(1); }), "nothing to export: the mesh has no faces");
    EXPECT_EQ(Forms, 1);
    EXPECT_EQ(ReadFile(Dir.File("old.stl")), "old content");
    // The exact set also rules out a temporary file left beside the old one.
    EXPECT_EQ(FilesIn(Dir.File("")), (std::set<std::string>{"old.stl"}));
}

// ---- failures keep the old file ------------------------------------------------

TEST_F(DefaultModuleExport, AWriterFailingHalfwayLeavesTheOldFileAndNoTemporary)
{
    // The registry outlives a single test. The static initialiser runs once in the process, so
    // repeating this test does not register the writer a second time.
    static const bool Registered = [] {
        TQGM_MeshWriterRegistry::RegisterMeshWriter(MeshWriterClassOf<TFailingWriter>());
        return true;
    }();
    ASSERT_TRUE(Registered);
    Current(AddBox({0, 0, 0}, 10.0f, "part"));
    WriteFile(Dir.File("keep.stl"), "the good file");
    Answers = {"keep.stl"};
    // The writer's own exception reaches the caller with its text unchanged, although the output
    // has to be cleaned up on the way.
    EXPECT_EQ(MessageOf([&] { Module->ExportCurrentPart(TFailingWriter::FormatID()); }), "disk gone");
    EXPECT_EQ(ReadFile(Dir.File("keep.stl")), "the good file");
    EXPECT_EQ(FilesIn(Dir.File("")), (std::set<std::string>{"keep.stl"}));
}

TEST_F(DefaultModuleExport, AFolderThatTakesNoFileLeavesTheOldFileForPartAndProject)
{
    // Permission bits do not hold the superuser back, so the export would succeed and the expected
    // exceptions would not come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the administrator writes into any folder";
    Current(AddBox({0, 0, 0}, 10.0f, "part"));
    WriteFile(Dir.File("keep.stl"), "the good file");
    // Without the write bit no entry can be created or renamed in the folder, while keep.stl
    // itself stays writable. An export that overwrote the target directly would therefore destroy
    // it and not fail.
    ASSERT_EQ(::chmod(Dir.File("").c_str(), 0555), 0);
    Answers = {"keep.stl", "keep.stl"};
    // EXPECT and not ASSERT: the test has to go on to the second chmod, which makes the folder
    // writable again, even when one of the exports does not throw.
    EXPECT_THROW(Module->ExportCurrentPart(1), Exception);
    EXPECT_THROW(Module->ExportProjectAsSTL(nullptr), Exception);
    ::chmod(Dir.File("").c_str(), 0755);
    EXPECT_EQ(ReadFile(Dir.File("keep.stl")), "the good file");
    EXPECT_EQ(FilesIn(Dir.File("")), (std::set<std::string>{"keep.stl"}));
}

// A folder that takes no file, for every user: the target's folder is a
// file, so neither the temporary nor the target can be made there.
TEST_F(DefaultModuleExport, ATargetBelowAFileFailsWithoutTouchingIt)
{
    Current(AddBox({0, 0, 0}, 10.0f, "part"));
    WriteFile(Dir.File("plain"), "a file, not a folder");
    // One answer for each of the two exports; a missing second one would be a cancel and not the
    // failure wanted here.
    Answers = {"plain/out.stl", "plain/out.stl"};
    EXPECT_THROW(Module->ExportCurrentPart(1), Exception);
    EXPECT_THROW(Module->ExportProjectAsSTL(nullptr), Exception);
    EXPECT_EQ(ReadFile(Dir.File("plain")), "a file, not a folder");
    EXPECT_EQ(FilesIn(Dir.File("")), (std::set<std::string>{"plain"}));
}

// ---- the project ------------------------------------------------------------

TEST_F(DefaultModuleExport, FivePartsBecomeOneBinarySTLThatAdmeshReads)
{
    TEnglishTexts English;
    // The module asks this event for the project's name. The proposal drops the folder and the
    // extension of /x/plate.kestproject and adds .stl.
    Events.RegisterEvent(
        std::make_unique<TModuleGetTextEvent>("quarvix_getcurrentprojectname", [] { return "/x/plate.kestproject"; }),
        "global");
    // The boxes start at x = 0, 12, 24, 36 and 48 and are 10 wide, so gaps of 2 keep them apart
    // and the last ends at 48 + 10 = 58, the maximum checked below.
    for (int i = 0; i < 5; ++i)
        AddBox({static_cast<float>(12 * i), 0, 0}, 10.0f, "p" + std::to_string(i));
    WriteFile(Dir.File("plate.stl"), "old project file");
    Answers = {"plate.stl"};
    // Adding parts may have caused redraws already, so only the difference after the click is
    // compared.
    const int Renders = Times("dorender");
    TModuleMenuTreeEntry* E = Module->GetMainMenuEntry("project\\exportstl", false);
    ASSERT_NE(E, nullptr);
    E->Click();
    ASSERT_EQ(Proposals.size(), 1u);
    EXPECT_EQ(Proposals[0], Dir.File("plate.stl"));
    EXPECT_EQ(Titles[0], "Export project to STL");
    const TReadBack A = writertest::AdmeshInfo(Dir.File("plate.stl"));
    ASSERT_TRUE(A.Ok) << A.Text;
    EXPECT_EQ(A.Faces, 5 * 12);
    EXPECT_NEAR(A.Max[0], 58.0, 1e-4);
    EXPECT_EQ(Times("dorender"), Renders + 1);
    // The old file was replaced under its own name and no temporary remains.
    EXPECT_EQ(FilesIn(Dir.File("")), (std::set<std::string>{"plate.stl"}));
}

// ---- the save question of a removal --------------------------------------------

class DefaultModuleSaveBeforeRemoval : public DefaultModuleExport {
protected:
    void SetUp() override
    {
        DefaultModuleExport::SetUp();
        // Set after the base SetUp, which provides the module and its configuration; the inherited
        // TearDown switches it off again.
        GlobalConfigHandler()->SetBoolSetting("default", "askforsavingwhiledeletion", true, false);
        // Parts not from a file count as changed; the third is unchanged.
        A = Scene()->GetRoot()->AddMesh(treetest::AddBoxEntry({0, 0, 0}, 10.0f, false), "first", 0x808080, true,
                                        nullptr, nullptr);
        B = Scene()->GetRoot()->AddMesh(treetest::AddBoxEntry({20, 0, 0}, 10.0f, false), "second", 0x808080, true,
                                        nullptr, nullptr);
        C = Scene()->GetRoot()->AddMesh(treetest::AddBoxEntry({40, 0, 0}, 10.0f, true), "third", 0x808080, true,
                                        nullptr, nullptr);
        for (TQGM_MeshTreeMesh* P : {A, B, C})
            P->SetSelected(true);
        // The current part is the unchanged one, so the save step has to go by the marks and the
        // changes and cannot simply export the current part.
        Module->SetCurrentPart(C->GetId());
    }
    TQGM_MeshTreeMesh *A = nullptr, *B = nullptr, *C = nullptr;
};

TEST_F(DefaultModuleSaveBeforeRemoval, YesSavesEveryChangedMarkedPartInTreeOrderThenRemoves)
{
    TEnglishTexts English;
    // Two names for three marked parts: the unchanged third must not open a dialog, or Proposals
    // would have a third entry.
    Answers = {"one.stl", "two.stl"};
    Module->RemoveMarked(nullptr);
    // The first message is the question about the removal itself; the question about saving comes
    // second.
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[1], "Shall the selected parts be saved before deleting?");
    EXPECT_EQ(Proposals, (std::vector<std::string>{Dir.File("first"), Dir.File("second")}));
    for (const char* F : {"one.stl", "two.stl"}) {
        const TReadBack R = writertest::AdmeshInfo(Dir.File(F));
        ASSERT_TRUE(R.Ok) << R.Text;
        EXPECT_EQ(R.Faces, 12);
    }
    // Only the second box starts at x = 20, so this shows that each answer went to its own part
    // and not twice to the same one.
    EXPECT_EQ(writertest::AdmeshInfo(Dir.File("two.stl")).Min[0], 20.0);
    EXPECT_EQ(Scene()->GetMeshCount(), 0);
    // The three parts go in one undo step.
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 1);
}

TEST_F(DefaultModuleSaveBeforeRemoval, ACancelledSecondDialogRemovesNothingAndPushesNoUndo)
{
    // Only the first dialog gets a name; the second finds Answers empty and is cancelled.
    Answers = {"one.stl"};
    Module->RemoveMarked(nullptr);
    EXPECT_EQ(Proposals.size(), 2u);
    // The cancel stops the whole removal, including that of the part whose dialog was already
    // answered.
    EXPECT_EQ(Scene()->GetMeshCount(), 3);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 0);
    EXPECT_EQ(Times("quarvix_updateundomenu"), 0);
}

TEST_F(DefaultModuleSaveBeforeRemoval, NoToTheSaveQuestionRemovesWithoutSavingAndNothingChangedAsksNothing)
{
    int Asked = 0;
    // The first question, whether to delete, gets yes and the second, whether to save, gets no. A
    // no to saving must not be taken as a cancel.
    DialogTestHooks().Message = [&](const std::string&, int32_t, int32_t) { return ++Asked == 1 ? mrYes : mrNo; };
    Module->RemoveMarked(nullptr);
    EXPECT_EQ(Asked, 2);
    EXPECT_TRUE(Proposals.empty());
    EXPECT_EQ(Scene()->GetMeshCount(), 0);

    // Only an unchanged part marked: the removal asks once.
    Asked = 0;
    TQGM_MeshTreeMesh* D = Current(AddBox({0, 0, 0}, 10.0f, "fromfile"));
    D->SetSelected(true);
    // Answers yes throughout, so a wrongly asked save question would raise Asked to 2 instead of
    // being lost.
    DialogTestHooks().Message = [&](const std::string&, int32_t, int32_t) {
        ++Asked;
        return mrYes;
    };
    Module->RemoveMarked(nullptr);
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Scene()->GetMeshCount(), 0);
}

} // namespace

// ---- the slicing entries ------------------------------------------------------

TEST_F(DefaultModuleExport, TheSlicingEntriesAreOffUntilTheirCommandsArePluggedIn)
{
    Current(AddBox({0, 0, 0}, 10.0f, "cube"))->SetSelected(true);
    TModuleMenuTreeEntry* Part = Module->GetMainMenuEntry("part\\export\\slice", false);
    TModuleMenuTreeEntry* Group = Module->GetMainMenuEntry("extras\\sliceselected", false);
    ASSERT_NE(Part, nullptr);
    ASSERT_NE(Group, nullptr);
    // The commands are shared by the whole process, so they are copied here and put back at the
    // end. The ASSERTs stand before the change, so an early exit leaves them untouched.
    const TDefaultSlicingCommands Old = DefaultSlicingCommands();
    DefaultSlicingCommands() = {};
    // The entries do not follow the commands or the marks by themselves; Enabled changes when
    // UpdateMenuState runs, so each change in this test is followed by it.
    Module->UpdateMenuState();
    EXPECT_FALSE(Part->Enabled);
    EXPECT_FALSE(Group->Enabled);

    std::vector<std::string> Calls;
    DefaultSlicingCommands().SliceCurrentPart = [&](TQGM_MeshTree&, TQGM_MeshTreeMesh& P, TModuleEventHandler*) {
        Calls.push_back("part " + P.Name);
    };
    Module->UpdateMenuState();
    EXPECT_TRUE(Part->Enabled);
    EXPECT_FALSE(Group->Enabled) << "each entry follows its own command";
    DefaultSlicingCommands().SliceMarkedToSliceGroup = [&](TQGM_MeshTree& T, TModuleEventHandler*) {
        Calls.push_back("group " + std::to_string(T.GetSelectedCount()));
    };
    Module->UpdateMenuState();
    EXPECT_TRUE(Group->Enabled);
    Part->Click();
    Events.FireNotifyEvent("default_sliceselected", nullptr);
    Events.FireNotifyEvent("default_slice_export", nullptr);
    // The menu click and the default_slice_export event both reach the part command, while
    // default_sliceselected reaches the group command with one marked part.
    EXPECT_EQ(Calls, (std::vector<std::string>{"part cube", "group 1", "part cube"}));
    // Nothing marked: the marked-parts entry goes off again.
    Scene()->GetMesh(0)->SetSelected(false);
    Module->UpdateMenuState();
    EXPECT_FALSE(Group->Enabled);
    // Also drops the two lambdas, which refer to the local Calls and must not be called after this
    // test.
    DefaultSlicingCommands() = Old;
}
