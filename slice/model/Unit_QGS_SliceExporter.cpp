/*
 * Default bodies for the optional export routes. They throw, so a writer that answers true from
 * AcceptsLoadedLayers or EncodesLayersApart has to override the matching methods as well.
 */
#include "slice/model/Unit_QGS_SliceExporter.h"

#include "foundation/containers/Unit_Exception.h"

void TQGS_SliceExporter::ExportSlice(const TQGS_Slice& /*ASlice*/, float /*AZ*/)
{
    throw Exception("slice exporter takes no loaded layers");
}

size_t TQGS_SliceExporter::EncodeSlice(const TQGS_Slice& /*ASlice*/, float /*AZ*/, std::vector<char>& /*ABuffer*/) const
{
    throw Exception("slice exporter encodes no layers apart");
}

void TQGS_SliceExporter::ExportEncoded(const char* /*ABytes*/, size_t /*ALength*/, float /*AZ*/)
{
    throw Exception("slice exporter encodes no layers apart");
}
