#include "mesh/boolean/Unit_CalculationThread_Boolean.h"

#include <atomic>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/boolean/Unit_QGB_BooleanMesh.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/boolean/Unit_QGB_MeshRetriangulation.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_MeshShares.h"

namespace {

bool IntegerMeshHasTwoFacesOnEveryEdge(const TIntegerMesh& M)
{
    std::atomic<bool> open{false};
    meshshares::Run(M.EdgeCount(), 1 << 15, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last && !open.load(std::memory_order_relaxed); ++i) {
            const TIntegerEdge* e = M.GetEdge(i);
            if (IntegerEdgeIsLive(e) && (e->Face1 != nullptr || e->Face2 != nullptr) &&
                (e->Face1 == nullptr || e->Face2 == nullptr))
                open.store(true, std::memory_order_relaxed);
        }
    });
    return !open.load();
}

// Every live edge carries two faces, or every side's faces pair up in
// opposite directions (IntegerMeshFacesPairUp): the second takes in the
// solids that touch themselves along an edge, the first keeps the result
// check on operands that have two faces on every edge even where a face is
// turned the wrong way.
bool IntegerMeshIsClosed(const TIntegerMesh& M)
{
    return IntegerMeshHasTwoFacesOnEveryEdge(M) || IntegerMeshFacesPairUp(M);
}

// The operand of every edge, from the operands of its nodes, while the
// edges still join the nodes of the float mesh (no edge joins two
// operands): first the numbers spread from numbered nodes along the edges
// to the nodes that were added without one (the ends of split edges).
std::vector<int32_t> EdgeGroups(const TIntegerMesh& M, std::vector<int32_t>& NodeGroups)
{
    std::vector<int32_t> edges;
    if (NodeGroups.empty())
        return edges;
    NodeGroups.resize(static_cast<size_t>(M.NodeCount()), 0);
    auto group = [&NodeGroups](const TIntegerNode* N) -> int32_t& {
        return NodeGroups[static_cast<size_t>(N->Index)];
    };
    // Most meshes have no node to spread to: the edges that would say so
    // are looked for in shares first, and each edge's number only reads.
    std::atomic<bool> unnumbered{false};
    meshshares::Run(M.EdgeCount(), 1 << 15, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last && !unnumbered.load(std::memory_order_relaxed); ++i) {
            const TIntegerEdge* e = M.GetEdge(i);
            if (IntegerEdgeIsLive(e) && (group(e->Node1) == 0) != (group(e->Node2) == 0))
                unnumbered.store(true, std::memory_order_relaxed);
        }
    });
    for (bool spread = unnumbered.load(); spread;) {
        spread = false;
        for (int32_t i = 0; i < M.EdgeCount(); ++i) {
            const TIntegerEdge* e = M.GetEdge(i);
            if (!IntegerEdgeIsLive(e))
                continue;
            int32_t &a = group(e->Node1), &b = group(e->Node2);
            if ((a == 0) != (b == 0)) {
                a = b = a + b;
                spread = true;
            }
        }
    }
    edges.assign(static_cast<size_t>(M.EdgeCount()), 0);
    meshshares::Run(M.EdgeCount(), 1 << 15, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i) {
            const TIntegerEdge* e = M.GetEdge(i);
            if (IntegerEdgeIsLive(e))
                edges[static_cast<size_t>(i)] = group(e->Node1);
        }
    });
    std::vector<int32_t>().swap(NodeGroups);
    return edges;
}

} // namespace

TCalculationThread_Boolean::TCalculationThread_Boolean(TQGM_BasicMesh& Mesh, int32_t APartCount,
                                                       uint8_t AOperation, const std::string& AGMPLibraryName,
                                                       float AGridUnit, IMainThreadDispatcher* ADispatcher)
    : TCalculationThread(ADispatcher), FDispatcher(ADispatcher), FGMPLibraryName(AGMPLibraryName),
      FPartCount(APartCount), FOperation(AOperation), FOneThread(meshshares::OneThreadOnly), FGridUnit(AGridUnit)
{
    FIntegerMesh = std::make_unique<TIntegerMesh>(Mesh, AGridUnit, false);
}

TCalculationThread_Boolean::TCalculationThread_Boolean(std::unique_ptr<TIntegerMesh> AIntegerMesh,
                                                       int32_t APartCount, uint8_t AOperation,
                                                       const std::string& AGMPLibraryName, float AGridUnit,
                                                       IMainThreadDispatcher* ADispatcher)
    : TCalculationThread(ADispatcher), FDispatcher(ADispatcher), FIntegerMesh(std::move(AIntegerMesh)),
      FGMPLibraryName(AGMPLibraryName), FPartCount(APartCount), FOperation(AOperation),
      FOneThread(meshshares::OneThreadOnly), FGridUnit(AGridUnit)
{
}

TCalculationThread_Boolean::~TCalculationThread_Boolean()
{
    // The body uses this object's fields: it must be over before they go.
    Cancel();
    if (Started())
        WaitFor();
}

std::unique_ptr<TQGM_BasicMesh> TCalculationThread_Boolean::ExtractResult() { return std::move(FResultMesh); }

void TCalculationThread_Boolean::TranslateStatus() { FStatusText = GetText(FStatusText); }

void TCalculationThread_Boolean::SetStatus(const std::string& Key, std::string& Text)
{
    FStatusText = Key;
    IMainThreadDispatcher& d = FDispatcher != nullptr ? *FDispatcher : MainThreadDispatcher();
    d.Synchronize([this] { TranslateStatus(); });
    Text = FStatusText;
}

void TCalculationThread_Boolean::Execute()
{
    const meshshares::TOneThreadScope oneThread(FOneThread);
    FResultMesh.reset();
    FClosedTrivialHoles = false;
    FMendLeft = 0;
    FExactVolume.clear();
    FSelfCrossingGroups.clear();
    try {
        RunStages();
    } catch (const ECalculationTerminated&) {
        FResultMesh.reset();
        ReportFinished(frAborted, "");
        return;
    } catch (const std::exception& e) {
        FResultMesh.reset();
        ReportFinished(frException, e.what());
        return;
    }
    if (CheckIfTerminated()) {
        FResultMesh.reset();
        ReportFinished(frAborted, "");
        return;
    }
    ReportFinished(frSuccess, "");
}

void TCalculationThread_Boolean::RunStages()
{
    auto report = [this](int32_t P, const std::string& C) { ReportProgress(P, C); };
    auto terminated = [this] { return CheckIfTerminated(); };
    TProgressHandler progress(report);
    std::string text;

    // 1
    SetStatus("BOOLEAN_PREPARING", text);
    ReportProgress(0, text);
    TGMPLibrary gmp(FGMPLibraryName);
    {
        // The removal flips and deletes faces but keeps every edge that
        // stays with the faces of its operand.
        const std::vector<int32_t> edgeGroups = EdgeGroups(*FIntegerMesh, NodeGroups);
        FIntegerMesh->RemoveDegenerateFaces();
        if (!edgeGroups.empty())
            meshshares::Run(FIntegerMesh->FaceCount(), 1 << 15, [&](int32_t First, int32_t Last) {
                for (int32_t i = First; i < Last; ++i) {
                    TIntegerFace* f = FIntegerMesh->GetFace(i);
                    if (IntegerFaceIsLive(f))
                        f->Group = edgeGroups[static_cast<size_t>(f->Edge1->Index)];
                }
            });
    }
    const bool operandsClosed = IntegerMeshIsClosed(*FIntegerMesh);
    TQGB_SelfIntersectionContainer container(FIntegerMesh.get(), FIntegerMesh->Scale(), &gmp);
    {
        TIntegerBucketTree tree(FIntegerMesh.get());
        // 2
        SetStatus("BOOLEAN_CALCULATINGINTERSECTIONS", text);
        ReportProgress(0, text);
        tree.FindIntersections(&container, &progress, terminated);
    }
    if (CheckIfTerminated())
        return;
    if (!container.SelfCrossingGroups().empty()) {
        FSelfCrossingGroups = container.SelfCrossingGroups();
        return;
    }

    // 3
    SetStatus("BOOLEAN_PERFORMINGRETRIANGULATIONS", text);
    ReportProgress(0, text);
    TQGB_MeshRetriangulation retriangulation(&gmp, &container, FIntegerMesh.get(), DebugElement, report, terminated);
    if (CheckIfTerminated())
        return;
    if (retriangulation.FailedCount() > 0)
        throw Exception(Format("retriangulation failed for %d faces or regions: ", retriangulation.FailedCount()) +
                        retriangulation.FirstFailure());

    // 4
    TQGB_BooleanMesh* booleanMesh = retriangulation.BooleanMesh();
    booleanMesh->SetCancelQuery(terminated);
    booleanMesh->SetCrossingSinglesKept(CrossingSinglesKept);
    booleanMesh->SetResultOnGrid(ResultOnGrid);
    SetStatus("BOOLEAN_PERFORMINGBOOLEANOPERATIONS", text);
    progress.SetProgress(0, text);
    FResultMesh = std::make_unique<TQGM_BasicMesh>();
    progress.PushInterval(30);
    booleanMesh->Prepare(&progress, container.PlanarPatching());
    progress.PopInterval();
    progress.PushInterval(60);
    booleanMesh->Classify(&progress);
    progress.PopInterval();
    const int32_t threshold = FOperation == opIntersect ? FPartCount : 1;
    auto keptVolume = [&] {
        TMPQ_Struct v;
        gmp.MPQ_init(&v);
        booleanMesh->KeptVolume(&v);
        const std::string num = gmp.MPZToString(&v.mp_num), den = gmp.MPZToString(&v.mp_den);
        gmp.MPQ_clear(&v);
        FExactVolume = den == "1" ? num : num + "/" + den;
    };
    if (ExactVolumeOnly) {
        booleanMesh->SetThreshold(threshold);
        keptVolume();
        FResultMesh.reset();
        progress.Finish();
        progress.Reset();
        return;
    }
    progress.PushInterval(100);
    const bool duplicated = booleanMesh->Evaluate(
        *FResultMesh, threshold, [&progress](int32_t P, const std::string& C) { progress.SetProgress(P, C); });
    progress.PopInterval();
    keptVolume();
    FMendLeft = booleanMesh->LastMend().Remaining + booleanMesh->LastMend().SingleCrossings;
    // A flat or folded face is a self-intersection of the written solid,
    // and printing it is not safe: no result rather than that one. A result
    // on the grid is never printed: the reader takes out what is flat on
    // the grid, and the search of the run that reads it finds what folds.
    if (booleanMesh->LastMend().Remaining > 0 && !ResultOnGrid)
        throw Exception(Format("rounding to singles left %d faces flat or folded", booleanMesh->LastMend().Remaining));

    if (duplicated) {
        TQGM_Mesh_Advanced advanced(FResultMesh.get(), false);
        advanced.CloseTrivialHoles();
        FClosedTrivialHoles = true;
    }
    progress.Finish();
    progress.Reset();

    if (operandsClosed && FResultMesh->GetFaceCount() > 0) {
        int32_t majority = 0, minority = 0;
        // Closed as the operands are: every side's faces pair up. With two
        // faces on every edge, oriented shells say so already, and the
        // count of faces per edge is the cheaper look.
        if (!(FResultMesh->IsClosedMesh() || MeshFacesPairUp(*FResultMesh)) ||
            !FResultMesh->GetShellStatistics(majority, minority, true) || minority != 0)
            throw Exception("boolean result is not a closed solid");
    }
    if (ResultStep && !CheckIfTerminated()) {
        FResultMesh = ResultStep(std::move(FResultMesh));
        if (!FResultMesh)
            FResultMesh = std::make_unique<TQGM_BasicMesh>();
    }
}
