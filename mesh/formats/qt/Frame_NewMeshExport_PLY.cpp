/*
 * Supplies the PLY frame's description and export job. FileName and SingleMesh go on unchanged to
 * CreateMeshExportJob, and no option callback is given, so the writer's defaults stand.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_PLY.h"

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TPLYMeshExportFrame::TPLYMeshExportFrame(QWidget* Owner) : QWidget(Owner) {}

std::string TPLYMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_PLY"); }

std::unique_ptr<TQGM_MeshExporter> TPLYMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    return CreateMeshExportJob(MeshWriterClassOf<TQGM_MeshWriter_PLY>(), FileName, SingleMesh);
}
