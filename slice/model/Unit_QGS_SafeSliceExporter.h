#pragma once
// A slice exporter that writes its file beside the target and puts it in
// the target's place only when the export finished: the writer's
// FinishExport completed (also after a cancel, which finishes the file with
// the layers written so far). A writer that failed, or one freed without
// finishing, leaves the file that was there as it was.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_WriteBehindStream.h"
#include "slice/model/Unit_QGS_SliceExporter.h"

class TQGS_SafeSliceExporter : public TQGS_SliceExporter {
public:
    // Makes the writer on the stream it is to write into.
    using TMakeWriter = std::function<std::unique_ptr<TQGS_SliceExporter>(TStream* AStream)>;

    // AWriter writes into AStream and does not own it.
    TQGS_SafeSliceExporter(std::unique_ptr<TSafeFileStream> AStream, std::unique_ptr<TQGS_SliceExporter> AWriter);
    // The writer AMake makes writes through a TWriteBehindStream in front
    // of AStream, so that the file's bytes go to the kernel on a thread of
    // their own while the writer formats the next layers; a failed write
    // is raised by a later layer or at the latest by FinishExport, before
    // anything is committed.
    TQGS_SafeSliceExporter(std::unique_ptr<TSafeFileStream> AStream, const TMakeWriter& AMake);
    // Frees the writer, then the stream, which deletes its file unless it
    // was committed.
    ~TQGS_SafeSliceExporter() override;

    int32_t GetFormatNumber() const override { return FWriter->GetFormatNumber(); }
    int32_t GetLayerCount() const override { return FWriter->GetLayerCount(); }
    void ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ) override;
    bool AcceptsLoadedLayers() const override { return FWriter->AcceptsLoadedLayers(); }
    void ExportSlice(const TQGS_Slice& ASlice, float AZ) override;
    bool EncodesLayersApart() const override { return FWriter->EncodesLayersApart(); }
    int32_t GetEncoderCount() const override { return FWriter->GetEncoderCount(); }
    size_t EncodeSlice(const TQGS_Slice& ASlice, float AZ, std::vector<char>& ABuffer) const override
    {
        return FWriter->EncodeSlice(ASlice, AZ, ABuffer);
    }
    void ExportEncoded(const char* ABytes, size_t ALength, float AZ) override
    {
        FWriter->ExportEncoded(ABytes, ALength, AZ);
    }
    void ExportEncodedBlock(std::vector<char>& ABytes, size_t ALength, float AZ) override
    {
        FWriter->ExportEncodedBlock(ABytes, ALength, AZ);
    }
    // The writer's FinishExport, then the commit; a failure of either
    // raises and the target stays as it was.
    void FinishExport(TProgressHandler* AProgress) override;

    TQGS_SliceExporter* GetWriter() const { return FWriter.get(); }
    TSafeFileStream* GetStream() const { return FStream.get(); }

private:
    std::unique_ptr<TSafeFileStream> FStream;
    std::unique_ptr<TWriteBehindStream> FBehind;
    std::unique_ptr<TQGS_SliceExporter> FWriter;
};
