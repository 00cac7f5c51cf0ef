#pragma once
// The exact arrangement of all operand surfaces: exact rational points,
// edges unique per point pair, and faces that are sub-triangles of integer
// faces or of coplanar patches. Prepare splits the surface into components
// and links them where they cross, Classify gives every component its
// winding numbers (one exact ray per shell, then the component graph), and
// Evaluate writes the faces that bound the region whose winding number
// reaches the threshold into a float mesh.
//
// One winding-number rule decides every operation: a face is kept when the
// winding number in front of it is below the threshold and the one behind it
// reaches it; kept faces keep their orientation.
//
// The ray cast is done in fixed-width integers. A seed origin is
// (U + p/A, V + q/B) with primes A, B below 2^15 and |p| < A, |q| < B; with
// grid coordinates inside +-2^29 and face normals below 2^31, the
// point-in-triangle orientations and the ray parameter
// t = (n.P - n_u u - n_v v) / n_a, scaled by A B n_a, stay below 2^93, and
// two parameters compare as 128-bit cross products. GMP is used for the
// rational points of the arrangement only, and there through the filtered
// predicates.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_BinaryTree.h"
#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_BooleanMeshTypes.h"
#include "mesh/boolean/Unit_QGB_ComponentGraph.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/boolean/Unit_QGB_PlanarPatches.h"
#include "mesh/boolean/Unit_QGB_RoundedFaces.h"

class TProgressHandler;
class TQGM_BasicMesh;

// A seed origin on the two axes other than the ray axis: (UNum / UDen,
// VNum / VDen), both denominators positive.
struct TQGB_RayOrigin {
    int64_t UNum;
    int64_t UDen;
    int64_t VNum;
    int64_t VDen;
};

class TQGB_BooleanMesh {
public:
    static constexpr int32_t RecordsPerPage = 256;
    using TCancelQuery = std::function<bool()>;

    // The constructor clears the Group field of every face of the mesh: it
    // holds the head of the face's sub-face list (face index + 1, 0 for
    // none) from then on. Nothing is owned.
    TQGB_BooleanMesh(TGMPLibrary* AGMP, TIntegerMesh* AMesh);
    ~TQGB_BooleanMesh();
    TQGB_BooleanMesh(const TQGB_BooleanMesh&) = delete;
    TQGB_BooleanMesh& operator=(const TQGB_BooleanMesh&) = delete;

    // ---- building ----------------------------------------------------------
    // Each returns the one point with these exact coordinates.
    TQGB_BooleanPoint* AddIntegerPoint(int32_t X, int32_t Y, int32_t Z);
    TQGB_BooleanPoint* AddNodePoint(const TIntegerNode* Node);
    // The rationals stay the caller's; each value's floor must fit 32 bits.
    TQGB_BooleanPoint* AddRationalPoint(const TMPQ_Struct* X, const TMPQ_Struct* Y, const TMPQ_Struct* Z);
    TQGB_BooleanPoint* AddCrossingPoint(const TIntegerEdgePoint& Point);
    // -1, 0 or +1 by x, then y, then z.
    int32_t ComparePoints(const TQGB_BooleanPoint* A, const TQGB_BooleanPoint* B);
    TQGB_BooleanEdge* GetOrAddEdge(TQGB_BooleanPoint* P, TQGB_BooleanPoint* Q);
    // With an integer face the face's source is its index, else minus the
    // patch's id; exactly one of them is given.
    TQGB_BooleanFace* AddFace(TQGB_BooleanEdge* Edge1, TQGB_BooleanEdge* Edge2,
                              TQGB_PlaneIdentificationPatch* Patch, TIntegerFace* IntegerFace,
                              TQGB_BooleanEdge* Edge3);

    TQGB_BooleanPoint* GetPoint(int32_t I) const { return static_cast<TQGB_BooleanPoint*>(FPoints.GetRecord(I)); }
    TQGB_BooleanEdge* GetEdge(int32_t I) const { return static_cast<TQGB_BooleanEdge*>(FEdges.GetRecord(I)); }
    TQGB_BooleanFace* GetFace(int32_t I) const { return static_cast<TQGB_BooleanFace*>(FFaces.GetRecord(I)); }
    int32_t PointCount() const { return FPoints.Count(); }
    int32_t EdgeCount() const { return FEdges.Count(); }
    int32_t FaceCount() const { return FFaces.Count(); }
    // Head of the integer face's sub-face list; nil when it has none.
    TQGB_BooleanFace* FirstSubFace(const TIntegerFace* Face) const;

    // ---- processing --------------------------------------------------------
    void SetCancelQuery(TCancelQuery Query) { FCancelQuery = std::move(Query); }
    // The patching may be nil when no face comes from a patch.
    void Prepare(TProgressHandler* Progress, TQGB_PlanarPatching* Patching);
    void Classify(TProgressHandler* Progress);
    // Returns true when an edge with three or more kept faces gave each of
    // them its own result edge.
    bool Evaluate(TQGM_BasicMesh& Result, int32_t Threshold, const TProgressCallback& Progress);
    // Inline: the evaluation and the kept volume ask it of every face.
    bool IsResultFace(const TQGB_BooleanFace* Face) const
    {
        const TQGB_Component* c = Face->Component;
        return c != nullptr && c->Front < FThreshold && c->Back >= FThreshold;
    }
    // The threshold IsResultFace and KeptVolume count against, which
    // Evaluate otherwise sets: for a volume without the written faces.
    void SetThreshold(int32_t Threshold) { FThreshold = Threshold; }
    // On, Evaluate writes a result whose singles still cross after the mend
    // instead of raising: for a result that is read back and searched again
    // before anything is made of it.
    void SetCrossingSinglesKept(bool Kept) { FCrossingSinglesKept = Kept; }
    // On, Evaluate writes every point as the single of a grid node and
    // mends the faces on the grid alone: the result read back onto the grid
    // is then what was mended, for a result that serves only as an operand
    // of later runs (the operand cleaning). Its singles are not mended.
    void SetResultOnGrid(bool OnGrid) { FResultOnGrid = OnGrid; }
    // What the last Evaluate did to keep the rounded faces positive.
    const TQGB_RoundedFaceMend& LastMend() const { return FLastMend; }
    TQGB_ComponentGraph* ComponentGraph() const { return FGraph.get(); }

    // ---- ray classification ------------------------------------------------
    // The seed sub-face and the winding number just behind the integer face
    // (resp. the patch's covering face) at the seed point.
    int32_t WindingAtFaceSeed(TIntegerFace* Face, TQGB_BooleanFace*& Seed);
    int32_t WindingAtPatchSeed(TQGB_PlaneIdentificationPatch* Patch, TQGB_BooleanFace*& Seed);
    // Searches SubFaces (linked through NextInSource) for one that holds a
    // candidate point of the face strictly inside. Raises Exception
    // "Congratulations! You found a bug! No Seed-Face found!" when no prime
    // pair yields one.
    void FindSeedPoint(const TIntegerFace* Face, int32_t Axis, TQGB_BooleanFace* SubFaces, TQGB_RayOrigin& Origin,
                       TQGB_BooleanFace*& Seed);
    // The winding number just behind Face where the ray through Origin
    // parallel to Axis passes it, -1 when the ray does not pass it. With
    // SkipPlane set, every face in that plane except Face is left out.
    int32_t CastRay(const TQGB_RayOrigin& Origin, int32_t Axis, TIntegerFace* Face,
                    const TQGB_PlaneIdentification* SkipPlane);
    // 1 strictly inside, 2 on an edge, 3 on a corner, 0 outside, 4 for a
    // triangle whose projection is a segment or a point; the projection
    // drops Axis, the 2D axes are (Axis + 1) mod 3 and (Axis + 2) mod 3.
    static int32_t PointInIntegerTriangle(const TQGB_RayOrigin& Point, int32_t Axis, const TIntegerNode* P1,
                                          const TIntegerNode* P2, const TIntegerNode* P3);
    // The same for exact points; raises Exception "degeneriertes Dreieck!
    // Eventuell Vorzeichenfehler oben?" instead of answering 4.
    int32_t PointInRationalTriangle(const TMPQ_Struct* U, const TMPQ_Struct* V, const TMPQ_Struct* const X[3],
                                    const TMPQ_Struct* const Y[3]);
    int32_t ClassifyPointInFace(const TQGB_RayOrigin& Point, int32_t Axis, const TQGB_BooleanFace* Face);

    // The ray cast takes its candidate faces from an index over the face
    // boxes projected along the ray axis (on by default) or tests every face.
    // The index of an axis is built once that axis has had PlainRaysPerAxis
    // rays: up to there one pass over the faces costs less than the build.
    static constexpr int32_t PlainRaysPerAxis = 8;
    void SetUseRayIndex(bool Use) { FUseRayIndex = Use; }
    bool UseRayIndex() const { return FUseRayIndex; }
    int64_t RayCount() const { return FRayCount; }
    // The ray origin and axis of the last cast.
    const TQGB_RayOrigin& RayOrigin() const { return FRayOrigin; }
    int32_t RayAxis() const { return FRayAxis; }

    // The exact signed volume enclosed by the faces IsResultFace keeps
    // (sum of det(P1, P2, P3) / 6 over their exact corners, in grid units
    // cubed) into the initialised rational Volume.
    void KeptVolume(PMPQ_Struct Volume);

    TGMPLibrary* GMP() const { return FGMP; }
    TIntegerMesh* Mesh() const { return FMesh; }

private:
    struct TRayIndex;
    template <typename T>
    class TRecordIndex;

    // A grid point (three integer coordinates) in the open-addressed table;
    // Index is -1 in a free slot.
    struct TGridPointSlot {
        int32_t X, Y, Z, Index;
    };

    TQGB_BooleanPoint* FindOrAddPoint(const TMPQNumber& X, const TMPQNumber& Y, const TMPQNumber& Z);
    TQGB_BooleanPoint* FindOrAddGridPoint(int32_t X, int32_t Y, int32_t Z);
    void ReserveGridPoints(size_t N);
    void CheckCancel();
    // Across[3 f + k] is the other face of edge k of face f when that edge
    // has exactly two faces, else -1; EdgeFaces[e] is edge e's face count,
    // 3 for three or more. Flooded[f] is set once face f has its component.
    void FloodShell(TQGB_BooleanFace* Seed, TQGB_Shell* Shell, const std::vector<int32_t>& Across,
                    std::vector<uint8_t>& Flooded, const TRecordIndex<TQGB_BooleanFace>& Faces);
    void LinkComponents(TProgressHandler* Progress, const std::vector<uint8_t>& EdgeFaces);
    TRayIndex& RayIndexFor(int32_t Axis);
    void NumberToScratch(const TMPQNumber& N, PMPQ_Struct Q);
    // det(P1, P2, P3) of a sub-face of Face into T[0], from the face's
    // plane; false (nothing computed) where the plane's numbers leave 64
    // bits or Face is flat. C and T are initialised scratch rationals.
    bool PlanarTerm(const TIntegerFace* Face, TQGB_BooleanPoint* const P[3], TMPQ_Struct C[9], TMPQ_Struct T[4]);
    float PointCoordinate(const TMPQNumber& N, double& Cell);

    TGMPLibrary* FGMP;
    TIntegerMesh* FMesh;
    TExactPredicates FPredicates;
    // Points with a rational coordinate; grid points are in FGridPoints. An
    // integral rational is held as an integer, so the two never share a point.
    std::unique_ptr<TGenericBinaryTree> FPointDictionary;
    std::vector<TGridPointSlot> FGridPoints;
    size_t FGridPointCount = 0;
    int32_t FGridPointShift = 64;
    TGenericRecordBuffer FPoints;
    std::unique_ptr<TMPQBuffer> FCoordinates;
    TGenericRecordBuffer FEdges;
    TGenericRecordBuffer FFaces;
    TGenericRecordBuffer FPointEdgeLinks;
    TGenericRecordBuffer FEdgeFaceLinks;
    std::unique_ptr<TQGB_ComponentGraph> FGraph;
    TQGB_PlanarPatching* FPatching = nullptr;
    TMPQ_Struct FScratch[9];
    TQGB_RayOrigin FRayOrigin{0, 1, 0, 1};
    int32_t FRayAxis = 0;
    TCancelQuery FCancelQuery;
    int32_t FThreshold = 1;
    bool FUseRayIndex = true;
    int64_t FRayCount = 0;
    TQGB_RoundedFaceMend FLastMend;
    bool FCrossingSinglesKept = false;
    bool FResultOnGrid = false;
    std::unique_ptr<TRayIndex> FRayIndex[3];
    int32_t FPlainRays[3] = {0, 0, 0};
    TBooleanMeshRayBuffer FRayBuffer;
    std::vector<TIntegerFace*> FCandidates;
};
