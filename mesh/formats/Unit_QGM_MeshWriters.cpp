/*
 * Appends the eleven built-in mesh writer classes to a registry's list in a fixed order.
 */
#include "mesh/formats/Unit_QGM_MeshWriters.h"

// The order of the writer units' initialisation: it decides which class
// FindMeshWriter answers first.
void RegisterBuiltInMeshWriters(TQGM_MeshWriterRegistry& Registry)
{
    // The list keeps addresses, so the class objects must outlive the registry. Nothing looks for
    // entries already present: a second call on the same registry would leave 22 entries.
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_AMF>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_STL>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_ASCIISTL>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_GTS>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_QCM>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_X3D>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_X3DB>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_VRML>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_OBJ>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_3DS>());
    Registry.Classes.push_back(&MeshWriterClassOf<TQGM_MeshWriter_PLY>());
}
