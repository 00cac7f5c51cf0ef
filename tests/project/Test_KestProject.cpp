/*
 * Checks how project containers are saved and loaded, first on the single entry records and then
 * through the project module. The fixture creates that module with a stub child beneath it,
 * answers its dialogs from a scripted UI and records the events it fires; tests then reopen the
 * written file to see what a save stored. Meshes and slices come from global managers that outlive
 * a test, so each test has to leave them without its own entries. The network tests swap the local
 * file for a link to a small test server.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "KestProjectTestSupport.h"
#include "NetProjectTestServer.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/containers/Unit_UniCode.h"
#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "project/Unit_KestProjectDataHandler_File.h"
#include "project/Unit_KestProject_Mesh.h"
#include "project/Unit_KestProject_QGMMesh.h"
#include "project/Unit_KestProject_QGS_Slice.h"
#include "project/Unit_KestProject_STLMesh.h"
#include "project/Unit_KestProject_Version02.h"
#include "project/Unit_KestProject_X3DMesh.h"
#include "project/Unit_KestProject_XMLData.h"
#include "project/Unit_KestProjectDataHandlerCache.h"
#include "project/Unit_KestProjectDataHandler_HTMLv2.h"
#include "project/Unit_Module_quarVix.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/model/Unit_QGS_ProjectSliceWriter.h"
#include "slice/model/Unit_QGS_SliceManager.h"

using namespace kestproject_test;

namespace {

// The binary form is a record of fixed size, so the tests can check single fields by their byte
// offset.
std::string InfoBytes(const TKestProjectDataHandlerEntryInfo& Info)
{
    TMemoryStream M;
    Info.SaveToStream(M);
    return M.DataString();
}

// Copies instead of casting the pointer, because an offset into a string need not be aligned for
// T. Nothing checks the range: Offset + sizeof(T) must lie within B.
template <typename T>
T At(const std::string& B, size_t Offset)
{
    T V;
    std::memcpy(&V, B.data() + Offset, sizeof(T));
    return V;
}

// Writing leaves the position at the end, hence the rewind. Out starts with default values, so a
// field that was not stored shows up as its default and not as the value of In.
template <typename TInfo>
TInfo RoundTripBinary(const TInfo& In)
{
    TMemoryStream M;
    In.SaveToStream(M);
    M.SetPosition(0);
    TInfo Out;
    Out.LoadFromStream(M);
    return Out;
}

// The node is local, so a caller that wants to see the written elements gets them copied into
// Copy.
template <typename TInfo>
TInfo RoundTripXML(const TInfo& In, TXMLNode* Copy = nullptr)
{
    TXMLNode N("info");
    In.SaveToXML(N);
    if (Copy)
        Copy->Assign(N);
    TInfo Out;
    Out.LoadFromXML(N);
    return Out;
}

} // namespace

// ---- entry types ----

TEST(KestProjectEntries, LevelsOfDetailInThousandths)
{
    // The level is kept as a whole number of thousandths. In the compressed mesh's record a 0
    // means full detail, which is why 1.0 and 0.0005 both read back as 1.0 there, while the STL
    // record holds 1000 and 1 for the same values.
    struct TCase {
        float LOD;
        int32_t QGMStored; // compressed mesh: only reduced levels
        int32_t STLStored; // STL/X3D: always
        float ReadBack;    // from the compressed mesh's form
    } Cases[] = {
        // 0.0005 in single precision lies just above the half.
        {1.0f, 0, 1000, 1.0f},      {0.0005f, 0, 1, 1.0f},       {0.999f, 999, 999, 0.999f},
        {0.5f, 500, 500, 0.5f},     {0.0625f, 62, 62, 0.062f},   // 62.5 rounds to even
        {0.1875f, 188, 188, 0.188f}, // 187.5 rounds to even
        {0.001f, 1, 1, 0.001f},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.LOD);
        TKestProjectDataHandlerEntryInfo_QGMMesh Q;
        Q.LOD = C.LOD;
        const std::string B = InfoBytes(Q);
        ASSERT_EQ(B.size(), 144u);
        // The level follows the use-count flag at offset 16 and the count at 20. The STL record
        // has its level at 16 already.
        EXPECT_EQ(At<int32_t>(B, 24), C.QGMStored);
        EXPECT_FLOAT_EQ(RoundTripBinary(Q).LOD, C.ReadBack);
        TXMLNode X;
        EXPECT_FLOAT_EQ(RoundTripXML(Q, &X).LOD, C.ReadBack);
        // In XML full detail is expressed by leaving the element out, so a missing "lod" and a
        // stored 0 have to mean the same.
        EXPECT_EQ(X.FindChild("lod", false) != nullptr, C.QGMStored != 0);

        TKestProjectDataHandlerEntryInfo_STLMesh S;
        S.LOD = C.LOD;
        const std::string SB = InfoBytes(S);
        ASSERT_EQ(SB.size(), 52u);
        EXPECT_EQ(At<int32_t>(SB, 16), C.STLStored);
        TXMLNode SX;
        // Only the written XML matters here; the value read back is dropped.
        RoundTripXML(S, &SX);
        EXPECT_EQ(SX.GetIntValue("lod"), C.STLStored);
    }
}

TEST(KestProjectEntries, UseCountsAndInUse)
{
    TKestProjectDataHandlerEntryInfo_QGMMesh Q;
    // A negative count means "not known": the flag stays false and both fields are written as 0.
    // The flag is needed because 0 is a count in its own right, as the slice record below shows.
    Q.SetUseCount(-1);
    EXPECT_FALSE(Q.UseCountSet);
    std::string B = InfoBytes(Q);
    EXPECT_EQ(At<int32_t>(B, 16), 0);
    EXPECT_EQ(At<int32_t>(B, 20), 0);
    TXMLNode X;
    RoundTripXML(Q, &X);
    // Without a known count the element is missing altogether, so reading the XML leaves the flag
    // false.
    EXPECT_EQ(X.FindChild("usecount", false), nullptr);
    Q.SetUseCount(3);
    B = InfoBytes(Q);
    EXPECT_EQ(At<int32_t>(B, 16), 1);
    EXPECT_EQ(At<int32_t>(B, 20), 3);
    EXPECT_TRUE(RoundTripXML(Q).UseCountSet);
    EXPECT_EQ(RoundTripBinary(Q).UseCount, 3);

    TKestProjectDataHandlerEntryInfo_QGS_Slice S;
    S.SliceType = 7;
    S.UUID = TUUID::CreateNew();
    // Zero is a known count: the flag at offset 20 is 1 and the count at 24 is 0.
    S.SetUseCount(0);
    B = InfoBytes(S);
    ASSERT_EQ(B.size(), 84u);
    EXPECT_EQ(At<int32_t>(B, 0), 7);
    EXPECT_EQ(B.substr(4, 16), std::string(reinterpret_cast<const char*>(S.UUID.Bytes()), 16));
    EXPECT_EQ(At<int32_t>(B, 20), 1);
    EXPECT_EQ(At<int32_t>(B, 24), 0);
    // The fields end at byte 28, and 56 zero bytes fill the record up to its 84.
    EXPECT_EQ(B.substr(28), std::string(56, '\0'));
    const auto Back = RoundTripXML(S);
    EXPECT_TRUE(Back.UUID.IsEqual(S.UUID));
    EXPECT_TRUE(Back.UseCountSet);
    EXPECT_EQ(Back.SliceType, 7);
}

// Both texts are upper-case digits without separators, first byte first: the byte 0xA0 at index 0
// becomes the leading "A0".
TEST(KestProjectEntries, HexadecimalTextsAndRequiredChildren)
{
    TKestProjectDataHandlerEntryInfo_Mesh M;
    for (int i = 0; i < 16; ++i)
        M.Hash[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
    TXMLNode X("info");
    M.SaveToXML(X);
    EXPECT_EQ(X.GetValue("hash"), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
    TKestProjectDataHandlerEntryInfo_QGMMesh Q;
    Q.UUID = TUUID::CreateFromString("000102030405060708090A0B0C0D0E0F");
    TXMLNode Y("info");
    Q.SaveToXML(Y);
    EXPECT_EQ(Y.GetValue("uuid"), "000102030405060708090A0B0C0D0E0F");
    // The identity is required; everything else falls back.
    TXMLNode Empty("info");
    // A plain EXPECT_THROW would not do here, since the text has to name the child that is
    // missing.
    try {
        TKestProjectDataHandlerEntryInfo_STLMesh S;
        S.LoadFromXML(Empty);
        ADD_FAILURE() << "no uuid accepted";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Value uuid not found");
    }
    EXPECT_THROW(M.LoadFromXML(Empty), Exception);
    // A scene description has no identity to require, so an empty node loads without an error.
    TKestProjectDataHandlerEntryInfo_XMLData D;
    D.LoadFromXML(Empty);
    EXPECT_EQ(D.XMLVersion, 0);
    EXPECT_EQ(D.TimeStamp, 0.0);
}

// Uses a registry of its own, so the program's is not touched. A second class for type 10 is
// refused instead of replacing the first, and type 11, never registered here, is answered with
// null.
TEST(KestProjectEntries, RegistryRefusesASecondClassOfOneType)
{
    TKestProjectFileClassHandler R;
    R.RegisterClass(KestProjectFileClassOf<TKestProjectFile_QGMMesh>());
    try {
        R.RegisterClass(KestProjectFileClassOf<TKestProjectFile_QGMMesh>());
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "kestproject file class 10 already registered");
    }
    EXPECT_EQ(R.FindClass(11), nullptr);
}

// ---- project content through the project module ----

namespace {

// A child module that keeps one value in the scene description.
class TTestChildModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TTestChildModule"; }
    void SaveToProject(TObject* Project, TXMLNode* Element) override
    {
        // As the slice commander does before it writes its element.
        if (auto* W = dynamic_cast<IQGS_ProjectSliceWriter*>(Project))
            W->WriteSlices(GlobalSliceManager());
        // Failing after the slices were handed over leaves the save half done, the state that
        // AFailedSaveChangesNothing needs.
        if (FailSave)
            throw EWriteError("Stream write error");
        // The project pointers are kept for comparing identity only and may outlive the project
        // they name.
        SavedTo = Project;
        Element->SetChildValue("testchild", Value);
    }
    void LoadFromProject(TObject* Project, TXMLNode* Element) override
    {
        LoadedFrom = Project;
        GotElement = Element != nullptr;
        Loaded = Element && Element->FindChild("testchild", false) ? Element->GetValue("testchild") : "<none>";
        ++Loads;
    }
    void ClearProject() override { ++Clears; }
    bool HasUnsavedChanges() override { return Unsaved; }

    std::string Value = "first";
    std::string Loaded;
    TObject* SavedTo = nullptr;
    TObject* LoadedFrom = nullptr;
    bool GotElement = false;
    bool FailSave = false;
    bool Unsaved = false;
    int Loads = 0;
    int Clears = 0;
};

// The parent name hangs the stub beneath the project module, and through that link saves, loads
// and clears reach it.
class TTestChildFactory : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "testprojectchild"; }
    const TQuarVixModuleClass* GetModuleClass() const override { return ModuleClassOf<TTestChildModule>(); }
    std::string GetParentModuleName() const override { return "quarvix"; }
};

// Answers what the module would ask a person, and records it.
class TTestUI : public IProjectModuleUI {
public:
    struct TProgress : IProjectProgress {
        TTestUI* UI;
        explicit TProgress(TTestUI* A) : UI(A) {}
        void SetProgress(int32_t P, const std::string& C) override
        {
            UI->Reports.push_back({P, C});
            // The report is recorded first and counted afterwards. With CancelAfter = 1 the first
            // report passes (1 > 1 is false) and the second one throws. A negative value never
            // cancels.
            if (UI->CancelAfter >= 0 && static_cast<int>(UI->Reports.size()) > UI->CancelAfter)
                throw ECalculationTerminated();
        }
    };
    bool AskYesNo(const std::string& T) override
    {
        Questions.push_back(T);
        return Yes;
    }
    void ShowInformation(const std::string& T) override { Messages.push_back(T); }
    // An empty scripted name plays a person who cancels the dialog: the result is false. The save
    // dialog works the same way.
    bool ExecOpenDialog(const std::string&, const std::string&, const std::string& F, std::string& N) override
    {
        OpenFilter = F;
        N = OpenName;
        return !OpenName.empty();
    }
    bool ExecSaveDialog(const std::string& P, const std::string&, const std::string&, std::string& N) override
    {
        Proposed = P;
        N = SaveName;
        return !SaveName.empty();
    }
    std::unique_ptr<IProjectProgress> BeginProgress(bool) override { return std::make_unique<TProgress>(this); }
    void ShowSettingsForm() override {}
    void ShowInfoForm() override {}
    void ShowWarningsForm() override {}
    void OpenURL(const std::string& U) override { URLs.push_back(U); }

    bool Yes = true;
    // Compared with all reports collected so far, so a test must clear Reports before it sets
    // this, or earlier saves use up the allowance.
    int CancelAfter = -1;
    std::string OpenName, SaveName, OpenFilter, Proposed;
    std::vector<std::string> Questions, Messages, URLs;
    std::vector<std::pair<int32_t, std::string>> Reports;
};

// The corners of each face run counter-clockwise seen from outside. The first face {0, 2, 1} lies
// in the plane z = 0 and its normal points down, away from the fourth corner. Different scales
// give different meshes.
std::unique_ptr<TQGM_BasicMesh> Tetrahedron(float Scale)
{
    const TVector3f P[4] = {{0, 0, 0}, {Scale, 0, 0}, {0, Scale, 0}, {0, 0, Scale}};
    const int F[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    // Zero-initialised, because only the corners are filled in below and the rest of each record
    // must not be left undefined.
    TSTLFacetRecord R[4] = {};
    for (int i = 0; i < 4; ++i) {
        R[i].Vertex1 = P[F[i][0]];
        R[i].Vertex2 = P[F[i][1]];
        R[i].Vertex3 = P[F[i][2]];
    }
    return TQGM_BasicMesh::CreateFromSTLFacets(R, 4, 1, TProgressCallback());
}

class ProjectContent : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        RegisterSliceFormatClasses();
        SetGlobalUndoManager(std::make_unique<TQMS_UndoManager>());
        auto UIOwner = std::make_unique<TTestUI>();
        // Ownership moves to the module UI on the next line, so this raw pointer is the test's
        // only access to the recorded questions and reports. It must not be used once TearDown has
        // replaced the UI.
        UI = UIOwner.get();
        SetProjectModuleUI(std::move(UIOwner));
        // Stands in for the main window: the number of calls shows how often the caption would
        // have been redrawn.
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("updatecaption", [this] { ++Captions; }), "global");
        // The values arriving here tell how a project opened: the tests below expect 0 for a local
        // file, 1 for a network project that takes saves and 2 for a locked one.
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>("default_resetcachednetprojecttexture",
                                                                    [this](int32_t V) { NetStates.push_back(V); }),
                             "default");
        // The project module is created before the stub, which names it as its parent.
        Project = dynamic_cast<TQuarVixModule_quarVix*>(RegisterProjectModuleFactory()->CreateModule(Handler));
        Child = dynamic_cast<TTestChildModule*>(ChildFactory.CreateModule(Handler));
        ASSERT_NE(Project, nullptr);
        ASSERT_NE(Child, nullptr);
        // The mesh manager is global, so meshes left by other tests in the same process would
        // otherwise be written into this test's project.
        ClearMeshes();
    }
    void TearDown() override
    {
        // Cleared while the UI and the undo manager are still installed, since a project that
        // closes may need either.
        Project->ClearProject();
        ClearMeshes();
        SetProjectModuleUI(nullptr);
        SetGlobalUndoManager(nullptr);
    }
    static void ClearMeshes()
    {
        // Each pass drops one reference of the last entry, which stays last until it is freed: an
        // entry with two uses takes two passes. An entry with no use has no reference to release
        // and would keep the loop running forever, so it is removed directly.
        while (GlobalMeshManager->GetCount() > 0) {
            TQGM_MeshManagerEntry* E = GlobalMeshManager->GetEntry(GlobalMeshManager->GetCount() - 1);
            // The last release frees the entry.
            if (E->GetUseCount() > 0)
                E->Release();
            else
                GlobalMeshManager->RemoveEntry(E);
        }
    }
    // With Uses = 0 the mesh is known to the manager but not part of the scene; it is still saved,
    // together with that count.
    TQGM_MeshManagerEntry* AddMesh(std::unique_ptr<TQGM_BasicMesh> M, int32_t Uses = 1)
    {
        TQGM_MeshManagerEntry* E = GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(M)), nullptr, true);
        for (int32_t i = 0; i < Uses; ++i)
            E->AddRef();
        return E;
    }
    // The type ids of the project's entries.
    static std::vector<int32_t> Types(const std::string& File)
    {
        // Opens the container separately from the project that may have it open, so the list
        // reflects what is on disk and not what the module has in memory.
        auto H = TKestProjectDataHandler_File::Open(File);
        std::vector<int32_t> T;
        for (int32_t i = 0; i < H->GetEntryCount(); ++i)
            T.push_back(H->GetEntry(i)->DataTypeId);
        return T;
    }

    // Members are destroyed in reverse order. The folder stands first so that it goes last, after
    // the handler and its modules, and Events stands before the handler that keeps a pointer to
    // it.
    TTempFolder Folder;
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler{&Events};
    TTestChildFactory ChildFactory;
    TQuarVixModule_quarVix* Project = nullptr;
    TTestChildModule* Child = nullptr;
    TTestUI* UI = nullptr;
    int Captions = 0;
    std::vector<int32_t> NetStates;
};

} // namespace

// A second save into the same file appends the meshes it lacks and one
// scene description with the next xmlversion, which loading then uses.
TEST_F(ProjectContent, SavingTwiceAppendsAndLoadingUsesTheLatestDescription)
{
    const std::string File = Folder.File("scene.kestproject");
    TQGM_MeshManagerEntry* A = AddMesh(Tetrahedron(1));
    const TUUID UA = A->GetUUID();
    Project->WriteProject(File);
    // Type 10 is the compressed mesh and type 1 the scene description, which is written after the
    // meshes.
    EXPECT_EQ(Types(File), (std::vector<int32_t>{10, 1}));
    EXPECT_EQ(Project->ProjectFileName, File);
    EXPECT_EQ(Child->SavedTo, Project->CurrentProject.get());
    TKestProject* First = Project->CurrentProject.get();

    // No use at all: this mesh must be stored by the second save and yet be missing from the scene
    // after loading.
    TQGM_MeshManagerEntry* B = AddMesh(Tetrahedron(2), 0);
    const TUUID UB = B->GetUUID();
    Child->Value = "second";
    Project->WriteProject(File);
    EXPECT_EQ(Project->CurrentProject.get(), First) << "appended into the open project";
    // The first mesh is recognised by its UUID and not written again, so the second save adds just
    // the new mesh and a new description. The older description stays in the file.
    EXPECT_EQ(Types(File), (std::vector<int32_t>{10, 1, 10, 1}));
    auto P = CreateKestProject(TKestProjectDataHandler_File::Open(File));
    ASSERT_NE(P->FindLatestXMLData(), nullptr);
    EXPECT_EQ(P->FindLatestXMLData()->XMLInfo().XMLVersion, 2);
    EXPECT_GT(P->FindLatestXMLData()->XMLInfo().TimeStamp, 40000.0);

    // Empties the manager first, so that a mesh found after loading can only have come from the
    // file.
    ClearMeshes();
    Project->LoadProject(File);
    EXPECT_EQ(Child->Loaded, "second");
    EXPECT_EQ(Child->LoadedFrom, Project->CurrentProject.get());
    // The mesh stored with use count 0 stays out of the scene.
    EXPECT_NE(GlobalMeshManager->FindEntryByUUID(UA), nullptr);
    EXPECT_EQ(GlobalMeshManager->FindEntryByUUID(UB), nullptr);
    // A local file reports 0, neither a writable nor a locked network project.
    EXPECT_EQ(NetStates.back(), 0);
}

TEST_F(ProjectContent, AnotherNameWritesACompleteNewContainer)
{
    // The two names differ only in the case of one letter, so the test relies on a file system
    // that tells them apart.
    const std::string One = Folder.File("one.kestproject"), Two = Folder.File("One.kestproject");
    AddMesh(Tetrahedron(1));
    AddMesh(Tetrahedron(3));
    Project->WriteProject(One);
    const std::string OneBytes = ReadFileBytes(One);
    TKestProject* First = Project->CurrentProject.get();
    // Another letter case is another file here: it gets everything.
    Project->WriteProject(Two);
    EXPECT_NE(Project->CurrentProject.get(), First);
    // The new container holds both meshes although the old project had them already: what counts
    // as stored is decided per container.
    EXPECT_EQ(Types(Two), (std::vector<int32_t>{10, 10, 1}));
    EXPECT_EQ(ReadFileBytes(One), OneBytes);
    EXPECT_EQ(Project->GetCurrentProjectName(), "One.kestproject");
    // The same file under another spelling of its path is the same project.
    Project->WriteProject(Folder.Path + "/./One.kestproject");
    // Only a description is added, which proves that the path was recognised as the open file; a
    // foreign file would have been written anew, with a single description at its end.
    EXPECT_EQ(Types(Two), (std::vector<int32_t>{10, 10, 1, 1}));
    // Deleted behind the program's back, the file is written anew, whole.
    std::filesystem::remove(Two);
    Project->WriteProject(Two);
    EXPECT_EQ(Types(Two), (std::vector<int32_t>{10, 10, 1}));
}

// A save that fails part-way (here a module's element) leaves the old file
// byte-identical, the current project as it was and the slice files reading
// their own bytes.
TEST_F(ProjectContent, AFailedSaveChangesNothing)
{
    const std::string File = Folder.File("keep.kestproject");
    AddMesh(Tetrahedron(1));
    Project->WriteProject(File);
    const std::string Before = ReadFileBytes(File);
    TKestProject* Current = Project->CurrentProject.get();

    const std::string CLI = "$$HEADERSTART\n$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$LAYER/0.1\n$$LAYER/0.2\n";
    // The raw pointer is kept to compare identity: until a save completes, the slice file has to
    // go on reading from exactly this stream.
    auto* Stream = new TMemoryStream();
    Stream->WriteBuffer(CLI.data(), static_cast<int64_t>(CLI.size()));
    TQGS_SliceManagerEntry* Slice = GlobalSliceManager().OpenSliceFile(Stream, SLICEFILE_TYPE_CLI, TUUID::CreateNew(), true);
    // Held until the end of the test. The fixture does not empty the slice manager, so the
    // matching Release is the test's own duty.
    Slice->AddRef();
    AddMesh(Tetrahedron(5));

    // Turns the live directory into one text of type, UUID and data. Comparing these texts shows
    // what a reader would get and ignores blocks that no entry refers to.
    auto Entries = [](const std::string& Name) {
        auto H = TKestProjectDataHandler_File::Open(Name);
        std::string S;
        for (int32_t i = 0; i < H->GetEntryCount(); ++i) {
            TStream* D = H->GetEntry(i)->GetStream();
            std::string B(static_cast<size_t>(D->GetSize()), '\0');
            // The position of an entry's stream is not known here, and the read must cover the
            // whole entry.
            D->SetPosition(0);
            D->ReadBuffer(B.data(), D->GetSize());
            S += std::to_string(H->GetEntry(i)->DataTypeId) + ":" + H->GetEntry(i)->UUID.GetAsString() + ":" + B + ";";
        }
        return S;
    };
    const std::string BeforeEntries = Entries(File);
    Child->FailSave = true;
    EXPECT_THROW(Project->WriteProject(File), EWriteError);
    // The blocks of the failed save stay behind the live directory; a
    // reader finds exactly the last completed save.
    EXPECT_EQ(Entries(File), BeforeEntries);
    // The file may have grown, so only its old length is compared: the bytes of the last completed
    // save must not have been overwritten.
    EXPECT_EQ(ReadFileBytes(File).substr(0, Before.size()), Before);
    EXPECT_EQ(Project->CurrentProject.get(), Current);
    // If the slice were switched to its project entry during writing, it would now read from an
    // entry that the failed save gave up.
    EXPECT_EQ(Slice->GetSliceFile()->GetStream(), Stream);
    // Into a new file: nothing appears beside the old one.
    EXPECT_THROW(Project->WriteProject(Folder.File("new.kestproject")), EWriteError);
    // A first save into a new name has no earlier state to fall back on, so the unfinished file
    // must disappear completely.
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"keep.kestproject"});
    EXPECT_EQ(Project->CurrentProject.get(), Current);

    // Once a save completes, the slice file reads from its project entry.
    Child->FailSave = false;
    Project->WriteProject(File);
    // After the old 10 and 1 come the second mesh, the slice (type 9) and a new description.
    // Nothing of the failed attempt shows up as an entry.
    EXPECT_EQ(Types(File), (std::vector<int32_t>{10, 1, 10, 9, 1}));
    TStream* Now = Slice->GetSliceFile()->GetStream();
    EXPECT_NE(Now, Stream);
    ASSERT_NE(dynamic_cast<TKestProjectStream*>(Now), nullptr);
    EXPECT_EQ(Now->GetSize(), static_cast<int64_t>(CLI.size()));
    // The slice now reads from an entry of the project, so it has to be let go before TearDown
    // clears that project.
    Slice->Release();
}

// The commander's part: stored slices are found again and reopened.
TEST_F(ProjectContent, SlicesAreStoredOnceAndReopenedWhenInUse)
{
    const std::string File = Folder.File("slices.kestproject");
    const std::string CLI = "$$HEADERSTART\n$$ASCII\n$$UNITS/1\n$$HEADEREND\n$$LAYER/0.1\n";
    // Gives each slice its own stream and UUID. The content is identical on purpose, so only the
    // UUID can tell the two apart.
    auto Open = [&CLI](int Uses) {
        auto* S = new TMemoryStream();
        S->WriteBuffer(CLI.data(), static_cast<int64_t>(CLI.size()));
        TQGS_SliceManagerEntry* E = GlobalSliceManager().OpenSliceFile(S, SLICEFILE_TYPE_CLI, TUUID::CreateNew(), true);
        for (int i = 0; i < Uses; ++i)
            E->AddRef();
        return E;
    };
    TQGS_SliceManagerEntry* Used = Open(2);
    TQGS_SliceManagerEntry* Unused = Open(0);
    const TUUID UUsed = Used->GetUUID(), UUnused = Unused->GetUUID();
    Project->WriteProject(File);
    auto* P = Project->CurrentProject.get();
    // Writing is bracketed by BeginUpload and FinishUpload, and only then does CommitSliceStreams
    // move the open slice files onto their entries. Committing earlier would have them read data
    // that is not finished.
    P->BeginUpload();
    P->WriteSlices(GlobalSliceManager());
    P->FinishUpload();
    P->CommitSliceStreams(GlobalSliceManager());
    ASSERT_NE(P->FindSliceByUUID(UUsed), nullptr);
    EXPECT_EQ(P->FindSliceByUUID(UUsed)->SliceInfo().UseCount, 2);
    EXPECT_EQ(P->FindSliceByUUID(UUnused)->SliceInfo().UseCount, 0);
    // Both slices are in the project by now, so another WriteSlices has to find them by UUID and
    // leave the number of entries unchanged.
    const int32_t Count = P->GetFileCount();
    P->WriteSlices(GlobalSliceManager());
    EXPECT_EQ(P->GetFileCount(), Count) << "stored twice";

    // Two releases match the two uses taken in Open. Afterwards the entry found under this UUID
    // can only be the one that loading reopened.
    Used->Release();
    Used->Release();
    Project->LoadProject(File);
    TQGS_SliceManagerEntry* Reopened = GlobalSliceManager().FindEntry(UUsed);
    ASSERT_NE(Reopened, nullptr);
    // The slice was stored with a use count of 0, so it stays in the file and is not reopened.
    EXPECT_EQ(GlobalSliceManager().FindEntry(UUnused), nullptr);
    // Saved under another name, the reopened slice moves into the new
    // project before the old one (whose entry it read) is freed.
    Reopened->AddRef();
    Project->WriteProject(Folder.File("moved.kestproject"));
    auto* Now = dynamic_cast<TKestProjectStream*>(Reopened->GetSliceFile()->GetStream());
    ASSERT_NE(Now, nullptr);
    // Being a project stream is not enough: it must be the very stream of the new project's entry,
    // since the old project's streams go away with it.
    EXPECT_EQ(Now, Project->CurrentProject->FindSliceByUUID(UUsed)->Entry->GetStream());
    Reopened->Release();
}

// A file that cannot be read as a project leaves the open scene in place.
TEST_F(ProjectContent, ADamagedFileLeavesTheOpenScene)
{
    const std::string Good = Folder.File("good.kestproject");
    AddMesh(Tetrahedron(1));
    Project->WriteProject(Good);
    TKestProject* Current = Project->CurrentProject.get();
    const std::string Bytes = ReadFileBytes(Good);
    // The damage sits in different places: the file is cut after 200 bytes, loses its last 10
    // bytes, or has its first four replaced. Each has to be noticed before the open project is
    // given up.
    struct TCase {
        const char* Name;
        std::string Content;
    } Cases[] = {
        {"truncated.kestproject", Bytes.substr(0, 200)},
        {"cut.kestproject", Bytes.substr(0, Bytes.size() - 10)},
        {"magic.kestproject", "XXXX" + Bytes.substr(4)},
    };
    for (const auto& C : Cases) {
        WriteFileBytes(Folder.File(C.Name), C.Content);
        EXPECT_THROW(Project->LoadProject(Folder.File(C.Name)), Exception) << C.Name;
        EXPECT_EQ(Project->CurrentProject.get(), Current) << C.Name;
        EXPECT_EQ(Project->ProjectFileName, Good) << C.Name;
        EXPECT_EQ(GlobalMeshManager->GetCount(), 1) << C.Name;
        // A clear count of 0 shows the order of work: the new file is opened and checked first,
        // and only a readable one lets the scene be cleared.
        EXPECT_EQ(Child->Clears, 0) << C.Name;
    }
    EXPECT_THROW(Project->LoadProject(Folder.File("missing.kestproject")), Exception);
    EXPECT_EQ(Project->CurrentProject.get(), Current);
}

TEST_F(ProjectContent, WithoutAScenDescriptionEveryModuleLoadsNothing)
{
    // A container whose only scene description has xmlversion 0, and an
    // entry of a type nobody knows.
    const std::string File = Folder.File("v0.kestproject");
    {
        // The handler lives in its own block so that the container is closed before LoadProject
        // opens it.
        auto H = TKestProjectDataHandler_File::CreateNew(File, 2);
        TMemoryStream D;
        D.WriteString("<root><testchild>x</testchild></root>");
        TKestProjectDataHandlerEntryInfo_XMLData X;
        // X keeps its default xmlversion of 0, and such a description is not accepted as the
        // latest one. Its content must therefore not reach the child, which is still called once,
        // with a null element.
        H->AddEntry(D, X, 1);
        H->AddEntry(D, X, 77);
    }
    Project->LoadProject(File);
    EXPECT_EQ(Child->Loads, 1);
    EXPECT_FALSE(Child->GotElement);
    // The container has two entries; the one of type 77 has no file class and is left out of the
    // project instead of failing the load.
    EXPECT_EQ(Project->CurrentProject->GetFileCount(), 1);
}

// Meshes of the three container types load under their UUIDs; the STL
// files of the system's CAD samples keep their faces and digests.
TEST_F(ProjectContent, RealPartsKeepTheirIdentityFacesAndDigests)
{
    const char* Samples[] = {"/usr/share/opencascade/data/stl/shape.stl",    // text
                             "/usr/share/opencascade/data/stl/TR12J_OCC.stl"}; // binary
    // Records what each part must look like after loading. It is filled before the save, because
    // ClearMeshes frees the original meshes.
    struct TWant {
        TUUID UUID;
        int32_t Faces;
        TMeshDigest Hash;
        std::string Stored;
    };
    auto Compressed = [](TQGM_VirtualMesh& M) {
        TMemoryStream S;
        M.SaveToCompressedStream(S, nullptr);
        return S.DataString();
    };
    std::vector<TWant> Want;
    for (const char* S : Samples) {
        if (!std::filesystem::exists(S))
            GTEST_SKIP() << "occt-misc is not installed";
        TUniCodeFileStream F(S, fmOpenRead);
        TQGM_MeshManagerEntry* E = AddMesh(CreateBasicMeshFromSTLStream(F, TProgressCallback()));
        // The digest covers the edges in their order, which a mesh built
        // from STL facets and the same mesh read from its compressed form
        // do not share: compare with the compressed form's own.
        const std::string Stored = Compressed(*E->GetMesh());
        TMemoryStream Back;
        Back.WriteString(Stored);
        Back.SetPosition(0);
        TMeshDigest Digest{};
        // The compressed bytes are read back into a mesh and that mesh is hashed, which gives the
        // digest the loaded entry is expected to carry.
        TQGM_BasicMesh::CreateFromCompressedStream(Back)->GetHash(Digest);
        Want.push_back({E->GetUUID(), E->GetMesh()->GetFaceCount(), Digest, Stored});
    }
    const std::string File = Folder.File("parts.kestproject");
    Project->WriteProject(File);
    ClearMeshes();
    // Saving reports progress too; clearing leaves only the texts of the load to search.
    UI->Reports.clear();
    Project->LoadProject(File);
    ASSERT_EQ(GlobalMeshManager->GetCount(), 2);
    for (const TWant& W : Want) {
        SCOPED_TRACE(W.Faces);
        TQGM_MeshManagerEntry* E = GlobalMeshManager->FindEntryByUUID(W.UUID);
        ASSERT_NE(E, nullptr);
        EXPECT_EQ(E->GetMesh()->GetFaceCount(), W.Faces);
        // Compressing the loaded mesh again must give the same bytes, a stricter check than the
        // face count alone.
        EXPECT_EQ(Compressed(*E->GetMesh()), W.Stored);
        EXPECT_EQ(E->GetHash(), W.Hash) << "the MD5 digest of the stored mesh";
    }
    // The status texts name each mesh of the total.
    bool Second = false;
    for (const auto& R : UI->Reports)
        Second = Second || R.second == "Loading mesh 2/2";
    EXPECT_TRUE(Second);
}

TEST_F(ProjectContent, StoredSTLMeshesLoadAndRecordTheirLevelOfDetail)
{
    const std::string File = Folder.File("stl.kestproject");
    TUniCodeFileStream F("/usr/share/opencascade/data/stl/shape.stl", fmOpenRead);
    std::string Text(static_cast<size_t>(F.GetSize()), '\0');
    F.ReadBuffer(Text.data(), F.GetSize());
    const TUUID U = TUUID::CreateNew();
    {
        auto H = TKestProjectDataHandler_File::CreateNew(File, 2);
        TMemoryStream D;
        D.WriteString(Text);
        TKestProjectDataHandlerEntryInfo_STLMesh I;
        I.UUID = U;
        // 0.25 is 250 thousandths, so the value survives the whole-number form without rounding.
        I.LOD = 0.25f;
        // Type 11 is an STL mesh, stored here as the text of the file itself. Saving through the
        // module writes type 10, so such an entry has to be put in by hand.
        H->AddEntry(D, I, 11);
    }
    Project->LoadProject(File);
    TQGM_MeshManagerEntry* E = GlobalMeshManager->FindEntryByUUID(U);
    ASSERT_NE(E, nullptr);
    EXPECT_FLOAT_EQ(E->ProjectLOD, 0.25f);
    EXPECT_GT(E->GetMesh()->GetFaceCount(), 0);
}

// With three meshes the starts lie at 0, 35 / 3 = 11.67 and 70 / 3 = 23.33 percent, rounded to 0,
// 12 and 23.
TEST_F(ProjectContent, ThreeMeshesAdvanceTheMeshPhaseByThirds)
{
    const std::string File = Folder.File("three.kestproject");
    for (int i = 1; i <= 3; ++i)
        AddMesh(Tetrahedron(static_cast<float>(i)));
    Project->WriteProject(File);
    ClearMeshes();
    UI->Reports.clear();
    Project->LoadProject(File);
    // The mesh phase is the first 35 %: each mesh opens with its status at
    // the start of its third.
    std::vector<int32_t> At;
    // Finding the text at position 0 is a test for the prefix; reports of other steps are skipped.
    for (const auto& R : UI->Reports)
        if (R.second.rfind("Loading mesh ", 0) == 0)
            At.push_back(R.first);
    EXPECT_EQ(At, (std::vector<int32_t>{0, 12, 23}));
    EXPECT_EQ(UI->Reports.back().first, 100);
}

TEST_F(ProjectContent, CancellingASaveKeepsTheLastOne)
{
    const std::string File = Folder.File("c.kestproject");
    AddMesh(Tetrahedron(1));
    Project->WriteProject(File);
    const std::string Before = ReadFileBytes(File);
    AddMesh(Tetrahedron(2));
    // The limit counts from an empty list: the second report of the next save throws, part-way
    // through it.
    UI->Reports.clear();
    UI->CancelAfter = 1;
    // A cancelled save is an ordinary outcome and returns false. Unlike a write error, the
    // exception does not reach the caller.
    EXPECT_FALSE(Project->SaveProject());
    EXPECT_EQ(ReadFileBytes(File), Before);
    UI->CancelAfter = -1;
    EXPECT_TRUE(Project->SaveProject());
    // The second mesh is still waiting after the cancelled save, so the repeated one appends it
    // with a new description.
    EXPECT_EQ(Types(File), (std::vector<int32_t>{10, 1, 10, 1}));
}

// ---- commands ----

TEST_F(ProjectContent, SaveAsAppendsTheExtensionAndConfirms)
{
    // The extension is recognised whatever its letter case, so "caps.KESTPROJECT" is kept as typed
    // and gets no second one.
    struct TCase {
        const char* Typed;
        const char* Written;
    } Cases[] = {{"plain", "plain.kestproject"}, {"caps.KESTPROJECT", "caps.KESTPROJECT"}};
    for (const auto& C : Cases) {
        UI->SaveName = Folder.File(C.Typed);
        const int Before = Captions;
        EXPECT_TRUE(Project->SaveProjectAs());
        EXPECT_TRUE(std::filesystem::exists(Folder.File(C.Written))) << C.Typed;
        EXPECT_EQ(UI->Messages.back(), GetText("MESSAGE_PROJECT_SAVED"));
        // One caption update per save: a further one would mean that the title was refreshed
        // twice.
        EXPECT_EQ(Captions, Before + 1);
    }
    // Proposed: the file part of the project name.
    UI->SaveName = "";
    // The empty name cancels the dialog. The name proposed before that comes from the last round
    // of the loop, with its folder removed.
    EXPECT_FALSE(Project->SaveProjectAs());
    EXPECT_EQ(UI->Proposed, "caps.KESTPROJECT");
}

TEST_F(ProjectContent, SaveWithoutAProjectAsksForAName)
{
    Project->ClearProject();
    UI->SaveName = "";
    EXPECT_FALSE(Project->SaveProject());
    // Cancelling must not leave an empty container in the folder.
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{});
    UI->SaveName = Folder.File("first");
    EXPECT_TRUE(Project->SaveProject());
    // Then into the same file without a dialog.
    UI->SaveName = "";
    AddMesh(Tetrahedron(1));
    EXPECT_TRUE(Project->SaveProject());
    // The first save found no meshes and wrote a lone description. The second appended the new
    // mesh and another description to the same file.
    EXPECT_EQ(Types(Folder.File("first.kestproject")), (std::vector<int32_t>{1, 10, 1}));
}

TEST_F(ProjectContent, NoConfirmationWhenSwitchedOff)
{
    // The setting is global and is switched back right after the save, before the checks, so the
    // other tests still find their confirmation.
    GlobalConfigHandler()->SetBoolSetting("default", "confirmationafterprojectsaving", false, true);
    UI->SaveName = Folder.File("quiet");
    const int Before = Captions;
    EXPECT_TRUE(Project->SaveProjectAs());
    GlobalConfigHandler()->SetBoolSetting("default", "confirmationafterprojectsaving", true, true);
    EXPECT_TRUE(UI->Messages.empty());
    EXPECT_EQ(Captions, Before + 1);
}

TEST_F(ProjectContent, NewProjectAsksAndClearsOnlyOnYes)
{
    std::vector<std::string> Activated;
    Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                             "activatemodule", [&Activated](const std::string& N) { Activated.push_back(N); }),
                         "global");
    UI->SaveName = Folder.File("n");
    Project->SaveProjectAs();
    UI->Yes = false;
    Project->NewProjectCommand();
    EXPECT_EQ(UI->Questions.back(), GetText("MESSAGE_DISCARDCHANGES"));
    EXPECT_NE(Project->CurrentProject, nullptr);
    // The default module is activated even when the answer was No. Only the clearing depends on
    // the answer; after the Yes below the count is 2.
    EXPECT_EQ(Activated, std::vector<std::string>{"default"});
    UI->Yes = true;
    Project->NewProjectCommand();
    EXPECT_EQ(Project->CurrentProject, nullptr);
    EXPECT_EQ(Project->ProjectName, "");
    EXPECT_EQ(Project->ProjectFileName, "");
    EXPECT_EQ(Child->Clears, 1);
    EXPECT_EQ(Activated.size(), 2u);
}

// A dropped project and a dropped part: the project module loads the
// project and leaves the part to the module that reads it.
TEST_F(ProjectContent, ImportListsGiveTheProjectFilesToTheProjectModule)
{
    const std::string File = Folder.File("drop.kestproject");
    Child->Value = "dropped";
    Project->WriteProject(File);
    // Cleared so that the name and the value checked below can only come from the import.
    Project->ClearProject();
    // Network project links are claimed too (NetworkProjectLinksOpenThroughTheModule).
    auto List = TFileImportList::CreateFromFileNames({File, Folder.File("part.stl")});
    // Through the child's parent chain, as the window hands lists on.
    Child->LoadFile(List.get(), false);
    // Handled is how a module claims a file. An entry left false is still free for whichever
    // module can read it.
    EXPECT_TRUE(List->GetEntry(0)->Handled);
    EXPECT_FALSE(List->GetEntry(1)->Handled);
    EXPECT_EQ(Child->Loaded, "dropped");
    EXPECT_EQ(Project->GetCurrentProjectName(), "drop.kestproject");
}

TEST_F(ProjectContent, TheOpenDialogLoadsProjectsAndRemembersTheFolder)
{
    const std::string File = Folder.File("open.kestproject");
    Project->WriteProject(File);
    Project->ClearProject();
    UI->OpenName = File;
    Project->OpenFiles();
    EXPECT_EQ(Project->ProjectFileName, File);
    // The folder is remembered with its closing slash, without the file name.
    EXPECT_EQ(GlobalSettings()->Paths->GetLastPath("default_openpart"), Folder.Path + "/");
    // The filter ends with the all-files pair.
    EXPECT_NE(UI->OpenFilter.find(GetText("FILEFILTER_ALL")), std::string::npos);
    // A cancelled dialog must leave the open project alone, which the next check of the file name
    // confirms.
    UI->OpenName = "";
    Project->OpenFiles();
    EXPECT_EQ(Project->ProjectFileName, File);
    // Another file goes to the modules that import it, as a list.
    std::vector<std::string> Imported;
    Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("addfiles",
                                                              [&Imported](TObject* L) {
                                                                  // The event passes a plain TObject. If the cast
                                                                  // fails, List is null and the loop condition keeps
                                                                  // it from being used.
                                                                  auto* List = dynamic_cast<TFileImportList*>(L);
                                                                  for (int32_t i = 0; List && i < List->GetCount(); ++i)
                                                                      Imported.push_back(List->GetEntry(i)->GetFileName());
                                                              }),
                         "global");
    UI->OpenName = Folder.File("part.stl");
    Project->OpenFiles();
    EXPECT_EQ(Imported, std::vector<std::string>{Folder.File("part.stl")});
    EXPECT_EQ(Project->ProjectFileName, File);
}

// What makes closing ask: a change of the undo stack since the last save,
// load or clear, or a module's own unsaved changes.
TEST_F(ProjectContent, UnsavedChangesFollowTheUndoStackAndTheModules)
{
    EXPECT_FALSE(Events.FireGetBooleanFromSimpleEvent("quarvix_hasunsavedchanges"));
    // This event signals a change of the undo stack, and the project module takes it as an unsaved
    // change.
    Events.FireSimpleEvent("quarvix_updateundomenu");
    EXPECT_TRUE(Events.FireGetBooleanFromSimpleEvent("quarvix_hasunsavedchanges"));
    Project->WriteProject(Folder.File("u.kestproject"));
    EXPECT_FALSE(Events.FireGetBooleanFromSimpleEvent("quarvix_hasunsavedchanges"));
    // The child's own answer counts as well: the question returns true although the undo stack has
    // not moved since the save.
    Child->Unsaved = true;
    EXPECT_TRUE(Events.FireGetBooleanFromSimpleEvent("quarvix_hasunsavedchanges"));
    Child->Unsaved = false;
    Events.FireSimpleEvent("quarvix_updateundomenu");
    Project->ClearProject();
    EXPECT_FALSE(Events.FireGetBooleanFromSimpleEvent("quarvix_hasunsavedchanges"));
}

TEST_F(ProjectContent, ProjectNameEvents)
{
    EXPECT_EQ(Events.FireGetTextEvent("quarvix_getcurrentprojectname"), "");
    Events.FireStringValueEvent("quarvix_setsuggestedprojectname", "/x/suggested.kestproject");
    EXPECT_EQ(Events.FireGetTextEvent("quarvix_getsuggestedprojectname"), "/x/suggested.kestproject");
    // Until a project is saved, the suggestion also serves as the current name, without its
    // folder. A saved file then takes over.
    EXPECT_EQ(Events.FireGetTextEvent("quarvix_getcurrentprojectname"), "suggested.kestproject");
    Project->WriteProject(Folder.File("named.kestproject"));
    EXPECT_EQ(Events.FireGetTextEvent("quarvix_getcurrentprojectname"), "named.kestproject");
    // Fired any number of times, the update check changes nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Events.FireNotifyEvent("quarvix_checkforupdates", nullptr));
    EXPECT_EQ(Project->ProjectFileName, Folder.File("named.kestproject"));
}

// The slice tree is rebuilt from "slices" through the hook its owner sets;
// without a hook the step is left out.
TEST_F(ProjectContent, TheSliceTreeLoaderGetsTheSlicesElement)
{
    const std::string File = Folder.File("tree.kestproject");
    Child->Value = "with slices";
    Project->WriteProject(File);
    // Put a "slices" element into a second scene description by hand.
    {
        // P has its own block, so it is gone and the file is closed before the module loads it.
        auto P = CreateKestProject(TKestProjectDataHandler_File::Open(File));
        TXMLFile Doc;
        Doc.Root->AddChild("slices")->SetChildValue("group", "g1");
        Doc.Root->SetChildValue("testchild", "second");
        P->BeginUpload();
        // The child reads "second" afterwards, so this description got a higher xmlversion than
        // the one the module had saved.
        P->WriteXML(Doc);
        P->FinishUpload();
    }
    std::vector<std::string> Seen;
    SetProjectSliceTreeLoader([&Seen](TXMLNode& Slices) { Seen.push_back(Slices.GetValue("group")); });
    Project->LoadProject(File);
    // The hook is global and captures the local Seen by reference, so it must be removed before
    // the test ends.
    SetProjectSliceTreeLoader(nullptr);
    EXPECT_EQ(Seen, std::vector<std::string>{"g1"});
    EXPECT_EQ(Child->Loaded, "second");
    Project->LoadProject(File);
    // The file still contains "slices", but without a hook nothing is passed on and the load
    // succeeds all the same.
    EXPECT_EQ(Seen.size(), 1u);
}

// A ".netproject" link opens through the module: the cache is made first
// (in the home folder), a server that cannot be reached leaves the open
// scene, and the default module hears whether the project takes saves.
TEST_F(ProjectContent, NetworkProjectLinksOpenThroughTheModule)
{
    using netproject_test::TNetProjectTestServer;
    // The value is copied into a string before HOME changes, because the pointer from getenv may
    // not stay valid after setenv. The pointer itself later tells only whether HOME was set at
    // all.
    const char* OldHome = std::getenv("HOME");
    const std::string SavedHome = OldHome ? OldHome : "";
    ::setenv("HOME", Folder.Path.c_str(), 1);
    TNetProjectTestServer Server;
    ASSERT_GT(Server.GetPort(), 0);
    // The path /v2 answers as writable and /ro as read-only, so one server plays both kinds of
    // project.
    Server.SetRoutes(TNetProjectTestServer::Route("/v2?proc=list", "<r success=\"1\" readonly=\"0\"/>") + ", " +
                     TNetProjectTestServer::Route("/v2?proc=keepalive", "<r success=\"1\"/>") + ", " +
                     TNetProjectTestServer::Route("/ro?proc=list", "<r success=\"1\" readonly=\"1\"/>"));

    const std::string Good = Folder.File("good.kestproject");
    AddMesh(Tetrahedron(1));
    Project->WriteProject(Good);
    TKestProject* Current = Project->CurrentProject.get();
    const std::string Dead = Folder.File("dead.netproject");
    // Nothing listens on this port, so the connection itself fails and no answer of a server is
    // involved.
    WriteFileBytes(Dead, "<netproject url=\"http://127.0.0.1:" + std::to_string(netproject_test::ClosedPort()) +
                             "/p\" protocol=\"200\" key=\"1\"/>");
    std::string Error;
    try {
        Project->LoadProject(Dead);
    } catch (const std::exception& E) {
        Error = E.what();
    }
    EXPECT_EQ(Error, "server not available (256)");
    EXPECT_EQ(Project->CurrentProject.get(), Current);
    EXPECT_EQ(Project->ProjectFileName, Good);
    EXPECT_EQ(Child->Clears, 0);
    // The cache exists even though the load failed, because it is created before the server is
    // contacted.
    ASSERT_NE(Project->NetProjectCache, nullptr);
    EXPECT_EQ(Project->NetProjectCache->GetCacheFolder(), Folder.Path + "/.quarvix/NetCache/");

    struct TCase {
        const char* Path;
        int32_t State;
        bool LockedMessage;
    } Cases[] = {{"/v2", 1, false}, {"/ro", 2, true}};
    for (const TCase& C : Cases) {
        const std::string Link = Folder.File("link.netproject");
        WriteFileBytes(Link, "<netproject url=\"" + Server.Base() + C.Path + "\" protocol=\"200\" key=\"ab\"/>");
        UI->Messages.clear();
        // Goes through an import list, as a dropped file would, where the failing case above
        // called LoadProject directly.
        Project->LoadFile(TFileImportList::CreateFromFileNames({Link}).get(), false);
        ASSERT_NE(Project->CurrentProject, nullptr) << C.Path;
        EXPECT_EQ(Project->ProjectFileName, Link) << C.Path;
        EXPECT_NE(dynamic_cast<TKestProjectDataHandler_HTMLv2*>(Project->CurrentProject->GetHandler()), nullptr);
        ASSERT_FALSE(NetStates.empty());
        EXPECT_EQ(NetStates.back(), C.State) << C.Path;
        const bool Shown = !UI->Messages.empty() && UI->Messages.back() == GetText("MESSAGE_NETPROJECT_LOCKED");
        EXPECT_EQ(Shown, C.LockedMessage) << C.Path;
        Project->KeepAliveNetProjectSession();
        // The pattern ends with the closing quote of the logged address, so a request with further
        // parameters would not match. One call has to send exactly one request, with the key from
        // the link.
        EXPECT_EQ(Server.Matching({std::string(C.Path) + "?proc=keepalive&key=ab\""}).size(), 1u) << C.Path;
    }
    // A refused lock: the user hears of it and the project shows as locked.
    UI->Messages.clear();
    // Called directly to play a lost lock; the state then changes to 2, the same as for a project
    // opened read-only.
    Project->OnConnectionLost(nullptr);
    EXPECT_EQ(UI->Messages, std::vector<std::string>{GetText("MESSAGE_CONNECTIONLOST")});
    EXPECT_EQ(NetStates.back(), 2);
    Project->ClearProject();
    // Clearing closes the session on the server, with the path and key of the link that was opened
    // last.
    EXPECT_EQ(Server.Matching({"/ro?proc=close&key=ab\""}).size(), 1u);
    if (OldHome)
        ::setenv("HOME", SavedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// Saving into a writable version-1 network project uploads each new entry;
// an upload that cannot reach the server fails the save, which then claims
// nothing, and the next save uploads again.
TEST_F(ProjectContent, ASaveIntoANetworkProjectFailsWhenTheUploadFails)
{
    using netproject_test::TNetProjectTestServer;
    const char* OldHome = std::getenv("HOME");
    const std::string SavedHome = OldHome ? OldHome : "";
    ::setenv("HOME", Folder.Path.c_str(), 1);
    TNetProjectTestServer Server;
    ASSERT_GT(Server.GetPort(), 0);
    const std::string B = Server.Base();
    // Builds the server's description of the project with a selectable upload address, so the same
    // project can be offered once with an unreachable upload and once with a working one.
    auto Reply = [&](const std::string& Upload) {
        return "<p><download>" + B + "/d</download><stldownload>x</stldownload><upload>" + Upload +
               "</upload><keepalive>" + B + "/k</keepalive><uploadinit>" + B +
               "/init</uploadinit><readonly>0</readonly><lockid>4</lockid></p>";
    };
    // Stays reachable in both halves of the test, so in the first one it is the upload itself that
    // fails.
    const std::string Init = TNetProjectTestServer::Route("/init", "<r><uploadkey>1</uploadkey><fileid>2</fileid></r>");
    Server.SetRoutes(TNetProjectTestServer::Route(
                         "/project", Reply("http://127.0.0.1:" + std::to_string(netproject_test::ClosedPort()) + "/u")) +
                     ", " + Init);
    const std::string Link = Folder.File("team.netproject");
    // This link has no protocol attribute and carries id, auth and key, which makes it the older
    // kind of network project.
    WriteFileBytes(Link, "<netproject url=\"" + B + "/project\" id=\"1\" auth=\"2\" key=\"3\"/>");
    Project->LoadProject(Link);
    // A locked project would refuse the save for another reason, and the test would prove nothing
    // about the upload.
    ASSERT_FALSE(Project->CurrentProject->GetHandler()->Locked);
    AddMesh(Tetrahedron(1));
    UI->Messages.clear();
    std::string Error;
    try {
        // A failed upload comes out as an exception and not as the false of a cancelled save, and
        // no confirmation is shown.
        Project->SaveProject();
    } catch (const std::exception& E) {
        Error = E.what();
    }
    EXPECT_EQ(Error, "could not connect to server!");
    EXPECT_TRUE(UI->Messages.empty());
    // An entry counts only after its upload; registering it earlier would make the next save skip
    // a mesh that the server never received.
    EXPECT_EQ(Project->CurrentProject->GetHandler()->GetEntryCount(), 0);
    // The mesh is still to be stored: a save that reaches the server
    // uploads it, the mesh added since and the scene description.
    Project->ClearProject();
    Server.SetRoutes(TNetProjectTestServer::Route("/project", Reply(B + "/u")) + ", " + Init + ", " +
                     TNetProjectTestServer::Route("/u", "done"));
    Project->LoadProject(Link);
    AddMesh(Tetrahedron(2));
    EXPECT_TRUE(Project->SaveProject());
    EXPECT_EQ(UI->Messages, std::vector<std::string>{GetText("MESSAGE_PROJECT_SAVED")});
    // The mesh from the failed save, the new one and the description make three entries, and the
    // server must have seen one POST for each.
    EXPECT_EQ(Project->CurrentProject->GetHandler()->GetEntryCount(), 3);
    EXPECT_EQ(Server.Matching({"\"method\": \"POST\"", TNetProjectTestServer::Path("/u")}).size(), 3u);
    // The second clear of this test. Each one releases lock 4 on the server, so two kill requests
    // are expected in the log.
    Project->ClearProject();
    // Closing the project released its lock.
    EXPECT_EQ(Server.Matching({"/k?id=1&auth=2&key=3&lockid=4&action=kill\""}).size(), 2u);
    if (OldHome)
        ::setenv("HOME", SavedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}
