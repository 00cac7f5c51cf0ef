#pragma once
// All built-in mesh writer classes, for code that names them directly (the
// export option frames); the registry lists them through
// RegisterBuiltInMeshWriters.

#include "mesh/formats/Unit_QGM_MeshWriter.h"
#include "mesh/formats/Unit_QGM_MeshWriter_3DS.h"
#include "mesh/formats/Unit_QGM_MeshWriter_AMF.h"
#include "mesh/formats/Unit_QGM_MeshWriter_GTS.h"
#include "mesh/formats/Unit_QGM_MeshWriter_OBJ.h"
#include "mesh/formats/Unit_QGM_MeshWriter_PLY.h"
#include "mesh/formats/Unit_QGM_MeshWriter_QCM.h"
#include "mesh/formats/Unit_QGM_MeshWriter_STL.h"
#include "mesh/formats/Unit_QGM_MeshWriter_VRML.h"
#include "mesh/formats/Unit_QGM_MeshWriter_X3D.h"
#include "mesh/formats/Unit_QGM_MeshWriter_X3DB.h"
