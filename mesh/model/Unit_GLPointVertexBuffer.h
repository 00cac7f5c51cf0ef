#pragma once
// A growable flat array of points (three singles each) that callers hand to
// vertex-array drawing as it is. Line segments are consecutive pairs of
// points. The array grows in steps of 1024 points; growing moves it, so
// addresses of points (and GetPoints) are valid only until the next append
// that enlarges it.
//
// The buffer holds data only; how it is drawn (primitive, colour, width) is
// the caller's business.

#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TMMatrix;
class TQGM_VirtualMesh;
struct TMeshFace;

class TGLPointVertexBuffer : public TObject {
public:
    static constexpr int32_t GrowStep = 1024;

    // Room for ACapacity points (a negative capacity counts as 0).
    explicit TGLPointVertexBuffer(int32_t ACapacity);
    ~TGLPointVertexBuffer() override;
    TGLPointVertexBuffer(const TGLPointVertexBuffer&) = delete;
    TGLPointVertexBuffer& operator=(const TGLPointVertexBuffer&) = delete;

    // A new slot at the end (its content undefined until written). Raises
    // EOutOfMemory when the array cannot grow any further.
    TVector3f* AddPoint();
    TVector3f* AddVector(const TVector3f& V);
    // A, then B; answers B's slot.
    TVector3f* AddLine(const TVector3f& A, const TVector3f& B);
    // Raises EListError "invalid array index" outside 0 .. PointCount - 1.
    void GetPoint(int32_t Index, TVector3f& V) const;
    // The array for a draw of PointCount() points (12 bytes per point).
    TVector3f* GetPoints() { return FPoints.get(); }
    const TVector3f* GetPoints() const { return FPoints.get(); }
    // No points; the array stays allocated.
    void Clear() { FPointCount = 0; }

    int32_t PointCount() const { return FPointCount; }
    int32_t Capacity() const { return FCapacity; }

    // Clears the buffer and collects, as segments, the sharp edges around the
    // smooth patch of SeedFace: the patch grows over every edge whose two
    // faces meet at an angle below AngleDegrees; an edge to a face outside
    // the patch at AngleDegrees or more is an outline segment (its first
    // node, then its second, placed by Matrix). Edges with one face never
    // belong to the outline. Face tags: 1 on the patch, 0 elsewhere.
    void AddPatchOutline(TQGM_VirtualMesh& Mesh, TMeshFace* SeedFace, const TMMatrix& Matrix, float AngleDegrees);

private:
    void Grow();

    std::unique_ptr<TVector3f[]> FPoints;
    int32_t FCapacity = 0;
    int32_t FPointCount = 0;
};
