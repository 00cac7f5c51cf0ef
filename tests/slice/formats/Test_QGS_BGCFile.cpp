/*
 * Checks the binary G-code format from the writer TGCodeHandler_Bin, through the parser
 * TGCode_BinaryParser, to TQGS_BGCFile, which turns moves into layers. The output is a header of
 * 236 bytes, then records of 22 bytes, then tables found through offsets in the header; it is
 * complete after EndOutput or the writer's destructor. Most tests write to a memory stream and
 * read it back, or patch single words in a copy to provoke an error. The slice filter's handover
 * of its temporary file is tested here as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/formats/Unit_GCodeHandler.h"
#include "slice/formats/Unit_GCodeHandler_Bin.h"
#include "slice/formats/Unit_QGS_BGCFile.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_USFFile.h"

namespace {

// Copies the bytes because records of 22 bytes leave words unaligned. The position is not checked
// and must lie within the stream.
int32_t WordAt(const TMemoryStream& S, int64_t Pos)
{
    int32_t v;
    std::memcpy(&v, S.Memory() + Pos, 4);
    return v;
}

// Overwrites four existing bytes; it cannot extend the stream.
void PutWord(TMemoryStream& S, int64_t Pos, int32_t V)
{
    std::memcpy(S.Memory() + Pos, &V, 4);
}

// Gives each test its own rewound stream, so patches and reads leave the original as it was.
std::unique_ptr<TMemoryStream> Copy(const TMemoryStream& S)
{
    auto c = std::make_unique<TMemoryStream>();
    c->WriteBuffer(S.Memory(), static_cast<int64_t>(S.Data().size()));
    c->SetPosition(0);
    return c;
}

// Runs the parser to its end, so errors of the header, the tables and the records all come out
// here. An empty result means the whole stream was read.
std::string MessageOf(const TMemoryStream& S)
{
    auto c = Copy(S);
    try {
        TGCode_BinaryParser p(c.get());
        while (p.Next() != 0) {
        }
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// The same question put to the file class, whose constructor already reads the stream. The copy is
// released into that object, so nothing is deleted here.
std::string BGCMessageOf(const TMemoryStream& S)
{
    try {
        TQGS_BGCFile f(Copy(S).release(), true, nullptr);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// Longer than the 32 bytes kept of a region name, so that the cut shows.
const std::string LongName = "0123456789012345678901234567890123456789"; // 40 bytes

// A print of two layers with every table of the format.
void WriteFixture(TMemoryStream& S)
{
    TGCodeHandler_Bin h(&S, false);
    // This becomes the first record of the output; the factor in the header keeps its 1000.
    h.SetFactor1(1.5f);
    h.SetExtruderOffset(2, 1.5f, -2.25f, 0.125f);
    // The first value is stored in millionths: 1500000 reads back as 1.5.
    h.SetExtruderValues(2, 1500000, 7);
    h.SetExtruderValues(9, 1, 1); // ignored
    h.SetRegionName(1, "perimeter");
    h.SetRegionName(2, LongName);
    TOutbox box{{1, 2, 3, 0}, {4, 5, 6, 0}};
    TBinaryGCode_ModelInfoObject* m = h.AddModelInfo(-1, box, 11);
    m->SetProperty(5, "material");
    m->SetProperty(2, "PLA");
    m->SetProperty(9, ""); // not stored
    h.AddModelInfo(4, TOutbox{{0, 0, 0, 0}, {1, 1, 1, 0}}, 12);
    h.AddBreakPoint(100, 3);
    h.AddBreakPoint(200, 255);
    h.SetHeaderValue(40.0f); // held to 30
    // Just the low part of the flags is kept: 0x35 reads back as 5.
    h.Flags = 0x35;

    h.SetLayer(0, 0.3f);
    h.BeginLayerTime(2.5f);
    h.MoveTo(0, 0, 0.3f, 3000);      // travel to the start
    h.SetExtruderLevel(1, 2.5f);
    h.SetExtrusion(true);
    // A region writes no record of its own; the moves that follow carry it.
    h.SetRegion(1);
    h.MoveTo(10, 0, 0.3f, 600);      // 10 mm at 10 mm/s
    h.MoveTo(10, 10, 0.3f, 600);
    h.SetExtrusion(false);
    h.SetRegion(0);
    h.MoveTo(0, 10, 0.3f, 0);        // no time
    h.EndLayerTime();
    h.SetLayer(1, 0.6f);
    h.BeginLayerTime(1.0f);
    h.MoveZ(0.6f, 600);
    h.SetExtrusion(true);
    h.SetRegion(2);
    h.MoveXY(0, 0, 600);
    h.EndLayerTime();
    // The negative second level is not stored and reads back as 0.
    h.SetLevels(1.5f, -1.0f, 3.0f);
    h.SetSwitch(true, 80);
    h.WritePairRecord(5, 6);
    // 2.6 reads back as 3 and true as 1; the last value is overwritten by the single record that
    // follows.
    h.WriteTripleRecord(true, 2.6f, 3.4f);
    h.WriteSingleRecord(9.5f);
    h.WriteRecord2D(21);
    h.WriteRecord2F(22);
    h.EndOutput();
}

} // namespace

TEST(BGCFile, WriterOutputReadsBackRecordForRecord)
{
    TMemoryStream s;
    WriteFixture(s);
    s.SetPosition(0);
    TGCode_BinaryParser p(&s);
    EXPECT_EQ(p.RecordCount, 22);
    EXPECT_EQ(p.LayerCount, 2);
    EXPECT_EQ(p.Flags, 5);
    EXPECT_EQ(p.Header[BGCH_FACTOR1], 1000);
    EXPECT_FLOAT_EQ(p.HeaderSingle, 30.0f);
    EXPECT_FLOAT_EQ(p.TotalTime, 3.0f); // 0.006 + 1 + 1 + 0 + 0.03 + 1 s, rounded
    EXPECT_EQ(p.ExtHeader[BGCX_EXTENT], 100);
    EXPECT_EQ(p.ExtHeader[BGCX_EXTENT + 1], 100);
    // Extents are maximum minus minimum in tenths: z runs from 0.3 to 0.6, which gives 3. The
    // origin before the first move does not count.
    EXPECT_EQ(p.ExtHeader[BGCX_EXTENT + 2], 3);
    // The index takes the low 20 bits and the kind the bits above them.
    EXPECT_EQ(p.ExtHeader[BGCX_BREAKPOINTS], (3 << 20) | 100);
    auto bp = TBinaryGCode_BreakPoint::CreateFromPacked(p.ExtHeader[BGCX_BREAKPOINTS + 1]);
    EXPECT_EQ(bp->Index, 200);
    EXPECT_EQ(bp->Kind, 255);
    // A zero word marks the end of the break points.
    EXPECT_EQ(p.ExtHeader[BGCX_BREAKPOINTS + 2], 0);

    EXPECT_EQ(p.GetRegionNameCount(), 2);
    EXPECT_EQ(p.GetRegionName(1), "perimeter");
    EXPECT_EQ(p.GetRegionName(2), LongName.substr(0, 32));
    // An unknown region has an empty name and does not throw.
    EXPECT_EQ(p.GetRegionName(3), "");

    ASSERT_EQ(p.GetModelInfoCount(), 2);
    // The chain runs from the last written record to the first.
    EXPECT_EQ(p.GetModelInfo(0)->Id, 4);
    EXPECT_EQ(p.GetModelInfo(1)->Id, -1);
    // The default model is the one with id -1, wherever it stands in the chain.
    const TBinaryGCode_ModelInfoObject* d = p.GetDefaultModelInfo();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Value, 11);
    EXPECT_FLOAT_EQ(d->Box.Min.y, 2.0f);
    EXPECT_FLOAT_EQ(d->Box.Max.z, 6.0f);
    EXPECT_EQ(d->GetPropertyCount(), 2);
    EXPECT_EQ(p.GetDefaultProperty(5), "material");
    EXPECT_EQ(p.GetDefaultProperty(2), "PLA");
    EXPECT_EQ(p.GetDefaultProperty(9), "");
    EXPECT_EQ(p.FindModelInfo(4)->Value, 12);
    EXPECT_EQ(p.FindModelInfo(5), nullptr);
    EXPECT_THROW(p.GetModelInfo(2), EListError);

    // Extruders are numbered from 1 but stored from 0, so number 2 is at index 1.
    EXPECT_FLOAT_EQ(p.Extruders[1].OffsetX, 1.5f);
    EXPECT_FLOAT_EQ(p.Extruders[1].OffsetY, -2.25f);
    EXPECT_FLOAT_EQ(p.Extruders[1].OffsetZ, 0.125f);
    EXPECT_FLOAT_EQ(p.Extruders[1].Value, 1.5f);
    EXPECT_EQ(p.Extruders[1].Parameter, 7);
    EXPECT_FLOAT_EQ(p.Extruders[0].OffsetX, 0.0f);

    ASSERT_EQ(p.GetLayerTimeCount(), 2);
    EXPECT_EQ(p.GetLayerTime(0).FirstLayer, 0);
    EXPECT_EQ(p.GetLayerTime(0).LastLayer, 0);
    EXPECT_EQ(p.GetLayerTime(0).DepositTime, 200);
    // Times are whole hundredths of a second: the first travel of 0.3 mm at 50 mm/s takes 0.006 s,
    // or 0.6, and is rounded to 1.
    EXPECT_EQ(p.GetLayerTime(0).TravelTime, 1);
    EXPECT_EQ(p.GetLayerTime(1).FirstLayer, 1);
    EXPECT_EQ(p.GetLayerTime(1).DepositTime, 100);
    EXPECT_EQ(p.GetLayerTime(1).TravelTime, 3);
    // An index past the end gives an empty entry, unlike GetModelInfo, which throws.
    EXPECT_EQ(p.GetLayerTime(2).DepositTime, 0);

    // The records in order, with the state they leave.
    std::vector<int32_t> codes;
    int32_t code;
    // Next applies one record to the parser's fields and returns its code, or 0 at the end, so the
    // fields can be checked between calls.
    while ((code = p.Next()) != 0) {
        codes.push_back(code);
        if (codes.size() == 1) {
            EXPECT_FLOAT_EQ(p.Factor1, 1.5f);
            EXPECT_FLOAT_EQ(p.Factor2, 0.0f);
        }
        // The seventh record is the move to (10, 0), the first one made with extruder 1 on.
        if (codes.size() == 7) {
            EXPECT_TRUE(p.TestMoveChanged());
            EXPECT_FLOAT_EQ(p.X, 10.0f);
            EXPECT_FLOAT_EQ(p.Feed, 600.0f);
            EXPECT_EQ(p.Region, 1);
            EXPECT_EQ(p.ActiveExtruder, 1);
            EXPECT_FLOAT_EQ(p.ExtruderLevels[0], 2.5f);
        }
    }
    const std::vector<int32_t> expected = {0x2A, 0x25, 0x2E, 0x20, 0x23, 0x23, 0x20, 0x20, 0x23, 0x20, 0x25, 0x2E,
                                           0x20, 0x23, 0x20, 0x24, 0x24, 0x26, 0x28, 0x29, 0x2D, 0x2F};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(p.GetProgress(), 100);
    EXPECT_EQ(p.LayerIndex, 1);
    EXPECT_FLOAT_EQ(p.LayerValue, 0.6f);
    EXPECT_FLOAT_EQ(p.Levels[0], 1.5f);
    EXPECT_FLOAT_EQ(p.Levels[1], 0.0f);
    EXPECT_FLOAT_EQ(p.Levels[2], 3.0f);
    EXPECT_TRUE(p.SwitchOn);
    EXPECT_EQ(p.SwitchLevel, 80);
    EXPECT_EQ(p.PairA, 5);
    EXPECT_EQ(p.PairB, 6);
    EXPECT_EQ(p.TripleA, 3);
    EXPECT_EQ(p.TripleB, 10); // the single record's value, 9.5 to even
    EXPECT_EQ(p.TripleC, 1);
    EXPECT_EQ(p.Value2D, 21);
    EXPECT_EQ(p.Value2F, 22);
    EXPECT_EQ(p.LayerTimeIndex, 1);
    EXPECT_FLOAT_EQ(p.LayerTimeValue, 1.0f);
    EXPECT_TRUE(p.TestLayerChanged());
    // Asking clears the mark, so a change is reported once.
    EXPECT_FALSE(p.TestLayerChanged());
    EXPECT_TRUE(p.TestSwitchChanged());
    EXPECT_TRUE(p.TestLevel1Changed());
    EXPECT_FALSE(p.TestLevel2Changed());
    EXPECT_FALSE(p.TestFactor1Changed());
}

// Two records miss: the second move to the same point and the travel at the
// start of the second layer that does not go anywhere.
TEST(BGCFile, WriterDropsRepeatedPointsButNotTheFirstMove)
{
    TMemoryStream s;
    {
        // The inner block matters: the writer's destructor completes the stream before its bytes
        // are checked.
        TGCodeHandler_Bin h(&s, false);
        h.MoveTo(0, 0, 0, 100); // the first move, though it goes nowhere
        h.MoveTo(1, 0, 0, 0);   // feed 0: no time
        // Same point as before, so no record is written although the feed differs.
        h.MoveTo(1, 0, 0, 100);
        EXPECT_EQ(h.GetRecordCount(), 2);
        EXPECT_FLOAT_EQ(h.TotalTime, 0.0f);
        h.MoveTo(1, 1, 0, 60); // 1 mm at 1 mm/s
        EXPECT_FLOAT_EQ(h.TotalTime, 1.0f);
        h.SetLayer(4, 0.8f);
        EXPECT_EQ(h.GetLayerCount(), 5);
        h.SetLayer(2, 0.4f);
        // The count is the highest index plus one, 4 + 1, and a lower layer does not reduce it.
        EXPECT_EQ(h.GetLayerCount(), 5);
        h.SetExtruderLevel(7, 2.5f);
        // Extruder number 7 does not exist; its level goes to the first extruder.
        EXPECT_FLOAT_EQ(h.ExtruderLevels[0], 2.5f);
    }
    // The SetLayer (4; 0.8) record: a = 4, d = 80.
    const int64_t rec = 236 + 3 * 22;
    EXPECT_EQ(s.Memory()[rec + 1], 0x25);
    EXPECT_EQ(WordAt(s, rec + 2), 4);
    // The layer's height is stored in hundredths: 0.8 becomes 80.
    EXPECT_EQ(WordAt(s, rec + 14), 80);
    // The checksum is the low byte of the sum of the other 21 bytes.
    uint32_t sum = 0;
    for (int i = 1; i < 22; ++i) {
        sum += s.Memory()[rec + i];
    }
    EXPECT_EQ(s.Memory()[rec], sum & 0xFF);
    EXPECT_EQ(WordAt(s, 8), 6);
    EXPECT_EQ(WordAt(s, 16), 5);
}

TEST(BGCFile, BreakPointsPackAndAreLimited)
{
    // 1048576 is 2 to the power 20 and no longer fits the index bits. Such a point packs to 0, the
    // same word that ends the list.
    EXPECT_EQ(TBinaryGCode_BreakPoint(1048576, 1).Pack(), 0);
    EXPECT_EQ(TBinaryGCode_BreakPoint(-1, 1).Pack(), 0);
    EXPECT_EQ(TBinaryGCode_BreakPoint(1048575, 2).Pack(), (2 << 20) | 1048575);
    TMemoryStream s;
    TGCodeHandler_Bin h(&s, false);
    for (int32_t i = 0; i < 32; ++i) {
        h.AddBreakPoint(i, 1);
    }
    // The list is full at this point, but a known index needs no new place. The kind stays 1, not
    // 9.
    EXPECT_EQ(h.AddBreakPoint(5, 9)->Kind, 1); // known index: the one there is
    try {
        h.AddBreakPoint(32, 1);
        ADD_FAILURE() << "33rd break point accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "too many breakpoints in gcode!");
    }
    // Removal goes by index value and frees a place, so the point refused above is accepted below.
    h.RemoveBreakPoint(3);
    EXPECT_EQ(h.GetBreakPointCount(), 31);
    EXPECT_EQ(h.FindBreakPoint(3), nullptr);
    EXPECT_NO_THROW(h.AddBreakPoint(32, 1));
}

TEST(BGCFile, EmptyWriterOutputIsRefused)
{
    TMemoryStream s;
    { TGCodeHandler_Bin h(&s, false); }
    // Header, extruder table (head and three entries), empty region table.
    EXPECT_EQ(s.GetSize(), 236 + 20 + 3 * 28);
    // No records were written, and a record count of zero is what the parser refuses.
    EXPECT_EQ(WordAt(s, 8), 0);
    EXPECT_EQ(MessageOf(s), "invalid binary gcode file");
}

TEST(BGCFile, HeaderChecks)
{
    TMemoryStream good;
    WriteFixture(good);
    EXPECT_EQ(MessageOf(good), "");
    // Each pair is an offset and the word put there: magic, version, a second record count that
    // differs from the first, no records, and a negative layer count.
    const std::pair<int64_t, int32_t> damage[] = {{0, 0x3602DE1E}, {4, 3}, {12, 23}, {8, 0}, {16, -1}};
    for (const auto& [pos, value] : damage) {
        auto c = Copy(good);
        PutWord(*c, pos, value);
        if (pos == 8) {
            // Both counts must agree, or the case would fail for their difference instead of for
            // being zero.
            PutWord(*c, 12, 0);
        }
        EXPECT_EQ(MessageOf(*c), "invalid binary gcode file") << pos;
    }
    TMemoryStream shortFile;
    // 30 bytes end inside the first header of 40 bytes, so the stream itself reports the error.
    shortFile.WriteBuffer(good.Memory(), 30);
    EXPECT_EQ(MessageOf(shortFile), "Stream read error");
    // Records missing at the end: the stream's read error when they are due.
    TMemoryStream cut;
    // The header still promises 22 records while 5 are present.
    cut.WriteBuffer(good.Memory(), 236 + 5 * 22);
    // The table offsets now point past the end. Clearing them lets the parser get as far as the
    // missing records instead of failing on a table.
    PutWord(cut, 40 + 4 * BGCX_REGIONCOUNT, 0);
    PutWord(cut, 40 + 4 * BGCX_EXTRUDERTABLE, 0);
    PutWord(cut, 40 + 4 * BGCX_MODELINFO, 0);
    PutWord(cut, 40 + 4 * BGCX_LAYERTIMES, 0);
    EXPECT_EQ(MessageOf(cut), "Stream read error");
}

// Tables are checked against the bytes present before anything is read or
// allocated, and the model chain may not come back to a record.
TEST(BGCFile, DamagedTablesFailClearly)
{
    TMemoryStream good;
    WriteFixture(good);
    const int32_t regions = WordAt(good, 40 + 4 * BGCX_REGIONTABLE);
    // The offset of the model record written last; its first word is the offset of the one written
    // before it.
    const int32_t chain = WordAt(good, 40 + 4 * BGCX_MODELINFO);
    const int32_t times = WordAt(good, 40 + 4 * BGCX_LAYERTIMES);
    const int32_t first = WordAt(good, chain); // the record written first, with the properties
    const int32_t props = WordAt(good, first + 36);
    struct TCase {
        int64_t Pos;
        int32_t Value;
        const char* Message;
    };
    // One word is damaged per case. The huge counts and lengths would ask for enormous allocations
    // if they were believed before being compared with the bytes present.
    const TCase cases[] = {
        {chain, chain, "invalid binary gcode file"},              // chain to itself
        {40 + 4 * BGCX_MODELINFO, 1 << 30, "invalid binary gcode file"}, // outside the stream
        {40 + 4 * BGCX_MODELINFO, -76, "invalid binary gcode file"},
        {first + 40, 0x7FFFFFFF, "invalid binary gcode file"},     // property count
        {props, 1 << 30, "invalid binary gcode file"},              // property text length
        {regions + 8, -1, "invalid region name entry"},
        {regions + 4, 1 << 30, "invalid region name entry"},
        {40 + 4 * BGCX_REGIONCOUNT, 0x7FFFFFFF, "invalid region name entry"},
        {times, 0x3602DE1D, "invalid layer time table!"},
        {times + 4, 0x7FFFFFFF, "invalid layer time table!"},
        {40 + 4 * BGCX_LAYERTIMES, 1 << 30, "invalid layer time table!"},
        {40 + 4 * BGCX_EXTRUDERTABLE, 1 << 30, "invalid binary gcode file"},
    };
    for (const TCase& c : cases) {
        auto d = Copy(good);
        PutWord(*d, c.Pos, c.Value);
        EXPECT_EQ(MessageOf(*d), c.Message) << c.Pos << " " << c.Value;
        // The file class passes the parser's exception on with the same text.
        EXPECT_EQ(BGCMessageOf(*d), c.Message) << c.Pos << " " << c.Value;
    }
    // A chain through both records back to the first.
    auto loop = Copy(good);
    const int32_t second = WordAt(good, chain);
    // A link of zero ends the chain, so this confirms that there is a second record to bend back.
    ASSERT_NE(second, 0);
    PutWord(*loop, second, chain);
    EXPECT_EQ(MessageOf(*loop), "invalid binary gcode file");
}

// A file without the extended header: no tables, records where offset 24
// says.
TEST(BGCFile, FileWithoutExtendedHeader)
{
    TMemoryStream s;
    // Both record counts are 3, and the seventh word, at offset 24, places the records at 48,
    // behind eight filler bytes.
    const int32_t header[10] = {BGC_MAGIC, 2, 3, 3, 1, 0, 48, 1000, 1000, 0};
    s.WriteBuffer(header, 40);
    s.WriteBuffer("\0\0\0\0\0\0\0\0", 8); // skipped
    const TBinaryGCode_Record r[3] = {BinaryGCodeRecord(BGC_EXTRUDER, 0, 0, 0, 2, 0),
                                      BinaryGCodeRecord(BGC_MOVE, 0, 0, 0, 100, 1),
                                      BinaryGCodeRecord(0x21, 0, 0, 0, 0, 0)};
    s.WriteBuffer(r, sizeof r);
    s.SetPosition(0);
    TGCode_BinaryParser p(&s);
    EXPECT_EQ(p.GetRegionNameCount(), 0);
    EXPECT_EQ(p.GetModelInfoCount(), 0);
    EXPECT_EQ(p.GetLayerTimeCount(), 0);
    EXPECT_EQ(p.GetProgress(), 0);
    EXPECT_EQ(p.Next(), BGC_EXTRUDER);
    EXPECT_EQ(p.ActiveExtruder, 2);
    EXPECT_TRUE(p.TestExtruderChanged());
    EXPECT_EQ(p.Next(), BGC_MOVE);
    // A code the writer does not produce in the fixture is still returned, not treated as damage.
    EXPECT_EQ(p.Next(), 0x21);
    EXPECT_EQ(p.Next(), 0);
    EXPECT_EQ(p.GetProgress(), 100);
}

TEST(BGCFile, LayerRecordRepeatingTheIndexChangesNothing)
{
    TMemoryStream s;
    {
        TGCodeHandler_Bin h(&s, false);
        h.SetLayer(3, 0.9f);
        // The writer stores this record too; it is the parser that ignores it, because the index
        // is still 3.
        h.SetLayer(3, 1.2f);
    }
    s.SetPosition(0);
    TGCode_BinaryParser p(&s);
    p.Next();
    EXPECT_TRUE(p.TestLayerChanged());
    EXPECT_FLOAT_EQ(p.LayerValue, 0.9f);
    p.Next();
    EXPECT_FALSE(p.TestLayerChanged());
    // The 1.2 of the second record is dropped with it, so the value stays 0.9.
    EXPECT_FLOAT_EQ(p.LayerValue, 0.9f);
}

TEST(BGCFile, MovesBecomePathLayers)
{
    TMemoryStream s;
    WriteFixture(s);
    TQGS_BGCFile f(Copy(s).release(), true, nullptr);
    EXPECT_EQ(f.GetTypeNumber(), 29);
    ASSERT_EQ(f.GetLayerCount(), 2);
    EXPECT_FLOAT_EQ(f.GetLayerZ(0), 0.3f);
    EXPECT_FLOAT_EQ(f.GetLayerZ(1), 0.6f);
    // Layer 0: start point (new height), two drawn moves, the travel of
    // region 0 adds nothing.
    TQGS_Slice a;
    f.LoadLayer(0, a, false, nullptr, nullptr);
    ASSERT_EQ(a.GetHatchCount(), 2);
    EXPECT_FLOAT_EQ(a.GetHatch(0)->X1, 0.0f);
    EXPECT_FLOAT_EQ(a.GetHatch(0)->X2, 10.0f);
    EXPECT_FLOAT_EQ(a.GetHatch(1)->Y2, 10.0f);
    // Layer 0 has its start point and two drawn ones, layer 1 its start point and one drawn.
    EXPECT_EQ(f.GetPathPointCount(), 3 + 2);
    // Layer 1: the z move starts it at (0, 10), the drawn move to (0, 0).
    TQGS_Slice b;
    f.LoadLayer(1, b, false, nullptr, nullptr);
    ASSERT_EQ(b.GetHatchCount(), 1);
    EXPECT_FLOAT_EQ(b.GetHatch(0)->X1, 0.0f);
    EXPECT_FLOAT_EQ(b.GetHatch(0)->Y1, 10.0f);
    EXPECT_FLOAT_EQ(b.GetHatch(0)->Y2, 0.0f);
    TOutbox box;
    f.GetOutbox(box);
    EXPECT_FLOAT_EQ(box.Max.x, 10.0f);
    EXPECT_FLOAT_EQ(box.Max.z, 0.6f);
    // Two layers have the indices 0 and 1.
    EXPECT_THROW(f.GetLayerZ(2), Exception);
}

TEST(BGCFile, HeightWithoutLayerKeyFails)
{
    TMemoryStream s;
    {
        TGCodeHandler_Bin h(&s, false);
        h.MoveTo(1, 1, 3000000.0f, 100);
    }
    // The parser just reports the move, whatever its height. The file class has to sort moves into
    // layers by height and gives up on this one.
    EXPECT_EQ(MessageOf(s), "");
    EXPECT_EQ(BGCMessageOf(s), "invalid binary gcode file");
}

TEST(BGCFile, RegionColors)
{
    // Regions 1 to 10 have entries of their own; 11, 0 and -1 check that numbers on either side
    // share one fallback colour.
    const std::pair<int32_t, uint32_t> cases[] = {{1, 0x800000}, {2, 0x008000}, {3, 0xC0C000}, {4, 0x5858BD},
                                                  {5, 0x00C000}, {6, 0xBD5899}, {7, 0xD4008F}, {8, 0xAE0086},
                                                  {9, 0xA9006E}, {10, 0x808080}, {11, 0x0000FF}, {0, 0x0000FF},
                                                  {-1, 0x0000FF}};
    for (const auto& [region, color] : cases) {
        EXPECT_EQ(GetRegionColor(region), color) << region;
    }
}

TEST(BGCFile, SaveReplacesTheFactorsAndKeepsTheRest)
{
    TMemoryStream s;
    // Created with new so that its destruction can be timed and the stream size compared before
    // and after.
    auto* h = new TGCodeHandler_Bin(&s, false);
    h->MoveTo(1, 2, 3, 4);
    h->EndOutput();
    TMemoryStream out;
    h->SaveToStream(out, 1.25f, 0.5f);
    // Saving reads the source stream but must leave its position at the end.
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    const int64_t size = s.GetSize();
    delete h; // already complete: nothing appended
    EXPECT_EQ(s.GetSize(), size);
    ASSERT_EQ(out.GetSize(), s.GetSize());
    // The factors are stored in thousandths: 1.25 becomes 1250 and 0.5 becomes 500.
    EXPECT_EQ(WordAt(out, 28), 1250);
    EXPECT_EQ(WordAt(out, 32), 500);
    // Compares from offset 36, the first byte after the two factors.
    EXPECT_EQ(std::memcmp(out.Memory() + 36, s.Memory() + 36, static_cast<size_t>(size - 36)), 0);

    const std::string name = GetTempDirectory() + "bgc_save_test.bgc";
    {
        TMemoryStream t;
        TGCodeHandler_Bin w(&t, false);
        w.MoveTo(1, 2, 3, 4);
        w.EndOutput();
        w.SaveToFile(name, 1.0f, 1.0f);
    }
    auto f = TQGS_BGCFile::CreateFromFile(name);
    EXPECT_EQ(f->GetLayerCount(), 1);
    // The file object goes first, so that the file is closed before it is deleted.
    f.reset();
    UniCodeDeleteFile(name);
}

TEST(BGCFile, ProgramRegistersTheClass)
{
    // Registration has to come before the lookup, which otherwise may find no class.
    RegisterSliceFormatClasses();
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(SLICEFILE_TYPE_BGC);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ClassName, "TQGS_BGCFile");
    TMemoryStream s;
    WriteFixture(s);
    auto f = c->Create(Copy(s).release(), true, nullptr);
    EXPECT_EQ(f->GetLayerCount(), 2);
}

namespace {

// A filter that writes two square layers.
class TTwoLayerFilter : public TQGS_SliceFilter {
public:
    using TQGS_SliceFilter::TQGS_SliceFilter;
    // Each layer goes through BeginLayer, WriteSlice and NextLayer in that order. Layer i holds a
    // single hatch from x = 0 to x = 5 + i at height 0.1 * (i + 1), so the second ends at 6.
    void FilterOperation1() override
    {
        for (int32_t i = 0; i < 2; ++i) {
            Writer()->BeginLayer(0.1f * float(i + 1));
            TQGS_Slice s;
            s.AddHatch(nullptr, 0, 0, 5.0f + float(i), 0);
            Writer()->WriteSlice(s);
            Writer()->NextLayer();
        }
    }
    void FilterOperation2() override {}
    void FilterOperation3() override {}
};

} // namespace

TEST(SliceFilter, FinishHandsTheTemporaryFileToAUSFFile)
{
    TObject source;
    auto filter = std::make_unique<TTwoLayerFilter>(&source, 2, 7);
    EXPECT_EQ(filter->GetSource(), &source);
    EXPECT_EQ(filter->GetParameter(), 7);
    ASSERT_NE(filter->GetTempStream(), nullptr);
    // The name is taken now because the filter has no temporary stream after Finish.
    const std::string temp = filter->GetTempStream()->TempFileName();
    EXPECT_TRUE(UniCodeFileExists(temp));
    filter->FilterOperation1();
    std::unique_ptr<TQGS_USFFile> usf = filter->Finish();
    EXPECT_EQ(filter->GetTempStream(), nullptr);
    // The file has been handed over, so a second Finish has nothing to give and throws.
    EXPECT_THROW(filter->Finish(), Exception);
    filter.reset();
    EXPECT_TRUE(UniCodeFileExists(temp)); // the USF file owns it now
    ASSERT_EQ(usf->GetLayerCount(), 2);
    EXPECT_NEAR(usf->GetLayerZ(1), 0.2f, 1e-6);
    TQGS_Slice s;
    usf->LoadLayer(1, s, false, nullptr, nullptr);
    ASSERT_EQ(s.GetHatchCount(), 1);
    EXPECT_NEAR(s.GetHatch(0)->X2, 6.0f, 1e-3);
    // Destroying the USF file removes the temporary file from disk.
    usf.reset();
    EXPECT_FALSE(UniCodeFileExists(temp));

    // A filter destroyed without Finish removes its file too.
    auto unfinished = std::make_unique<TTwoLayerFilter>(nullptr, 1, 0);
    const std::string temp2 = unfinished->GetTempStream()->TempFileName();
    unfinished.reset();
    EXPECT_FALSE(UniCodeFileExists(temp2));
}

// Extruder 2 deposits like 1; a travel of region 0 at the height adds no
// point, so the next depositing move is drawn from the last added one; with
// no extruder active nothing is drawn.
TEST(BGCFile, ActiveExtruderAndTravelsDecideWhatIsDrawn)
{
    TMemoryStream s;
    {
        TGCodeHandler_Bin h(&s, false);
        h.SetRegion(1);
        h.MoveTo(0, 0, 1, 100);
        // Choosing the extruder writes no record by itself. The record written by SetExtrusion
        // names extruder 2, which is why two Next calls are enough below.
        h.SetExtruder(2);
        h.SetExtrusion(true);
        h.MoveTo(5, 0, 1, 100);
        h.SetRegion(0);
        h.MoveTo(50, 50, 1, 100);
        h.SetRegion(1);
        h.MoveTo(5, 5, 1, 100);
        h.SetExtrusion(false);
        h.MoveTo(0, 5, 1, 100);
    }
    s.SetPosition(0);
    {
        TGCode_BinaryParser p(&s);
        p.Next();
        p.Next();
        EXPECT_EQ(p.ActiveExtruder, 2);
    }
    TQGS_BGCFile f(Copy(s).release(), true, nullptr);
    ASSERT_EQ(f.GetLayerCount(), 1);
    TQGS_Slice sl;
    f.LoadLayer(0, sl, false, nullptr, nullptr);
    ASSERT_EQ(sl.GetHatchCount(), 2);
    // The second hatch runs from (5, 0) to (5, 5); the trip to (50, 50) left no trace.
    EXPECT_FLOAT_EQ(sl.GetHatch(1)->X1, 5.0f);
    EXPECT_FLOAT_EQ(sl.GetHatch(1)->Y1, 0.0f);
    EXPECT_FLOAT_EQ(sl.GetHatch(1)->Y2, 5.0f);
    // The points are (0, 0), (5, 0), (5, 5) and (0, 5). The last is a travel, but its region is 1,
    // so it is kept as a point and not drawn.
    EXPECT_EQ(f.GetPathPointCount(), 4);

    // Reset starts the output over: the provisional header only, position
    // and time 0; completed afterwards it reads as the records since.
    TMemoryStream r;
    {
        TGCodeHandler_Bin h(&r, false);
        h.MoveTo(3, 4, 5, 60);
        h.SetLayer(7, 1.0f);
        // The move and layer 7 are forgotten, so the layer count read back below is 0 and not 8.
        h.Reset();
        EXPECT_EQ(r.GetSize(), 236);
        EXPECT_EQ(h.GetRecordCount(), 0);
        EXPECT_FLOAT_EQ(h.CurrentX, 0.0f);
        EXPECT_FLOAT_EQ(h.TotalTime, 0.0f);
        h.MoveTo(0, 0, 2, 60);
    }
    r.SetPosition(0);
    TGCode_BinaryParser p(&r);
    EXPECT_EQ(p.RecordCount, 1);
    EXPECT_EQ(p.LayerCount, 0);
    EXPECT_EQ(p.Next(), BGC_MOVE);
    EXPECT_FLOAT_EQ(p.Z, 2.0f);
}

// Three heights in runs of every length, so that layers grow across many
// blocks of points and change in the middle of one; each layer's chain is
// its moves in file order, the first after a change of height a travel.
TEST(BGCFile, LayersKeepTheirMovesAcrossManyPointBlocks)
{
    const float heights[3] = {0.3f, 0.6f, 0.9f};
    // The first record switches extruder 1 on; without it none of the moves would be drawn.
    std::vector<TBinaryGCode_Record> records{BinaryGCodeRecord(BGC_EXTRUDER, 0, 0, 0, 1, 0)};
    struct TPoint {
        float X, Y;
        uint8_t Drawn;
    };
    std::vector<TPoint> expected[3];
    uint32_t seed = 12345;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same sequence on
    // each run.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int32_t moves = 0;
    // The limit is checked between runs and a run has 1 to 9000 moves, so the total can pass 40000
    // but stays below 49000.
    for (int32_t run = 0; moves < 40000; ++run) {
        const int32_t layer = run % 3;
        const int32_t length = 1 + static_cast<int32_t>(next() % 9000);
        for (int32_t i = 0; i < length; ++i, ++moves) {
            // x is the number of the move, so a lost or swapped point shows at once; numbers of
            // this size are exact in a float.
            const auto x = static_cast<float>(moves), y = static_cast<float>(next() % 1000);
            int32_t bits[3];
            // The record holds integers, so the coordinates go in as the bit patterns of their
            // floats.
            std::memcpy(&bits[0], &x, 4);
            std::memcpy(&bits[1], &y, 4);
            std::memcpy(&bits[2], &heights[layer], 4);
            records.push_back(BinaryGCodeRecord(BGC_MOVE, bits[0], bits[1], bits[2], 1000, 1));
            // Each run changes the height, so its first move is expected as a travel even when the
            // layer already has points.
            expected[layer].push_back(TPoint{x, y, static_cast<uint8_t>(i == 0 ? 0 : 1)});
        }
    }
    TMemoryStream s;
    const auto count = static_cast<int32_t>(records.size());
    // This short header has no tables, and the records follow directly at offset 40.
    const int32_t header[10] = {BGC_MAGIC, 2, count, count, 3, 0, 40, 1000, 1000, 0};
    s.WriteBuffer(header, 40);
    s.WriteBuffer(records.data(), static_cast<int64_t>(records.size() * sizeof(TBinaryGCode_Record)));
    s.SetPosition(0);
    TProgressHandler progress;
    progress.PushInterval(100);
    TQGS_BGCFile f(Copy(s).release(), true, &progress);
    EXPECT_EQ(progress.GetPercent(), 100);
    EXPECT_EQ(f.GetPathPointCount(), moves);
    ASSERT_EQ(f.GetLayerCount(), 3);
    for (int32_t l = 0; l < 3; ++l) {
        const TGCodePathLayer* layer = f.GetPathLayer(l);
        // An exact comparison: the layer must keep the height as read, not a rounded key.
        EXPECT_EQ(layer->Z, heights[l]);
        size_t k = 0;
        for (const TGCodePathPoint* p = layer->First; p != nullptr; p = p->Next, ++k) {
            // Stops the test before the expected list is read past its end, should the chain be
            // too long.
            ASSERT_LT(k, expected[l].size()) << "layer " << l;
            // Packed fields, read as values.
            const float x = p->X, y = p->Y;
            const uint8_t drawn = p->Drawn;
            ASSERT_EQ(x, expected[l][k].X) << "layer " << l << " point " << k;
            ASSERT_EQ(y, expected[l][k].Y) << "layer " << l << " point " << k;
            ASSERT_EQ(drawn, expected[l][k].Drawn) << "layer " << l << " point " << k;
        }
        // A chain that ends too early passes the loop and is caught here.
        EXPECT_EQ(k, expected[l].size()) << "layer " << l;
        const float lastX = layer->Last->X;
        EXPECT_EQ(lastX, expected[l].back().X);
    }
    TOutbox box;
    f.GetOutbox(box);
    EXPECT_EQ(box.Min.x, 0.0f);
    // The last move has the largest x, its own number, moves - 1.
    EXPECT_EQ(box.Max.x, static_cast<float>(moves - 1));
    EXPECT_EQ(box.Max.z, 0.9f);
}
