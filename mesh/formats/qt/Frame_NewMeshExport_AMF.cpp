/*
 * Offers one drop-down for compression and hands its choice to the AMF writer. The stored setting
 * flows into the control through UpdateControls and back out through SaveSettings, while a job
 * takes its value directly from the control.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_AMF.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TAMFMeshExportFrame::TAMFMeshExportFrame(QWidget* Owner) : QWidget(Owner)
{
    auto* L = new QVBoxLayout(this);
    L->setContentsMargins(0, 0, 0, 0);
    BuildLabelledDropDown(this, Label_Compression, ComboBox_Compression);
    L->addStretch(1);
    RegisterMeshExportSetting("amf_savecompressed", "1");
    LoadMeshExportSettings();
    UpdateControls();
}

void TAMFMeshExportFrame::UpdateControls()
{
    // The item order matters: index 0 is no compression and index 1 is compression, which
    // CreateExporter and SaveSettings test for. Calling this again replaces an unsaved choice with
    // the stored setting.
    SetDropDownItems(ComboBox_Compression,
                     {"DEFAULT_MESHEXPORTFORM_NOCOMPRESSION", "DEFAULT_MESHEXPORTFORM_COMPRESSION"},
                     GetMeshExportBool("amf_savecompressed") ? 1 : 0);
    Label_Compression->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_USECOMPRESSION"));
}

std::string TAMFMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_AMF"); }

std::unique_ptr<TQGM_MeshExporter> TAMFMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    const bool On = ComboBox_Compression->currentIndex() == 1;
    // The cast to a reference throws std::bad_cast if the job ever passes a writer of another
    // class.
    return CreateMeshExportJob(MeshWriterClassOf<TQGM_MeshWriter_AMF>(), FileName, SingleMesh,
                               [On](TQGM_MeshWriter& W) { dynamic_cast<TQGM_MeshWriter_AMF&>(W).Compression = On; });
}

void TAMFMeshExportFrame::SaveSettings()
{
    SetMeshExportBool("amf_savecompressed", ComboBox_Compression->currentIndex() == 1);
    SaveMeshExportSettings();
}
