#pragma once
// The sender of "setactivecontrol" that names the control to focus; any
// other sender (or none) means the 3D view.

#include "foundation/containers/Unit_ModuleEventHandler.h"

class TControlSender : public TObject {
public:
    explicit TControlSender(TControl* AControl) : Control(AControl) {}
    TControl* Control;
};
