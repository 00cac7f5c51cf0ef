#pragma once
// The option frame of AMF: compression on or off ("amf_savecompressed").

#include <QWidget>

#include "mesh/formats/qt/Unit_NewMeshExportGUI.h"

class TAMFMeshExportFrame : public QWidget, public IMeshExportGUI {
public:
    explicit TAMFMeshExportFrame(QWidget* Owner);

    // Selects item 1 when "amf_savecompressed" is true.
    void UpdateControls() override;
    int32_t GetFormatID() override { return 5; }
    std::string GetDescription() override;
    bool IsReady() override { return true; }
    void SetOnChange(TMeshExportChangeEvent Handler) override { OnChange = std::move(Handler); }
    std::string GetExtension() override { return "amf"; }
    // compression on when item 1 is selected.
    std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& FileName, bool SingleMesh) override;
    void SaveSettings() override;
    void SetDefaultParameters(TMeshExportDefaultParameters) override {}
    int32_t GetRequiredHeight() override { return 28; }

    QLabel* Label_Compression;
    QComboBox* ComboBox_Compression;
    TMeshExportChangeEvent OnChange;
};
