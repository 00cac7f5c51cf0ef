#include "mesh/repair/Unit_DegenerateFaceRemoval.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// The long-edge split halves edges until they are shorter than MaxLength.
// On a far-away or non-finite node it would run practically for ever (or
// until memory ends), and the integer mesh would refuse the result anyway:
// the grid range and the number of faces the split makes are checked
// before it starts.
void CheckSplitRange(TQGM_Mesh_Advanced& Mesh, float Tolerance, float MaxLength)
{
    const double scale = Tolerance;
    const int32_t nodes = Mesh.GetNodeCount();
    for (int32_t i = 0; i < nodes; ++i) {
        const TMeshNode* n = Mesh.GetNode(i);
        for (const float c : {n->X, n->Y, n->Z}) {
            if (!std::isfinite(c))
                throw Exception("coordinate out of range");
            const double g = std::floor(static_cast<double>(c) / scale);
            if (!(g >= IntegerMeshMinCoordinate && g <= IntegerMeshMaxCoordinate))
                throw Exception("coordinate out of range");
        }
    }
    CheckLongEdgeSplitSize(Mesh, MaxLength, TDegenerateFaceRemoval::MaxSplitFaceCount);
}

} // namespace

TDegenerateFaceRemoval::TDegenerateFaceRemoval(std::unique_ptr<TQGM_BasicMesh> Mesh, float ATolerance)
    : Tolerance(ATolerance)
{
    WorkMesh = std::make_unique<TQGM_Mesh_Advanced>(Mesh.release(), true);
    // A NaN tolerance is no tolerance: it goes to the smallest as well.
    if (!(Tolerance >= MinTolerance))
        Tolerance = MinTolerance;
    if (!std::isfinite(Tolerance))
        throw Exception("coordinate out of range");
    const float maxLength = Tolerance * SplitFactor;
    CheckSplitRange(*WorkMesh, Tolerance, maxLength);
    WorkMesh->SplitLongEdges(nullptr, maxLength);
    IntegerMesh = std::make_unique<TIntegerMesh>(*WorkMesh, Tolerance, false);
    WorkMesh.reset();
}

TDegenerateFaceRemoval::~TDegenerateFaceRemoval()
{
    if (OwnsResult)
        delete Result;
}

void TDegenerateFaceRemoval::Execute()
{
    if (OwnsResult)
        delete Result;
    Result = nullptr;
    auto result = std::make_unique<TQGM_BasicMesh>();
    IntegerMesh->RemoveDegenerateFaces();
    IntegerMesh->SeparateDuplicateEdges(5);
    IntegerMesh->ToMesh(*result);
    Result = result.release();
    OwnsResult = true;
}

TQGM_BasicMesh* TDegenerateFaceRemoval::TakeResult()
{
    OwnsResult = false;
    return Result;
}

std::unique_ptr<TQGM_Mesh_Advanced> RemoveDegenerateFacesExactly(std::unique_ptr<TQGM_Mesh_Advanced> Mesh,
                                                                 float Tolerance)
{
    std::unique_ptr<TQGM_BasicMesh> basic = Mesh->ExtractBasicMesh();
    Mesh.reset();
    TDegenerateFaceRemoval removal(std::move(basic), Tolerance);
    removal.Execute();
    std::unique_ptr<TQGM_BasicMesh> result(removal.TakeResult());
    if (result == nullptr)
        throw Exception("degenerate face removal gave no result");
    auto advanced = std::make_unique<TQGM_Mesh_Advanced>(result.get(), true);
    result.release();
    return advanced;
}

void CheckLongEdgeSplitSize(TQGM_Mesh_Advanced& Mesh, float MaxLength, int64_t MaxFaces)
{
    if (!(MaxLength > 0.0f))
        return;
    // A face whose longest edge is k split lengths long ends up as about
    // k^2 faces.
    double faces = 0.0;
    const int32_t count = Mesh.GetFaceCount();
    for (int32_t i = 0; i < count; ++i) {
        const TMeshFace* f = Mesh.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        int32_t longest = 0;
        const float l = GetLongestFaceEdge(f, longest);
        if (std::isnan(l) || l < MaxLength) {
            faces += 1.0;
        } else {
            const double k = std::ceil(static_cast<double>(l) / MaxLength) + 1.0;
            faces += k * k;
        }
        if (!(faces <= static_cast<double>(MaxFaces)))
            throw Exception("too many faces from long edge split");
    }
}
