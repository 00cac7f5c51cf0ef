#pragma once
// The option frames of the slice output formats, shown by the export
// dialog below its format list: each proposes and edits the output file
// name, holds its format's options and makes the format's writer. The SLI
// and CLI frames also check that the slices fit the formats' 16-bit
// coordinates (at most 65530 steps of the unit, the writers' limit) and
// offer to move the slices to the origin or to pick a coarser unit.
//
// Settings of the group "sliceexport": slc_type, slc_units, ssl_version,
// ssl_forceopencontours.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFrame>

#include "slice/formats/qt/Unit_SliceExportGUI.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TSafeFileStream;

// Where tests answer the frames' save dialog: false cancels, true takes
// FileName (preset with the edit's text). Unset: the real dialog.
using TSliceExportSaveDialogHook = std::function<bool(const std::string& Filter, std::string& FileName)>;
TSliceExportSaveDialogHook& SliceExportSaveDialogHook();

// File name line and the common behaviour of all frames.
class TSliceExportFrameBase : public QFrame, public ISliceExportGUI {
public:
    std::string GetFileName() override;
    void SetOnChange(TSliceExportChangeEvent ACallback) override { OnChange = std::move(ACallback); }
    void SetSliceFile(TQGS_SliceFile_ExportPreparation* ASliceFile) override;
    void GetTranslation(TVector3f& /*AVector*/) override {}
    bool IsReady() override;

    void Edit_FileNameChange();
    void Button_ChangeFileNameClick();

    QLabel* Label_FileName;
    QLineEdit* Edit_FileName;
    QPushButton* Button_ChangeFileName;

protected:
    // AExtension without the dot ("sli").
    TSliceExportFrameBase(QWidget* AOwner, const std::string& AExtension, bool AKeepsSliceFile);
    void CallOnChange(QObject* ASender);
    // The output file; raises "invalid layer count" first.
    std::unique_ptr<TSafeFileStream> OpenOutput(int32_t ALayerCount);

    TSliceExportChangeEvent OnChange;
    TQGS_SliceFile_ExportPreparation* SliceFile = nullptr;
    std::string Extension;
    bool KeepsSliceFile;
};

// The SLI and CLI frames: one unit value, the outbox and its two notes.
class TCLISLIExportFrameBase : public TSliceExportFrameBase {
public:
    // The writers' largest coordinate in steps of the unit.
    static constexpr int32_t MaxSteps = 65530;

    void LocalizeFrame() override;
    std::string GetDescription() override;
    bool IsReady() override;
    void SetSliceFile(TQGS_SliceFile_ExportPreparation* ASliceFile) override;
    void GetTranslation(TVector3f& AVector) override;

    // mm per coordinate step: the unit text (display unit) times the
    // length unit factor; 0 for text that is no number.
    float GetUnits() const;
    void UpdateOutboxDisplay();
    void AutoSelectUnits();

    void ComboBox_UnitsChange();
    void CheckBox_TranslatePartToOriginXYClick();
    void Button_FixNegativeSpaceProblemClick();
    void Button_FixPartsOutOfBoundsClick();

    QLabel* Label_Units;
    QComboBox* ComboBox_Units;
    QLabel* Label_mm1;
    QLabel* Label_Outbox;
    QLineEdit* Edit_OutboxMin;
    QLabel* Label_Times1;
    QLineEdit* Edit_OutboxMax;
    QLabel* Label_mm2;
    QLabel* Label_MaxOutbox;
    QLineEdit* Edit_MaxOutboxMin;
    QLabel* Label_Times2;
    QLineEdit* Edit_MaxOutboxMax;
    QLabel* Label_mm3;
    QCheckBox* CheckBox_TranslatePartToOriginXY;
    QFrame* Panel_PartsAreInNegativeSpace;
    QPlainTextEdit* Memo_PartsInNegativeSpace;
    QPushButton* Button_FixNegativeSpaceProblem;
    QFrame* Panel_PartsOutOfBounds;
    QPlainTextEdit* Memo_PartsOutOfBounds;
    QPushButton* Button_FixPartsOutOfBounds;

    TOutbox Box{};

protected:
    // AFormat "SLI" or "CLI": the prefix of the format's texts.
    TCLISLIExportFrameBase(QWidget* AOwner, const std::string& AExtension, const std::string& AFormat);

private:
    // The box is beyond MaxSteps units (x, y or z) for unit AUnits > 0.
    bool OutOfBounds(float AUnits) const;

    std::string FFormat;
    bool FUpdating = false;
};

class TSLIExportFrame : public TCLISLIExportFrameBase {
public:
    explicit TSLIExportFrame(QWidget* AOwner);
    int32_t GetFormatID() override;
    // "no slicefile found" without a slice file, "invalid units" for a
    // unit not above 0.
    std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t ALayerCount, float ALayerThickness) override;
};

class TCLIExportFrame : public TCLISLIExportFrameBase {
public:
    explicit TCLIExportFrame(QWidget* AOwner);
    int32_t GetFormatID() override;
    std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t ALayerCount, float ALayerThickness) override;
};

class TUSFExportFrame : public TSliceExportFrameBase {
public:
    explicit TUSFExportFrame(QWidget* AOwner);
    void LocalizeFrame() override;
    int32_t GetFormatID() override;
    std::string GetDescription() override;
    std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t ALayerCount, float ALayerThickness) override;
};

class TSLCExportFrame : public TSliceExportFrameBase {
public:
    explicit TSLCExportFrame(QWidget* AOwner);
    void LocalizeFrame() override;
    int32_t GetFormatID() override;
    std::string GetDescription() override;
    std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t ALayerCount, float ALayerThickness) override;

    void ComboBox_UnitsChange();
    void ComboBox_SLCTypeChange();

    QLabel* Label_Units;
    QComboBox* ComboBox_Units;
    QLabel* Label_SLCType;
    QComboBox* ComboBox_SLCType;

private:
    bool FLocalizing = false;
};

class TSSLExportFrame : public TSliceExportFrameBase {
public:
    explicit TSSLExportFrame(QWidget* AOwner);
    void LocalizeFrame() override;
    int32_t GetFormatID() override;
    std::string GetDescription() override;
    std::unique_ptr<TQGS_SliceExporter> CreateExporter(int32_t ALayerCount, float ALayerThickness) override;

    void ComboBox_SSLVersionChange();
    void CheckBoxForceOpenContoursClick();

    QLabel* Label_SSLVersion;
    QComboBox* ComboBox_SSLVersion;
    QCheckBox* CheckBoxForceOpenContours;

private:
    bool FLocalizing = false;
};
