#pragma once
// The default module's side frame: the three axis-parallel cut planes of
// the scene (position by scroll bar or typed value, which halves and
// whether the section show, which parts are cut), the button that turns the
// active plane into a volume cut, and the summary of the marked parts.
//
// The planes live in the current tree's culling options; the frame reads
// them afresh for every display and keeps no position of its own.

#include <QWidget>

#include <cstdint>
#include <string>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QToolBar;
class TQGM_MeshTree;
class TQuarVixModule_Default;
struct TQGM_CullingOptions;

// The 24 x 24 icon of one plane; a click toggles its halves and section.
class TCutPlaneIcon : public QWidget {
public:
    TCutPlaneIcon(QWidget* Parent, int32_t AAxis, class TDefaultModuleFrame* AFrame);
    int32_t Axis;

protected:
    void paintEvent(class QPaintEvent* Event) override;
    void mousePressEvent(class QMouseEvent* Event) override;

private:
    class TDefaultModuleFrame* Frame;
};

class TDefaultModuleFrame : public QWidget, public IModuleFrameInterface {
public:
    TDefaultModuleFrame(QWidget* Owner, TQuarVixModule_Default* AModule);
    ~TDefaultModuleFrame() override;

    void UpdateLanguage() override;
    void FrameShown() override;
    void FrameHidden() override;

    void ShowCutOptions();
    void ShowInformation();
    void ScrollBar_Schnitte_Change(int32_t Axis);
    void Edit_Schnitte_Change(int32_t Axis);
    void PaintBox_Schnitte_MouseDown(int32_t Axis, bool Left, int32_t X, int32_t Y);
    void PopupMenu_CutXPopup(int32_t Axis);
    void MenuItem_SetCutClick(int32_t Tag);
    void ResetCutAxis(int32_t Tag);
    void TogglePointsOnCut();
    void ComboBox_NurMarkierteBauteileChange();
    void Button_CutClick();
    void Button_ResetClick();
    void UpdateCutButton();
    // The icon name the flags of an axis choose ("" for none).
    std::string PlaneIconName(int32_t Axis) const;

    QLabel* GroupBox_Cuts;
    QLabel* Label_Axis[3];
    TCutPlaneIcon* PaintBox_Schnitte[3];
    QScrollBar* ScrollBar_Schnitte[3];
    QLineEdit* Edit_Schnitte[3];
    QLabel* Label_UnitsCut[3];
    QComboBox* ComboBox_NurMarkierteBauteile;
    QPushButton* Button_Cut;
    QPushButton* Button_Reset;
    QLabel* GroupBox_Information;
    QLabel* Label_Size[3];
    QLabel* Label_Volume;
    QLabel* Label_Area;
    QLabel* Label_TriangleCount;
    QLineEdit* Edit_Size[3];
    QLineEdit* Edit_Volume;
    QLineEdit* Edit_Area;
    QLineEdit* Edit_TriangleCount;
    QLabel* Label_Units[5];
    QLabel* Label_SelectedParts;
    QToolBar* ToolBar_Extended;
    QToolBar* ToolBar_ExtendedParts;
    QMenu* PopupMenu_Cut[3];

protected:
    bool eventFilter(QObject* Watched, class QEvent* Event) override;

private:
    TQGM_MeshTree* Tree() const;
    void FillCombo();
    void SetScrollPosition(int32_t Axis, float Position);
    void WriteOptions(const TQGM_CullingOptions& Options);
    void Fire(const char* Name) const;

    TQuarVixModule_Default* Module;
    uint8_t EditGuard = 0;
    uint8_t ScrollGuard = 0;
    int32_t SavedComboIndex = 0;
};
