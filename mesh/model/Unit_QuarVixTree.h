#pragma once
// The least form of the module tree that the parts tree talks to: a tree
// entry knows the handler that shows it, and the handler removes an entry's
// node from the view. The module tree view of the window completes both; the
// parts tree itself never draws.
#include "foundation/containers/Unit_Object.h"

class TQuarVixTreeHandler;

class TQuarVixTreeEntry : public TObject {
public:
    explicit TQuarVixTreeEntry(TQuarVixTreeHandler* AHandler) : Handler(AHandler) {}
    TQuarVixTreeEntry(const TQuarVixTreeEntry&) = delete;
    TQuarVixTreeEntry& operator=(const TQuarVixTreeEntry&) = delete;
    TQuarVixTreeHandler* GetHandler() const { return Handler; }

private:
    TQuarVixTreeHandler* Handler; // not owned
};

class TQuarVixTreeHandler : public TObject {
public:
    // Removes the entry's node from the tree view and frees the entry.
    virtual void RemoveEntry(TQuarVixTreeEntry* Entry) = 0;
};

// The parts section of the module tree view, told by a scene about its
// changes.
class IQGM_QuarVixTreeMeshInterface {
public:
    virtual ~IQGM_QuarVixTreeMeshInterface() = default;
    // After structural changes (parts or groups added, removed, moved).
    virtual void TreeChanged() = 0;
    // The scene lets go of its listener.
    virtual void Detach() = 0;
    // After the selection changed.
    virtual void SelectionChanged() = 0;
};
