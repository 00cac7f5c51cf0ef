// A whole process that loads one part, for timing beside admesh from start
// to exit (scripts/bench.sh runs it through scripts/bench-load-part.sh):
//
//   bench_LoadPart FILE            reads the STL file (binary or ASCII) into
//                                  a basic mesh as the import does: vertices
//                                  merged, edges paired; prints the counts
//   bench_LoadPart --builder FILE  the same through the mesh builder's
//                                  triangle soup, for comparison
//   bench_LoadPart --write-sphere FACETS FILE
//                                  writes a closed UV sphere of FACETS
//                                  facets (a multiple of 4000) as binary STL
//
// With QV_PEAK=1 in the environment it also prints the peak resident size
// and the bytes per triangle of it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "app/services/Unit_LengthUnit.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

long PeakResidentKiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

std::unique_ptr<TQGM_BasicMesh> ThroughTheBuilder(const TSTLFacetRecord* Facets, int32_t Count, uint8_t Units)
{
    TMeshBuilder builder;
    builder.AddFacets(Facets, Count, {});
    std::unique_ptr<TMMatrix> scale;
    if (Units == 2)
        scale = TMMatrix::CreateScaling(25.4f, 25.4f, 25.4f);
    else if (Units != 1)
        scale = TMMatrix::CreateScaling(LengthUnitFactor, LengthUnitFactor, LengthUnitFactor);
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    mesh->AddTriangleSoup(builder, scale.get());
    return mesh;
}

std::unique_ptr<TQGM_BasicMesh> Load(const std::string& Path, bool Builder, int64_t& Facets)
{
    TUniCodeFileStream s(Path, fmOpenRead | fmShareDenyWrite);
    if (GetSTLType(s) == 0) {
        TAsciiSTL parser(s, TAsciiSTL::TPercentageCallback());
        Facets = parser.FacetCount;
        if (!Builder)
            return CreateBasicMeshFromAsciiSTL(parser, true, -1, {});
        int32_t count = 0;
        const std::unique_ptr<TSTLFacetRecord[]> f = parser.GetFacets(-1, count);
        parser.Clear();
        return ThroughTheBuilder(f.get(), count, 0);
    }
    TSTLFile file(s);
    Facets = file.FacetCount;
    if (!Builder)
        return CreateBasicMeshFromSTL(file, {});
    const std::unique_ptr<TSTLFacetRecord[]> f = file.ReadFacets();
    return ThroughTheBuilder(f.get(), file.FacetCount, file.Units);
}

// Rings x Segments with 2 x Segments x (Rings - 1) = Facets, Segments = 4 x
// (Rings - 1): the facets stay near square.
int WriteSphere(long Facets, const std::string& Path)
{
    if (Facets < 4000 || Facets % 4000 != 0) {
        std::fprintf(stderr, "the facet count must be a multiple of 4000\n");
        return 2;
    }
    const int32_t bands = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(Facets) / 8.0)));
    const int32_t segments = static_cast<int32_t>(Facets / (2 * bands));
    const int32_t rings = bands + 1;
    const double radius = 100.0;
    auto point = [&](int32_t i, int32_t j) -> TVector3f {
        if (i == 0)
            return {0, 0, static_cast<float>(radius)};
        if (i == rings)
            return {0, 0, static_cast<float>(-radius)};
        const double t = M_PI * i / rings, p = 2 * M_PI * (j % segments) / segments;
        return {static_cast<float>(radius * std::sin(t) * std::cos(p)),
                static_cast<float>(radius * std::sin(t) * std::sin(p)), static_cast<float>(radius * std::cos(t))};
    };
    TSTLWriter w(Path);
    std::vector<TSTLFacetRecord> ring;
    long written = 0;
    for (int32_t i = 0; i < rings; ++i) {
        ring.clear();
        for (int32_t j = 0; j < segments; ++j) {
            const TVector3f a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            TSTLFacetRecord f{};
            if (i != rings - 1) {
                f.Vertex1 = a, f.Vertex2 = b, f.Vertex3 = c;
                ring.push_back(f);
            }
            if (i != 0) {
                f.Vertex1 = a, f.Vertex2 = c, f.Vertex3 = d;
                ring.push_back(f);
            }
        }
        w.AddFacets(ring.data(), static_cast<int32_t>(ring.size()));
        written += static_cast<long>(ring.size());
    }
    w.Finish();
    std::printf("%ld facets (%d rings, %d segments) written to %s\n", written, rings, segments, Path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--write-sphere") == 0)
            return WriteSphere(std::strtol(argv[2], nullptr, 10), argv[3]);
        const bool builder = argc == 3 && std::strcmp(argv[1], "--builder") == 0;
        if (argc != 2 && !builder) {
            std::fprintf(stderr, "usage: %s [--builder] FILE | --write-sphere FACETS FILE\n", argv[0]);
            return 2;
        }
        int64_t facets = 0;
        std::unique_ptr<TQGM_BasicMesh> m = Load(argv[argc - 1], builder, facets);
        std::printf("%lld facets: %d nodes, %d edges, %d faces\n", static_cast<long long>(facets),
                    m->GetNodeCount(), m->GetEdgeCount(), m->GetFaceCount());
        const char* peak = std::getenv("QV_PEAK");
        if (peak != nullptr && std::strcmp(peak, "1") == 0 && facets > 0) {
            const double bytes = 1024.0 * static_cast<double>(PeakResidentKiB());
            std::printf("peak resident %.1f MB, %.1f bytes per triangle; the mesh keeps %.1f bytes per triangle\n",
                        bytes / 1e6, bytes / static_cast<double>(facets),
                        static_cast<double>(m->GetMemoryUsage()) / static_cast<double>(facets));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
