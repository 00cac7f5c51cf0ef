#pragma once
// The side frame of the boolean module: the green and red part lists with
// the arrows and drags that move parts between them, the check log, the
// operation buttons and the five settings that act on every result.
#include <QWidget>

#include <string>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TQuarVixModule_Boolean;

// The two configuration defaults of the group "boolean".
void RegisterBooleanFrameSettingDefaults();

class TBooleanOperationFrame : public QWidget, public IModuleFrameInterface {
    Q_OBJECT
public:
    TBooleanOperationFrame(QWidget* Owner, TQuarVixModule_Boolean* AModule);
    ~TBooleanOperationFrame() override;

    void UpdateLanguage() override { ApplyTexts(); }
    void FrameShown() override {}
    void FrameHidden() override {}

    void ApplyTexts();
    void ModuleActivated();
    void AddLogLine(const std::string& Text);
    void UpdateStatus();

    // Whether a drag from Source may drop on Target, and the drop itself.
    bool ListDragOver(QListWidget* Target, QObject* Source) const;
    void ListDragDrop(QListWidget* Target, QObject* Source);
    void ButtonRightClick();
    void ButtonLeftClick();
    void Edit_Tolerance1Change();
    void Edit_Tolerance2Change();

    QListWidget* ListBox_Add;
    QListWidget* ListBox_Subtract;
    QPlainTextEdit* Memo_Lines;
    QCheckBox* CheckBox_RemoveOriginalParts;
    QCheckBox* CheckBox_RemoveDegenerateFaces;
    QCheckBox* CheckBox_FilterNoiseShells;
    QLineEdit* Edit_Tolerance1;
    QLineEdit* Edit_Tolerance2;
    QLabel* Label_Units1;
    QLabel* Label_Units2;
    QLabel* Label_Tolerance1;
    QLabel* Label_Tolerance2;
    QLabel* Label_ChooseAction;
    QGroupBox* GroupBox_Meshes;
    QGroupBox* GroupBox_Log;
    QGroupBox* GroupBox_Settings;
    QToolButton* button_boolean_add;
    QToolButton* button_boolean_subtract;
    QToolButton* button_boolean_intersect;
    QToolButton* button_boolean_unused;
    QToolButton* button_boolean_undo;
    QToolButton* button_boolean_apply;
    QPushButton* button_right;
    QPushButton* button_left;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UpdateArrows();
    void WriteToleranceEdits();
    void MoveSelected(QListWidget* From, bool ToSubtract);

    TQuarVixModule_Boolean* Module;
    bool Updating = false;
};
