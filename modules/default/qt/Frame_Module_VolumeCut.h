#pragma once
// The side frame of the volume-cut tool: the plane's base point, the move
// along its normal, the cut options and the Cut and Cancel buttons. The
// plane editing controls (angles, size, base point entry, creation tools)
// exist but stay disabled: PlaneEditing is false in this design, so the
// frame also writes no setting back.

#include <QWidget>

#include <cstdint>
#include <string>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QToolButton;
class TQuarVixModule_Virtual;
class TSnapIn_VolumeCut;

class TDefaultModuleFrame_VolumeCut : public QWidget, public IModuleFrameInterface {
public:
    TDefaultModuleFrame_VolumeCut(QWidget* Owner, TQuarVixModule_Virtual* AModule, TSnapIn_VolumeCut* ASnapIn);
    ~TDefaultModuleFrame_VolumeCut() override;

    void UpdateLanguage() override;
    void FrameShown() override { ActivateFrame(); }
    void FrameHidden() override {}

    void UpdateInformation();
    void ActivateFrame();
    void CheckBox_OnlySelectedClick(bool PlanePage);
    void PageChanged(int32_t Index);
    void MoveParallel(bool Plus);
    void Button_CutPlaneClick();
    void Button_CloseClick();
    void Edit_BasePointChange(int32_t Axis);
    void CreationButtonClick(uint8_t Mode);
    void SaveSettings();

    TSnapIn_VolumeCut* GetSnapIn() const { return SnapIn; }
    bool IsPlaneEditing() const { return PlaneEditing; }

    QTabWidget* PageControl_CutType;
    QWidget* TabSheet_PlaneCut;
    QWidget* TabSheet_PolygonCut;
    QLabel* GroupBox_InformationTitle;
    QLabel* Label_BasePoint;
    QLineEdit* Edit_BasePointX;
    QLineEdit* Edit_BasePointY;
    QLineEdit* Edit_BasePointZ;
    QLabel* Label_BasePointUnit;
    QLabel* Label_MoveParallel;
    QLineEdit* Edit_MoveParallelAmount;
    QPushButton* Button_MoveParallelPlus;
    QPushButton* Button_MoveParallelMinus;
    QLabel* Label_MoveParallelUnit;
    QLabel* Label_Roll;
    QLabel* Label_Pitch;
    QLabel* Label_Yaw;
    QScrollBar* ScrollBar_Roll;
    QScrollBar* ScrollBar_Pitch;
    QScrollBar* ScrollBar_Yaw;
    QLineEdit* Edit_Roll;
    QLineEdit* Edit_Pitch;
    QLineEdit* Edit_Yaw;
    QLabel* Label_Deg[3];
    QLabel* Label_Size;
    QLineEdit* Edit_Size1;
    QLabel* Label_X;
    QLineEdit* Edit_Size2;
    QLabel* Label_SizeUnit;
    QLabel* GroupBox_CutOptionsTitle;
    QCheckBox* CheckBox_PlaneCut_OnlySelected;
    QCheckBox* CheckBox_PlaneBoundary;
    QCheckBox* CheckBox_PlaneCut_Stitch;
    QCheckBox* CheckBox_PlaneCut_RemoveOriginals;
    QCheckBox* CheckBox_PlaneCut_TriangulateCuts;
    QCheckBox* CheckBox_PlaneCut_CreateSubgroup;
    QCheckBox* CheckBox_PolygonCut_OnlySelected;
    QPushButton* Button_Close;
    QPushButton* Button_CutPlane;
    // Never created in this design.
    QToolButton* CreationButtons[3] = {nullptr, nullptr, nullptr};

private:
    void EnablePlaneControls(bool On);
    void Fire(const char* Name) const;

    TQuarVixModule_Virtual* Module;
    TSnapIn_VolumeCut* SnapIn;
    float Roll = 0, Pitch = 0, Yaw = 0;
    bool SyncingCheckBoxes = false;
    bool UpdatingInformation = false;
    const bool PlaneEditing = false;
};

// The frame under "default_volumecut", made and registered on first use
// together with its events "default_updatevolumecutinfo" and
// "default_volumecut_onactivate".
TDefaultModuleFrame_VolumeCut* GetVolumeCutFrame(TQuarVixModule_Virtual* Module, QWidget* Owner);
