// The compressed mesh stream writer of the basic mesh belongs with its reader
// in the compressed stream unit; until that unit is in place the writer
// refuses plainly instead of writing nothing.

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

void TQGM_BasicMesh::SaveToCompressedStream(TStream& Stream, const TMMatrix* Matrix)
{
    (void)Stream;
    (void)Matrix;
    throw Exception("compressed mesh stream not available");
}
