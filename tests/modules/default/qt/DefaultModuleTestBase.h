#pragma once
// The fixture of the default module's tests: the widget application
// (offscreen), a module handler with its own module tree and event bus, a
// stand-in project module "quarvix" as parent, the default module made by
// its factory, a fresh undo manager, an empty default scene, dialogs
// answered by the test hooks (Yes to every question unless a test says
// otherwise), and a view port of 800 x 600 looking at the scene from above.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "tests/foundation/containers/ExceptionTestUtil.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"

// The English texts while a test runs, the previous language afterwards.
class TEnglishTexts {
public:
    TEnglishTexts() : FOld(GlobalStringResourceHandler()->Language)
    {
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
    }
    ~TEnglishTexts()
    {
        GlobalStringResourceHandler()->Language = FOld;
        try {
            GlobalStringResourceHandler()->LoadLanguage();
        } catch (...) {
            // no built-in text for the old language: the texts stay empty
        }
    }

private:
    std::string FOld;
};

// The project module's place in the module chain (the real one lives in a
// later folder).
class TStandInProjectModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TStandInProjectModule"; }
    void LoadFile(TFileImportList* List, bool) override { PassedOn.push_back(List); }
    std::vector<TFileImportList*> PassedOn;
};

class TStandInProjectFactory : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "quarvix"; }
    const TQuarVixModuleClass* GetModuleClass() const override { return ModuleClassOf<TStandInProjectModule>(); }
};

class TDefaultModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        SetGlobalUndoManager(std::make_unique<TQMS_UndoManager>());
        GlobalMeshTreeHandler->Clear();
        DialogTestHooks() = {};
        DialogTestHooks().Message = [this](const std::string& Text, int32_t, int32_t) {
            Messages.push_back(Text);
            return Answer;
        };
        if (!TModuleFactoryRegistrator::FindFactory("quarvix"))
            TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TStandInProjectFactory>());
        RegisterDefaultModuleFactory();
        Handler = std::make_unique<TQuarVixModuleHandler>(&Events);
        Handler->TreeHandler = &Tree;
        Project = static_cast<TStandInProjectModule*>(
            TModuleFactoryRegistrator::FindFactory("quarvix")->CreateModule(*Handler));
        Module = static_cast<TQuarVixModule_Default*>(
            TModuleFactoryRegistrator::FindFactory("default")->CreateModule(*Handler));
        Module->ViewPort->SetViewport(0, 0, 800, 600);
        Module->ViewPort->SetZoom(100.0f);
        // Events other modules and the window answer in the program.
        Count("dorender");
        Count("showinformation");
        Count("quarvix_updateundomenu");
        Count("forcerender");
        Events.RegisterEvent(std::make_unique<TModuleCursorEvent>("setcursor", [this](int32_t C) { Cursor = C; }),
                             "global");
        Events.RegisterEvent(
            std::make_unique<TModuleStringValueEvent>("activatemodule", [this](const std::string& N) { Activated = N; }),
            "global");
        Handler->ActivateModule("default");
    }
    void TearDown() override
    {
        Handler.reset();
        DialogTestHooks() = {};
        GlobalMeshTreeHandler->Clear();
        SetGlobalUndoManager(nullptr);
    }

    void Count(const std::string& Name)
    {
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, [this, Name] { ++Fired[Name]; }), "global");
    }
    int Times(const std::string& Name) const
    {
        auto I = Fired.find(Name);
        return I == Fired.end() ? 0 : I->second;
    }

    TQGM_MeshTree* Scene() const { return GlobalMeshTreeHandler->GetCurrentTree(); }
    // A box part [Min, Min + Size] in the root group of the scene.
    TQGM_MeshTreeMesh* AddBox(TVector3f Min = {0, 0, 0}, float Size = 10.0f, const std::string& Name = "box")
    {
        return Scene()->GetRoot()->AddMesh(treetest::AddBoxEntry(Min, Size), Name, 0x808080, true, nullptr,
                                           nullptr);
    }
    // Runs the queued events (the window does it when idle).
    void RunQueue() { Events.RunQueue(); }

    TModuleEventHandler Events;
    TQuarVixModuleTreeHandler Tree;
    std::unique_ptr<TQuarVixModuleHandler> Handler;
    TStandInProjectModule* Project = nullptr;
    TQuarVixModule_Default* Module = nullptr;
    std::map<std::string, int> Fired;
    std::vector<std::string> Messages;
    int32_t Answer = mrYes;
    int32_t Cursor = -100;
    std::string Activated;
};
