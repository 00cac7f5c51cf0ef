// Feeds bytes through the binary STL reader into the exact cleaning chain of
// mesh repair and the export check: long edges split, onto the 0.001 grid,
// degenerate faces removed, duplicate edges separated, written back. Besides
// not crashing or hanging, the chain may only fail with its own messages,
// and what it writes back must be well formed and free of degenerate faces.
// The bytes after the first become the facet records behind a header whose
// count fits; the first byte scales the coordinates into a box small enough
// for the edge splitting to stay bounded, or leaves them as they are.
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

void Check(bool Condition, const char* What)
{
    if (!Condition) {
        std::fprintf(stderr, "check failed: %s\n", What);
        std::abort();
    }
}

bool IsChainMessage(const std::string& M)
{
    static const std::set<std::string> messages = {
        "invalid edge length", "topology is not sane", "coordinate out of range",
        "degenerate face removal does not converge", "duplicate node in position tree!", "face is not degenerate!"};
    return messages.count(M) == 1;
}

// The box of the mesh's nodes; false when a coordinate is not finite.
bool Extent(TQGM_BasicMesh& M, float& Size)
{
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        const TMeshNode* n = M.GetNode(i);
        const float c[3] = {n->X, n->Y, n->Z};
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite(c[k]))
                return false;
            lo[k] = i == 0 ? c[k] : std::fmin(lo[k], c[k]);
            hi[k] = i == 0 ? c[k] : std::fmax(hi[k], c[k]);
        }
    }
    Size = std::fmax(hi[0] - lo[0], std::fmax(hi[1] - lo[1], hi[2] - lo[2]));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1 || Size > (1u << 16))
        return 0;
    const size_t n = (Size - 1) / 50;
    std::string file(84, '\0');
    std::memcpy(file.data(), "fuzz", 4);
    for (int i = 0; i < 4; ++i)
        file[80 + static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    file.append(reinterpret_cast<const char*>(Data + 1), n * 50);
    const bool squeeze = (Data[0] & 1) != 0;
    if (squeeze) {
        // Every coordinate into -50 .. 50 mm (a fraction of the raw float).
        for (size_t f = 0; f < n; ++f)
            for (int v = 0; v < 12; ++v) {
                float c;
                char* p = file.data() + 84 + f * 50 + static_cast<size_t>(v) * 4;
                std::memcpy(&c, p, 4);
                c = std::isfinite(c) ? std::fmod(c, 50.0f) : c;
                std::memcpy(p, &c, 4);
            }
    }
    TMemoryStream s;
    s.WriteString(file);
    s.SetPosition(0);
    std::unique_ptr<TQGM_BasicMesh> mesh;
    try {
        mesh = CreateBasicMeshFromSTLStream(s, TProgressCallback());
    } catch (const Exception&) {
        return 0;
    }
    float size = 0;
    const bool finite = Extent(*mesh, size);
    try {
        // Splitting a huge box into 30 mm pieces would not end in useful
        // time; such parts go to the grid as they are (and are refused).
        if (finite && size <= 200.0f) {
            TQGM_Mesh_Advanced advanced(mesh.get(), false);
            advanced.SplitLongEdges(nullptr, 30.4f);
        }
        TIntegerMesh im(*mesh, 0.001f, false);
        im.RemoveDegenerateFaces();
        im.SeparateDuplicateEdges(5);
        Check(im.IsSane(), "sane integer mesh");
        Check(!im.HasDegenerateFaces(), "no degenerate face");
        TQGM_BasicMesh result;
        im.ToMesh(result);
        Check(result.IsTopologySane(), "sane result");
    } catch (const Exception& e) {
        if (!IsChainMessage(e.what()))
            std::fprintf(stderr, "message: %s\n", e.what());
        Check(IsChainMessage(e.what()), "the chain's own message");
    }
    return 0;
}
