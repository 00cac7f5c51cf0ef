/*
 * Checks the reader and the writer of USF slice files against each other and against fixed byte
 * positions. Most tests export small slices into a memory stream, some then overwrite single
 * fields, and reopen the stream to compare layers or error messages. The layout they rely on is a
 * header of 248 bytes, an index of 48 bytes per declared layer, and then records with a 24-byte
 * head and 8 bytes per point. The index points at a layer's last record and each record links back
 * to the one before. An export runs BeginLayer, the slice data and NextLayer for each layer, and
 * FinishExport once at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "SliceFormatTestUtil.h"
#include "SliceTestFile.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_USFFile.h"

using namespace slicetest;

namespace {

// A finished USF stream of the given layers, written through the writer.
std::unique_ptr<TMemoryStream> USFOf(const std::vector<const TQGS_Slice*>& Layers, float Units = 0.001f,
                                     float FirstZ = 0.1f, float Step = 0.1f)
{
    auto s = std::make_unique<TMemoryStream>();
    TQGS_SliceExporter_USF w(s.get(), false, static_cast<int32_t>(Layers.size()), Units);
    for (size_t i = 0; i < Layers.size(); ++i) {
        // Heights rise evenly from FirstZ; with the defaults the third layer lies at 0.1 + 0.1 * 2
        // = 0.3.
        w.BeginLayer(FirstZ + Step * static_cast<float>(i));
        w.WriteSlice(*Layers[i]);
        w.NextLayer();
    }
    w.FinishExport(nullptr);
    s->SetPosition(0);
    return s;
}

// The reader takes the current position as the start of the file, so S is rewound first. S stays
// with the caller and has to outlive the reader.
std::unique_ptr<TQGS_USFFile> Open(TMemoryStream& S)
{
    S.SetPosition(0);
    return std::make_unique<TQGS_USFFile>(&S, false, nullptr);
}

TEST(QGS_USFFile, HeaderFaultsAreRefusedByName)
{
    TQGS_Slice one;
    AddPolyline(one, {{0, 0}, {1, 0}, {1, 1}});
    // Each case overwrites one header field of a valid file with one layer, so the message can
    // only stem from that field. The file is 248 + 48 + 24 + 3 * 8 = 344 bytes long, while an
    // index of 100000 layers would need 4800000.
    struct TCase {
        const char* Name;
        int64_t Offset;
        int64_t Value; // written as 32 bits, or 64 at the index offset
        const char* Message;
    } cases[] = {
        {"sign", 0, 0x7561DE33, "invalid USF file sign"},
        {"version", 44, 2, "invalid USF file version"},
        {"no layers", 76, 0, "invalid USF file layer count!"},
        {"negative layers", 76, -5, "invalid USF file layer count!"},
        {"index beyond the data", 76, 100000, "invalid USF file layer count!"},
        {"index offset beyond", 80, int64_t{1} << 40, "invalid USF file layer count!"},
        {"negative index offset", 80, -248, "invalid USF file layer count!"},
        {"units 0", 48, 0, "invalid USF file units!"},
    };
    for (const TCase& c : cases) {
        auto s = USFOf({&one});
        // The index offset is 64 bits wide and the units are a float; the other fields are 32-bit
        // integers.
        if (c.Offset == 80) {
            PutAt<int64_t>(*s, c.Offset, c.Value);
        } else if (c.Offset == 48) {
            PutAt<float>(*s, c.Offset, static_cast<float>(c.Value));
        } else {
            PutAt<int32_t>(*s, c.Offset, static_cast<int32_t>(c.Value));
        }
        EXPECT_EQ(ErrorOf([&] { Open(*s); }), c.Message) << c.Name;
    }
    auto s = USFOf({&one});
    // Not in the table, whose values are integers. NaN is neither below, equal to nor above 0, so
    // a plain test for values up to 0 would let it through.
    PutAt<float>(*s, 48, std::nanf(""));
    EXPECT_EQ(ErrorOf([&] { Open(*s); }), "invalid USF file units!");
    TMemoryStream shortHeader;
    // Shorter than the 248 bytes of the header, so the read itself fails and no field message
    // appears.
    shortHeader.SetSize(100);
    EXPECT_EQ(ErrorOf([&] { Open(shortHeader); }), "Stream read error");
}

TEST(QGS_USFFile, ASquareRoundTripsInMicrometres)
{
    TQGS_Slice sq;
    // The outline is closed by repeating its first point, which is why four corners give five
    // points.
    AddPolyline(sq, {{0, 0}, {1.2344f, 0}, {1.2344f, 2.5f}, {0, 2.5f}, {0, 0}});
    auto s = USFOf({&sq}, 0.001f, 0.25f);
    // Header, one index entry, one record head, five points.
    EXPECT_EQ(s->GetSize(), 248 + 48 + 24 + 5 * 8);
    // The first record starts at 248 + 48 = 296 with its point count, and its points follow after
    // 24 bytes. The second point has x = 1.2344 / 0.001 = 1234.4, stored as 1234.
    EXPECT_EQ(GetAt<int32_t>(*s, 296), 5);
    EXPECT_EQ(GetAt<int32_t>(*s, 296 + 24 + 8), 1234);
    EXPECT_EQ(GetAt<int32_t>(*s, 296 + 24 + 12), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->Memory() + 4)), "USF universal slice file");
    auto f = Open(*s);
    EXPECT_EQ(f->GetLayerCount(), 1);
    EXPECT_FLOAT_EQ(f->GetLayerZ(0), 0.25f);
    EXPECT_FLOAT_EQ(f->UnitFactor, 0.001f);
    TOutbox b;
    f->GetOutbox(b);
    // The box is finer than the stored points: taken from them it would give 1.234 and miss this
    // tolerance.
    EXPECT_NEAR(b.Max.x, 1.2344f, 1e-6);
    EXPECT_NEAR(b.Max.y, 2.5f, 1e-6);
    EXPECT_FLOAT_EQ(b.Min.z, 0.25f);
    EXPECT_FLOAT_EQ(b.Max.z, 0.25f);
    TQGS_Slice back;
    f->LoadLayer(0, back, false, nullptr, nullptr);
    ASSERT_EQ(back.GetContourCount(), 1);
    const auto in = PointsOf(sq, 0);
    const auto out = PointsOf(back, 0);
    ASSERT_EQ(out.size(), 5u);
    for (size_t i = 0; i < in.size(); ++i) {
        // Rounding to whole units moves a point by at most half a unit, here 0.0005. The 1.2344
        // comes back as 1.234.
        EXPECT_NEAR(out[i].first, in[i].first, 0.0005f);
        EXPECT_NEAR(out[i].second, in[i].second, 0.0005f);
    }
    EXPECT_FLOAT_EQ(back.Z, 0.0f); // the reader leaves the height to its caller
}

TEST(QGS_USFFile, ALayerReadsBackHatchesFirstThenContoursInReverse)
{
    TQGS_Slice s;
    AddPolyline(s, {{0, 0}, {1, 0}, {1, 1}});
    AddPolyline(s, {{5, 5}, {6, 5}});
    for (int i = 0; i < 3; ++i)
        s.AddHatch(nullptr, 0, static_cast<float>(i), 2, static_cast<float>(i));
    auto st = USFOf({&s});
    // Each contour has a record of its own, while the three hatches share one. The count is the
    // first field of the index entry.
    EXPECT_EQ(GetAt<int32_t>(*st, 248), 3); // three records
    auto f = Open(*st);
    TQGS_Slice back;
    TQGS_Position shift;
    shift.SetOffset(10, 20);
    // Reading follows the links from the last record to the first. The hatches were added last and
    // so arrive first, and the contours come out in reverse.
    f->LoadLayer(0, back, false, &shift, nullptr);
    ASSERT_EQ(back.GetHatchCount(), 3);
    // The shift is applied while loading: the third hatch lies at y 2 + 20 = 22 and ends at x 2 +
    // 10 = 12.
    EXPECT_FLOAT_EQ(back.GetHatch(2)->Y1, 22.0f);
    EXPECT_FLOAT_EQ(back.GetHatch(2)->X2, 12.0f);
    ASSERT_EQ(back.GetContourCount(), 2);
    EXPECT_EQ(back.GetContour(0)->PointCount, 2);
    // Index 0 is now the contour added second, which starts at x 5 + 10 = 15.
    EXPECT_FLOAT_EQ(PointsOf(back, 0)[0].first, 15.0f);
    EXPECT_EQ(back.GetContour(1)->PointCount, 3);
}

TEST(QGS_USFFile, LayerIndicesOutsideTheFile)
{
    TQGS_Slice s;
    AddPolyline(s, {{0, 0}, {1, 0}});
    auto st = USFOf({&s, &s});
    auto f = Open(*st);
    TQGS_Slice out;
    // Loading a layer that does not exist adds nothing and raises no error, whereas asking for its
    // height throws.
    f->LoadLayer(-1, out, false, nullptr, nullptr);
    f->LoadLayer(2, out, false, nullptr, nullptr);
    EXPECT_EQ(out.GetContourCount(), 0);
    EXPECT_EQ(ErrorOf([&] { f->GetLayerZ(2); }), "invalid usf file layer: 2");
    EXPECT_EQ(ErrorOf([&] { f->GetLayerZ(-1); }), "invalid usf file layer: -1");
}

TEST(QGS_USFFile, DamagedRecordChainsFailWithoutLooping)
{
    TQGS_Slice s;
    AddPolyline(s, {{0, 0}, {1, 0}, {1, 1}});
    AddPolyline(s, {{0, 0}, {2, 0}});
    // The first record holds three points, so the second starts at 296 + 24 + 24 = 344. The index
    // entry has the record count at 0 and the offset of the last record at 4; a record has its
    // point count at 0 and its link at 16.
    const int64_t entry = 248, first = 248 + 48, second = first + 24 + 24;
    struct TCase {
        const char* Name;
        int64_t Offset;
        int64_t Value;
        bool Wide;
        const char* Message;
        // Record count written to the index as well. The forward link needs 3: with a count of 2
        // the walk would end at the first record and never follow its link.
        int32_t Records = 2;
    } cases[] = {
        {"two records, head 0", entry + 4, 0, true, "invalid USF file index"},
        {"head inside the index", entry + 4, 250, true, "invalid USF file index"},
        {"head beyond the data", entry + 4, 1 << 20, true, "invalid USF file index"},
        {"link to itself", second + 16, second, true, "invalid USF file index"},
        {"link forward", first + 16, second, true, "invalid USF file index", 3},
        {"one record too many", entry, 3, false, "invalid USF file index"},
        {"no points", second, 0, false, "invalid USF point count"},
        {"points beyond the data", second, 3, false, "invalid USF point count"},
        {"points over the next record", first, 4, false, "invalid USF point count"},
    };
    // Two of the point counts miss narrowly. Three points in the second record would end at 344 +
    // 24 + 24 = 392 in a stream of 384 bytes, and four in the first at 296 + 24 + 32 = 352, inside
    // the record at 344.
    for (const TCase& c : cases) {
        auto st = USFOf({&s});
        // Confirms the assumed layout first; otherwise the patches could hit other bytes and still
        // cause some error.
        ASSERT_EQ(GetAt<int64_t>(*st, entry + 4), second);
        if (c.Wide) {
            PutAt<int64_t>(*st, c.Offset, c.Value);
        } else {
            PutAt<int32_t>(*st, c.Offset, static_cast<int32_t>(c.Value));
        }
        if (c.Records != 2) {
            PutAt<int32_t>(*st, entry, c.Records);
        }
        // Opening succeeds in each case, since record chains are checked only when a layer is
        // loaded.
        auto f = Open(*st);
        TQGS_Slice out;
        EXPECT_EQ(ErrorOf([&] { f->LoadLayer(0, out, false, nullptr, nullptr); }), c.Message) << c.Name;
    }
}

TEST(QGS_USFFile, AnEmbeddedStreamReadsFromWhereItStarts)
{
    TQGS_Slice s;
    AddPolyline(s, {{1, 2}, {3, 4}});
    auto usf = USFOf({&s});
    TMemoryStream outer;
    outer.WriteString(std::string(1000, 'x'));
    outer.WriteBuffer(usf->Memory(), usf->GetSize());
    // Offsets inside the USF data count from this position, so its first record, at 296, is found
    // at 1296 of the outer stream.
    outer.SetPosition(1000);
    TQGS_USFFile f(&outer, false, nullptr);
    TQGS_Slice back;
    f.LoadLayer(0, back, false, nullptr, nullptr);
    ASSERT_EQ(back.GetContourCount(), 1);
    EXPECT_FLOAT_EQ(PointsOf(back, 0)[1].second, 4.0f);
}

TEST(QGS_USFFile, WriterLayerCounting)
{
    TMemoryStream st;
    TQGS_SliceExporter_USF w(&st, false, 2, 0.01f);
    EXPECT_EQ(w.GetFormatNumber(), 14);
    EXPECT_EQ(w.GetLayerCount(), 2);
    w.BeginLayer(1.0f);
    w.NextLayer();
    w.BeginLayer(2.0f);
    w.NextLayer(); // stays on the last layer
    // The writer is still on layer 1, so this replaces the height 2.0 with 3.0 and adds no third
    // layer.
    w.BeginLayer(3.0f);
    w.FinishExport(nullptr);
    auto f = Open(st);
    EXPECT_EQ(f->GetLayerCount(), 2);
    EXPECT_FLOAT_EQ(f->GetLayerZ(1), 3.0f);
    TMemoryStream none;
    // Creating a writer for zero layers is allowed; the error comes with the first BeginLayer.
    TQGS_SliceExporter_USF empty(&none, false, 0, 0.01f);
    EXPECT_EQ(ErrorOf([&] { empty.BeginLayer(1.0f); }), "Invalid LayerCount");
}

TEST(QGS_USFFile, ACancelledExportHoldsTheLayersItBegan)
{
    auto source = TestFile(Heights(10, 0.1f, 0.1f));
    TMemoryStream full, cut;
    {
        TQGS_SliceExporter_USF w(&full, false, 10, 0.001f);
        for (int32_t i = 0; i < 10; ++i)
            w.ExportLayer(*source, i, source->GetLayerZ(i));
        w.FinishExport(nullptr);
    }
    {
        // Announces ten layers like the full export but begins only four, as a cancelled run
        // would. FinishExport has to bring the header down to those four.
        TQGS_SliceExporter_USF w(&cut, false, 10, 0.001f);
        for (int32_t i = 0; i <= 3; ++i)
            w.ExportLayer(*source, i, source->GetLayerZ(i));
        w.FinishExport(nullptr);
    }
    EXPECT_EQ(GetAt<int32_t>(full, 76), 10);
    auto f = Open(cut);
    ASSERT_EQ(f->GetLayerCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(f->GetLayerZ(i), source->GetLayerZ(i));
        TQGS_Slice l;
        f->LoadLayer(i, l, false, nullptr, nullptr);
        ASSERT_EQ(l.GetContourCount(), 1);
        // The outline grows by 1 with each layer, so a layer read from the wrong index entry would
        // show.
        EXPECT_NEAR(PointsOf(l, 0)[2].first, 1.0f + static_cast<float>(i), 0.0005f);
    }
    // The cut file is the full one's first four layers: same records,
    // the index of those layers, the box of those heights.
    TOutbox b;
    f->GetOutbox(b);
    EXPECT_FLOAT_EQ(b.Max.z, source->GetLayerZ(3));
    EXPECT_EQ(std::memcmp(full.Memory() + 248, cut.Memory() + 248, 4 * 48), 0);
    // Index space for ten layers is set aside in both files, so the records start at 248 + 480 =
    // 728 in each. The comparison runs to the end of the shorter file.
    EXPECT_EQ(std::memcmp(full.Memory() + 248 + 10 * 48, cut.Memory() + 248 + 10 * 48,
                          static_cast<size_t>(cut.GetSize() - 248 - 10 * 48)),
              0);
    auto ff = Open(full);
    EXPECT_EQ(ff->GetLayerCount(), 10);
    ff->GetOutbox(b);
    EXPECT_FLOAT_EQ(b.Min.z, 0.1f);
    EXPECT_FLOAT_EQ(b.Max.z, source->GetLayerZ(9));
    EXPECT_FLOAT_EQ(b.Max.x, 10.0f);
}

TEST(QGS_USFFile, TheSlicerPathWritesIntegerPolylinesAndPairsAsHatches)
{
    TMemoryStream st;
    TQGS_SliceExporter_USF w(&st, false, 1, 0.5f);
    w.BeginLayer(0.5f);
    // Flat x and y values in whole units. The counts 3, 2 and 2 split the seven points into a
    // polyline and two pairs.
    const int32_t pts[] = {0, 0, 4, 0, 4, 4, /* pair */ 1, 1, 3, 1, /* pair */ 1, 2, 3, 2};
    const int32_t counts[] = {3, 2, 2};
    w.WriteLayerData(0, pts, counts, 3, true);
    const int32_t bad[] = {1};
    // A polyline needs at least two points. The counts checked below show that the refused call
    // left nothing in the layer.
    EXPECT_EQ(ErrorOf([&] { w.WriteLayerData(0, pts, bad, 1, false); }), "invalid point count!");
    w.FinishExport(nullptr);
    auto f = Open(st);
    TQGS_Slice l;
    f->LoadLayer(0, l, false, nullptr, nullptr);
    EXPECT_EQ(l.GetContourCount(), 1);
    ASSERT_EQ(l.GetHatchCount(), 2);
    // Units of 0.5 halve the numbers: the second pair at y 2 reads as 1.0, and the x of 4 in the
    // polyline as 2.0.
    EXPECT_FLOAT_EQ(l.GetHatch(1)->Y1, 1.0f);
    EXPECT_FLOAT_EQ(PointsOf(l, 0)[1].first, 2.0f);
}

TEST(QGS_USFFile, ACoordinateBeyondThirtyTwoBitsIsRefused)
{
    TQGS_Slice s;
    // In units of 0.001 this is 3000000000, above the largest signed 32-bit value of 2147483647.
    AddPolyline(s, {{0, 0}, {3.0e6f, 0}});
    TMemoryStream st;
    TQGS_SliceExporter_USF w(&st, false, 1, 0.001f);
    w.BeginLayer(0.1f);
    // Created before the call because the message is compared in its English wording.
    TEnglishTexts english;
    EXPECT_EQ(ErrorOf([&] { w.WriteSlice(s); }), "Parts outside valid space!");
}

TEST(QGS_USFFile, TheRegistryOpensUSFUnderTypeFive)
{
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(SLICEFILE_TYPE_USF);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ClassName, "TQGS_USFFile");
    TQGS_Slice s;
    AddPolyline(s, {{0, 0}, {1, 1}});
    TQGS_SliceManager m;
    // The stream is released from its unique_ptr, so it passes to the manager and the test must
    // not free it.
    TQGS_SliceManagerEntry* e = m.OpenSliceFile(USFOf({&s, &s, &s}).release(), SLICEFILE_TYPE_USF,
                                                TUUID::CreateNew(), true);
    ASSERT_NE(dynamic_cast<TQGS_USFFile*>(e->GetSliceFile()), nullptr);
    EXPECT_EQ(e->GetSliceFile()->GetLayerCount(), 3);
}

TEST(QGS_USFFile, CreateFromFileReadsAFileOnDisk)
{
    TQGS_Slice s;
    AddPolyline(s, {{0, 0}, {1, 1}});
    // Declared before the reader and so destroyed after it: the file is closed by the time the
    // folder goes.
    TTempFolder t;
    USFOf({&s})->SaveToFile(t.File("a.usf"));
    auto f = TQGS_USFFile::CreateFromFile(t.File("a.usf"));
    EXPECT_EQ(f->GetLayerCount(), 1);
    // Finding the text at position 0 makes this a test of how the message begins; whatever follows
    // is left open.
    EXPECT_EQ(ErrorOf([&] { TQGS_USFFile::CreateFromFile(t.File("none.usf")); }).rfind("Unable to open file", 0), 0u);
}

} // namespace
