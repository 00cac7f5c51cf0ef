#pragma once
// Cutting one mesh, given in the plane's frame as an integer mesh, by the
// plane z = 0 (optionally only inside the rectangle |x| <= HalfX,
// |y| <= HalfY) into the shells above, the shells below and the shells that
// still reach both sides. Every side and crossing decision is made on the
// integer grid with 64-bit products; the caps that close the cut are
// triangulated in exact rationals (CloseCut, in
// Unit_QGM_PlanarMeshCutting_Cap.cpp).
//
// The constructor does the whole cut; the caller then takes the results.
// A node on the plane counts as above: it is moved up by one grid unit
// before anything is decided.
//
// Output face tags (FaceTags, one per output face in index order):
//   1 face or piece above, 2 cap closing the material above,
//   3 face or piece below, 4 cap closing the material below,
//   5 crossing face on a contour that is not cut,
//   6 / 7 faces above / below after their side was stitched to its cap.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TIntegerMesh;
struct TIntegerEdge;
struct TIntegerFace;
class TGMPLibrary;
class TQGM_BasicMesh;
struct TMeshNode;
struct TMeshEdge;
struct TMeshFace;

enum TQGM_PlanarCuttingEdgeType : uint8_t {
    cetAllAbove = 0,
    cetNoneAbove = 1,
    cetOneNodeAbove = 2,
    cetTwoNodesAbove = 3,
    cetNotAffected = 4
};

// One per integer edge that a crossing face uses. Segments are buffer
// indices, -1 when absent.
//
// The crossing point is an output node twice, once for the material above
// (OutNode) and once for the material below (OutNodeBelow): the two sides
// share no node, so the two caps, which lie on the same points with
// opposite orientations, are never taken for copies of one another when a
// side is stitched to its cap.
struct TQGM_PlanarCuttingNode {
    TIntegerEdge* Edge;
    int32_t Segment1;
    int32_t Segment2;
    TMeshNode* OutNode;
    TMeshNode* OutNodeBelow;
    TMeshEdge* UpperHalf;
    TMeshEdge* LowerHalf;
    int32_t GraphPoint;
};

// The cut through one crossing face; nodes are crossing-node indices in the
// order of the face's edges.
struct TQGM_PlanarCuttingEdge {
    int32_t Node1;
    int32_t Node2;
    TIntegerFace* Face;
    int32_t Index;
    int32_t Contour;
    TQGM_PlanarCuttingEdgeType Type;
};

struct TQGM_PlanarCuttingContour {
    int32_t FirstSegment;
    bool Cut;
};

struct TQGM_PlanarCuttingOutputShell {
    TMeshFace* Face;
    // Bit 1 above, bit 2 below.
    int32_t Sides;
    int32_t Number;
};

// Two output edges between the same two nodes, for the caps of both sides.
struct TQGM_PlanarCuttingPlaneEdgeEntry {
    TMeshEdge* AboveEdge;
    TMeshEdge* BelowEdge;
};

// Copies faces of a source mesh into a new mesh, each source node and edge
// once, on first use.
class TQGM_PlanarCuttingExtractionBuffer : public TObject {
public:
    explicit TQGM_PlanarCuttingExtractionBuffer(TQGM_BasicMesh* ASource);
    ~TQGM_PlanarCuttingExtractionBuffer() override;
    void AddFace(TMeshFace* Face);
    std::unique_ptr<TQGM_BasicMesh> TakeResult();

private:
    TMeshNode* NodeOf(TMeshNode* Node);
    TQGM_BasicMesh* FSource;
    std::vector<TMeshNode*> FNodeMap;
    std::vector<TMeshEdge*> FEdgeMap;
    std::unique_ptr<TQGM_BasicMesh> FTarget;
};

class TQGM_PlanarCutting : public TObject {
public:
    // Takes the integer mesh over and performs the cut. Raises Exception
    // "cutting topology error!" when the result fails the topology test and
    // "invalid classification!" for a split of a face that does not cross;
    // the integer mesh's and the exact triangulation's exceptions pass
    // through unchanged.
    TQGM_PlanarCutting(std::unique_ptr<TIntegerMesh> AIntegerMesh, TGMPLibrary* AGMP, bool ACloseCut, bool ABounded,
                       int32_t AHalfX, int32_t AHalfY);
    ~TQGM_PlanarCutting() override;
    TQGM_PlanarCutting(const TQGM_PlanarCutting&) = delete;
    TQGM_PlanarCutting& operator=(const TQGM_PlanarCutting&) = delete;

    // Some face lies above or crosses, and some lies below or crosses.
    bool HasBothSides() const { return HasAbove && HasBelow; }
    // The result, or nullptr when it holds no shell (it is then freed).
    std::unique_ptr<TQGM_BasicMesh> TakeAbove();
    std::unique_ptr<TQGM_BasicMesh> TakeBelow();
    std::unique_ptr<TQGM_BasicMesh> TakeBoth();

    // What the tests look at.
    int32_t GetCrossingNodeCount() const { return static_cast<int32_t>(CrossingNodes.size()); }
    int32_t GetSegmentCount() const { return static_cast<int32_t>(Segments.size()); }
    int32_t GetContourCount() const { return static_cast<int32_t>(Contours.size()); }
    int32_t GetCutContourCount() const;
    // Graph points of the last cap (frame corners and contour crossings
    // included), 0 without a cap.
    int32_t GetCapGraphPointCount() const { return FCapGraphPoints; }
    // Inside triangles of the last cap and their area in model units.
    int32_t GetCapTriangleCount() const { return FCapTriangles; }
    double GetCapArea() const { return FCapArea; }

    bool HasAbove = false;
    bool HasBelow = false;

private:
    void Classify();
    TQGM_PlanarCuttingEdgeType FaceClass(const TIntegerFace* Face) const;
    int32_t CrossingNodeOf(TIntegerEdge* Edge);
    void BuildContours();
    void ApplyBounds();
    void CrossingPoint(const TIntegerEdge* Edge, double& X, double& Y) const;
    void BuildResult();
    TMeshFace* AddOutputFace(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3, int32_t Tag);
    void SplitFace(const TQGM_PlanarCuttingEdge& Segment);
    void FillQuad(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3, TMeshEdge* E4, int32_t Tag);
    void StitchSide(bool Above);
    void ExtractShells();
    bool SegmentAffected(int32_t Segment) const
    {
        return Segment >= 0 && Segments[static_cast<size_t>(Segment)].Type != cetNotAffected;
    }
    bool NodeAffected(const TQGM_PlanarCuttingNode& Node) const
    {
        return SegmentAffected(Node.Segment1) || SegmentAffected(Node.Segment2);
    }
    bool SomeContourCut() const;
    // The caps (Unit_QGM_PlanarMeshCutting_Cap.cpp).
    void CloseCut();

    std::unique_ptr<TIntegerMesh> IntegerMesh;
    std::unique_ptr<TQGM_BasicMesh> OutputMesh;
    std::vector<int32_t> FaceTags;
    std::vector<TQGM_PlanarCuttingNode> CrossingNodes;
    std::vector<TQGM_PlanarCuttingEdge> Segments;
    std::vector<TQGM_PlanarCuttingContour> Contours;
    // Integer edge index -> crossing node index, -1 without one.
    std::vector<int32_t> EdgeCrossing;
    // Class of every integer face, by index.
    std::vector<TQGM_PlanarCuttingEdgeType> FaceClasses;
    TGMPLibrary* GMP;
    std::vector<TMeshNode*> OutNodes;
    std::vector<TMeshEdge*> OutEdges;
    std::unique_ptr<TQGM_BasicMesh> ResultAbove;
    std::unique_ptr<TQGM_BasicMesh> ResultBelow;
    std::unique_ptr<TQGM_BasicMesh> ResultBoth;
    int32_t HalfX;
    int32_t HalfY;
    bool Bounded;
    bool DoCloseCut;
    float Unit = 1.0f;
    int32_t FCapGraphPoints = 0;
    int32_t FCapTriangles = 0;
    double FCapArea = 0.0;
};
