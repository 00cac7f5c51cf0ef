/*
 * Answers the export dialog with constants: format number 3, extension "obj", ready at any time.
 * With no option to show, store or preset, the matching overrides have empty bodies, and the .cpp
 * supplies just the description and the export job.
 */
#pragma once
// The option frame of the OBJ format: no options of its own.

#include <QWidget>

#include "mesh/formats/qt/Unit_NewMeshExportGUI.h"

class TOBJMeshExportFrame : public QWidget, public IMeshExportGUI {
public:
    explicit TOBJMeshExportFrame(QWidget* Owner);

    void UpdateControls() override {}
    int32_t GetFormatID() override { return 3; }
    std::string GetDescription() override;
    bool IsReady() override { return true; }
    void SetOnChange(TMeshExportChangeEvent Handler) override { OnChange = std::move(Handler); }
    std::string GetExtension() override { return "obj"; }
    std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& FileName, bool SingleMesh) override;
    void SaveSettings() override {}
    void SetDefaultParameters(TMeshExportDefaultParameters) override {}
    int32_t GetRequiredHeight() override { return 4; }

    TMeshExportChangeEvent OnChange;
};
