#pragma once
// The slice views of the program: each a slice tree with the state of the
// 2D view that shows it (pan, zoom, the height shown) and the parameter it
// belongs to (all zero for the default view). The handler finds views by
// the id of their tree, keeps them in project files as "slicetree"
// elements and carries slices and groups between views when they are
// dragged in the module tree. One global handler; main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_IntObjectMap.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "slice/model/Unit_QGS_SliceTree.h"

class TQGS_SliceTreeHandler;
class TQGS_SliceTreeHandlerEntry;
class TQGS_SliceManager;
class TXMLNode;

// How a slice view talks to the module-tree section that shows it. The
// section implements it; the view holds it without owning it.
class IQGS_QuarVixTreeSliceInterface {
public:
    virtual ~IQGS_QuarVixTreeSliceInterface() = default;
    // Rebuilds the section's entries from the view's root group.
    virtual void RebuildTreeEntries() = 0;
    virtual void AttachViewEntry(TQGS_SliceTreeHandlerEntry* Entry) = 0;
    // Forgets the view; the view's TreeInterface becomes nil.
    virtual void DetachViewEntry() = 0;
    virtual int32_t GetTreeID() = 0;
    virtual void UpdateSelectionFromNodes() = 0;
    virtual void SelectSliceNode(int32_t SliceID) = 0;
    virtual void SelectGroupNode(int32_t GroupID) = 0;
    virtual void FocusSliceNode(int32_t SliceID) = 0;
    virtual void FocusGroupNode(int32_t GroupID) = 0;
    // The tree view's selection mirrors the slices' flags.
    virtual void SelectFromSlices() = 0;
};

class TQGS_SliceTreeHandlerEntry : public TObject {
public:
    // Owns ATree.
    TQGS_SliceTreeHandlerEntry(TQGS_SliceTreeHandler* AHandler, std::unique_ptr<TQGS_SliceTree> ATree);
    // The tree from the element, then "paramuuid" (optional), "movevector",
    // "scale" (below 1e-5 gives 2) and "currentz", all three required.
    static std::unique_ptr<TQGS_SliceTreeHandlerEntry> CreateFromXML(TQGS_SliceTreeHandler* AHandler,
                                                                     TQGS_SliceManager& Manager,
                                                                     const TXMLNode& Node);
    // Detaches the tree interface and frees the tree; a failure of either is
    // written to the warning log and the rest is freed.
    ~TQGS_SliceTreeHandlerEntry() override;
    TQGS_SliceTreeHandlerEntry(const TQGS_SliceTreeHandlerEntry&) = delete;
    TQGS_SliceTreeHandlerEntry& operator=(const TQGS_SliceTreeHandlerEntry&) = delete;

    void SaveToXML(TXMLNode& Node) const;
    void ReleaseTreeInterface();
    void RebuildTreeEntries();
    int32_t GetTreeID() const { return Tree->ID; }
    TQGS_SliceTreeGroup* GetCurrentGroup() const;
    TQGS_SliceTreeSlice* GetCurrentSlice() const;
    void SetCurrentID(int32_t AID);
    void SetCurrentZ(float Z) { CurrentZ = Z; }
    // Pixels of a view area ViewHeight pixels high to view mm and back.
    void ScreenToView(int32_t ViewHeight, int32_t X, int32_t Y, TVector3f& V) const;
    void ViewToScreen(int32_t ViewHeight, float X, float Y, int32_t& SX, int32_t& SY) const;

    std::unique_ptr<TQGS_SliceTree> Tree;
    IQGS_QuarVixTreeSliceInterface* TreeInterface = nullptr;
    TQGS_SliceTreeHandler* Handler;
    int32_t CurrentID = 0;
    std::unique_ptr<TUUID> ParamUUID;
    TVector3f MoveVector{50.0f, 20.0f, 0.0f};
    float Scale = 1.0f;
    float CurrentZ = 0.0f;
};

class TQGS_SliceTreeHandler : public TObject {
public:
    // One default view.
    TQGS_SliceTreeHandler();
    ~TQGS_SliceTreeHandler() override;
    TQGS_SliceTreeHandler(const TQGS_SliceTreeHandler&) = delete;
    TQGS_SliceTreeHandler& operator=(const TQGS_SliceTreeHandler&) = delete;

    // Frees every view and adds one default view.
    void Reset();
    // A view of a new empty tree; the UUID copied in when given.
    TQGS_SliceTreeHandlerEntry* AddEntry(const TUUID* AParamUUID);
    int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
    TQGS_SliceTreeHandlerEntry* GetEntry(int32_t I) const { return Entries.at(static_cast<size_t>(I)).get(); }
    TQGS_SliceTreeHandlerEntry* GetEntryByID(int32_t TreeID) const;
    TQGS_SliceTreeHandlerEntry* GetDefaultEntry() const;
    TQGS_SliceTree* GetDefaultTree() const;
    TQGS_SliceTreeHandlerEntry* FindEntryByUUID(const TUUID& AUUID) const;
    TQGS_SliceTreeHandlerEntry* FindEntryByGroupID(int32_t GroupID) const;

    // One view per "slicetree" child; a default view is added when none
    // loaded has the all-zero UUID. On any failure the handler resets to
    // one default view and the exception passes on.
    void LoadFromXML(const TXMLNode& Node, TQGS_SliceManager& Manager);
    // One "slicetree" child per view whose root holds a slice or a group.
    void SaveToXML(TXMLNode& Node) const;

    void DropSlice(int32_t TargetGroupID, int32_t SliceID, int32_t SourceTreeID);
    void DropGroup(int32_t TargetGroupID, int32_t GroupID, int32_t SourceTreeID);

    std::vector<std::unique_ptr<TQGS_SliceTreeHandlerEntry>> Entries;
    mutable TIntObjectMap EntryMap; // tree id -> view, not owning

private:
    void Enter(std::unique_ptr<TQGS_SliceTreeHandlerEntry> Entry);
    void ClearEntries();
};

// The process's handler: made on first use, freed by FreeGlobalSliceTreeHandler
// (the slice commander does at its end, before the slice manager goes).
TQGS_SliceTreeHandler* GlobalSliceTreeHandler();
void FreeGlobalSliceTreeHandler();
