/*
 * Builds the view direction buttons of a module's toolbar and keeps their pressed state in step
 * with the view. One constant table drives both halves: AddOrientationBar creates a check button
 * for each row, and UpdateOrientationBar finds the buttons again by the same names. When GetBar
 * gives no bar for the module, the update returns without effect.
 */
#include "modules/system/Unit_QMS_OrientationBar.h"

#include <iterator>

#include "foundation/math/Unit_ViewPort.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"

namespace {

const TOrientationButton cOrientations[] = {{"orientation_iso", 7, "TOOLBARHINT_ORIENTATION_ISO"},
                                            {"orientation_top", 1, "TOOLBARHINT_ORIENTATION_TOP"},
                                            {"orientation_bottom", 2, "TOOLBARHINT_ORIENTATION_BOTTOM"},
                                            {"orientation_left", 3, "TOOLBARHINT_ORIENTATION_LEFT"},
                                            {"orientation_right", 4, "TOOLBARHINT_ORIENTATION_RIGHT"},
                                            {"orientation_front", 5, "TOOLBARHINT_ORIENTATION_FRONT"},
                                            {"orientation_back", 6, "TOOLBARHINT_ORIENTATION_BACK"}};

} // namespace

const TOrientationButton* OrientationButtonsBegin() { return std::begin(cOrientations); }
const TOrientationButton* OrientationButtonsEnd() { return std::end(cOrientations); }

TModuleToolbarHandlerBar* AddOrientationBar(TModuleToolbarHandler& Toolbar, const std::string& ModuleName)
{
    TModuleToolbarHandlerBar* View = Toolbar.AddBar("orientation", "TOOLBARHINT_VIEW", 1, ModuleName);
    for (const TOrientationButton& O : cOrientations)
        View->AddCheckButton(O.Name, O.Name, 1, O.Hint, true, nullptr);
    return View;
}

void UpdateOrientationBar(TModuleToolbarHandler& Toolbar, const std::string& ModuleName, const TViewPort* ViewPort)
{
    TModuleToolbarHandlerBar* View = Toolbar.GetBar("orientation", ModuleName);
    if (!View)
        return;
    // Each button found is set on every call, not just the newly chosen one, so the button pressed
    // before comes up again. Orientation 7 presses orientation_iso; a value that no row holds
    // leaves them all up.
    for (const TOrientationButton& O : cOrientations)
        if (TModuleToolbarHandlerEntry* E = View->FindEntry(O.Name))
            E->SetDown(ViewPort && static_cast<int32_t>(ViewPort->GetOrientation()) == O.Orientation);
}
