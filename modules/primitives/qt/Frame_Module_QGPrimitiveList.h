#pragma once
// The side frame of the primitive list: caption and description of the
// selected primitive, "Create Primitive" and "Cancel".

#include <QWidget>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TModule_QGPrimitiveList;

class TModulePrimitiveListFrame : public QWidget, public IModuleFrameInterface {
public:
    TModulePrimitiveListFrame(QWidget* Owner, TModule_QGPrimitiveList* AModule);
    ~TModulePrimitiveListFrame() override;

    void UpdateLanguage() override;
    void FrameShown() override { UpdateCurrentItem(); }
    void FrameHidden() override {}

    // Shows the module's current primitive, or empties and greys the fields
    // and disables "Create Primitive" without one.
    void UpdateCurrentItem();
    void Button_ConfigPrimitiveClick();
    void Button_CancelClick();
    // The module goes before its frame.
    void DetachModule() { Module = nullptr; }

    QLabel* Label_CurrentPrimitive;
    QLineEdit* Edit_CurrentPrimitive;
    QPlainTextEdit* Memo_DescriptionText;
    QPushButton* Button_ConfigPrimitive;
    QPushButton* Button_Cancel;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    TModule_QGPrimitiveList* Module; // not owned
};
