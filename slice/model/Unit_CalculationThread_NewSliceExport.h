#pragma once
// Writes a slice file into a slice exporter in the background: the export
// heights run from a start height in steps of the layer thickness, each
// height takes the nearest layer of the file (an empty layer outside its
// stack), and the writer gets them one by one, then finishes the file.
// Cancelling is polled after each layer: the file is still finished with
// the layers written so far and the thread ends with frAborted. A failure
// of the writer or of a member ends it with frException and the message.
// A writer that takes loaded layers (AcceptsLoadedLayers) gets them from a
// second thread that loads a few layers ahead, so loading and writing
// overlap; a member's load failure still ends the export at its layer.
// Progress is reported for the first layer and then every 50 ms.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_CalculationThread.h"
#include "slice/model/Unit_QGS_LayerMap.h"

class TQGS_SliceExporter;
class TQGS_SliceFile;

class TCalculationThread_NewSliceExport : public TCalculationThread {
public:
    // Neither the exporter nor the slice file is owned; both must outlive
    // the thread. The layer map of ASliceFile is built here, on the caller's
    // thread.
    TCalculationThread_NewSliceExport(TQGS_SliceExporter* AExporter, TQGS_SliceFile* ASliceFile, float AStartZ,
                                      float ALayerThickness, IMainThreadDispatcher* ADispatcher = nullptr);
    ~TCalculationThread_NewSliceExport() override;

    float GetStartZ() const { return FStartZ; }
    float GetLayerThickness() const { return FLayerThickness; }

protected:
    void Execute() override;

private:
    // The language text of AKey, looked up on the main thread.
    std::string FetchText(const std::string& AKey);

    TQGS_SliceExporter* FExporter;
    TQGS_SliceFile* FSliceFile;
    float FStartZ;
    float FLayerThickness;
    std::unique_ptr<TQGS_LayerMap> FLayerMap;
    std::string FTextBuffer;
    IMainThreadDispatcher* FTextDispatcher;
};
