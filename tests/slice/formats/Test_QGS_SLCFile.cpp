/*
 * Checks SLC export and import against each other and against bytes put together by hand. The
 * exporter writes given layers into a memory stream, the stream is rewound, and a reader is opened
 * on it; header variants and damaged counts use raw text and numbers instead. The byte offsets
 * follow one layout: a 512-byte header block, 256 reserved bytes, a one-byte count of 16-byte
 * sampling entries, then the layers, closed by a termination record. The streams stay owned by the
 * tests, so each has to outlive the reader opened on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "FixedSliceFile.h"
#include "slice/formats/Unit_QGS_SLCFile.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

using namespace slicetest;

namespace {

// Two square layers at 0.1 and 0.2 mm, thickness 0.1, written and reopened.
std::unique_ptr<TMemoryStream> TwoLayers(bool AMetric, uint8_t AType = 1)
{
    TGivenLayersFile f;
    AddPolyline(f.Add(0.1f), {{0, 0}, {10, 0}, {10, 5}, {0, 0}});
    AddPolyline(f.Add(0.2f), {{1, 1}, {2, 1}, {2, 2}, {1, 1}});
    f.Layers[1]->AddContour(); // a contour of no points
    auto s = std::make_unique<TMemoryStream>();
    // The layer count and thickness are given up front, the layers follow in rising order, and
    // FinishExport completes the file. The rewind below has to wait for it, or the reader would
    // start at the wrong place in an unfinished stream.
    TQGS_SliceExporter_SLC w(s.get(), false, 2, 0.1f, AMetric, AType);
    EXPECT_EQ(w.GetFormatNumber(), 9);
    w.ExportLayer(f, 0, 0.1f);
    w.ExportLayer(f, 1, 0.2f);
    w.FinishExport(nullptr);
    s->SetPosition(0);
    return s;
}

// A file of the given header text and terminator, an empty sampling table
// and the given layer bytes.
std::unique_ptr<TMemoryStream> Handmade(const std::string& AHeader, const std::string& ATerminator,
                                        const std::string& ALayers, uint8_t ASamplingCount = 0)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteString(AHeader + ATerminator);
    const std::string reserved(256, '\0');
    s->WriteString(reserved);
    s->WriteByte(ASamplingCount);
    for (int i = 0; i < ASamplingCount; ++i) {
        const float e[4] = {0, 0.25f, 0, 0};
        s->WriteBuffer(e, sizeof(e));
    }
    s->WriteString(ALayers);
    s->SetPosition(0);
    return s;
}

// Appends the floats first and then the integers, four bytes each as they lie in memory. The
// result matches SLC's little-endian numbers only on a little-endian host.
std::string Bytes(std::initializer_list<float> F, std::initializer_list<int32_t> I)
{
    std::string r;
    for (float f : F) r.append(reinterpret_cast<const char*>(&f), 4);
    for (int32_t i : I) r.append(reinterpret_cast<const char*>(&i), 4);
    return r;
}

// One layer at z with one contour of the given points, then termination.
std::string OneLayer(float AZ, int32_t APointCount, int32_t AStoredCount)
{
    // The stored count is independent of the points that follow, so a caller can make the record
    // disagree with itself: OneLayer(0.5f, 2, 1000000) announces a million points and supplies
    // two. The integers are the contour count, the point count and the gap count.
    std::string r = Bytes({AZ}, {1, AStoredCount, 0});
    for (int32_t i = 0; i < APointCount; ++i) r += Bytes({static_cast<float>(i), 1.0f}, {});
    // The termination record carries a height like a layer does, with -1 in place of the contour
    // count.
    return r + Bytes({AZ + 1}, {-1});
}

TEST(QGS_SLCFile, MetricExportReadsBackWithItsTerminationLayer)
{
    auto s = TwoLayers(true);
    EXPECT_EQ(s->GetSize() > 512 + 256 + 17, true);
    // The header block: text, spaces, CR LF Ctrl-Z in bytes 509 to 511.
    const uint8_t* m = s->Memory();
    EXPECT_EQ(m[508], ' ');
    EXPECT_EQ(m[509], 13);
    EXPECT_EQ(m[510], 10);
    EXPECT_EQ(m[511], 26);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m), 28), "-SLCVER 2.0 -UNIT MM -TYPE P");

    TQGS_SLCFile f(s.get(), false, nullptr);
    ASSERT_EQ(f.GetLayerCount(), 3);
    EXPECT_FLOAT_EQ(f.GetLayerZ(0), 0.1f);
    EXPECT_FLOAT_EQ(f.GetLayerZ(1), 0.2f);
    // The termination record is counted as a layer, which is why two exported layers read back as
    // three. Its height is the last layer's plus the thickness, 0.2 + 0.1 = 0.3.
    EXPECT_NEAR(f.GetLayerZ(2), 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ(f.GetLayerThickness(), 0.1f);
    EXPECT_EQ(f.GetHeader().SLCType, 1);
    EXPECT_TRUE(f.GetHeader().Metric);
    EXPECT_NEAR(f.GetHeader().Extents.Max.x, 10.0f, 1e-3f);
    // The header's extents end at the last exported layer, 0.2, and not at the termination height
    // of 0.3.
    EXPECT_NEAR(f.GetHeader().Extents.Max.z, 0.2f, 1e-3f);
    TOutbox b;
    f.GetOutbox(b);
    EXPECT_FLOAT_EQ(b.Max.x, 10);
    EXPECT_FLOAT_EQ(b.Max.y, 5);
    EXPECT_FLOAT_EQ(b.Min.z, 0.1f);

    TQGS_Slice l0, l1, l2;
    f.LoadLayer(0, l0, false, nullptr, nullptr);
    f.LoadLayer(1, l1, false, nullptr, nullptr);
    f.LoadLayer(2, l2, false, nullptr, nullptr);
    ASSERT_EQ(l0.GetContourCount(), 1);
    EXPECT_EQ(PointsOf(l0, 0), (std::vector<std::pair<float, float>>{{0, 0}, {10, 0}, {10, 5}, {0, 0}}));
    ASSERT_EQ(l1.GetContourCount(), 2);
    // The contour without points survives the round trip and keeps its place in the contour order.
    EXPECT_EQ(l1.GetContour(1)->PointCount, 0);
    EXPECT_EQ(l2.GetContourCount(), 0);

    // Outside the layers: 0 and nothing loaded.
    EXPECT_EQ(f.GetLayerZ(-1), 0.0f);
    EXPECT_EQ(f.GetLayerZ(3), 0.0f);
    TQGS_Slice none;
    f.LoadLayer(3, none, false, nullptr, nullptr);
    f.LoadLayer(-1, none, false, nullptr, nullptr);
    EXPECT_EQ(none.GetContourCount(), 0);
}

TEST(QGS_SLCFile, InchExportStoresInchesAndReadsBackMillimetres)
{
    auto s = TwoLayers(false, 3);
    float z0 = 0;
    // The offset passes the header block, the reserved bytes, the count byte and one sampling
    // entry, and lands on the first layer's height at byte 785. That is not a multiple of four, so
    // the float is copied out and not read through a cast pointer. The value expected is 0.1 /
    // 25.4 = 0.003937.
    std::memcpy(&z0, s->Memory() + 512 + 256 + 1 + 16, 4);
    EXPECT_NEAR(z0, 0.003937f, 5e-7f);
    TQGS_SLCFile f(s.get(), false, nullptr);
    EXPECT_FALSE(f.GetHeader().Metric);
    EXPECT_EQ(f.GetHeader().SLCType, 3);
    EXPECT_NEAR(f.GetLayerZ(0), 0.1f, 1e-6f);
    EXPECT_NEAR(f.GetLayerThickness(), 0.1f, 1e-6f);
    TQGS_Slice l0;
    f.LoadLayer(0, l0, false, nullptr, nullptr);
    EXPECT_NEAR(PointsOf(l0, 0)[2].first, 10.0f, 1e-5f);
    EXPECT_NEAR(PointsOf(l0, 0)[2].second, 5.0f, 1e-5f);
}

TEST(QGS_SLCFile, HeaderForms)
{
    const std::string layers = OneLayer(0.5f, 3, 3);
    struct TCase {
        const char* Name;
        std::string Header;
        std::string Terminator;
        bool Metric;
        uint8_t Type;
    } cases[] = {
        {"upper case, CR LF Ctrl-Z", "-SLCVER 2.0 -UNIT INCH -TYPE SUPPORT -EXTENTS 0,1 0,2 0,3", "\r\n\x1a", false,
         2},
        {"lower case, lone LF", "-slcver 2.0 -unit inch -type web -extents 0,1 0,2 0,3 ", "\n", false, 3},
        {"no unit", "-SLCVER 2.0 -EXTENTS 0.000,1.000 0.000,2.000 0.000,3.000", "\r\n\x1a", true, 0},
    };
    for (const TCase& c : cases) {
        auto s = Handmade(c.Header, c.Terminator, layers);
        TQGS_SLCFile f(s.get(), false, nullptr);
        EXPECT_EQ(f.GetHeader().Metric, c.Metric) << c.Name;
        EXPECT_EQ(f.GetHeader().SLCType, c.Type) << c.Name;
        EXPECT_EQ(f.GetHeader().SLCVersion, "2.0") << c.Name;
        // The extents keep the header's own unit: the inch headers give 3.0 too, not 76.2.
        EXPECT_FLOAT_EQ(f.GetHeader().Extents.Max.z, 3.0f) << c.Name;
        ASSERT_EQ(f.GetLayerCount(), 2) << c.Name;
        TQGS_Slice l;
        f.LoadLayer(0, l, false, nullptr, nullptr);
        ASSERT_EQ(l.GetContourCount(), 1) << c.Name;
        EXPECT_EQ(l.GetContour(0)->PointCount, 3) << c.Name;
        EXPECT_EQ(f.GetLayerThickness(), 0.0f) << c.Name; // no sampling entries
    }
}

// Each case breaks the layer bytes behind a valid header, and the constructor itself has to raise,
// before a layer is loaded. At 8 bytes a point, the huge count stands for about 17 GB, a size that
// no longer fits in 32 bits. The cut record ends where the point count should follow, so there the
// stream's own read error comes through.
TEST(QGS_SLCFile, BadCountsFail)
{
    const std::string h = "-SLCVER 2.0 -EXTENTS 0,1 0,2 0,3";
    struct TCase {
        const char* Name;
        std::string Layers;
        const char* Message;
    } cases[] = {
        {"negative point count", OneLayer(0.5f, 0, -4), "invalid SLC contour data"},
        {"points past the end", OneLayer(0.5f, 2, 1000000), "invalid SLC contour data"},
        {"huge point count", OneLayer(0.5f, 2, 0x7FFFFFFF), "invalid SLC contour data"},
        {"cut inside a record", Bytes({0.5f}, {1}), "Stream read error"},
    };
    for (const TCase& c : cases) {
        auto s = Handmade(h, "\r\n\x1a", c.Layers);
        EXPECT_EQ(ErrorOf([&] { TQGS_SLCFile f(s.get(), false, nullptr); }), c.Message) << c.Name;
    }
    auto noExtents = Handmade("-SLCVER 2.0", "\r\n\x1a", OneLayer(0.5f, 1, 1));
    // Only the fact that an error is raised is fixed here, not its text.
    EXPECT_NE(ErrorOf([&] { TQGS_SLCFile f(noExtents.get(), false, nullptr); }), "(nothing raised)");
}

TEST(QGS_SLCFile, HeaderTextBeyond508CharactersIsRefused)
{
    TMemoryStream s;
    TQGS_SliceExporter_SLC w(&s, false, 1, 0.1f, true, 1);
    EXPECT_LE(w.ComposeHeaderText().size(), 508u);
    TMemoryStream full;
    // 508 characters are the exact limit: one space at byte 508 and the three terminator bytes at
    // 509 to 511 fill the block to 512.
    TQGS_SliceExporter_SLC::WriteHeaderBlock(full, std::string(508, 'x'));
    ASSERT_EQ(full.GetSize(), 512);
    EXPECT_EQ(full.Memory()[507], 'x');
    EXPECT_EQ(full.Memory()[508], ' ');
    EXPECT_EQ(full.Memory()[509], 13);
    EXPECT_EQ(full.Memory()[511], 26);
    TMemoryStream over;
    EXPECT_EQ(ErrorOf([&] { TQGS_SliceExporter_SLC::WriteHeaderBlock(over, std::string(509, 'x')); }),
              "header too large");
    // The length is checked before anything is written, so a refused header leaves the stream
    // empty.
    EXPECT_EQ(over.GetSize(), 0);
}

} // namespace
