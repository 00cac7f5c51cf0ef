/*
 * Supplies the OBJ frame's menu text and its export job; the job gets the OBJ writer with no
 * SetOptions callback, so the writer keeps its own defaults.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_OBJ.h"

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TOBJMeshExportFrame::TOBJMeshExportFrame(QWidget* Owner) : QWidget(Owner) {}

std::string TOBJMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_OBJ"); }

std::unique_ptr<TQGM_MeshExporter> TOBJMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    return CreateMeshExportJob(MeshWriterClassOf<TQGM_MeshWriter_OBJ>(), FileName, SingleMesh);
}
