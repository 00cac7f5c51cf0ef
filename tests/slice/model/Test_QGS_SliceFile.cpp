/*
 * Tests the base behaviour of slice files through a small test reader, together with the per-layer
 * record list and the registry that maps type numbers to file classes. Test files are written to
 * memory streams and read back by the constructor, so stream position and stream ownership matter
 * in many of the cases. A registered class can be found by its number and then creates a file of
 * that class from a stream. Errors are compared by their message text.
 */
#include <gtest/gtest.h>

#include <string>

#include "SliceTestFile.h"
#include "foundation/containers/Unit_Exception.h"
#include "slice/model/Unit_QGS_SliceFile.h"

using namespace slicetest;

namespace {

// Only Exception and its descendants are caught; anything else passes through and fails the test.
// The fallback text lets a missing error show up as a plain string mismatch.
template <typename F>
std::string MessageOf(F&& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Counts its own frees, to show who frees a stream.
class TCountedStream : public TMemoryStream {
public:
    // The counter is held by reference, so it must outlive the streams that count into it.
    explicit TCountedStream(int32_t& AFrees) : Frees(AFrees) {}
    ~TCountedStream() override { ++Frees; }
    int32_t& Frees;
};

// Inherits the type number of TTestSliceFile unchanged, which makes it a different class with a
// clashing number.
class TOtherFive : public TTestSliceFile {
public:
    using TTestSliceFile::TTestSliceFile;
};

// Overrides the number twice: the static form can be asked before an object exists, the virtual
// one through a base pointer. The two must agree.
class TSeven : public TTestSliceFile {
public:
    using TTestSliceFile::TTestSliceFile;
    static int32_t ClassTypeNumber() { return 7; }
    int32_t GetTypeNumber() const override { return 7; }
};

} // namespace

TEST(QGS_SliceFile, ANewFileHasTheDefaults)
{
    auto f = TestFile({0.1f});
    EXPECT_FLOAT_EQ(f->UnitFactor, 0.001f);
    EXPECT_FLOAT_EQ(f->SpacingHint, 0.01f);
    EXPECT_EQ(f->LayerInfos.GetCount(), 0);
    EXPECT_TRUE(f->OwnsStream());
    EXPECT_FALSE(f->IsGroupedFile());
}

TEST(QGS_SliceFile, LayerThickness)
{
    // The thickness is the distance between the first two layers. With fewer than two there is no
    // distance, and the default of 0.01 is returned.
    EXPECT_FLOAT_EQ(TestFile({})->GetLayerThickness(), 0.01f);
    EXPECT_FLOAT_EQ(TestFile({0.5f})->GetLayerThickness(), 0.01f);
    EXPECT_FLOAT_EQ(TestFile({0.1f, 0.25f})->GetLayerThickness(), 0.15f);
    EXPECT_EQ(TestFile({0.1f, 0.25f})->GetLayerThickness(), 0.25f - 0.1f); // in single
}

TEST(QGS_SliceFile, ZRange)
{
    // With layers present, the range is the union of the box and the layer heights, stretched
    // upwards from its bottom. In the second case 0.5 + (3 - 0.5) * 2 gives 5.5. A factor close
    // enough to 1 leaves the top unscaled, and without layers the box is ignored and both ends are
    // 0.
    struct TCase {
        const char* Name;
        std::vector<float> Z;
        float BoxMin, BoxMax, Factor;
        float EMin, EMax;
    } cases[] = {
        {"no layers", {}, 0.5f, 9.0f, 2.0f, 0.0f, 0.0f},
        {"factor 2 from the box bottom", {1.0f, 2.0f, 3.0f}, 0.5f, 3.0f, 2.0f, 0.5f, 5.5f},
        {"factor within 5e-5 of 1", {1.0f, 2.0f, 3.0f}, 0.5f, 3.0f, 1.00004f, 0.5f, 3.0f},
        {"box inside the layers", {1.0f, 2.0f, 3.0f}, 1.5f, 2.5f, 1.0f, 1.0f, 3.0f},
        {"box above the layers", {1.0f, 2.0f}, 1.0f, 4.0f, 1.0f, 1.0f, 4.0f},
    };
    for (const auto& c : cases) {
        auto f = TestFile(c.Z, c.BoxMin, c.BoxMax);
        // Starting at -1 proves that both outputs are written even when there are no layers.
        float lo = -1, hi = -1;
        f->GetZRange(lo, hi, c.Factor);
        EXPECT_FLOAT_EQ(lo, c.EMin) << c.Name;
        EXPECT_FLOAT_EQ(hi, c.EMax) << c.Name;
    }
}

TEST(QGS_SliceFile, LayersOutsideTheStackAreEmpty)
{
    auto f = TestFile({0.1f, 0.2f});
    EXPECT_TRUE(f->IsLayerEmpty(-1));
    EXPECT_TRUE(f->IsLayerEmpty(2));
    EXPECT_FALSE(f->IsLayerEmpty(0));
    EXPECT_FALSE(f->IsLayerEmpty(1));
}

TEST(QGS_SliceFile, StreamsAreFreedOnlyWhenOwned)
{
    int32_t frees = 0;
    {
        auto* owned = new TCountedStream(frees);
        TestFileStream({0.1f})->SaveToStream(*owned);
        // Saving leaves the position at the end, while the constructor reads from the current
        // position.
        owned->SetPosition(0);
        TTestSliceFile f(owned, true, nullptr);
        TCountedStream kept(frees);
        f.SetStream(&kept, false); // frees the owned one
        EXPECT_EQ(frees, 1);
        EXPECT_EQ(f.GetStream(), &kept);
        // Freeing the old stream without comparing it to the new one would be fatal for an owned
        // stream set twice.
        f.SetStream(&kept, false); // the same stream again: nothing is freed
        EXPECT_EQ(frees, 1);
    }
    // One free came from the replacement of the owned stream and one from the local stream itself;
    // the file added none.
    EXPECT_EQ(frees, 2); // only the local one, at its scope's end
    // A constructor that raises frees an owned stream, never a lent one.
    auto* bad = new TCountedStream(frees);
    // A zero where the sign is expected makes the constructor fail after it has already been given
    // the stream.
    bad->WriteValue(uint32_t{0});
    bad->SetPosition(0);
    EXPECT_EQ(MessageOf([&] { TTestSliceFile f(bad, true, nullptr); }), "invalid test slice file sign");
    EXPECT_EQ(frees, 3);
    TCountedStream lent(frees);
    lent.WriteValue(uint32_t{0});
    lent.SetPosition(0);
    EXPECT_THROW(TTestSliceFile(&lent, false, nullptr), Exception);
    // Still three: the lent stream counts its own free only when this test ends.
    EXPECT_EQ(frees, 3);
}

TEST(QGS_SliceFile, InitLayerInfosAndLoadLayerFillTheRecords)
{
    auto f = TestFile({0.1f, 0.2f, 0.3f});
    f->InitLayerInfos();
    ASSERT_EQ(f->LayerInfos.GetCount(), 3);
    EXPECT_FALSE(f->LayerInfos.Get(2)->Valid);
    TQGS_Slice s;
    // Loading one layer fills just that layer's record; the others stay invalid until they are
    // loaded.
    f->LoadLayer(2, s, true, nullptr, nullptr);
    EXPECT_TRUE(f->LayerInfos.Get(2)->Valid);
    EXPECT_DOUBLE_EQ(f->LayerInfos.Get(2)->Area, 9.0);
    EXPECT_FALSE(f->LayerInfos.Get(1)->Valid);
}

TEST(QGS_SliceFile, LayerInfoListBlocksAndRange)
{
    TLayerInfo_List l;
    std::vector<PLayerInfo> records;
    // One record more than a block of 256 holds, so the last Add opens a second block. The
    // pointers handed out earlier must stay usable, which is why growth may not move records.
    for (int i = 0; i < 257; ++i) {
        records.push_back(l.Add());
        EXPECT_FALSE(records.back()->Valid);
        EXPECT_EQ(records.back()->Area, 0.0);
        records.back()->ClosedContourCount = i;
    }
    EXPECT_EQ(l.GetBlockCount(), 2);
    EXPECT_EQ(l.Get(256), records[256]);
    EXPECT_EQ(l.Get(0)->ClosedContourCount, 0);
    EXPECT_EQ(l.Get(255)->ClosedContourCount, 255);
    EXPECT_EQ(MessageOf([&] { l.Get(257); }), "invalid array index");
    EXPECT_EQ(MessageOf([&] { l.Get(-1); }), "invalid array index");
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.GetBlockCount(), 0);
    EXPECT_EQ(MessageOf([&] { l.Get(0); }), "invalid array index");
}

TEST(QGS_SliceFile, RegistryRefusesASecondClassOfANumber)
{
    TQGS_SliceFileClassRegistrator r;
    const TQGS_SliceFileClass& five = QGS_SliceFileClassOf<TTestSliceFile>("TTestSliceFile");
    const TQGS_SliceFileClass& otherFive = QGS_SliceFileClassOf<TOtherFive>("TOtherFive");
    const TQGS_SliceFileClass& seven = QGS_SliceFileClassOf<TSeven>("TSeven");
    // FindClass searches by type number, GetClass by order of registration. A refused registration
    // leaves the list as it was, so seven becomes index 1 after otherFive is turned away.
    r.RegisterClass(five);
    EXPECT_EQ(MessageOf([&] { r.RegisterClass(otherFive); }), "slice class 31990 already registered!");
    EXPECT_EQ(r.GetCount(), 1);
    r.RegisterClass(seven);
    EXPECT_EQ(r.FindClass(TestFileType), &five);
    EXPECT_EQ(r.FindClass(7), &seven);
    EXPECT_EQ(r.FindClass(3), nullptr);
    EXPECT_EQ(r.GetClass(1), &seven);
    EXPECT_EQ(MessageOf([&] { r.GetClass(2); }), "invalid array index");
    EXPECT_EQ(MessageOf([&] { r.RegisterClass(TQGS_SliceFileClass{}); }), "invalid slice file class");
    EXPECT_EQ(r.GetCount(), 2);
    // The registry's class makes files of its class.
    auto f = r.FindClass(7)->Create(TestFileStream({1.0f}).release(), true, nullptr);
    EXPECT_EQ(f->GetTypeNumber(), 7);
    EXPECT_NE(dynamic_cast<TSeven*>(f.get()), nullptr);
}

TEST(QGS_SliceFile, TheGlobalRegistryKnowsARegisteredReaderByItsNumber)
{
    RegisterTestSliceFileClass();
    // This registry outlives a single test, so the checks go by number and not by count, which
    // other registrations could change.
    TQGS_SliceFileClassRegistrator& g = GlobalSliceFileClassRegistrator();
    EXPECT_EQ(&g, &GlobalSliceFileClassRegistrator());
    // Comparing addresses works because the class record for a type is the same object on each
    // request.
    EXPECT_EQ(g.FindClass(TestFileType), &QGS_SliceFileClassOf<TTestSliceFile>("TTestSliceFile"));
    EXPECT_EQ(g.FindClass(3), nullptr);
    EXPECT_EQ(MessageOf([&] { g.RegisterClass(QGS_SliceFileClassOf<TOtherFive>("TOtherFive")); }),
              "slice class 31990 already registered!");
}
