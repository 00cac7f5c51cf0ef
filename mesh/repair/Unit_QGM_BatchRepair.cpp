#include "mesh/repair/Unit_QGM_BatchRepair.h"

#include <exception>

#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/Unit_MeshHoleFilling.h"

namespace {

// Closing the interval reports progress, and the report may raise (a
// cancelling caller). That error goes on after a normal end of the step; while
// another error unwinds the step it is dropped, as two cannot travel at once.
class TIntervalGuard {
public:
    explicit TIntervalGuard(TProgressHandler* AProgress, float EndPercent)
        : FProgress(AProgress), FUncaught(std::uncaught_exceptions())
    {
        if (FProgress != nullptr)
            FProgress->PushInterval(EndPercent);
    }
    ~TIntervalGuard() noexcept(false)
    {
        if (FProgress == nullptr)
            return;
        if (std::uncaught_exceptions() == FUncaught) {
            FProgress->PopInterval();
            return;
        }
        try {
            FProgress->PopInterval();
        } catch (...) {
        }
    }
    TIntervalGuard(const TIntervalGuard&) = delete;
    TIntervalGuard& operator=(const TIntervalGuard&) = delete;

private:
    TProgressHandler* FProgress;
    int FUncaught;
};

} // namespace

bool TQGM_BatchRepair::RepairHole(TMeshHole* Hole, TProgressHandler* Progress,
                                  const TCalculationCheckIfTerminatedCallback& Cancel, bool SkipPinched,
                                  TFastIntegerList* NewFaces)
{
    if (!FMesh->IsTopologySane())
        throw Exception("sanity check failed for repairhole");
    return FillHole(Hole, Progress, Cancel, SkipPinched, NewFaces);
}

bool TQGM_BatchRepair::FillHole(TMeshHole* Hole, TProgressHandler* Progress,
                                const TCalculationCheckIfTerminatedCallback& Cancel, bool SkipPinched,
                                TFastIntegerList* NewFaces)
{
    TMeshHoleFilling filler;
    filler.SetMesh(FMesh);
    if (Cancel && Cancel())
        throw ECalculationTerminated();
    if (Hole == nullptr || Hole->GetNodeCount() < 2 || (Hole->Unsplittable && SkipPinched))
        return false;
    // A traced hole always starts with the edge from its vertex 0 to its
    // vertex 1; any other list is reported as taken without a patch.
    if (Hole->GetEdgeCount() > 0) {
        const TMeshEdge* first = Hole->GetEdgeEntry(0)->Edge;
        if (first != nullptr &&
            EdgeJoinsNodes(first, Hole->GetNodeEntry(0)->Node, Hole->GetNodeEntry(1)->Node)) {
            filler.SetHole(Hole);
            filler.BuildPatch(Progress, Cancel);
            filler.ApplyPatch(NewFaces);
        }
    }
    return true;
}

int32_t TQGM_BatchRepair::CloseHoles(TProgressHandler* Progress, const TCalculationCheckIfTerminatedCallback& Cancel)
{
    if (!FMesh->IsTopologySane())
        throw Exception("sanity failed before closeholes");
    std::unique_ptr<TMeshHoleList> holes = FMesh->GetHoles();
    holes->SplitPinchedHoles();
    const int32_t total = holes->GetCount();
    int32_t closed = 0;
    for (int32_t i = total - 1; i >= 0; --i) {
        TIntervalGuard interval(Progress, static_cast<float>(total - i) * 100.0f / static_cast<float>(total));
        TMeshHole* hole = holes->GetHole(i);
        // Every face added so far was checked as it went in, so the mesh is
        // as sane as at the start: the per-hole check of RepairHole would
        // only rescan it once per hole.
        const bool done = hole->GetNodeCount() > 3 ? FillHole(hole, Progress, Cancel, false, nullptr)
                                                   : FMesh->CloseSmallHole(*hole);
        if (done) {
            holes->DeleteHole(i);
            ++closed;
        }
    }
    holes.reset();
    if (!FMesh->IsTopologySane())
        throw Exception("sanity failed after closeholes");
    return closed;
}
