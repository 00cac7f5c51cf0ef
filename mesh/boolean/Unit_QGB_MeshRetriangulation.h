#pragma once
// Turns the integer mesh of all operands and the crossings the
// self-intersection search found into the boolean mesh: every cut face is
// replaced by exact triangles whose edges include every crossing segment, and
// every coplanar region is triangulated anew from its outline, seams and
// crossing segments through the planar patch graph, so that the surfaces of
// different operands meet only along shared edges. Nothing is rounded here.
//
// The constructor does all the work. A face or region whose triangulation
// fails is not fatal: it is counted (FailedCount, FirstFailure) and the rest
// is still built; the caller decides what a hole means.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_BooleanMesh.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/boolean/Unit_RTria.h"

class TXMLNode;
class TProgressHandler;
class TQGB_LineIntersectionTester;
struct TQGB_PlanarPatchEdge;

enum TQGB_MeshRetriangulationNodePosition : uint8_t {
    npOutsideFace,
    npInsideFace,
    npOnNode1,
    npOnNode2,
    npOnNode3,
    npOnEdge1,
    npOnEdge2,
    npOnEdge3,
};

class TQGB_MeshRetriangulation {
public:
    using TCancelQuery = std::function<bool()>;

    // Raises ECalculationTerminated when Cancel answers true at a check.
    // With a debug element, every face whose triangulation fails is saved
    // into it as a child "face" (its "index" and the triangulator's points
    // and segments), and every region as a child "region".
    TQGB_MeshRetriangulation(TGMPLibrary* AGMP, TQGB_SelfIntersectionContainer* AContainer, TIntegerMesh* AMesh,
                             TXMLNode* ADebug, const TProgressCallback& AProgress, TCancelQuery ACancel);
    ~TQGB_MeshRetriangulation();
    TQGB_MeshRetriangulation(const TQGB_MeshRetriangulation&) = delete;
    TQGB_MeshRetriangulation& operator=(const TQGB_MeshRetriangulation&) = delete;

    TQGB_BooleanMesh* BooleanMesh() const { return FBooleanMesh.get(); }
    // Faces and regions whose triangulation raised, and the first message.
    int32_t FailedCount() const { return FFailedCount; }
    const std::string& FirstFailure() const { return FFirstFailure; }

    TQGB_MeshRetriangulationNodePosition PointInFace(TQGB_BooleanPoint* Point, TIntegerFace* Face, int32_t Axis);
    // False with the edge number (1..3) when A and B both lie on the line
    // of one of the face's edges.
    bool SegmentNotOnFaceEdge(TQGB_BooleanPoint* A, TQGB_BooleanPoint* B, TIntegerFace* Face, int32_t Axis,
                              int32_t& EdgeNumber);

private:
    struct TFaceEntry {
        TQGB_SelfIntersectionInfo* Info;
        TFaceEntry* Next;
    };
    struct TEdgePointEntry {
        const TIntegerEdgePoint* CrossPoint;
        TQGB_BooleanPoint* Point;
        TEdgePointEntry* Next;
    };
    struct TEdgeEntry {
        TQGB_BooleanEdge* Edge;
        TEdgeEntry* Next;
    };
    struct TPointEntry {
        TQGB_BooleanPoint* Point;
        TPointEntry* Next;
    };
    // The list entries live until the constructor ends and never move. Big
    // uninitialised blocks: a deque's small ones cost an allocation per 32
    // entries, and there are a few per edge of the mesh.
    template <typename T> class TEntryBlocks {
    public:
        static constexpr size_t BlockSize = 4096;
        T* Add(const T& Value)
        {
            if (FFill == BlockSize) {
                FBlocks.emplace_back(new T[BlockSize]);
                FFill = 0;
            }
            T* r = &FBlocks.back()[FFill++];
            *r = Value;
            return r;
        }
        void Clear()
        {
            FBlocks.clear();
            FFill = BlockSize;
        }

    private:
        std::vector<std::unique_ptr<T[]>> FBlocks;
        size_t FFill = BlockSize;
    };

    // A point inside an integer edge: the edge and the reduced fraction of
    // the way from its Node1.
    struct TEdgePlace {
        int32_t Edge;
        int64_t Numerator;
        int64_t Denominator;
        bool operator==(const TEdgePlace&) const = default;
    };
    struct TEdgePlaceHash {
        size_t operator()(const TEdgePlace& P) const
        {
            uint64_t h = uint64_t(uint32_t(P.Edge)) * 0x9E3779B97F4A7C15ull;
            h ^= uint64_t(P.Numerator) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= uint64_t(P.Denominator) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            return size_t(h);
        }
    };

    void Check();
    TQGB_BooleanPoint* CrossingPointOf(const TIntegerEdgePoint& Point);
    void RegisterFaceCrossing(TQGB_SelfIntersectionInfo* Info, TIntegerFace* Face);
    void RegisterEdgeCrossPoint(TIntegerEdge* Edge, const TIntegerEdgePoint* Point, TQGB_BooleanPoint* Node);
    void RegisterEdgePiece(TIntegerEdge* Edge, TQGB_BooleanEdge* Piece);
    // The pieces of the edge, nil for none.
    TEdgeEntry* PiecesOf(const TIntegerEdge* Edge)
    {
        TEdgeEntry& head = FEdgePieces[static_cast<size_t>(Edge->Index)];
        return head.Edge != nullptr ? &head : nullptr;
    }
    void CollectFaceCrossings(TIntegerFace* Face, std::vector<TQGB_SelfIntersectionInfo*>& List);
    TIntegerEdge* AttachTouchPoint(TQGB_BooleanPoint* Node, TIntegerFace* Face);
    // SegmentNotOnFaceEdge's test; bit K of OnLineA (OnLineB) says that A
    // (B) is known to lie on the face's edge K + 1, hence on its line.
    int32_t SegmentOnFaceEdgeLine(TQGB_BooleanPoint* A, TQGB_BooleanPoint* B, TIntegerFace* Face, int32_t Axis,
                                  uint32_t OnLineA, uint32_t OnLineB);
    TIntegerEdge* AttachCrossingSegment(TQGB_SelfIntersectionInfo* Info, TIntegerFace* Face);
    void SplitRegionBoundary(TQGB_PlaneIdentificationRegion* Region, int32_t TagValue);
    // Gives every point inside a boundary edge of a region to the boundary
    // edges and chains of that region lying on its line over it, and a
    // chain's points to such edges (see FOverlapEdges); before those edges
    // are cut and the chains built.
    void ShareOverlapPoints();
    void SplitEdge(TIntegerEdge* Edge);
    void IntersectCrossingSegments();
    void IntersectSegmentList(std::vector<TQGB_SelfIntersectionInfo*>& List, int32_t Axis);
    void OnIntersection(TQGB_BooleanPoint* Point, void* Data, int32_t DataType);
    void BuildCrossingChain(TQGB_SelfIntersectionInfo* Info);
    void RetriangulateSingleFace(TIntegerFace* Face, TXMLNode* Debug);
    void RetriangulatePlanarRegion(TQGB_PlaneIdentificationRegion* Region, int32_t TagValue, TXMLNode* Debug);
    int32_t PointId(TQGB_BooleanPoint* P, int32_t Axis);
    // Whether the edge is in the set; with Add it is put in when not.
    bool SegmentAdded(int32_t EdgeIndex, bool Add);
    void AddTriangulatorEdge(TQGB_BooleanEdge* Edge, void* Data, int32_t Axis);
    void ResetTriangulator();
    void Failed(const std::string& Message);
    // The projected corners of the face into scratch pairs 0..2 with their
    // (exact) enclosures, and their points into FCorners while the node map
    // lasts.
    void LoadCorners(TIntegerFace* Face, int32_t Axis);
    // A projected point: its two rationals and their enclosures.
    struct TProjectedPoint {
        const TMPQ_Struct* U;
        const TMPQ_Struct* V;
        TExactInterval IU;
        TExactInterval IV;
    };
    // P projected along Axis (scratch pair Slot, Slot + 1 for integer
    // coordinates).
    TProjectedPoint Projected(const TQGB_BooleanPoint* P, int32_t Axis, int32_t Slot);
    // Sign of P against the line from loaded corner I to corner J.
    int32_t CornerOrientation(int32_t I, int32_t J, const TQGB_BooleanPoint* P, const TProjectedPoint& Q);

    TQGB_SelfIntersectionContainer* FContainer;
    TIntegerMesh* FMesh;
    std::unique_ptr<TQGB_BooleanMesh> FBooleanMesh;
    std::vector<TFaceEntry*> FFaceCrossings;
    // The crossing points found so far by their place on an edge.
    std::unordered_map<TEdgePlace, TQGB_BooleanPoint*, TEdgePlaceHash> FCrossingPoints;
    // The indices of the faces with an entry in FFaceCrossings.
    std::vector<int32_t> FCrossedFaces;
    std::vector<TEdgePointEntry*> FEdgeCrossPoints;
    std::vector<TQGB_BooleanPoint*> FNodeMap;
    // Per integer edge the newest piece, heading the list of the others
    // (Edge nil while it has none).
    std::vector<TEdgeEntry> FEdgePieces;
    std::vector<int32_t> FPointIds;
    // The points along one edge or chain, reused.
    std::vector<TQGB_BooleanPoint*> FPointList;
    std::vector<int32_t> FUsedPoints;
    // The boolean edges given to the triangulator: a hash set of edge
    // indices (-1 free) and its used slots.
    std::vector<int32_t> FSegmentSlots;
    std::vector<int32_t> FUsedSegments;
    // Per record: bit 1 when its segment lies on an edge line of FaceA, bit
    // 2 of FaceB.
    std::vector<uint8_t> FOnFaceEdge;
    // Region boundary edges and chains that lie on one line and share more
    // than a point, as the region tests found them. Such a pair is one line
    // of the region's outline twice over (coplanar faces meeting along it,
    // an operand touching itself there, a chain along an edge), and each
    // must be cut where the other is, or the region would get a segment
    // lying on another. A chain of such a pair that lies on an edge of its
    // own face is paired with that edge too.
    std::vector<std::pair<TIntegerEdge*, TIntegerEdge*>> FOverlapEdges;
    std::vector<std::pair<TIntegerEdge*, TQGB_SelfIntersectionInfo*>> FOverlapChains;
    TEntryBlocks<TFaceEntry> FFaceEntries;
    TEntryBlocks<TEdgePointEntry> FEdgePointEntries;
    TEntryBlocks<TEdgeEntry> FEdgeEntries;
    TEntryBlocks<TPointEntry> FCrossPointEntries;
    std::unique_ptr<TMPQBuffer> FRationals;
    std::unique_ptr<TQGB_LineIntersectionTester> FTester;
    std::unique_ptr<TRTria> FTria;
    TExactPredicates FPredicates;
    TGMPLibrary* FGMP;
    TCancelQuery FCancel;
    TProgressHandler* FProgress = nullptr;
    PMPQ_Struct FScratch[10];
    TExactInterval FCornerIntervals[6];
    TQGB_BooleanPoint* FCorners[3] = {nullptr, nullptr, nullptr};
    int32_t FFailedCount = 0;
    std::string FFirstFailure;
};
