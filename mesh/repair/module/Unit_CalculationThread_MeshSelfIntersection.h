#pragma once
// The self-intersection search of the repair on a calculation thread. The
// constructor (caller's thread) copies the mesh under repair into an exact
// integer mesh whose grid fits the longest edge; the thread body removes
// its degenerate faces, lets the bucket tree test every candidate pair with
// the run-time-loaded GMP library and reports 1 (done; ResultContainer is
// set while the finished event runs), 3 (cancelled) or 4 (failed, with the
// message). Status texts are language keys translated on the main thread.
#include <atomic>
#include <memory>
#include <string>

#include "foundation/containers/Unit_CalculationThread.h"

class TIntegerMesh;
class TQGM_VirtualMesh;
class TQGB_SelfIntersectionContainer;
class TGMPLibrary;

class TCalculationThread_MeshSelfIntersection : public TCalculationThread {
public:
    static constexpr float MinLongestEdge = 0.1f;
    static constexpr int32_t FinishPauseMilliseconds = 1000;

    // Raises the integer mesh's errors before any thread starts.
    TCalculationThread_MeshSelfIntersection(TQGM_VirtualMesh& Mesh, const std::string& AGMPLibraryName,
                                            IMainThreadDispatcher* ADispatcher = nullptr);
    ~TCalculationThread_MeshSelfIntersection() override;

    // The grid unit the constructor chose: longest live edge (at least
    // 0.1) / 32000 x 1.1.
    static float GridUnitFor(TQGM_VirtualMesh& Mesh);

    TIntegerMesh* GetIntegerMesh() const { return IntegerMesh.get(); }
    // Set only while the finished event of state 1 runs.
    TQGB_SelfIntersectionContainer* ResultContainer = nullptr;
    std::string StatusText;

protected:
    void Execute() override;

private:
    void ReportStatus(const char* Key);

    std::unique_ptr<TIntegerMesh> IntegerMesh;
    std::unique_ptr<TGMPLibrary> GMPLibrary;
    std::string GMPLibraryName;
    IMainThreadDispatcher* Dispatcher;
};
