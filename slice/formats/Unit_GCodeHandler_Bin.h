#pragma once
// The G-code handler that writes the binary G-code format: every command
// that changes the machine state becomes one 22-byte record; completing the
// output appends the tables and rewrites the header at the stream's start.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/containers/Unit_IntStringMapRBTree.h"
#include "foundation/math/Unit_Matrix.h"
#include "slice/formats/Unit_GCodeHandler.h"
#include "slice/formats/Unit_QGS_BGCFile.h"

class TGCodeHandler_Bin : public TGCodeHandler {
public:
    // Writes the provisional header (magic, version, record start 236,
    // factors 1000, no extended-header word) and 196 zero bytes at the
    // stream's position, which must be its start.
    TGCodeHandler_Bin(TStream* AStream, bool AOwnsStream);
    // Completes the output first when it was not completed after the last
    // record.
    ~TGCodeHandler_Bin() override;

    // The base's, then the output starts over as after creation (the
    // provisional header again, no records), so that completing it later
    // gives a readable file.
    void Reset() override;
    void SetFactor1(float AValue) override;
    void SetFactor2(float AValue) override;
    void BeginOutput() override {}
    void EndOutput() override;
    void SetExtrusion(bool AOn) override;
    void SetSwitch(bool AOn, int32_t ALevel) override;
    // Values below 0 keep their level.
    void SetLevels(float ALevel1, float ALevel2, float ALevel3) override;
    // Extruders 2 and 3 set their level, any other number level 1.
    void SetExtruderLevel(int32_t AExtruder, float AValue) override;
    // A move not longer than the minimum move length is dropped, except the
    // first one; feed > 0 adds its time.
    void MoveTo(float AX, float AY, float AZ, float AFeed) override;
    void MoveXY(float AX, float AY, float AFeed) override { MoveTo(AX, AY, CurrentZ, AFeed); }
    void MoveZ(float AZ, float AFeed) override { MoveTo(CurrentX, CurrentY, AZ, AFeed); }
    void SetRegion(int32_t ARegion) override { FRegion = ARegion; }
    int32_t GetRegion() override { return FRegion; }
    void WritePairRecord(int32_t A, int32_t B) override;
    void WriteTripleRecord(bool AFlag, float AFirst, float ASecond) override;
    void WriteSingleRecord(float AValue) override;
    void SetLayer(int32_t AIndex, float AValue) override;
    void MoveToPreset(int32_t APreset, float AFeed) override;
    void SetRegionName(int32_t ARegion, const std::string& AName) override;
    void WriteRecord2D(int32_t AValue) override;
    void WriteRecord2F(int32_t AValue) override;

    // Clamped to 1 .. 30.
    void SetHeaderValue(float AValue);
    // Extruders 1 .. 3; other numbers are ignored.
    void SetExtruderOffset(int32_t AExtruder, float AX, float AY, float AZ);
    void SetExtruderValues(int32_t AExtruder, int32_t AValue, int32_t AParameter);
    TBinaryGCode_ModelInfoObject* AddModelInfo(int32_t AId, const TOutbox& ABox, int32_t AValue);
    // The break point of that index, created when new; a 33rd raises "too
    // many breakpoints in gcode!".
    TBinaryGCode_BreakPoint* AddBreakPoint(int32_t AIndex, uint8_t AKind);
    TBinaryGCode_BreakPoint* FindBreakPoint(int32_t AIndex) const;
    void RemoveBreakPoint(int32_t AIndex);
    int32_t GetBreakPointCount() const { return static_cast<int32_t>(FBreakPoints.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    TBinaryGCode_BreakPoint* GetBreakPoint(int32_t AIndex) const;
    // Starts a layer-time entry (record 0x2E) from the current layer.
    void BeginLayerTime(float ATimeValue);
    // Ends it at the current layer with the times gathered since it began.
    void EndLayerTime();
    int32_t GetLayerTimeCount() const { return FLayerTimes.Count(); }

    // The completed output with the header's factors replaced.
    void SaveToStream(TStream& ADestination, float AFactor1, float AFactor2);
    // Replaces the file.
    void SaveToFile(const std::string& AFileName, float AFactor1, float AFactor2);

    int32_t GetRecordCount() const { return FRecordCount; }
    int32_t GetLayerCount() const { return FLayerCount; }
    float ExtruderLevels[3] = {};
    float Levels[3] = {};
    float PresetX[3] = {};
    float PresetY[3] = {};
    int32_t Flags = 0;
    float ZLift = 5.0f;

private:
    struct TExtruderData {
        float X = 0.0f, Y = 0.0f, Z = 0.0f;
        int32_t Value = 0;
        int32_t Parameter = 0;
    };

    void WritePlaceholderHeader();
    void WriteRecord(uint8_t Code, int32_t A = 0, int32_t B = 0, int32_t C = 0, int32_t D = 0, int32_t E = 0);
    void WriteExtruderRecord();
    void WriteLevelsRecord();

    int32_t FRecordCount = 0;
    bool FExtrusionOn = false;
    float FUnsetValues[3] = {};
    float FHeaderSingle = 1.0f;
    bool FSwitchOn = false;
    int32_t FSwitchLevel = 100;
    int32_t FRegion = 0;
    std::vector<std::unique_ptr<TBinaryGCode_BreakPoint>> FBreakPoints;
    int32_t FLayerCount = 0;
    TExtruderData FExtruders[3];
    int32_t FLastMoveRegion = 0;
    TMOutbox FExtent;
    TIntStringMapRBTree FRegionNames;
    std::vector<std::unique_ptr<TBinaryGCode_ModelInfoObject>> FModelInfos;
    float FDepositTime = 0.0f;
    float FTravelTime = 0.0f;
    TGenericRecordBuffer FLayerTimes;
    TBinaryGCode_LayerTime* FLayerTime = nullptr;
    bool FFirstMove = true;
    // Nothing written since the tables were last appended.
    bool FCompleted = false;
};
