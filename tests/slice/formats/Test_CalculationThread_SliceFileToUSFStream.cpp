/*
 * Runs the thread that turns a slice file into a USF stream and judges it by its progress, its
 * finish result and the stream read back through TQGS_USFFile. The source files sit in the global
 * manager, held by TMember or THeld, and Convert plays the main thread until the conversion is
 * over. The cases are a computed source, progress shares, a cancel in mid-run, and two failures.
 */
#include "slice/formats/Unit_CalculationThread_SliceFileToUSFStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "slice/formats/Unit_QGS_SliceFile_Derived.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/slice/formats/DerivedTestFiles.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

using namespace derivedtest;
using namespace slicecalc;

namespace {

struct TRun {
    std::vector<int32_t> Percents;
    std::vector<TCalculationThreadFinishResult> Finishes;
    TCalculationThreadFinishResult Result = frUnknown;
    std::string Message;
};

// Runs the conversion on a headless main thread until it has finished.
TRun Convert(TQGS_SliceManagerEntry* Entry, TStream& Target,
             const std::function<void(TCalculationThread_SliceFileToUSFStream&)>& Started = {})
{
    // Declared before the thread, which gets its address, and so destroyed after it.
    THeadlessMainThreadDispatcher d;
    TRun run;
    TCalculationThread_SliceFileToUSFStream t(Entry, &Target, 0.001f, nullptr, &d);
    EXPECT_EQ(t.Caption, "Apply calculation");
    if (Started)
        Started(t);
    t.Run([&run](int32_t P, const std::string& Caption) { if (Caption.empty()) run.Percents.push_back(P); },
          [&run](TCalculationThreadFinishResult R) { run.Finishes.push_back(R); });
    // Serves the dispatcher while the thread works; ProcessQueued after WaitFor then runs calls
    // still queued when it ended, so that run is complete before it is read.
    while (!t.Finished())
        d.WaitAndProcess(std::chrono::milliseconds(10));
    t.WaitFor();
    d.ProcessQueued();
    run.Result = t.FinishResult();
    run.Message = t.ResultMessage();
    return run;
}

class SliceFileToUSFStream : public ::testing::Test {
protected:
    void SetUp() override { RegisterSliceFormatClasses(); }
    // The holders in a test body are gone by now, so an entry still here means that some reference
    // was not released.
    void TearDown() override { EXPECT_EQ(GlobalSliceManager().GetCount(), 0); }
    slicetest::TEnglishTexts Texts;
};

} // namespace

TEST_F(SliceFileToUSFStream, ABooleanFileBecomesAPlainUSFStreamOfTheComputedContours)
{
    const std::vector<float> z = {0.1f, 0.2f, 0.3f};
    TMember a(z, TLayer{{Rect(0, 0, 10, 10)}, {}});
    TMember b(z, TLayer{{Rect(5, 0, 15, 10)}, {{1, 1, 2, 2}}});
    TMember c(z, TLayer{{Rect(6, 2, 9, 8)}, {}});
    TQGS_SliceFileList list;
    list.AddEntry(a.Entry, "a", nullptr);
    list.AddEntry(b.Entry, "b", nullptr);
    list.AddEntry(c.Entry, "c", nullptr)->Invert = true;
    THeld<TQGS_SliceFile_Boolean> f(TQGS_SliceFile_Boolean::CreateFromList(list));
    const int32_t n = f->GetLayerCount();
    ASSERT_GE(n, 3);

    TMemoryStream usf;
    TRun run = Convert(f.Entry, usf);
    EXPECT_EQ(run.Result, frSuccess);
    EXPECT_EQ(run.Finishes, (std::vector<TCalculationThreadFinishResult>{frSuccess}));
    usf.SetPosition(0);
    TQGS_USFFile plain(&usf, false, nullptr);
    ASSERT_EQ(plain.GetLayerCount(), n);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(plain.GetLayerZ(i), f->GetLayerZ(i), 1e-4);
        TQGS_Slice s;
        plain.LoadLayer(i, s, false, nullptr, nullptr);
        // a and b unite to 15 x 10 = 150, and the inverted c cuts out 3 x 6 = 18, which leaves 132
        // with one outer contour and one hole.
        EXPECT_NEAR(TotalArea(s), 132.0, 1e-2) << i;
        EXPECT_EQ(OuterAndHoles(s), (std::pair<int32_t, int32_t>{1, 1}));
        EXPECT_EQ(s.GetHatchCount(), 1);
    }
}

TEST_F(SliceFileToUSFStream, ThreeLayersReportTheirShares)
{
    TMember a({0.1f, 0.2f, 0.3f}, TLayer{{Rect(0, 0, 1, 1)}, {}});
    TMemoryStream usf;
    TRun run = Convert(a.Entry, usf);
    EXPECT_EQ(run.Result, frSuccess);
    ASSERT_GE(run.Percents.size(), 4u);
    // Layers done out of three, cut to whole percent: 2 of 3 is 66. Only the first four are
    // compared, so further reports may follow.
    EXPECT_EQ(std::vector<int32_t>(run.Percents.begin(), run.Percents.begin() + 4),
              (std::vector<int32_t>{0, 33, 66, 100}));
    EXPECT_EQ(a.File->LastCollectInfo, true);
}

TEST_F(SliceFileToUSFStream, CancellingDuringALayerKeepsTheLayersDone)
{
    TMember a({0.1f, 0.2f, 0.3f}, TLayer{{Rect(0, 0, 1, 1)}, {}});
    TMemoryStream usf;
    TRun run = Convert(a.Entry, usf, [&a](TCalculationThread_SliceFileToUSFStream& T) {
        // LoadLayer calls OnLoad before it fills the slice, so the cancel falls inside the second
        // layer. That layer is still finished and written, and the third is not loaded. The hook
        // refers to the thread, which ends with Convert, so the file must not be loaded after
        // that.
        a.File->OnLoad = [&T](int32_t Index) {
            if (Index == 1)
                T.Cancel();
        };
    });
    EXPECT_EQ(run.Result, frAborted);
    EXPECT_EQ(a.File->Loads, 2);
    usf.SetPosition(0);
    TQGS_USFFile plain(&usf, false, nullptr);
    EXPECT_EQ(plain.GetLayerCount(), 2);
    EXPECT_NEAR(plain.GetLayerZ(1), 0.2f, 1e-5);
}

TEST_F(SliceFileToUSFStream, FailuresEndWithTheirMessage)
{
    // A file without layers: a USF stream of none would not open again.
    TMember empty(std::vector<float>{}, std::vector<TLayer>{});
    TMemoryStream usf;
    TRun run = Convert(empty.Entry, usf);
    EXPECT_EQ(run.Result, frException);
    EXPECT_EQ(run.Message, "slice file has no layers");
    EXPECT_EQ(usf.GetSize(), 0);

    TMember a({0.1f, 0.2f}, TLayer{{Rect(0, 0, 1, 1)}, {}});
    // The second layer fails after the first was loaded; the exception's own text has to arrive as
    // the result message.
    a.File->OnLoad = [](int32_t Index) {
        if (Index == 1)
            throw Exception("layer 1 is broken");
    };
    TMemoryStream usf2;
    run = Convert(a.Entry, usf2);
    EXPECT_EQ(run.Result, frException);
    EXPECT_EQ(run.Message, "layer 1 is broken");
}
