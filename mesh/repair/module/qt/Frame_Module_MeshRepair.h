#pragma once
// The side frame of the repair module: the statistics of the current repair
// object (the shell, flipped-face and hole counts turn red while they are
// stale), its display switches and angle sliders, one button per repair
// command, and the editor of the repair scripts with their file operations.
//
// The frame holds no mesh data. Scripts with a file name are the user's and
// editable; their file always lies in the scripts folder ("repairscripts/"
// of the application data folder), since every script read from elsewhere
// is saved there under a free name at once. A script whose file fails to
// read is dropped again, so a half-read script never stays bound to the
// user's file.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TGUIRepairActionHandler;
class TModuleEventHandler;
class TModuleIconList;
class TQuarVixModule_MeshRepair;
class TRepairScriptTree;

class TMeshRepairFrame : public QWidget, public IModuleFrameInterface {
public:
    TMeshRepairFrame(QWidget* AOwner, TQuarVixModule_MeshRepair* AModule);
    ~TMeshRepairFrame() override;

    // IModuleFrameInterface
    void UpdateLanguage() override;
    void FrameShown() override;
    void FrameHidden() override;

    // The module's events.
    void ShowRepair();
    void UpdateStatistics(bool Force);
    void RefreshAutoUpdateCheckBox();
    void RefreshHighlightErrorsCheckBox();
    void RemoveRepairAction(int32_t RowID);

    // Control handlers (the buttons' and menus' connections show what they
    // raise to the user).
    void CheckBox_ShowBadEdgesClick();
    void CheckBox_ShowBadFacesClick();
    void CheckBox_ShowTriangleMeshClick();
    void TrackBar_EdgeAngleChange();
    void TrackBar_SelectionToleranceChange();
    void CheckBox_AutoUpdateClick();
    void Button_SelectShellsWithNegativeVolumeClick();
    void ComboBox_AutoRepairScriptChange();
    void RefreshTree();
    void Button_AddRepairActionClick();
    void Button_ClearAutoRepairScriptClick();
    void Button_SaveAutoRepairScriptClick();
    void Button_ExecuteAutoRepairScriptClick();
    void Button_NewRepairListClick();
    void Button_DeleteRepairListClick();
    void Menu_LoadRepairListClick();
    void Menu_SaveRepairListClick();
    void Menu_DuplicateRepairListClick();
    void Menu_RenameRepairListClick();

    void RefillActionComboBox();
    void RefillScriptComboBox();
    // "repairscripts/" of the application data folder, made when missing.
    std::string GetScriptsFolder() const;
    // The first "script<n>.repair" of the scripts folder that does not exist.
    std::string GetFreeScriptFileName() const;

    // Answers the save dialog in tests: false cancels, true saves to
    // FileName (preset with the proposed name).
    static std::function<bool(const std::string& Filter, std::string& FileName)>& SaveDialogHook();

    QTabWidget* PageControl;
    QWidget* TabSheet_Status;
    QGroupBox* GroupBox_Stats;
    QLabel *Label_Edges, *Label_Faces, *Label_Shells, *Label_InvalidEdges, *Label_InvalidFaces, *Label_Holes;
    QLineEdit *Edit_Edges, *Edit_Faces, *Edit_Shells, *Edit_BadEdges, *Edit_BadFaces, *Edit_Holes;
    QCheckBox* CheckBox_AutoUpdate;
    QPushButton* Button_Update;
    QGroupBox* GroupBox_Visualization;
    QCheckBox *CheckBox_ShowBadEdges, *CheckBox_ShowTriangleMesh, *CheckBox_ShowBadFaces, *CheckBox_HighlightErrors;
    QLabel* Label_ShowEdge;
    QSlider* TrackBar_EdgeAngle;
    QLabel* Label_EdgeAngle;
    QGroupBox* GroupBox_Selection;
    QLabel* Label_SelectionTolerance;
    QSlider* TrackBar_SelectionTolerance;
    QLabel* Label_SelectionToleranceAngle;
    QWidget* TabSheet_Actions;
    QGroupBox *GroupBox_Holes, *GroupBox_SelfIntersections;
    QPushButton *Button_CloseTrivialHoles, *Button_CloseAllHoles, *Button_DetectSelfIntersections,
        *Button_InsertSelfIntersections, *Button_RemoveSelfIntersections, *Button_Stitch, *Button_FixFlippedTriangles,
        *Button_SelectShellsWithNegativeVolume, *Button_RemoveDoubleFaces, *Button_RemoveDegenerateFaces;
    QWidget* TabSheet_AutoRepair;
    QComboBox* ComboBox_AutoRepairScript;
    QToolButton *Button_NewRepairList, *Button_DeleteRepairList, *Button_RepairListActions;
    TRepairScriptTree* VDStringTree_AutorepairScript;
    QComboBox* ComboBox_RepairAction;
    QPushButton *Button_AddRepairAction, *Button_ClearAutoRepairScript, *Button_SaveAutoRepairScript,
        *Button_ExecuteAutoRepairScript;
    QMenu* PopupMenu_RepairScriptActions;
    QAction *Menu_LoadRepairList, *Menu_SaveRepairList, *Menu_DuplicateRepairList, *Menu_RenameRepairList;
    QWidget* TabSheet_Shells;
    QTreeWidget* ListView_Shells;
    QPushButton* Button_RefreshShells;
    QCheckBox* CheckBox_AutoSelectShells;
    QPushButton *Button_AutoRepair, *Button_ApplyRepair;

    TGUIRepairActionHandler* GetScriptEditor() const { return ScriptEditor.get(); }
    int32_t GetSavedScriptIndex() const { return SavedScriptIndex; }

private:
    TModuleEventHandler* Events() const;
    // Runs a handler for a control; what it raises is shown to the user.
    void Guarded(const std::function<void()>& Handler);
    // Selects the script at Index in the combo box and runs its change
    // handler.
    void SelectScript(int32_t Index);
    // Index of the current script among the module's, -1 without one.
    int32_t CurrentScriptIndex() const;

    TQuarVixModule_MeshRepair* Module;
    bool Updating = false;
    bool Destroying = false;
    int32_t SavedScriptIndex = 0;
    std::unique_ptr<TModuleIconList> IconList;
    std::unique_ptr<TGUIRepairActionHandler> ScriptEditor;
    int32_t ShellSortColumn = -1;
    int32_t ShellSortDirection = -1;
};
