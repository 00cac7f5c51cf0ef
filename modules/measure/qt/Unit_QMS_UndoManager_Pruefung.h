#pragma once
// Takes back the creation of a test definition. Everything is named by uuid
// (the mesh tree, the part's option list, the definition), so the state
// stays valid while parts and trees are loaded, moved or replaced; when what
// it names is gone, undoing only drops the current option and refocuses.
#include <string>

#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_UUIDGenerator.h"

class TModuleEventHandler;
class TModuleOption;

class TQMS_UndoManagerState_Pruefung_CreateOption : public TQMS_UndoManagerState {
public:
    // Events nullptr: the global bus.
    TQMS_UndoManagerState_Pruefung_CreateOption(TQMS_UndoManager* AManager, const TModuleOption& Option,
                                                const TUUID& AMeshTreeUUID, TModuleEventHandler* AEvents = nullptr);
    // A removed definition is not made again.
    bool CanRedo() override { return false; }
    void Undo() override;
    std::string GetCaption() override;
    std::string GetModuleName() override { return "pruefung"; }

    TUUID MeshTreeUUID;
    TUUID OptionListUUID;
    TUUID OptionUUID;

private:
    TModuleEventHandler* Events;
};
