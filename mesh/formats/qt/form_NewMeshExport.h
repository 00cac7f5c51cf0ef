#pragma once
// The export dialog for parts: one of the nine formats with its option
// frame, the output type and the file name (typed or chosen), the files the
// export will write (marked when they exist), a file-quality check with
// repair before anything is written, and the parts' bounding box.
//
// The dialog takes exactly one mesh. The caller shows it modally; after OK
// it takes GetFileName for the folder store and lets FillExportJobs create
// the job, which holds uses of the working meshes (a repair result among
// them) so that it may run after the dialog is freed.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mesh/formats/qt/Unit_NewMeshExportGUI.h"
#include "mesh/model/Unit_ModuleOption.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class TExportIssuesPaintBox;
class TPNGWrapper;
class TQGM_MeshExporterList;
class TQGM_MeshTree;

class TNewMeshExportForm : public QDialog {
public:
    // Meshes is copied. ExportType is the format number the caller asks for
    // (11 and 10 ask for the ASCII STL and the binary X3D variants). Folder
    // ends in a path separator. PartsTree (may be nil, not owned) gives the
    // parts' numbers and names. Raises "export error - multiple meshes!"
    // for more than one mesh.
    TNewMeshExportForm(QWidget* Owner, const TModuleOptionMeshContainer& AMeshes, int32_t ExportType,
                       const std::string& AMeshesName, const std::string& Folder, TQGM_MeshTree* APartsTree);
    ~TNewMeshExportForm() override;

    // The file name as typed.
    std::string GetFileName() const;
    // The job of the selected format for the working meshes (nothing without
    // a selected format). Raises "export error - multiple meshes!" unless
    // the dialog holds exactly one mesh, and the frame's error when the file
    // cannot be created.
    void FillExportJobs(TQGM_MeshExporterList& Jobs);

    // ---- reactions (public so that the owner and the tests can drive them)
    void ComboBox_FormatChange();
    void UpdateOKButton();
    // Name with the folder made absolute (its own, else the export folder
    // store, else home) and the extension of the selected format; unchanged
    // without a selected format.
    std::string NormalizeFileName(const std::string& Name) const;
    void RefreshOutputList();
    void Button_SetFileNameClick();
    void Edit_FileNameChange();
    void ComboBox_OutputTypeChange();
    void Button_OKClick();
    void Button_IgnoreCheckIssuesClick();
    void Button_FixIssuesClick();
    void CheckBox_AlwaysCheckForExportIssuesClick();
    void CheckBox_AlwaysCheckForExistingFilesClick();

    // Counts the issues of the working meshes (one file for type 0, one per
    // mesh otherwise); a cancelled check resets the state.
    void RunIssueCheck();
    // In millimetres: the number of Edit_Tolerance (comma accepted), 0.001
    // when it is none, clamped to 0.0001 .. 0.01.
    float GetTolerance() const;
    // Replaces the working meshes by repaired ones (merged for type 0);
    // a cancelled repair changes nothing.
    void Repair();
    void RestoreMeshes();
    void RecheckIfNeeded();
    void UpdateIssuePage();

    IMeshExportGUI* GetSelectedFrame() const;
    // 1 to 4 for those indices of the output-type box, 0 otherwise.
    int32_t GetOutputType() const;
    const TModuleOptionMeshContainer& GetMeshes() const { return *Meshes; }
    const TModuleOptionMeshContainer& GetInputMeshes() const { return *InputMeshes; }
    bool GetMeshesRepaired() const { return MeshesRepaired; }
    int32_t GetExistingFileCount() const { return ExistingFileCount; }
    int32_t GetIssueState() const { return IssueState; }
    int32_t GetDegeneratedFaceCount() const { return DegeneratedFaceCount; }
    int32_t GetNonManifoldEdgeCount() const { return NonManifoldEdgeCount; }
    const std::vector<QWidget*>& GetFramePanels() const { return FramePanels; }

    QGroupBox* GroupBox_GeneralOptions;
    QLabel* Label_Meshes;
    QLineEdit* Edit_Meshes;
    QLabel* Label_Format;
    QComboBox* ComboBox_Format;
    QLabel* Label_OutputType;
    QComboBox* ComboBox_OutputType;
    QLabel* Label_Filename;
    QLineEdit* Edit_FileName;
    QPushButton* Button_SetFileName;
    QLabel* Label_Example;
    QTreeWidget* ListView_Example;
    QCheckBox* CheckBox_AlwaysCheckForExistingFiles;
    QTabWidget* PageControl;
    QWidget* TabSheet_ExportIssues;
    QFrame* Panel_ExportIssuesFound;
    QLabel* Label_ExportIssueFeedback;
    QLabel* Label_DegeneratedFaces;
    QLineEdit* Edit_DegeneratedFaces;
    QLabel* Label_NonManifoldEdges;
    QLineEdit* Edit_NonManifoldEdges;
    QFrame* Panel_IssueGraphic;
    TExportIssuesPaintBox* PaintBox_ExportIssues;
    QLabel* Label_Tolerance;
    QLineEdit* Edit_Tolerance;
    QLabel* Label_ToleranceUnits;
    QPushButton* Button_IgnoreCheckIssues;
    QPushButton* Button_FixIssues;
    QWidget* TabSheet_Outbox;
    QLabel* Label_X;
    QLabel* Label_Y;
    QLabel* Label_Z;
    QLabel* Label_Size;
    QLabel* Label_Minimum;
    QLabel* Label_Maximum;
    QLineEdit* Edit_SizeX;
    QLineEdit* Edit_SizeY;
    QLineEdit* Edit_SizeZ;
    QLineEdit* Edit_MinimumX;
    QLineEdit* Edit_MinimumY;
    QLineEdit* Edit_MinimumZ;
    QLineEdit* Edit_MaximumX;
    QLineEdit* Edit_MaximumY;
    QLineEdit* Edit_MaximumZ;
    QLabel* Label_Units[9];
    QCheckBox* CheckBox_AlwaysCheckForExportIssues;
    QPushButton* Button_OK;
    QPushButton* Button_Cancel;

private:
    void AddFrame(QWidget* Frame, const std::string& Name, TMeshExportDefaultParameters Defaults);
    void SetTexts();
    void ResetCheckState();
    // Runs Body and shows its error; the dialog stays open.
    template <typename F>
    void Guarded(F Body);

    std::vector<QWidget*> FramePanels; // owned by the form
    TQGM_MeshTree* PartsTree;
    int32_t PreselectedFormat = 0;
    std::unique_ptr<TModuleOptionMeshContainer> InputMeshes;
    std::unique_ptr<TModuleOptionMeshContainer> Meshes;
    bool MeshesRepaired = false;
    std::string MeshesName;
    std::set<int32_t> UsedPartNumbers;
    int32_t RunningNumber = 0;
    int32_t ExistingFileCount = 0;
    uint8_t IssueState = 0;
    int32_t DegeneratedFaceCount = 0;
    int32_t NonManifoldEdgeCount = 0;
    bool CheckedAllIntoOne = false;
    int32_t CheckedFormatIndex = -1;
    std::unique_ptr<TPNGWrapper> IconYes;
    std::unique_ptr<TPNGWrapper> IconNo;
    std::unique_ptr<TPNGWrapper> IconNeutral;
    bool Initialising = true;
};
