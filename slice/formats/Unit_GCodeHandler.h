#pragma once
// Two bases of the G-code side of the slice formats. A G-code handler is
// the receiver of machine-path commands (moves, extrusion and auxiliary
// state, layers, regions) that a concrete handler turns into an output
// stream; the binary G-code writer is the one there is. A slice filter
// writes layers into a USF file on a temporary file of its own and finally
// hands that file back as a readable slice file.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_TempFileStream.h"

class TQGS_SliceExporter_USF;
class TQGS_USFFile;

class TGCodeHandler : public TObject {
public:
    // Keeps the stream (freed with the handler when AOwnsStream); the
    // current extruder is 1.
    TGCodeHandler(TStream* AStream, bool AOwnsStream);
    ~TGCodeHandler() override;
    TGCodeHandler(const TGCodeHandler&) = delete;
    TGCodeHandler& operator=(const TGCodeHandler&) = delete;

    // Empties the output stream; total time 0, position (0, 0, 0).
    virtual void Reset();

    virtual void SetFactor1(float AValue) { Factor1 = AValue; }
    virtual void SetFactor2(float AValue) { Factor2 = AValue; }
    // 1, 2 or 3.
    virtual void SetExtruder(int32_t AExtruder) { CurrentExtruder = AExtruder; }
    virtual void BeginOutput() = 0;
    // Completes the output.
    virtual void EndOutput() = 0;
    virtual void SetExtrusion(bool AOn) = 0;
    virtual void SetSwitch(bool AOn, int32_t ALevel) = 0;
    virtual void SetLevels(float ALevel1, float ALevel2, float ALevel3) = 0;
    virtual void SetExtruderLevel(int32_t AExtruder, float AValue) = 0;
    virtual void MoveTo(float AX, float AY, float AZ, float AFeed) = 0;
    virtual void MoveXY(float AX, float AY, float AFeed) = 0;
    virtual void MoveZ(float AZ, float AFeed) = 0;
    virtual void SetRegion(int32_t ARegion) = 0;
    virtual void WritePairRecord(int32_t A, int32_t B) = 0;
    virtual void WriteTripleRecord(bool AFlag, float AFirst, float ASecond) = 0;
    virtual void WriteSingleRecord(float AValue) = 0;
    virtual int32_t GetRegion() = 0;
    virtual void SetLayer(int32_t AIndex, float AValue)
    {
        LayerIndex = AIndex;
        LayerValue = AValue;
    }
    virtual void MoveToPreset(int32_t APreset, float AFeed) = 0;
    virtual void SetRegionName(int32_t, const std::string&) {}
    virtual void WriteRecord2D(int32_t) {}
    virtual void Idle() {}
    virtual void WriteRecord2F(int32_t) {}

    TStream* GetStream() const { return FStream; }

    float TotalTime = 0.0f; // s
    float CurrentX = 0.0f;
    float CurrentY = 0.0f;
    float CurrentZ = 0.0f;
    float MinimumMoveLength = 0.0f; // mm
    int32_t CurrentExtruder = 1;
    int32_t LayerIndex = 0;
    float LayerValue = 0.0f;
    float Factor2 = 0.0f;
    float Factor1 = 0.0f;

protected:
    TStream* FStream;
    bool FOwnsStream;
};

class TQGS_SliceFilter : public TObject {
public:
    // A new temporary file and a USF writer on it (not owning it) for
    // ALayerCount layers in units of 0.001 mm. ASource and AParameter are
    // kept for the descendants.
    TQGS_SliceFilter(TObject* ASource, int32_t ALayerCount, int32_t AParameter);
    ~TQGS_SliceFilter() override;
    TQGS_SliceFilter(const TQGS_SliceFilter&) = delete;
    TQGS_SliceFilter& operator=(const TQGS_SliceFilter&) = delete;

    // Ends the USF writer and hands the temporary file, from position 0, to
    // a new USF slice file that owns it (the file goes with that slice
    // file). Afterwards the filter holds neither; a second call raises
    // "slice filter already finished".
    std::unique_ptr<TQGS_USFFile> Finish();

    // What a concrete filter does; the base gives them no meaning.
    virtual void FilterOperation1() = 0;
    virtual void FilterOperation2() = 0;
    virtual void FilterOperation3() = 0;

    TObject* GetSource() const { return FSource; }
    int32_t GetParameter() const { return FParameter; }
    // Nil after Finish.
    TTempFileStream* GetTempStream() const { return FTempStream.get(); }

protected:
    // The writer the descendants write their layers with; nil after Finish.
    TQGS_SliceExporter_USF* Writer() const { return FWriter.get(); }

private:
    TObject* FSource;
    std::unique_ptr<TTempFileStream> FTempStream;
    std::unique_ptr<TQGS_SliceExporter_USF> FWriter;
    int32_t FLayerCount;
    int32_t FParameter;
};
