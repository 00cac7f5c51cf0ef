/*
 * Supplies the GTS entry of the mesh export with a description and an export job; the frame has no
 * controls, so the job gets no option callback.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_GTS.h"

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TGTSMeshExportFrame::TGTSMeshExportFrame(QWidget* Owner) : QWidget(Owner) {}

std::string TGTSMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_GTS"); }

std::unique_ptr<TQGM_MeshExporter> TGTSMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    return CreateMeshExportJob(MeshWriterClassOf<TQGM_MeshWriter_GTS>(), FileName, SingleMesh);
}
