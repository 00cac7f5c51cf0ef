/*
 * Turns a binary G-code stream into layered paths, and builds the single records and model
 * information such a stream holds. The parser's constructor reads the header and tables, wherever
 * they lie, and then puts the stream at the first record. From there Next takes records out of a
 * read-ahead block and hands them to Apply or ApplyMove, which scale the raw integers into public
 * state fields and raise change flags that stay set until a Test method clears them. TQGS_BGCFile
 * drives that loop to its end and keeps only path points. Nothing else may move the stream between
 * calls of Next.
 */
#include "slice/formats/Unit_QGS_BGCFile.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"

namespace {

// Shared by the header, the extruder table, the model information and a refused path point; region
// names and layer times have messages of their own.
const char* const InvalidFile = "invalid binary gcode file";

// Index counts 4-byte words, so index 3 reads bytes 12 to 15. The bytes are copied because a byte
// buffer need not be aligned for an int32_t.
int32_t Word(const uint8_t* P, int32_t Index)
{
    int32_t v;
    std::memcpy(&v, P + 4 * Index, 4);
    return v;
}

// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0, not
// 1065353216.0.
float SingleOf(int32_t Bits)
{
    float f;
    std::memcpy(&f, &Bits, 4);
    return f;
}

// Records are read ahead in blocks of about 64 KiB.
constexpr size_t ReadAheadRecords = 2979;

} // namespace

// The sum can run over the struct's bytes because the record is packed and has no padding. It
// starts at byte 1 to leave out the check byte itself and keeps the low eight bits: code 0x20 with
// A = -1 and the rest zero sums to 32 + 4 * 255 = 1052, which gives 0x1C.
TBinaryGCode_Record BinaryGCodeRecord(uint8_t Code, int32_t A, int32_t B, int32_t C, int32_t D, int32_t E)
{
    TBinaryGCode_Record r{0, Code, A, B, C, D, E};
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    uint32_t sum = 0;
    for (int i = 1; i < BGC_RECORD_SIZE; ++i) {
        sum += p[i];
    }
    r.Check = static_cast<uint8_t>(sum & 0xFF);
    return r;
}

// ---- model information -----------------------------------------------------------

TBinaryGCode_ModelInfoObject::TBinaryGCode_ModelInfoObject(int32_t AId, const TOutbox& ABox, int32_t AValue)
    : Id(AId), Value(AValue), Box(ABox)
{
}

// Words 0 to 10 hold the next position, value, id, six box floats, table position and property
// count; the rest of the record is read but not used. The stream stays where the last read ended,
// so a caller must set the position before reading on.
std::unique_ptr<TBinaryGCode_ModelInfoObject> TBinaryGCode_ModelInfoObject::CreateFromStream(TStream& AStream)
{
    uint8_t rec[BGC_MODELINFO_SIZE];
    AStream.ReadBuffer(rec, BGC_MODELINFO_SIZE);
    TOutbox box{};
    box.Min = {SingleOf(Word(rec, 3)), SingleOf(Word(rec, 4)), SingleOf(Word(rec, 5)), 0.0f};
    box.Max = {SingleOf(Word(rec, 6)), SingleOf(Word(rec, 7)), SingleOf(Word(rec, 8)), 0.0f};
    auto obj = std::make_unique<TBinaryGCode_ModelInfoObject>(Word(rec, 2), box, Word(rec, 1));
    obj->NextPosition = Word(rec, 0);
    const int64_t table = Word(rec, 9);
    const int64_t count = Word(rec, 10);
    const int64_t size = AStream.GetSize();
    // The table's end is computed in 64 bits, so a large count cannot wrap round and pass the
    // test.
    if (count < 0 || table < 0 || (count > 0 && table + 20 * count > size)) {
        throw Exception(InvalidFile);
    }
    std::string text;
    for (int64_t i = 0; i < count; ++i) {
        // Each entry is sought anew because reading the previous text has moved the stream away
        // from the table.
        AStream.SetPosition(table + 20 * i);
        uint8_t e[20];
        AStream.ReadBuffer(e, 20);
        const int64_t len = Word(e, 0);
        const int64_t pos = Word(e, 1);
        if (len > 0) {
            if (pos < 0 || pos + len > size) {
                throw Exception(InvalidFile);
            }
            text.resize(static_cast<size_t>(len));
            AStream.SetPosition(pos);
            AStream.ReadBuffer(text.data(), len);
            obj->Properties.SetValue(Word(e, 2), text);
        }
    }
    return obj;
}

// Positions are computed before the data is written. With start 1000 and two properties the table
// lies at 1076 and the texts begin at 1076 + 2 * 20 = 1116; a first text of 5 bytes puts the
// second at 1121. Passing the returned position as the next call's APreviousPosition builds a
// chain whose head is the record written last.
int64_t TBinaryGCode_ModelInfoObject::WriteToStream(TStream& AStream, int32_t APreviousPosition) const
{
    const int64_t start = AStream.GetPosition();
    const int32_t count = Properties.Count();
    int32_t rec[BGC_MODELINFO_SIZE / 4] = {};
    rec[0] = APreviousPosition;
    rec[1] = Value;
    rec[2] = Id;
    const float corners[6] = {Box.Min.x, Box.Min.y, Box.Min.z, Box.Max.x, Box.Max.y, Box.Max.z};
    std::memcpy(&rec[3], corners, sizeof corners);
    rec[9] = static_cast<int32_t>(start + BGC_MODELINFO_SIZE);
    rec[10] = count;
    AStream.WriteBuffer(rec, BGC_MODELINFO_SIZE);
    int64_t textPos = start + BGC_MODELINFO_SIZE + 20 * int64_t(count);
    for (auto n = Properties.First(); n != nullptr; n = Properties.Next(n)) {
        const int32_t e[5] = {static_cast<int32_t>(n->Element.Value.size()), static_cast<int32_t>(textPos),
                              n->Element.Key, 0, 0};
        AStream.WriteBuffer(e, 20);
        textPos += static_cast<int64_t>(n->Element.Value.size());
    }
    // The texts must follow in the same tree order as the table entries, since the entries already
    // hold their positions.
    for (auto n = Properties.First(); n != nullptr; n = Properties.Next(n)) {
        AStream.WriteString(n->Element.Value);
    }
    return start;
}

void TBinaryGCode_ModelInfoObject::SetProperty(int32_t AKey, const std::string& AText)
{
    if (!AText.empty()) {
        Properties.SetValue(AKey, AText);
    }
}

std::string TBinaryGCode_ModelInfoObject::GetProperty(int32_t AKey) const
{
    std::string s;
    Properties.TryGetValue(AKey, s);
    return s;
}

// ---- break points ---------------------------------------------------------------

std::unique_ptr<TBinaryGCode_BreakPoint> TBinaryGCode_BreakPoint::CreateFromPacked(int32_t AValue)
{
    // Bits 0 to 19 are the index and bits 20 to 27 the kind, so 0x00300005 gives index 5 and kind
    // 3. The top four bits are dropped. Working unsigned keeps the shift free of sign bits.
    const auto v = static_cast<uint32_t>(AValue);
    return std::make_unique<TBinaryGCode_BreakPoint>(static_cast<int32_t>(v & 0xFFFFF),
                                                     static_cast<uint8_t>((v >> 20) & 0xFF));
}

int32_t TBinaryGCode_BreakPoint::Pack() const
{
    // A larger index would spill into the kind bits. The answer 0 is also what index 0 with kind 0
    // packs to, so it does not by itself tell a refusal.
    if (Index < 0 || Index > 0xFFFFF) {
        return 0;
    }
    return static_cast<int32_t>((static_cast<uint32_t>(Kind) << 20) | static_cast<uint32_t>(Index));
}

// ---- parser -------------------------------------------------------------------

TGCode_BinaryParser::TGCode_BinaryParser(TStream* AStream) : FStream(AStream)
{
    // Both values must be set before any table is read, as CheckRange measures against them.
    FStart = FStream->GetPosition();
    FSize = FStream->GetSize();
    uint8_t h[BGC_HEADER_SIZE + BGC_EXTHEADER_SIZE] = {};
    FStream->ReadBuffer(h, BGC_HEADER_SIZE);
    std::memcpy(Header, h, BGC_HEADER_SIZE);
    // Without the extended header ExtHeader stays all zero, so every table below is skipped and
    // the total time is 0.
    if (Header[BGCH_EXTENDED] != 0) {
        FStream->ReadBuffer(h + BGC_HEADER_SIZE, BGC_EXTHEADER_SIZE);
        std::memcpy(ExtHeader, h + BGC_HEADER_SIZE, BGC_EXTHEADER_SIZE);
    }
    Flags = ExtHeader[BGCX_FLAGS] & 0xF;
    // The record count is stored twice and both copies must agree; at least one record is
    // required, while zero layers are accepted. This runs before any table position is used.
    if (Header[BGCH_MAGIC] != BGC_MAGIC || Header[BGCH_VERSION] != BGC_VERSION ||
        Header[BGCH_RECORDS] != Header[BGCH_RECORDS2] || Header[BGCH_RECORDS] < 1 || Header[BGCH_LAYERS] < 0) {
        throw Exception(InvalidFile);
    }
    RecordCount = Header[BGCH_RECORDS];
    LayerCount = Header[BGCH_LAYERS];
    TotalTime = static_cast<float>(ExtHeader[BGCX_TOTALTIME]);
    HeaderSingle = SingleOf(ExtHeader[BGCX_HEADERSINGLE]);
    Factor1 = 1.0f;
    Factor2 = 1.0f;
    if (ExtHeader[BGCX_EXTRUDERTABLE] != 0) {
        ReadExtruderTable(ExtHeader[BGCX_EXTRUDERTABLE]);
    }
    if (ExtHeader[BGCX_REGIONCOUNT] != 0 && ExtHeader[BGCX_REGIONTABLE] != 0) {
        ReadRegionNames(ExtHeader[BGCX_REGIONCOUNT], ExtHeader[BGCX_REGIONTABLE]);
    }
    if (ExtHeader[BGCX_MODELINFO] != 0) {
        ReadModelInfos(ExtHeader[BGCX_MODELINFO]);
    }
    if (ExtHeader[BGCX_LAYERTIMES] > 0) {
        ReadLayerTimes(ExtHeader[BGCX_LAYERTIMES]);
    }
    // The tables have moved the stream, so the position is set again in either case. Without a
    // stored start the records follow the headers directly, at byte 40, or at 40 + 196 = 236 with
    // the extended header.
    if (Header[BGCH_RECORDSTART] != 0) {
        FStream->SetPosition(FStart + Header[BGCH_RECORDSTART]);
    } else {
        FStream->SetPosition(FStart + BGC_HEADER_SIZE + (Header[BGCH_EXTENDED] != 0 ? BGC_EXTHEADER_SIZE : 0));
    }
}

TGCode_BinaryParser::~TGCode_BinaryParser() = default;

// Works in 64 bits, so a 32-bit count times an entry size cannot overflow. A table that ends
// exactly at the stream's end passes, and so does an empty one there.
void TGCode_BinaryParser::CheckRange(int64_t APos, int64_t Count, int64_t ASize, const char* Message) const
{
    if (APos < 0 || Count < 0 || FStart + APos + Count * ASize > FSize) {
        throw Exception(Message);
    }
}

// A 20-byte head, whose first word is the count, is followed by 28-byte entries. These are read in
// sequence without seeking, so each pass must consume the full 28 bytes, even for an entry it
// ignores.
void TGCode_BinaryParser::ReadExtruderTable(int32_t APos)
{
    CheckRange(APos, 1, 20, InvalidFile);
    FStream->SetPosition(FStart + APos);
    uint8_t head[20];
    FStream->ReadBuffer(head, 20);
    const int32_t count = Word(head, 0);
    CheckRange(int64_t(APos) + 20, count, 28, InvalidFile);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t e[28];
        FStream->ReadBuffer(e, 28);
        const int32_t type = Word(e, 0);
        // Types 1 to 3 map to Extruders[0] to [2]; other types are passed over, and a repeated
        // type overwrites the earlier entry. Offsets are stored in thousandths, so 2500 becomes
        // 2.5, and Value in millionths.
        if (type >= 1 && type <= 3) {
            TBinaryGCode_Extruder& x = Extruders[type - 1];
            x.OffsetX = static_cast<float>(Word(e, 1) * 0.001);
            x.OffsetY = static_cast<float>(Word(e, 2) * 0.001);
            x.OffsetZ = static_cast<float>(Word(e, 3) * 0.001);
            x.Value = static_cast<float>(Word(e, 4) * 0.000001);
            x.Parameter = Word(e, 5);
        }
    }
}

// Each 12-byte entry holds id, text position and length. The texts lie elsewhere, so the loop
// seeks to the entry and then to its text.
void TGCode_BinaryParser::ReadRegionNames(int32_t ACount, int32_t APos)
{
    CheckRange(APos, ACount, 12, "invalid region name entry");
    std::string name;
    for (int32_t i = 0; i < ACount; ++i) {
        FStream->SetPosition(FStart + APos + 12 * int64_t(i));
        uint8_t e[12];
        FStream->ReadBuffer(e, 12);
        const int32_t id = Word(e, 0);
        const int32_t pos = Word(e, 1);
        int32_t len = Word(e, 2);
        if (len < 0) {
            throw Exception("invalid region name entry");
        }
        // A negative length has to be refused before this, as the minimum would let it through. A
        // length of 50 is cut to 32, and only those 32 bytes must lie within the stream.
        len = std::min(len, BGC_MAX_REGIONNAME);
        CheckRange(pos, len, 1, "invalid region name entry");
        name.resize(static_cast<size_t>(len));
        FStream->SetPosition(FStart + pos);
        FStream->ReadBuffer(name.data(), len);
        FRegionNames.SetValue(id, name);
    }
}

// Follows NextPosition until it is 0. FModelInfos keeps the order of the chain, and FindModelInfo
// relies on that order when ids repeat.
void TGCode_BinaryParser::ReadModelInfos(int32_t APos)
{
    // Each record may be met once: a chain that returns to a record already
    // read would never end.
    std::set<int64_t> seen;
    int64_t pos = APos;
    while (pos != 0) {
        CheckRange(pos, 1, BGC_MODELINFO_SIZE, InvalidFile);
        if (!seen.insert(pos).second) {
            throw Exception(InvalidFile);
        }
        FStream->SetPosition(FStart + pos);
        FModelInfos.push_back(TBinaryGCode_ModelInfoObject::CreateFromStream(*FStream));
        pos = FModelInfos.back()->NextPosition;
    }
}

// A 32-byte head with magic word and count stands before the 8-byte entries.
void TGCode_BinaryParser::ReadLayerTimes(int32_t APos)
{
    CheckRange(APos, 1, 32, "invalid layer time table!");
    FStream->SetPosition(FStart + APos);
    uint8_t head[32];
    FStream->ReadBuffer(head, 32);
    if (Word(head, 0) != BGC_LAYERTIME_MAGIC) {
        throw Exception("invalid layer time table!");
    }
    const int32_t count = Word(head, 1);
    // A count below 1 is no error and leaves the table empty. The entries are read straight into
    // the vector, which works because the struct is packed to the 8 bytes of the file's entry.
    if (count >= 1) {
        CheckRange(int64_t(APos) + 32, count, 8, "invalid layer time table!");
        FLayerTimes.resize(static_cast<size_t>(count));
        FStream->ReadBuffer(FLayerTimes.data(), int64_t(count) * 8);
    }
}

// Called when less than a whole record is left unread. The remaining bytes, at most 21, move to
// the front and the new block is read behind them, so a record split by a short read is joined
// again. FLastRecord would point at overwritten bytes after this, which is why Next copies the
// last record first.
void TGCode_BinaryParser::FetchRecords()
{
    {
        const size_t tail = FReadFill - FReadPos;
        if (FReadAhead.empty()) {
            FReadAhead.resize(ReadAheadRecords * BGC_RECORD_SIZE);
        }
        std::memmove(FReadAhead.data(), FReadAhead.data() + FReadPos, tail);
        // The request stops at the last record, so data behind the records is not taken in. At
        // least one record is still due here and the tail is shorter than a record, so the
        // subtraction stays above zero.
        const size_t wanted = std::min(static_cast<size_t>(RecordCount - NextRecord) * BGC_RECORD_SIZE - tail,
                                       FReadAhead.size() - tail);
        const int32_t n = FStream->Read(FReadAhead.data() + tail, static_cast<int32_t>(wanted));
        FReadPos = 0;
        FReadFill = tail + static_cast<size_t>(std::max(n, 0));
        // A short read is accepted as long as it completes one record; the next call goes on from
        // there.
        if (FReadFill < BGC_RECORD_SIZE) {
            throw EReadError("Stream read error");
        }
    }
}

int32_t TGCode_BinaryParser::Apply(const uint8_t* ARecord)
{
    // The five integers start at byte 2, after check byte and code, and are therefore not aligned;
    // they are copied, not read through a pointer.
    const auto field = [ARecord](int32_t AIndex) {
        int32_t v;
        std::memcpy(&v, ARecord + 2 + 4 * AIndex, 4);
        return v;
    };
    const struct {
        uint8_t Code;
        int32_t A, B, C, D, E;
    } r{ARecord[1], field(0), field(1), field(2), field(3), field(4)};
    switch (r.Code) {
    case BGC_MOVE:
        return ApplyMove(ARecord);
    case BGC_EXTRUDER: {
        const auto active = static_cast<uint8_t>(r.D & 0xFF);
        if (active != ActiveExtruder) {
            ActiveExtruder = active;
            FExtruderChanged = true;
        }
        const int32_t v[3] = {r.A, r.B, r.C};
        for (int i = 0; i < 3; ++i) {
            // Levels are stored in tenths, so 205 becomes 20.5. A flag is raised only when the
            // value differs from the state, so a repeated record does not report a change.
            const auto level = static_cast<float>(v[i] * 0.1);
            if (level != ExtruderLevels[i]) {
                ExtruderLevels[i] = level;
                FExtruderLevelChanged[i] = true;
            }
        }
        break;
    }
    case BGC_LEVELS: {
        const int32_t v[3] = {r.A, r.B, r.C};
        for (int i = 0; i < 3; ++i) {
            const auto level = static_cast<float>(v[i] * 0.1);
            if (level != Levels[i]) {
                Levels[i] = level;
                FLevelChanged[i] = true;
            }
        }
        // Any nonzero D counts as on, so a change from 1 to 2 is no change of the switch.
        if ((r.D != 0) != SwitchOn || r.E != SwitchLevel) {
            SwitchOn = r.D != 0;
            SwitchLevel = r.E;
            FSwitchChanged = true;
        }
        break;
    }
    case BGC_LAYER:
        // A record that repeats the current index changes nothing, not even LayerValue. A new
        // index takes its value from D in hundredths: 125 becomes 1.25.
        if (r.A != LayerIndex) {
            LayerIndex = r.A;
            LayerValue = static_cast<float>(r.D * 0.01);
            FLayerChanged = true;
        }
        break;
    case BGC_PAIR:
        PairA = r.A;
        PairB = r.B;
        break;
    case BGC_TRIPLE:
        TripleA = r.A;
        TripleB = r.B;
        TripleC = r.C;
        break;
    case BGC_SECONDVALUE:
        // Replaces only the middle value of the last triple; TripleA and TripleC stay.
        TripleB = r.B;
        break;
    case BGC_FACTORS:
        Factor1 = static_cast<float>(r.A * 0.001);
        Factor2 = static_cast<float>(r.B * 0.001);
        break;
    case BGC_VALUE2D:
        Value2D = r.A;
        break;
    case BGC_LAYERTIME:
        LayerTimeValue = static_cast<float>(r.A * 0.01);
        LayerTimeIndex = r.B;
        break;
    case BGC_VALUE2F:
        Value2F = r.A;
        break;
    // Unknown codes leave the state alone, and the caller still gets the code.
    default:
        break;
    }
    return r.Code;
}

int32_t TGCode_BinaryParser::GetProgress() const
{
    if (RecordCount <= 0) {
        return 0;
    }
    // The product is made in 64 bits because NextRecord * 100 exceeds an int32_t from 21474837
    // records on. The result is rounded down: 1 of 3 gives 33, and 100 appears only when the last
    // record is read.
    return static_cast<int32_t>(int64_t(NextRecord) * 100 / RecordCount);
}

std::string TGCode_BinaryParser::GetRegionName(int32_t AId) const
{
    std::string s;
    const_cast<TIntStringMapRBTree&>(FRegionNames).TryGetValue(AId, s);
    return s;
}

// The parser keeps ownership, so the pointer is good only as long as the parser lives.
TBinaryGCode_ModelInfoObject* TGCode_BinaryParser::GetModelInfo(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= GetModelInfoCount()) {
        throw EListError("invalid array index");
    }
    return FModelInfos[static_cast<size_t>(AIndex)].get();
}

// Searches in chain order and answers the first match, or null when there is none; the parser
// keeps ownership.
TBinaryGCode_ModelInfoObject* TGCode_BinaryParser::FindModelInfo(int32_t AId) const
{
    for (const auto& m : FModelInfos) {
        if (m->Id == AId) {
            return m.get();
        }
    }
    return nullptr;
}

std::string TGCode_BinaryParser::GetDefaultProperty(int32_t AKey) const
{
    const TBinaryGCode_ModelInfoObject* m = GetDefaultModelInfo();
    return m != nullptr ? m->GetProperty(AKey) : std::string();
}

// AIndex is the row in the table, not a layer number: each row covers FirstLayer to LastLayer.
TBinaryGCode_LayerTime TGCode_BinaryParser::GetLayerTime(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= GetLayerTimeCount()) {
        return TBinaryGCode_LayerTime{};
    }
    return FLayerTimes[static_cast<size_t>(AIndex)];
}

// With red in the low byte 0x5858BD means red 0xBD, green 0x58 and blue 0x58. Regions outside 1 to
// 10, 0 included, get pure red.
uint32_t GetRegionColor(int32_t ARegion)
{
    switch (ARegion) {
    case 1:
        return 0x800000;
    case 2:
        return 0x008000;
    case 3:
        return 0xC0C000;
    case 4:
        return 0x5858BD;
    case 5:
        return 0x00C000;
    case 6:
        return 0xBD5899;
    case 7:
        return 0xD4008F;
    case 8:
        return 0xAE0086;
    case 9:
        return 0xA9006E;
    case 10:
        return 0x808080;
    default:
        return 0x0000FF;
    }
}

// ---- BGC slice file ---------------------------------------------------------------

TQGS_BGCFile::TQGS_BGCFile(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_GCodePathFile(AStream, AOwnsStream, AProgress)
{
    auto parser = std::make_unique<TGCode_BinaryParser>(FStream);
    float currentZ = -1.0f;
    bool extruding = false;
    int32_t lastProgress = -1;
    // The first record index whose progress value is not the last one
    // reported: the division is not made for every record.
    int64_t nextProgress = 0;
    for (;;) {
        const int32_t code = parser->Next();
        if (code == 0) {
            break;
        }
        if (code == BGC_MOVE) {
            // A move leaves its region in the state.
            const int32_t region = parser->Region;
            bool added = true;
            // A new height adds its point with false, whatever the extruder state, and even for
            // region 0. At an unchanged height a move of region 0 adds no point. The start value
            // of -1 makes a first move at height 0 count as a new height.
            if (parser->Z != currentZ) {
                currentZ = parser->Z;
                added = AddPathPoint(false, parser->X, parser->Y, parser->Z);
            } else if (region != 0) {
                added = AddPathPoint(extruding, parser->X, parser->Y, currentZ);
            }
            if (!added) {
                throw Exception(InvalidFile);
            }
        } else if (code == BGC_EXTRUDER) {
            // Takes effect for the moves that follow; points already added keep their state.
            extruding = parser->ActiveExtruder != 0;
        }
        if (AProgress != nullptr && parser->NextRecord >= nextProgress) {
            const int32_t progress = parser->GetProgress();
            if (progress != lastProgress) {
                lastProgress = progress;
                AProgress->SetProgressKeepCaption(lastProgress, "");
            }
            // Rounds up to the first record index that reaches the next percent. With 250 records
            // and progress 0 this is (250 + 99) / 100 = 3, and 3 * 100 / 250 is indeed 1, while
            // index 2 still gives 0.
            nextProgress = parser->RecordCount > 0
                               ? ((static_cast<int64_t>(progress) + 1) * parser->RecordCount + 99) / 100
                               : INT64_MAX;
        }
    }
    // The path points are complete, so the parser's tables and read-ahead block are freed before
    // the layer list is built from them.
    parser.reset();
    BuildLayerList();
}

std::unique_ptr<TQGS_BGCFile> TQGS_BGCFile::CreateFromFile(const std::string& AFileName, TProgressHandler* AProgress)
{
    // The release hands the stream to the new object, and the argument true tells it to own the
    // stream.
    auto s = std::make_unique<TUniCodeFileStream>(AFileName, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQGS_BGCFile>(s.release(), true, AProgress);
}
