#pragma once
// The option frame of VRML: the four channels the writer may write. Its
// files are named ".wrl", the writer's own extension being "vrml".

#include <QWidget>

#include "mesh/formats/qt/Unit_NewMeshExportGUI.h"

class QCheckBox;

class TVRMLMeshExportFrame : public QWidget, public IMeshExportGUI {
public:
    explicit TVRMLMeshExportFrame(QWidget* Owner);

    void UpdateControls() override;
    int32_t GetFormatID() override { return 7; }
    std::string GetDescription() override;
    bool IsReady() override { return true; }
    void SetOnChange(TMeshExportChangeEvent Handler) override { OnChange = std::move(Handler); }
    std::string GetExtension() override { return "wrl"; }
    std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& FileName, bool SingleMesh) override;
    void SaveSettings() override;
    void SetDefaultParameters(TMeshExportDefaultParameters) override {}
    int32_t GetRequiredHeight() override { return 60; }

    QCheckBox* CheckBox_ExportTextures;
    QCheckBox* CheckBox_ExportNodeNormals;
    QCheckBox* CheckBox_ExportNodeColors;
    QCheckBox* CheckBox_ExportFaceColors;
    TMeshExportChangeEvent OnChange;
};
