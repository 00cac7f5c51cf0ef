// Closedness as the boolean needs it: a watertight, orientable surface, on
// which every side a face runs along from one node to another is matched by
// as many faces running it back. Counting faces per edge record is not the
// same: a solid that touches itself along an edge has four faces on that
// node pair, and the readers and the evaluation give each of them an edge
// of its own (one face each), yet every such solid is closed.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_MeshShares.h"

namespace {

// One face along one side: the side's nodes (lower key first) and +1 where
// the face runs from the lower to the higher, -1 the other way.
struct TSideUse {
    uintptr_t Low, High;
    int32_t Sign;
};

// Nearly every edge has two faces that run it in opposite directions and
// needs nothing more; only the others, found in shares and gathered, are
// summed per node pair.
template <class TEdgeAt, class TIsPlain, class TAddUses>
bool SidesPairUp(int32_t EdgeCount, TEdgeAt EdgeAt, TIsPlain IsPlain, TAddUses AddUses)
{
    std::vector<TSideUse> uses;
    std::mutex guard;
    meshshares::Run(EdgeCount, 1 << 15, [&](int32_t First, int32_t Last) {
        std::vector<TSideUse> mine;
        for (int32_t i = First; i < Last; ++i) {
            const auto* e = EdgeAt(i);
            if (!IsPlain(e))
                AddUses(e, mine);
        }
        if (!mine.empty()) {
            const std::lock_guard<std::mutex> lock(guard);
            uses.insert(uses.end(), mine.begin(), mine.end());
        }
    });
    if (uses.empty())
        return true;
    std::sort(uses.begin(), uses.end(), [](const TSideUse& A, const TSideUse& B) {
        return A.Low != B.Low ? A.Low < B.Low : A.High < B.High;
    });
    for (size_t i = 0; i < uses.size();) {
        int32_t sum = 0;
        size_t j = i;
        for (; j < uses.size() && uses[j].Low == uses[i].Low && uses[j].High == uses[i].High; ++j)
            sum += uses[j].Sign;
        if (sum != 0)
            return false;
        i = j;
    }
    return true;
}

template <class TNode>
TSideUse SideUse(const TNode* From, const TNode* To)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(From), b = reinterpret_cast<uintptr_t>(To);
    return a < b ? TSideUse{a, b, 1} : TSideUse{b, a, -1};
}

} // namespace

bool IntegerMeshFacesPairUp(const TIntegerMesh& M)
{
    auto forward = [](const TIntegerEdge* E, const TIntegerFace* F) { return IntegerFaceHasEdgeForward(E, F); };
    return SidesPairUp(
        M.EdgeCount(), [&M](int32_t I) { return M.GetEdge(I); },
        [&](const TIntegerEdge* E) {
            return !IntegerEdgeIsLive(E) || (E->Face1 == nullptr && E->Face2 == nullptr) ||
                   (E->Face1 != nullptr && E->Face2 != nullptr && forward(E, E->Face1) != forward(E, E->Face2));
        },
        [&](const TIntegerEdge* E, std::vector<TSideUse>& Uses) {
            for (const TIntegerFace* f : {E->Face1, E->Face2})
                if (f != nullptr)
                    Uses.push_back(forward(E, f) ? SideUse(E->Node1, E->Node2) : SideUse(E->Node2, E->Node1));
        });
}

bool MeshFacesPairUp(TQGM_BasicMesh& M)
{
    auto forward = [](const TMeshEdge* E, const TMeshFace* F) { return EdgeFollowsFaceOrientation(E, F); };
    return SidesPairUp(
        M.GetEdgeCount(), [&M](int32_t I) { return M.GetEdge(I); },
        [&](const TMeshEdge* E) {
            return !IsEdgeLive(E) || (E->Face1 == nullptr && E->Face2 == nullptr) ||
                   (E->Face1 != nullptr && E->Face2 != nullptr && forward(E, E->Face1) != forward(E, E->Face2));
        },
        [&](const TMeshEdge* E, std::vector<TSideUse>& Uses) {
            for (const TMeshFace* f : {E->Face1, E->Face2})
                if (f != nullptr)
                    Uses.push_back(forward(E, f) ? SideUse(E->Node1, E->Node2) : SideUse(E->Node2, E->Node1));
        });
}

std::vector<std::pair<TIntegerEdge*, TIntegerEdge*>> IntegerMeshLoneTwinEdges(const TIntegerMesh& M)
{
    struct TLone {
        int32_t Low, High;
        TIntegerEdge* Edge;
    };
    std::vector<TLone> lone;
    std::mutex guard;
    meshshares::Run(M.EdgeCount(), 1 << 15, [&](int32_t First, int32_t Last) {
        std::vector<TLone> mine;
        for (int32_t i = First; i < Last; ++i) {
            TIntegerEdge* e = M.GetEdge(i);
            if (!IntegerEdgeIsLive(e) || IntegerEdgeFaceCount(e) != 1)
                continue;
            const int32_t a = e->Node1->Index, b = e->Node2->Index;
            mine.push_back({std::min(a, b), std::max(a, b), e});
        }
        if (!mine.empty()) {
            const std::lock_guard<std::mutex> lock(guard);
            lone.insert(lone.end(), mine.begin(), mine.end());
        }
    });
    std::vector<std::pair<TIntegerEdge*, TIntegerEdge*>> twins;
    if (lone.size() < 2)
        return twins;
    std::sort(lone.begin(), lone.end(), [](const TLone& A, const TLone& B) {
        if (A.Low != B.Low)
            return A.Low < B.Low;
        return A.High != B.High ? A.High < B.High : A.Edge->Index < B.Edge->Index;
    });
    for (size_t i = 0; i < lone.size(); ++i)
        for (size_t j = i + 1; j < lone.size() && lone[j].Low == lone[i].Low && lone[j].High == lone[i].High; ++j)
            twins.emplace_back(lone[i].Edge, lone[j].Edge);
    return twins;
}
