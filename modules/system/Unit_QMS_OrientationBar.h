#pragma once

// The "orientation" bar every part-centred module shows: one check button
// per view direction, the button named after the orientation it selects.

#include <cstdint>
#include <string>

class TModuleToolbarHandler;
class TModuleToolbarHandlerBar;
class TViewPort;

struct TOrientationButton {
    const char* Name;
    int32_t Orientation; // as TViewPort::GetOrientation gives it
    const char* Hint;
};

// The seven buttons in bar order, iso first.
const TOrientationButton* OrientationButtonsBegin();
const TOrientationButton* OrientationButtonsEnd();

TModuleToolbarHandlerBar* AddOrientationBar(TModuleToolbarHandler& Toolbar, const std::string& ModuleName);
// The button of the view's orientation down, every other up (all up
// without a view).
void UpdateOrientationBar(TModuleToolbarHandler& Toolbar, const std::string& ModuleName, const TViewPort* ViewPort);
