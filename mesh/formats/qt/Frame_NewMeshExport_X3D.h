#pragma once
// The option frame of X3D: standard or binary XML ("x3d_savebinary"), which
// also decides the extension, and the four channels the writer may write.

#include <QWidget>

#include "mesh/formats/qt/Unit_NewMeshExportGUI.h"

class QCheckBox;

class TX3DMeshExportFrame : public QWidget, public IMeshExportGUI {
public:
    explicit TX3DMeshExportFrame(QWidget* Owner);

    void UpdateControls() override;
    int32_t GetFormatID() override { return 4; }
    std::string GetDescription() override;
    bool IsReady() override { return true; }
    void SetOnChange(TMeshExportChangeEvent Handler) override { OnChange = std::move(Handler); }
    // "x3db" when item 1 (binary) is selected, else "x3d".
    std::string GetExtension() override;
    std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& FileName, bool SingleMesh) override;
    void SaveSettings() override;
    // As the STL frame's, without saving.
    void SetDefaultParameters(TMeshExportDefaultParameters Parameters) override;
    int32_t GetRequiredHeight() override { return 60; }

    QLabel* Label_X3DFormat;
    QComboBox* ComboBox_X3DFormat;
    QCheckBox* CheckBox_ExportTextures;
    QCheckBox* CheckBox_ExportNodeNormals;
    QCheckBox* CheckBox_ExportNodeColors;
    QCheckBox* CheckBox_ExportFaceColors;
    TMeshExportChangeEvent OnChange;
    bool SaveBinary = true;
};
