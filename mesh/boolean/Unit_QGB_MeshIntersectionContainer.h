#pragma once
// Where two faces of one integer mesh cross, touch or overlap, decided
// exactly and collected for the retriangulation, the boolean mesh and the
// repair's self-intersection display.
//
// A tested pair is decided with fixed-width integers only. Both faces of a
// pair share a node or have overlapping boxes, and no edge is longer than
// 31999 grid units, so differences stay below 2^17, normal components below
// 2^31 and plane distances below 2^49 (64-bit). An interval end on the
// crossing line is (dj pL - dL pj) / (dj - dL): its numerator stays below
// 2^67 and its denominator below 2^50, so two ends compare exactly as a
// 128-bit cross product.
//
// Coplanar overlapping faces are not cut here; they go to the planar
// patching.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Generic2DIntegerGeometry.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_PlanarPatches.h"

// An exact point on an integer edge: FromNode + Numerator / Denominator *
// (ToNode - FromNode). Edge is nil for a point that is known only by its two
// nodes.
struct TIntegerEdgePoint {
    TIntegerEdge* Edge;
    int64_t Numerator;
    int64_t Denominator; // never 0
    TIntegerNode* FromNode;
    TIntegerNode* ToNode;
};

class TQGB_SelfIntersectionInfo {
public:
    int32_t Index = 0;
    TIntegerFace* FaceA = nullptr;
    TIntegerFace* FaceB = nullptr;
    TIntegerEdgePoint StartPoint{};
    TIntegerEdgePoint EndPoint{};
    // When an end lies on an edge of both faces: the edge of the other face.
    TIntegerEdge* StartEdge2 = nullptr;
    TIntegerEdge* EndEdge2 = nullptr;
    // Filled by the retriangulation.
    void* StartNode = nullptr;
    void* EndNode = nullptr;
    void* CrossPoints = nullptr;
    void* Chain = nullptr;

    void GetEndPoints(TVector3f& P1, TVector3f& P2, float Scale) const;
    float GetLength(float Scale) const;
};

class TQGB_SelfIntersectionTouchPointInfo {
public:
    TIntegerEdgePoint Point{};
    void* Node = nullptr; // filled by the retriangulation
    TIntegerFace* Face = nullptr; // the face that is touched
};

void EdgePointToFloat(const TIntegerEdgePoint& P, TVector3f& V, float Scale);
// (Denominator From[Axis] + Numerator (To - From)[Axis]) / Denominator,
// canonical, into the initialised rational Q.
void EdgePointCoordinate(TGMPLibrary& GMP, PMPQ_Struct Q, const TIntegerEdgePoint& P, int32_t Axis);
void EdgePointToRational3(TGMPLibrary& GMP, const TIntegerEdgePoint& P, PMPQ_Struct X, PMPQ_Struct Y,
                          PMPQ_Struct Z);
// Closed 2D overlap of two triangles (touching counts). Raises Exception
// "degenerated triangles in overlapping test" for a triangle of zero area
// and "common node in triangle overlapping test" when the triangles share a
// corner.
bool TriangleOverlapTest(const TGI2D_Int32Triangle& T1, const TGI2D_Int32Triangle& T2);

// A face's corners (in the order of IntegerFaceNodes), its plane normal and
// its node and edge indices side by side (72 bytes), so that most pairs can
// be dismissed from two contiguous records instead of walking face, edge and
// node records.
struct TQGB_PairFace {
    int32_t Normal[3]; // (P1 - P0) x (P2 - P0); each component below 2^31

    int32_t P[3][3]; // [corner][axis]
    int32_t Node[3];
    int32_t Edge[3];
};

void MakePairFace(const TIntegerFace* Face, TQGB_PairFace& Record);
// True only when IntersectFaces(A, B, SkipSharedNode) on the faces of the
// two records is sure to record nothing: a shared node that is skipped, all
// corners of one face strictly on one side of the other's plane, or both
// faces meeting the other's plane in their shared corner only, or a common
// edge. False asks
// for the full test.
bool PairTestIsEmpty(const TQGB_PairFace& A, const TQGB_PairFace& B, bool SkipSharedNode);

class TQGB_SelfIntersectionContainer {
public:
    // The GMP library is not owned.
    TQGB_SelfIntersectionContainer(TIntegerMesh* Mesh, float AScale, TGMPLibrary* AGMP);
    ~TQGB_SelfIntersectionContainer();
    TQGB_SelfIntersectionContainer(const TQGB_SelfIntersectionContainer&) = delete;
    TQGB_SelfIntersectionContainer& operator=(const TQGB_SelfIntersectionContainer&) = delete;

    // Faces with a common edge are left to IntersectAdjacentFaces.
    void IntersectFaces(TIntegerFace* A, TIntegerFace* B, bool SkipSharedNode);
    // The same with the records of A and B already made (MakePairFace).
    void IntersectPairFaces(TIntegerFace* A, TIntegerFace* B, const TQGB_PairFace& RA, const TQGB_PairFace& RB,
                            bool SkipSharedNode);
    // What IntersectPairFaces would record for the pair when that needs
    // nothing of the container's state: Empty for nothing, Touch for one
    // touch point (Point on the face Touched); Full asks for
    // IntersectPairFaces itself. Reads the mesh only, so several threads may
    // judge pairs at once while no one changes the container.
    enum class TPairVerdict : uint8_t { Empty, Touch, Full };
    TPairVerdict JudgePairFaces(TIntegerFace* A, TIntegerFace* B, const TQGB_PairFace& RA, const TQGB_PairFace& RB,
                                bool SkipSharedNode, TIntegerEdgePoint& Point, TIntegerFace*& Touched) const;
    // Records a touch point that JudgePairFaces found, as IntersectPairFaces
    // would have.
    void AddJudgedTouchPoint(const TIntegerEdgePoint& Point, TIntegerFace* Touched);
    // A and B are the two faces of one edge.
    void IntersectAdjacentFaces(TIntegerFace* A, TIntegerFace* B);
    // The same with the records of A and B already made (MakePairFace),
    // whose normals are those of IntegerFaceNormal32.
    void IntersectAdjacentPairFaces(TIntegerFace* A, TIntegerFace* B, const TQGB_PairFace& RA,
                                    const TQGB_PairFace& RB);

    int32_t InfoCount() const { return static_cast<int32_t>(FInfos.size()); }
    TQGB_SelfIntersectionInfo* GetInfo(int32_t I) const { return FInfos[static_cast<size_t>(I)].get(); }
    int32_t TouchPointCount() const { return FTouchPointCount; }
    TQGB_SelfIntersectionTouchPointInfo* GetTouchPoint(int32_t I) const
    {
        if (I < FirstTouchBlockSize)
            return FTouchPointBlocks.front() + I;
        const int32_t r = I - FirstTouchBlockSize;
        return FTouchPointBlocks[static_cast<size_t>(1 + (r >> TouchBlockShift))] + (r & (TouchBlockSize - 1));
    }
    // Every face named by an info or a touch point, once, by ascending Index.
    std::vector<TIntegerFace*> IntersectedFaces() const;

    TQGB_PlanarPatching* PlanarPatching() const { return FPlanarPatching.get(); }
    TMPQBuffer* RationalBuffer() const { return FRationalBuffer.get(); }
    TGMPLibrary* GMP() const { return FGMP; }
    float Scale() const { return FScale; }
    bool SkipSameGroup = false;
    // Faces may carry the number of the operand they belong to in Group (0
    // for none). Every number two of whose faces cross or overlap, or fold
    // back over their common edge, ascending: such an operand does not
    // count once in a winding number. Faces of one operand that only meet
    // in a common edge or node, or where a corner touches the other face,
    // do not name it.
    const std::vector<int32_t>& SelfCrossingGroups() const { return FSelfCrossingGroups; }

private:
    // An interval end on the crossing line: on the edge from corner From to
    // corner To at PointNum / PointDen.
    struct TEnd {
        __int128 Num; // the projection value Num / Den, Den > 0
        int64_t Den;
        int64_t PointNum;
        int64_t PointDen;
        int32_t From;
        int32_t To;
    };

    // The planes and corner sides of a pair as JudgePlanes leaves them for
    // the rest of IntersectPairFaces.
    struct TPairPlanes;
    TPairVerdict JudgePlanes(TIntegerFace* A, TIntegerFace* B, const TQGB_PairFace& RA, const TQGB_PairFace& RB,
                             bool SkipSharedNode, TPairPlanes& Q, TIntegerEdgePoint& Point,
                             TIntegerFace*& Touched) const;
    void CoplanarTest(TIntegerFace* A, TIntegerFace* B, int32_t Axis);
    void IntersectAdjacentNormals(TIntegerFace* A, TIntegerFace* B, const TInt32Vector& NA, const TInt32Vector& NB);
    TQGB_SelfIntersectionInfo* AddInfo(TIntegerFace* A, TIntegerFace* B);
    void AddTouchPoint(const TIntegerEdgePoint& P, TIntegerFace* Face);
    bool SelfCrossingKnown(int32_t Group) const;
    void NoteSelfCrossing(int32_t Group);

    TIntegerMesh* FMesh;
    std::vector<std::unique_ptr<TQGB_SelfIntersectionInfo>> FInfos;
    std::unique_ptr<TQGB_PlanarPatching> FPlanarPatching;
    float FScale;
    std::unique_ptr<TMPQBuffer> FRationalBuffer;
    TGMPLibrary* FGMP;
    // Touch points come by the hundred thousand on a large mesh (one for
    // nearly every pair of faces around a node that folds slightly): they
    // live in blocks that never move, not in one allocation each. The first
    // block is small and from the heap; the others are mapped arrays of
    // their own, which leave no holes in the heap when they go.
    static constexpr int32_t FirstTouchBlockSize = 4096;
    static constexpr int32_t TouchBlockShift = 16;
    static constexpr int32_t TouchBlockSize = int32_t(1) << TouchBlockShift;
    std::vector<TQGB_SelfIntersectionTouchPointInfo*> FTouchPointBlocks;
    int32_t FTouchPointCount = 0;
    std::vector<int32_t> FSelfCrossingGroups;
};
