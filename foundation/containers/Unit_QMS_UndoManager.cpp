#include "foundation/containers/Unit_QMS_UndoManager.h"

TQMS_UndoManagerState::TQMS_UndoManagerState(TQMS_UndoManager* AManager) : Manager(AManager)
{
    if (Manager)
        Manager->SetOpenState(this);
}

TQMS_UndoManagerState::~TQMS_UndoManagerState()
{
    // A state dropped before it was pushed must not stay the open state.
    if (Open && Manager)
        Manager->SetOpenState(nullptr);
}

TQMS_UndoManager::~TQMS_UndoManager()
{
    // An open state that outlives the manager forgets it.
    SetOpenState(nullptr);
    // Newest first, as they would be undone.
    Clear();
}

void TQMS_UndoManager::SetOpenState(TQMS_UndoManagerState* AState)
{
    if (OpenState)
        OpenState->Open = false;
    OpenState = AState;
    if (OpenState)
        OpenState->Open = true;
}

void TQMS_UndoManager::PushState(std::unique_ptr<TQMS_UndoManagerState> AState)
{
    if (!AState)
        return;
    if (AState->Pushed) {
        // The stack that holds it keeps owning it.
        AState.release();
        throw Exception("undo state already pushed");
    }
    // A state made for another manager would leave that manager's open
    // state pointing into this stack.
    if (AState->Manager && AState->Manager != this)
        throw Exception("invalid undo stack");
    if (AState.get() == OpenState)
        SetOpenState(nullptr);
    AState->Pushed = true;
    RedoStack.clear();
    UndoStack.push_back(std::move(AState));
}

bool TQMS_UndoManager::CanUndo()
{
    return !UndoStack.empty() && UndoStack.back()->CanUndo();
}

bool TQMS_UndoManager::CanRedo()
{
    return !RedoStack.empty() && RedoStack.back()->CanRedo();
}

void TQMS_UndoManager::Undo()
{
    if (!CanUndo())
        return;
    std::unique_ptr<TQMS_UndoManagerState> State = std::move(UndoStack.back());
    UndoStack.pop_back();
    State->Undo(); // raising frees the state: it may be half undone
    if (State->CanRedo())
        RedoStack.push_back(std::move(State));
}

void TQMS_UndoManager::Redo()
{
    if (!CanRedo())
        return;
    std::unique_ptr<TQMS_UndoManagerState> State = std::move(RedoStack.back());
    RedoStack.pop_back();
    State->Redo();
    UndoStack.push_back(std::move(State));
}

TQMS_UndoManagerState* TQMS_UndoManager::GetTopUndoState() const
{
    return UndoStack.empty() ? nullptr : UndoStack.back().get();
}

TQMS_UndoManagerState* TQMS_UndoManager::GetTopRedoState() const
{
    return RedoStack.empty() ? nullptr : RedoStack.back().get();
}

std::string TQMS_UndoManager::GetUndoCaption() const
{
    TQMS_UndoManagerState* State = GetTopUndoState();
    return State ? State->GetCaption() : std::string();
}

std::string TQMS_UndoManager::GetRedoCaption() const
{
    TQMS_UndoManagerState* State = GetTopRedoState();
    return State ? State->GetCaption() : std::string();
}

void TQMS_UndoManager::Clear()
{
    while (!RedoStack.empty())
        RedoStack.pop_back();
    while (!UndoStack.empty())
        UndoStack.pop_back();
}

// ---- the global manager ----

namespace {

TQMS_UndoManager* CurrentUndoManager = nullptr;

struct TGlobalUndoHolder {
    std::unique_ptr<TQMS_UndoManager> Manager;
    ~TGlobalUndoHolder() { CurrentUndoManager = nullptr; }
};

TGlobalUndoHolder& GlobalUndoHolder()
{
    static TGlobalUndoHolder Holder;
    return Holder;
}

} // namespace

TQMS_UndoManager* GlobalUndoManager()
{
    return CurrentUndoManager;
}

void SetGlobalUndoManager(std::unique_ptr<TQMS_UndoManager> AManager)
{
    TGlobalUndoHolder& Holder = GlobalUndoHolder();
    std::unique_ptr<TQMS_UndoManager> Old = std::move(Holder.Manager);
    Holder.Manager = std::move(AManager);
    CurrentUndoManager = Holder.Manager.get();
}
