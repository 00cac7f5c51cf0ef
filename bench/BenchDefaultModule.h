#pragma once
// The default module as the benchmarks run it: a module handler with its own
// module tree and event bus, a stand-in project module "quarvix" as parent
// (the real one lives in a later folder), the default module made by its
// factory and activated, a fresh undo manager and an empty default scene.
// Every message box is answered Yes and counted, so no benchmark waits on a
// dialog. The widget application must exist before (the benchmark chooses
// its platform: offscreen for loading, xcb for drawing).

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace benchmodule {

// Takes the files the default module leaves (none in these benchmarks).
class TBenchProjectModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TBenchProjectModule"; }
    void LoadFile(TFileImportList*, bool) override { ++PassedOn; }
    int PassedOn = 0;
};

class TBenchProjectFactory : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "quarvix"; }
    const TQuarVixModuleClass* GetModuleClass() const override { return ModuleClassOf<TBenchProjectModule>(); }
};

class TDefaultModuleSetup {
public:
    // With a screen the modules draw into it as into the window's view (the
    // engine's snap-ins take it when the module is made).
    explicit TDefaultModuleSetup(TOGLscreen* Screen = nullptr)
    {
        SetGlobalUndoManager(std::make_unique<TQMS_UndoManager>());
        GlobalMeshTreeHandler->Clear();
        DialogTestHooks() = {};
        DialogTestHooks().Message = [this](const std::string& Text, int32_t, int32_t) {
            Messages.push_back(Text);
            return static_cast<int32_t>(mrYes);
        };
        if (!TModuleFactoryRegistrator::FindFactory("quarvix"))
            TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TBenchProjectFactory>());
        RegisterDefaultModuleFactory();
        Handler = std::make_unique<TQuarVixModuleHandler>(&Events);
        Handler->TreeHandler = &Tree;
        Handler->Screen = Screen;
        Project = static_cast<TBenchProjectModule*>(
            TModuleFactoryRegistrator::FindFactory("quarvix")->CreateModule(*Handler));
        Module = static_cast<TQuarVixModule_Default*>(
            TModuleFactoryRegistrator::FindFactory("default")->CreateModule(*Handler));
        Handler->ActivateModule("default");
    }
    // The modules go first, then the scenes and their meshes, then the undo
    // manager. A drawing benchmark makes its context current before.
    ~TDefaultModuleSetup()
    {
        Handler.reset();
        DialogTestHooks() = {};
        GlobalMeshTreeHandler->Clear();
        SetGlobalUndoManager(nullptr);
    }
    TDefaultModuleSetup(const TDefaultModuleSetup&) = delete;
    TDefaultModuleSetup& operator=(const TDefaultModuleSetup&) = delete;

    TQGM_MeshTree* Scene() const { return GlobalMeshTreeHandler->GetCurrentTree(); }

    TModuleEventHandler Events;
    TQuarVixModuleTreeHandler Tree;
    std::unique_ptr<TQuarVixModuleHandler> Handler;
    TBenchProjectModule* Project = nullptr;
    TQuarVixModule_Default* Module = nullptr;
    std::vector<std::string> Messages;
};

} // namespace benchmodule
