/*
 * Holds the identifier of the chosen primitive and looks the primitive up on demand in a registry
 * the module owns. The factory creates a side frame and a content frame without parents, points
 * the module at both and hands them to their hosts, which may give them a parent later. The
 * destructor depends on that parent to decide who deletes each frame. A named event lets other
 * code ask the side frame to show the current choice again.
 */
#include "modules/primitives/qt/Unit_Module_QGPrimitiveList.h"

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/qt/ContentFrame_QGPrimitiveList.h"
#include "modules/primitives/qt/Frame_Module_QGPrimitiveList.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

TModule_QGPrimitiveList::TModule_QGPrimitiveList(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Virtual(AHandler, AOwner), Registry(std::make_unique<TQGPrimitive_Handler_quarvix>())
{
}

TModule_QGPrimitiveList::~TModule_QGPrimitiveList()
{
    // A frame with a parent is deleted by Qt along with that parent, so it only has to let go of
    // the module. A frame without one has no other owner and is deleted here.
    if (Frame) {
        if (!Frame->parent())
            delete Frame;
        else
            Frame->DetachModule();
    }
    if (ContentFrame) {
        if (!ContentFrame->parent())
            delete ContentFrame;
        else
            ContentFrame->DetachModule();
    }
    // The registry outlives both frames' teardown, since they can reach it through GetRegistry.
    Registry.reset();
}

void TModule_QGPrimitiveList::Activate() { GetEventHandler()->FireStringValueEvent("showframe", "qg_primitivelist"); }

TQGPrimitive_Entity* TModule_QGPrimitiveList::GetCurrentPrimitive() const
{
    return CurrentPrimitiveName.empty() ? nullptr : Registry->FindPrimitive(CurrentPrimitiveName);
}

TQGPrimitive_Handler* TModule_QGPrimitiveList::GetRegistry() const { return Registry.get(); }

const TQuarVixModuleClass* TModuleFactory_QGPrimitiveList::GetModuleClass() const
{
    return ModuleClassOf<TModule_QGPrimitiveList>();
}

void TModuleFactory_QGPrimitiveList::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TModule_QGPrimitiveList*>(Module);
    if (!M)
        return;
    M->Frame = new TModulePrimitiveListFrame(nullptr, M);
    RegisterFrame(Handler, M->Frame, "qg_primitivelist");
    M->ContentFrame = new TQGPrimitives_ContentFrame(nullptr, M);
    Handler.ContentFrameHandler.AddFrame(M->ContentFrame, M->ModuleName);
}

void TModuleFactory_QGPrimitiveList::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TModule_QGPrimitiveList*>(Module);
    if (!M)
        return;
    // Frame is read when the event fires, so events may be registered before the frames exist.
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("qg_primitivelist_updatecurrentitem",
                                                              [M] {
                                                                  if (M->Frame)
                                                                      M->Frame->UpdateCurrentItem();
                                                              }),
                         "qg_primitivelist");
}

void RegisterPrimitiveListModuleFactory()
{
    if (!TModuleFactoryRegistrator::FindFactory("qg_primitivelist"))
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_QGPrimitiveList>());
}
