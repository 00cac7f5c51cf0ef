#pragma once
// The primitive list module, a child of the project module: the main
// window shows the list of every registered primitive in place of the 3D
// view, the side frame the caption and description of the selected one.
// A choice hands only the primitive's identifier to the primitives module;
// this module keeps a registry of its own.

#include <memory>
#include <string>

#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TModulePrimitiveListFrame;
class TQGPrimitive_Entity;
class TQGPrimitive_Handler;
class TQGPrimitive_Handler_quarvix;
class TQGPrimitives_ContentFrame;

class TModule_QGPrimitiveList : public TQuarVixModule_Virtual {
public:
    TModule_QGPrimitiveList(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner);
    ~TModule_QGPrimitiveList() override;

    static std::string ClassName() { return "TModule_QGPrimitiveList"; }
    static std::string GetModuleCaption() { return "Primtive List"; }
    static bool HasContextArea() { return true; }
    static int32_t GetPageControlMode() { return 3; }

    void Activate() override;
    void Shutdown() override { ContentFrame = nullptr; }

    void SetCurrentPrimitiveName(const std::string& Name) { CurrentPrimitiveName = Name; }
    const std::string& GetCurrentPrimitiveName() const { return CurrentPrimitiveName; }
    // The registry's primitive of the stored identifier; nullptr for an
    // empty or unknown one.
    TQGPrimitive_Entity* GetCurrentPrimitive() const;
    TQGPrimitive_Handler* GetRegistry() const;

    TQGPrimitives_ContentFrame* ContentFrame = nullptr; // the content host's
    TModulePrimitiveListFrame* Frame = nullptr;         // the frame host's once shown

private:
    std::unique_ptr<TQGPrimitive_Handler_quarvix> Registry;
    std::string CurrentPrimitiveName;
};

class TModuleFactory_QGPrimitiveList : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "qg_primitivelist"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "quarvix"; }
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
};

// The module's factory (once; later calls do nothing).
void RegisterPrimitiveListModuleFactory();
