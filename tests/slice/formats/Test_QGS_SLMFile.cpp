/*
 * Checks the SLM reader on one file written out byte by byte and on files from the WriteSLM
 * fixture, whose options set units, identifiers, a trailer and deliberate defects. Bytes go
 * through Open, which reads from memory, or OpenFile, which reads from disk; both construct the
 * reader, and with it run the header parse, the layer scan and the checksum, so a bad file already
 * fails there. Failure turns the exception into its message, which the tests compare word for
 * word. Layers are loaded afterwards, one at a time, from the stream the reader keeps.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/formats/Unit_QGS_SLMFile.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/model/Unit_QGS_LayerMap.h"
#include "slice/model/Unit_QGS_Position.h"
#include "tests/slice/formats/LayerFileFixtures.h"

using namespace lffixture;

namespace {

std::unique_ptr<TQGS_SLMFile> Open(const std::vector<uint8_t>& Bytes, TProgressHandler* Progress = nullptr)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    s->SetPosition(0);
    // release() together with true hands the stream to the reader, which the returned object needs
    // because LoadLayer reads from it later.
    return std::make_unique<TQGS_SLMFile>(s.release(), true, Progress);
}

// The same bytes from a file on disk, where the checksum is taken beside
// the layer scan.
std::unique_ptr<TQGS_SLMFile> OpenFile(const std::vector<uint8_t>& Bytes)
{
    // The process id keeps test processes that run at the same time from writing to the same path.
    const std::string name = std::string(QV_BINARY_DIR) + "/slm_test_open_" + std::to_string(::getpid()) + ".slm";
    {
        // The inner block closes the writer before the file is opened for reading, so its bytes
        // are complete by then.
        TFileStream w(name, fmCreate);
        w.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }
    // Removes the file when the function is left, also when CreateFromFile throws, which the
    // defect tests provoke again and again.
    struct TRemove {
        std::string N;
        ~TRemove() { std::remove(N.c_str()); }
    } remove{name};
    return TQGS_SLMFile::CreateFromFile(name);
}

// Gives the message of a raised Exception, or an empty string if nothing was raised, so one
// comparison covers both a wrong message and a missing error. Exceptions of other types pass
// through and fail the test by themselves.
std::string Failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// A stream whose reads are counted, to show that nothing is read at once.
class TLargestReadStream : public TMemoryStream {
public:
    // Notes the largest count asked for, not the number of bytes delivered, so an oversized
    // request shows up even if the stream has less to give.
    int32_t Read(void* Buffer, int32_t Count) override
    {
        Largest = std::max(Largest, Count);
        return TMemoryStream::Read(Buffer, Count);
    }
    int32_t Largest = 0;
};

// The first layer has a triangle and two hatches, the second only a point sequence, so each kind
// of geometry occurs once. Heights are whole numbers in z units: at the 1000 units per millimetre
// used by default, 250 is 0.25 mm. The four hatch points are taken in pairs, (1, 1)-(2, 1) and (1,
// 2)-(2, 2).
std::vector<TSLMLayer> TwoLayers()
{
    TSLMLayer a;
    a.Height = 250;
    a.Polygons = {{{0, 0}, {4, 0}, {0, 3}}};
    a.Hatches = {{{1, 1}, {2, 1}, {1, 2}, {2, 2}}};
    TSLMLayer b;
    b.Height = 500;
    b.PointSequences = {{{5, 6}, {-7, 8}}};
    return {a, b};
}

} // namespace

// A file written byte by byte from the entry tables: header (identifier,
// version 1.0, seek table at 61 (a two-byte number), one model of top slice
// 1), one layer of a triangle at 31, the seek table (seek 31, height 10)
// and the checksum, whose value is Python's zlib.crc32 of the 73 bytes
// before it.
TEST(SLMFile, HandWrittenBytesRead)
{
    std::vector<uint8_t> b = {0x01, 0x1D, 0x02, 0x0E};
    for (char c : std::string("SLM-Layerfile")) {
        b.push_back(static_cast<uint8_t>(c));
    }
    const std::vector<uint8_t> rest = {
        0x00, 0x03, 0x02, 0x01, 0x00, 0x04, 0x02, 0x20, 0x3D, 0x05, 0x03, 0x16, 0x01, 0x01,
        // layer at 31: a polygon of (0, 0), (2, 0), (0, 2)
        0x0A, 0x1C, 0x0B, 0x1A, 0x13, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0x40,
        // seek table at 61
        0x08, 0x08, 0x09, 0x06, 0x17, 0x01, 0x1F, 0x18, 0x01, 0x0A,
        // checksum at 71
        0x15, 0x04, 0xA1, 0xA3, 0x8F, 0xEE};
    b.insert(b.end(), rest.begin(), rest.end());
    // 73 bytes under the checksum and 4 bytes of stored value. The positions named in the entries
    // hold only for this length.
    ASSERT_EQ(b.size(), 77u);
    auto f = Open(b);
    EXPECT_EQ(f->SeekTablePosition, 61);
    ASSERT_EQ(f->GetLayerCount(), 1);
    EXPECT_FLOAT_EQ(f->GetLayerZ(0), 0.01f);
    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    // The triangle is stored as three points; the reader adds the first one again to close it.
    ASSERT_EQ(s.GetContour(0)->PointCount, 4);
    EXPECT_EQ(s.GetContourPoint(s.GetContour(0), 1)->x, 2.0f);
    EXPECT_EQ(s.GetContourPoint(s.GetContour(0), 2)->y, 2.0f);
    EXPECT_EQ(TQGS_SLMFile::ComputeChecksum(*f->GetStream(), 73), 0xEE8FA3A1u);
    b[48] ^= 1; // a coordinate byte
    // The changed byte alters a value and no entry length, so the structure still parses and only
    // the checksum can object.
    EXPECT_EQ(Failure([&] { Open(b); }), "SLM Read error: Checksum check failed");
}

TEST(SLMFile, LayersReadAsTheirEntriesSay)
{
    auto f = Open(WriteSLM(TwoLayers()));
    ASSERT_EQ(f->GetLayerCount(), 2);
    EXPECT_FLOAT_EQ(f->GetLayerZ(0), 0.25f);
    EXPECT_FLOAT_EQ(f->GetLayerZ(1), 0.5f);
    // A height outside the layers is 0 and raises nothing, in the same way as LoadLayer further
    // down adds nothing for such an index.
    EXPECT_EQ(f->GetLayerZ(2), 0.0f);
    EXPECT_EQ(f->MajorVersion, 1);
    EXPECT_EQ(f->MinorVersion, 4);

    TQGS_Slice s;
    f->LoadLayer(0, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetContourCount(), 1);
    const TQGS_SliceContour* c = s.GetContour(0);
    ASSERT_EQ(c->PointCount, 4); // closed
    EXPECT_EQ(s.GetContourPoint(c, 3)->x, 0.0f);
    EXPECT_EQ(s.GetContourPoint(c, 1)->x, 4.0f);
    ASSERT_EQ(s.GetHatchCount(), 2);
    EXPECT_EQ(s.GetHatch(1)->X1, 1.0f);
    EXPECT_EQ(s.GetHatch(1)->Y2, 2.0f);

    TQGS_Slice p;
    TQGS_Position pos;
    pos.SetOffset(100, 0);
    f->LoadLayer(1, p, false, &pos, nullptr);
    EXPECT_EQ(p.GetContourCount(), 0);
    ASSERT_EQ(p.GetHatchCount(), 2); // one 0.01 mm mark per point
    // The offset is applied while loading: 5 + 100 = 105 here and -7 + 100 = 93 for the second
    // point. The mark starts at the point and runs along x.
    EXPECT_FLOAT_EQ(p.GetHatch(0)->X1, 105.0f);
    // Near 105 a single cannot hold 0.01 exactly as a difference, hence a tolerance in place of
    // equality.
    EXPECT_NEAR(p.GetHatch(0)->X2 - p.GetHatch(0)->X1, 0.01f, 1e-4);
    EXPECT_EQ(p.GetHatch(0)->Y1, p.GetHatch(0)->Y2);
    EXPECT_FLOAT_EQ(p.GetHatch(1)->X1, 93.0f);

    TQGS_Slice none;
    f->LoadLayer(2, none, false, nullptr, nullptr);
    f->LoadLayer(-1, none, false, nullptr, nullptr);
    EXPECT_EQ(none.GetContourCount() + none.GetHatchCount(), 0);

    // The box of every point, without the marks' length.
    TOutbox b;
    f->GetOutbox(b);
    // The x range comes from the point sequence of the second layer, -7 to 5, and the lower y from
    // the triangle of the first, so the box has to join both layers. No offset is included,
    // although one was used for loading above.
    EXPECT_EQ(b.Min.x, -7.0f);
    EXPECT_EQ(b.Max.x, 5.0f);
    EXPECT_EQ(b.Min.y, 0.0f);
    EXPECT_EQ(b.Max.y, 8.0f);
    EXPECT_FLOAT_EQ(b.Min.z, 0.25f);
    EXPECT_FLOAT_EQ(b.Max.z, 0.5f);
}

TEST(SLMFile, ModelsAndBuildStylesAreKept)
{
    auto f = Open(WriteSLM(TwoLayers()));
    ASSERT_EQ(f->GetModelCount(), 1);
    const TQGS_SLMFileModel* m = f->GetModel(0);
    EXPECT_EQ(m->Id, 17);
    EXPECT_EQ(m->Name, "part");
    EXPECT_EQ(m->TopSlice, 2);
    ASSERT_EQ(m->GetBuildStyleCount(), 1);
    const TQGS_SLMFileModelBuildStyle* b = m->GetBuildStyle(0);
    EXPECT_EQ(b->Id, 3);
    EXPECT_EQ(b->LaserSpeed, 100.0f);
    EXPECT_EQ(b->LaserPower, 150.0f);
    EXPECT_EQ(b->LaserFocus, 200.0f);
    EXPECT_EQ(b->PointDistance, 60);
    EXPECT_EQ(b->PointExposureTime, 80);
    EXPECT_EQ(b->ExtraValue, -5);
    // With one build style and one model, index 1 is the first one past the end; the lists raise
    // for it, unlike the layer calls, which answer with 0 or nothing.
    EXPECT_THROW(m->GetBuildStyle(1), EListError);
    EXPECT_THROW(f->GetModel(1), EListError);
}

TEST(SLMFile, HeightsThicknessAndLayerCount)
{
    TSLMOptions twenty;
    twenty.ZUnit = 20;
    // The z unit is the number of steps per millimetre, so the height is divided by it: 250 / 20 =
    // 12.5.
    EXPECT_FLOAT_EQ(Open(WriteSLM(TwoLayers(), twenty))->GetLayerZ(0), 12.5f);

    // A 0.03 mm file keeps its thickness.
    TSLMOptions fine;
    std::vector<TSLMLayer> thin = TwoLayers();
    thin[0].Height = 30;
    thin[1].Height = 60;
    // The thickness comes from the layer heights: (60 - 30) / 1000 = 0.03.
    EXPECT_FLOAT_EQ(Open(WriteSLM(thin, fine))->GetLayerThickness(), 0.03f);
    // Falling heights, or a layer without description: 0.1.
    thin[1].Height = 20;
    EXPECT_FLOAT_EQ(Open(WriteSLM(thin))->GetLayerThickness(), 0.1f);
    thin[1].Height = 60;
    thin[0].Described = false;
    auto f = Open(WriteSLM(thin));
    EXPECT_FLOAT_EQ(f->GetLayerThickness(), 0.1f);
    // A layer without description has no height of its own and reports 0, while the layer after it
    // keeps 60 / 1000 = 0.06.
    EXPECT_EQ(f->GetLayerZ(0), 0.0f);
    EXPECT_FLOAT_EQ(f->GetLayerZ(1), 0.06f);

    // Without a top slice entry, one layer; without the z unit entry, 1000.
    TSLMOptions bare;
    bare.WriteTopSlice = false;
    bare.WriteZUnit = false;
    auto g = Open(WriteSLM(TwoLayers(), bare));
    EXPECT_EQ(g->GetLayerCount(), 1);
    EXPECT_EQ(g->ZUnit, 1000);
    // A single layer gives no distance between heights, so the thickness falls back to 0.1.
    EXPECT_FLOAT_EQ(g->GetLayerThickness(), 0.1f);
}

// Stretched twice, a stack of 0.03 mm layers shows every one of them; with
// a thickness of 0.1 most would fall between the new layers.
TEST(SLMFile, FineLayersSurviveAZScale)
{
    std::vector<TSLMLayer> layers;
    for (int i = 0; i < 12; ++i) {
        TSLMLayer l;
        l.Height = 30 * (i + 1);
        l.Polygons = {{{0, 0}, {1, 0}, {0, 1}}};
        layers.push_back(l);
    }
    auto f = Open(WriteSLM(layers));
    TQGS_LayerMap m;
    // The twelve layers reach 0.36 mm, or 0.72 mm after scaling. At 0.03 mm that leaves room for
    // about 24 new layers, two for each source layer; at 0.1 mm there would be about seven for
    // twelve.
    m.BuildFromSliceFile(*f, 2.0f);
    std::vector<bool> shown(layers.size(), false);
    for (int32_t i = 0; i < m.GetCount(); ++i) {
        const int32_t s = m.GetSourceIndex(i);
        // A negative index would turn into a huge one in the cast below, so the test stops here
        // first.
        ASSERT_GE(s, 0);
        shown[static_cast<size_t>(s)] = true;
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i]) << i;
    }
}

TEST(SLMFile, EmptyLayersAreKnownFromTheScan)
{
    std::vector<TSLMLayer> layers = TwoLayers();
    layers.push_back(TSLMLayer{750, {}, {}, {}, true});          // no geometry
    layers.push_back(TSLMLayer{1000, {{}}, {{}}, {{}}, true});   // entries without points
    layers.push_back(TSLMLayer{1250, {{{1, 1}}}, {}, {}, false}); // no description
    auto f = Open(WriteSLM(layers));
    ASSERT_EQ(f->GetLayerCount(), 5);
    EXPECT_FALSE(f->IsLayerEmpty(0));
    EXPECT_FALSE(f->IsLayerEmpty(1));
    EXPECT_TRUE(f->IsLayerEmpty(2));
    EXPECT_TRUE(f->IsLayerEmpty(3));
    EXPECT_TRUE(f->IsLayerEmpty(4));
    // Indexes outside the layers count as empty, on both sides.
    EXPECT_TRUE(f->IsLayerEmpty(5));
    EXPECT_TRUE(f->IsLayerEmpty(-1));
    TQGS_Slice s;
    // The fifth layer was given a polygon, but without a description nothing leads to it, so
    // loading yields no contour.
    f->LoadLayer(4, s, false, nullptr, nullptr);
    EXPECT_EQ(s.GetContourCount(), 0);
}

TEST(SLMFile, ChecksumCoversEverythingBeforeTheStoredValue)
{
    TSLMOptions o;
    o.Trailer = {1, 2, 3, 4};
    const std::vector<uint8_t> good = WriteSLM(TwoLayers(), o);
    ASSERT_NO_THROW(Open(good));
    // Counted from the end, the file holds the trailer and before it the four bytes of the
    // checksum value; stored is the position of the first of these, and also the number of bytes
    // the sum covers.
    const size_t stored = good.size() - o.Trailer.size() - 4;
    // The second implementation agrees with zlib on the standard check
    // value (what Python's zlib.crc32(b"123456789") gives) and on the prefix.
    EXPECT_EQ(Crc32({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
    TMemoryStream prefix;
    prefix.WriteBuffer(good.data(), static_cast<int64_t>(stored));
    // The value is little-endian. The top byte is widened before the shift, because a byte of 0x80
    // or more shifted by 24 would not fit in a signed int.
    const uint32_t inFile = good[stored] | (good[stored + 1] << 8) | (good[stored + 2] << 16) |
                            (static_cast<uint32_t>(good[stored + 3]) << 24);
    // The stream still stands at its end after the write, so ComputeChecksum has to go to the
    // first byte by itself.
    EXPECT_EQ(TQGS_SLMFile::ComputeChecksum(prefix, static_cast<int64_t>(stored)), inFile);
    EXPECT_EQ(Crc32(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(stored))), inFile);

    // Bytes of values only (the model's name, a coordinate, the number of
    // the entry just before the checksum), so that nothing but the sum
    // can notice them.
    const std::string text(good.begin(), good.end());
    const size_t name = text.find("part");
    // The bytes of 4.0f, the triangle's second x. The length is passed explicitly because the text
    // would otherwise end at its first zero byte.
    const size_t coordinate = text.find(std::string("\x00\x00\x80\x40", 4));
    ASSERT_NE(name, std::string::npos);
    ASSERT_NE(coordinate, std::string::npos);
    // The checksum entry's two leading bytes come directly before its value, so stored - 3 is the
    // last byte of the entry before it. At coordinate + 3 the flip turns 4.0 into 16.0, still a
    // valid number.
    for (size_t at : {name, coordinate + 3, stored - 3}) {
        std::vector<uint8_t> bad = good;
        bad[at] ^= 0x01;
        EXPECT_EQ(Failure([&] { Open(bad); }), "SLM Read error: Checksum check failed") << at;
        EXPECT_EQ(Failure([&] { OpenFile(bad); }), "SLM Read error: Checksum check failed") << at;
    }
    EXPECT_EQ(OpenFile(good)->GetLayerCount(), 2);
    // The last and the first byte of the four-byte trailer. Both lie behind the stored value, so
    // changing them must not matter.
    for (size_t at : {good.size() - 1, good.size() - 4}) {
        std::vector<uint8_t> after = good;
        after[at] ^= 0x55;
        EXPECT_NO_THROW(Open(after)) << at;
    }
}

TEST(SLMFile, ChecksumReadsInBoundedPieces)
{
    TLargestReadStream s;
    // Three full pieces and a remainder of 123 bytes, so both the repeated read and the shorter
    // last one are run.
    std::vector<uint8_t> b(3 * TQGS_SLMFile::ChecksumChunkSize + 123);
    for (size_t i = 0; i < b.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; the shifted term moves the pattern on by one every
        // 2048, so a piece read twice or left out changes the sum.
        b[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    }
    s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    EXPECT_EQ(TQGS_SLMFile::ComputeChecksum(s, static_cast<int64_t>(b.size())), Crc32(b));
    EXPECT_EQ(s.Largest, TQGS_SLMFile::ChecksumChunkSize);
}

TEST(SLMFile, AcceptedIdentifiers)
{
    for (const char* id : {"SLM-Layerfile", "SLM Layerfile", "MTT-Layerfile", "MTT Layerfile"}) {
        TSLMOptions o;
        o.Identifier = id;
        EXPECT_NO_THROW(Open(WriteSLM(TwoLayers(), o))) << id;
    }
}

TEST(SLMFile, HugeLayerCountIsRefusedWithoutAllocating)
{
    // 2^31 - 1 layers declared in a file of 200 bytes.
    TMemoryStream s;
    TLFFormatWriter w(&s);
    // One header variable serves the short entries in turn, since each is ended before the next
    // begins. The model entry is nested in the file header, so it has to be ended first.
    TLFEntryHeader h, m, e;
    w.BeginEntry(1, h);
    w.WriteStringEntry(2, "SLM-Layerfile");
    w.BeginShortEntry(3, e);
    w.WriteNumber(1);
    w.WriteNumber(0);
    w.EndShortEntry(e);
    w.BeginEntry(5, m);
    w.BeginShortEntry(22, e);
    w.WriteNumber(0x7FFFFFFF);
    w.EndShortEntry(e);
    w.EndEntry(m);
    w.EndEntry(h);
    std::vector<uint8_t> bytes = s.Data();
    // The padding is zeros, with no seek table or checksum behind the header, so the refusal has
    // to come from the top slice entry itself.
    bytes.resize(200, 0);
    EXPECT_EQ(Failure([&] { Open(bytes); }), "SLM Read error: invalid model top slice entry");
}

TEST(SLMFile, EveryFailureHasItsMessage)
{
    using D = ESLMDefect;
    struct Case {
        D defect;
        const char* message;
    };
    const Case cases[] = {
        {D::HeaderFirstId, "SLM Read error: Invalid file header"},
        {D::Identifier, "SLM Read error: Invalid file identifier"},
        {D::Version, "SLM Read error: unknown file version"},
        {D::VersionEntry, "SLM Read error: invalid file version entry"},
        {D::ZUnitEntry, "SLM Read error: invalid z unit entry"},
        {D::ZUnitZero, "SLM Read error: invalid z unit"},
        {D::SeekTableEntry, "SLM Read error: invalid seektable position"},
        {D::NoSeekTablePosition, "invalid SLM seek table"},
        {D::ModelIdEntry, "SLM Read error: invalid model id entry"},
        {D::ModelNamePastModel, "SLM Read error: invalid model id entry"},
        {D::TopSliceEntry, "SLM Read error: invalid model top slice entry"},
        {D::TopSliceHuge, "SLM Read error: invalid model top slice entry"},
        {D::BuildStyleIdEntry, "SLM Read error: invalid build style id entry"},
        {D::LaserFocusEntry, "SLM Read error: invalid laser focus entry"},
        {D::LaserPowerEntry, "SLM Read error: invalid laser power entry"},
        {D::LaserSpeedEntry, "SLM Read error: invalid laser speed entry"},
        {D::PointDistanceEntry, "SLM Read error: invalid point distance entry"},
        {D::ExposureTimeEntry, "SLM Read error: invalid point exposure time entry"},
        {D::ExtraValueEntry, "SLM Read error: invalid point exposure time entry"},
        {D::LayerZEntry, "SLM Read error: invalid layer z level"},
        {D::LayerSeekEntry, "SLM Read error: invalid layer seek position"},
        {D::PolygonCoordinates, "SLM Read error: invalid polygon coordinate count"},
        {D::HatchCoordinates, "SLM Read error: invalid hatch coordinate count"},
        {D::PointSequenceCoordinates, "SLM Read error: invalid point sequence coordinate count"},
        {D::CrcSection, "SLM Read error: invalid crc section"},
        {D::NoChecksum, "Stream read error"},
    };
    std::vector<TSLMLayer> layers = TwoLayers();
    // The first layer now holds a polygon, a hatch and a point sequence, so each of the three
    // coordinate count defects finds an entry to spoil.
    layers[0].PointSequences = {{{1, 1}}};
    for (const Case& c : cases) {
        TSLMOptions o;
        o.Defect = c.defect;
        EXPECT_EQ(Failure([&] { Open(WriteSLM(layers, o)); }), c.message);
        // On disk the checksum runs beside the scan, yet the same message has to come out as from
        // memory, whichever of the two finishes first.
        EXPECT_EQ(Failure([&] { OpenFile(WriteSLM(layers, o)); }), c.message);
    }
    // A layer the scan refuses in a file whose sum is wrong as well: the
    // sum is named, as when it was checked before the scan.
    TSLMOptions o;
    o.Defect = D::PolygonCoordinates;
    std::vector<uint8_t> both = WriteSLM(layers, o);
    const std::string text(both.begin(), both.end());
    const size_t name = text.find("part");
    ASSERT_NE(name, std::string::npos);
    both[name] ^= 0x01;
    EXPECT_EQ(Failure([&] { Open(both); }), "SLM Read error: Checksum check failed");
    EXPECT_EQ(Failure([&] { OpenFile(both); }), "SLM Read error: Checksum check failed");
}

TEST(SLMFile, ProgressCountsTheLayers)
{
    std::vector<int32_t> seen;
    TProgressHandler progress([&](int32_t p, const std::string&) { seen.push_back(p); });
    // Drops whatever the handler reported while it was being constructed, so that only calls made
    // by the reader are looked at.
    seen.clear();
    Open(WriteSLM(TwoLayers()), &progress);
    ASSERT_GE(seen.size(), 2u);
    // The layer index is reported as a percentage of the count before the layer is done: 0 of 2
    // gives 0 and 1 of 2 gives 50, so 100 is not reached. Only the last two calls are fixed;
    // earlier ones may occur.
    EXPECT_EQ(seen[seen.size() - 2], 0);
    EXPECT_EQ(seen.back(), 50);
}

TEST(SLMFile, RegisteredUnderSixteen)
{
    RegisterSliceFormatClasses();
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(16);
    ASSERT_NE(c, nullptr);
    const auto bytes = WriteSLM(TwoLayers());
    auto* s = new TMemoryStream();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->SetPosition(0);
    // Passing true gives the new stream to the created reader, so the test does not delete it.
    auto f = c->Create(s, true, nullptr);
    EXPECT_EQ(f->GetTypeNumber(), 16);
    EXPECT_EQ(f->GetLayerCount(), 2);

    const std::string name = std::string(QV_BINARY_DIR) + "/slm_test_file.slm";
    {
        TFileStream w(name, fmCreate);
        w.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    // The reader is a temporary and is gone at the end of this statement, before the file is
    // removed.
    EXPECT_EQ(TQGS_SLMFile::CreateFromFile(name)->GetLayerCount(), 2);
    std::remove(name.c_str());
}
