#include "mesh/boolean/Unit_BooleanRunner.h"

#include <algorithm>
#include <cfloat>

#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/boolean/Unit_CalculationThread_Boolean.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

void SplitLong(TQGM_BasicMesh& M, float GridUnit)
{
    // Keeps every edge inside the integer mesh's length limit.
    TQGM_Mesh_Advanced advanced(&M, false);
    advanced.SplitLongEdges(nullptr, GridUnit * 0.95f * 32000.0f);
}

void Append(TQGM_BasicMesh& Target, const TBooleanOperand& Part, bool Flip)
{
    TQGM_VirtualMesh& source = *Part.Mesh;
    for (int32_t i = 0; i < source.GetNodeCount(); ++i)
        source.GetNode(i)->Tag = i;
    float volume = 0.0f, area = 0.0f;
    source.GetVolumeAndArea(volume, area, Part.Matrix);
    Target.AddMesh(source, Part.Matrix, volume < 0.0f ? !Flip : Flip);
}

} // namespace

std::unique_ptr<TQGM_BasicMesh> MergeBooleanOperands(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                                     float GridUnit, int32_t& PartCount)
{
    PartCount = 0;
    auto m1 = std::make_unique<TQGM_BasicMesh>();
    for (const TBooleanOperand& p : Operands)
        if (p.Mesh != nullptr && (p.Role == 1 || (p.Role == 2 && Operation != 1))) {
            Append(*m1, p, false);
            ++PartCount;
        }
    SplitLong(*m1, GridUnit);
    if (Operation == 1) {
        TQGM_BasicMesh m2;
        for (const TBooleanOperand& p : Operands)
            if (p.Mesh != nullptr && p.Role == 2) {
                Append(m2, p, true);
                ++PartCount;
            }
        if (m2.GetFaceCount() > 0) {
            SplitLong(m2, GridUnit);
            for (int32_t i = 0; i < m2.GetNodeCount(); ++i)
                m2.GetNode(i)->Tag = i;
            m1->AddMesh(m2, nullptr, false);
        }
    }
    m1->OrientShellsByMajorityArea();
    SplitLong(*m1, GridUnit);
    return m1;
}

bool BooleanOperandShellBoxesOverlap(const std::vector<TBooleanOperand>& Parts, float GridUnit)
{
    int32_t count = 0;
    std::unique_ptr<TQGM_BasicMesh> merged = MergeBooleanOperands(Parts, 0, GridUnit, count);
    const int32_t shells = merged->GetShellCount();
    if (shells < 2)
        return false;
    // GetShellCount leaves each face tagged 2k - 1 or 2k for shell k.
    struct TBox {
        float Min[3], Max[3];
    };
    std::vector<TBox> boxes(static_cast<size_t>(shells),
                            TBox{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}});
    for (int32_t i = 0; i < merged->GetFaceCount(); ++i) {
        TMeshFace* f = merged->GetFace(i);
        const int32_t shell = (f->Tag + 1) / 2 - 1;
        if (shell < 0 || shell >= shells)
            continue;
        TMeshNode* n[3];
        GetFaceNodes(f, n[0], n[1], n[2]);
        TBox& b = boxes[static_cast<size_t>(shell)];
        for (TMeshNode* v : n) {
            const float p[3] = {v->X, v->Y, v->Z};
            for (int32_t k = 0; k < 3; ++k) {
                b.Min[k] = std::min(b.Min[k], p[k]);
                b.Max[k] = std::max(b.Max[k], p[k]);
            }
        }
    }
    std::sort(boxes.begin(), boxes.end(), [](const TBox& A, const TBox& B) { return A.Min[0] < B.Min[0]; });
    // Touching boxes count: shells that meet in a face or an edge overlap
    // there as much as nested ones.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size() && boxes[j].Min[0] <= boxes[i].Max[0]; ++j)
            if (boxes[j].Min[1] <= boxes[i].Max[1] && boxes[i].Min[1] <= boxes[j].Max[1] &&
                boxes[j].Min[2] <= boxes[i].Max[2] && boxes[i].Min[2] <= boxes[j].Max[2])
                return true;
    return false;
}

bool BooleanOperandCrossesItself(const std::vector<TBooleanOperand>& Parts, const TBooleanRunOptions& Options)
{
    try {
        int32_t count = 0;
        std::unique_ptr<TQGM_BasicMesh> merged = MergeBooleanOperands(Parts, 0, Options.GridUnit, count);
        TIntegerMesh mesh(*merged, Options.GridUnit, false);
        merged.reset();
        mesh.RemoveDegenerateFaces();
        TGMPLibrary gmp(Options.GMPLibraryName);
        TQGB_SelfIntersectionContainer container(&mesh, mesh.Scale(), &gmp);
        TIntegerBucketTree tree(&mesh);
        tree.FindIntersections(&container, nullptr, nullptr);
        return container.InfoCount() > 0 || container.PlanarPatching()->RegionCount() > 0;
    } catch (const std::exception&) {
        // The main run meets the same error and reports it.
        return false;
    }
}

namespace {

TBooleanRunResult RunMerged(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                            const TBooleanRunOptions& Options);

} // namespace

TBooleanRunResult RunBooleanOperation(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                      const TBooleanRunOptions& Options)
{
    if (!Options.CleanOperands)
        return RunMerged(Operands, Operation, Options);
    // The operands as groups of parts: each part of an intersection or of
    // a union, the added and the subtracted side of a difference as one
    // each. Overlapping shells matter only where the winding of one operand
    // is counted against a threshold above 1 or subtracted from: in the
    // parts of an intersection and on the added side of a difference.
    struct TGroup {
        std::vector<TBooleanOperand> Parts;
        bool Shells;
    };
    std::vector<TGroup> groups;
    for (const TBooleanOperand& p : Operands) {
        if (p.Mesh == nullptr || (p.Role != 1 && p.Role != 2))
            continue;
        if (Operation != 1)
            groups.push_back({{{p.Mesh, p.Matrix, 1}}, Operation == 2});
        else {
            const size_t side = p.Role == 1 ? 0 : 1;
            while (groups.size() <= side)
                groups.push_back({{}, groups.size() == 0});
            groups[side].Parts.push_back(p);
        }
    }
    TBooleanRunOptions cleaning = Options;
    cleaning.CleanOperands = false;
    cleaning.ResultStep = nullptr;
    std::vector<std::unique_ptr<TQGM_BasicMesh>> cleaned;
    std::vector<TBooleanOperand> operands;
    for (TGroup& g : groups) {
        if (g.Parts.empty())
            continue;
        const uint8_t role = g.Parts.front().Role;
        // A written result is read back onto the grid, which can still
        // fold a sliver of it over its neighbour; a cleaned operand is
        // checked again, up to three times.
        bool crosses = (g.Shells && BooleanOperandShellBoxesOverlap(g.Parts, Options.GridUnit)) ||
                       BooleanOperandCrossesItself(g.Parts, Options);
        for (int32_t round = 0; crosses && round < 3; ++round) {
            std::vector<TBooleanOperand> added;
            for (const TBooleanOperand& p : g.Parts)
                added.push_back({p.Mesh, p.Matrix, 1});
            TBooleanRunResult r = RunMerged(added, 0, cleaning);
            if (r.Status != frSuccess)
                return r;
            cleaned.push_back(std::move(r.Mesh));
            g.Parts = {{cleaned.back().get(), nullptr, role}};
            crosses = BooleanOperandCrossesItself({{cleaned.back().get(), nullptr, 1}}, Options);
        }
        operands.insert(operands.end(), g.Parts.begin(), g.Parts.end());
    }
    TBooleanRunResult result = RunMerged(operands, Operation, Options);
    // The parts the caller gave.
    int32_t parts = 0;
    for (const TBooleanOperand& p : Operands)
        parts += (p.Mesh != nullptr && (p.Role == 1 || p.Role == 2)) ? 1 : 0;
    result.PartCount = parts;
    return result;
}

namespace {

TBooleanRunResult RunMerged(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                            const TBooleanRunOptions& Options)
{
    TBooleanRunResult result;
    THeadlessMainThreadDispatcher dispatcher;
    std::unique_ptr<TCalculationThread_Boolean> thread;
    {
        std::unique_ptr<TQGM_BasicMesh> merged =
            MergeBooleanOperands(Operands, Operation, Options.GridUnit, result.PartCount);
        thread = std::make_unique<TCalculationThread_Boolean>(*merged, result.PartCount, Operation,
                                                              Options.GMPLibraryName, Options.GridUnit,
                                                              Options.RunThread ? Options.Dispatcher : &dispatcher);
    }
    thread->DebugElement = Options.DebugElement;
    thread->ResultStep = Options.ResultStep;
    TCalculationThread_Boolean* t = thread.get();
    if (Options.RunThread)
        Options.RunThread(*thread);
    else
        thread->Run(
            [t, &Options](int32_t Percent, const std::string& Caption) {
                if (Options.OnProgress)
                    Options.OnProgress(*t, Percent, Caption);
            },
            [&result, t](TCalculationThreadFinishResult R) {
                result.Status = R;
                if (R == frSuccess)
                    result.Mesh = t->ExtractResult();
            });
    thread->WaitFor();
    if (result.Status == frUnknown)
        result.Status = thread->FinishResult();
    if (result.Status == frSuccess && !result.Mesh)
        result.Mesh = thread->ExtractResult();
    result.Message = thread->ResultMessage();
    // The user's cancel wins over a thread that passed its last check
    // before it came.
    if (thread->CheckIfTerminated() && result.Status == frSuccess) {
        result.Status = frAborted;
        result.Message.clear();
    }
    result.ExactVolume = thread->ExactVolume();
    if (result.Status != frSuccess)
        result.Mesh.reset();
    return result;
}

} // namespace
