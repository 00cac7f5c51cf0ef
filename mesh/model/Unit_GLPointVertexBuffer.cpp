/*
 * Keeps a flat, growing array of points and can fill it with the outline of a smooth region of a
 * mesh. Appends go through AddPoint, which calls Grow when the array is full; AddVector and
 * AddLine build on it. AddPatchOutline floods from a seed face over shallow edges, using the face
 * tags as its visited marks, and appends the steep edges as point pairs.
 */
#include "mesh/model/Unit_GLPointVertexBuffer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastLists.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Mesh.h"

TGLPointVertexBuffer::TGLPointVertexBuffer(int32_t ACapacity)
    : FPoints(ACapacity > 0 ? new TVector3f[static_cast<size_t>(ACapacity)] : nullptr),
      FCapacity(ACapacity > 0 ? ACapacity : 0)
{
}

TGLPointVertexBuffer::~TGLPointVertexBuffer() = default;

void TGLPointVertexBuffer::Grow()
{
    // Compared by subtraction because FCapacity + GrowStep itself could overflow int32_t.
    if (FCapacity > std::numeric_limits<int32_t>::max() - GrowStep)
        throw EOutOfMemory("point buffer cannot grow any further");
    const int32_t capacity = FCapacity + GrowStep;
    // Allocated before any field changes, so a failed allocation leaves the buffer as it was.
    std::unique_ptr<TVector3f[]> points(new TVector3f[static_cast<size_t>(capacity)]);
    if (FPointCount > 0)
        std::memcpy(points.get(), FPoints.get(), sizeof(TVector3f) * static_cast<size_t>(FPointCount));
    FPoints = std::move(points);
    FCapacity = capacity;
}

TVector3f* TGLPointVertexBuffer::AddPoint()
{
    if (FPointCount >= FCapacity)
        Grow();
    // With 1024 points in 1024 slots, Grow makes 2048 and the new point gets index 1024.
    return &FPoints[static_cast<size_t>(FPointCount++)];
}

TVector3f* TGLPointVertexBuffer::AddVector(const TVector3f& V)
{
    // V may lie in this buffer, so copy it before the array can move.
    const TVector3f copy = V;
    TVector3f* p = AddPoint();
    *p = copy;
    return p;
}

TVector3f* TGLPointVertexBuffer::AddLine(const TVector3f& A, const TVector3f& B)
{
    // AddVector(A) may move the array, which would leave B dangling if it refers to a point in it.
    const TVector3f b = B;
    AddVector(A);
    return AddVector(b);
}

void TGLPointVertexBuffer::GetPoint(int32_t Index, TVector3f& V) const
{
    if (Index < 0 || Index >= FPointCount)
        throw EListError("invalid array index");
    V = FPoints[static_cast<size_t>(Index)];
}

void TGLPointVertexBuffer::AddPatchOutline(TQGM_VirtualMesh& Mesh, TMeshFace* SeedFace, const TMMatrix& Matrix,
                                           float AngleDegrees)
{
    Clear();
    Mesh.SetFaceTags(0);
    if (!IsFaceLive(SeedFace))
        return;
    // The face angle is compared in radians; 30 degrees gives about 0.5236.
    const double limit = static_cast<double>(AngleDegrees) * M_PI / 180.0;
    TFastStack stack(128);
    stack.Push(SeedFace);
    while (!stack.IsEmpty()) {
        auto* f = static_cast<TMeshFace*>(stack.Pop());
        // A face can be pushed from several neighbours before it is popped;
        // its edges are looked at only once, or its outline segments would
        // be added again.
        if (f->Tag != 0)
            continue;
        // Set before the edges are visited, so that f is skipped when it turns up as Face1 or
        // Face2 of its own edge.
        f->Tag = 1;
        for (int32_t i = 0; i < 3; ++i) {
            TMeshEdge* e = GetFaceEdge(f, i);
            if (!IsEdgeLive(e))
                continue;
            bool sharp = false;
            for (TMeshFace* g : {e->Face1, e->Face2}) {
                if (!IsFaceLive(g) || g->Tag != 0)
                    continue;
                if (std::fabs(static_cast<double>(GetFaceNormalAngle(f, g))) >= limit)
                    sharp = true;
                else
                    stack.Push(g);
            }
            // The segment is added from the face popped first; should the other face join the
            // patch later, it finds this one tagged and does not add the edge again.
            if (sharp) {
                TVector3f a{e->Node1->X, e->Node1->Y, e->Node1->Z};
                TVector3f b{e->Node2->X, e->Node2->Y, e->Node2->Z};
                Matrix.TransformXYZ(a.x, a.y, a.z);
                Matrix.TransformXYZ(b.x, b.y, b.z);
                AddLine(a, b);
            }
        }
    }
}
