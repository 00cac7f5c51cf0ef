/*
 * Lets the user choose the X3D variant and the four kinds of data to export. The drop-down list
 * decides both the extension and the writer class, with item 1 meaning binary in each place.
 * SaveBinary holds the loaded or requested variant for UpdateControls to select, while export and
 * saving read the widgets. A change of the list is reported through OnChange, so that the
 * extension can be asked for again.
 */
#include "mesh/formats/qt/Frame_NewMeshExport_X3D.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"

TX3DMeshExportFrame::TX3DMeshExportFrame(QWidget* Owner) : QWidget(Owner)
{
    auto* L = new QVBoxLayout(this);
    L->setContentsMargins(0, 0, 0, 0);
    BuildLabelledDropDown(this, Label_X3DFormat, ComboBox_X3DFormat);
    CheckBox_ExportTextures = new QCheckBox(this);
    CheckBox_ExportNodeNormals = new QCheckBox(this);
    CheckBox_ExportNodeColors = new QCheckBox(this);
    CheckBox_ExportFaceColors = new QCheckBox(this);
    // Created without a parent, since the frame already has its layout; addLayout below makes the
    // grid a child of that one.
    auto* G = new QGridLayout;
    G->addWidget(CheckBox_ExportTextures, 0, 0);
    G->addWidget(CheckBox_ExportNodeNormals, 0, 1);
    G->addWidget(CheckBox_ExportNodeColors, 1, 0);
    G->addWidget(CheckBox_ExportFaceColors, 1, 1);
    L->addLayout(G);
    L->addStretch(1);
    // The extension follows the format box, so the dialog must hear of it.
    connect(ComboBox_X3DFormat, &QComboBox::currentIndexChanged, this, [this](int) {
        // The handler is empty until SetOnChange is called, and the constructor itself changes the
        // index when UpdateControls fills the list. Calling an empty std::function would throw.
        if (OnChange)
            OnChange(nullptr);
    });

    for (const char* K : {"x3d_savebinary", "x3d_exporttextures", "x3d_exportnodenormals", "x3d_exportnodecolors",
                          "x3d_exportfacecolors"})
        RegisterMeshExportSetting(K, "1");
    LoadMeshExportSettings();
    // Must precede UpdateControls, which selects the list item from SaveBinary.
    SaveBinary = GetMeshExportBool("x3d_savebinary");
    UpdateControls();
    CheckBox_ExportTextures->setChecked(GetMeshExportBool("x3d_exporttextures"));
    CheckBox_ExportNodeNormals->setChecked(GetMeshExportBool("x3d_exportnodenormals"));
    CheckBox_ExportNodeColors->setChecked(GetMeshExportBool("x3d_exportnodecolors"));
    CheckBox_ExportFaceColors->setChecked(GetMeshExportBool("x3d_exportfacecolors"));
}

void TX3DMeshExportFrame::UpdateControls()
{
    // Refilling the list moves its index, so a handler already set is called during the rebuild.
    // With binary chosen, the index goes from 1 to -1 on clearing, to 0 with the first item and
    // back to 1 at the end.
    SetDropDownItems(ComboBox_X3DFormat,
                     {"DEFAULT_MESHEXPORTFORM_X3DFORMAT_ASCII", "DEFAULT_MESHEXPORTFORM_X3DFORMAT_BINARY"},
                     SaveBinary ? 1 : 0);
    Label_X3DFormat->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_X3DFORMAT"));
    CheckBox_ExportTextures->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_X3DEXPORTTEXTURES"));
    CheckBox_ExportNodeNormals->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_X3DEXPORTNODENORMALS"));
    CheckBox_ExportNodeColors->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_X3DEXPORTNODECOLORS"));
    CheckBox_ExportFaceColors->setText(MeshExportText("DEFAULT_MESHEXPORTFORM_X3DEXPORTFACECOLORS"));
}

std::string TX3DMeshExportFrame::GetDescription() { return GetText("MENU_DEFAULT_EXPORTDESCRIPTION_X3D"); }

std::string TX3DMeshExportFrame::GetExtension() { return ComboBox_X3DFormat->currentIndex() == 1 ? "x3db" : "x3d"; }

std::unique_ptr<TQGM_MeshExporter> TX3DMeshExportFrame::CreateExporter(const std::string& FileName, bool SingleMesh)
{
    // The same test as in GetExtension, which keeps writer and extension in step: index 1 gives
    // the X3DB writer and "x3db", while 0 or no selection gives the X3D writer and "x3d".
    const TQGM_MeshWriterClass& Class = ComboBox_X3DFormat->currentIndex() == 1
                                            ? MeshWriterClassOf<TQGM_MeshWriter_X3DB>()
                                            : MeshWriterClassOf<TQGM_MeshWriter_X3D>();
    const bool NodeColors = CheckBox_ExportNodeColors->isChecked();
    const bool FaceColors = CheckBox_ExportFaceColors->isChecked();
    const bool Textures = CheckBox_ExportTextures->isChecked();
    const bool Normals = CheckBox_ExportNodeNormals->isChecked();
    return CreateMeshExportJob(Class, FileName, SingleMesh, [=](TQGM_MeshWriter& W) {
        // One cast serves both variants, which requires the X3DB writer to be derived from the X3D
        // writer; any other type ends in std::bad_cast.
        auto& X = dynamic_cast<TQGM_MeshWriter_X3D&>(W);
        X.ExportNodeColors = NodeColors;
        X.ExportFaceColors = FaceColors;
        X.ExportTextures = Textures;
        X.ExportNodeNormals = Normals;
    });
}

void TX3DMeshExportFrame::SaveSettings()
{
    // The variant is taken from the list and not from SaveBinary, because a choice made by the
    // user changes the list alone.
    SetMeshExportBool("x3d_savebinary", ComboBox_X3DFormat->currentIndex() == 1);
    SetMeshExportBool("x3d_exporttextures", CheckBox_ExportTextures->isChecked());
    SetMeshExportBool("x3d_exportnodenormals", CheckBox_ExportNodeNormals->isChecked());
    SetMeshExportBool("x3d_exportnodecolors", CheckBox_ExportNodeColors->isChecked());
    SetMeshExportBool("x3d_exportfacecolors", CheckBox_ExportFaceColors->isChecked());
    SaveMeshExportSettings();
}

void TX3DMeshExportFrame::SetDefaultParameters(TMeshExportDefaultParameters Parameters)
{
    // SaveBinary and the list are set together, so that a later UpdateControls selects the same
    // item again. An actual change of index also calls OnChange. An empty set leaves both as they
    // are.
    if (Parameters.Contains(dpBinary)) {
        SaveBinary = true;
        ComboBox_X3DFormat->setCurrentIndex(1);
    }
    if (Parameters.Contains(dpASCII)) {
        SaveBinary = false;
        ComboBox_X3DFormat->setCurrentIndex(0);
    }
}
