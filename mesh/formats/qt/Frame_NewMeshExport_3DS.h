#pragma once
// The option frame of 3DS: textures on or off ("3ds_exporttextures").

#include <QWidget>

#include "mesh/formats/qt/Unit_NewMeshExportGUI.h"

class TN3DSMeshExportFrame : public QWidget, public IMeshExportGUI {
public:
    explicit TN3DSMeshExportFrame(QWidget* Owner);

    // Selects item 1 when "3ds_exporttextures" is true.
    void UpdateControls() override;
    int32_t GetFormatID() override { return 6; }
    std::string GetDescription() override;
    bool IsReady() override { return true; }
    void SetOnChange(TMeshExportChangeEvent Handler) override { OnChange = std::move(Handler); }
    std::string GetExtension() override { return "3ds"; }
    // textures on when item 1 is selected.
    std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& FileName, bool SingleMesh) override;
    void SaveSettings() override;
    void SetDefaultParameters(TMeshExportDefaultParameters) override {}
    int32_t GetRequiredHeight() override { return 28; }

    QLabel* Label_ExportTextures;
    QComboBox* ComboBox_ExportTextures;
    TMeshExportChangeEvent OnChange;
};
