#pragma once
// Machine engines: what a kind of machine lets the default module do with
// the scene (feature switches, zoom boxes, the default tool, the part
// import brackets, its share of a project, the scene snap-ins it draws),
// kept in order by the global engine handler. The built-in engine allows
// everything and imports parts through a tree of its own that EndPartImport
// moves into the first scene of its tree handler.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TFileImportEntry;
class TModuleEventHandler;
class TOGLscreen;
class TPartImportGroupingList;
class TProgressHandler;
class TQGM_MeshManagerEntry;
class TQGM_MeshTree;
class TQGM_MeshTreeHandler;
class TQGM_MeshTreeMesh;
class TQMS_ModuleSnapInHandler;
class TQuarVixModule_Virtual;
class TSnapIn_Background_Gradient;
class TSnapIn_Logo;
class TSnapIn_Platform;
class TXMLNode;

// Feature numbers of SupportsFeature.
inline constexpr int32_t cEngineFeaturePartCommands = 0;
inline constexpr int32_t cEngineFeatureBoolean = 1;
inline constexpr int32_t cEngineFeatureDuplicateDialog = 2;
inline constexpr int32_t cEngineFeatureFreeVerticalMoves = 3;
inline constexpr int32_t cEngineFeatureVolumeCut = 4;

// The side frame shown when the default tool is active again.
inline constexpr char cDefaultExtrasFrameName[] = "default_extras";

class TQuarvixEngine : public TObject {
public:
    virtual std::string GetName() const = 0;
    virtual int32_t GetEngineType() const { return 0; }
    virtual bool SupportsFeature(int32_t /*Feature*/) const { return false; }
    // Ends the active tool of a module's view.
    virtual void ActivateDefaultTool(TQMS_ModuleSnapInHandler* /*Handler*/) {}
    // The box to zoom to for a kind; zeros for kinds the engine does not
    // know.
    virtual TOutbox GetZoomBox(TQGM_MeshTree* /*Tree*/, int32_t /*Kind*/) const { return TOutbox{}; }
    virtual void Idle() {}
    // Called after the user-interface language changed.
    virtual void LanguageChanged() {}

    // The scenes the engine works on (not owned).
    virtual void SetTreeHandler(TQGM_MeshTreeHandler* Handler) { FTreeHandler = Handler; }
    TQGM_MeshTreeHandler* GetTreeHandler() const { return FTreeHandler; }
    // The engine's share of a project, under the project's "engines"
    // element (nullptr when the project has none). Nothing in the base.
    virtual void SaveToProject(TObject* /*Project*/, TXMLNode* /*Element*/) {}
    virtual void LoadFromProject(TObject* /*Project*/, TXMLNode* /*Element*/) {}
    // A project was loaded or cleared.
    virtual void ProjectChanged() {}
    virtual bool HasUnsavedChanges() const { return false; }
    // A part was copied (both parts-tree ids).
    virtual void PartCopied(int32_t /*SourceId*/, int32_t /*CopyId*/) {}

    // The scene snap-ins of a module's view: made for the module's snap-in
    // handler and screen, and given to the handler of the module that
    // becomes active again. Nothing in the base.
    virtual void SetupSnapIns(TQMS_ModuleSnapInHandler* /*Handler*/, TOGLscreen* /*Screen*/) {}
    virtual void AttachSnapIns(TQMS_ModuleSnapInHandler* /*Handler*/) {}
    // The snap-ins to draw; nullptr for a role the engine does not fill.
    virtual TSnapIn_Background_Gradient* GetBackgroundSnapIn() const { return nullptr; }
    virtual TSnapIn_Platform* GetPlatformSnapIn() const { return nullptr; }
    virtual TSnapIn_Logo* GetLogoSnapIn() const { return nullptr; }

    // Import brackets: parts added between BeginPartImport and EndPartImport
    // reach the scene together when the import ends.
    virtual void BeginPartImport() {}
    virtual TQGM_MeshTreeMesh* AddImportedPart(TQuarVixModule_Virtual* /*Module*/, TQGM_MeshManagerEntry* /*Entry*/,
                                               TProgressHandler* /*Progress*/,
                                               const TFileImportEntry* /*ImportEntry*/,
                                               const std::string& /*PartName*/)
    {
        return nullptr;
    }
    virtual int32_t EndPartImport(TQuarVixModule_Virtual* /*Module*/) { return 0; }

    // Where the engine fires events that reach no module (nullptr: the
    // global bus).
    TModuleEventHandler* EventHandler = nullptr;

protected:
    TModuleEventHandler* GetEvents() const;

private:
    TQGM_MeshTreeHandler* FTreeHandler = nullptr;
};

class TQuarvixEngineBuiltIn : public TQuarvixEngine {
public:
    TQuarvixEngineBuiltIn();
    ~TQuarvixEngineBuiltIn() override;

    std::string GetName() const override { return "default"; }
    bool SupportsFeature(int32_t Feature) const override;
    // Releases the handler's current snap-in (deactivated, no longer
    // current; the handler keeps it for a later activation) and queues
    // "showframe" with "default_extras".
    void ActivateDefaultTool(TQMS_ModuleSnapInHandler* Handler) override;
    // 0 the visible parts, 1 the visible marked parts, 2 the origin to the
    // platform size, 3 the visible parts widened to hold the platform box.
    TOutbox GetZoomBox(TQGM_MeshTree* Tree, int32_t Kind) const override;

    // Makes the gradient background on the screen, the platform (of
    // PlatformSize, in the colour "platform") and the logo snap-in, freeing
    // those made before, and attaches them to the handler.
    void SetupSnapIns(TQMS_ModuleSnapInHandler* Handler, TOGLscreen* Screen) override;
    // The snap-ins (made without a screen when there are none yet) now
    // serve that handler.
    void AttachSnapIns(TQMS_ModuleSnapInHandler* Handler) override;
    TQMS_ModuleSnapInHandler* GetAttachedSnapInHandler() const { return FSnapInHandler; }
    // Frees the snap-ins and their GL objects: call it while the view's
    // context is current (before the view goes).
    void ReleaseSnapIns();
    TSnapIn_Background_Gradient* GetBackgroundSnapIn() const override { return FBackground.get(); }
    TSnapIn_Platform* GetPlatformSnapIn() const override { return FPlatform.get(); }
    // Only once it holds an image: without one the module draws its own
    // badge in the logo's place.
    TSnapIn_Logo* GetLogoSnapIn() const override;
    // The logo's image (RGBA rows from the top); false when there is no
    // logo snap-in yet or the image cannot be uploaded.
    bool SetLogoImage(int32_t Width, int32_t Height, const uint8_t* RGBA, size_t ByteCount);

    // Sets the importing flag and empties the import tree.
    void BeginPartImport() override;
    // One part into the import tree's root group: in the import entry's
    // colour when it gives one, else the colour "part_defaultcolor%d" with
    // (parts in the import tree mod 7) + 1; with the entry's placement and,
    // for a single copy, its UUID. Answers that import-tree part (freed when
    // the import ends). Outside the brackets the import ends at once with
    // EndPartImport (Module) and the part in the scene is answered.
    TQGM_MeshTreeMesh* AddImportedPart(TQuarVixModule_Virtual* Module, TQGM_MeshManagerEntry* Entry,
                                       TProgressHandler* Progress, const TFileImportEntry* ImportEntry,
                                       const std::string& PartName) override;
    // Moves every imported part into the tree handler's first scene (the
    // group the import grouping gives for its key, else the root group) and
    // marks it; tells the scene's listener of the structure and selection
    // change, fires "showinformation" and "dorender", updates the module's
    // depth range, lets the module (when it implements
    // IDefaultModuleEngineInterface) update part state, part information
    // and zoom to the marked parts, and clears the importing flag. No undo
    // state. Without a tree handler the global one is used; without any
    // scene the imported parts are dropped. Answers the number moved.
    int32_t EndPartImport(TQuarVixModule_Virtual* Module) override;

    // The grouping of the running import: made on first use on the first
    // scene of the tree handler, freed when the import ends. nullptr when
    // there is no scene.
    TPartImportGroupingList* GetImportGrouping();
    // The grouping key of an imported part (a part of the import tree).
    void SetImportGroupKey(const TQGM_MeshTreeMesh* ImportPart, int32_t Key);

    bool IsImporting() const { return FImporting; }
    TQGM_MeshTree* GetImportTree() const { return FImportTree.get(); }

    // Platform size (x, y, z).
    TVector3f PlatformSize{200.0f, 200.0f, 200.0f};
    // Colour of a colour name (the colour manager's); black without one.
    std::function<uint32_t(const std::string&)> ColorOf;

private:
    TQGM_MeshTree* GetTargetTree() const;

    bool FImporting = false;
    std::unique_ptr<TQGM_MeshTree> FImportTree;
    std::unique_ptr<TPartImportGroupingList> FGrouping;
    // Import-tree part id to grouping key.
    std::map<int32_t, int32_t> FGroupKeys;
    TQMS_ModuleSnapInHandler* FSnapInHandler = nullptr;
    std::unique_ptr<TSnapIn_Background_Gradient> FBackground;
    std::unique_ptr<TSnapIn_Platform> FPlatform;
    std::unique_ptr<TSnapIn_Logo> FLogo;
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
