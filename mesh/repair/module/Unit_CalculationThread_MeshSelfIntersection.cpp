/*
 * Searches one mesh for self-intersections on a worker thread. The constructor copies the mesh
 * into integers on the caller's thread, at the grid unit GridUnitFor derives, so the body never
 * touches the caller's mesh. Execute loads GMP, strips degenerate faces, builds result container
 * and bucket tree side by side, then lets the tree write its findings into the container. The
 * container is lent to the finished event and freed right after it, so a listener must take what
 * it needs during that event.
 */
#include "mesh/repair/module/Unit_CalculationThread_MeshSelfIntersection.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshShares.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

// Ties the grid to the mesh size: a longest edge of 100 gives 100 / 32000 x 1.1 = 0.0034375, so
// that edge spans about 29,091 units. Larger meshes get a coarser grid, not larger integers.
float TCalculationThread_MeshSelfIntersection::GridUnitFor(TQGM_VirtualMesh& Mesh)
{
    float longest = 0.0f;
    const int32_t n = Mesh.GetEdgeCount();
    TQGM_BasicMesh* records = dynamic_cast<TQGM_BasicMesh*>(&Mesh);
    // An advanced mesh is read through its basic mesh. Where neither cast succeeds, the edges are
    // fetched through GetEdge on the calling thread alone.
    if (records == nullptr)
        if (auto* advanced = dynamic_cast<TQGM_Mesh_Advanced*>(&Mesh))
            records = advanced->GetBasicMesh();
    if (records != nullptr) {
        // The largest of the shares' largest is the same number in any
        // order: the edges of a large mesh are read on threads.
        std::mutex lock;
        meshshares::Run(n, 1 << 15, [&](int32_t First, int32_t Last) {
            // Each share keeps its own maximum and takes the lock once at its end, not per edge.
            float m = 0.0f;
            for (int32_t i = First; i < Last; ++i) {
                const TMeshEdge* e = records->Edge(i);
                if (IsEdgeLive(e)) {
                    const float l = GetEdgeLength(e);
                    if (l > m)
                        m = l;
                }
            }
            const std::lock_guard<std::mutex> guard(lock);
            if (m > longest)
                longest = m;
        });
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const TMeshEdge* e = Mesh.GetEdge(i);
            if (IsEdgeLive(e)) {
                const float l = GetEdgeLength(e);
                if (l > longest)
                    longest = l;
            }
        }
    }
    // A mesh without live edges leaves 0 here; the floor keeps the unit positive, at about
    // 0.0000034.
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
    // The base destructor runs after IntegerMesh and GMPLibrary are destroyed, so waiting there
    // would come too late.
    if (Started())
        WaitFor();
}

void TCalculationThread_MeshSelfIntersection::ReportStatus(const char* Key)
{
    // The member carries the key into the main thread call and the translated text back out.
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
        // Done before the helper starts, because container and tree both work from the resulting
        // faces.
        IntegerMesh->RemoveDegenerateFaces();
        // The container (whose planar patching clears an entry per face) is
        // made on a helper thread beside the tree, which only reads the face
        // count of the mesh the tree fills the boxes of. The search may use
        // helper threads too, as the integer mesh's construction does; its
        // records are the same as on one thread.
        std::unique_ptr<TQGB_SelfIntersectionContainer> container;
        // An exception leaving a std::thread body ends the program, so it is parked here and
        // rethrown after the join.
        std::exception_ptr containerFailed;
        const auto makeContainer = [this, &container, &containerFailed] {
            try {
                container = std::make_unique<TQGB_SelfIntersectionContainer>(IntegerMesh.get(), IntegerMesh->Scale(),
                                                                             GMPLibrary.get());
            } catch (...) {
                containerFailed = std::current_exception();
            }
        };
        std::thread beside;
        try {
            beside = std::thread(makeContainer);
        } catch (const std::system_error&) {
            // When the system grants no thread, the container is simply made first, on this one.
            makeContainer();
        }
        std::unique_ptr<TIntegerBucketTree> tree;
        try {
            tree = std::make_unique<TIntegerBucketTree>(IntegerMesh.get(), true);
        } catch (...) {
            // Destroying a joinable std::thread also ends the program, and the helper still writes
            // to locals of this block.
            if (beside.joinable())
                beside.join();
            throw;
        }
        if (beside.joinable())
            beside.join();
        if (containerFailed)
            std::rethrow_exception(containerFailed);
        if (!Terminated()) {
            ReportStatus("MESHREPAIR_CHECKINGFORINTERSECTIONS");
            TProgressHandler progress(
                [this](int32_t Percent, const std::string& Caption) { ReportProgress(Percent, Caption); });
            tree->FindIntersections(container.get(), &progress, [this] { return Terminated(); });
            progress.Finish();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(FinishPauseMilliseconds));
        tree.reset();
        // Asked again after the pause: a cancel during that second still turns a completed search
        // into frAborted.
        if (Terminated()) {
            ReportFinished(frAborted, "");
        } else {
            ResultContainer = container.get();
            try {
                ReportFinished(frSuccess, "");
            } catch (...) {
                // Cleared on the throwing path too, so the pointer does not outlive the container.
                ResultContainer = nullptr;
                throw;
            }
            ResultContainer = nullptr;
        }
        // The container was given the library's raw pointer, so it goes first.
        container.reset();
        GMPLibrary.reset();
    } catch (const Exception& E) {
        // Unwinding has already destroyed tree and container, which keeps the same order of
        // release.
        GMPLibrary.reset();
        ReportFinished(frException, E.what());
    }
}
