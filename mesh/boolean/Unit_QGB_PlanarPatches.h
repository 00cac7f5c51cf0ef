#pragma once
// Coplanar faces of an integer mesh grouped by their exact plane. Every face
// added is keyed by its reduced integer plane equation (A, B, C, D); all
// faces with the same key form one region, which the retriangulation treats
// as one planar problem. A patch is a connected piece of a region's
// triangulation, made by the planar patch graph.
//
// Regions and patches are only appended and never move: pointers to them
// stay valid while the patching exists.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_PlaneIdentificationTree.h"

class TXMLNode;
struct TQGB_BooleanPoint;
struct TQGB_BooleanEdge;
struct TQGB_BooleanFace;

// A*x + B*y + C*z + D = 0 on the plane; (A, B, C, D) without a common
// factor and the first non-zero of A, B, C positive, so a face and its
// reversed twin share the key.
struct TQGB_PlaneIdentification {
    int32_t A, B, C;
    int64_t D;
};

struct TQGB_PlaneIdentificationPatchEntry {
    TIntegerFace* Face;
    TQGB_PlaneIdentificationPatchEntry* Next; // same region, nil at the end
};

struct TQGB_PlaneIdentificationRegion {
    TQGB_PlaneIdentification Plane;
    // Head of the boolean-mesh faces cut from this region; cleared whenever
    // a face joins.
    void* FirstBooleanFace;
    // The region's faces, the face added last first.
    TQGB_PlaneIdentificationPatchEntry* FirstEntry;
};

struct TQGB_PlaneIdentificationPatch {
    int32_t Id; // 1-based
    TQGB_PlaneIdentificationRegion* Region;
    // Signed cover count; negative: the patch faces against the region's
    // normal.
    int32_t Winding;
    TIntegerFace* CoveringFace;
    void* SeedFace;
};

// Raises Exception "face is degenerated" for a face whose corners are
// collinear.
TQGB_PlaneIdentification ComputePlaneIdentification(const TIntegerFace* Face);
bool FaceMatchesPlane(const TIntegerFace* Face, const TQGB_PlaneIdentification& Plane);
bool PlaneNormalIsNonZero(int32_t A, int32_t B, int32_t C);
// The component of the largest absolute value; ties go to the lower index.
int32_t DominantAxis(int32_t A, int32_t B, int32_t C);

// Record routines of the boolean mesh's faces and edges.
// The corners in cyclic order: P2 is the point Edge1 shares with Edge2, P1
// the other end of Edge1, P3 the other end of Edge2.
void BooleanFaceNodes(const TQGB_BooleanFace* Face, TQGB_BooleanPoint*& P1, TQGB_BooleanPoint*& P2,
                      TQGB_BooleanPoint*& P3);
int32_t BooleanEdgeFaceCount(const TQGB_BooleanEdge* Edge);
bool BooleanEdgeHasTwoFaces(const TQGB_BooleanEdge* Edge);
// (A, B) is (P1, P2), (P2, P3) or (P3, P1) of the face.
bool BooleanFaceHasDirectedEdge(const TQGB_BooleanFace* Face, const TQGB_BooleanPoint* A,
                                const TQGB_BooleanPoint* B);

class TQGB_PlanarPatching {
public:
    static constexpr int32_t RecordsPerBlock = 32;

    // Sized to the mesh's face records at this moment; the mesh is not owned.
    explicit TQGB_PlanarPatching(TIntegerMesh* AMesh);
    ~TQGB_PlanarPatching();
    TQGB_PlanarPatching(const TQGB_PlanarPatching&) = delete;
    TQGB_PlanarPatching& operator=(const TQGB_PlanarPatching&) = delete;

    // The face's region, made when its plane has none yet; a face already in
    // a region stays where it is. Raises "face is degenerated" (above).
    TQGB_PlaneIdentificationRegion* AddFace(TIntegerFace* Face);
    void AddAllFaces();
    // Inline: the retriangulation asks for every face of the mesh.
    bool FaceInRegion(const TIntegerFace* Face) const { return GetFaceRegion(Face) != nullptr; }
    // nil for a face in no region.
    TQGB_PlaneIdentificationRegion* GetFaceRegion(const TIntegerFace* Face) const
    {
        const size_t i = static_cast<size_t>(Face->Index);
        return Face->Index >= 0 && i < FFaceRegion.size() ? FFaceRegion[i] : nullptr;
    }
    int32_t RegionCount() const { return FRegions.Count(); }
    // 0-based; nil outside.
    TQGB_PlaneIdentificationRegion* GetRegion(int32_t Index) const
    {
        return static_cast<TQGB_PlaneIdentificationRegion*>(FRegions.GetRecord(Index));
    }
    int64_t MemoryUsage() const;
    // Tags the region's faces with TagValue and fills Edges with its outline
    // (edges to faces of another tag) and its seams between oppositely
    // oriented faces.
    void CollectBoundaryEdges(TQGB_PlaneIdentificationRegion* Region, std::vector<TIntegerEdge*>& Edges,
                              int32_t TagValue);
    TQGB_PlaneIdentificationPatch* AddPatch(TQGB_PlaneIdentificationRegion* Region, void* SeedFace);
    int32_t PatchCount() const { return FPatches.Count(); }
    // 1-based; raises Exception "invalid patch region id" outside 1..count.
    TQGB_PlaneIdentificationPatch* GetPatch(int32_t Id) const;
    void GetPatchNormal(int32_t Id, int32_t& A, int32_t& B, int32_t& C) const;
    // Over the corner nodes of the region's faces on the two axes, widened
    // by 1 on every side.
    void RegionBounds2D(const TQGB_PlaneIdentificationRegion* Region, int32_t FirstAxis, int32_t SecondAxis,
                        int32_t& MinFirst, int32_t& MinSecond, int32_t& MaxFirst, int32_t& MaxSecond) const;
    void SaveToXML(TXMLNode& Element) const;
    void MarkRegionFaces(const TQGB_PlaneIdentificationRegion* Region, int32_t Value);

    TIntegerMesh* Mesh() const { return FMesh; }

private:
    int32_t ComparePlanes(const PQGB_PlaneIdentificationRegion& A, const PQGB_PlaneIdentificationRegion& B) const;

    TIntegerMesh* FMesh;
    // A deque: growing it for faces made later keeps the entries in place.
    std::deque<TQGB_PlaneIdentificationPatchEntry> FEntries;
    std::unique_ptr<TQGB_PlaneIdentificationTree> FTree;
    std::vector<TQGB_PlaneIdentificationRegion*> FFaceRegion;
    TGenericRecordBuffer FRegions;
    TGenericRecordBuffer FPatches;
};
