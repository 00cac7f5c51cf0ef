/*
 * Lets the user choose between the binary and the ASCII STL writer. The stored setting goes into
 * SaveBinary, which UpdateControls turns into the selected item; CreateExporter and SaveSettings
 * then read the drop-down list itself. Item 0 is ASCII and item 1 binary throughout, so the order
 * of the list must not change alone.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_STL.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TSTLMeshExportFrame::TSTLMeshExportFrame(QWidget* Owner) : QWidget(Owner)
{
    auto* L = new QVBoxLayout(this);
    L->setContentsMargins(0, 0, 0, 0);
    // Needs the box layout above to be in place, because the new row is added to the frame's
    // existing layout.
    BuildLabelledDropDown(this, Label_STLFormat, ComboBox_STLFormat);
    L->addStretch(1);
    // The key must be registered before it is read, and SaveBinary set before UpdateControls
    // selects the item from it.
    RegisterMeshExportSetting("stl_savebinary", "1");
    LoadMeshExportSettings();
    SaveBinary = GetMeshExportBool("stl_savebinary");
    UpdateControls();
}

void TSTLMeshExportFrame::UpdateControls()
{
    SetDropDownItems(ComboBox_STLFormat,
                     {"DEFAULT_MESHEXPORTFORM_STLFORMAT_ASCII", "DEFAULT_MESHEXPORTFORM_STLFORMAT_BINARY"},
                     SaveBinary ? 1 : 0);
    Label_STLFormat->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_STLFORMAT"));
}

std::string TSTLMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_STL"); }

std::unique_ptr<TQGM_MeshExporter> TSTLMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    const TQGM_MeshWriterClass& Class = ComboBox_STLFormat->currentIndex() == 1
                                            ? MeshWriterClassOf<TQGM_MeshWriter_STL>()
                                            : MeshWriterClassOf<TQGM_MeshWriter_ASCIISTL>();
    return CreateMeshExportJob(Class, FileName, SingleMesh);
}

void TSTLMeshExportFrame::SaveSettings()
{
    // With nothing selected (index -1) the stored choice stays; without this test it would be
    // overwritten with ASCII.
    if (ComboBox_STLFormat->currentIndex() < 0)
        return;
    SetMeshExportBool("stl_savebinary", ComboBox_STLFormat->currentIndex() == 1);
    SaveMeshExportSettings();
}

void TSTLMeshExportFrame::SetDefaultParameters(TMeshExportDefaultParameters Parameters)
{
    if (Parameters.Contains(dpBinary)) {
        SaveBinary = true;
        ComboBox_STLFormat->setCurrentIndex(1);
    }
    if (Parameters.Contains(dpASCII)) {
        SaveBinary = false;
        ComboBox_STLFormat->setCurrentIndex(0);
    }
    SaveSettings();
}
