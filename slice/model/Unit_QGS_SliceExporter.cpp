#include "slice/model/Unit_QGS_SliceExporter.h"

#include "foundation/containers/Unit_Exception.h"

void TQGS_SliceExporter::ExportSlice(const TQGS_Slice& /*ASlice*/, float /*AZ*/)
{
    throw Exception("slice exporter takes no loaded layers");
}
