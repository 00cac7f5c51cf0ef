// Feeds arbitrary bytes to the STL readers, both forms whatever the bytes
// look like, and builds meshes from what they accept. Besides not crashing,
// an accepted binary file must hold its records, an ASCII file's solids must
// lie within its facets, and every mesh must be well formed. The first byte
// chooses: even reads the rest as a file, odd puts the rest behind a binary
// header whose count fits, so arbitrary floats reach the vertex merging.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

void CheckMesh(TQGM_BasicMesh& M, int64_t Facets)
{
    Check(M.IsTopologySane());
    Check(!M.HasNullFaces());
    Check(M.GetFaceCount() <= Facets);
    Check(M.GetNodeCount() <= 3 * Facets);
}

void ReadBinary(TStream& S)
{
    try {
        TSTLFile f(S);
        Check(f.FacetCount >= 0);
        Check(84 + 50 * int64_t{f.FacetCount} <= S.GetSize());
        Check(f.Units <= 2);
        std::unique_ptr<TQGM_BasicMesh> m = CreateBasicMeshFromSTL(f, TProgressCallback());
        CheckMesh(*m, f.FacetCount);
    } catch (const Exception&) {
    }
}

void ReadAscii(TStream& S)
{
    try {
        int32_t last = -1;
        TAsciiSTL a(S, [&](int32_t p) {
            Check(p >= last && p <= 100);
            last = p;
        });
        int32_t total = 0;
        std::unique_ptr<TSTLFacetRecord[]> all = a.GetFacets(-1, total);
        Check(total == a.FacetCount);
        int32_t inSolids = 0;
        for (int32_t i = 0; i < a.GetSolidCount(); ++i) {
            Check(a.GetSolid(i)->FirstFacet <= a.FacetCount);
            int32_t n = 0;
            std::unique_ptr<TSTLFacetRecord[]> f = a.GetFacets(i, n);
            if (n > 0)
                Check(std::memcmp(&f[0], &all[static_cast<size_t>(a.GetSolid(i)->FirstFacet)], 50) == 0);
            inSolids += n;
        }
        Check(inSolids <= a.FacetCount);
        int32_t inBlocks = 0;
        for (int32_t b = 0; b < a.GetBlockCount(); ++b) {
            int32_t n = 0;
            a.GetBlock(b, n);
            Check(n >= 1 && n <= 512);
            inBlocks += n;
        }
        Check(inBlocks == a.FacetCount);
        std::unique_ptr<TQGM_BasicMesh> m = CreateBasicMeshFromAsciiSTL(a, true, -1, TProgressCallback());
        CheckMesh(*m, total);
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1 || Size > (1u << 20))
        return 0;
    TMemoryStream s;
    if ((Data[0] & 1) == 0) {
        s.WriteBuffer(Data + 1, static_cast<int64_t>(Size - 1));
    } else {
        std::string head(84, '\0');
        const size_t n = (Size - 1) / 50;
        std::memcpy(head.data(), (Data[0] & 2) != 0 ? "UNITS=INCH" : "solid", (Data[0] & 2) != 0 ? 10 : 5);
        for (int i = 0; i < 4; ++i)
            head[80 + static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
        s.WriteString(head);
        s.WriteBuffer(Data + 1, static_cast<int64_t>(n * 50));
    }
    s.SetPosition(0);
    const uint8_t type = GetSTLType(s);
    Check(type <= 2);
    Check(s.GetPosition() == 0);
    ReadBinary(s);
    ReadAscii(s);
    try {
        s.SetPosition(0);
        std::unique_ptr<TQGM_BasicMesh> m = CreateBasicMeshFromSTLStream(s, TProgressCallback());
        Check(m->IsTopologySane());
        // Whatever GetSTLType calls binary the binary reader accepts.
    } catch (const Exception&) {
        Check(type != 1);
    }
    return 0;
}
