/*
 * Connects the export dialog to the QCM writer: the description is looked up by key at each call,
 * and the job is created without any options to set.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_QCM.h"

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TQCMMeshExportFrame::TQCMMeshExportFrame(QWidget* Owner) : QWidget(Owner) {}

std::string TQCMMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_QCM"); }

std::unique_ptr<TQGM_MeshExporter> TQCMMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    return CreateMeshExportJob(MeshWriterClassOf<TQGM_MeshWriter_QCM>(), FileName, SingleMesh);
}
