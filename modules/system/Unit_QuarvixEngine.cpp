#include "modules/system/Unit_QuarvixEngine.h"

#include <algorithm>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/system/Unit_QMS_ModuleSnapIn.h"

TQuarvixEngineBuiltIn::TQuarvixEngineBuiltIn() : FImportTree(std::make_unique<TQGM_MeshTree>()) {}
TQuarvixEngineBuiltIn::~TQuarvixEngineBuiltIn() = default;

bool TQuarvixEngineBuiltIn::SupportsFeature(int32_t) const { return true; }

void TQuarvixEngineBuiltIn::ActivateDefaultTool(TQMS_ModuleSnapInHandler* Handler)
{
    if (Handler != nullptr)
        Handler->Clear();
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

void TQuarvixEngineBuiltIn::BeginPartImport()
{
    FImporting = true;
    FImportTree = std::make_unique<TQGM_MeshTree>();
}

TQGM_MeshTreeMesh* TQuarvixEngineBuiltIn::AddImportedPart(TQGM_MeshManagerEntry* Entry, const std::string& Name,
                                                          const uint32_t* EntryColor, const TMMatrix* Placement)
{
    if (Entry == nullptr)
        return nullptr;
    uint32_t color = 0;
    if (EntryColor != nullptr) {
        color = *EntryColor;
    } else {
        const std::string key = Format("part_defaultcolor%d", FImportTree->GetMeshCount() % 7 + 1);
        color = ColorOf ? ColorOf(key) : 0;
    }
    TQGM_MeshTreeMesh* part = FImportTree->GetRoot()->AddMesh(Entry, Name, color, true, nullptr, Placement);
    if (!FImporting) {
        // A single part outside the brackets: where the last import went.
        if (FLastTarget != nullptr) {
            TQGM_MeshTreeMesh* moved = nullptr;
            const int32_t before = FLastTarget->GetMeshCount();
            EndPartImport(FLastTarget);
            if (FLastTarget->GetMeshCount() > before)
                moved = FLastTarget->GetMesh(FLastTarget->GetMeshCount() - 1);
            return moved;
        }
    }
    return part;
}

int32_t TQuarvixEngineBuiltIn::EndPartImport(TQGM_MeshTree* Target)
{
    int32_t moved = 0;
    if (Target != nullptr) {
        FLastTarget = Target;
        while (FImportTree->GetMeshCount() > 0) {
            TQGM_MeshTreeMesh* p = FImportTree->GetMesh(0);
            TQGM_MeshTreeMesh* copy = Target->GetRoot()->AddMesh(p->GetEntry(), p->GetName(), p->GetColor(), true,
                                                                 nullptr, &p->GetMatrix());
            if (copy != nullptr) {
                copy->SetSelected(true);
                ++moved;
            }
            FImportTree->GetRoot()->RemoveMesh(p);
        }
    }
    FImporting = false;
    return moved;
}

TQuarvixEngine* TQuarvixEngineHandler::RegisterEngine(std::unique_ptr<TQuarvixEngine> Engine)
{
    if (!Engine)
        return nullptr;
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
    static TQuarvixEngineHandler Handler;
    static const bool Registered = [] {
        Handler.RegisterEngine(std::make_unique<TQuarvixEngineBuiltIn>());
        return true;
    }();
    (void)Registered;
    return Handler;
}
