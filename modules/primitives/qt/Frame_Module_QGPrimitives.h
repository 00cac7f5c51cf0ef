#pragma once
// The side frame of the primitives module: the current primitive's
// parameters as a two-column tree (caption, value) edited in place, and the
// buttons that create the part, cancel, and save or load the primitive's
// personal defaults.

#include <QWidget>

#include <memory>

#include "modules/system/Unit_QMS_ModuleFrames.h"

class QPushButton;
class TModuleIconList;
class TModule_QGPrimitives;
class TSettingTreeNode;
class TSettingTreeView;

class TModulePrimitiveFrame : public QWidget, public IModuleFrameInterface {
public:
    TModulePrimitiveFrame(QWidget* Owner, TModule_QGPrimitives* AModule);
    ~TModulePrimitiveFrame() override;

    void UpdateLanguage() override;
    void FrameShown() override;
    void FrameHidden() override {}

    // "qg_primitives_onchange": the rows of the new primitive.
    void OnPrimitiveChanged();
    // "qg_primitives_update_virtualtree": disabled, visible and expanded
    // state of every node from its item.
    void UpdateVirtualTree();
    void BuildTree();
    // The module goes before its frame: the frame lets go of it and of its rows.
    void DetachModule();

    void Button_CreatePrimitiveClick();
    void Button_CancelClick();
    void Button_SaveAsDefaultsClick();
    void Button_LoadFromDefaultsClick();

    QPushButton* Button_Cancel;
    QPushButton* Button_CreatePrimitive;
    TSettingTreeView* VirtualTree;
    QPushButton* Button_SaveAsDefaults;
    QPushButton* Button_LoadFromDefaults;

private:
    void StartEditFocusedNode();
    void RunClickAction();

    TModule_QGPrimitives* Module; // not owned
    std::unique_ptr<TModuleIconList> Icons;
};
