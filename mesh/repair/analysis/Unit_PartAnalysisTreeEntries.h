#pragma once
// The project-tree entries of an analysis option (under its part) and of
// each of its analyses, and the undo state that takes back the creation of
// an analysis option.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "modules/system/Unit_QMS_ModuleTree.h"

class TModuleOption_PartAnalysis;
class TModuleOption;
class TModuleEventHandler;
class TQuarVixTreeEntry_PartAnalysisResult;

// The width of the close icon at the right end of an entry.
inline constexpr int32_t cPartAnalysisCloseIconWidth = 18;

class TQuarVixTreeOptionEntry_PartAnalysis : public TQuarVixTreeOptionEntry {
public:
    TQuarVixTreeOptionEntry_PartAnalysis(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                         TModuleOption* AOption);

    TModuleOption_PartAnalysis* GetAnalysisOption() const;
    void Paint(TQuarVixTreePainter& Painter) override;
    void Refresh() override { UpdateChildren(); }
    void Rebuild() override { UpdateChildren(); }
    // In the close icon: "partanalysis_deleteanalyse".
    void DoubleClick(int32_t X, int32_t Y) override;
    // The part becomes current, the module opens on this option and its
    // first analysis.
    void Focused() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void GetHint(int32_t X, std::string& Text) override;
    // One child per analysis of the option, in the analyzer's order.
    void UpdateChildren();
    TQuarVixTreeEntry_PartAnalysisResult* FindResultEntry(int32_t AnalysisID) const;
    // Selects the result's entry without acting on it.
    void SelectResultEntry(int32_t AnalysisID);
    // Focuses it as a click does (the module opens on the result) and
    // scrolls it into view.
    void RevealResultEntry(int32_t AnalysisID);
};

class TQuarVixTreeEntry_PartAnalysisResult : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreeEntry_PartAnalysisResult(TQuarVixModuleTreeHandler* AHandler,
                                         TQuarVixTreeOptionEntry_PartAnalysis* AOptionEntry, int32_t AAnalysisID,
                                         int32_t ATypeID);

    int32_t GetSortOrder() const override { return TypeID; }
    void Paint(TQuarVixTreePainter& Painter) override;
    bool Represents(intptr_t Key) const override { return Key == AnalysisID; }
    // In the close icon: "partanalysis_deleteanalysresult" with the ID.
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;

    TQuarVixTreeOptionEntry_PartAnalysis* OptionEntry;
    int32_t AnalysisID;
    int32_t TypeID;
};

// The option entries of type 9 in the parts section (once).
void RegisterPartAnalysisTreeEntries();

// The events an entry fires: those of its parts section, else the global bus.
TModuleEventHandler* PartAnalysisEntryEvents(const TQuarVixModuleTreeEntry* Entry);

class TQMS_UndoManagerState_PartAnalysis_CreateOption : public TQMS_UndoManagerState {
public:
    TQMS_UndoManagerState_PartAnalysis_CreateOption(TQMS_UndoManager* AManager, const TUUID& ATreeUUID,
                                                    const TModuleOption& Option, TModuleEventHandler* AEvents);
    bool CanRedo() override { return false; }
    // Removes the option when tree, part and option are still there.
    void Undo() override;
    std::string GetCaption() override;
    std::string GetModuleName() override { return "partanalysis"; }

    TUUID TreeUUID;
    TUUID PartUUID;
    TUUID OptionUUID;

private:
    TModuleEventHandler* Events;
};
