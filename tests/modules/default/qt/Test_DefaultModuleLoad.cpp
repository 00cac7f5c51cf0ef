// Loading parts into the default scene: STL in both forms, the extensions
// the module takes or leaves, the two part list formats (with lists that
// name themselves and counts out of range), X3D files through their
// library, the add-parts dialog, and the sample files OpenCASCADE ships.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DefaultModuleTestBase.h"
#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_OpenCascade.h"
#include "mesh/formats/Unit_QGM_Mesh_OpenCascade.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/formats/Unit_Xiot.h"
#include "mesh/model/Unit_FileImportList.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "tests/mesh/formats/FormatsTestSupport.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

using formatstest::TTempFolder;

// The built-in engine that counts the import brackets it is asked for;
// registered once for the executable, chosen by a scene through its name.
class TBracketCountingEngine : public TQuarvixEngineBuiltIn {
public:
    // A scene takes this engine when its EngineName holds exactly this string, so tests copy it
    // from here instead of spelling it out.
    std::string GetName() const override { return "load_test_engine"; }
    void BeginPartImport() override
    {
        // The count rises before the base class runs, so a bracket counts as opened even if the
        // base call throws.
        ++Begins;
        TQuarvixEngineBuiltIn::BeginPartImport();
    }
    int32_t EndPartImport(TQuarVixModule_Virtual* Module) override
    {
        // Counted ahead of the forwarded call for the same reason. The caller still gets the base
        // class's own result.
        ++Ends;
        return TQuarvixEngineBuiltIn::EndPartImport(Module);
    }
    // The engine outlives each test, so both counters carry over unless the fixture resets them.
    int32_t Begins = 0;
    int32_t Ends = 0;
};

// The function-local static registers the engine on the first call and returns the same object on
// later ones. The handler receives the unique_ptr, so the pointer kept here owns nothing. The
// downcast relies on RegisterEngine returning the very engine it was given. SetUp calls this
// function, so the name is registered before a test body hands it to a scene.
TBracketCountingEngine& CountingEngine()
{
    static TBracketCountingEngine* E = static_cast<TBracketCountingEngine*>(
        GlobalQuarvixEngineHandler().RegisterEngine(std::make_unique<TBracketCountingEngine>()));
    return *E;
}

// Min is the lowest corner and Size the edge length. A cube has six sides of two triangles, and
// the face sums of 12, 24 and 36 in the tests build on that.
std::vector<TSTLFacetRecord> CubeFacets(TVector3f Min, float Size)
{
    return meshtest::FacetsOf(meshtest::CubeCorners(Min, Size), meshtest::CubeTriangles());
}

void WriteBinarySTL(const std::string& Path, const std::vector<TSTLFacetRecord>& Facets)
{
    TSTLWriter W(Path);
    W.AddFacets(Facets.data(), static_cast<int32_t>(Facets.size()));
    W.Finish();
}

// Results can be joined end to end to make one file with several solids. Name matters to the
// callers: it turns up in the part names when the solids are loaded separately.
std::string AsciiSolid(const std::string& Name, const std::vector<TSTLFacetRecord>& Facets)
{
    auto V = [](const TVector3f& P) {
        return "      vertex " + FloatToStr(P.x) + " " + FloatToStr(P.y) + " " + FloatToStr(P.z) + "\n";
    };
    std::string S = "solid " + Name + "\n";
    for (const TSTLFacetRecord& F : Facets) {
        // The records are packed: their vertices are copied out, not bound.
        const TVector3f A = F.Vertex1, B = F.Vertex2, C = F.Vertex3;
        S += "  facet normal 0 0 0\n    outer loop\n" + V(A) + V(B) + V(C) + "    endloop\n  endfacet\n";
    }
    return S + "endsolid " + Name + "\n";
}

using exceptiontest::MessageOf;

// The tests write their files into Dir, send them through an import list to Module->LoadFile, and
// then read the outcome back from the scene with PartNames, FaceSum and BoxOf.
class TDefaultModuleLoadTest : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        TDefaultModuleTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // folder to write to.
        ASSERT_TRUE(Dir.Valid());
        CountingEngine().Begins = 0;
        CountingEngine().Ends = 0;
    }
    void TearDown() override
    {
        // The base class shuts down first, so brackets counted during its teardown are wiped as
        // well and do not reach the next test.
        TDefaultModuleTest::TearDown();
        CountingEngine().Begins = 0;
        CountingEngine().Ends = 0;
    }

    std::string File(const std::string& Name) const { return Dir.File(Name); }
    // Returns the full path, ready for Load or for writing into a part list. The part is later
    // named after the file, so "good.stl" appears in the scene as "good".
    std::string Cube(const std::string& Name, TVector3f Min = {0, 0, 0}, float Size = 10.0f)
    {
        WriteBinarySTL(File(Name), CubeFacets(Min, Size));
        return File(Name);
    }
    // Loads with the activate flag set. The list dies when this returns, so tests that look at the
    // Handled marks afterwards build their own list and call LoadFile directly.
    void Load(const std::vector<std::string>& Files)
    {
        std::unique_ptr<TFileImportList> List = TFileImportList::CreateFromFileNames(Files);
        Module->LoadFile(List.get(), true);
    }
    // Names come in scene order, so comparing the whole vector checks the order of loading along
    // with the names.
    std::vector<std::string> PartNames() const
    {
        std::vector<std::string> Names;
        for (int32_t i = 0; i < Scene()->GetMeshCount(); ++i)
            Names.push_back(Scene()->GetMesh(i)->Name);
        return Names;
    }
    // Adds up part by part, so a mesh that several parts share is counted once for each of them.
    int64_t FaceSum() const
    {
        int64_t N = 0;
        for (int32_t i = 0; i < Scene()->GetMeshCount(); ++i)
            N += Scene()->GetMesh(i)->GetMesh()->GetFaceCount();
        return N;
    }
    TOutbox BoxOf(int32_t Index) const { return Scene()->GetMesh(Index)->BoundingBox; }

    TEnglishTexts English;
    // GoogleTest destroys the fixture's members only after TearDown, so this object still exists
    // while the base class shuts down.
    TTempFolder Dir;
};

// ---------------------------------------------------------------------------
// STL

TEST_F(TDefaultModuleLoadTest, STLLoadsInBothFormsWhateverTheCaseOfItsExtension)
{
    struct Case {
        const char* Name;
        bool Ascii;
    };
    // "upper.STL" is binary and "text.STL" is ASCII under the same extension, so the form cannot
    // be told from the file name.
    const Case Cases[] = {{"upper.STL", false}, {"lower.stl", true}, {"mixed.Stl", false}, {"text.STL", true}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // All four cases run in one fixture. Without these resets the second file would find the
        // first part, its messages and its activation still there.
        GlobalMeshTreeHandler->Clear();
        Messages.clear();
        Activated.clear();
        if (C.Ascii)
            formatstest::WriteFile(File(C.Name), AsciiSolid("cube", CubeFacets({0, 0, 0}, 10.0f)));
        else
            Cube(C.Name);
        // Built here and not through Load, because the entry's Handled mark is read after the
        // import.
        std::unique_ptr<TFileImportList> List = TFileImportList::CreateFromFileNames({File(C.Name)});
        Module->LoadFile(List.get(), true);
        EXPECT_TRUE(List->GetEntry(0)->Handled);
        ASSERT_EQ(Scene()->GetMeshCount(), 1);
        // The expected name comes from the import entry's own naming method, so this check follows
        // that rule instead of repeating it.
        TFileImportEntry Named(C.Name);
        Named.SetNameFromFileName(C.Name);
        EXPECT_EQ(Scene()->GetMesh(0)->Name, Named.Name);
        EXPECT_EQ(FaceSum(), 12);
        EXPECT_NEAR(BoxOf(0).Max.x - BoxOf(0).Min.x, 10.0f, 1e-4f);
        // One solid: no question; the import is marked and nothing reaches
        // the project module.
        EXPECT_TRUE(Messages.empty());
        EXPECT_TRUE(Scene()->GetMesh(0)->Selected);
        EXPECT_TRUE(Project->PassedOn.empty());
        // Activation is looked at only after the queue has run; before that, Activated may still
        // hold the empty text set above.
        RunQueue();
        EXPECT_EQ(Activated, "default");
    }
    // Importing records no undo step.
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 0);
}

TEST_F(TDefaultModuleLoadTest, AsciiSolidsBecomePartsOfTheirOwnOnlyWhenTheUserSaysSo)
{
    const std::string Path = File("parts.stl");
    // The cubes are 10 wide and start at x = 0, 20 and 40, so the left edge of a box tells which
    // solid a part came from.
    formatstest::WriteFile(Path, AsciiSolid("a", CubeFacets({0, 0, 0}, 10.0f)) +
                                     AsciiSolid("b", CubeFacets({20, 0, 0}, 10.0f)) +
                                     AsciiSolid("c", CubeFacets({40, 0, 0}, 10.0f)));
    struct Case {
        int32_t Answer;
        std::vector<std::string> Names;
    };
    // Yes gives one part per solid, named from the file and the solid; no gives a single part
    // named after the file. Both answers must end with 3 x 12 = 36 faces, so merging loses
    // nothing.
    const Case Cases[] = {{mrYes, {"parts - a", "parts - b", "parts - c"}}, {mrNo, {"parts"}}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Answer);
        GlobalMeshTreeHandler->Clear();
        Messages.clear();
        // Set before loading, since the question comes up in the middle of the import.
        Answer = C.Answer;
        Load({Path});
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0], "\"parts\" contains multiple solids. Shall these become separate?");
        EXPECT_EQ(PartNames(), C.Names);
        EXPECT_EQ(FaceSum(), 36);
    }
    // The separate parts keep their solids' places.
    Answer = mrYes;
    GlobalMeshTreeHandler->Clear();
    Load({Path});
    ASSERT_EQ(Scene()->GetMeshCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(BoxOf(i).Min.x, 20.0f * static_cast<float>(i), 1e-4f);
}

TEST_F(TDefaultModuleLoadTest, AnSTLOfNeitherFormIsRefusedWithItsNameAndAddsNothing)
{
    const std::string Damaged = File("damaged.stl");
    // Three hundred bytes of value 1 fit neither form. The text does not start with "solid", and
    // read as binary the facet count at byte 80 would be 16,843,009, far more than the file could
    // hold.
    formatstest::WriteFile(Damaged, std::string(300, '\x01'));
    const std::string Good = Cube("good.stl");
    // Taken before the import, so the later comparison shows whether the failed load left a mesh
    // entry behind.
    const int32_t Entries = GlobalMeshManager->GetCount();
    // The damaged file comes first and its exception ends the import, so the good file after it is
    // not loaded either.
    EXPECT_EQ(MessageOf([&] { Load({Damaged, Good}); }), "Invalid STL file: " + Damaged);
    EXPECT_EQ(Scene()->GetMeshCount(), 0);
    EXPECT_EQ(GlobalMeshManager->GetCount(), Entries);
    // The failed import was closed: the next one works as usual.
    Load({Good});
    EXPECT_EQ(PartNames(), std::vector<std::string>{"good"});
}

TEST_F(TDefaultModuleLoadTest, FilesBeforeAFailingOneStillReachTheScene)
{
    const std::string Good = Cube("first.stl");
    const std::string Missing = File("missing.stl");
    // MessageOf gives "(nothing raised)" when the call returns normally. The test asks only that
    // some error is raised and leaves its wording open.
    EXPECT_NE(MessageOf([&] { Load({Good, Missing}); }), "(nothing raised)");
    EXPECT_EQ(PartNames(), std::vector<std::string>{"first"});
}

// ---------------------------------------------------------------------------
// Extensions the module leaves or takes without loading

TEST_F(TDefaultModuleLoadTest, ProjectFilesAreLeftToTheProjectModuleAndKtwProjIsTaken)
{
    // None of these files is written to disk, so "machine.ktwproj" is taken without its content
    // being read.
    std::unique_ptr<TFileImportList> List =
        TFileImportList::CreateFromFileNames({File("project.zpr"), File("machine.ktwproj"), File("other.xyz")});
    Module->LoadFile(List.get(), false);
    EXPECT_EQ(Scene()->GetMeshCount(), 0);
    EXPECT_FALSE(List->GetEntry(0)->Handled);
    EXPECT_TRUE(List->GetEntry(1)->Handled);
    EXPECT_FALSE(List->GetEntry(2)->Handled);
    // Two entries stay unhandled, yet there is one hand-over: the project module gets the whole
    // list, the same object, and not one call per entry.
    ASSERT_EQ(Project->PassedOn.size(), 1u);
    EXPECT_EQ(Project->PassedOn[0], List.get());
    // Without the activate flag no module is asked for.
    RunQueue();
    EXPECT_EQ(Activated, "");

    // A list the module takes whole is not passed on.
    std::unique_ptr<TFileImportList> Taken = TFileImportList::CreateFromFileNames({File("machine.ktwproj")});
    Module->LoadFile(Taken.get(), false);
    // Still the one list from before, so the second call added none.
    EXPECT_EQ(Project->PassedOn.size(), 1u);
}

// X3D files, XML and binary, reach the X3D reader through the model library
// beside the program; a broken binary file fails with a text naming it.
TEST_F(TDefaultModuleLoadTest, X3DFilesLoadThroughTheirLibrary)
{
    // X3D measures in metres and the scene in millimetres, so the 0.01 cube must come out 10 wide.
    // Its six quads are split into 12 triangles. The -1 entries end a face, and the last face does
    // without one.
    const std::string Part = File("part.x3d");
    formatstest::WriteFile(Part, "<X3D><Scene><Transform translation=\"0.01 0 0\"><Shape><IndexedFaceSet "
                                 "coordIndex=\"0 3 2 1 -1 4 5 6 7 -1 0 1 5 4 -1 2 3 7 6 -1 0 4 7 3 -1 1 2 6 5\">"
                                 "<Coordinate point=\"0 0 0 .01 0 0 .01 .01 0 0 .01 0 0 0 .01 .01 0 .01 .01 .01 "
                                 ".01 0 .01 .01\"/></IndexedFaceSet></Shape></Transform></Scene></X3D>");
    Load({Part});
    ASSERT_EQ(PartNames(), (std::vector<std::string>{"part"}));
    EXPECT_EQ(FaceSum(), 12);
    EXPECT_NEAR(BoxOf(0).Max.x - BoxOf(0).Min.x, 10.0f, 1e-3f);

    const std::string Binary = File("binary.X3DB");
    {
        // The braces end the writer's life before Load opens the file. There are 29 entries: six
        // faces of four indices make 24, plus five -1 separators.
        const int32_t Index[] = {0, 3, 2, 1, -1, 4, 5, 6, 7, -1, 0, 1, 5, 4, -1, 2, 3, 7, 6, -1, 0, 4, 7, 3, -1, 1, 2, 6, 5};
        // Eight corners of three coordinates give the 24 floats passed to MFFloat. The edge is
        // 0.02 here, so this cube must load 20 wide and cannot be mistaken for the first.
        const float Points[] = {0, 0, 0, .02f, 0, 0, .02f, .02f, 0, 0, .02f, 0,
                                0, 0, .02f, .02f, 0, .02f, .02f, .02f, .02f, 0, .02f, .02f};
        // X3D, Scene, Shape, IndexedFaceSet coordIndex, Coordinate point.
        TXiotModelWriter W(GetDynamicLibrary<TXiotLibrary>(), Binary, true);
        W.StartNode(138);
        W.StartNode(118);
        W.StartNode(0);
        W.StartNode(3);
        // The count has to match the array's length; a change to Index must be repeated here.
        W.MFInt(11, Index, 29);
        W.StartNode(8);
        W.MFFloat(24, Points, 24);
        // One EndNode for each of the five StartNode calls, as the nodes are nested in one
        // another.
        for (int i = 0; i < 5; ++i)
            W.EndNode();
    }
    Load({Binary});
    ASSERT_EQ(PartNames(), (std::vector<std::string>{"part", "binary"}));
    // The scene was not cleared, so this is 12 faces from the first file and 12 from the second.
    EXPECT_EQ(FaceSum(), 24);
    EXPECT_NEAR(BoxOf(1).Max.x - BoxOf(1).Min.x, 20.0f, 1e-3f);

    const std::string Broken = File("broken.x3db");
    // The length is given explicitly because the text holds zero bytes; built from the bare
    // literal, the string would stop at the first of them.
    formatstest::WriteFile(Broken, std::string("\xE0\x00\x00\x01" "\x80", 5));
    std::unique_ptr<TFileImportList> List = TFileImportList::CreateFromFileNames({Broken});
    EXPECT_EQ(MessageOf([&] { Module->LoadFile(List.get(), true); }),
              "X3D file " + Broken + ": bad Fast Infoset header");
    // The entry counts as taken even though reading it failed, and the two parts loaded earlier
    // stay in the scene.
    EXPECT_TRUE(List->GetEntry(0)->Handled);
    EXPECT_EQ(Scene()->GetMeshCount(), 2);
}

// ---------------------------------------------------------------------------
// Part lists

TEST_F(TDefaultModuleLoadTest, AKestListLoadsItsEntriesInsideTheOuterImport)
{
    Scene()->EngineName = CountingEngine().GetName();
    const std::string A = Cube("a.stl"), B = Cube("b.stl", {20, 0, 0});
    const std::string List = File("parts.kestlist");
    // The first entry brings its own name, which replaces the one from the file. The second has
    // none and falls back to "b".
    formatstest::WriteFile(List, "<list><part><filename>" + A + "</filename><name>Alpha</name></part><part><filename>" +
                                     B + "</filename></part></list>");
    Load({List});
    EXPECT_EQ(PartNames(), (std::vector<std::string>{"Alpha", "b"}));
    // Three files are read, the list and two cubes, but they share one bracket: the entries do not
    // open brackets of their own.
    EXPECT_EQ(CountingEngine().Begins, 1);
    EXPECT_EQ(CountingEngine().Ends, 1);
}

TEST_F(TDefaultModuleLoadTest, AKestListWrittenByPythonLoads)
{
    const std::string A = Cube("py_a.stl"), B = Cube("py_b.stl", {0, 30, 0});
    const std::string List = File("python.kestlist");
    // Run with -c, Python puts "-c" in argv[0], so argv[1] is the list to write and argv[2] and
    // argv[3] are the two cubes.
    const std::string Script = "import sys, xml.etree.ElementTree as ET\n"
                               "root = ET.Element('importlist')\n"
                               "for f, n in ((sys.argv[2], 'First'), (sys.argv[3], 'Second')):\n"
                               "    p = ET.SubElement(root, 'part')\n"
                               "    ET.SubElement(p, 'filename').text = f\n"
                               "    ET.SubElement(p, 'name').text = n\n"
                               "    ET.SubElement(p, 'count').text = '1'\n"
                               "    ET.SubElement(p, 'scaling').text = '1.0'\n"
                               "ET.ElementTree(root).write(sys.argv[1], encoding='utf-8', xml_declaration=True)\n";
    const int Rc = formatstest::RunProgram({"python3", "-c", Script, List, A, B}, "", "");
    // Only a Python that cannot be started skips the test. A script that starts and then fails
    // gives another code and is a failure.
    if (Rc == -1)
        GTEST_SKIP() << "python3 could not be started; the list written by Python is not tested";
    ASSERT_EQ(Rc, 0);
    Load({List});
    EXPECT_EQ(PartNames(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(FaceSum(), 24);
}

TEST_F(TDefaultModuleLoadTest, AKtwListMakesTheCopiesItAsksForInOneUndoStep)
{
    const std::string Part = Cube("ktw.stl");
    // Placed at 100, 100, well clear of the grid of copies, which reaches only to 23.
    const std::string Single = Cube("single.stl", {100, 100, 0});
    const std::string List = File("order.ktwlist");
    // "Anzahl" is the total and not the number of extra copies: 4 means the source and three more.
    // With the single part that makes the 5 expected below.
    formatstest::WriteFile(List, "[Teil1]\nDateiname=" + Part + "\nAnzahl=4\n[Teil2]\nDateiname=" + Single + "\n");
    Load({List});
    ASSERT_EQ(Scene()->GetMeshCount(), 5);
    // The source and its three copies fill a 2 x 2 grid, 3 mm apart.
    const float Expected[4][2] = {{0, 0}, {13, 0}, {0, 13}, {13, 13}};
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(BoxOf(i).Min.x, Expected[i][0], 1e-4f);
        EXPECT_NEAR(BoxOf(i).Min.y, Expected[i][1], 1e-4f);
        EXPECT_NEAR(BoxOf(i).Min.z, 0.0f, 1e-4f);
        // The copies use the source's mesh entry instead of having one each.
        EXPECT_EQ(Scene()->GetMesh(i)->GetEntry(), Scene()->GetMesh(0)->GetEntry());
    }
    // The section without "Anzahl" gives one part and no copies.
    EXPECT_EQ(Scene()->GetMesh(4)->Name, "single");
    // The three copies make up the single step. Loading records none, so undoing it removes the
    // copies and leaves both loaded parts.
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 1);
    GlobalUndoManager()->Undo();
    EXPECT_EQ(PartNames(), (std::vector<std::string>{"ktw", "single"}));
}

TEST_F(TDefaultModuleLoadTest, AKtwListInAnImportKeepsTheFilesBeforeIt)
{
    Scene()->EngineName = CountingEngine().GetName();
    const std::string Before = Cube("before.stl", {50, 0, 0});
    const std::string After = Cube("after.stl", {80, 0, 0});
    const std::string Part = Cube("listed.stl");
    const std::string List = File("mixed.ktwlist");
    // Two parts in all, so one copy, whose name comes from the numbered "duplicate" naming rule.
    formatstest::WriteFile(List, "[A]\nDateiname=" + Part + "\nAnzahl=2\n");
    // The list stands between two plain files, and its parts must land between theirs in the
    // scene.
    Load({Before, List, After});
    EXPECT_EQ(PartNames(), (std::vector<std::string>{"before", "listed",
                                                      ApplyNamingRuleNumbered("duplicate", "listed", 1), "after"}));
    // Every bracket that was opened was closed again.
    EXPECT_EQ(CountingEngine().Begins, CountingEngine().Ends);
}

TEST_F(TDefaultModuleLoadTest, ACountAboveTheLimitStopsTheListBeforeItsSectionLoads)
{
    const std::string First = Cube("first.stl");
    const std::string Second = Cube("second.stl", {50, 0, 0});
    const std::string List = File("huge.ktwlist");
    // The first section is sound and loads. The second fails on its count before its file is read,
    // so "second" must not appear.
    formatstest::WriteFile(List, "[A]\nDateiname=" + First + "\n[B]\nDateiname=" + Second + "\nAnzahl=30001\n");
    EXPECT_EQ(MessageOf([&] { Module->LoadKtwList(List); }), "part list count out of range: 30001");
    EXPECT_EQ(PartNames(), std::vector<std::string>{"first"});
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 0);
    // 30000 parts are the most a list may ask for (the section is not loaded
    // here: the limit alone is checked).
    formatstest::WriteFile(List, "[A]\nDateiname=" + File("none.zpr") + "\nAnzahl=30000\n");
    // The module leaves the zpr extension alone, so the highest allowed count can be tried without
    // creating 30000 parts.
    EXPECT_EQ(MessageOf([&] { Module->LoadKtwList(List); }), "(nothing raised)");
}

TEST_F(TDefaultModuleLoadTest, PartListsThatNameThemselvesAreRefused)
{
    const std::string Part = Cube("self.stl");
    const std::string KestA = File("a.kestlist"), KestB = File("b.kestlist");
    const std::string KtwA = File("a.ktwlist"), KtwB = File("b.ktwlist");
    auto Kest = [](const std::string& Path, const std::vector<std::string>& Files) {
        std::string S = "<list>";
        for (const std::string& F : Files)
            S += "<part><filename>" + F + "</filename></part>";
        formatstest::WriteFile(Path, S + "</list>");
    };
    auto Ktw = [](const std::string& Path, const std::vector<std::string>& Files) {
        std::string S;
        for (size_t i = 0; i < Files.size(); ++i)
            S += "[S" + std::to_string(i) + "]\nDateiname=" + Files[i] + "\n";
        formatstest::WriteFile(Path, S);
    };
    // Each case loads one list and expects the refusal to name the list that came up again while
    // it was still being read.
    struct Case {
        const char* What;
        // The cases reuse the same four paths, so each writes its files only when its turn comes.
        // Written while the table is built, later cases would overwrite earlier ones.
        std::function<void()> Write;
        std::string Loaded;   // the list given to LoadFile
        // Held as the list spells it. In the last case the message must show the "./" form
        // although the file was opened by its plain path, so the lists must be matched by more
        // than their text.
        std::string Repeated; // the list named a second time
    };
    const Case Cases[] = {
        {"kestlist names itself", [&] { Kest(KestA, {Part, KestA}); }, KestA, KestA},
        {"kestlist through another", [&] { Kest(KestA, {KestB}), Kest(KestB, {Part, KestA}); }, KestA, KestA},
        {"ktwlist names itself", [&] { Ktw(KtwA, {Part, KtwA}); }, KtwA, KtwA},
        {"ktwlist through another", [&] { Ktw(KtwA, {KtwB}), Ktw(KtwB, {Part, KtwA}); }, KtwA, KtwA},
        {"kestlist through a ktwlist", [&] { Kest(KestA, {KtwA}), Ktw(KtwA, {Part, KestA}); }, KestA, KestA},
        // The same list under another spelling of its path.
        {"ktwlist by a relative path", [&] { Ktw(KtwA, {Part, Dir.File("./a.ktwlist")}); }, KtwA,
         Dir.File("./a.ktwlist")},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        GlobalMeshTreeHandler->Clear();
        // In the case through another kestlist, a.kestlist opens b.kestlist, which loads the cube
        // and then names a.kestlist. That one is still being read, so the import stops with "self"
        // already in the scene.
        C.Write();
        EXPECT_EQ(MessageOf([&] { Load({C.Loaded}); }), "part list refers to itself: " + C.Repeated);
        // What the lists named before the repeat was loaded, and reading the
        // lists again finds them free (the same refusal, not another).
        EXPECT_EQ(PartNames(), std::vector<std::string>{"self"});
        // This second load may add parts again, which does no harm since the next case clears the
        // scene first.
        EXPECT_EQ(MessageOf([&] { Load({C.Loaded}); }), "part list refers to itself: " + C.Repeated);
    }
    // A list may name the same other list twice in a row: only a list that
    // is being read counts.
    GlobalMeshTreeHandler->Clear();
    Kest(KestB, {Part});
    // The second reading of b.kestlist starts after the first has ended, so it is no repeat and
    // the cube loads twice.
    Kest(KestA, {KestB, KestB});
    Load({KestA});
    EXPECT_EQ(PartNames(), (std::vector<std::string>{"self", "self"}));
}

// ---------------------------------------------------------------------------
// The add-parts dialog

TEST_F(TDefaultModuleLoadTest, TheAddPartsDialogLoadsEveryChosenFileInOneImport)
{
    // Registered up front because the filter checks below take their expected texts from this
    // handler.
    RegisterStandardFileExtensions(*GlobalExtensionHandler());
    Scene()->EngineName = CountingEngine().GetName();
    const std::string A = Cube("chosen_a.stl"), B = Cube("chosen_b.stl", {20, 0, 0});
    std::string Title, Filter;
    // Takes the place of the file dialog: it keeps what the module asked for and hands back two
    // files. Returning true stands for a confirmed choice.
    DialogTestHooks().OpenFiles = [&](const std::string& T, const std::string& F, std::vector<std::string>& Names) {
        Title = T;
        Filter = F;
        Names = {A, B};
        return true;
    };
    // A marker that tells "the setter was not called" apart from a call with an empty name.
    std::string Suggested = "<none>";
    Events.RegisterEvent(std::make_unique<TModuleGetTextEvent>("quarvix_getsuggestedprojectname", [] { return ""; }),
                         "global");
    Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>("quarvix_setsuggestedprojectname",
                                                                   [&](const std::string& N) { Suggested = N; }),
                         "global");
    Count("updatecaption");
    // Rendering may already have been asked for before this point, so only a rise above this
    // number counts.
    const int32_t Renders = Times("dorender");
    Module->AddPartsByDialog();
    EXPECT_EQ(Title, "Add parts");
    const TExtensionHandler& X = *GlobalExtensionHandler();
    // rfind with position 0 matches only at the start, so the model files group must be the first
    // filter. The leading "|" in the next check makes sure the STL filter starts as an entry of
    // its own.
    EXPECT_EQ(Filter.rfind(X.GetGroupFilter(ExtensionGroupModelFiles), 0), 0u) << Filter;
    EXPECT_NE(Filter.find("|" + X.GetExtensionFilter("stl")), std::string::npos) << Filter;
    EXPECT_EQ(PartNames(), (std::vector<std::string>{"chosen_a", "chosen_b"}));
    EXPECT_EQ(CountingEngine().Begins, 1);
    EXPECT_EQ(CountingEngine().Ends, 1);
    // The project has no name yet, so one is suggested from the first chosen file, with the
    // extension swapped.
    EXPECT_EQ(Suggested, "chosen_a.kestproject");
    EXPECT_EQ(GlobalSettings()->Paths->GetLastPath("default_openpart"), Dir.File(""));
    EXPECT_EQ(Times("updatecaption"), 1);
    EXPECT_GT(Times("dorender"), Renders);

    // A project with a name keeps it; a cancelled dialog loads nothing.
    Events.RegisterEvent(
        std::make_unique<TModuleGetTextEvent>("quarvix_getsuggestedprojectname", [] { return "named.kestproject"; }),
        "global");
    Suggested = "<none>";
    Module->AddPartsByDialog();
    EXPECT_EQ(Suggested, "<none>");
    // The same two files were added again to a scene that was not cleared: 2 + 2 parts.
    EXPECT_EQ(Scene()->GetMeshCount(), 4);
    DialogTestHooks().OpenFiles = [](const std::string&, const std::string&, std::vector<std::string>&) {
        return false;
    };
    Module->AddPartsByDialog();
    EXPECT_EQ(Scene()->GetMeshCount(), 4);
    // One caption update for each confirmed dialog; the cancelled one adds none.
    EXPECT_EQ(Times("updatecaption"), 2);
}

// ---------------------------------------------------------------------------
// Files of other programs

// The face count of a file read by the reader alone.
int32_t ReaderFaceCount(const std::string& Path)
{
    // The path must contain a dot. Without one, rfind returns npos and substr throws
    // std::out_of_range.
    const std::string Ext = LowerCaseASCII(Path.substr(Path.rfind('.')));
    if (Ext == ".iges")
        return TQGM_Mesh_OpenCascadeFile::CreateFromIGES(Path)->GetFaceCount();
    if (Ext == ".step")
        return TQGM_Mesh_OpenCascadeFile::CreateFromSTEP(Path)->GetFaceCount();
    // Whatever is neither IGES nor STEP is read as STL. The stream is declared before the readers
    // that use it, so it outlives them.
    TUniCodeFileStream Stream(Path, fmOpenRead | fmShareDenyWrite);
    // 1 marks the binary form here; other results go to the ASCII parser.
    if (GetSTLType(Stream) == 1) {
        TSTLFile Reader(Stream);
        return CreateBasicMeshFromSTL(Reader, {})->GetFaceCount();
    }
    TAsciiSTL Parser(Stream, {});
    return CreateBasicMeshFromAsciiSTL(Parser, true, -1, {})->GetFaceCount();
}

TEST_F(TDefaultModuleLoadTest, SampleFilesLoadAsTheirReadersReadThem)
{
    const std::string Data = "/usr/share/opencascade/data/";
    const std::vector<std::string> Files = {
        "stl/TR12J_OCC.stl", "stl/TR12J_OCC64K.stl", "stl/bearing.stl", "stl/head.stl",
        "stl/motor.stl",     "stl/propeller.stl",    "stl/sh1.stl",     "stl/sh2.stl",
        "stl/shape.stl",     "stl/video_part.stl",   "step/linkrods.step", "step/screw.step",
        "iges/bearing.iges", "iges/hammer.iges"};
    std::vector<std::string> Missing;
    for (const std::string& F : Files)
        if (!UniCodeFileExists(Data + F))
            Missing.push_back(F);
    // One missing file is enough to skip the whole test, so a partly installed set is not tested
    // in part.
    if (!Missing.empty())
        GTEST_SKIP() << "the OpenCASCADE sample files are not installed (package occt-misc); missing "
                     << Missing.front() << " and " << Missing.size() - 1 << " more";
    // The build puts the CAD import library beside the test executable.
    ASSERT_TRUE(GlobalDynamicLibraryManager()->IsLibraryAvailable(TOpenCascadeLibrary::GetLibraryClassID()))
        << TOpenCascadeLibrary::LibraryPath(TOpenCascadeLibrary::LibraryFileName);
    // One part per file, whatever solids an ASCII file holds.
    Answer = mrNo;
    for (const std::string& F : Files) {
        SCOPED_TRACE(F);
        GlobalMeshTreeHandler->Clear();
        // The expected count comes from a separate run of the reader, so no face counts have to be
        // kept up by hand for the sample files.
        const int32_t Expected = ReaderFaceCount(Data + F);
        // Guards the comparison below, which would also hold if both ways of reading gave an empty
        // mesh.
        EXPECT_GT(Expected, 0);
        Load({Data + F});
        ASSERT_EQ(Scene()->GetMeshCount(), 1);
        EXPECT_EQ(FaceSum(), Expected);
    }
}

} // namespace
