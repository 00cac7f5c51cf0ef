#pragma once
// The slice export dialog: start height, end height and layer thickness
// with the resulting layer count, the output format, and below it the
// chosen format's option frame. OK is enabled only when the numbers give
// layers and the frame can write its file. After OK the caller reads the
// numbers, the file name and the translation, and asks for the writer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "foundation/math/Unit_VectorTypes.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ISliceExportGUI;
class TQGS_SliceExporter;
class TQGS_SliceFile_ExportPreparation;

class TNewSliceExportForm : public QDialog {
public:
    // Start, end and thickness from the members' records (0, 0, 0.1
    // without members); ACreateFrames false leaves the format list with
    // its "please select" line only.
    TNewSliceExportForm(QWidget* AOwner, TQGS_SliceFile_ExportPreparation* ASliceFile, int32_t ADefaultFormat,
                        bool ACreateFrames = true);
    ~TNewSliceExportForm() override;

    // AFrame must be a QFrame that implements ISliceExportGUI.
    void AddExportFrame(QFrame* AFrame, const std::string& AName);
    void LocalizeForm();
    void UpdateOKButton();
    void FrameChanged(QObject* ASender);

    std::string GetFileName();
    TVector3f GetTranslation();
    // The selected frame's writer for the entered numbers; nil without a
    // frame or without layers. The caller owns it.
    std::unique_ptr<TQGS_SliceExporter> CreateExporter();

    void Button_OKClick();
    void Button_CancelClick();
    void ComboBox_FormatChange();
    void Edit_StartZChange();

    // The selected frame; nil for the "please select" line.
    ISliceExportGUI* SelectedFrame() const;
    int32_t GetFrameCount() const { return static_cast<int32_t>(FFrames.size()); }
    ISliceExportGUI* GetFrame(int32_t AIndex) const { return FFrames.at(static_cast<size_t>(AIndex)); }
    QFrame* GetFramePanel(int32_t AIndex) const { return FramePanels.at(static_cast<size_t>(AIndex)); }

    QPushButton* Button_OK;
    QPushButton* Button_Cancel;
    QGroupBox* GroupBox_GeneralOptions;
    QLabel* Label_Slices;
    QLineEdit* Edit_Slices;
    QLabel* Label_StartZ;
    QLineEdit* Edit_StartZ;
    QLabel* Label_Units1;
    QLabel* Label_EndZ;
    QLineEdit* Edit_EndZ;
    QLabel* Label_Units3;
    QLabel* Label_LayerSize;
    QLineEdit* Edit_LayerSize;
    QLabel* Label_Units2;
    QLabel* Label_Layers;
    QLineEdit* Edit_Layers;
    QGroupBox* GroupBox_OutputOptions;
    QLabel* Label_Format;
    QComboBox* ComboBox_Format;

    TQGS_SliceFile_ExportPreparation* SliceFile;
    std::vector<QFrame*> FramePanels;
    int32_t DefaultFormat;
    float StartZ = 0.0f;
    float EndZ = 0.0f;
    float LayerThickness = 0.1f;
    int32_t LayerCount = 0;

private:
    // The entered numbers in mm.
    void ReadValues(float& S, float& E, float& L) const;
    // The layer count of the numbers; 0 when they give none.
    static int32_t CountLayers(float S, float E, float L);
    void StoreValues();

    std::vector<ISliceExportGUI*> FFrames;
};
