#pragma once
// How the part modules (repair, analysis, measurement, testing) work on the
// current part of the default module, and how the default module tells
// them that the current part or its current option changed.

#include <cstdint>

class TModuleOption;
class TModuleOptionHandler;
class TModuleOptionMeshContainer;
class TQGM_MeshTree;
class TQuarVixTreeOptionEntry;

class IBauteilModuleInterface {
public:
    virtual ~IBauteilModuleInterface() = default;
    // The option of the current part that is current; nullptr when none.
    virtual TModuleOption* GetCurrentPartOption() = 0;
    virtual TQGM_MeshTree* GetCurrentMeshTree() = 0;
    // Tells every child module that is a part sub-module.
    virtual void NotifyPartSubModules() = 0;
    // Removes the current option from the current part.
    virtual void DeleteCurrentPartOption() = 0;
    virtual void SetCurrentPartOption(int32_t OptionId) = 0;
    // The current scene tells its listener of a structural change.
    virtual void RefreshMeshTree() = 0;
    // One entry for the current part: its UUID, mesh and matrix.
    virtual void AddCurrentPartToOptionContainer(TModuleOptionMeshContainer* Container) = 0;
    // The current part's option list (made on first use); nullptr without a
    // current part.
    virtual TModuleOptionHandler* GetCurrentPartOptions() = 0;
    // Brings the option entries under the current part's tree entry up to
    // date.
    virtual void UpdateCurrentPartTreeEntry() = 0;
    virtual void FocusCurrentPartTreeEntry() = 0;
    // The entry under the current part's tree entry that shows the option.
    virtual TQuarVixTreeOptionEntry* FindCurrentPartOptionTreeEntry(TModuleOption* Option) = 0;
};

// Implemented by the part sub-modules: the current part or its current
// option changed.
class IBauteilSubModuleInterface {
public:
    virtual ~IBauteilSubModuleInterface() = default;
    virtual void CurrentPartChanged() = 0;
};
