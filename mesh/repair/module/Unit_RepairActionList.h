#pragma once
// Repair scripts: ordered lists of repair actions run as a whole on the
// current repair object, and the handler of all scripts of a run (the two
// built-in ones first). A script is stored as a ".repair" file: an XML
// document of elements only, root "repairlist" (any root name is read),
// then "name" and one "repair" element per action.
//
// Reading is strict about what it uses and lenient about the rest: elements
// of other names and unknown action ids are skipped, while a missing or
// malformed value of a known option fails the whole read. Saving replaces
// the old file only once the new one is completely written.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "mesh/repair/module/Unit_RepairAction.h"

class TXMLNode;
class TProgressHandler;

class TRepairActionList : public TObject {
public:
    // Files beyond this are refused before reading ("repair script file
    // too large"); a script of this size would hold millions of actions.
    static constexpr int64_t MaxFileSize = 16 * 1024 * 1024;

    TRepairActionList() = default;
    TRepairActionList(const TRepairActionList&) = delete;
    TRepairActionList& operator=(const TRepairActionList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(Actions.size()); }
    // nil outside 0 .. Count - 1.
    TRepairAction* GetAction(int32_t Index) const;
    // Appends for a negative index or one not below Count.
    void Insert(std::unique_ptr<TRepairAction> Action, int32_t Index);
    void Delete(int32_t Index);
    // Moves the action at Source so that it ends up before the action that
    // was at Target.
    void Move(int32_t Target, int32_t Source);
    void Clear();
    // Name as it is for a file script, its language text for a built-in.
    std::string GetDisplayName() const;
    bool IsBuiltIn() const { return FileName.empty(); }

    void Execute(TProgressHandler* Progress);

    void LoadFromXML(const TXMLNode& Root);
    void SaveToXML(TXMLNode& Root) const;
    // FileName is set before reading, so it is set when reading fails too.
    void LoadFromFile(const std::string& AFileName);
    void SaveToFile(const std::string& AFileName, bool KeepFileName);

    std::string Name;
    std::string FileName;
    std::vector<std::unique_ptr<TRepairAction>> Actions;

private:
    void Renumber();
};

class TRepairActionHandler : public TObject {
public:
    TRepairActionHandler() = default;
    TRepairActionHandler(const TRepairActionHandler&) = delete;
    TRepairActionHandler& operator=(const TRepairActionHandler&) = delete;

    int32_t Count() const { return static_cast<int32_t>(Lists.size()); }
    TRepairActionList* GetList(int32_t Index) const;
    TRepairActionList* AddList(bool MakeCurrent);
    void SetCurrentIndex(int32_t Index);
    void DeleteList(int32_t Index);
    void RemoveCurrentFileScript();
    // "Default repair" and "Simple repair".
    void CreateDefaultScripts();
    // Every "*.repair" of the folder "repairscripts" of the application
    // data folder (created when missing); files that fail are dropped.
    void LoadScriptsFromFolder();
    TRepairActionList* GetCurrent() const { return Current; }

    std::vector<std::unique_ptr<TRepairActionList>> Lists;

private:
    void CurrentToFirstWhenNone();
    TRepairActionList* Current = nullptr;
};
