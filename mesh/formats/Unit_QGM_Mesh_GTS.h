#pragma once
// A basic mesh read from a GTS file (see Unit_QGM_GTSLoader.h for the
// format). Nodes, edges and faces are taken as the file lists them: a face
// runs in the order of its edges as written. An edge that already carries
// two faces is replaced, for the face that would be its third, by a new edge
// between the same nodes; edges no face uses are removed after loading. The
// reader does not check that a face's three edges close a loop: the mesh
// manager's topology test refuses such a mesh.

#include <memory>
#include <string>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"

class TStream;
class TProgressHandler;

class TQGM_Mesh_GTSFile : public TQGM_BasicMesh {
public:
    // Opens the file for reading with writers shut out, loads it and closes
    // it. Progress (may be nullptr) gets the three sections as 33 %, 66 %
    // and 100 % of its current interval. Raises the stream's open error,
    // "invalid GTS header", "invalid GTS coordinate", "invalid GTS index
    // pair", "invalid GTS index triple", "invalid GTS node index", "invalid
    // GTS edge index" or the number parser's EConvertError.
    TQGM_Mesh_GTSFile(const std::string& FileName, TProgressHandler* Progress);
    // Loads from the stream's position.
    TQGM_Mesh_GTSFile(TStream& Stream, TProgressHandler* Progress);

    static std::unique_ptr<TQGM_Mesh_GTSFile> CreateFromStream(TStream& Stream, TProgressHandler* Progress)
    {
        return std::make_unique<TQGM_Mesh_GTSFile>(Stream, Progress);
    }

private:
    void Load(TStream& Stream, TProgressHandler* Progress);
};
