#pragma once
// The mesh builders of the primitives:
//  - TQGPrimitive_NodeCurator hands out one mesh node for every vertex that
//    lies within a tolerance of one handed out before, so faces generated
//    independently share their corners;
//  - TQGPrimitive_SimpleBuilder writes triangles and quadrilaterals straight
//    into the mesh, giving two faces on the same two corners one edge;
//  - TQGPrimitive_Builder collects triangles and quadrilaterals first, cuts
//    every polygon side into segments no longer than a triangle length
//    (shared sides share their points), fills each quadrilateral with a
//    regular grid and then writes all triangles with shared edges.
// None of them frees mesh elements; the mesh keeps what was written.
//
// Both builders refuse to make more than MaxPrimitiveTriangles faces, and
// take the build control of their primitive for progress and cancelling: a
// cancelled build raises ECalculationTerminated between two faces, so every
// face already written is linked into its three edges.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/containers/Unit_PairMatchingHash.h"
#include "foundation/containers/Unit_RBTree.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"

class TQGM_BasicMesh;

class TMeshNodeRBTNodeHeap final : public TElementHeap<TRBTreeNode<PMeshNode>> {
public:
    TMeshNodeRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Mesh nodes ordered by x, then y, then z, where coordinates closer than the
// tolerance count as equal.
class TMeshNodeRBTree : public TRBTree<PMeshNode, TMeshNodeRBTNodeHeap> {
public:
    explicit TMeshNodeRBTree(float ATolerance);

    int32_t CompareNodes(const PMeshNode& fstElement, const PMeshNode& secElement) const;
    float GetTolerance() const { return Tolerance; }

private:
    float Tolerance;
};

class TQGPrimitive_NodeCurator : public TObject {
public:
    // The shapes pass 0.0001.
    TQGPrimitive_NodeCurator(TQGM_VirtualMesh* AMesh, float ATolerance);
    ~TQGPrimitive_NodeCurator() override;
    TQGPrimitive_NodeCurator(const TQGPrimitive_NodeCurator&) = delete;
    TQGPrimitive_NodeCurator& operator=(const TQGPrimitive_NodeCurator&) = delete;

    // The stored node equal to (X, Y, Z), or a new mesh node there.
    virtual PMeshNode AddNode(float X, float Y, float Z);
    virtual PMeshNode FindNode(float X, float Y, float Z);
    virtual bool ContainsNode(float X, float Y, float Z) { return FindNode(X, Y, Z) != nullptr; }

    int32_t GetNodeCount() const { return Tree.Count(); }

private:
    TQGM_VirtualMesh* Mesh; // not owned
    TMeshNodeRBTree Tree;
    TMeshNode* SearchKey;
};

class TQGPrimitive_SimpleBuilder : public TObject {
public:
    explicit TQGPrimitive_SimpleBuilder(TQGM_VirtualMesh* AMesh, const TQGPrimitive_BuildControl* AControl = nullptr);

    // The face's edges run ab, bc, ca; an edge already made for the same two
    // nodes (either direction) and not yet claimed twice is reused.
    PMeshFace AddTriangle(PMeshNode A, PMeshNode B, PMeshNode C);
    // (a, b, c) and then (a, c, d).
    void AddQuad(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D);
    // Edges used by an odd number of the faces added so far.
    int32_t GetOpenEdgeCount() const { return EdgeMap.Count(); }
    // The count the progress reports are measured against.
    void SetExpectedFaceCount(int64_t Count) { Expected = Count; }

private:
    TQGM_VirtualMesh* Mesh; // not owned
    // Mesh when it is the block-stored mesh, whose element calls need no
    // dispatch.
    TQGM_BasicMesh* Basic;
    TPairMatchingHash EdgeMap{false};
    const TQGPrimitive_BuildControl* Control;
    int64_t FaceCount = 0;
    int64_t Expected = 0;
};

struct TQGPrimitive_Builder_PolyEdge;
struct TQGPrimitive_Builder_PolyEdgeNodeEntry;

struct TQGPrimitive_Builder_Face {
    PMeshNode Corner[3];
};

struct TQGPrimitive_Builder_Poly {
    int32_t Count; // 3 or 4
    PMeshNode Corner[4];
    TQGPrimitive_Builder_PolyEdge* Side[4]; // side i joins corner i and corner (i + 1) mod Count
};

struct TQGPrimitive_Builder_PolyEdge {
    PMeshNode Node1, Node2; // in the direction the first polygon walked it
    TQGPrimitive_Builder_Poly* Poly1;
    TQGPrimitive_Builder_Poly* Poly2;
    TQGPrimitive_Builder_PolyEdgeNodeEntry* Points; // head: the point nearest Node2
};

struct TQGPrimitive_Builder_PolyEdgeNodeEntry {
    PMeshNode Node;
    TQGPrimitive_Builder_PolyEdgeNodeEntry* Next;
};

class TQGPrimitive_Builder : public TObject {
public:
    TQGPrimitive_Builder(TQGM_VirtualMesh* AMesh, float ATriangleLength,
                         const TQGPrimitive_BuildControl* AControl = nullptr);
    TQGPrimitive_Builder(const TQGPrimitive_Builder&) = delete;
    TQGPrimitive_Builder& operator=(const TQGPrimitive_Builder&) = delete;

    // Queue a polygon; only quadrilaterals whose opposite sides have equal
    // length are filled correctly.
    TQGPrimitive_Builder_Poly* AddQuad(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D);
    TQGPrimitive_Builder_Poly* AddTriangle(PMeshNode A, PMeshNode B, PMeshNode C);
    // Triangulates and writes every queued polygon into the mesh; once.
    void CreateMesh();
    void LinkEdges();
    void SubdivideEdges();

    virtual TQGPrimitive_Builder_Face* AddFace(PMeshNode A, PMeshNode B, PMeshNode C);
    virtual void Triangulate();
    virtual void TriangulateQuad(TQGPrimitive_Builder_Poly* Poly);
    virtual void TriangulateTriangle(TQGPrimitive_Builder_Poly* Poly);

    // The triangles the queued polygons will give at the triangle length,
    // computed without creating anything (LinkEdges must have run for the
    // shared sides to count once; the count does not depend on it).
    int64_t CountTriangles();
    // Segments of the side A-B at the triangle length as the subdivision
    // makes them (at least 1); far above the triangle limit it is a double
    // that no integer conversion has cut.
    static double SegmentCount(const TMeshNode& A, const TMeshNode& B, float TriangleLength);
    int32_t GetPolyCount() const { return Polys.Count(); }
    int32_t GetFaceCount() const { return Faces.Count(); }

private:
    // Segments of a side at the triangle length, at least 1; saturates far
    // above the triangle limit.
    double SideSegments(PMeshNode A, PMeshNode B) const;
    // The point array of side I as seen from Poly: corner I + 1 first,
    // corner I last.
    void SidePoints(TQGPrimitive_Builder_Poly* Poly, int32_t I, std::vector<PMeshNode>& Points) const;
    void CheckCancel() const;

    TQGM_VirtualMesh* Mesh; // not owned
    TGenericRecordBuffer Faces;
    TGenericRecordBuffer Polys;
    TGenericRecordBuffer Sides;
    TGenericRecordBuffer Points;
    float TriangleLength;
    const TQGPrimitive_BuildControl* Control;
};
