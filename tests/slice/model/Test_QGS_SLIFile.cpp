/*
 * Runs the SLI writer and reader against each other and against streams patched byte by byte.
 * SLIOf writes a finished file into memory, SLIWithLayer replaces its layer by raw commands, and
 * Open puts a reader on the result. Offsets stored in the file count from byte 48, the end of the
 * header, which is why the tests add 48 to what they read. Coordinates and heights are 16-bit
 * whole numbers times the unit given to the writer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "SliceFormatTestUtil.h"
#include "SliceTestFile.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SLIFile.h"

using namespace slicetest;

namespace {

// A finished SLI stream of the given layers.
std::unique_ptr<TMemoryStream> SLIOf(const std::vector<const TQGS_Slice*>& Layers, float Units = 0.001f)
{
    // The writer works on a stream it does not own, so the stream can be returned after the writer
    // is gone. FinishExport completes the file and has to follow the last EndLayer. Layer 0 lies
    // at 0.1, not at 0.
    auto s = std::make_unique<TMemoryStream>();
    TQGS_SliceExporter_SLI w(s.get(), false, static_cast<int32_t>(Layers.size()), Units);
    for (size_t i = 0; i < Layers.size(); ++i) {
        w.BeginLayer(0.1f * static_cast<float>(i + 1));
        w.WriteSlice(*Layers[i], nullptr);
        w.EndLayer();
    }
    w.FinishExport(nullptr);
    return s;
}

// The reader does not own S, so the caller keeps the stream alive as long as the reader. Some
// tests use this to change the stream under an open reader.
std::unique_ptr<TQGS_SLIFile> Open(TMemoryStream& S) { return std::make_unique<TQGS_SLIFile>(&S, false, nullptr); }

// One layer holding the raw commands given, end byte included by the caller.
std::unique_ptr<TMemoryStream> SLIWithLayer(const std::vector<uint8_t>& Commands)
{
    TQGS_Slice empty;
    auto s = SLIOf({&empty}, 0.01f);
    const int64_t table = 48 + GetAt<int32_t>(*s, 60);
    const int64_t layer = 48 + GetAt<int32_t>(*s, table + 2);
    // The table is saved first because the cut below drops it. Cutting at layer + 12 keeps the
    // layer's start record and removes what the empty layer had after it, so the commands follow
    // the record directly. The layer does not move, so its table entry stays right and only the
    // table's own offset at byte 60 needs patching.
    std::vector<uint8_t> tail(s->Memory() + table, s->Memory() + s->GetSize());
    s->SetSize(layer + 12);
    s->SetPosition(layer + 12);
    s->WriteBuffer(Commands.data(), static_cast<int64_t>(Commands.size()));
    const int64_t newTable = s->GetPosition();
    s->WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
    PutAt<int32_t>(*s, 60, static_cast<int32_t>(newTable - 48));
    return s;
}

void Add16(std::vector<uint8_t>& B, uint16_t V)
{
    // Low byte first, as the format stores its words: 40000 is 0x9C40 and becomes 0x40, 0x9C.
    B.push_back(static_cast<uint8_t>(V & 0xFF));
    B.push_back(static_cast<uint8_t>(V >> 8));
}

TEST(QGS_SLIFile, OpeningFaultsAreRefusedByName)
{
    TQGS_Slice one;
    AddPolyline(one, {{0, 0}, {1, 1}});
    TMemoryStream tiny;
    tiny.SetSize(47);
    EXPECT_EQ(ErrorOf([&] { Open(tiny); }), "Invalid SLI File (size < 48 bytes)");
    // Bytes is the width of the patch, with -4 meaning a float of 0.00001 in place of Value. An
    // empty Message stands for a lookup table fault, of which only the start of the text is
    // compared.
    struct TCase {
        const char* Name;
        int64_t Offset;
        int32_t Bytes;
        int64_t Value;
        const char* Message;
    } cases[] = {
        {"a changed blank", 20, 1, 'x', "Invalid SLI File (invalid file sign)"},
        {"word 102", 40, 2, 102, "Unknown SLI Format"},
        {"second word", 42, 2, 2, "Unknown SLI Format"},
        {"header length 47", 44, 4, 47, "Unknown SLI Format"},
        {"header beyond", 44, 4, 100000, "Invalid SLI File (size < 100016)"},
        {"information beyond", 48, 4, 100000, "Invalid SLI File (size < 100160)"},
        {"information before the file", 48, 4, -100, "Invalid SLI File (size < 60)"},
        {"negative layer count", 64 + 40, 4, -1, ""},
        {"table beyond", 60, 4, 1 << 30, ""},
        {"units 0.00001", 64 + 84, -4, 0, "Invalid Units"},
    };
    // The sizes in the messages follow from the block lengths. The information block has 112
    // bytes, so an offset of 100000 needs 48 + 100000 + 112 = 100160 bytes, and an offset of -100
    // gives 60.
    for (const TCase& c : cases) {
        auto s = SLIOf({&one});
        if (c.Bytes == 1) PutAt<uint8_t>(*s, c.Offset, static_cast<uint8_t>(c.Value));
        if (c.Bytes == 2) PutAt<uint16_t>(*s, c.Offset, static_cast<uint16_t>(c.Value));
        if (c.Bytes == 4) PutAt<int32_t>(*s, c.Offset, static_cast<int32_t>(c.Value));
        if (c.Bytes == -4) PutAt<float>(*s, c.Offset, 0.00001f);
        const std::string e = ErrorOf([&] { Open(*s); });
        if (*c.Message != '\0') {
            EXPECT_EQ(e, c.Message) << c.Name;
        } else {
            EXPECT_EQ(e.rfind("Invalid SLI Lookup Table (size < ", 0), 0u) << c.Name << ": " << e;
        }
    }
    auto s = SLIOf({&one});
    PutAt<float>(*s, 64 + 84, 0.00005f);
    EXPECT_NO_THROW(Open(*s));
}

TEST(QGS_SLIFile, AWrittenFileHasTheLayoutOfTheFormat)
{
    TQGS_Slice sq;
    AddPolyline(sq, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
    sq.AddHatch(nullptr, 0.25f, 0.5f, 0.75f, 0.5f);
    auto s = SLIOf({&sq, &sq, &sq}, 0.001f);
    EXPECT_EQ(GetAt<uint32_t>(*s, 44), 48u);
    EXPECT_EQ(GetAt<int32_t>(*s, 48), 16);
    EXPECT_EQ(GetAt<int32_t>(*s, 64 + 40), 3);
    EXPECT_EQ(GetAt<int32_t>(*s, 64 + 44), 3);     // polylines
    EXPECT_EQ(GetAt<int32_t>(*s, 64 + 48), 3 * 7); // points, 2 per hatch
    EXPECT_EQ(GetAt<uint8_t>(*s, 176), 1);          // first start record
    // A table entry takes 6 bytes, a 16-bit height and then a 32-bit offset. So table + 2 is the
    // offset of the first layer, and table + 6 is already the height of the second: 0.2 / 0.001 =
    // 200.
    const int64_t table = 48 + GetAt<int32_t>(*s, 60);
    EXPECT_EQ(GetAt<int32_t>(*s, table + 2), 176 - 48);
    EXPECT_EQ(GetAt<uint16_t>(*s, table + 6), 200);
    auto f = Open(*s);
    EXPECT_EQ(f->GetLayerCount(), 3);
    EXPECT_FLOAT_EQ(f->GetLayerZ(1), 200 * 0.001f);
    EXPECT_FLOAT_EQ(f->SpacingHint, f->GetLayerZ(2) - f->GetLayerZ(1));
    TOutbox b;
    f->GetOutbox(b);
    EXPECT_FLOAT_EQ(b.Max.x, 1.0f);
    EXPECT_FLOAT_EQ(b.Min.z, 0.1f);
    EXPECT_FLOAT_EQ(b.Max.z, 0.3f);
    TQGS_Slice back;
    f->LoadLayer(2, back, false, nullptr, nullptr);
    EXPECT_FLOAT_EQ(back.Z, f->GetLayerZ(2));
    ASSERT_EQ(back.GetContourCount(), 1);
    EXPECT_EQ(back.GetContour(0)->PointCount, 5);
    ASSERT_EQ(back.GetHatchCount(), 1);
    EXPECT_FLOAT_EQ(back.GetHatch(0)->X2, 0.75f);
    EXPECT_EQ(ErrorOf([&] { f->GetLayerZ(3); }), "invalid layer index");
    EXPECT_EQ(ErrorOf([&] { f->LoadLayer(-1, back, false, nullptr, nullptr); }), "invalid layer index");
}

TEST(QGS_SLIFile, CollectedAreaClosesTheSquareAndIsKeptOnce)
{
    TQGS_Slice sq; // four distinct points, the first not repeated
    AddPolyline(sq, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    sq.AddHatch(nullptr, 50, 50, 60, 60); // hatches leave the box alone
    auto s = SLIOf({&sq}, 0.01f);
    auto f = Open(*s);
    TQGS_Slice a;
    f->LoadLayer(0, a, true, nullptr, nullptr);
    // A copy, so that the values can be compared after the second load. The far hatch would push
    // the maximum to 60 if it counted, and adding the area again would turn 4 into 8.
    const TLayerInfo info = *f->LayerInfos.Get(0);
    EXPECT_TRUE(info.Valid);
    EXPECT_FALSE(info.BoxEmpty);
    EXPECT_NEAR(info.Area, 4.0, 1e-9);
    EXPECT_FLOAT_EQ(info.MaxX, 2.0f);
    EXPECT_FLOAT_EQ(info.MaxY, 2.0f);
    TQGS_Slice again;
    f->LoadLayer(0, again, true, nullptr, nullptr);
    EXPECT_EQ(f->LayerInfos.Get(0)->Area, info.Area);
}

TEST(QGS_SLIFile, LayerCommandsAsOtherProgramsWriteThem)
{
    std::vector<uint8_t> hatches = {4, 0};
    Add16(hatches, 3);
    for (uint16_t v = 0; v < 12; ++v)
        Add16(hatches, v);
    hatches.push_back(2);
    auto s = SLIWithLayer(hatches);
    auto f = Open(*s);
    TQGS_Slice l;
    f->LoadLayer(0, l, false, nullptr, nullptr);
    ASSERT_EQ(l.GetHatchCount(), 3);
    EXPECT_FLOAT_EQ(l.GetHatch(2)->Y2, 0.11f);
    // An index past the last layer counts as empty here, whereas GetLayerZ raises for one.
    EXPECT_TRUE(f->IsLayerEmpty(5));
    EXPECT_FALSE(f->IsLayerEmpty(0));

    // One command of 40000 lines, beyond what 16 bits of points can count.
    std::vector<uint8_t> many = {4, 0};
    Add16(many, 40000);
    for (int i = 0; i < 40000; ++i) {
        for (uint16_t v : {uint16_t(1), uint16_t(i % 1000), uint16_t(2), uint16_t(i % 1000)})
            Add16(many, v);
    }
    many.push_back(2);
    auto big = SLIWithLayer(many);
    auto g = Open(*big);
    TQGS_Slice m;
    g->LoadLayer(0, m, false, nullptr, nullptr);
    EXPECT_EQ(m.GetHatchCount(), 40000);
}

TEST(QGS_SLIFile, BrokenLayerData)
{
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Commands;
        const char* Message;
    } cases[] = {
        {"command 5", {5, 2}, "invalid layer data"},
        {"no end byte", {3, 0, 1, 0, 5, 0, 5, 0}, "invalid layer data"},
        {"points past the end", {3, 0, 200, 0, 1, 0}, "invalid layer data"},
        {"hatches past the end", {4, 0, 255, 255, 1, 0, 1, 0}, "invalid layer data"},
        {"cut inside a command", {3, 0}, "invalid layer data"},
    };
    for (const TCase& c : cases) {
        auto s = SLIWithLayer(c.Commands);
        // The table follows the layer; cut it away so the layer really is the end.
        const int64_t table = 48 + GetAt<int32_t>(*s, 60);
        auto f = Open(*s);
        // The cut waits until the reader is open, because opening needs the table. Left in place,
        // the table's bytes could be read as further commands.
        s->SetSize(table);
        TQGS_Slice l;
        EXPECT_EQ(ErrorOf([&] { f->LoadLayer(0, l, false, nullptr, nullptr); }), c.Message) << c.Name;
    }
    auto s = SLIWithLayer({2});
    // Byte 11 is the last of the 12-byte start record. Spoiling it makes loading raise, while
    // IsLayerEmpty answers true instead of raising.
    PutAt<uint8_t>(*s, 176 + 11, 1);
    auto f = Open(*s);
    TQGS_Slice l;
    EXPECT_EQ(ErrorOf([&] { f->LoadLayer(0, l, false, nullptr, nullptr); }), "invalid layer entry");
    EXPECT_TRUE(f->IsLayerEmpty(0));
    const int64_t table = 48 + GetAt<int32_t>(*s, 60);
    // Opening accepts a layer offset far past the end; the fault is raised when that layer is
    // loaded.
    PutAt<int32_t>(*s, table + 2, 1 << 30);
    auto g = Open(*s);
    EXPECT_EQ(ErrorOf([&] { g->LoadLayer(0, l, false, nullptr, nullptr); }), "invalid layer entry");
}

TEST(QGS_SLIFile, TheWriterRefusesWhatSixteenBitsCannotHold)
{
    TEnglishTexts english;
    TMemoryStream s;
    // At 0.001 per unit, 65.530 is 65530 units, the largest value accepted, and 65.531 is refused
    // for heights and coordinates alike.
    TQGS_SliceExporter_SLI w(&s, false, 2, 0.001f);
    EXPECT_EQ(ErrorOf([&] { w.BeginLayer(65.531f); }), "Parts outside valid space!");
    w.BeginLayer(0.1f);
    TQGS_Slice ok, far, negative, huge;
    AddPolyline(ok, {{65.530f, 0}});
    AddPolyline(far, {{65.531f, 0}});
    negative.AddHatch(nullptr, -0.01f, 0, 1, 1);
    PQGS_SliceContour c = huge.AddContour();
    // One point over the limit of WriteSlice. WriteLayerData below has a higher one, the 65535
    // that a 16-bit count can hold.
    for (int i = 0; i < 65001; ++i)
        huge.AddContourPoint(c, nullptr, 1, 1);
    EXPECT_NO_THROW(w.WriteSlice(ok, nullptr));
    EXPECT_EQ(ErrorOf([&] { w.WriteSlice(far, nullptr); }), "Parts outside valid space!");
    EXPECT_EQ(ErrorOf([&] { w.WriteSlice(negative, nullptr); }), "Parts outside valid space!");
    EXPECT_EQ(ErrorOf([&] { w.WriteSlice(huge, nullptr); }),
              "SLI only supports polylines of a complexity up to 65000 points!");
    std::vector<int32_t> pts(65535 * 2, 7);
    const int32_t counts[] = {65535};
    EXPECT_NO_THROW(w.WriteLayerData(pts.data(), counts, 1));
    // Index 3 is the y of the second point, so the range check has to look beyond the first point
    // and beyond x.
    pts[3] = 65531;
    EXPECT_EQ(ErrorOf([&] { w.WriteLayerData(pts.data(), counts, 1); }), "Parts outside valid space!");
    const int32_t tooMany[] = {65536}, one[] = {1};
    std::vector<int32_t> more(65536 * 2, 1);
    EXPECT_EQ(ErrorOf([&] { w.WriteLayerData(more.data(), tooMany, 1); }),
              "too many points in contour for SLI export!");
    // WriteLayerData refuses a single point, although WriteSlice took the one-point polyline in
    // ok.
    EXPECT_EQ(ErrorOf([&] { w.WriteLayerData(more.data(), one, 1); }), "invalid point count!");
    w.EndLayer();
    w.FinishExport(nullptr);
    auto f = Open(s);
    ASSERT_EQ(f->GetLayerCount(), 1); // the refused height began no layer
    TQGS_Slice back;
    f->LoadLayer(0, back, false, nullptr, nullptr);
    // The one-point polyline and the contour of 65535 points; the refused calls left no contour
    // behind.
    EXPECT_EQ(back.GetContourCount(), 2);
    EXPECT_FLOAT_EQ(back.GetContourPoint(back.GetContour(0), 0)->x, 65530 * 0.001f);
}

TEST(QGS_SLIFile, ExportLayerWritesEachLayerAtItsHeight)
{
    auto source = TestFile(Heights(3, 0.5f, 0.5f));
    TMemoryStream s;
    {
        TQGS_SliceExporter_SLI w(&s, false, 3, 0.01f);
        EXPECT_EQ(w.GetFormatNumber(), 10);
        for (int32_t i = 0; i < 3; ++i)
            w.ExportLayer(*source, i, source->GetLayerZ(i));
        w.ExportLayer(*source, -1, 2.0f); // a height without source layer is written empty
        w.FinishExport(nullptr);
    }
    auto f = Open(s);
    ASSERT_EQ(f->GetLayerCount(), 4);
    EXPECT_TRUE(f->IsLayerEmpty(3));
    TQGS_Slice l;
    TQGS_Position p;
    p.SetOffset(1, 0);
    // The position is applied while loading, so x = 2 in the file arrives as 2 + 1 = 3.
    f->LoadLayer(1, l, false, &p, nullptr);
    EXPECT_FLOAT_EQ(l.GetContourPoint(l.GetContour(0), 2)->x, 3.0f);
}

TEST(QGS_SLIFile, TheRegistryOpensSLIUnderTypeOne)
{
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(SLICEFILE_TYPE_SLI);
    ASSERT_NE(c, nullptr);
    TQGS_Slice s;
    AddPolyline(s, {{0, 0}, {1, 1}});
    // Here the reader gets true and with it the ownership of the released stream, unlike in Open.
    auto f = c->Create(SLIOf({&s}).release(), true, nullptr);
    EXPECT_NE(dynamic_cast<TQGS_SLIFile*>(f.get()), nullptr);
    TTempFolder t;
    SLIOf({&s, &s})->SaveToFile(t.File("a.sli"));
    EXPECT_EQ(TQGS_SLIFile::CreateFromFile(t.File("a.sli"))->GetLayerCount(), 2);
}

} // namespace
