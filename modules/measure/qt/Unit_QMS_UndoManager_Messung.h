#pragma once
// Undoing the creation of a measurement: the state remembers the parts tree,
// the part's option set and the measurement by uuid, so it still finds them
// (or knows they are gone) whatever happened in between.

#include <string>

#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_UUIDGenerator.h"

class TModuleEventHandler;
class TModuleOption;

class TQMS_UndoManagerState_Messung_CreateOption : public TQMS_UndoManagerState {
public:
    // Events nullptr: the global bus.
    TQMS_UndoManagerState_Messung_CreateOption(TQMS_UndoManager* AManager, const TUUID& ATreeUUID,
                                               const TModuleOption& Option, TModuleEventHandler* AEvents = nullptr);

    std::string GetCaption() override;
    std::string GetModuleName() override { return "messung"; }
    bool CanRedo() override { return false; }
    // Makes the measurement current and has the module delete it (which a
    // test that uses it refuses); without tree, option set or measurement
    // only the part's focus is restored.
    void Undo() override;

    TUUID TreeUUID;
    TUUID HandlerUUID;
    TUUID OptionUUID;

private:
    TModuleEventHandler* Events;
};
