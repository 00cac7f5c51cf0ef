#pragma once
// The option frame of STL: binary or ASCII ("stl_savebinary"). Unlike the
// other frames it stores a requested variant at once.

#include <QWidget>

#include "mesh/formats/qt/Unit_NewMeshExportGUI.h"

class TSTLMeshExportFrame : public QWidget, public IMeshExportGUI {
public:
    explicit TSTLMeshExportFrame(QWidget* Owner);

    void UpdateControls() override;
    int32_t GetFormatID() override { return 1; }
    std::string GetDescription() override;
    bool IsReady() override { return true; }
    void SetOnChange(TMeshExportChangeEvent Handler) override { OnChange = std::move(Handler); }
    std::string GetExtension() override { return "stl"; }
    // Item 1 (binary) the binary writer, otherwise the ASCII writer.
    std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& FileName, bool SingleMesh) override;
    void SaveSettings() override;
    // dpBinary selects binary, then dpASCII ASCII (both: ASCII); then saves,
    // also for the empty set.
    void SetDefaultParameters(TMeshExportDefaultParameters Parameters) override;
    int32_t GetRequiredHeight() override { return 28; }

    QLabel* Label_STLFormat;
    QComboBox* ComboBox_STLFormat;
    TMeshExportChangeEvent OnChange;
    bool SaveBinary = true;
};
