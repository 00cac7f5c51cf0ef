#pragma once
// A basic mesh read from a Wavefront OBJ file (see Unit_QGM_OBJLoader.h for
// the subset read): one node per vertex line, faces of three corners as
// they are, four-sided faces split by the quadrangle triangulation and
// larger polygons by the polygon face triangulation. A polygon that cannot
// be triangulated is left out and loading goes on. Vertex numbers refer to
// the vertices read so far, so a face uses only vertices above it in the
// file; relative (negative) numbers are refused.
//
// Edges are shared through a map by node pair: the edge last made between
// two nodes is reused while it has fewer than two faces, so a third face on
// the same two nodes gets an edge of its own.

#include <memory>
#include <string>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_PairMatchingTree.h"
#include "geometry2d/Unit_QGM_PolygonFaceTriangulation.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

class TStream;
class TProgressHandler;

// How the polygon face triangulation reads a basic mesh.
struct TQGM_BasicMeshPolygonAccess {
    using TMesh = TQGM_BasicMesh;
    using PNode = TMeshNode*;
    using PEdge = TMeshEdge*;
    using PFace = TMeshFace*;
    static PNode GetNode(TMesh& M, int32_t Index) { return M.Node(Index); }
    static PEdge GetEdge(TMesh& M, int32_t Index) { return M.Edge(Index); }
    static int32_t GetEdgeFaceCount(PEdge E) { return ::GetEdgeFaceCount(E); }
    static float NodeCoordinate(PNode N, int32_t Axis) { return Axis == 0 ? N->X : (Axis == 1 ? N->Y : N->Z); }
    static int32_t NodeIndex(PNode N) { return N->Tag; }
    static PNode EdgeNode1(PEdge E) { return E->Node1; }
    static PNode EdgeNode2(PEdge E) { return E->Node2; }
    static int32_t EdgeIndex(PEdge E) { return E->Index; }
};
using TQGM_BasicMeshPolygonTriangulation = TQGM_PolygonFaceTriangulation<TQGM_BasicMeshPolygonAccess>;

class TQGM_Mesh_OBJFile : public TQGM_BasicMesh {
public:
    // Opens the file for reading with writers shut out, loads it and closes
    // it. Progress (may be nullptr) gets the share of the stream read, in
    // whole percent, whenever it changes. Raises the stream's open error,
    // "wavefront parse error in line " + the line number (a vertex of fewer
    // than three numbers, a face of fewer than two corners or with a corner
    // outside the vertices read so far) or the number parser's
    // EConvertError, both behind "Invalid OBJ file, line N: " with the
    // line of the file.
    TQGM_Mesh_OBJFile(const std::string& FileName, TProgressHandler* Progress);
    // Loads from the stream's position.
    TQGM_Mesh_OBJFile(TStream& Stream, TProgressHandler* Progress);
    ~TQGM_Mesh_OBJFile() override;

    static std::unique_ptr<TQGM_Mesh_OBJFile> CreateFromStream(TStream& Stream, TProgressHandler* Progress)
    {
        return std::make_unique<TQGM_Mesh_OBJFile>(Stream, Progress);
    }

    // The edge stored for {A, B} while it has fewer than two faces, else a
    // new edge from A to B stored in its place.
    TMeshEdge* GetOrAddEdge(TMeshNode* A, TMeshNode* B);
    // Nothing when two edges are the same. Otherwise adds the face; one that
    // is not well formed is taken out again (unlinked from its edges, its
    // edge links the deleted marker, its channel records reset) and nullptr
    // answered.
    TMeshFace* AddOBJFace(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3);

private:
    void Load(TStream& Stream, TProgressHandler* Progress);

    // Only while loading.
    std::unique_ptr<TPairMatchingTree> EdgeMap;
    std::unique_ptr<TFastPointerList> FaceEdges;
};
