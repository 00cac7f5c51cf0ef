#include "mesh/repair/module/Unit_CalculationThread_MeshSelfIntersection.h"

#include <chrono>
#include <thread>

#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/model/Unit_QGM_Mesh.h"

float TCalculationThread_MeshSelfIntersection::GridUnitFor(TQGM_VirtualMesh& Mesh)
{
    float longest = 0.0f;
    const int32_t n = Mesh.GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = Mesh.GetEdge(i);
        if (IsEdgeLive(e)) {
            const float l = GetEdgeLength(e);
            if (l > longest)
                longest = l;
        }
    }
    if (longest < MinLongestEdge)
        longest = MinLongestEdge;
    return longest / 32000.0f * 1.1f;
}

TCalculationThread_MeshSelfIntersection::TCalculationThread_MeshSelfIntersection(TQGM_VirtualMesh& Mesh,
                                                                                 const std::string& AGMPLibraryName,
                                                                                 IMainThreadDispatcher* ADispatcher)
    : TCalculationThread(ADispatcher),
      IntegerMesh(std::make_unique<TIntegerMesh>(Mesh, GridUnitFor(Mesh), false)),
      GMPLibraryName(AGMPLibraryName),
      Dispatcher(ADispatcher != nullptr ? ADispatcher : &MainThreadDispatcher())
{
}

TCalculationThread_MeshSelfIntersection::~TCalculationThread_MeshSelfIntersection()
{
    // The body uses the members below: it must have ended first.
    Cancel();
    if (Started())
        WaitFor();
}

void TCalculationThread_MeshSelfIntersection::ReportStatus(const char* Key)
{
    StatusText = Key;
    // Language texts are looked up on the main thread only.
    Dispatcher->Synchronize([this] { StatusText = GetText(StatusText); });
    ReportProgress(0, StatusText);
}

void TCalculationThread_MeshSelfIntersection::Execute()
{
    try {
        GMPLibrary = std::make_unique<TGMPLibrary>(GMPLibraryName);
        ReportStatus("MESHREPAIR_GENERATINGLOOKUPTABLE");
        IntegerMesh->RemoveDegenerateFaces();
        auto container =
            std::make_unique<TQGB_SelfIntersectionContainer>(IntegerMesh.get(), IntegerMesh->Scale(), GMPLibrary.get());
        auto tree = std::make_unique<TIntegerBucketTree>(IntegerMesh.get());
        if (!Terminated()) {
            ReportStatus("MESHREPAIR_CHECKINGFORINTERSECTIONS");
            TProgressHandler progress(
                [this](int32_t Percent, const std::string& Caption) { ReportProgress(Percent, Caption); });
            tree->FindIntersections(container.get(), &progress, [this] { return Terminated(); });
            progress.Finish();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(FinishPauseMilliseconds));
        tree.reset();
        if (Terminated()) {
            ReportFinished(frAborted, "");
        } else {
            ResultContainer = container.get();
            try {
                ReportFinished(frSuccess, "");
            } catch (...) {
                ResultContainer = nullptr;
                throw;
            }
            ResultContainer = nullptr;
        }
        container.reset();
        GMPLibrary.reset();
    } catch (const Exception& E) {
        GMPLibrary.reset();
        ReportFinished(frException, E.what());
    }
}
