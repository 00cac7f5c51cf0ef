/*
 * Runs the slice export thread against small synthetic slice files and checks which layers reach
 * the writer, at which heights, in which order, and what is left on disk after success, failure or
 * cancel. A test adds members to a list, turns the list into a preparation, and passes that with
 * an exporter to a blocking helper that returns the thread's result and message. The exporters
 * here stand in for real writers or wrap them, recording calls, raising errors or cancelling at a
 * chosen layer. The member files vary likewise in how they load. Members are registered in the
 * global slice manager, so each test has to give its references back before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/foundation/containers/FailingWriteTestUtil.h"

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
        // Z grows only further down, so its size here is the zero-based number of the layer about
        // to be written.
        if (OnLayer) OnLayer(static_cast<int32_t>(Z.size()));
        auto s = std::make_unique<TQGS_Slice>();
        // The slice is loaded here from the file and index the thread passed. An index of -1, for
        // a height with no layer, ends as an empty slice in the record rather than as a gap.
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
        // The count is of calls, not of layer indices or heights. With FailAt 2 the calls numbered
        // 0 and 1 reach Inner and the third raises before Inner sees it.
        if (N++ == FailAt) throw Exception("Parts outside valid space!");
        Inner->ExportLayer(F, AIndex, AZ);
    }
    void FinishExport(TProgressHandler* P) override { Inner->FinishExport(P); }
    TQGS_SliceExporter* Inner;
    int32_t FailAt;
    int32_t N = 0;
};

// A test file whose load of one layer fails, as a damaged file's does.
class TFailingLoadFile : public TTestSliceFile {
public:
    // release() hands the stream over to the file, and the true argument makes the file its owner,
    // so nothing here deletes it.
    TFailingLoadFile(const std::vector<float>& AZ, int32_t AFailAt)
        : TTestSliceFile(TestFileStream(AZ).release(), true, nullptr), FailAt(AFailAt)
    {
    }
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override
    {
        // Raised before anything is added, so the slice of the failing layer stays as the caller
        // passed it. A FailAt of -1 matches no layer of the stack.
        if (AIndex == FailAt) throw Exception("invalid layer data");
        TTestSliceFile::LoadLayer(AIndex, ASlice, ACollectInfo, APosition, AState);
    }
    int32_t FailAt;
};

// A test file with layer sources, as the binary CLI reader has; the load of
// one layer fails through them too. Counts the loads each way.
class TSourcedTestFile : public TFailingLoadFile {
public:
    using TFailingLoadFile::TFailingLoadFile;
    // A source keeps only a reference to its file, so the file has to outlive it. The two counters
    // tell a test which way a layer came.
    class TSource : public TQGS_SliceLayerSource {
    public:
        explicit TSource(TSourcedTestFile& AFile) : File(AFile) {}
        void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, const TQGS_Position* APosition) override
        {
            ++File.SourceLoads;
            // The qualified name bypasses the virtual LoadLayer below, so a load through a source
            // does not count as an own load as well, yet still fails at FailAt. Layer info is not
            // collected, which keeps loads on several threads from writing the file's shared
            // LayerInfos.
            File.TFailingLoadFile::LoadLayer(AIndex, ASlice, false, APosition, nullptr);
        }
        TSourcedTestFile& File;
    };
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override
    {
        ++OwnLoads;
        TFailingLoadFile::LoadLayer(AIndex, ASlice, ACollectInfo, APosition, AState);
    }
    std::unique_ptr<TQGS_SliceLayerSource> OpenLayerSource() override { return std::make_unique<TSource>(*this); }
    // Atomic because sources opened on the same file count from more than one loading thread.
    std::atomic<int32_t> SourceLoads{0};
    std::atomic<int32_t> OwnLoads{0};
};

// A test file whose every layer is one contour of APoints points, so that
// a few layers are more points than the export loads ahead.
class TLargeLayerFile : public TTestSliceFile {
public:
    TLargeLayerFile(const std::vector<float>& AZ, int32_t APoints)
        : TTestSliceFile(TestFileStream(AZ).release(), true, nullptr), Points(APoints)
    {
    }
    // Index and placement are ignored: every load yields the same contour, even for an index
    // outside the stack. Only the number of points matters to the tests that use it.
    void LoadLayer(int32_t, TQGS_Slice& ASlice, bool, const TQGS_Position*, TQGS_CalculationState*) override
    {
        std::vector<float> xy(static_cast<size_t>(Points) * 2);
        for (int32_t i = 0; i < Points; ++i) {
            // The points fill rows of 1000. Point 1500, for example, lies at x = 500, y = 1. Both
            // values stay small enough to be exact in a float.
            xy[2 * static_cast<size_t>(i)] = static_cast<float>(i % 1000);
            xy[2 * static_cast<size_t>(i) + 1] = static_cast<float>(i / 1000);
        }
        ASlice.AddContourPoints(ASlice.AddContour(), nullptr, xy.data(), Points);
    }
    int32_t Points;
};

// A writer that takes loaded layers and records their heights and point
// counts; optionally cancels the thread during one layer.
class TLoadedLayerRecorder : public TQGS_SliceExporter {
public:
    // AInner may be null. The recorder then answers for itself with ACount layers, otherwise it
    // passes the layers on and reports Inner's format and layer count. It does not own Inner.
    TLoadedLayerRecorder(TQGS_SliceExporter* AInner, int32_t ACount) : Inner(AInner), Count(ACount) {}
    int32_t GetFormatNumber() const override { return Inner ? Inner->GetFormatNumber() : 98; }
    int32_t GetLayerCount() const override { return Inner ? Inner->GetLayerCount() : Count; }
    void ExportLayer(TQGS_SliceFile&, int32_t, float) override { ++ByIndex; }
    bool AcceptsLoadedLayers() const override { return true; }
    void ExportSlice(const TQGS_Slice& S, float AZ) override
    {
        // Compared before the height is stored, so CancelAt 2 hits during the third layer. That
        // layer is still recorded and passed on, leaving three written. The default of -1 never
        // equals a size, so nothing is cancelled.
        if (static_cast<int32_t>(Z.size()) == CancelAt && Thread) Thread->Cancel();
        Z.push_back(AZ);
        Points.push_back(S.GetPointCount());
        if (Inner) Inner->ExportSlice(S, AZ);
    }
    void FinishExport(TProgressHandler* P) override
    {
        ++Finished;
        if (Inner) Inner->FinishExport(P);
    }
    TQGS_SliceExporter* Inner;
    int32_t Count;
    int32_t CancelAt = -1;
    TCalculationThread* Thread = nullptr;
    std::vector<float> Z;
    std::vector<int32_t> Points;
    // Counts layers handed over by index instead of as loaded slices. The tests expect it to stay
    // 0, which shows that AcceptsLoadedLayers was honoured.
    int32_t ByIndex = 0;
    int32_t Finished = 0;
};

// A writer whose layers are encoded apart, on other threads: each
// layer's text names its height's number and point count; encoding the
// layer at AFailZ fails.
class TEncodingRecorder : public TQGS_SliceExporter {
public:
    TEncodingRecorder(int32_t ACount, float AFailZ) : Count(ACount), FailZ(AFailZ) {}
    int32_t GetFormatNumber() const override { return 97; }
    int32_t GetLayerCount() const override { return Count; }
    void ExportLayer(TQGS_SliceFile&, int32_t, float) override { ++ByIndex; }
    bool AcceptsLoadedLayers() const override { return true; }
    void ExportSlice(const TQGS_Slice&, float) override { ++BySlice; }
    bool EncodesLayersApart() const override { return true; }
    // Runs on other threads while the export goes on, so it is const and writes only to the
    // caller's buffer. The return value is the number of valid bytes.
    size_t EncodeSlice(const TQGS_Slice& S, float AZ, std::vector<char>& B) const override
    {
        // An exact float comparison, so a test has to compute AFailZ with the same arithmetic as
        // the layer heights, such as 6.0f * 0.1f for layer 6 of a stack starting at 0.
        if (AZ == FailZ) throw Exception("Parts outside valid space!");
        // Turns a height in steps of 0.1 back into its layer number, with 0.5 added to round
        // instead of truncate. A height of 0.6 and a square of five points give "6:5;".
        const std::string t = std::to_string(static_cast<int32_t>(AZ * 10.0f + 0.5f)) + ":" +
                              std::to_string(S.GetPointCount()) + ";";
        // The buffer only ever grows and may hold the tail of a longer earlier layer, which is why
        // the length is returned apart from its size.
        if (B.size() < t.size()) B.resize(t.size());
        std::copy(t.begin(), t.end(), B.begin());
        return t.size();
    }
    // Texts are joined in order of arrival, so comparing one string finds layers that are swapped,
    // missing or doubled.
    void ExportEncoded(const char* ABytes, size_t ALength, float) override { Text.append(ABytes, ALength); }
    void FinishExport(TProgressHandler*) override { ++Finished; }
    int32_t Count;
    float FailZ;
    std::string Text;
    int32_t ByIndex = 0;
    int32_t BySlice = 0;
    int32_t Finished = 0;
};

// Reads in binary mode so that the comparison with a stream in memory is byte for byte. A file
// that cannot be opened reads as an empty string.
std::string FileBytes(const std::string& AName)
{
    std::ifstream in(AName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds what one test builds: a scratch folder, the member list, the preparation made from it, and
// one counted reference to each manager entry. GoogleTest makes a new object for each test, so
// nothing carries over except the global manager and the class registry.
class NewSliceExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestSliceFileClass();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qv_sliceexport_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }
    void TearDown() override
    {
        // Taken down in the reverse order of building: the preparation was made from the list, and
        // the list refers to the entries. The test's own references go last.
        Prep.reset();
        List.reset();
        for (TQGS_SliceManagerEntry* e : Held)
            e->Release();
        // A reference still held somewhere shows up here as an entry left in the global manager,
        // where it would also disturb the tests that follow.
        EXPECT_EQ(GlobalSliceManager().GetCount(), 0);
        std::filesystem::remove_all(Dir);
    }
    // A member of heights Z under key AKey.
    void AddMember(const std::vector<float>& Z, int32_t AKey, bool AInvert = false, const std::string& AName = "m")
    {
        AddMemberFile(TestFile(Z), AKey, AInvert, AName);
    }
    void AddMemberFile(std::unique_ptr<TQGS_SliceFile> F, int32_t AKey, bool AInvert = false,
                       const std::string& AName = "m")
    {
        // Made on first use, so a test that resets List starts over with an empty list at its next
        // member.
        if (!List) List = std::make_unique<TQGS_SliceFileList>();
        TQGS_SliceManagerEntry* e = GlobalSliceManager().AddSliceFile(std::move(F));
        // The test's own reference keeps the entry, and with it the file, alive until TearDown,
        // even when the list is dropped in the middle of a test.
        e->AddRef();
        Held.push_back(e);
        TQGS_SliceFileListEntry* le = List->AddEntry(e, AName, nullptr);
        // This key is what ties a member to its property record: disabling the property of key 2
        // leaves out every member whose SourceId is 2.
        le->SourceId = AKey;
        le->Invert = AInvert;
    }
    TQGS_SliceFile_ExportPreparation& Prepare()
    {
        // Replaces the previous preparation, so a reference returned by an earlier call is no
        // longer valid afterwards.
        Prep = TQGS_SliceFile_ExportPreparation::CreateFromList(*List);
        return *Prep;
    }
    // Runs the thread to its end, the test's thread serving the hand-overs.
    TCalculationThreadFinishResult Run(TQGS_SliceExporter& E, float AStartZ, float AThickness,
                                       std::string* AMessage = nullptr, std::function<void(TCalculationThread&)> Hook = {})
    {
        // Declared before the thread object, which is given its address, so it is also destroyed
        // after it.
        THeadlessMainThreadDispatcher d;
        TCalculationThread_NewSliceExport t(&E, Prep.get(), AStartZ, AThickness, &d);
        // Called before the thread starts, so an exporter that wants to cancel has its pointer
        // before the first layer arrives. The pointer is good only until this method returns.
        if (Hook) Hook(t);
        // Stays frUnknown if the finish callback is never called, which no test accepts as a
        // result.
        TCalculationThreadFinishResult r = frUnknown;
        t.Run({}, [&](TCalculationThreadFinishResult R) { r = R; });
        t.WaitFor();
        // Read only after WaitFor, when the thread has ended and its message can no longer change.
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
    // With a count of 0 no layer may be exported, but FinishExport has to come once all the same,
    // so that an empty export still gives a complete file.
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
    // The height 0.4 is a whole step above the top layer at 0.2. It is still handed to the writer
    // with its height, under index -1, so the writer gets as many layers as it announced.
    EXPECT_EQ(e.Index[4], -1);
    EXPECT_EQ(e.Slices[1]->GetContourCount(), 1);
    EXPECT_EQ(e.Slices[4]->GetContourCount(), 0);
    EXPECT_EQ(e.Finished, 1);

    TRecordingExporter between(1);
    // 0.098 is 0.002 below layer 1 and 0.098 above layer 0, so the nearest is layer 1. Taking the
    // layer at or below the height would give 0.
    EXPECT_EQ(Run(between, 0.098f, 0.1f), frSuccess);
    EXPECT_EQ(between.Index[0], 1);
}

TEST_F(NewSliceExport, DisabledMembersAddNothingAndUnknownKeysCountAsEnabled)
{
    AddMember(Heights(3, 0.1f), 1);
    AddMember(Heights(3, 0.1f), 2);
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    // Only key 1 gets a record. Key 2 is left out on purpose, to see what loading does with a
    // member it has no record for.
    p.SetProperty(1, "one", TOutbox{}, 0.1f);
    EXPECT_EQ(p.GetPropertyCount(), 1);
    p.GetPropertyByKey(1)->Enabled = false;
    TQGS_Slice s;
    // Member 1 is disabled, so the single contour expected here comes from member 2.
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
    // Two records exist, so index 2 is the first one out of range and has to raise instead of
    // returning a null or stray record.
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
    // Both members load the same square and hatch, one of them inverted. With key 2 disabled
    // below, whatever the slice holds can only come from the inverted member.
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
    // The member's own load adds a hatch to every layer, so a count of 0 shows that the inverted
    // member's hatch was dropped and not merely absent.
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
    // The test file reports a box from 0 to 10 in x and y. Moved by (5, -2), its smallest x is 5
    // and its largest y is 10 - 2 = 8.
    p.GetOutbox(b);
    EXPECT_FLOAT_EQ(b.Min.x, 5);
    EXPECT_FLOAT_EQ(b.Max.y, 8);

    // Slashes, backslashes and the tab in a name each become an underscore while dots stay, so
    // "..\x<tab>y" turns into ".._x_y" and cannot lead out of the folder. The separator after the
    // folder is added only where it is not there yet.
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
    // The plain pointer is taken before the move. Inside one argument list the order of evaluation
    // is open, and stream.get() could then already give null.
    TSafeFileStream* raw = stream.get();
    TQGS_SafeSliceExporter e(std::move(stream), std::make_unique<TQGS_SliceExporter_USF>(raw, false, 8, 0.001f));
    TCalculationThread* thread = nullptr;
    // Cancel while layer 2 is written.
    class TCancelAt : public TQGS_SliceExporter {
    public:
        // Takes a reference to the pointer, not its value, because the thread exists only once Run
        // has been called; the hook fills the variable in before the start.
        TCancelAt(TQGS_SliceExporter& AInner, TCalculationThread*& AThread) : Inner(AInner), Thread(AThread) {}
        int32_t GetFormatNumber() const override { return Inner.GetFormatNumber(); }
        int32_t GetLayerCount() const override { return Inner.GetLayerCount(); }
        void ExportLayer(TQGS_SliceFile& F, int32_t I, float Z) override
        {
            // N is 2 on the third call. The layer is still exported after the cancel request, so
            // the layers at 0.1, 0.2 and 0.3 are the ones in the file.
            if (N++ == 2) Thread->Cancel();
            Inner.ExportLayer(F, I, Z);
        }
        void FinishExport(TProgressHandler* P) override { Inner.FinishExport(P); }
        TQGS_SliceExporter& Inner;
        TCalculationThread*& Thread;
        int32_t N = 0;
    } cancel(e, thread);
    EXPECT_EQ(Run(cancel, 0.1f, 0.1f, nullptr, [&](TCalculationThread& t) { thread = &t; }), frAborted);
    // Eight layers were announced but three written. That the file opens and counts three shows
    // that a cancelled export is finished and put in place, unlike a failed one.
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
        // The inner scope destroys the exporter before the folder is examined, so its unfinished
        // output has been cleaned up by then.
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
    // Only the number of entries matters; a temporary file left behind would make it two.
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
    // Read while the exporter is still alive, so it is FinishExport that put the new file in place
    // and not the exporter's destructor.
    EXPECT_EQ(TQGS_USFFile::CreateFromFile(name)->GetLayerCount(), 4);
}

// The writers take the layers loaded ahead on a thread of their own and
// write through a write-behind stream: the file has the same bytes as one
// written layer by layer straight into memory.
TEST_F(NewSliceExport, LoadedLayersWriteTheSameFileAsLayerByLayer)
{
    AddMember(Heights(12, 0.1f, 0.1f), 1);
    // The second stack has other heights and ends lower, so some layers hold two squares and some
    // one. The last export height, 1.45, lies above both stacks and tests an empty layer too.
    AddMember(Heights(7, 0.15f, 0.05f), 2);
    Prepare();
    using TMake = std::function<std::unique_ptr<TQGS_SliceExporter>(TStream*)>;
    const std::vector<std::pair<std::string, TMake>> formats = {
        {"usf", [](TStream* S) { return std::make_unique<TQGS_SliceExporter_USF>(S, false, 15, 0.001f); }},
        {"sli", [](TStream* S) { return std::make_unique<TQGS_SliceExporter_SLI>(S, false, 15, 0.01f); }},
    };
    for (const auto& [ext, make] : formats) {
        TMemoryStream direct;
        {
            std::unique_ptr<TQGS_SliceExporter> w = make(&direct);
            ASSERT_TRUE(w->AcceptsLoadedLayers());
            TQGS_LayerMap map;
            map.BuildFromSliceFile(*Prep, 1.0f);
            for (int32_t i = 0; i < 15; ++i) {
                // Has to be the same float expression the thread uses, start added to index times
                // step. A height that differs in its last bit could change the bytes written.
                const float z = static_cast<float>(i) * 0.1f + 0.05f;
                w->ExportLayer(*Prep, map.FindLayer(z), z);
            }
            w->FinishExport(nullptr);
        }
        const std::string name = Dir + "/out." + ext;
        TQGS_SafeSliceExporter e(std::make_unique<TSafeFileStream>(name), make);
        // The start and step match the reference loop above, and the layer count of 15 comes from
        // the writer itself.
        ASSERT_EQ(Run(e, 0.05f, 0.1f), frSuccess) << ext;
        EXPECT_EQ(FileBytes(name), direct.DataString()) << ext;
    }
}

// A member whose layer cannot be loaded ends the export at that layer: the
// layers before it were written, none after, and the file is not finished.
TEST_F(NewSliceExport, ALoadFailureEndsTheExportAtItsLayer)
{
    AddMemberFile(std::make_unique<TFailingLoadFile>(Heights(8, 0.1f), 3), 1);
    Prepare();
    TLoadedLayerRecorder e(nullptr, 8);
    std::string message;
    EXPECT_EQ(Run(e, 0.0f, 0.1f, &message), frException);
    EXPECT_EQ(message, "invalid layer data");
    // Layers 0 to 2 come before the failing layer 3. Layers that were loaded ahead must not be
    // written past the failure.
    EXPECT_EQ(e.Z.size(), 3u);
    EXPECT_EQ(e.Points, (std::vector<int32_t>{5, 5, 5}));
    EXPECT_EQ(e.ByIndex, 0);
    EXPECT_EQ(e.Finished, 0);
}

TEST_F(NewSliceExport, CancelWithLoadedLayersKeepsTheLayersWritten)
{
    AddMember(Heights(40, 0.1f, 0.1f), 1);
    Prepare();
    const std::string name = Dir + "/out.usf";
    TQGS_SafeSliceExporter safe(std::make_unique<TSafeFileStream>(name), [](TStream* S) {
        return std::make_unique<TQGS_SliceExporter_USF>(S, false, 40, 0.001f);
    });
    TLoadedLayerRecorder e(&safe, 40);
    e.CancelAt = 2;
    EXPECT_EQ(Run(e, 0.1f, 0.1f, nullptr, [&](TCalculationThread& t) { e.Thread = &t; }), frAborted);
    // The other layers may already be loaded when the cancel arrives; they have to be dropped, not
    // written.
    EXPECT_EQ(e.Z.size(), 3u);
    auto back = TQGS_USFFile::CreateFromFile(name);
    ASSERT_EQ(back->GetLayerCount(), 3);
    EXPECT_NEAR(back->GetLayerZ(2), 0.3f, 1e-5f);
}

// The dialog's exporter asks its writer how many helpers encode: three for
// USF, whose layers take longest to encode, two for SLI.
TEST_F(NewSliceExport, TheSafeExporterEncodesOnAsManyHelpersAsItsWriterAsks)
{
    TQGS_SafeSliceExporter usf(std::make_unique<TSafeFileStream>(Dir + "/helpers.usf"), [](TStream* S) {
        return std::make_unique<TQGS_SliceExporter_USF>(S, false, 4, 0.001f);
    });
    TQGS_SafeSliceExporter sli(std::make_unique<TSafeFileStream>(Dir + "/helpers.sli"), [](TStream* S) {
        return std::make_unique<TQGS_SliceExporter_SLI>(S, false, 4, 0.01f);
    });
    EXPECT_EQ(usf.GetEncoderCount(), 3);
    EXPECT_EQ(sli.GetEncoderCount(), 2);
}

// A disk that fills up during the export: the thread ends with the write
// error (at the latest when the file is finished, before any commit) and
// the old file stays, with no temporary left beside it.
TEST_F(NewSliceExport, AFullDiskFailsTheExportAndKeepsTheOldFile)
{
    AddMember(Heights(30, 0.1f, 0.1f), 1);
    Prepare();
    failingwrite::TScratchFolder dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string name = dir.File("out.usf");
    failingwrite::WriteBytes(name, "the old file");
    // The size limit takes the place of a full disk. It is small enough that thirty layers cannot
    // fit.
    const failingwrite::TLimitedRun run = failingwrite::RunWithFileSizeLimit(300, [&] {
        TQGS_SafeSliceExporter e(std::make_unique<TSafeFileStream>(name), [](TStream* S) {
            return std::make_unique<TQGS_SliceExporter_USF>(S, false, 30, 0.001f);
        });
        std::string message;
        // Run reports a failure as a result and does not raise, so the message is raised again
        // here for the limited run to record. An export that wrongly succeeded would end the run
        // differently.
        if (Run(e, 0.1f, 0.1f, &message) == frException) {
            throw Exception(message);
        }
    });
    EXPECT_EQ(run.End, failingwrite::TLimitedRun::Raised);
    EXPECT_EQ(run.Message, "Stream write error");
    EXPECT_EQ(failingwrite::ReadBytes(name), "the old file");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.usf"});
}

// Layers encoded apart arrive in their order, whether helpers encode them
// or, with sources, the threads that loaded them; a layer whose encoding
// fails ends the export there, with its message, after the layers before
// it.
TEST_F(NewSliceExport, LayersEncodedApartArriveInOrderAndAFailureEndsAtItsLayer)
{
    // A height of -1 matches no layer, so nothing fails. The others fail at layers 6, 0 and 57: an
    // early one, the very first with nothing before it, and one well into the stack.
    const std::vector<float> failAt = {-1.0f, 6.0f * 0.1f, 0.0f, 57.0f * 0.1f};
    for (const bool sourced : {false, true}) {
        for (const float f : failAt) {
            SCOPED_TRACE(sourced ? "sources" : "helpers");
            List.reset();
            if (sourced) {
                AddMemberFile(std::make_unique<TSourcedTestFile>(Heights(100, 0.1f), -1), 1);
            } else {
                AddMember(Heights(100, 0.1f), 1);
            }
            Prepare();
            TEncodingRecorder e(100, f);
            std::string message;
            const TCalculationThreadFinishResult r = Run(e, 0.0f, 0.1f, &message);
            // The number of the failing layer is also the number of layers before it: 0.6 gives 6,
            // and 0 gives an empty text.
            const int32_t written = f < 0 ? 100 : static_cast<int32_t>(f * 10.0f + 0.5f);
            std::string expected;
            for (int32_t i = 0; i < written; ++i)
                expected += std::to_string(i) + ":5;";
            EXPECT_EQ(e.Text, expected) << f;
            EXPECT_EQ(r, f < 0 ? frSuccess : frException) << f;
            EXPECT_EQ(message, f < 0 ? "" : "Parts outside valid space!") << f;
            EXPECT_EQ(e.Finished, f < 0 ? 1 : 0) << f;
            // Neither the index route nor the whole-slice route may be used once a writer encodes
            // its layers apart.
            EXPECT_EQ(e.ByIndex + e.BySlice, 0) << f;
        }
    }
}

// Layers so large that three of them are more points than the export
// loads ahead (about four million), fewer than one batch of layers: the
// writer still gets every layer, loaded or encoded apart, and the export
// finishes instead of waiting forever.
TEST_F(NewSliceExport, LayersOfMorePointsThanLoadedAheadAllArrive)
{
    // Two layers are 3 million points and three are 4.5 million, so the limit of about four
    // million is passed before the five layers are in.
    constexpr int32_t points = 1500000;
    AddMemberFile(std::make_unique<TLargeLayerFile>(Heights(5, 0.1f), points), 1);
    Prepare();
    TLoadedLayerRecorder loaded(nullptr, 5);
    EXPECT_EQ(Run(loaded, 0.0f, 0.1f), frSuccess);
    EXPECT_EQ(loaded.Points, std::vector<int32_t>(5, points));
    EXPECT_EQ(loaded.Finished, 1);

    TEncodingRecorder encoded(5, -1.0f);
    EXPECT_EQ(Run(encoded, 0.0f, 0.1f), frSuccess);
    std::string expected;
    for (int32_t i = 0; i < 5; ++i)
        expected += std::to_string(i) + ":" + std::to_string(points) + ";";
    EXPECT_EQ(encoded.Text, expected);
    EXPECT_EQ(encoded.Finished, 1);
}

// The preparation's source loads what its LoadLayer does: enabled members
// only, each placed, an inverted one reversed; a member without sources
// leaves the preparation without one.
TEST_F(NewSliceExport, ThePreparationsSourceLoadsWhatItsLoadLayerDoes)
{
    // Each member covers one case: a plain one, an inverted one, one with half as many layers at
    // twice the step, and one that gets disabled below.
    AddMemberFile(std::make_unique<TSourcedTestFile>(Heights(4, 0.1f), -1), 1);
    AddMemberFile(std::make_unique<TSourcedTestFile>(Heights(4, 0.1f), -1), 2, true);
    AddMemberFile(std::make_unique<TSourcedTestFile>(Heights(2, 0.2f), -1), 3);
    AddMemberFile(std::make_unique<TSourcedTestFile>(Heights(4, 0.1f), -1), 4);
    List->GetEntry(2)->Position.SetOffset(5.0f, 1.0f);
    TQGS_SliceFile_ExportPreparation& p = Prepare();
    p.GetPropertyByKey(4)->Enabled = false;
    std::unique_ptr<TQGS_SliceLayerSource> source = p.OpenLayerSource();
    ASSERT_NE(source, nullptr);
    TQGS_Position moved;
    moved.SetOffset(0.0f, -3.0f);
    const TQGS_Position* places[] = {nullptr, &moved};
    for (const TQGS_Position* place : places) {
        // Runs one index past each end, so both ways of loading also have to agree on layers that
        // do not exist.
        for (int32_t i = -1; i <= p.GetLayerCount(); ++i) {
            TQGS_Slice own, through;
            p.LoadLayer(i, own, false, place, nullptr);
            source->LoadLayer(i, through, place);
            ASSERT_EQ(through.GetContourCount(), own.GetContourCount()) << i;
            if (i == 0) {
                // Members 1 to 3; the disabled one adds nothing.
                EXPECT_EQ(own.GetContourCount(), 3);
            }
            for (int32_t c = 0; c < own.GetContourCount(); ++c)
                EXPECT_EQ(PointsOf(through, c), PointsOf(own, c)) << i << " " << c;
        }
    }

    AddMember(Heights(4, 0.1f), 5);
    EXPECT_EQ(Prepare().OpenLayerSource(), nullptr);
}

// Members with sources load on two threads: the layers still arrive in
// their order, loaded or encoded apart, none through the files' own
// LoadLayer, and a load that fails ends the export at its layer.
TEST_F(NewSliceExport, LayersLoadedThroughSourcesArriveInOrderAndAFailureEndsAtItsLayer)
{
    // No failure, a failure well inside the stack, and a failure at the first layer, where nothing
    // at all may be written.
    for (const int32_t failAt : {-1, 37, 0}) {
        List.reset();
        auto f = std::make_unique<TSourcedTestFile>(Heights(100, 0.1f), failAt);
        // Kept for reading the counters after ownership has moved to the manager. It stays valid
        // because the fixture holds a reference to the entry until TearDown.
        TSourcedTestFile* file = f.get();
        AddMemberFile(std::move(f), 1);
        Prepare();
        const int32_t written = failAt < 0 ? 100 : failAt;
        TLoadedLayerRecorder loaded(nullptr, 100);
        std::string message;
        EXPECT_EQ(Run(loaded, 0.0f, 0.1f, &message), failAt < 0 ? frSuccess : frException) << failAt;
        EXPECT_EQ(message, failAt < 0 ? "" : "invalid layer data") << failAt;
        ASSERT_EQ(static_cast<int32_t>(loaded.Points.size()), written) << failAt;
        for (int32_t i = 0; i < written; ++i)
            EXPECT_FLOAT_EQ(loaded.Z[static_cast<size_t>(i)], static_cast<float>(i) * 0.1f) << i;
        EXPECT_EQ(loaded.Points, std::vector<int32_t>(static_cast<size_t>(written), 5)) << failAt;

        // A second export over the same preparation and file, so the file's load counters add up
        // over both runs.
        TEncodingRecorder encoded(100, -1.0f);
        EXPECT_EQ(Run(encoded, 0.0f, 0.1f), failAt < 0 ? frSuccess : frException) << failAt;
        std::string expected;
        for (int32_t i = 0; i < written; ++i)
            expected += std::to_string(i) + ":5;";
        EXPECT_EQ(encoded.Text, expected) << failAt;
        EXPECT_EQ(file->OwnLoads, 0) << failAt;
        // Each of the two runs loads at least the layers it writes, so 200 loads without a failure
        // and 74 with one at layer 37. It is a lower bound because the failing load counts too,
        // and layers after it may already have been loaded ahead.
        EXPECT_GE(file->SourceLoads, 2 * written) << failAt;
    }
}

} // namespace
