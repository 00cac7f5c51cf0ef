/*
 * Turns machine-path commands into a binary stream of fixed-size records behind a header of fixed
 * size. The constructor and Reset write a placeholder header, commands append records through
 * WriteRecord, and EndOutput appends the tables and overwrites the header with counts and table
 * positions. Breakpoints, model infos, region names and the layer time table are gathered in
 * memory until then. SaveToStream copies the stream as it stands, so EndOutput has to run first.
 */
#include "slice/formats/Unit_GCodeHandler_Bin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"

namespace {

// Rounded to the nearest integer (halves to even) and held to the int32
// range, so no value of the callers can make an undefined conversion.
int32_t RoundInt32(double V)
{
    // std::clamp passes a NaN through unchanged, so it is caught first and becomes 0.
    if (std::isnan(V)) {
        return 0;
    }
    return static_cast<int32_t>(PascalRound(std::clamp(V, -2147483648.0, 2147483647.0)));
}

uint16_t RoundUInt16(double V)
{
    return static_cast<uint16_t>(std::clamp(RoundInt32(V), 0, 65535));
}

int16_t ToInt16(int32_t V)
{
    return static_cast<int16_t>(std::clamp(V, -32768, 32767));
}

// The float's bit pattern as an integer, so coordinates fit the int32 fields of a record without
// rounding.
int32_t BitsOf(float F)
{
    int32_t v;
    std::memcpy(&v, &F, 4);
    return v;
}

} // namespace

TGCodeHandler_Bin::TGCodeHandler_Bin(TStream* AStream, bool AOwnsStream)
    : TGCodeHandler(AStream, AOwnsStream), FLayerTimes(static_cast<int32_t>(sizeof(TBinaryGCode_LayerTime)), 128)
{
    WritePlaceholderHeader();
}

void TGCodeHandler_Bin::Reset()
{
    // The base has to empty the stream before the placeholder is written. Region names, model
    // infos, breakpoints and levels are kept.
    TGCodeHandler::Reset();
    FRecordCount = 0;
    FLayerCount = 0;
    FFirstMove = true;
    FExtent.Clear();
    FDepositTime = 0.0f;
    FTravelTime = 0.0f;
    FLayerTimes.Clear();
    FLayerTime = nullptr;
    WritePlaceholderHeader();
}

// Reserves the exact bytes EndOutput later overwrites at position 0, so records can be appended at
// once and their start never moves. The stream must therefore be empty when the handler is
// created. Factors of 1000 stand for 1.0.
void TGCodeHandler_Bin::WritePlaceholderHeader()
{
    int32_t header[BGC_HEADER_SIZE / 4] = {};
    header[BGCH_MAGIC] = BGC_MAGIC;
    header[BGCH_VERSION] = BGC_VERSION;
    header[BGCH_RECORDSTART] = BGC_HEADER_SIZE + BGC_EXTHEADER_SIZE;
    header[BGCH_FACTOR1] = 1000;
    header[BGCH_FACTOR2] = 1000;
    FStream->WriteBuffer(header, BGC_HEADER_SIZE);
    const uint8_t zeros[BGC_EXTHEADER_SIZE] = {};
    FStream->WriteBuffer(zeros, BGC_EXTHEADER_SIZE);
    FCompleted = false;
}

TGCodeHandler_Bin::~TGCodeHandler_Bin()
{
    if (FStream != nullptr && !FCompleted) {
        try {
            EndOutput();
        } catch (const Exception&) {
            // A destructor cannot report it; the caller who wanted the file
            // calls EndOutput and sees the error there.
        }
    }
}

// Counts the record for the header and clears FCompleted, which makes the destructor call
// EndOutput if the caller does not.
void TGCodeHandler_Bin::WriteRecord(uint8_t Code, int32_t A, int32_t B, int32_t C, int32_t D, int32_t E)
{
    const TBinaryGCode_Record r = BinaryGCodeRecord(Code, A, B, C, D, E);
    FStream->WriteBuffer(&r, BGC_RECORD_SIZE);
    ++FRecordCount;
    FCompleted = false;
}

// Writes all three levels each time, in tenths (21.5 becomes 215). The last field is 0 with
// extrusion off, otherwise the extruder number, where anything but 2 or 3 counts as 1.
void TGCodeHandler_Bin::WriteExtruderRecord()
{
    int32_t active = 0;
    if (FExtrusionOn) {
        active = (CurrentExtruder == 2 || CurrentExtruder == 3) ? CurrentExtruder : 1;
    }
    WriteRecord(BGC_EXTRUDER, RoundInt32(10.0 * ExtruderLevels[0]), RoundInt32(10.0 * ExtruderLevels[1]),
                RoundInt32(10.0 * ExtruderLevels[2]), active);
}

void TGCodeHandler_Bin::WriteLevelsRecord()
{
    WriteRecord(BGC_LEVELS, RoundInt32(10.0 * Levels[0]), RoundInt32(10.0 * Levels[1]), RoundInt32(10.0 * Levels[2]),
                FSwitchOn ? 1 : 0, FSwitchLevel);
}

// Both factors share one record, in thousandths, so setting one repeats the other: 1.5 is written
// as 1500.
void TGCodeHandler_Bin::SetFactor1(float AValue)
{
    TGCodeHandler::SetFactor1(AValue);
    WriteRecord(BGC_FACTORS, RoundInt32(1000.0 * Factor1), RoundInt32(1000.0 * Factor2));
}

void TGCodeHandler_Bin::SetFactor2(float AValue)
{
    TGCodeHandler::SetFactor2(AValue);
    WriteRecord(BGC_FACTORS, RoundInt32(1000.0 * Factor1), RoundInt32(1000.0 * Factor2));
}

void TGCodeHandler_Bin::SetExtrusion(bool AOn)
{
    FExtrusionOn = AOn;
    WriteExtruderRecord();
}

void TGCodeHandler_Bin::SetSwitch(bool AOn, int32_t ALevel)
{
    FSwitchOn = AOn;
    // Switching off keeps the last level, which the record still carries beside the 0.
    if (AOn) {
        FSwitchLevel = ALevel;
    }
    WriteLevelsRecord();
}

void TGCodeHandler_Bin::SetLevels(float ALevel1, float ALevel2, float ALevel3)
{
    const float v[3] = {ALevel1, ALevel2, ALevel3};
    for (int i = 0; i < 3; ++i) {
        // A negative level leaves that one as it is; (-1, 5, -1) changes only the second.
        if (v[i] >= 0.0f) {
            Levels[i] = v[i];
        }
    }
    WriteLevelsRecord();
}

void TGCodeHandler_Bin::SetExtruderLevel(int32_t AExtruder, float AValue)
{
    const int i = (AExtruder == 2 || AExtruder == 3) ? AExtruder - 1 : 0;
    ExtruderLevels[i] = AValue;
    WriteExtruderRecord();
}

// Books time and extent, then writes the move. AFeed is per minute, so 30 mm at 1800 takes 30 /
// (1800 / 60) = 1 s. Region 0 counts as travel time, any other as deposit time; a feed not above 0
// adds none.
void TGCodeHandler_Bin::MoveTo(float AX, float AY, float AZ, float AFeed)
{
    const double dx = double(AX) - CurrentX, dy = double(AY) - CurrentY, dz = double(AZ) - CurrentZ;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A skipped move leaves the current position alone, so short steps add up: with a minimum of
    // 0.1, two steps of 0.06 along a line become one move of 0.12. The first move is written
    // whatever its length.
    if (d <= MinimumMoveLength && !FFirstMove) {
        return;
    }
    if (AFeed > 0.0f) {
        const auto t = static_cast<float>(d / (double(AFeed) / 60.0));
        TotalTime += t;
        if (FRegion != 0) {
            FDepositTime += t;
        } else {
            FTravelTime += t;
        }
    }
    if (FRegion != 0) {
        FExtent.AddPoint(nullptr, CurrentX, CurrentY, CurrentZ);
        FExtent.AddPoint(nullptr, AX, AY, AZ);
    }
    CurrentX = AX;
    CurrentY = AY;
    CurrentZ = AZ;
    WriteRecord(BGC_MOVE, BitsOf(AX), BitsOf(AY), BitsOf(AZ), RoundInt32(AFeed), FRegion);
    FLastMoveRegion = FRegion;
    FFirstMove = false;
}

void TGCodeHandler_Bin::WritePairRecord(int32_t A, int32_t B)
{
    WriteRecord(BGC_PAIR, A, B);
}

void TGCodeHandler_Bin::WriteTripleRecord(bool AFlag, float AFirst, float ASecond)
{
    WriteRecord(BGC_TRIPLE, RoundInt32(AFirst), RoundInt32(ASecond), AFlag ? 1 : 0);
}

void TGCodeHandler_Bin::WriteSingleRecord(float AValue)
{
    WriteRecord(BGC_SECONDVALUE, 0, RoundInt32(AValue));
}

void TGCodeHandler_Bin::SetLayer(int32_t AIndex, float AValue)
{
    TGCodeHandler::SetLayer(AIndex, AValue);
    // The count follows the highest index, not the number of calls: layer 9 alone gives 10. The
    // upper bound keeps AIndex + 1 from overflowing.
    if (AIndex >= FLayerCount && AIndex < INT32_MAX) {
        FLayerCount = AIndex + 1;
    }
    WriteRecord(BGC_LAYER, AIndex, 0, 0, RoundInt32(100.0 * AValue));
}

void TGCodeHandler_Bin::MoveToPreset(int32_t APreset, float AFeed)
{
    // The move runs under a region code of its own, 0x20 to 0x22 for presets 1 to 3, and the
    // caller's region comes back afterwards. An unknown preset writes nothing.
    const int32_t keep = FRegion;
    switch (APreset) {
    case 1:
    case 2:
    case 3:
        FRegion = 0x1F + APreset;
        MoveXY(PresetX[APreset - 1], PresetY[APreset - 1], AFeed);
        break;
    case 4:
        FRegion = 0x23;
        MoveZ(CurrentZ + ZLift, AFeed);
        break;
    case 5:
        FRegion = 0x24;
        MoveZ(CurrentZ - ZLift, AFeed);
        break;
    default:
        break;
    }
    FRegion = keep;
}

void TGCodeHandler_Bin::SetRegionName(int32_t ARegion, const std::string& AName)
{
    FRegionNames.SetValue(ARegion, AName);
}

void TGCodeHandler_Bin::WriteRecord2D(int32_t AValue)
{
    WriteRecord(BGC_VALUE2D, AValue);
}

void TGCodeHandler_Bin::WriteRecord2F(int32_t AValue)
{
    WriteRecord(BGC_VALUE2F, AValue);
}

void TGCodeHandler_Bin::SetHeaderValue(float AValue)
{
    FHeaderSingle = std::clamp(AValue, 1.0f, 30.0f);
}

void TGCodeHandler_Bin::SetExtruderOffset(int32_t AExtruder, float AX, float AY, float AZ)
{
    if (AExtruder >= 1 && AExtruder <= 3) {
        FExtruders[AExtruder - 1].X = AX;
        FExtruders[AExtruder - 1].Y = AY;
        FExtruders[AExtruder - 1].Z = AZ;
    }
}

void TGCodeHandler_Bin::SetExtruderValues(int32_t AExtruder, int32_t AValue, int32_t AParameter)
{
    if (AExtruder >= 1 && AExtruder <= 3) {
        FExtruders[AExtruder - 1].Value = AValue;
        FExtruders[AExtruder - 1].Parameter = AParameter;
    }
}

TBinaryGCode_ModelInfoObject* TGCodeHandler_Bin::AddModelInfo(int32_t AId, const TOutbox& ABox, int32_t AValue)
{
    FModelInfos.push_back(std::make_unique<TBinaryGCode_ModelInfoObject>(AId, ABox, AValue));
    FCompleted = false;
    return FModelInfos.back().get();
}

TBinaryGCode_BreakPoint* TGCodeHandler_Bin::AddBreakPoint(int32_t AIndex, uint8_t AKind)
{
    // A known index returns the existing breakpoint with its old kind and ignores AKind, even when
    // the list is full.
    if (TBinaryGCode_BreakPoint* b = FindBreakPoint(AIndex)) {
        return b;
    }
    if (GetBreakPointCount() >= BGC_MAX_BREAKPOINTS) {
        throw Exception("too many breakpoints in gcode!");
    }
    FBreakPoints.push_back(std::make_unique<TBinaryGCode_BreakPoint>(AIndex, AKind));
    FCompleted = false;
    return FBreakPoints.back().get();
}

TBinaryGCode_BreakPoint* TGCodeHandler_Bin::FindBreakPoint(int32_t AIndex) const
{
    for (const auto& b : FBreakPoints) {
        if (b->Index == AIndex) {
            return b.get();
        }
    }
    return nullptr;
}

void TGCodeHandler_Bin::RemoveBreakPoint(int32_t AIndex)
{
    auto it = std::find_if(FBreakPoints.begin(), FBreakPoints.end(),
                           [AIndex](const auto& b) { return b->Index == AIndex; });
    if (it != FBreakPoints.end()) {
        FBreakPoints.erase(it);
        FCompleted = false;
    }
}

TBinaryGCode_BreakPoint* TGCodeHandler_Bin::GetBreakPoint(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= GetBreakPointCount()) {
        throw EListError("invalid array index");
    }
    return FBreakPoints[static_cast<size_t>(AIndex)].get();
}

void TGCodeHandler_Bin::BeginLayerTime(float ATimeValue)
{
    // Taken before Add, so the record carries the zero-based index of the entry created next.
    const int32_t index = FLayerTimes.Count();
    WriteRecord(BGC_LAYERTIME, RoundInt32(100.0 * ATimeValue), index);
    FLayerTime = static_cast<TBinaryGCode_LayerTime*>(FLayerTimes.Add());
    FLayerTime->FirstLayer = ToInt16(LayerIndex);
    // Marks the entry as still open; EndLayerTime puts the real layer in.
    FLayerTime->LastLayer = -1;
}

// Closes the open entry, if there is one. The times run from the previous closing or Reset, so
// moves before BeginLayerTime count too. They are kept in hundredths of a second: 12.34 s becomes
// 1234, and anything above 655.35 s stays at 65535.
void TGCodeHandler_Bin::EndLayerTime()
{
    if (FLayerTime == nullptr) {
        return;
    }
    FLayerTime->LastLayer = ToInt16(LayerIndex);
    FLayerTime->DepositTime = RoundUInt16(100.0 * FDepositTime);
    FLayerTime->TravelTime = RoundUInt16(100.0 * FTravelTime);
    FDepositTime = 0.0f;
    FTravelTime = 0.0f;
    FLayerTime = nullptr;
    FCompleted = false;
}

// Writes the tables before the header, as their positions are known only once they are in the
// stream.
void TGCodeHandler_Bin::EndOutput()
{
    TStream& s = *FStream;
    s.Seek(0, soEnd);
    // Model information: each record points to the one written before it.
    int32_t chainStart = 0;
    // The first record gets 0 as its link, which ends the chain; the header points to the last one
    // written, so following the links meets the models in reverse order.
    for (const auto& m : FModelInfos) {
        chainStart = static_cast<int32_t>(m->WriteToStream(s, chainStart));
    }
    int32_t layerTimePos = 0;
    if (FLayerTimes.Count() > 0) {
        layerTimePos = static_cast<int32_t>(s.GetPosition());
        int32_t head[8] = {BGC_LAYERTIME_MAGIC, FLayerTimes.Count()};
        s.WriteBuffer(head, 32);
        FLayerTimes.SaveToStream(s);
    }
    const auto extruderPos = static_cast<int32_t>(s.GetPosition());
    {
        const int32_t head[5] = {3, 0, 0, 0, 0};
        s.WriteBuffer(head, 20);
        for (int32_t i = 0; i < 3; ++i) {
            const TExtruderData& x = FExtruders[i];
            const int32_t e[7] = {i + 1, RoundInt32(1000.0 * x.X), RoundInt32(1000.0 * x.Y), RoundInt32(1000.0 * x.Z),
                                  x.Value, x.Parameter, 0};
            s.WriteBuffer(e, 28);
        }
    }
    const auto regionPos = static_cast<int32_t>(s.GetPosition());
    {
        // Names follow the 12-byte entries without separators: with the table at 1000 and names of
        // 5 and 7 bytes, they start at 1024 and 1029. Both loops must walk the map in the same
        // order, or positions and names no longer match.
        int64_t namePos = regionPos + 12 * int64_t(FRegionNames.Count());
        for (auto n = FRegionNames.First(); n != nullptr; n = FRegionNames.Next(n)) {
            const int32_t e[3] = {n->Element.Key, static_cast<int32_t>(namePos),
                                  static_cast<int32_t>(n->Element.Value.size())};
            s.WriteBuffer(e, 12);
            namePos += static_cast<int64_t>(n->Element.Value.size());
        }
        for (auto n = FRegionNames.First(); n != nullptr; n = FRegionNames.Next(n)) {
            s.WriteString(n->Element.Value);
        }
    }
    int32_t header[BGC_HEADER_SIZE / 4] = {BGC_MAGIC,     BGC_VERSION, FRecordCount, FRecordCount, FLayerCount,
                                           0,             BGC_HEADER_SIZE + BGC_EXTHEADER_SIZE,
                                           1000,          1000,        1};
    int32_t ext[BGC_EXTHEADER_SIZE / 4] = {};
    ext[BGCX_REGIONCOUNT] = FRegionNames.Count();
    ext[BGCX_REGIONTABLE] = regionPos;
    for (int32_t i = 0; i < GetBreakPointCount() && i < BGC_MAX_BREAKPOINTS; ++i) {
        ext[BGCX_BREAKPOINTS + i] = FBreakPoints[static_cast<size_t>(i)]->Pack();
    }
    ext[BGCX_TOTALTIME] = RoundInt32(TotalTime);
    // Without a move in a region other than 0 the extent fields stay 0; otherwise they hold the
    // size of the box in tenths, not its corners.
    if (!FExtent.Empty) {
        TOutbox b;
        FExtent.GetOutbox(b);
        ext[BGCX_EXTENT] = RoundInt32(10.0 * (double(b.Max.x) - b.Min.x));
        ext[BGCX_EXTENT + 1] = RoundInt32(10.0 * (double(b.Max.y) - b.Min.y));
        ext[BGCX_EXTENT + 2] = RoundInt32(10.0 * (double(b.Max.z) - b.Min.z));
    }
    for (int i = 0; i < 3; ++i) {
        ext[BGCX_VALUES + i] = RoundInt32(10.0 * FUnsetValues[i]);
    }
    ext[BGCX_FLAGS] = Flags & 15;
    ext[BGCX_EXTRUDERTABLE] = extruderPos;
    ext[BGCX_MODELINFO] = chainStart;
    ext[BGCX_LAYERTIMES] = layerTimePos;
    ext[BGCX_HEADERSINGLE] = BitsOf(FHeaderSingle);
    // Overwrites the placeholder in place, then returns to the end so that later writes do not
    // land on the records.
    s.SetPosition(0);
    s.WriteBuffer(header, BGC_HEADER_SIZE);
    s.WriteBuffer(ext, BGC_EXTHEADER_SIZE);
    s.Seek(0, soEnd);
    FCompleted = true;
}

// The factors go only into the copied header; the handler's own stream keeps its 1000s.
void TGCodeHandler_Bin::SaveToStream(TStream& ADestination, float AFactor1, float AFactor2)
{
    TStream& s = *FStream;
    s.SetPosition(0);
    int32_t header[BGC_HEADER_SIZE / 4];
    s.ReadBuffer(header, BGC_HEADER_SIZE);
    header[BGCH_FACTOR1] = RoundInt32(1000.0 * AFactor1);
    header[BGCH_FACTOR2] = RoundInt32(1000.0 * AFactor2);
    ADestination.WriteBuffer(header, BGC_HEADER_SIZE);
    // Reading the header left the position right behind it, so the copy continues with the
    // extended header, records and tables.
    const int64_t rest = s.GetSize() - BGC_HEADER_SIZE;
    if (rest > 0) {
        ADestination.CopyFrom(s, rest);
    }
    s.Seek(0, soEnd);
}

void TGCodeHandler_Bin::SaveToFile(const std::string& AFileName, float AFactor1, float AFactor2)
{
    // The old file stays until the new one is complete.
    TSafeFileStream f(AFileName);
    SaveToStream(f, AFactor1, AFactor2);
    f.Commit();
}
