/*
 * Wraps a slice writer so that its target file is replaced only after a complete export. Layers
 * pass straight through to the writer; finishing runs writer, optional write-behind buffer and
 * commit in that order, and an exception at one step skips the rest.
 */
#include "slice/model/Unit_QGS_SafeSliceExporter.h"

#include "foundation/containers/Unit_Exception.h"

TQGS_SafeSliceExporter::TQGS_SafeSliceExporter(std::unique_ptr<TSafeFileStream> AStream,
                                               std::unique_ptr<TQGS_SliceExporter> AWriter)
    : FStream(std::move(AStream)), FWriter(std::move(AWriter))
{
    if (!FStream || !FWriter) {
        throw Exception("invalid slice exporter");
    }
}

TQGS_SafeSliceExporter::TQGS_SafeSliceExporter(std::unique_ptr<TSafeFileStream> AStream, const TMakeWriter& AMake)
    : FStream(std::move(AStream))
{
    if (!FStream || !AMake) {
        throw Exception("invalid slice exporter");
    }
    // Built before the writer, which receives its raw pointer; with the other constructor it stays
    // null.
    FBehind = std::make_unique<TWriteBehindStream>(*FStream);
    FWriter = AMake(FBehind.get());
    if (!FWriter) {
        throw Exception("invalid slice exporter");
    }
}

TQGS_SafeSliceExporter::~TQGS_SafeSliceExporter()
{
    // Users go before what they use: the writer may hold FBehind's pointer, and FBehind refers to
    // FStream.
    FWriter.reset();
    FBehind.reset();
    FStream.reset();
}

void TQGS_SafeSliceExporter::ExportLayer(TQGS_SliceFile& ASliceFile, int32_t ALayerIndex, float AZ)
{
    FWriter->ExportLayer(ASliceFile, ALayerIndex, AZ);
}

void TQGS_SafeSliceExporter::ExportSlice(const TQGS_Slice& ASlice, float AZ)
{
    FWriter->ExportSlice(ASlice, AZ);
}

void TQGS_SafeSliceExporter::FinishExport(TProgressHandler* AProgress)
{
    FWriter->FinishExport(AProgress);
    if (FBehind) {
        // Bytes still queued must reach FStream before the commit.
        FBehind->Flush();
    }
    FStream->Commit();
}
