/*
 * Shows one drop-down for exporting textures and carries its choice into 3DS export jobs. The
 * stored setting fills the control, while CreateExporter reads the control itself, so a choice
 * takes effect in a job even before SaveSettings stores it.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_3DS.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TN3DSMeshExportFrame::TN3DSMeshExportFrame(QWidget* Owner) : QWidget(Owner)
{
    auto* L = new QVBoxLayout(this);
    L->setContentsMargins(0, 0, 0, 0);
    BuildLabelledDropDown(this, Label_ExportTextures, ComboBox_ExportTextures);
    L->addStretch(1);
    // The setting is registered before the stored values are loaded, and UpdateControls comes last
    // because it needs both the value and the widgets built above.
    RegisterMeshExportSetting("3ds_exporttextures", "1");
    LoadMeshExportSettings();
    UpdateControls();
}

void TN3DSMeshExportFrame::UpdateControls()
{
    SetDropDownItems(ComboBox_ExportTextures, {"GENERAL_NO", "GENERAL_YES"},
                     GetMeshExportBool("3ds_exporttextures") ? 1 : 0);
    Label_ExportTextures->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_EXPORTTEXTURES"));
}

std::string TN3DSMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_3DS"); }

std::unique_ptr<TQGM_MeshExporter> TN3DSMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    const bool On = ComboBox_ExportTextures->currentIndex() == 1;
    // On is captured by value, so changing the drop-down later does not affect this job.
    return CreateMeshExportJob(MeshWriterClassOf<TQGM_MeshWriter_3DS>(), FileName, SingleMesh,
                               [On](TQGM_MeshWriter& W) { dynamic_cast<TQGM_MeshWriter_3DS&>(W).ExportTextures = On; });
}

void TN3DSMeshExportFrame::SaveSettings()
{
    SetMeshExportBool("3ds_exporttextures", ComboBox_ExportTextures->currentIndex() == 1);
    SaveMeshExportSettings();
}
