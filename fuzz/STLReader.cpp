// Feeds arbitrary bytes to the STL readers, both forms whatever the bytes
// look like, and builds meshes from what they accept. Besides not crashing,
// an accepted binary file must hold its records, an ASCII file's solids must
// lie within its facets, and every mesh must be well formed. The first byte
// chooses: even reads the rest as a file, odd puts the rest behind a binary
// header whose count fits, so arbitrary floats reach the vertex merging.
// The binary mesh must also be the one the mesh builder makes of the same
// records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "app/services/Unit_LengthUnit.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"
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

// The mesh read straight into its blocks is the mesh builder's, record for
// record.
void CheckAsFromTheBuilder(TSTLFile& F, TQGM_BasicMesh& M)
{
    const std::unique_ptr<TSTLFacetRecord[]> facets = F.ReadFacets();
    TMeshBuilder builder;
    builder.AddFacets(facets.get(), F.FacetCount, TProgressCallback());
    std::unique_ptr<TMMatrix> scale;
    if (F.Units == 2)
        scale = TMMatrix::CreateScaling(25.4f, 25.4f, 25.4f);
    else if (F.Units != 1)
        scale = TMMatrix::CreateScaling(LengthUnitFactor, LengthUnitFactor, LengthUnitFactor);
    TQGM_BasicMesh old;
    old.AddTriangleSoup(builder, scale.get());
    Check(old.NodeCount() == M.NodeCount() && old.EdgeCount() == M.EdgeCount() && old.FaceCount() == M.FaceCount());
    for (int32_t i = 0; i < M.NodeCount(); ++i)
        Check(std::memcmp(old.Node(i), M.Node(i), sizeof(TMeshNode)) == 0);
    for (int32_t i = 0; i < M.EdgeCount(); ++i) {
        const TMeshEdge* a = old.Edge(i);
        const TMeshEdge* b = M.Edge(i);
        Check(a->Node1->Tag == b->Node1->Tag && a->Node2->Tag == b->Node2->Tag && a->Index == b->Index &&
              a->Tag == b->Tag);
        Check((a->Face1 == nullptr) == (b->Face1 == nullptr) && (a->Face2 == nullptr) == (b->Face2 == nullptr));
        Check(a->Face1 == nullptr || a->Face1->Index == b->Face1->Index);
        Check(a->Face2 == nullptr || a->Face2->Index == b->Face2->Index);
    }
    for (int32_t i = 0; i < M.FaceCount(); ++i) {
        const TMeshFace* a = old.Face(i);
        const TMeshFace* b = M.Face(i);
        Check(a->Edge1->Index == b->Edge1->Index && a->Edge2->Index == b->Edge2->Index &&
              a->Edge3->Index == b->Edge3->Index && a->Tag == b->Tag && a->Index == b->Index);
    }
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
        CheckAsFromTheBuilder(f, *m);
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
