#pragma once
// Removal of needles and caps from a float mesh through the exact integer
// mesh: over-long edges are split first so that the integer mesh (grid step
// Tolerance, at most 31999 steps an edge) accepts every edge, then the
// integer mesh removes the degenerate faces exactly, separates coincident
// edges and writes a new basic mesh.
//
// Create consumes the input mesh: whoever calls it has no copy left unless
// it made one before.

#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Object.h"

class TIntegerMesh;
class TQGM_BasicMesh;
class TQGM_Mesh_Advanced;

class TDegenerateFaceRemoval : public TObject {
public:
    static constexpr float MinTolerance = 0.0001f;
    // The long-edge split stops at Tolerance x 0.95 x 32000, safely below
    // the integer mesh's limit of 31999 grid steps.
    static constexpr float SplitFactor = 0.95f * 32000.0f;
    // No mesh may grow beyond this many faces through the long-edge split.
    static constexpr int64_t MaxSplitFaceCount = int64_t(1) << 26;

    // Raises "coordinate out of range" before anything is split when a node
    // is not finite or lies off the integer grid of Tolerance, and "too many
    // faces from long edge split" when the long-edge split would make more
    // than MaxSplitFaceCount faces; then the integer mesh's own
    // errors. The input mesh is freed in every case.
    TDegenerateFaceRemoval(std::unique_ptr<TQGM_BasicMesh> Mesh, float ATolerance);
    ~TDegenerateFaceRemoval() override;
    TDegenerateFaceRemoval(const TDegenerateFaceRemoval&) = delete;
    TDegenerateFaceRemoval& operator=(const TDegenerateFaceRemoval&) = delete;

    void Execute();
    // The result (nil before Execute); the caller owns it afterwards.
    // A second call answers the same mesh.
    TQGM_BasicMesh* TakeResult();

    float GetTolerance() const { return Tolerance; }
    TIntegerMesh* GetIntegerMesh() const { return IntegerMesh.get(); }

private:
    float Tolerance;
    std::unique_ptr<TIntegerMesh> IntegerMesh;
    std::unique_ptr<TQGM_Mesh_Advanced> WorkMesh;
    TQGM_BasicMesh* Result = nullptr;
    bool OwnsResult = true;
};

// The calling order of both users: the advanced mesh's basic mesh goes
// through the removal and comes back wrapped in a new advanced mesh.
// Mesh is consumed; on failure the exception goes on and nothing is left.
std::unique_ptr<TQGM_Mesh_Advanced> RemoveDegenerateFacesExactly(std::unique_ptr<TQGM_Mesh_Advanced> Mesh,
                                                                 float Tolerance);

// Raises "too many faces from long edge split" when splitting every edge
// of the mesh down to below MaxLength would make more than MaxFaces faces
// (an estimate from each face's longest edge): on a huge box or infinite
// coordinates the split would run practically for ever. Edges of undefined
// length are never split and count as short.
void CheckLongEdgeSplitSize(TQGM_Mesh_Advanced& Mesh, float MaxLength, int64_t MaxFaces);
