#pragma once
// The undo stack of the module system. A state records one user action and
// knows how to take it back (Undo) and do it again (Redo); the manager keeps
// the states that can be undone and those that can be redone, each with the
// caption the edit menu shows.
//
// A state made with a manager becomes that manager's open state: the action
// it records may still be running (a transform collects the parts' matrices
// before and after). Pushing it closes it. The manager has at most one open
// state; making another replaces the reference.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"

class TQMS_UndoManager;

class TQMS_UndoManagerState : public TObject {
public:
    explicit TQMS_UndoManagerState(TQMS_UndoManager* AManager);
    ~TQMS_UndoManagerState() override;

    TQMS_UndoManagerState(const TQMS_UndoManagerState&) = delete;
    TQMS_UndoManagerState& operator=(const TQMS_UndoManagerState&) = delete;

    virtual bool CanUndo() { return true; }
    virtual bool CanRedo() { return true; }
    virtual void Undo() {}
    virtual void Redo() {}
    virtual std::string GetCaption() = 0;
    virtual std::string GetModuleName() = 0;

    TQMS_UndoManager* GetManager() const { return Manager; }
    bool IsPushed() const { return Pushed; }

private:
    friend class TQMS_UndoManager;
    TQMS_UndoManager* Manager;
    bool Pushed = false;
    bool Open = false; // the manager's open state refers to this
};

class TQMS_UndoManager : public TObject {
public:
    TQMS_UndoManager() = default;
    ~TQMS_UndoManager() override;

    TQMS_UndoManager(const TQMS_UndoManager&) = delete;
    TQMS_UndoManager& operator=(const TQMS_UndoManager&) = delete;

    // Takes the state over and puts it on top of the undo stack; it is no
    // longer open. A new action makes the states that could be redone
    // stale, so the redo stack is emptied. A state pushed before raises
    // "undo state already pushed" (and stays where it is); a state made for
    // another manager raises "invalid undo stack" (and is freed); null does
    // nothing.
    void PushState(std::unique_ptr<TQMS_UndoManagerState> AState);

    // The state made last and not pushed yet, or nullptr.
    TQMS_UndoManagerState* GetOpenState() const { return OpenState; }

    // True when the top state of the stack exists and allows it.
    bool CanUndo();
    bool CanRedo();
    // Takes back the top undo state; it then goes on the redo stack when it
    // can be redone and is freed otherwise. A state whose Undo raises is
    // freed and the exception goes on. Nothing when CanUndo is false.
    void Undo();
    // Does the top redo state again and puts it back on the undo stack. A
    // state whose Redo raises is freed and the exception goes on. Nothing
    // when CanRedo is false.
    void Redo();

    // The top states (nullptr when a stack is empty) and their captions
    // (empty then).
    TQMS_UndoManagerState* GetTopUndoState() const;
    TQMS_UndoManagerState* GetTopRedoState() const;
    std::string GetUndoCaption() const;
    std::string GetRedoCaption() const;

    int32_t GetUndoCount() const { return static_cast<int32_t>(UndoStack.size()); }
    int32_t GetRedoCount() const { return static_cast<int32_t>(RedoStack.size()); }

    // Frees every state of both stacks.
    void Clear();

private:
    friend class TQMS_UndoManagerState;
    void SetOpenState(TQMS_UndoManagerState* AState);

    std::vector<std::unique_ptr<TQMS_UndoManagerState>> UndoStack; // top at the back
    std::vector<std::unique_ptr<TQMS_UndoManagerState>> RedoStack; // top at the back
    TQMS_UndoManagerState* OpenState = nullptr;                    // not owned
};

// The program's undo manager; nullptr until one is set.
TQMS_UndoManager* GlobalUndoManager();
// Takes the manager over as the global one, freeing the one before; null
// frees it.
void SetGlobalUndoManager(std::unique_ptr<TQMS_UndoManager> AManager);
