#pragma once
// One slice layer made drawable and pickable: its contours and hatches
// copied once into flat vertex arrays (redrawn with a handful of array draw
// calls until the shown layer changes), a list view of those contours for
// hit testing, and the per-slice display settings the slice tree keeps
// (placement, colour, box and the optional prehatch raster). Drawing goes
// through the GL table of render/, on a real context or a recording one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "slice/model/Unit_QGS_Position.h"

class TQGS_Slice;
class TQGS_SliceRaster;
class TXMLNode;
class TQGS_GLSliceContourList;

// What of a layer a display object takes in.
inline constexpr uint8_t QGS_SLICECONTENT_CLOSED = 1;
inline constexpr uint8_t QGS_SLICECONTENT_OPEN = 2;
inline constexpr uint8_t QGS_SLICECONTENT_HATCHES = 4;
// The display takes everything.
inline constexpr uint8_t QGS_SLICECONTENT_ALL = 7;
uint8_t GlobalSliceContentFlags();

// Placement, colour, box and prehatch raster of one slice of a slice tree.
class TQGS_GLSlicePos : public TObject {
public:
    // Identity position, colour 0, all of Outbox 0, no raster.
    TQGS_GLSlicePos();
    ~TQGS_GLSlicePos() override;
    TQGS_GLSlicePos(const TQGS_GLSlicePos&) = delete;
    TQGS_GLSlicePos& operator=(const TQGS_GLSlicePos&) = delete;

    // Position, colour and the whole box from Other; the raster and
    // OutboxValid stay as they are.
    void Assign(const TQGS_GLSlicePos& Other);
    void FreeRaster();
    // A new raster over Box with the cell size (scale 1000), filled from
    // the layer's contours placed by Position.
    void BuildRaster(const TOutbox& Box, const class TQGS_GLSlice& Slice, float CellSize);
    void BuildRasterFromSlice(const TOutbox& Box, const TQGS_Slice& Slice, float CellSize);

    // "color" is required (the node's not-found error); "qgs_position" and
    // "outbox" are optional. A malformed number raises EConvertError.
    void LoadFromXML(const TXMLNode& Node);
    void SaveToXML(TXMLNode& Node) const;

    TQGS_Position Position;
    bool OutboxValid = false;
    TOutbox Outbox{};
    int32_t Color = 0;
    std::unique_ptr<TQGS_SliceRaster> Raster;
};

struct TQGS_GLSliceRange {
    int32_t First;
    int32_t Count;
};

// The contours and hatches of one layer as flat arrays, all at z = 0.
class TQGS_GLSlice : public TObject {
public:
    TQGS_GLSlice(int32_t ALayerIndex, const TQGS_Slice& Source, uint8_t Flags);
    ~TQGS_GLSlice() override = default;
    TQGS_GLSlice(const TQGS_GLSlice&) = delete;
    TQGS_GLSlice& operator=(const TQGS_GLSlice&) = delete;

    // Line strips per contour; open contours get red end points of size 5,
    // and with WithEndPoints every contour's ends are drawn in the current
    // colour too; hatches as lines. The caller sets transform and colour.
    void Draw(bool WithEndPoints) const;
    // Every vertex and hatch end as a point of size 5.
    void DrawPoints() const;

    // Exception "invalid point index" outside 0 .. VertexCount - 1.
    void GetVertex(int32_t Index, TVector3f& Out) const;
    const TVector3f* GetVertexPointer(int32_t Index) const;
    // Index below RangeCount.
    TQGS_GLSliceRange GetRange(int32_t Index) const { return Ranges[static_cast<size_t>(Index)]; }

    std::vector<TVector3f> Vertices;
    std::vector<TQGS_GLSliceRange> Ranges;
    // Two points per hatch line.
    std::vector<TVector3f> Hatches;
    int32_t RangeCount = 0;
    int32_t VertexCount = 0;
    int32_t HatchCount = 0;
    int32_t LayerIndex;
    int32_t ClosedCount = 0;
    int32_t OpenCount = 0;

private:
    void DrawRangesOneByOne(bool WithEndPoints) const;
    void DrawRangesAsLines() const;
    static void DrawOpenEnds(int32_t First, int32_t Last);
};

// One contour of a contour list's slice, with the analysis and offset
// previews of a single contour; hit testing reads only the vertex span.
class TGLContour : public TObject {
public:
    static constexpr int32_t KindClosed = 1;
    static constexpr int32_t KindOpen = 2;

    TGLContour(TQGS_GLSliceContourList* AOwner, int32_t AFirstVertex, int32_t AVertexCount, int32_t AKind);
    ~TGLContour() override;

    // The I-th vertex of the contour (taken round the contour).
    TVector3f Vertex(int32_t I) const;
    // Whether the point lies within Tolerance of the first vertex or closer
    // than Tolerance to an edge, the closing edge included.
    bool IsNear(float Tolerance, float X, float Y) const;

    // Makes I the current vertex and finds the nearest vertices before and
    // after it that lie more than 5e-5 away, with the directions to them and
    // the left normal of the outgoing edge. Exception "invalid vertex
    // index!" when there is no such neighbour.
    void SetCurrentVertex(int32_t I);
    // Bounds with their extreme vertices, the signed area (shoelace,
    // halved) and the orientation (1 counter-clockwise, -1 clockwise, 0
    // degenerate), taken at the lowest-leftmost vertex.
    void Analyse();

    // Offset previews: each appends one new contour to Target.
    // Every edge moved along its left normal (two points per edge, then the
    // first point again).
    void AddEdgeOffsetPreview(float Distance, TQGS_Slice& Target);
    // Every vertex moved along the bisector of its corner.
    void AddVertexOffsetPreview(float Distance, TQGS_Slice& Target);
    // The moved edges joined at the crossings of neighbouring ones;
    // Exception "invalid offset!" when the computation fails.
    void AddJoinedOffsetPreview(float Distance, TQGS_Slice& Target);

    TQGS_GLSliceContourList* Owner;
    int32_t FirstVertex;
    int32_t VertexCount;
    int32_t Kind;
    int32_t CurrentVertex = -1;
    int32_t PrevVertex = -1;
    int32_t NextVertex = -1;
    TVector3f DirNext{};
    TVector3f NormalNext{};
    TVector3f DirPrev{};
    float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
    int32_t MinXVertex = -1, MinYVertex = -1, MaxXVertex = -1, MaxYVertex = -1;
    double Area = 0.0;
    int32_t Orientation = 0;
    // Sub-results of the analyses (offset contours kept by the owner).
    std::vector<std::unique_ptr<TObject>> SubResults;

private:
    // The edge offset by Distance along the left normal of edge I; false
    // for an edge shorter than 5e-5.
    bool OffsetEdge(int32_t I, float Distance, TVector3f& A, TVector3f& B) const;
};

class TQGS_GLSliceContourList : public TObject {
public:
    TQGS_GLSliceContourList() = default;
    ~TQGS_GLSliceContourList() override;
    TQGS_GLSliceContourList(const TQGS_GLSliceContourList&) = delete;
    TQGS_GLSliceContourList& operator=(const TQGS_GLSliceContourList&) = delete;

    // Empties the list, frees an owned slice, forgets the slice.
    void Clear();
    // Nothing for nil; otherwise one contour per range of ASlice.
    void AssignGLSlice(const TQGS_GLSlice* ASlice, bool AOwnsSlice);
    // A display object of ASlice (layer -1, the global content flags), owned.
    void AssignSlice(const TQGS_Slice& ASlice);
    // The first contour near the point; the tolerance is at least 5e-5.
    TGLContour* FindContourAt(float Tolerance, float X, float Y) const;
    int32_t Count() const { return static_cast<int32_t>(Contours.size()); }
    TGLContour* GetContour(int32_t Index) const { return Contours.at(static_cast<size_t>(Index)).get(); }

    // The previews of every contour into Target.
    void AddEdgeOffsetPreviews(float Distance, TQGS_Slice& Target);
    void AddVertexOffsetPreviews(float Distance, TQGS_Slice& Target);
    void AddJoinedOffsetPreviews(float Distance, TQGS_Slice& Target);
    // Each contour with at least three vertices into a boolean graph of its
    // own on a grid of Resolution; answers the crossings found in all.
    int32_t CountSelfCrossings(float Resolution) const;

    const TQGS_GLSlice* Slice = nullptr;
    bool OwnsSlice = false;
    std::vector<std::unique_ptr<TGLContour>> Contours;
};

// Distance of (X, Y) from the segment A-B: to the nearer end when the point
// projects outside it, to A for a segment shorter than MinLength.
double QGS_PointSegmentDistance(double X, double Y, double AX, double AY, double BX, double BY, double MinLength);
