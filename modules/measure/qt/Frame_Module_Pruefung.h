#pragma once
// The side frame of the part-testing module: seven panels on top of each
// other, one shown at a time as the module tree asks, for the definition's
// settings, a test point, the characteristic values, one characteristic
// value, the entry of values during testing and a result set.
//
// Lengths are shown and typed in the user's length unit and stored in
// millimetres. The frame's own filling never reaches the model: each panel
// is filled under its updating flag, the entry edit included, so a shown
// (rounded, converted) number is never written back. Apply stores the five
// settings only when all five are numbers.

#include <QWidget>

#include <cstdint>
#include <vector>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;
class TKennwert;
class TListView;
class TPruefErgebnis;
class TPruefpunkt;
class TQuarVixModule_Pruefung;

class TQuarVixPruefungFrame : public QWidget, public IModuleFrameInterface {
public:
    TQuarVixPruefungFrame(QWidget* Parent, TQuarVixModule_Pruefung* AModule);
    ~TQuarVixPruefungFrame() override;

    void UpdateLanguage() override { ApplyTexts(); }
    void FrameShown() override {}
    void FrameHidden() override {}
    void ApplyTexts();
    void FillOffsetTypeItems();

    // ---- the seven panels the module tree asks for
    void ShowBaseTab();
    void ShowDefinitionTab();
    void ShowPruefpunktTab();
    void ShowKennwerteTab();
    void ShowKennwertTab();
    void ShowPruefenTab();
    void ShowPruefergebnisTab();

    void FillDefinition();
    void FillPruefpunkt();
    void FillKennwert();
    void FillOptionList();
    void FillPruefen();
    void FillPruefergebnis();

    // ---- handlers
    void Button_NewTestResultClick();
    void Button_AddTestValueClick();
    void Button_ApplyClick();
    void Edit_Change(QObject* Sender);
    void Edit_Kennwert_Change(QObject* Sender);
    void RadioButtonClick(QObject* Sender);
    void RadioButton_YesNoClick(QObject* Sender);
    void ListView_OptionenChange(QTreeWidgetItem* Item);
    void Button_AddOptionClick();
    void Button_RemoveOptionClick();
    void MenuItem_EditOptionClick();
    void ListView_OptionenDblClick();
    void ListView_OptionenEdited(QTreeWidgetItem* Item, std::string& Text);
    void ListView_OptionenContextPopup();
    void Edit_Test_Value_ValueChange();
    void ComboBox_OptionenSelect(int32_t Index);
    void RadioButton_PruefenClick(QObject* Sender);
    void Button_Test_NextClick();
    void Button_Test_BackClick();
    void Edit_TestResult_EditorChange(QObject* Sender);
    void Button_TestResult_LockClick();
    // Whether a typed character may go into a number edit.
    static bool Edit_KeyPress(char32_t Key);

    // Every "," read as "."; false for a text that is no finite number.
    static bool ReadNumber(const QString& Text, float& Value);
    // "%.2f".
    static QString NumberText(double Value);

    // ---- panels, in the order of PanelList
    QWidget* Panel_Base;
    QWidget* Panel_TestPoint;
    QWidget* Panel_Test;
    QWidget* Panel_TestResult;
    QWidget* Panel_TestValue;
    QWidget* Panel_Definition;
    QWidget* Panel_TestValues;
    std::vector<QWidget*> PanelList;

    QPushButton* Button_NewTestResult;

    QLabel* Label_Skalierung;
    QLineEdit* Edit_Skalierung;
    QLabel* Label_SkalierungUnit;
    QLabel* Label_Offset;
    QLineEdit* Edit_Offset;
    QLabel* Label_OffsetUnit;
    QGroupBox* GroupBox_DefaultTolerances;
    QLabel* Label_DefaultTolerances_Length;
    QLineEdit* Edit_DefaultTolerances_Length;
    QLabel* Label_DefaultTolerances_LengthUnit;
    QLabel* Label_DefaultTolerances_Angle;
    QLineEdit* Edit_DefaultTolerances_Angle;
    QLabel* Label_DefaultTolerances_AngleUnit;
    QLabel* Label_DefaultTolerances_Percentage;
    QLineEdit* Edit_DefaultTolerances_Percentage;
    QLabel* Label_DefaultTolerances_PercentageUnit;
    QPushButton* Button_Apply;

    QLabel* Label_TestPoint_Value;
    QLineEdit* Edit_TestPoint_Value;
    QLabel* Label_TestPoint_ValueUnit;
    QLabel* Label_TestPoint_ReferenceValue;
    QLineEdit* Edit_TestPoint_ReferenceValue;
    QLabel* Label_TestPoint_ReferenceValueUnit;
    QLabel* Label_TestPoint_UpperLimit;
    QLineEdit* Edit_TestPoint_UpperLimit;
    QLabel* Label_TestPoint_UpperLimitUnit;
    QLabel* Label_TestPoint_LowerLimit;
    QLineEdit* Edit_TestPoint_LowerLimit;
    QLabel* Label_TestPoint_LowerLimitUnit;
    QLabel* Label_TestPoint_OffsetType;
    QComboBox* ComboBox_TestPoint_OffsetType;
    QLabel* Label_TestPoint_Note;
    QPlainTextEdit* Memo_TestPoint_Note;

    QPushButton* Button_AddTestValue;

    QLabel* Label_TestValue_Name;
    QLineEdit* Edit_TestValue_Name;
    QRadioButton* RadioButton_TestValue_Value;
    QRadioButton* RadioButton_TestValue_YesNo;
    QRadioButton* RadioButton_TestValue_Option;
    QWidget* Panel_TestValue_Value;
    QLabel* Label_TestValue_ReferenceValue;
    QLineEdit* Edit_TestValue_ReferenceValue;
    QLabel* Label_TestValue_ReferenceValueUnit;
    QLabel* Label_TestValue_UpperLimit;
    QLineEdit* Edit_TestValue_UpperLimit;
    QLabel* Label_TestValue_UpperLimitUnit;
    QLabel* Label_TestValue_LowerLimit;
    QLineEdit* Edit_TestValue_LowerLimit;
    QLabel* Label_TestValue_LowerLimitUnit;
    QLabel* Label_TestValue_Unit;
    QLineEdit* Edit_TestValue_Unit;
    QWidget* Panel_TestValue_YesNo;
    QLabel* Label_TestValueYesNo_ReferenceValue;
    QRadioButton* RadioButton_TestValueYesNo_Yes;
    QRadioButton* RadioButton_TestValueYesNo_No;
    QWidget* Panel_TestValue_Option;
    QLabel* Label_TestValue_Options;
    TListView* ListView_Optionen;
    QPushButton* Button_AddOption;
    QPushButton* Button_RemoveOption;
    QLabel* Label_TestValue_Note;
    QPlainTextEdit* Memo_TestValue_Note;

    QWidget* Panel_Test_Value;
    QLabel* Label_Test_Value_ReferenceValue;
    QLineEdit* Edit_Test_Value_ReferenceValue;
    QLabel* Label_Test_Value_ReferenceValueUnit;
    QLabel* Label_Test_Value_UpperLimit;
    QLineEdit* Edit_Test_Value_UpperLimit;
    QLabel* Label_Test_Value_UpperLimitUnit;
    QLabel* Label_Test_Value_LowerLimit;
    QLineEdit* Edit_Test_Value_LowerLimit;
    QLabel* Label_Test_Value_LowerLimitUnit;
    QLabel* Label_Test_Value_Value;
    QLineEdit* Edit_Test_Value_Value;
    QLabel* Label_Test_Value_ValueUnit;
    QWidget* Panel_Test_YesNo;
    QLabel* Label_Test_YesNo_ReferenceValue;
    QLineEdit* Edit_Test_YesNo_ReferenceValue;
    QLabel* Label_Test_YesNo_Question;
    QRadioButton* RadioButton_Test_YesNo_NA;
    QRadioButton* RadioButton_Test_YesNo_Yes;
    QRadioButton* RadioButton_Test_YesNo_No;
    QWidget* Panel_Test_Option;
    QLabel* Label_Test_Option_ReferenceValue;
    QLineEdit* Edit_Test_Option_ReferenceValue;
    QLabel* Label_Test_Options;
    QComboBox* ComboBox_Test_Options;
    QLabel* Label_Test_Note;
    QPlainTextEdit* Memo_Test_Note;
    QPushButton* Button_Test_Back;
    QPushButton* Button_Test_Next;

    QLabel* Label_TestResult_Editor;
    QLineEdit* Edit_TestResult_Editor;
    QLabel* Label_TestResult_Comment;
    QPlainTextEdit* Memo_TestResult_Comment;
    QPushButton* Button_TestResult_Lock;

    QMenu* PopupMenu_Option;
    QAction* MenuItem_EditOption;
    QAction* MenuItem_AddOption;
    QAction* MenuItem_DeleteOption;

    bool UpdatingPruefpunkt = false;
    bool UpdatingKennwert = false;
    bool UpdatingErgebnis = false;
    bool UpdatingOptionList = false;
    // Set while the test panel is filled: the entry edit's own change
    // handler then stores nothing.
    bool UpdatingPruefen = false;
    bool ChangingArt = false;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ShowPanel(QWidget* Panel);
    TPruefpunkt* CurrentPruefpunkt() const;
    TKennwert* CurrentKennwert() const;
    TPruefErgebnis* CurrentErgebnis() const;
    // The reference, upper and lower edits of the test-point panel.
    void FillPruefpunktLimits(const TPruefpunkt& Point);
    void SetActiveEntryEdit();

    TQuarVixModule_Pruefung* Module;
};
