#pragma once
// The triangle mesh as every subsystem sees it: node, edge and face records
// linked by pointers, free routines that answer questions about one element,
// and the abstract mesh TQGM_VirtualMesh with indexed element access and the
// generic whole-mesh algorithms (box, volume and area, orientation and
// topology tests, STL export, tags, mirroring, appending a mesh), and the
// many-face queries and walks (ray picking, feature edges and circular rims,
// shell walks over face tags, closing four edges, mean normals; these are in
// Unit_QGM_Mesh_Picking.cpp).
//
// Coordinates are single-precision millimetres. Element records never move
// once created (the concrete meshes keep them in fixed blocks), so pointers
// to them stay valid for the life of the mesh.
//
// Face vertex order (GetFaceNodes): V2 is the node shared by Edge1 and Edge2,
// V1 the other node of Edge1, V3 the other node of Edge2; Edge3 takes no
// part. The outward normal is (V2 - V1) x (V3 - V1): seen from outside V1,
// V2, V3 run counter-clockwise.
//
// Deleted elements are linked to three process-wide sentinel records: an
// edge is deleted when its Node1 is DeletedNodeMarker, a face when its Edge1
// is DeletedEdgeMarker. Deleted records keep their slot and index and are
// counted; whole-mesh algorithms skip them.
//
// Element tags are scratch state shared by all algorithms of one mesh; two
// algorithms must not run interleaved on the same mesh. The node Tag doubles
// as the node index: an algorithm that sets node tags breaks index-based
// writers until the tags are restored.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/model/Unit_QGM_STLFacet.h"

class TStream;
class TMMatrix;
class TMRay;
class TIntSet;
class TQGM_MeshInformation;
class TQGM_MeshInformationHandler;
struct TQGM_MeshInformationClass;

struct TMeshFace;

struct TMeshNode {
    float X, Y, Z;
    // The node's index, set when it is created; algorithms may reuse it.
    int32_t Tag;
};

struct TMeshEdge {
    TMeshNode* Node1;
    TMeshNode* Node2;
    int32_t Index;
    // A face goes into Face1 when it is free, otherwise into Face2.
    TMeshFace* Face1;
    TMeshFace* Face2;
    int32_t Tag;
};

struct TMeshFace {
    // Loop order; it defines the orientation (see GetFaceNodes).
    TMeshEdge* Edge1;
    TMeshEdge* Edge2;
    TMeshEdge* Edge3;
    int32_t Tag;
    int32_t Index;
};

using PMeshNode = TMeshNode*;
using PMeshEdge = TMeshEdge*;
using PMeshFace = TMeshFace*;

// The three sentinels, set up before any code runs (constant initialisation)
// and never linked into a mesh.
extern TMeshNode DeletedNode;
extern TMeshEdge DeletedEdge;
extern TMeshFace DeletedFace;
extern TMeshNode* const DeletedNodeMarker;
extern TMeshEdge* const DeletedEdgeMarker;
extern TMeshFace* const DeletedFaceMarker;

// 16-byte MD5 digest of a mesh's geometry.
using TMeshDigest = std::array<uint8_t, 16>;

// Nine floats (V1, V2, V3 in GetFaceNodes order) and the three edge indices.
struct TMeshFaceTriangle {
    TVector3f V1, V2, V3;
    int32_t Edge1Index, Edge2Index, Edge3Index;
};

namespace QGMMeshConstants {
// Ray queries start from FarDistance; IgnoreNear skips hits at or below
// NearHitLimit.
inline constexpr double FarDistance = 1e10;
inline constexpr double NearHitLimit = 0.01;
// Feature angles in degrees: edge picking and circle detection.
inline constexpr float FeatureEdgeAngle = 5.0f;
inline constexpr float CircleFeatureAngle = 30.0f;
// How far (mm) a rim node may lie from a detected circle.
inline constexpr double RimTolerance = 0.1;
// The shortest usable seed normal of IsPlanarPatch.
inline constexpr double DegenerateSeedLimit = 0.01;
inline constexpr double Epsilon = 0.0001;
inline constexpr double SmallVectorLength = 0.001;
inline constexpr float VectorBoost = 10000.0f;
inline constexpr float Third = 0.33333334f;
inline constexpr double OneSixth = 1.0 / 6.0;
inline constexpr float BoxStart = 1e20f;
inline constexpr double Sqrt3 = 1.7320508;
} // namespace QGMMeshConstants

// ---- element routines ------------------------------------------------------

inline bool IsEdgeLive(const TMeshEdge* Edge) { return Edge != nullptr && Edge->Node1 != DeletedNodeMarker; }
inline bool IsFaceLive(const TMeshFace* Face) { return Face != nullptr && Face->Edge1 != DeletedEdgeMarker; }

// Edge I (0..2) of the face; nullptr for any other I.
inline TMeshEdge* GetFaceEdge(const TMeshFace* Face, int32_t I)
{
    return I == 0 ? Face->Edge1 : (I == 1 ? Face->Edge2 : (I == 2 ? Face->Edge3 : nullptr));
}
// Position 0..2 of Edge in Face's edge list, -1 when absent.
int32_t GetEdgePositionInFace(const TMeshFace* Face, const TMeshEdge* Edge);

void GetFaceNodes(const TMeshFace* Face, TMeshNode*& V1, TMeshNode*& V2, TMeshNode*& V3);
void GetEdgeNodes(const TMeshEdge* Edge, TMeshNode*& N1, TMeshNode*& N2);
bool EdgesJoinSameNodes(const TMeshEdge* E1, const TMeshEdge* E2);
bool EdgeJoinsNodes(const TMeshEdge* Edge, const TMeshNode* A, const TMeshNode* B);
// Edge3 joins V1 and V3, the three edges and the three nodes are pairwise
// different records.
bool IsFaceWellFormed(const TMeshFace* Face);
void GetFaceTriangle(const TMeshFace* Face, TMeshFaceTriangle& Triangle);
// (V2 - V1) x (V3 - V1), unit length when longer than Epsilon.
void GetFaceNormal(const TMeshFace* Face, TVector3f& Normal);
// As GetFaceNormal on the edge vectors turned by Matrix (may be nullptr); an
// edge vector shorter than SmallVectorLength is first scaled by VectorBoost.
void GetTransformedFaceNormal(const TMeshFace* Face, const TMMatrix* Matrix, TVector3f& Normal);
float GetFaceNormalAngle(const TMeshFace* F1, const TMeshFace* F2);
float GetTransformedFaceNormalAngle(const TMeshFace* F1, const TMeshFace* F2, const TMMatrix* Matrix);
float GetEdgeLength(const TMeshEdge* Edge);
float GetShortestFaceEdge(const TMeshFace* Face);
// The longest edge length and its position 0..2 (the first of equals).
float GetLongestFaceEdge(const TMeshFace* Face, int32_t& Index);
float GetSmallestAltitude(const TMeshFace* Face, float MinEdgeLength);
float GetFaceQuality(const TMeshFace* Face);
float GetFaceArea(const TMeshFace* Face);
float GetTransformedFaceArea(const TMeshFace* Face, const TMMatrix* Matrix);
void GetFaceCentroid(const TMeshFace* Face, TVector3f& Centre);
void GetFaceBoundingBox(const TMeshFace* Face, const TMMatrix* Matrix, TOutbox& Box);
// Signed volume of the tetrahedron (Reference, V1, V2, V3) and the face area,
// on points transformed by Matrix when it is set.
void GetFaceVolumeAndArea(const TMeshFace* Face, float& Volume, float& Area, const TMMatrix* Matrix,
                          const TVector3f& Reference);
// The Volume that GetFaceVolumeAndArea gives, without the area.
float GetFaceVolume(const TMeshFace* Face, const TMMatrix* Matrix, const TVector3f& Reference);
// Sum of the signed volumes of the live faces, referred to V1 of the first
// live face; Weighted multiplies each term by the face's Tag.
float GetFaceListVolume(const std::vector<TMeshFace*>& Faces, bool Weighted);
void GetSTLFacet(const TMeshFace* Face, TSTLFacetRecord& Facet, const TMMatrix* Matrix);
bool FaceHasNode(const TMeshFace* Face, const TMeshNode* Node);
int32_t GetNodeIndexInFace(const TMeshNode* Node, const TMeshFace* Face);
int32_t CountSharedNodes(const TMeshFace* F1, const TMeshFace* F2);
TMeshEdge* FindFaceEdge(const TMeshFace* Face, const TMeshNode* A, const TMeshNode* B);
TMeshFace* GetNeighbourFace(const TMeshFace* Face, int32_t I);
TMeshNode* GetSharedNode(const TMeshEdge* E1, const TMeshEdge* E2);
inline int32_t GetEdgeFaceCount(const TMeshEdge* Edge)
{
    return (Edge->Face1 != nullptr ? 1 : 0) + (Edge->Face2 != nullptr ? 1 : 0);
}
inline bool IsOpenEdge(const TMeshEdge* Edge) { return GetEdgeFaceCount(Edge) != 2; }
int32_t CountBorderEdges(const TMeshFace* Face);
bool IsSharpEdge(const TMeshEdge* Edge, float Angle);
bool GetEdgePositionsInFaces(const TMeshEdge* Edge, int32_t& I1, int32_t& I2);
bool EdgeFollowsFaceOrientation(const TMeshEdge* Edge, const TMeshFace* Face);
// The other face of Edge than Face (nullptr when there is none).
inline TMeshFace* GetOtherEdgeFace(const TMeshEdge* Edge, const TMeshFace* Face)
{
    return Edge->Face1 == Face ? Edge->Face2 : Edge->Face1;
}

// ---- the abstract mesh -----------------------------------------------------

class TQGM_VirtualMesh;

// What DetectCircle learns of one smooth patch and its closed rim, kept
// between calls so that a pick moving over the same patch does not walk the
// patch and the rim again. It belongs to one mesh placed by one matrix: a
// call with another mesh, other element counts or another matrix, or after
// a rim edge or its face was deleted or relinked in place or a rim node
// moved, starts it afresh. A mesh edited in place without any of these
// changing must be announced with Clear.
struct TCircleRimCache {
    // A feature edge of the patch and the patch face it was met from.
    struct TCandidate {
        TMeshEdge* Edge;
        TMeshFace* Face;
        // Both faces of the edge lie in the patch: the walk may meet it from
        // either, so it is never answered from the cache.
        bool BothSides;
    };
    // A candidate edge with its nodes and faces as they were when it was
    // learnt. A face is unlinked from its edges when it is deleted, so the
    // edge shows its candidate face's deletion as well.
    struct TEdgeCheck {
        TMeshEdge* Edge;
        TMeshNode* Node1;
        TMeshNode* Node2;
        TMeshFace* Face1;
        TMeshFace* Face2;
    };
    // A box of the tree over the candidates' segments: a leaf holds
    // Candidates[First .. First + Count - 1], an inner box its two halves at
    // Tree[Left] and Tree[Left + 1].
    struct TBox {
        float Lo[3], Hi[3];
        int32_t First, Count, Left;
    };
    void Clear();
    // The patch and its candidates are known.
    bool HasPatch() const { return Mesh != nullptr; }
    // The rim through the patch's candidates is known as a closed loop.
    bool HasLoop() const { return !Loop.empty(); }

    const TQGM_VirtualMesh* Mesh = nullptr;
    int32_t NodeCount = 0, EdgeCount = 0, FaceCount = 0;
    bool HasMatrix = false;
    std::array<float, 16> Matrix{};
    // By face Index: 1 for a face of the patch.
    std::vector<uint8_t> InPatch;
    // In the order of the tree's leaves.
    std::vector<TCandidate> Candidates;
    // The end positions of Candidates[i] at 2 i and 2 i + 1.
    std::vector<TVector3f> CandidateEnds;
    // Empty when a candidate has a coordinate that is not finite; the
    // nearest candidate is then searched among all of them.
    std::vector<TBox> Tree;
    // The largest coordinate magnitude of the candidates' ends.
    float Extent = 0;
    // The candidates' edges, each once and by address, so that the check
    // whether they still hold reads the mesh in memory order.
    std::vector<TEdgeCheck> EdgeChecks;
    // Every node of the candidates and of the loop, by address, and its
    // position when it was learnt: a node moved in place since, and what
    // was learnt no longer holds.
    std::vector<TMeshNode*> Watched;
    std::vector<TVector3f> WatchedPositions;
    // The closed rim in walk order, its nodes placed by Matrix, and
    // LoopEdges[i] joining Loop[i] and Loop[(i + 1) % size].
    std::vector<TMeshNode*> Loop;
    std::vector<TVector3f> LoopPlaced;
    std::vector<TMeshEdge*> LoopEdges;
    // The face the walk met LoopEdges[i] from.
    std::vector<TMeshFace*> LoopFaces;
    // By edge Index: the position in LoopEdges plus 1, 0 for an edge off the
    // loop.
    std::vector<int32_t> LoopEdgeSlot;
};

class TQGM_VirtualMesh : public TObject {
public:
    ~TQGM_VirtualMesh() override = default;

    // Element access and counts; indices are not checked, callers keep
    // within 0 .. count - 1.
    virtual TMeshNode* GetNode(int32_t Index) = 0;
    virtual TMeshEdge* GetEdge(int32_t Index) = 0;
    virtual TMeshFace* GetFace(int32_t Index) = 0;
    virtual int32_t GetNodeCount() = 0;
    virtual int32_t GetEdgeCount() = 0;
    virtual int32_t GetFaceCount() = 0;

    // A new node at (0, 0, 0); the caller fills the coordinates.
    virtual TMeshNode* AddNode() = 0;
    virtual TMeshEdge* AddEdge(TMeshNode* Node1, TMeshNode* Node2) = 0;
    // The new face is linked into its three edges.
    virtual TMeshFace* AddFace(TMeshEdge* Edge1, TMeshEdge* Edge2, TMeshEdge* Edge3) = 0;

    // The plain mesh stream; Matrix (may be nullptr) transforms the nodes.
    virtual void SaveToStream(TStream& Stream, const TMMatrix* Matrix) = 0;
    // The compressed mesh stream.
    virtual void SaveToCompressedStream(TStream& Stream, const TMMatrix* Matrix) = 0;

    // All zero without faces; otherwise the box of the (transformed)
    // vertices of the live faces, (1e20, -1e20) when none is live.
    virtual void GetBoundingBox(const TMMatrix* Matrix, TOutbox& Box);
    // Facets of the live faces in chunks of 1024, in the current display
    // unit; OnProgress (may be empty) after every chunk.
    virtual void SaveToSTL(ISTLFacetWriter& Writer, const TMMatrix* Matrix, const TProgressCallback& OnProgress);
    virtual void GetVolumeAndArea(float& Volume, float& Area, const TMMatrix* Matrix);
    // The Volume GetVolumeAndArea answers, without working out the area.
    float GetVolume(const TMMatrix* Matrix);
    // Every node (also those no face uses) transformed as a point.
    virtual void Transform(const TMMatrix& Matrix);
    // Closed, no orientation conflict and a volume that is not negative.
    virtual bool IsSolid();
    // Every live edge has two faces.
    virtual bool IsClosed();
    virtual bool HasOrientationConflict();
    virtual void SetFaceTags(int32_t Value);
    virtual void SetEdgeTags(int32_t Value);
    virtual void SetNodeTags(int32_t Value);
    virtual void GetHash(TMeshDigest& Digest) = 0;
    // Mirrors across the middle plane of the box in X and inverts the
    // orientation, so the normals stay outward.
    virtual void MirrorX();
    // Swaps Edge1 and Edge3 of every live face.
    virtual void InvertOrientation();
    // Appends a copy of Source's live faces, live edges and the nodes these
    // use (Source's node tags must hold their indices; Source's edge tags are
    // overwritten with the new edge indices). Flip reverses the copies.
    virtual void AddMesh(TQGM_VirtualMesh& Source, const TMMatrix* Matrix, bool Flip);

    // ---- ray picking (faces in index order, non-live ones skipped; the ray
    // is a whole line, so hits behind the origin have negative parameters)
    // The face hit with the smallest ray parameter (with IgnoreNear only
    // parameters above NearHitLimit), nullptr when none; Distance gets the
    // parameter (FarDistance without a hit), CornerNode the face vertex
    // nearest the hit. Matrix (may be nullptr) places the vertices.
    virtual TMeshFace* PickFace(const TMRay& Ray, double& Distance, TMeshNode*& CornerNode, bool IgnoreNear,
                                const TMMatrix* Matrix);
    // The two smallest ray parameters over all faces (the entry and exit of
    // a wall); false, both FarDistance, without a hit.
    virtual bool GetNearestHits(const TMRay& Ray, float& First, float& Second);
    // The face whose hit lies nearest the ray's origin on either side.
    virtual TMeshFace* PickFaceByAbsDistance(const TMRay& Ray);
    // The distance along the ray to the nearest face beyond NearHitLimit, 0
    // when none is hit.
    virtual float GetRayDistance(const TMMatrix* Matrix, const TVector3f& Origin, const TVector3f& Direction);

    // ---- feature edges and rims
    // FindFeatureEdge at FeatureEdgeAngle; the edge's node positions.
    virtual bool PickFeatureEdge(TMeshFace* SeedFace, const TVector3f& Point, TVector3f& Node1Position,
                                 TVector3f& Node2Position, TVector3f& Foot, float& Distance);
    // Walks the smooth region around SeedFace (neighbours whose normals
    // differ by less than AngleDegrees) and answers the feature edge (a
    // border or a sharper crease) of that region whose interior lies nearest
    // to Point, its foot, the distance and the face it was met from; nullptr
    // without one. Face tags: 1 on every visited face.
    virtual TMeshEdge* FindFeatureEdge(TMeshFace* SeedFace, const TVector3f& Point, TVector3f& Foot,
                                       float& Distance, TMeshFace*& Face, float AngleDegrees);
    // Follows the rim of feature edges (CircleFeatureAngle) through the
    // feature edge nearest Point both ways, fits a circle through three of
    // its nodes (placed by Matrix) and answers whether more than half of the
    // nodes lie within RimTolerance of it. The nearest edge is the nearest
    // by distance, whether or not the foot of Point falls inside it; at a
    // tie one whose foot falls inside wins, then the smaller Index.
    virtual bool DetectCircle(const TMMatrix* Matrix, TMeshFace* SeedFace, const TVector3f& Point, TVector3f& Centre,
                              TVector3f& RimPoint1, TVector3f& RimPoint2, TVector3f& RimPoint3, float& Radius);
    // The same answer as DetectCircle, read from Cache where the patch and
    // its closed rim are known there, and learnt into it otherwise. Face
    // tags are left as they are on a call answered from the cache.
    bool DetectCircle(const TMMatrix* Matrix, TMeshFace* SeedFace, const TVector3f& Point, TVector3f& Centre,
                      TVector3f& RimPoint1, TVector3f& RimPoint2, TVector3f& RimPoint3, float& Radius,
                      TCircleRimCache& Cache);
    // One step of a rim walk: turns around Node from Face through smooth
    // untagged faces and answers the far end of the one feature edge met
    // (Face and Edge then name where it was met), or nullptr where the rim
    // ends or branches.
    TMeshNode* NextFeatureNode(const TMMatrix* Matrix, TMeshFace*& Face, TMeshNode* Node, TMeshEdge*& Edge);

    // ---- shell walks over face tags (the caller sets the tags first; faces
    // already holding Tag stop a walk)
    // Flips every closed shell of negative volume; answers how many.
    int32_t OrientShellsOutward();
    // The signed volume of the shell around Seed, its faces tagged; Closed
    // is false when the shell has a border.
    float FloodShellVolume(TMeshFace* Seed, int32_t Tag, const TMMatrix* Matrix, bool& Closed);
    void FloodFaceTags(TMeshFace* Seed, int32_t Tag);
    // Every inner edge of the shell is run in opposite directions by its
    // two faces.
    bool IsShellConsistentlyOriented(TMeshFace* Seed, int32_t Tag);
    // Every vertex of the shell lies within Tolerance of the seed's plane.
    // Raises Exception "degenerated seed triangle" for a seed without a
    // usable normal.
    bool IsPlanarPatch(TMeshFace* Seed, int32_t Tag, float Tolerance);

    // ---- closing four edges E1, E2, E3, E4 (a loop in this order) with one
    // new diagonal and two faces; nothing when consecutive edges share no
    // node. The first joins E4/E1 to E2/E3.
    void AddQuadrilateralFaces(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3, TMeshEdge* E4);
    // The diagonal whose two triangles lie flattest together (ties: E4/E1
    // to E2/E3).
    void AddQuadrilateralFacesBestDiagonal(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3, TMeshEdge* E4);

    // ---- area-weighted mean normals, unit length unless the sum is not
    // longer than SmallVectorLength
    void GetAverageNormal(TVector3f& Normal);
    // Over the live faces whose indices the set holds (nullptr: zero).
    void GetAverageNormalOfFaces(TIntSet* Indices, TVector3f& Normal);
    // Whether a face lies across the segment A-B: a live face met strictly
    // between the two points (more than Epsilon from either end), so faces
    // through A or B themselves do not count. Vertices are taken as they
    // are stored; Matrix is not used.
    bool IsSegmentOccluded(const TMMatrix* Matrix, const TVector3f& A, const TVector3f& B);

    virtual TQGM_MeshInformation* GetInformation(const TQGM_MeshInformationClass& ChannelClass);
    virtual TQGM_MeshInformationHandler* GetInformationHandler();
    virtual TQGM_MeshInformationHandler* GetOrCreateInformationHandler() = 0;
    virtual void FreeInformation() = 0;

    // Every live face well formed (non-live faces are skipped).
    bool IsTopologySane();
    // Some face slot holds nil or a deleted face.
    bool HasNullFaces();
    int32_t CountIsolatedEdges();
    // True as soon as more than Limit live edges have a face count other
    // than 2.
    bool OpenEdgeCountExceeds(int32_t Limit);
    float GetLongestEdgeLength();
    float GetShortestEdgeLength();
    bool HasDegenerateFace(float Threshold);

protected:
    TQGM_VirtualMesh() = default;
    TQGM_VirtualMesh(const TQGM_VirtualMesh&) = delete;
    TQGM_VirtualMesh& operator=(const TQGM_VirtualMesh&) = delete;
};
