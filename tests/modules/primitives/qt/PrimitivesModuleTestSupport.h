/*
 * Gives the primitives tests a complete environment in which nothing needs a user. SetUp builds it
 * in layers: temporary home and registry files first, then factories, then the module handler and
 * its modules, and last the spies, which need the events of those modules. Tests queue events or
 * click widgets, run the queue with Pump and compare Log, Messages and the modules' state. The
 * settings store, factories, language, unit and mesh containers are global to the process, so
 * SetUp sets them anew or measures against a starting count, and TearDown undoes what would leak
 * into the next test.
 */
#pragma once
// The two primitive modules on their own bus and module handler, under
// stand-ins for the project module ("quarvix") and the default module
// ("default"), with the English texts, a home and registry of their own,
// a current parts tree and message boxes answered and recorded. Log holds
// the calls of the events the tests follow, in order ("name" or
// "name:value").

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_Config_Registry.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitiveList.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitives.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace primmodtest {

// Adds nothing to the base's behaviour; its own class name and the inherited constructors are what
// the factory template needs.
class TStandInProject : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TStandInProject"; }
};

// Stands for the module that Cancel and a finished part switch back to, so tests can check that it
// became current.
class TStandInDefault : public TQuarVixModule_Bauteil_Virtual {
public:
    using TQuarVixModule_Bauteil_Virtual::TQuarVixModule_Bauteil_Virtual;
    static std::string ClassName() { return "TStandInDefault"; }
};

template <class M>
class TStandInFactory : public TModuleFactory {
public:
    TStandInFactory(std::string AName, std::string AParent) : Name(std::move(AName)), Parent(std::move(AParent)) {}
    std::string GetModuleName() const override { return Name; }
    const TQuarVixModuleClass* GetModuleClass() const override { return ModuleClassOf<M>(); }
    std::string GetParentModuleName() const override { return Parent; }
    std::string Name, Parent;
};

class TPrimitiveModulesTest : public ::testing::Test {
protected:
    // A failed ASSERT here returns from this function alone, so a derived SetUp has to test
    // HasFatalFailure before it uses Module or List.
    void SetUp() override
    {
        // Qt needs an application object before the first widget, so this precedes the creation of
        // the modules.
        TestApplication();
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        // mkdtemp overwrites the six X characters in place, hence the writable string rather than
        // a temporary path.
        std::string Templ = (std::filesystem::temp_directory_path() / "qvprimmodXXXXXX").string();
        ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
        Home = Templ;
        const char* Old = std::getenv("HOME");
        // getenv returns null for an unset variable, which a std::string must not be built from.
        // The copy is also needed because setenv may invalidate the old pointer.
        OldHome = Old ? Old : "";
        ::setenv("HOME", Home.c_str(), 1);
        SetMachineRegistryFileName(Home + "/machine/reg.xml");
        // The loader goes in after both registry locations point into the temporary directory, so
        // that settings are not taken from the real home.
        GlobalConfigHandler()->SetLoader(std::make_unique<TConfigLoader_Registry>());
        // Unit 1 shows millimetres. The unit is global and some tests switch it.
        SetLengthUnit(1);
        DialogTestHooks() = {};
        // Returning mrOK at once keeps a message box from blocking the run. The lambda holds this,
        // so TearDown must clear the hook before the fixture goes.
        DialogTestHooks().Message = [this](const std::string& Text, int32_t, int32_t) {
            Messages.push_back(Text);
            return mrOK;
        };
        // Factories outlive a single test; the lookup keeps a later test in the same process from
        // registering the name twice.
        if (!TModuleFactoryRegistrator::FindFactory("quarvix"))
            TModuleFactoryRegistrator::RegisterFactory(
                std::make_unique<TStandInFactory<TStandInProject>>("quarvix", ""));
        if (!TModuleFactoryRegistrator::FindFactory("default"))
            TModuleFactoryRegistrator::RegisterFactory(
                std::make_unique<TStandInFactory<TStandInDefault>>("default", "quarvix"));
        RegisterPrimitivesModuleFactory();
        RegisterPrimitiveListModuleFactory();

        Handler = std::make_unique<TQuarVixModuleHandler>(&Events);
        Handler->FrameHandler.RegisterEvents(Events);
        Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>("activatemodule",
                                                                       [this](const std::string& S) {
                                                                           // Logged before the switch, so whatever the
                                                                           // activation itself logs comes after this entry.
                                                                           Log.push_back("activatemodule:" + S);
                                                                           Handler->ActivateModule(S);
                                                                       }),
                             "global");
        // Drawing is replaced by a log entry; no scene is rendered.
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", [this] { Log.push_back("dorender"); }),
                             "global");
        // "quarvix" comes before "default", which names it as its parent. The result of
        // FindFactory is used unchecked, so each of the four names must be registered above.
        for (const char* N : {"quarvix", "default", "qg_primitives", "qg_primitivelist"})
            TModuleFactoryRegistrator::FindFactory(N)->CreateModule(*Handler);
        Module = dynamic_cast<TModule_QGPrimitives*>(Handler->FindModuleByName("qg_primitives"));
        List = dynamic_cast<TModule_QGPrimitiveList*>(Handler->FindModuleByName("qg_primitivelist"));
        ASSERT_NE(Module, nullptr);
        ASSERT_NE(List, nullptr);
        // Spies go on after the modules exist, because Spy reports a failure for an event it
        // cannot find.
        Spy("qg_primitives_setcurrententity");
        for (const char* N : {"qg_primitives_update_mesh", "qg_primitives_update_virtualtree",
                              "qg_primitivelist_updatecurrentitem", "qg_primitives_onchange"})
            Spy(N);
        GlobalMeshTreeHandler->Clear();
        ASSERT_NE(GetCurrentMeshTree(), nullptr);
        // Taken last, so meshes already in the global manager do not count as the test's own.
        ManagerCountBefore = GlobalMeshManager->GetCount();
    }
    void TearDown() override
    {
        // Saved defaults stay in the settings store of the process: the next
        // test starts from the shapes' own.
        if (Module)
            for (int32_t i = 0; i < Module->GetRegistry()->GetPrimitiveCount(); ++i) {
                // GoogleTest calls TearDown even after a fatal failure in SetUp, hence the null
                // check on Module. The walk must come before Handler.reset(), since it reads the
                // module's registry.
                TQGPrimitive_Entity* P = Module->GetRegistry()->GetPrimitive(i);
                for (int32_t k = 0; k < P->GetSettingCount(); ++k)
                    if (GlobalConfigHandler()->FindSetting(P->GetSettingsGroup(), P->GetSetting(k)->GetKey(), false))
                        GlobalConfigHandler()->SetStringSetting(P->GetSettingsGroup(), P->GetSetting(k)->GetKey(),
                                                                P->GetSetting(k)->GetDefaultAsText(), false);
            }
        // From here on Module and List must not be used.
        Handler.reset();
        GlobalMeshTreeHandler->Clear();
        DialogTestHooks() = {};
        GlobalConfigHandler()->SetLoader(nullptr);
        SetMachineRegistryFileName("");
        ::setenv("HOME", OldHome.c_str(), 1);
        // With an error code remove_all reports failure without throwing, so a leftover file does
        // not fail the test.
        std::error_code E;
        std::filesystem::remove_all(Home, E);
    }

    // The event of that name logs its calls before it runs.
    void Spy(const std::string& Name)
    {
        if (auto* S = dynamic_cast<TModuleStringValueEvent*>(Events.FindEvent(Name))) {
            // Copies the callable out first, because the new event takes the place of the old one
            // under the same name. Spying on one name twice would log each call twice.
            auto M = S->GetMethod();
            Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(Name,
                                                                           [this, Name, M](const std::string& V) {
                                                                               Log.push_back(Name + ":" + V);
                                                                               M(V);
                                                                           }),
                                 "test");
        } else if (auto* E = dynamic_cast<TModuleSimpleEvent*>(Events.FindEvent(Name))) {
            auto M = E->GetMethod();
            Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name,
                                                                      [this, Name, M] {
                                                                          Log.push_back(Name);
                                                                          M();
                                                                      }),
                                 "test");
        } else {
            // A misspelt name fails here instead of leaving a log that silently lacks the event.
            ADD_FAILURE() << "no event " << Name;
        }
    }
    // Runs the queue until it stays empty.
    void Pump()
    {
        // Running an event may queue others, so one pass may not be enough. The limit of 50 passes
        // ends the loop if events keep queueing each other.
        for (int i = 0; i < 50 && Events.GetQueueCount() > 0; ++i)
            Events.RunQueue();
    }
    // Chooses the primitive as the list does and runs the queued events.
    void Choose(const std::string& Name)
    {
        Events.QueueStringValueEvent("activatemodule", "qg_primitives");
        Events.QueueStringValueEvent("qg_primitives_setcurrententity", Name);
        Pump();
        // Drops the entries of the choice itself, so a test sees just what its own steps cause.
        Log.clear();
    }
    int32_t NewManagerEntries() const { return GlobalMeshManager->GetCount() - ManagerCountBefore; }

    // Declared before Handler, which holds its address: members are destroyed in reverse order, so
    // the bus outlives the handler.
    TModuleEventHandler Events;
    std::unique_ptr<TQuarVixModuleHandler> Handler;
    // Plain pointers to modules found through Handler; null until SetUp has looked them up.
    TModule_QGPrimitives* Module = nullptr;
    TModule_QGPrimitiveList* List = nullptr;
    std::vector<std::string> Log;
    std::vector<std::string> Messages;
    std::string Home, OldHome;
    int32_t ManagerCountBefore = 0;
};

} // namespace primmodtest
