#pragma once
// Plane sections: the outlines where the axis planes of the culling options
// cut a mesh, as polylines per axis, kept ready for drawing as a line list,
// and the queries the measuring tools ask of them (nearest outline point,
// outline point under a pick ray, circle fitted to the outline nearest a
// point). One TIntersections may gather the sections of several meshes.
//
// Cut points are merged through a tree keyed on a 0.00001 grid, so the
// segments of neighbouring triangles share their end points and chain. For a
// closed, outward-oriented mesh every segment runs the same way round the
// cut, so an outline chains head to tail.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_Culling.h"

class TMMatrix;
class TMRay;
class TQGM_VirtualMesh;
class TSTLBinaryTree;

struct TIntersectionLink;
struct TIntersectionSegment;

struct TIntersectionPoint {
    float X, Y, Z;
    // The newest link of the segments that start here, nil when none.
    TIntersectionLink* Links;
};

struct TIntersectionSegment {
    TIntersectionPoint* P0;
    TIntersectionPoint* P1;
    // Merged segments die and stay in storage.
    bool Alive;
};

struct TIntersectionLink {
    TIntersectionSegment* Segment;
    TIntersectionLink* Next;
};

// Records in blocks of 128 that are kept for reuse when the storage is
// cleared; record I lies in block I / 128 at I % 128.
template <typename T>
class TIntersectionRecordStore {
public:
    static constexpr int32_t BlockSize = 128;

    TIntersectionRecordStore() { FBlocks.emplace_back(new T[BlockSize]); }

    // The next record, zero-filled; a new block only when no kept block is
    // left.
    T* Add()
    {
        const size_t block = static_cast<size_t>(FCount / BlockSize);
        if (block == FBlocks.size())
            FBlocks.emplace_back(new T[BlockSize]);
        T* r = &FBlocks[block][static_cast<size_t>(FCount % BlockSize)];
        *r = T{};
        ++FCount;
        return r;
    }
    void Clear() { FCount = 0; }
    int32_t Count() const { return FCount; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }
    T* Get(int32_t I) const
    {
        return &FBlocks[static_cast<size_t>(I / BlockSize)][static_cast<size_t>(I % BlockSize)];
    }

private:
    std::vector<std::unique_ptr<T[]>> FBlocks;
    int32_t FCount = 0;
};

// The polylines of one axis.
class TIntersectionPolyData : public TObject {
public:
    // Cut points closer than this (per coordinate, on a grid) are one point.
    static constexpr double MergeGridFactor = 100000.0;
    // An edge that moves less than this along the axis gives no cut point.
    static constexpr double MinAxisExtent = 0.0001;
    static constexpr float CollinearTolerance = 0.0001f;

    TIntersectionPolyData();
    ~TIntersectionPolyData() override;
    TIntersectionPolyData(const TIntersectionPolyData&) = delete;
    TIntersectionPolyData& operator=(const TIntersectionPolyData&) = delete;

    // No records (blocks kept), a new merge tree, an empty line buffer.
    void Clear();
    TIntersectionPoint* AddPoint();
    TIntersectionSegment* AddSegment();
    // Puts a link to Segment at the head of Point's list.
    void AddLink(TIntersectionPoint* Point, TIntersectionSegment* Segment);

    int32_t GetPointCount() const { return FPoints.Count(); }
    int32_t GetSegmentCount() const { return FSegments.Count(); }
    int32_t GetLinkCount() const { return FLinks.Count(); }
    int32_t GetLiveSegmentCount() const;
    TIntersectionPoint* GetPoint(int32_t I) const { return FPoints.Get(I); }
    TIntersectionSegment* GetSegment(int32_t I) const { return FSegments.Get(I); }
    TIntersectionLink* GetLink(int32_t I) const { return FLinks.Get(I); }
    int32_t GetPointBlockCount() const { return FPoints.BlockCount(); }

    // The point of segment A-B on the plane at Value, merged with an earlier
    // cut point in the same grid cell; nil when the segment moves no more
    // than MinAxisExtent along the axis or the point is not finite. The
    // result does not depend on the order of A and B.
    TIntersectionPoint* CutPoint(const TVector3d& A, const TVector3d& B, double Value, int32_t Axis);
    // The segment where the plane cuts the triangle, oriented so that the
    // segments of a closed outward mesh chain head to tail; nothing when the
    // triangle lies on one side or both cut points are one.
    void AddTriangleCut(const TVector3d& C0, const TVector3d& C1, const TVector3d& C2, int32_t Axis, double Value);
    // Merges every segment with the segments that continue it within
    // Tolerance of its line.
    void SimplifyCollinear(float Tolerance);
    // Splits the live segments that cross the plane of another axis there.
    void SplitSegmentsAt(int32_t Axis, float Value);
    // Ends a computation: the line buffer is rebuilt. The merge tree is kept
    // until Clear, so a later computation without Clear still merges with
    // the points already there.
    void Finish();
    // Two points (start, end) per live segment, in segment order.
    void RebuildLineBuffer();
    // The live segment whose foot of Query lies on it at the smallest
    // distance; nil when none.
    TIntersectionSegment* NearestSegment(const TVector3f& Query, TVector3f& Foot, float& Distance) const;

    TGLPointVertexBuffer& GetLineBuffer() { return *FLineBuffer; }
    const TGLPointVertexBuffer& GetLineBuffer() const { return *FLineBuffer; }

private:
    void RemoveLink(TIntersectionPoint* Point, TIntersectionSegment* Segment);

    TIntersectionRecordStore<TIntersectionPoint> FPoints;
    TIntersectionRecordStore<TIntersectionSegment> FSegments;
    TIntersectionRecordStore<TIntersectionLink> FLinks;
    std::unique_ptr<TSTLBinaryTree> FTree;
    std::unique_ptr<TGLPointVertexBuffer> FLineBuffer;
};

class TIntersections : public TObject {
public:
    static constexpr float PickTolerance = 0.5f;
    static constexpr float CircleTolerance = 0.1f;

    TIntersections();
    ~TIntersections() override;
    TIntersections(const TIntersections&) = delete;
    TIntersections& operator=(const TIntersections&) = delete;

    // Every poly data cleared; the values 0.
    void Clear();
    // The sections of Mesh (placed by Matrix when given) with every axis
    // plane whose ShowSlices is set and whose Value lies inside Box (scene
    // coordinates); Rebuild clears first. Without Rebuild the sections are
    // added to those already computed.
    void IntersectAxisPlanes(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix, bool Rebuild, const TOutbox& Box,
                             const TQGM_CullingOptions& Options);
    // The sections as GL_LINES of width 1 in the axis colours (packed RGB),
    // with DrawPoints a dot of size 3 at every segment's start. Leaves the
    // vertex array enabled and the point size set. Nothing while the entry
    // points it needs are not bound.
    void DrawSections(bool DrawPoints, uint32_t ColourX, uint32_t ColourY, uint32_t ColourZ);
    // The section segment whose foot of Query lies inside it nearest to
    // Query, with that foot and distance.
    bool FindNearestPoint(const TVector3f& Query, TVector3f& SegmentStart, float& Distance, TVector3f& Foot,
                          TVector3f& SegmentEnd) const;
    // The section point nearest the viewer that the ray passes within
    // PickTolerance of.
    bool PickSection(const TMRay& Ray, TVector3f& Point) const;
    // The circle through points 0, n/3 and 2(n/3) of the outline nearest to
    // Query; true when more than half of the outline's n points (n > 4) lie
    // within CircleTolerance of it. Centre, P1 .. P3 and Radius are written
    // whenever the circle could be made.
    bool FitCircle(const TVector3f& Query, TVector3f& Centre, TVector3f& P1, TVector3f& P2, TVector3f& P3,
                   float& Radius) const;

    // Axis 0, 1, 2; nil until a computation showed sections.
    TIntersectionPolyData* GetPolyData(int32_t Axis) const;
    float GetValue(int32_t Axis) const { return FValues[Axis < 0 || Axis > 2 ? 2 : Axis]; }

private:
    TIntersectionPolyData* NeedPolyData(int32_t Axis);

    std::unique_ptr<TIntersectionPolyData> FPoly[3];
    float FValues[3] = {0.0f, 0.0f, 0.0f};
};
