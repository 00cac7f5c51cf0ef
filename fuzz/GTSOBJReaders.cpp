// Feeds arbitrary bytes to the GTS and OBJ readers (the first byte chooses:
// even GTS, odd OBJ) with a progress handler. Besides not crashing, a GTS
// mesh holds no more elements than its lines allow and only live edges with
// faces; an OBJ mesh is well formed, and its live faces and edges are
// linked both ways. Every mesh's whole-mesh routines must run on it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_Mesh_GTS.h"
#include "mesh/formats/Unit_QGM_Mesh_OBJ.h"

namespace {

void CheckAt(bool Condition, int Line)
{
    if (!Condition) {
        std::fprintf(stderr, "check failed in line %d\n", Line);
        std::abort();
    }
}
#define Check(C) CheckAt((C), __LINE__)

int64_t LineCount(const uint8_t* Data, size_t Size)
{
    int64_t N = 1;
    for (size_t i = 0; i < Size; ++i)
        N += (Data[i] == '\n' || Data[i] == '\r') ? 1 : 0;
    return N;
}

void CheckCommon(TQGM_BasicMesh& M)
{
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        TMeshEdge* E = M.GetEdge(i);
        Check(E->Index == i);
        if (IsEdgeLive(E))
            Check(E->Face1 != nullptr || E->Face2 != nullptr);
    }
    float V = 0, A = 0;
    M.GetVolumeAndArea(V, A, nullptr);
    TOutbox Box;
    M.GetBoundingBox(nullptr, Box);
    (void)M.IsClosed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const bool OBJ = (Data[0] & 1) != 0;
    TMemoryStream S;
    S.Write(Data + 1, static_cast<int32_t>(Size - 1));
    S.SetPosition(0);
    int32_t Last = -1;
    TProgressHandler Progress([&](int32_t P, const std::string&) {
        Check(P >= 0 && P <= 100);
        Last = P;
    });
    const int64_t Lines = LineCount(Data + 1, Size - 1);
    try {
        if (OBJ) {
            auto M = TQGM_Mesh_OBJFile::CreateFromStream(S, &Progress);
            Check(M->GetNodeCount() <= Lines);
            Check(M->IsTopologySane());
            for (int32_t i = 0; i < M->GetFaceCount(); ++i) {
                TMeshFace* F = M->GetFace(i);
                if (!IsFaceLive(F))
                    continue;
                for (int32_t k = 0; k < 3; ++k) {
                    TMeshEdge* E = GetFaceEdge(F, k);
                    Check(E->Face1 == F || E->Face2 == F);
                }
            }
            CheckCommon(*M);
        } else {
            auto M = TQGM_Mesh_GTSFile::CreateFromStream(S, &Progress);
            Check(M->GetNodeCount() <= Lines);
            Check(M->GetFaceCount() <= Lines);
            Check(M->GetEdgeCount() <= 2 * Lines);
            CheckCommon(*M);
        }
    } catch (const Exception&) {
    }
    return 0;
}
