#pragma once
// The companion module's side frame. It has no controls of its own.

#include <QWidget>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QTimer;
class TQuarVixModule_IPhone;

class TIphoneModuleFrame : public QWidget, public IModuleFrameInterface {
public:
    TIphoneModuleFrame(QWidget* Owner, TQuarVixModule_IPhone* AModule);

    void UpdateLanguage() override {}
    void FrameShown() override {}
    void FrameHidden() override {}
    // The module goes before the frame host frees the frame.
    void DetachModule() { Module = nullptr; }

    TQuarVixModule_IPhone* Module;
    QTimer* Timer1;
};
