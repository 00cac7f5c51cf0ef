#pragma once
// Takes back the creation of a part's repair option. The option is found
// again by the UUIDs of its tree, part and itself, so an undo after the part
// went away only leaves the current option and the focus reset.
#include <string>

#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_UUIDGenerator.h"

class TModuleOption;
class TModuleEventHandler;

class TQMS_UndoManagerState_MeshRepair_CreateOption : public TQMS_UndoManagerState {
public:
    TQMS_UndoManagerState_MeshRepair_CreateOption(TQMS_UndoManager* AManager, const TUUID& ATreeUUID,
                                                  const TModuleOption& Option, TModuleEventHandler* AEvents);
    bool CanRedo() override { return false; }
    void Undo() override;
    std::string GetCaption() override;
    std::string GetModuleName() override { return "meshrepair"; }

    TUUID TreeUUID;
    TUUID PartUUID;
    TUUID OptionUUID;

private:
    TModuleEventHandler* Events;
};
