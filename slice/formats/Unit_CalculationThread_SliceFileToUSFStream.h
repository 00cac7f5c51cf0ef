#pragma once
// Applies the calculations of a slice file once for all its layers and
// writes the result as a USF stream: every layer is loaded with the
// apply-calculations flag, so derived files compute their booleans,
// intersections, reductions and offsets, and the computed contours and the
// hatches go into the stream layer by layer. A plain USF file of the
// result then opens without any further calculation.
//
// The main thread waits in a progress window meanwhile and touches neither
// the slice file nor the stream.

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_CalculationThread.h"

class TStream;
class TQGS_SliceManagerEntry;

class TCalculationThread_SliceFileToUSFStream : public TCalculationThread {
public:
    // Suspended. AEntry (the slice-manager entry of the chosen slice) and
    // AStream stay the caller's; ACallerValue is kept for the caller and
    // never read here. Hand-overs go to ADispatcher (nil: the process's).
    TCalculationThread_SliceFileToUSFStream(TQGS_SliceManagerEntry* AEntry, TStream* AStream, float AUnits,
                                            void* ACallerValue, IMainThreadDispatcher* ADispatcher = nullptr);
    // Asks a running body to stop and waits for it; frees neither the
    // entry nor the stream.
    ~TCalculationThread_SliceFileToUSFStream() override;

    TQGS_SliceManagerEntry* SliceEntry;
    TStream* Stream;
    float Units;
    std::string Caption; // SLICECOMMANDER_DOCALCULATIONS
    void* CallerValue;

protected:
    // Layer by layer, reporting i * 100 div n; a termination request stops
    // after the current layer and the file then holds the layers done
    // (frAborted). A file without layers writes nothing and finishes with
    // frException "slice file has no layers": a USF stream without layers
    // would not open again. Any error: frException with its message.
    void Execute() override;
};
