/*
 * Offers four check boxes for what a VRML export contains and carries them to the writer. The
 * constructor fills the boxes from the settings group, CreateExporter copies their states into the
 * new job's writer, and SaveSettings writes them back. The check boxes are the sole holders of the
 * options between these steps.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_VRML.h"

#include <QCheckBox>
#include <QGridLayout>

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TVRMLMeshExportFrame::TVRMLMeshExportFrame(QWidget* Owner) : QWidget(Owner)
{
    CheckBox_ExportTextures = new QCheckBox(this);
    CheckBox_ExportNodeNormals = new QCheckBox(this);
    CheckBox_ExportNodeColors = new QCheckBox(this);
    CheckBox_ExportFaceColors = new QCheckBox(this);
    auto* G = new QGridLayout(this);
    G->setContentsMargins(0, 0, 0, 0);
    G->addWidget(CheckBox_ExportTextures, 0, 0);
    G->addWidget(CheckBox_ExportNodeNormals, 0, 1);
    G->addWidget(CheckBox_ExportNodeColors, 1, 0);
    G->addWidget(CheckBox_ExportFaceColors, 1, 1);
    // The empty row 2 takes the spare height, so the two rows of boxes stay together at the top.
    G->setRowStretch(2, 1);

    // Each option is on by default. Registration has to come before the load and the
    // GetMeshExportBool calls below, which expect a registered key.
    for (const char* K :
         {"vrml_exporttextures", "vrml_exportnodenormals", "vrml_exportnodecolors", "vrml_exportfacecolors"})
        RegisterMeshExportSetting(K, "1");
    LoadMeshExportSettings();
    // This sets captions only, so a later change of language leaves the ticks alone; that is why
    // the states are set separately below.
    UpdateControls();
    CheckBox_ExportTextures->setChecked(GetMeshExportBool("vrml_exporttextures"));
    CheckBox_ExportNodeNormals->setChecked(GetMeshExportBool("vrml_exportnodenormals"));
    CheckBox_ExportNodeColors->setChecked(GetMeshExportBool("vrml_exportnodecolors"));
    CheckBox_ExportFaceColors->setChecked(GetMeshExportBool("vrml_exportfacecolors"));
}

void TVRMLMeshExportFrame::UpdateControls()
{
    CheckBox_ExportTextures->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_VRMLEXPORTTEXTURES"));
    CheckBox_ExportNodeNormals->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_VRMLEXPORTNODENORMALS"));
    CheckBox_ExportNodeColors->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_VRMLEXPORTNODECOLORS"));
    CheckBox_ExportFaceColors->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_VRMLEXPORTFACECOLORS"));
}

std::string TVRMLMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_VRML"); }

std::unique_ptr<TQGM_MeshExporter> TVRMLMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    // The states are read into plain values here, so the callback does not depend on the widgets.
    const bool NodeColors = CheckBox_ExportNodeColors->isChecked();
    const bool FaceColors = CheckBox_ExportFaceColors->isChecked();
    const bool Textures = CheckBox_ExportTextures->isChecked();
    const bool Normals = CheckBox_ExportNodeNormals->isChecked();
    return CreateMeshExportJob(MeshWriterClassOf<TQGM_MeshWriter_VRML>(), FileName, SingleMesh,
                               [=](TQGM_MeshWriter& W) {
                                   // The cast to a reference throws std::bad_cast if the writer is
                                   // of another type. CreateMeshExportJob runs this callback
                                   // before it returns, so the exception reaches the caller and no
                                   // job does.
                                   auto& V = dynamic_cast<TQGM_MeshWriter_VRML&>(W);
                                   V.ExportNodeColors = NodeColors;
                                   V.ExportFaceColors = FaceColors;
                                   V.ExportTextures = Textures;
                                   V.ExportNodeNormals = Normals;
                               });
}

void TVRMLMeshExportFrame::SaveSettings()
{
    // These calls change the store's values; SaveMeshExportSettings then writes the group once for
    // all four.
    SetMeshExportBool("vrml_exporttextures", CheckBox_ExportTextures->isChecked());
    SetMeshExportBool("vrml_exportnodenormals", CheckBox_ExportNodeNormals->isChecked());
    SetMeshExportBool("vrml_exportnodecolors", CheckBox_ExportNodeColors->isChecked());
    SetMeshExportBool("vrml_exportfacecolors", CheckBox_ExportFaceColors->isChecked());
    SaveMeshExportSettings();
}
