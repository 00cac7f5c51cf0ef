#pragma once
// The side panel of the slice commander: the current slice (name, layer,
// placement, information about the shown layer), the global layer with a
// scroll bar through every layer of the view (top = highest), the
// calculation preview switch and an animation that plays the layers up and
// down on a timer. Driven by the module's events; layer changes go back to
// the module.

#include <QWidget>

#include <cstdint>
#include <string>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QSlider;
class QTimer;
class TQuarVixModule_SliceCommander;

class TQuarVix_SliceCommanderFrame : public QWidget, public IModuleFrameInterface {
    Q_OBJECT
public:
    TQuarVix_SliceCommanderFrame(QWidget* Owner, TQuarVixModule_SliceCommander* AModule);
    ~TQuarVix_SliceCommanderFrame() override;

    void UpdateLanguage() override;
    void FrameShown() override {}
    void FrameHidden() override {}

    void UpdateCurrentSlice();
    void UpdateCurrentSlicePosition();
    void UpdateSliceInfo();
    void UpdateSliceLayerText();
    void UpdateGlobalLayerText();
    void UpdateScrollBar();
    void UpdateScrollBarRange();
    void AdjustCurrentLayerScrollBar();
    void SetFocusToScrollBar();

    void ScrollBarChange();
    void Edit_NameChange();
    void Memo_CommentChange();
    void CheckBox_DoCalculationsClick();
    void Button_StartClick();
    void TrackBar_AnimChange();
    void UpdateAnimationSpeed();
    void Timer_SliceAnimTimer();
    // The module is going: the frame forgets it and stops its timer.
    void DetachModule();

    // Layers per second of a track bar position (0 .. 360 gives 1 .. 100).
    static double AnimationSpeed(int32_t Position);

    QScrollBar* ScrollBar;
    QGroupBox* GroupBox_CurrentSlice;
    QLabel* Label_Name;
    QLineEdit* Edit_Name;
    QLabel* Label_SliceLayer;
    QLineEdit* Edit_SliceLayer;
    QLabel* Label3;
    QLineEdit* Edit_SliceLayerCount;
    QLabel* Label_Scale;
    QLineEdit* Edit_ScaleX;
    QLabel* Label5;
    QLineEdit* Edit_ScaleY;
    QLabel* Label6;
    QLineEdit* Edit_ScaleZ;
    QLabel* Label_Translate;
    QLineEdit* Edit_MovedX;
    QLineEdit* Edit_MovedY;
    QLineEdit* Edit_MovedZ;
    QLabel* Label_Rotate;
    QLineEdit* Edit_Angle;
    QPlainTextEdit* Memo_Comment;
    QGroupBox* GroupBox_SliceAnim;
    QPushButton* Button_Start;
    QSlider* TrackBar_Anim;
    QLabel* Label_AnimInterval;
    QTimer* Timer_SliceAnim;
    QGroupBox* GroupBox_Global;
    QLabel* Label_CurrentLayer;
    QLineEdit* Edit_CurrentLayer;
    QLabel* Label_GlobalLayerCount;
    QLineEdit* Edit_GlobalLayerCount;
    QCheckBox* CheckBox_DoCalculations;

    TQuarVixModule_SliceCommander* Module;
    int32_t ScrollMax = 0;
    bool Updating = false;
    std::string InfoText;
    bool Running = false;
    bool Downwards = false;
};
