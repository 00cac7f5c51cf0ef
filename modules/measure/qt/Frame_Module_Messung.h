#pragma once
// The side frame of the measurement module: what is measured and how points
// snap (tool buttons, a right click offers to keep the choice as the
// default of new measurements), the note text, the information on the
// selected marking, and the three cut views with their state icons, scroll
// bars and position edits in the current length unit.

#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QScrollBar;
class QToolButton;
class TModuleOption_Messung;
class TQuarVixModule_Messung;

class TMessungFrame : public QWidget, public IModuleFrameInterface {
public:
    TMessungFrame(QWidget* Parent, TQuarVixModule_Messung* AModule);
    ~TMessungFrame() override;

    void UpdateLanguage() override { ApplyTexts(); }
    void FrameShown() override {}
    void FrameHidden() override {}
    void ApplyTexts();

    // ---- handlers
    void SpeedButton_MeasurePointModeClick();
    void SpeedButton_MeasureClick(QToolButton* Button);
    void SpeedButton_ShowAnchorClick();
    // A right press on a tool button makes it the chosen one, so that its
    // "as default" popup means it.
    void SpeedButton_MeasureToolMouseDown(QToolButton* Button);
    void ScrollBar_Schnitte_Change(int32_t Axis);
    void Edit_Schnitte_Change(int32_t Axis);
    // Whether a typed character may go into a cut edit.
    static bool Edit_Schnitte_KeyPress(char32_t Key);
    void PaintBox_Schnitte_Paint(int32_t Axis, QPainter& Painter);
    // X in the box: below 7 the lower half, 7 to 13 the slices, above 13 the
    // upper half.
    void PaintBox_Schnitte_MouseDown(int32_t Axis, Qt::MouseButton Button, int32_t X);
    void MenuItem_SetCutClick(int32_t Tag);
    void Menu_UseThisPointModeAsDefaultClick();
    void Menu_UseThisToolAsDefaultClick();
    void CheckBox_ShowPointsOnCutsClick();

    // ---- operations the module's events reach
    void ShowMessung();
    void UpdateInfoText(int32_t MarkingID);
    // The note text; the memo is cleared.
    std::string GetMarkingMemoText();
    void UpdateCuts();
    // The icon name of the axis's cut state, empty for none.
    std::string CutIconName(int32_t Axis) const;

    QToolButton* FindButtonByValue(int32_t Bar, int32_t Value) const;

    // Bars: 0 point modes, 1 kinds, 2 distances, 3 angles, 4 radii.
    QWidget* ToolBar_MeasureTools;
    QWidget* ToolBar_MeasureKind;
    QWidget* ToolBar_MeasureDistance;
    QWidget* ToolBar_MeasureAngle;
    QWidget* ToolBar_MeasureRadius;
    QToolButton* Button_ShowAnchor;
    QToolButton* Button_KindDistance;
    QToolButton* Button_KindAngle;
    QToolButton* Button_KindRadius;
    QToolButton* Button_KindNote;
    QPlainTextEdit* Memo_Hinweis;
    QPlainTextEdit* Memo_Informationen;
    QGroupBox* GroupBox_Cuts;
    QLabel* Label_Axis[3];
    QWidget* PaintBox_Schnitte[3];
    QScrollBar* ScrollBar_Schnitte[3];
    QLineEdit* Edit_Schnitte[3];
    QLabel* Label_Unit[3];
    QCheckBox* CheckBox_ShowPointsOnCuts;
    QMenu* PopupMenu_Cut;
    QMenu* PopupMenu_UseToolAsDefault;
    QAction* Menu_UseThisToolAsDefault;
    QMenu* PopupMenu_UsePointModeAsDefault;
    QAction* Menu_UseThisPointModeAsDefault;

    bool Updating = false;
    bool CutsUpdating = false;
    bool ScrollUpdating = false;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TModuleOption_Messung* Option() const;
    QToolButton* AddButton(QWidget* Bar, int32_t BarIndex, const char* Glyph, int32_t Value);
    // The bar of a kind button (nullptr for the note).
    QWidget* BarOfKind(QToolButton* Kind) const;
    void ShowKind(QToolButton* Kind);
    // The axis's min and max along the option's parts.
    bool AxisRange(int32_t Axis, float& Min, float& Max) const;
    void ApplyCulling();

    TQuarVixModule_Messung* Module;
    std::map<QToolButton*, std::pair<int32_t, int32_t>> ButtonValues; // bar, value
};
