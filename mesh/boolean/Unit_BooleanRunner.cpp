#include "mesh/boolean/Unit_BooleanRunner.h"

#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/math/Unit_Matrix.h"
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

TBooleanRunResult RunBooleanOperation(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                      const TBooleanRunOptions& Options)
{
    TBooleanRunResult result;
    THeadlessMainThreadDispatcher dispatcher;
    std::unique_ptr<TCalculationThread_Boolean> thread;
    {
        std::unique_ptr<TQGM_BasicMesh> merged =
            MergeBooleanOperands(Operands, Operation, Options.GridUnit, result.PartCount);
        thread = std::make_unique<TCalculationThread_Boolean>(*merged, result.PartCount, Operation,
                                                              Options.GMPLibraryName, Options.GridUnit, &dispatcher);
    }
    thread->DebugElement = Options.DebugElement;
    TCalculationThread_Boolean* t = thread.get();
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
    result.Message = thread->ResultMessage();
    result.ExactVolume = thread->ExactVolume();
    if (result.Status != frSuccess)
        result.Mesh.reset();
    return result;
}
