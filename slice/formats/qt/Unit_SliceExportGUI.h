#pragma once
// What the slice export dialog asks of the option frame of each output
// format: its format number and description, the proposed and edited file
// name, whether its settings allow the export, and finally the writer on
// the output file. The dialog owns the frames.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/math/Unit_VectorTypes.h"

class QObject;
class TQGS_SliceExporter;
class TQGS_SliceFile_ExportPreparation;

// Called with the frame (or nil) whenever something that matters for
// readiness changed.
using TSliceExportChangeEvent = std::function<void(QObject* ASender)>;

class ISliceExportGUI {
public:
    virtual ~ISliceExportGUI() = default;

    // Captions, list items and the values kept in the settings.
    virtual void LocalizeFrame() = 0;
    // SLC 9, SLI 10, CLI 11, SSL 13, USF 14.
    virtual int32_t GetFormatID() = 0;
    virtual std::string GetDescription() = 0;
    virtual std::string GetFileName() = 0;
    // Opens the output file and makes the writer, which replaces an
    // existing file only once its export finished. "invalid layer count"
    // for ALayerCount <= 0.
    virtual std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t ALayerCount, float ALayerThickness) = 0;
    virtual bool IsReady() = 0;
    virtual void SetOnChange(TSliceExportChangeEvent ACallback) = 0;
    // Keeps the preparation (not owned) and proposes the file name.
    virtual void SetSliceFile(TQGS_SliceFile_ExportPreparation* ASliceFile) = 0;
    // Adds nothing unless the frame moves the members (the caller zeroes
    // AVector first).
    virtual void GetTranslation(TVector3f& AVector) = 0;
};
