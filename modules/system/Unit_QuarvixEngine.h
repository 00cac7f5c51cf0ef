#pragma once
// Machine engines: what a kind of machine lets the default module do with
// the scene (feature switches, zoom boxes, the default tool, the part
// import brackets), kept in order by the global engine handler. The
// built-in engine allows everything and imports parts through a tree of its
// own that EndPartImport moves into the scene's tree.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TMMatrix;
class TQGM_MeshManagerEntry;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TQMS_ModuleSnapInHandler;

// Feature numbers of SupportsFeature.
inline constexpr int32_t cEngineFeaturePartCommands = 0;
inline constexpr int32_t cEngineFeatureBoolean = 1;
inline constexpr int32_t cEngineFeatureDuplicateDialog = 2;
inline constexpr int32_t cEngineFeatureFreeVerticalMoves = 3;
inline constexpr int32_t cEngineFeatureVolumeCut = 4;

class TQuarvixEngine : public TObject {
public:
    virtual std::string GetName() const = 0;
    virtual int32_t GetEngineType() const { return 0; }
    virtual bool SupportsFeature(int32_t /*Feature*/) const { return false; }
    virtual void ActivateDefaultTool(TQMS_ModuleSnapInHandler* /*Handler*/) {}
    // The box to zoom to for a kind; zeros for kinds the engine does not
    // know.
    virtual TOutbox GetZoomBox(TQGM_MeshTree* /*Tree*/, int32_t /*Kind*/) const { return TOutbox{}; }
    virtual void Idle() {}
    // Called after the user-interface language changed.
    virtual void LanguageChanged() {}
    virtual void ProjectChanged() {}
    virtual bool HasUnsavedChanges() const { return false; }
    virtual void PartCopied(int32_t /*SourceId*/, int32_t /*CopyId*/) {}
    virtual void BeginPartImport() {}
    virtual TQGM_MeshTreeMesh* AddImportedPart(TQGM_MeshManagerEntry* /*Entry*/, const std::string& /*Name*/,
                                               const uint32_t* /*EntryColor*/, const TMMatrix* /*Placement*/)
    {
        return nullptr;
    }
    virtual int32_t EndPartImport(TQGM_MeshTree* /*Target*/) { return 0; }
};

class TQuarvixEngineBuiltIn : public TQuarvixEngine {
public:
    TQuarvixEngineBuiltIn();
    ~TQuarvixEngineBuiltIn() override;

    std::string GetName() const override { return "default"; }
    bool SupportsFeature(int32_t Feature) const override;
    // Frees the module's current snap-in.
    void ActivateDefaultTool(TQMS_ModuleSnapInHandler* Handler) override;
    // 0 the visible parts, 1 the visible marked parts, 2 the origin to the
    // platform size, 3 the visible parts widened to hold the platform box.
    TOutbox GetZoomBox(TQGM_MeshTree* Tree, int32_t Kind) const override;

    // Sets the importing flag and empties the import tree.
    void BeginPartImport() override;
    // One part into the import tree's root group: in the entry's colour
    // when given, else the colour "part_defaultcolor%d" with (parts in the
    // import tree mod 7) + 1, and the placement. Outside the brackets the
    // import ends at once (into the last EndPartImport target).
    TQGM_MeshTreeMesh* AddImportedPart(TQGM_MeshManagerEntry* Entry, const std::string& Name,
                                       const uint32_t* EntryColor, const TMMatrix* Placement) override;
    // Moves every imported part into Target's root group, marks each and
    // clears the flag; answers the number moved.
    int32_t EndPartImport(TQGM_MeshTree* Target) override;

    bool IsImporting() const { return FImporting; }
    TQGM_MeshTree* GetImportTree() const { return FImportTree.get(); }

    // Platform size (x, y, z).
    TVector3f PlatformSize{200.0f, 200.0f, 200.0f};
    // Colour of a colour name (the colour manager's); black without one.
    std::function<uint32_t(const std::string&)> ColorOf;

private:
    bool FImporting = false;
    std::unique_ptr<TQGM_MeshTree> FImportTree;
    TQGM_MeshTree* FLastTarget = nullptr;
};

class TQuarvixEngineHandler : public TObject {
public:
    // Takes the engine over.
    TQuarvixEngine* RegisterEngine(std::unique_ptr<TQuarvixEngine> Engine);
    int32_t GetEngineCount() const { return static_cast<int32_t>(FEngines.size()); }
    TQuarvixEngine* GetEngine(int32_t Index) const;
    // nullptr when none has the name.
    TQuarvixEngine* FindEngine(const std::string& Name) const;
    TQuarvixEngine* GetFirstEngineOfType(int32_t Type) const;

private:
    std::vector<std::unique_ptr<TQuarvixEngine>> FEngines;
};

// The program's engine handler, with the built-in engine registered.
TQuarvixEngineHandler& GlobalQuarvixEngineHandler();
