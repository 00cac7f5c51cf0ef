#pragma once
// A basic mesh read from an X3D file through the X3D model library
// (Unit_Xiot, loaded at run time). Every geometry record of the file adds
// its points as nodes (metres become millimetres) and its faces: polygons
// of four and more corners go through the polygon face triangulation, and
// one that cannot be triangulated is left out. A face with a repeated
// point, fewer than three corners or an edge used twice is skipped; edges
// are shared as in the OBJ reader.
//
// Channels, made only when some record needs them: texture coordinates
// (when a record has texture coordinates or a material colour; each record
// then gets a texture-info entry with its texture name and material
// values), corner colours (colours per vertex) and face colours (colours
// per face; a face takes the channel-wise average of its corner colours).
// A colour component becomes round(255 * value) kept within 0 .. 255.

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_PairMatchingTree.h"
#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

class TXiotLibrary;
class TQGM_MeshInformation_TexCoords;
class TQGM_MeshInformation_ColoredNodes;
class TQGM_MeshInformation_ColoredFaces;

class TQGM_Mesh_X3DFile : public TQGM_BasicMesh {
public:
    // Loads the file with the library. Raises the library's text for a file
    // it refuses and, for a record it hands over: "not enough color index
    // entries for color by vertex", "index overflow", "invalid point
    // index!", "not enough texcoord indices!", "invalid TexCoord Index: " +
    // t, "not enough color indices!", "invalid color index: " + c.
    TQGM_Mesh_X3DFile(TXiotLibrary& Library, const std::string& FileName);
    // With the library of the program's manager (class id 1); the manager's
    // load error passes.
    explicit TQGM_Mesh_X3DFile(const std::string& FileName);
    ~TQGM_Mesh_X3DFile() override;

    // As the OBJ reader's: the edge stored for {A, B} while it has fewer
    // than two faces, else a new edge stored in its place.
    TMeshEdge* GetOrAddEdge(TMeshNode* A, TMeshNode* B);
    // Nothing when two edges are the same (or the face would not be well
    // formed); otherwise the face with its channel records.
    TMeshFace* AddX3DFace(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3);

    // A colour component 0..1 as 0..255: rounded half to even, kept within
    // 0 .. 255.
    static uint32_t ColorComponent(float Value);

private:
    void Load(TXiotLibrary& Library, const std::string& FileName);

    // Only while loading.
    std::unique_ptr<TPairMatchingTree> EdgeMap;
    std::unique_ptr<TFastPointerList> FaceEdges;
    int32_t TextureInfoIndex = 0;
    // Per face, cleared for each (they keep their room, so a face costs no
    // allocation): (u, v), point number and packed colour per corner.
    std::vector<TGF2DPoint> FaceTexCoords;
    bool ModelHasColors = false;
    std::vector<int32_t> FaceCorners;
    std::vector<uint32_t> FaceColors;
    std::vector<int32_t> CornerOfPoint;
    int32_t NodeBase = 0;
    TQGM_MeshInformation_TexCoords* TexCoordChannel = nullptr;
    TQGM_MeshInformation_ColoredNodes* NodeColorChannel = nullptr;
    TQGM_MeshInformation_ColoredFaces* FaceColorChannel = nullptr;
};
