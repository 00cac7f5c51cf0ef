#pragma once
// The 50-byte STL facet record and the sink that takes facets in bulk. Both
// live here, below the file formats, because the mesh builder reads facet
// records and the abstract mesh exports into any facet sink; the binary STL
// writer of the formats layer is such a sink.

#include <cstdint>

#include "foundation/math/Unit_VectorTypes.h"

// Byte-exact STL facet: normal, three corners (little-endian IEEE floats) and
// the 16-bit attribute word, no padding. Arrays of it are the facet block of
// a binary STL file as it stands on disk. The members are not aligned:
// copy them (TVector3f v = Facet.Vertex1;), do not bind references to them.
#pragma pack(push, 1)
struct TSTLFacetRecord {
    TVector3f Normal;
    TVector3f Vertex1;
    TVector3f Vertex2;
    TVector3f Vertex3;
    uint16_t Attribute;
};
#pragma pack(pop)

static_assert(sizeof(TSTLFacetRecord) == 50, "an STL facet is 50 bytes");

using PSTLFacetRecord = TSTLFacetRecord*;

// Receives facet records in order, Count of them at a time (Count < 1 does
// nothing). The mesh's STL export hands over up to 1024 records per call.
class ISTLFacetWriter {
public:
    virtual ~ISTLFacetWriter() = default;
    virtual void AddFacets(const TSTLFacetRecord* Records, int32_t Count) = 0;
};
