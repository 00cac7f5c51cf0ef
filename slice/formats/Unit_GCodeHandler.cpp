/*
 * Gives the handler base its stream ownership and reset, and lets a slice filter collect layers in
 * a temporary file that Finish turns into a readable slice file.
 */
#include "slice/formats/Unit_GCodeHandler.h"

#include "slice/model/Unit_QGS_USFFile.h"

TGCodeHandler::TGCodeHandler(TStream* AStream, bool AOwnsStream) : FStream(AStream), FOwnsStream(AOwnsStream) {}

TGCodeHandler::~TGCodeHandler()
{
    if (FOwnsStream) {
        delete FStream;
    }
}

void TGCodeHandler::Reset()
{
    FStream->SetSize(0);
    FStream->SetPosition(0);
    TotalTime = 0.0f;
    CurrentX = 0.0f;
    CurrentY = 0.0f;
    CurrentZ = 0.0f;
}

TQGS_SliceFilter::TQGS_SliceFilter(TObject* ASource, int32_t ALayerCount, int32_t AParameter)
    : FSource(ASource), FTempStream(std::make_unique<TTempFileStream>()), FLayerCount(ALayerCount),
      FParameter(AParameter)
{
    FWriter = std::make_unique<TQGS_SliceExporter_USF>(FTempStream.get(), false, FLayerCount, 0.001f);
}

TQGS_SliceFilter::~TQGS_SliceFilter()
{
    // The writer points at the temporary stream without owning it, so it goes first.
    FWriter.reset();
    FTempStream.reset();
}

std::unique_ptr<TQGS_USFFile> TQGS_SliceFilter::Finish()
{
    if (!FWriter || !FTempStream) {
        throw Exception("slice filter already finished");
    }
    FWriter->FinishExport(nullptr);
    FWriter.reset();
    // Ownership leaves the filter only after FinishExport succeeded; if that throws, writer and
    // stream stay here.
    TTempFileStream* s = FTempStream.release();
    s->SetPosition(0);
    return std::make_unique<TQGS_USFFile>(s, true, nullptr);
}
