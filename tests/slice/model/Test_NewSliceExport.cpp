#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SliceFormatTestUtil.h"
#include "SliceTestFile.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "slice/model/Unit_CalculationThread_NewSliceExport.h"
#include "slice/model/Unit_QGS_SafeSliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_USFFile.h"

using namespace slicetest;

namespace {

// What a writer was handed: per layer the index, the height and the slice.
class TRecordingExporter : public TQGS_SliceExporter {
public:
    explicit TRecordingExporter(int32_t ACount) : Count(ACount) {}
    int32_t GetFormatNumber() const override { return 99; }
    int32_t GetLayerCount() const override { return Count; }
    void ExportLayer(TQGS_SliceFile& F, int32_t AIndex, float AZ) override
    {
        if (OnLayer) OnLayer(static_cast<int32_t>(Z.size()));
        auto s = std::make_unique<TQGS_Slice>();
        F.LoadLayer(AIndex, *s, true, nullptr, nullptr);
        Index.push_back(AIndex);
        Z.push_back(AZ);
        Slices.push_back(std::move(s));
    }
    void FinishExport(TProgressHandler*) override { ++Finished; }

    int32_t Count;
    std::function<void(int32_t)> OnLayer;
    std::vector<int32_t> Index;
    std::vector<float> Z;
    std::vector<std::unique_ptr<TQGS_Slice>> Slices;
    int32_t Finished = 0;
};

// A writer that fails at one layer.
class TFailingExporter : public TQGS_SliceExporter {
public:
    TFailingExporter(TQGS_SliceExporter* AInner, int32_t AFailAt) : Inner(AInner), FailAt(AFailAt) {}
    int32_t GetFormatNumber() const override { return Inner->GetFormatNumber(); }
    int32_t GetLayerCount() const override { return Inner->GetLayerCount(); }
    void ExportLayer(TQGS_SliceFile& F, int32_t AIndex, float AZ) override
    {
        if (N++ == FailAt) throw Exception("Parts outside valid space!");
        Inner->ExportLayer(F, AIndex, AZ);
    }
    void FinishExport(TProgressHandler* P) override { Inner->FinishExport(P); }
    TQGS_SliceExporter* Inner;
    int32_t FailAt;
    int32_t N = 0;
};

class NewSliceExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestSliceFileClass();
        char tmpl[] = "/tmp/qv_sliceexport_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }
    void TearDown() override
    {
        Prep.reset();
        List.reset();
        for (TQGS_SliceManagerEntry* e : Held)
            e->Release();
        EXPECT_EQ(GlobalSliceManager().GetCount(), 0);
        std::filesystem::remove_all(Dir);
    }
    // A member of heights Z under key AKey.
    void AddMember(const std::vector<float>& Z, int32_t AKey, bool AInvert = false, const std::string& AName = "m")
    {
        if (!List) List = std::make_unique<TQGS_SliceFileList>();
        TQGS_SliceManagerEntry* e = GlobalSliceManager().AddSliceFile(TestFile(Z));
        e->AddRef();
        Held.push_back(e);
        TQGS_SliceFileListEntry* le = List->AddEntry(e, AName, nullptr);
        le->SourceId = AKey;
        le->Invert = AInvert;
    }
    TQGS_SliceFile_ExportPreparation& Prepare()
    {
        Prep = TQGS_SliceFile_ExportPreparation::CreateFromList(*List);
        return *Prep;
    }
    // Runs the thread to its end, the test's thread serving the hand-overs.
    TCalculationThreadFinishResult Run(TQGS_SliceExporter& E, float AStartZ, float AThickness,
                                       std::string* AMessage = nullptr, std::function<void(TCalculationThread&)> Hook = {})
    {
        THeadlessMainThreadDispatcher d;
        TCalculationThread_NewSliceExport t(&E, Prep.get(), AStartZ, AThickness, &d);
        if (Hook) Hook(t);
        TCalculationThreadFinishResult r = frUnknown;
        t.Run({}, [&](TCalculationThreadFinishResult R) { r = R; });
        t.WaitFor();
        if (AMessage) *AMessage = t.ResultMessage();
        return r;
    }
    std::string Dir;
    std::vector<TQGS_SliceManagerEntry*> Held;
    std::unique_ptr<TQGS_SliceFileList> List;
    std::unique_ptr<TQGS_SliceFile_ExportPreparation> Prep;
};

TEST_F(NewSliceExport, NoLayersStillFinishesTheFile)
{
    AddMember(Heights(3, 0.1f), 1);
    Prepare();
    TRecordingExporter e(0);
    EXPECT_EQ(Run(e, 0.0f, 0.1f), frSuccess);
    EXPECT_TRUE(e.Z.empty());
    EXPECT_EQ(e.Finished, 1);
}

TEST_F(NewSliceExport, HeightsStepFromTheStartAndTakeTheNearestLayer)
{
    AddMember(Heights(3, 0.1f), 1);
    Prepare();
    TRecordingExporter e(5);
    EXPECT_EQ(Run(e, 0.0f, 0.1f), frSuccess);
    ASSERT_EQ(e.Z.size(), 5u);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(e.Z[i], static_cast<float>(i) * 0.1f + 0.0f) << i;
    // Three layers and the grouped file's top layer; the fifth height lies
    // above the stack and is written empty.
    EXPECT_EQ(e.Index[0], 0);
    EXPECT_EQ(e.Index[2], 2);
    EXPECT_EQ(e.Index[4], -1);
    EXPECT_EQ(e.Slices[1]->GetContourCount(), 1);
    EXPECT_EQ(e.Slices[4]->GetContourCount(), 0);
    EXPECT_EQ(e.Finished, 1);

    TRecordingExporter between(1);
    EXPECT_EQ(Run(between, 0.098f, 0.1f), frSuccess);
    EXPECT_EQ(between.Index[0], 1);
}

TEST_F(NewSliceExport, DisabledMembersAddNothingAndUnknownKeysCountAsEnabled)
{
    AddMember(Heights(3, 0.1f), 1);
    AddMember(Heights(3, 0.1f), 2);
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    p.SetProperty(1, "one", TOutbox{}, 0.1f);
    EXPECT_EQ(p.GetPropertyCount(), 1);
    p.GetPropertyByKey(1)->Enabled = false;
    TQGS_Slice s;
    p.LoadLayer(1, s, false, nullptr, nullptr);
    EXPECT_EQ(s.GetContourCount(), 1);
    // Key 2 had no record: the load made an enabled one.
    ASSERT_EQ(p.GetPropertyCount(), 2);
    EXPECT_EQ(p.GetProperty(1)->Key, 2);
    EXPECT_TRUE(p.GetProperty(1)->Enabled);
    p.DisableAllProperties();
    TQGS_Slice none;
    p.LoadLayer(1, none, false, nullptr, nullptr);
    EXPECT_EQ(none.GetContourCount(), 0);
    p.EnableAllProperties();
    TQGS_Slice both;
    p.LoadLayer(1, both, false, nullptr, nullptr);
    EXPECT_EQ(both.GetContourCount(), 2);
    EXPECT_EQ(slicetest::ErrorOf([&] { p.GetProperty(2); }), "invalid array index");
}

// The test file's squares with one hatch per layer.
class THatchedTestFile : public TTestSliceFile {
public:
    using TTestSliceFile::TTestSliceFile;
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override
    {
        TTestSliceFile::LoadLayer(AIndex, ASlice, ACollectInfo, APosition, AState);
        ASlice.AddHatch(APosition, 0, 0.5f, 1, 0.5f);
    }
};

TEST_F(NewSliceExport, InvertedMembersAddReversedContoursWithoutHatches)
{
    List = std::make_unique<TQGS_SliceFileList>();
    for (bool invert : {true, false}) {
        TQGS_SliceManagerEntry* e = GlobalSliceManager().AddSliceFile(
            std::make_unique<THatchedTestFile>(TestFileStream(Heights(2, 0.1f)).release(), true, nullptr));
        e->AddRef();
        Held.push_back(e);
        TQGS_SliceFileListEntry* le = List->AddEntry(e, "m", nullptr);
        le->SourceId = invert ? 1 : 2;
        le->Invert = invert;
    }
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    p.GetPropertyByKey(2)->Enabled = false;
    TQGS_Slice s;
    p.LoadLayer(1, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    const auto pts = PointsOf(s, 0);
    // The member's square of side 2: (0,0) (2,0) (2,2) (0,2) (0,0), reversed.
    const std::vector<std::pair<float, float>> want{{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}};
    EXPECT_EQ(pts, want);
    EXPECT_EQ(s.GetHatchCount(), 0);
}

TEST_F(NewSliceExport, TranslateMovesMembersAndProposalStaysInTheFolder)
{
    AddMember(Heights(2, 0.1f), 1);
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    p.TranslateMembers(TVector3f{5, -2, 0});
    TQGS_Slice s;
    p.LoadLayer(0, s, false, nullptr, nullptr);
    EXPECT_EQ(PointsOf(s, 0)[0], (std::pair<float, float>{5, -2}));
    TOutbox b;
    p.GetOutbox(b);
    EXPECT_FLOAT_EQ(b.Min.x, 5);
    EXPECT_FLOAT_EQ(b.Max.y, 8);

    struct {
        const char* Folder;
        const char* Name;
        const char* Want;
    } cases[] = {
        {"/data/out/", "parts/bracket", "/data/out/parts_bracket"},
        {"/data/out", "..\\x\ty", "/data/out/.._x_y"},
        {"/", "part.stl", "/part.stl"},
    };
    for (const auto& c : cases) {
        p.ProposeFileName(c.Folder, c.Name);
        EXPECT_EQ(p.FileName, c.Want) << c.Name;
    }
    EXPECT_EQ(p.GetTypeNumber(), 30);
    EXPECT_NE(GlobalSliceFileClassRegistrator().FindClass(30), nullptr);
}

TEST_F(NewSliceExport, CancelKeepsTheLayersWrittenAndFinishesTheFile)
{
    AddMember(Heights(10, 0.1f, 0.1f), 1);
    Prepare();
    const std::string name = Dir + "/out.usf";
    auto stream = std::make_unique<TSafeFileStream>(name);
    TSafeFileStream* raw = stream.get();
    TQGS_SafeSliceExporter e(std::move(stream), std::make_unique<TQGS_SliceExporter_USF>(raw, false, 8, 0.001f));
    TCalculationThread* thread = nullptr;
    // Cancel while layer 2 is written.
    class TCancelAt : public TQGS_SliceExporter {
    public:
        TCancelAt(TQGS_SliceExporter& AInner, TCalculationThread*& AThread) : Inner(AInner), Thread(AThread) {}
        int32_t GetFormatNumber() const override { return Inner.GetFormatNumber(); }
        int32_t GetLayerCount() const override { return Inner.GetLayerCount(); }
        void ExportLayer(TQGS_SliceFile& F, int32_t I, float Z) override
        {
            if (N++ == 2) Thread->Cancel();
            Inner.ExportLayer(F, I, Z);
        }
        void FinishExport(TProgressHandler* P) override { Inner.FinishExport(P); }
        TQGS_SliceExporter& Inner;
        TCalculationThread*& Thread;
        int32_t N = 0;
    } cancel(e, thread);
    EXPECT_EQ(Run(cancel, 0.1f, 0.1f, nullptr, [&](TCalculationThread& t) { thread = &t; }), frAborted);
    auto back = TQGS_USFFile::CreateFromFile(name);
    ASSERT_EQ(back->GetLayerCount(), 3);
    EXPECT_NEAR(back->GetLayerZ(2), 0.3f, 1e-5f);
}

TEST_F(NewSliceExport, AFailedExportKeepsTheOldFile)
{
    AddMember(Heights(4, 0.1f, 0.1f), 1);
    Prepare();
    const std::string name = Dir + "/out.usf";
    { std::ofstream(name) << "the old file"; }
    {
        auto stream = std::make_unique<TSafeFileStream>(name);
        TSafeFileStream* raw = stream.get();
        TQGS_SafeSliceExporter e(std::move(stream),
                                 std::make_unique<TQGS_SliceExporter_USF>(raw, false, 4, 0.001f));
        TFailingExporter f(&e, 2);
        std::string message;
        EXPECT_EQ(Run(f, 0.1f, 0.1f, &message), frException);
        EXPECT_EQ(message, "Parts outside valid space!");
    }
    std::ifstream in(name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the old file");
    // Nothing else is left in the folder.
    int32_t files = 0;
    for ([[maybe_unused]] auto& f : std::filesystem::directory_iterator(Dir))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(NewSliceExport, AFinishedExportReplacesTheOldFile)
{
    AddMember(Heights(4, 0.1f, 0.1f), 1);
    Prepare();
    const std::string name = Dir + "/out.usf";
    { std::ofstream(name) << "the old file"; }
    auto stream = std::make_unique<TSafeFileStream>(name);
    TSafeFileStream* raw = stream.get();
    TQGS_SafeSliceExporter e(std::move(stream), std::make_unique<TQGS_SliceExporter_USF>(raw, false, 4, 0.001f));
    EXPECT_EQ(e.GetFormatNumber(), SLICEEXPORT_FORMAT_USF);
    EXPECT_EQ(Run(e, 0.1f, 0.1f), frSuccess);
    EXPECT_EQ(TQGS_USFFile::CreateFromFile(name)->GetLayerCount(), 4);
}

} // namespace
