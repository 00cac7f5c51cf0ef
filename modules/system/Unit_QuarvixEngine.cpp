/*
 * Runs part imports, zoom boxes and view snap-ins for the built-in machine engine, and keeps the
 * list of engines. Imported parts wait in a private tree until EndPartImport copies them into the
 * target scene, whose listeners are then told once for the whole import. GetTargetTree chooses the
 * scene both for the grouping and for the move. The snap-ins are made and freed as one set, while
 * the handler they serve can change.
 */
#include "modules/system/Unit_QuarvixEngine.h"

#include <algorithm>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_PartImport_GroupingList.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/system/Unit_Engine_Default.h"
#include "modules/system/Unit_QMS_ModuleSnapIn.h"
#include "modules/system/Unit_QMS_PlatformSnapIn.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

TModuleEventHandler* TQuarvixEngine::GetEvents() const
{
    return EventHandler != nullptr ? EventHandler : GlobalModuleEventHandler();
}

TQuarvixEngineBuiltIn::TQuarvixEngineBuiltIn() : FImportTree(std::make_unique<TQGM_MeshTree>()) {}

TQuarvixEngineBuiltIn::~TQuarvixEngineBuiltIn()
{
    // The grouping refers to a scene; the snap-ins go before the import tree.
    FGrouping.reset();
    ReleaseSnapIns();
}

bool TQuarvixEngineBuiltIn::SupportsFeature(int32_t) const { return true; }

void TQuarvixEngineBuiltIn::ActivateDefaultTool(TQMS_ModuleSnapInHandler* Handler)
{
    // Releasing (not freeing) keeps the module's tools registered, so that a
    // tool ended here can be activated again by its name.
    if (Handler != nullptr)
        Handler->ReleaseCurrentSnapIn();
    GetEvents()->QueueStringValueEvent(EventShowFrame, cDefaultExtrasFrameName);
}

TOutbox TQuarvixEngineBuiltIn::GetZoomBox(TQGM_MeshTree* Tree, int32_t Kind) const
{
    TOutbox box{};
    switch (Kind) {
    case 0:
        if (Tree != nullptr)
            box = Tree->GetBoundingBox(false, true);
        break;
    case 1:
        if (Tree != nullptr)
            box = Tree->GetBoundingBox(true, true);
        break;
    case 2:
        box.Max = {PlatformSize.x, PlatformSize.y, PlatformSize.z, 0.0f};
        break;
    case 3:
        if (Tree != nullptr)
            box = Tree->GetBoundingBox(false, true);
        // Widens each axis on its own. With a platform of 200 and parts from -10 to 50 in x and 20
        // to 250 in y, the box runs from -10 to 200 in x and from 0 to 250 in y. Without a tree,
        // the zero box grows to the platform itself.
        for (int c = 0; c < 3; ++c) {
            box.Min[c] = std::min(box.Min[c], 0.0f);
            box.Max[c] = std::max(box.Max[c], PlatformSize[c]);
        }
        break;
    default:
        break;
    }
    return box;
}

void TQuarvixEngineBuiltIn::SetupSnapIns(TQMS_ModuleSnapInHandler* Handler, TOGLscreen* Screen)
{
    // Has to come first: it also clears FSnapInHandler, which is set anew at the end.
    ReleaseSnapIns();
    FBackground = std::make_unique<TSnapIn_Background_Gradient>(Screen);
    FPlatform = std::make_unique<TSnapIn_Platform>();
    // Both sources read the engine's fields when they are called, so a later change of
    // PlatformSize or ColorOf needs no new setup.
    FPlatform->SizeSource = [this] { return PlatformSize; };
    FPlatform->ColorSource = [this] { return ColorOf ? ColorOf("platform") : cPlatformDefaultColor; };
    FLogo = std::make_unique<TSnapIn_Logo>();
    FSnapInHandler = Handler;
}

void TQuarvixEngineBuiltIn::AttachSnapIns(TQMS_ModuleSnapInHandler* Handler)
{
    // FPlatform stands for the whole set, since the snap-ins are made and freed together. An
    // existing set is kept and only changes its handler.
    if (!FPlatform)
        SetupSnapIns(Handler, nullptr);
    FSnapInHandler = Handler;
}

void TQuarvixEngineBuiltIn::ReleaseSnapIns()
{
    FBackground.reset();
    FPlatform.reset();
    FLogo.reset();
    FSnapInHandler = nullptr;
}

TSnapIn_Logo* TQuarvixEngineBuiltIn::GetLogoSnapIn() const
{
    return FLogo && FLogo->GetTexture().GetManagerID() != 0 ? FLogo.get() : nullptr;
}

bool TQuarvixEngineBuiltIn::SetLogoImage(int32_t Width, int32_t Height, const uint8_t* RGBA, size_t ByteCount)
{
    return FLogo && FLogo->SetImage(Width, Height, RGBA, ByteCount);
}

TQGM_MeshTree* TQuarvixEngineBuiltIn::GetTargetTree() const
{
    // The global handler stands in only when none was set. A handler that was set but holds no
    // scene gives nullptr, without a second try at the global one.
    TQGM_MeshTreeHandler* h = GetTreeHandler() != nullptr ? GetTreeHandler() : GlobalMeshTreeHandler;
    if (h == nullptr || h->GetTreeCount() == 0)
        return nullptr;
    return h->GetTreeByIndex(0);
}

void TQuarvixEngineBuiltIn::BeginPartImport()
{
    FImporting = true;
    // The keys are stored by import-tree part id, so they go together with the tree. Parts of an
    // import that was never ended are dropped here.
    FGrouping.reset();
    FGroupKeys.clear();
    FImportTree = std::make_unique<TQGM_MeshTree>();
}

TPartImportGroupingList* TQuarvixEngineBuiltIn::GetImportGrouping()
{
    // A missing scene is not remembered, so a later call tries again. Once made, the grouping
    // stays tied to its scene, and EndPartImport ignores it if the first scene is another one by
    // then.
    if (!FGrouping) {
        if (TQGM_MeshTree* t = GetTargetTree())
            FGrouping = std::make_unique<TPartImportGroupingList>(t);
    }
    return FGrouping.get();
}

void TQuarvixEngineBuiltIn::SetImportGroupKey(const TQGM_MeshTreeMesh* ImportPart, int32_t Key)
{
    // Keys are looked up by id alone, so a part of another tree is refused: its id could equal
    // that of an imported part. A second key for a part replaces the first.
    if (ImportPart != nullptr && ImportPart->GetTree() == FImportTree.get())
        FGroupKeys[ImportPart->GetId()] = Key;
}

TQGM_MeshTreeMesh* TQuarvixEngineBuiltIn::AddImportedPart(TQuarVixModule_Virtual* Module,
                                                          TQGM_MeshManagerEntry* Entry, TProgressHandler*,
                                                          const TFileImportEntry* ImportEntry,
                                                          const std::string& PartName)
{
    if (Entry == nullptr)
        return nullptr;
    uint32_t color = 0;
    if (ImportEntry != nullptr && ImportEntry->Colour >= 0) {
        color = static_cast<uint32_t>(ImportEntry->Colour);
    } else {
        // The count is taken before the part is added: the first part gets part_defaultcolor1, the
        // seventh part_defaultcolor7 and the eighth part_defaultcolor1 again.
        const std::string key = Format("part_defaultcolor%d", FImportTree->GetMeshCount() % 7 + 1);
        color = ColorOf ? ColorOf(key) : 0;
    }
    const TUUID* uuid = ImportEntry != nullptr ? ImportEntry->GetUUID() : nullptr;
    const TMMatrix* placement = ImportEntry != nullptr ? ImportEntry->Matrix.get() : nullptr;
    TQGM_MeshTreeMesh* part = FImportTree->GetRoot()->AddMesh(Entry, PartName, color, true, uuid, placement);
    if (FImporting)
        return part;
    // A single part outside the brackets is an import of its own.
    TQGM_MeshTree* target = GetTargetTree();
    // EndPartImport removes the import-tree part, so it cannot be answered afterwards. The count
    // taken here shows whether the scene has grown.
    const int32_t before = target != nullptr ? target->GetMeshCount() : 0;
    EndPartImport(Module);
    // The events and module calls in EndPartImport can run code that changes the scenes, so the
    // pointer is compared with the current first scene before it is read again.
    if (target == nullptr || GetTargetTree() != target || target->GetMeshCount() <= before)
        return nullptr;
    return target->GetMesh(target->GetMeshCount() - 1);
}

int32_t TQuarvixEngineBuiltIn::EndPartImport(TQuarVixModule_Virtual* Module)
{
    int32_t moved = 0;
    TQGM_MeshTree* target = GetTargetTree();
    if (target != nullptr) {
        TPartImportGroupingList* grouping = FGrouping && FGrouping->GetTree() == target ? FGrouping.get() : nullptr;
        // Removing a part shortens the list, so index 0 is the next part on each pass.
        while (FImportTree->GetMeshCount() > 0) {
            TQGM_MeshTreeMesh* p = FImportTree->GetMesh(0);
            TQGM_MeshTreeGroup* group = target->GetRoot();
            auto key = FGroupKeys.find(p->GetId());
            if (grouping != nullptr && key != FGroupKeys.end()) {
                TQGM_MeshTreeGroup* g = grouping->GetGroupForKey(key->second);
                if (g != nullptr && g->GetTree() == target)
                    group = g;
            }
            // The copy counts a use of the mesh entry before the imported
            // part lets its use go, so the entry never drops to none.
            TQGM_MeshTreeMesh* copy = group->CopyPart(*p, nullptr, false);
            // Has to run before RemoveMesh, after which p may no longer be read.
            copy->UUID = p->UUID;
            copy->SetSelected(true);
            ++moved;
            p->GetGroup()->RemoveMesh(p);
        }
        // Sent once after the loop, so that listeners find all the moved parts in place and
        // already marked.
        target->NotifyTreeChanged();
        target->NotifySelectionChanged();
    } else {
        // Nowhere to go: the parts are dropped with the import tree.
        FImportTree = std::make_unique<TQGM_MeshTree>();
    }
    FGrouping.reset();
    FGroupKeys.clear();
    TModuleEventHandler* events = Module != nullptr ? Module->GetEventHandler() : GetEvents();
    events->FireSimpleEvent(EventShowInformation);
    events->FireSimpleEvent(EventDoRender);
    if (Module != nullptr) {
        Module->UpdateDepthRange();
        if (auto* m = dynamic_cast<IDefaultModuleEngineInterface*>(Module)) {
            m->UpdatePartState();
            m->UpdatePartInformation(false);
            m->ZoomToMarked();
        }
    }
    // Cleared last, so in a bracketed import IsImporting still answers true during the events and
    // module calls above.
    FImporting = false;
    return moved;
}

TQuarvixEngine* TQuarvixEngineHandler::RegisterEngine(std::unique_ptr<TQuarvixEngine> Engine)
{
    if (!Engine)
        return nullptr;
    // The vector holds pointers, so the address answered here stays valid when it grows. Duplicate
    // names and types are accepted; the lookups answer the engine registered first.
    FEngines.push_back(std::move(Engine));
    return FEngines.back().get();
}

TQuarvixEngine* TQuarvixEngineHandler::GetEngine(int32_t Index) const
{
    return Index >= 0 && Index < GetEngineCount() ? FEngines[size_t(Index)].get() : nullptr;
}

TQuarvixEngine* TQuarvixEngineHandler::FindEngine(const std::string& Name) const
{
    for (const auto& e : FEngines)
        if (e->GetName() == Name)
            return e.get();
    return nullptr;
}

TQuarvixEngine* TQuarvixEngineHandler::GetFirstEngineOfType(int32_t Type) const
{
    for (const auto& e : FEngines)
        if (e->GetEngineType() == Type)
            return e.get();
    return nullptr;
}

TQuarvixEngineHandler& GlobalQuarvixEngineHandler()
{
    // The engines' background snap-ins hand their render engines back to
    // the registry when they go, so the registry must outlive the handler:
    // made first, it is destroyed last.
    static TOGLrenderEngineRegistry& Registry = GlobalOGLrenderEngineRegistry();
    (void)Registry;
    static TQuarvixEngineHandler Handler;
    // Runs once, on the first call, before the handler is handed out, so the built-in engine has
    // index 0.
    static const bool Registered = [] {
        Handler.RegisterEngine(std::make_unique<TQuarvixEngineBuiltIn>());
        return true;
    }();
    (void)Registered;
    return Handler;
}
