/*
 * Checks how the undo manager takes ownership of states, moves them between its undo and redo
 * stacks and frees them. TTraceState appends its undo, redo and destruction to a string owned by
 * the test, so one comparison shows which operations ran, in what order, and when a state died. A
 * state is built with its manager, which remembers it as the open state, and is then handed over
 * with PushState. The trace is declared before the manager, because states freed by the manager's
 * destructor still write to it.
 */
#include "foundation/containers/Unit_QMS_UndoManager.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A state that writes what happens to it into a shared trace.
class TTraceState : public TQMS_UndoManagerState {
public:
    // ATrace is kept as a reference and written to from the destructor, so the string has to
    // outlive the state. The switches without a constructor argument are public fields that a test
    // sets before the push.
    TTraceState(TQMS_UndoManager* M, std::string ACaption, std::string& ATrace, bool ACanRedo = true)
        : TQMS_UndoManagerState(M), Caption(std::move(ACaption)), Trace(ATrace), Redoable(ACanRedo)
    {
    }
    ~TTraceState() override { Trace += "free " + Caption + ";"; }

    bool CanUndo() override { return Undoable; }
    bool CanRedo() override { return Redoable; }
    void Undo() override
    {
        // Throwing before the trace is written means a failed undo leaves no entry and can be told
        // from one that ran.
        if (FailUndo)
            throw Exception("invalid undo stack");
        Trace += "undo " + Caption + ";";
    }
    void Redo() override
    {
        if (FailRedo)
            throw Exception("redo failed");
        Trace += "redo " + Caption + ";";
    }
    std::string GetCaption() override { return Caption; }
    std::string GetModuleName() override { return "default"; }

    std::string Caption;
    std::string& Trace;
    bool Redoable;
    bool Undoable = true;
    bool FailUndo = false;
    bool FailRedo = false;
};

// The base's own answers, with only the two abstract operations filled in.
class TPlainState : public TQMS_UndoManagerState {
public:
    using TQMS_UndoManagerState::TQMS_UndoManagerState;
    std::string GetCaption() override { return "plain"; }
    std::string GetModuleName() override { return "plain"; }
};

// Runs F and returns the text of the Exception it raised. Any other exception type passes through
// and fails the test; the fixed text for a quiet run cannot be mistaken for an expected message.
std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const Exception& E) {
        return E.what();
    }
    return "(nothing raised)";
}

TEST(QMS_UndoManager, AnEmptyManagerHasNothingToUndoOrRedo)
{
    TQMS_UndoManager M;
    EXPECT_FALSE(M.CanUndo());
    EXPECT_FALSE(M.CanRedo());
    EXPECT_EQ(M.GetTopUndoState(), nullptr);
    EXPECT_EQ(M.GetTopRedoState(), nullptr);
    EXPECT_EQ(M.GetUndoCaption(), "");
    EXPECT_EQ(M.GetRedoCaption(), "");
    // With both stacks empty these two calls have to return without raising.
    M.Undo();
    M.Redo();
    // A null state is ignored rather than stored or refused with an exception, so the count stays
    // 0.
    M.PushState(nullptr);
    EXPECT_EQ(M.GetUndoCount(), 0);
}

TEST(QMS_UndoManager, TheBaseStateCanUndoAndRedoAndDoesNothing)
{
    TQMS_UndoManager M;
    // TPlainState leaves CanUndo, CanRedo, Undo and Redo alone, so the answers below come from the
    // base class.
    M.PushState(std::make_unique<TPlainState>(&M));
    EXPECT_TRUE(M.CanUndo());
    M.Undo();
    EXPECT_TRUE(M.CanRedo());
    EXPECT_EQ(M.GetRedoCaption(), "plain");
    M.Redo();
    EXPECT_EQ(M.GetUndoCaption(), "plain");
}

TEST(QMS_UndoManager, UndoAndRedoMoveStatesBetweenTheStacksWithTheirCaptions)
{
    std::string Trace;
    TQMS_UndoManager M;
    M.PushState(std::make_unique<TTraceState>(&M, "Move", Trace));
    M.PushState(std::make_unique<TTraceState>(&M, "Rotate", Trace));
    EXPECT_EQ(M.GetUndoCaption(), "Rotate");
    EXPECT_FALSE(M.CanRedo());

    M.Undo();
    EXPECT_EQ(M.GetUndoCaption(), "Move");
    EXPECT_EQ(M.GetRedoCaption(), "Rotate");
    // Move now lands on top of Rotate on the redo stack, so redo replays the two in the order in
    // which they were pushed.
    M.Undo();
    EXPECT_FALSE(M.CanUndo());
    EXPECT_EQ(M.GetRedoCaption(), "Move");
    M.Redo();
    EXPECT_EQ(M.GetUndoCaption(), "Move");
    EXPECT_EQ(M.GetRedoCaption(), "Rotate");
    M.Redo();
    EXPECT_FALSE(M.CanRedo());
    EXPECT_EQ(M.GetUndoCaption(), "Rotate");
    // There is no "free" entry: the same objects travel between the stacks and stay alive
    // throughout.
    EXPECT_EQ(Trace, "undo Rotate;undo Move;redo Move;redo Rotate;");
}

TEST(QMS_UndoManager, PushingANewStateDropsWhatCouldBeRedone)
{
    std::string Trace;
    TQMS_UndoManager M;
    M.PushState(std::make_unique<TTraceState>(&M, "A", Trace));
    M.PushState(std::make_unique<TTraceState>(&M, "B", Trace));
    M.Undo();
    EXPECT_TRUE(M.CanRedo());
    // B waits on the redo stack here and is destroyed by this push. A and C still belong to M when
    // the trace is compared, so they add no entry.
    M.PushState(std::make_unique<TTraceState>(&M, "C", Trace));
    EXPECT_FALSE(M.CanRedo());
    EXPECT_EQ(M.GetRedoCount(), 0);
    EXPECT_EQ(M.GetUndoCaption(), "C");
    EXPECT_EQ(Trace, "undo B;free B;");
}

TEST(QMS_UndoManager, AStateThatCannotBeRedoneIsFreedAfterItsUndo)
{
    std::string Trace;
    TQMS_UndoManager M;
    M.PushState(std::make_unique<TTraceState>(&M, "Repair", Trace, false));
    // The state answers false to CanRedo, so after its undo it is destroyed instead of going to
    // the redo stack.
    M.Undo();
    EXPECT_FALSE(M.CanRedo());
    EXPECT_EQ(M.GetRedoCount(), 0);
    EXPECT_EQ(Trace, "undo Repair;free Repair;");
}

TEST(QMS_UndoManager, ATopStateThatCannotBeUndoneBlocksUndo)
{
    std::string Trace;
    TQMS_UndoManager M;
    M.PushState(std::make_unique<TTraceState>(&M, "A", Trace));
    auto B = std::make_unique<TTraceState>(&M, "B", Trace);
    B->Undoable = false;
    M.PushState(std::move(B));
    EXPECT_FALSE(M.CanUndo());
    // The refusal of the top state makes this a no-op. A lies below B and could be undone, but it
    // is not reached, so both states stay and the trace is empty.
    M.Undo();
    EXPECT_EQ(M.GetUndoCount(), 2);
    EXPECT_EQ(Trace, "");
}

TEST(QMS_UndoManager, PushingAStateTwiceRaisesAndKeepsTheStack)
{
    std::string Trace;
    TQMS_UndoManager M;
    auto Owned = std::make_unique<TTraceState>(&M, "A", Trace);
    // A raw pointer is kept because the manager owns the state after the push, and the checks
    // below still need to reach it.
    TTraceState* A = Owned.get();
    M.PushState(std::move(Owned));
    EXPECT_TRUE(A->IsPushed());
    // This builds a second owner for an object M already owns. The refused push must let go of it
    // without deleting it, or the state on the stack would dangle.
    EXPECT_EQ(MessageOf([&] { M.PushState(std::unique_ptr<TQMS_UndoManagerState>(A)); }),
              "undo state already pushed");
    EXPECT_EQ(M.GetUndoCount(), 1);
    EXPECT_EQ(M.GetTopUndoState(), A);
    EXPECT_EQ(Trace, ""); // not freed by the refused push (ASan would see a double free)
}

TEST(QMS_UndoManager, AStateOfAnotherManagerIsRefused)
{
    std::string Trace;
    TQMS_UndoManager M, Other;
    // Unlike a state pushed twice, a state of the wrong manager has no other owner, so the refused
    // push does free it. Its destruction also clears it as the open state of Other.
    EXPECT_EQ(MessageOf([&] { M.PushState(std::make_unique<TTraceState>(&Other, "A", Trace)); }),
              "invalid undo stack");
    EXPECT_EQ(M.GetUndoCount(), 0);
    EXPECT_EQ(Other.GetOpenState(), nullptr);
    EXPECT_EQ(Trace, "free A;");
}

TEST(QMS_UndoManager, ANewStateIsTheOpenStateUntilItIsPushed)
{
    std::string Trace;
    TQMS_UndoManager M;
    EXPECT_EQ(M.GetOpenState(), nullptr);
    auto A = std::make_unique<TTraceState>(&M, "A", Trace);
    EXPECT_EQ(M.GetOpenState(), A.get());
    // Creating B replaces A as the open state, although A has not been pushed yet.
    auto B = std::make_unique<TTraceState>(&M, "B", Trace);
    EXPECT_EQ(M.GetOpenState(), B.get()); // at most one open state
    M.PushState(std::move(A));            // not the open one: B stays open
    EXPECT_EQ(M.GetOpenState(), B.get());
    M.PushState(std::move(B));
    EXPECT_EQ(M.GetOpenState(), nullptr);

    {
        // This state lives on the stack and is never pushed, so its destructor alone has to take
        // it off the manager as the open state.
        TTraceState Dropped(&M, "C", Trace);
        EXPECT_EQ(M.GetOpenState(), &Dropped);
    }
    EXPECT_EQ(M.GetOpenState(), nullptr); // a dropped open state is forgotten
}

TEST(QMS_UndoManager, AnOpenStateMayOutliveItsManager)
{
    std::string Trace;
    // The manager is on the heap so that it can be destroyed while its open state is still alive.
    auto M = std::make_unique<TQMS_UndoManager>();
    auto State = std::make_unique<TTraceState>(M.get(), "A", Trace);
    M.reset();
    State.reset(); // ASan catches a touch of the freed manager
    EXPECT_EQ(Trace, "free A;");
}

TEST(QMS_UndoManager, ARaisingUndoOrRedoFreesTheStateAndPassesTheErrorOn)
{
    std::string Trace;
    TQMS_UndoManager M;
    M.PushState(std::make_unique<TTraceState>(&M, "A", Trace));
    auto B = std::make_unique<TTraceState>(&M, "B", Trace);
    B->FailUndo = true;
    M.PushState(std::move(B));
    // B leaves the undo stack although its undo failed, and it does not reach the redo stack
    // either, so A is on top again.
    EXPECT_EQ(MessageOf([&] { M.Undo(); }), "invalid undo stack");
    EXPECT_EQ(M.GetUndoCaption(), "A");
    EXPECT_FALSE(M.CanRedo());

    auto C = std::make_unique<TTraceState>(&M, "C", Trace);
    C->FailRedo = true;
    M.PushState(std::move(C));
    M.Undo();
    // The undo before this succeeded and put C on the redo stack. The failing redo then destroys C
    // instead of returning it to either stack.
    EXPECT_EQ(MessageOf([&] { M.Redo(); }), "redo failed");
    EXPECT_EQ(M.GetUndoCaption(), "A");
    EXPECT_FALSE(M.CanRedo());
    EXPECT_EQ(Trace, "free B;undo C;free C;");
}

TEST(QMS_UndoManager, ClearEmptiesBothStacks)
{
    std::string Trace;
    TQMS_UndoManager M;
    M.PushState(std::make_unique<TTraceState>(&M, "A", Trace));
    M.PushState(std::make_unique<TTraceState>(&M, "B", Trace));
    // Puts one state on each stack, so that Clear has both to empty.
    M.Undo();
    M.Clear();
    EXPECT_FALSE(M.CanUndo());
    EXPECT_FALSE(M.CanRedo());
    EXPECT_EQ(M.GetUndoCaption(), "");
    EXPECT_EQ(M.GetRedoCaption(), "");
    // The order shows that the redo stack is freed before the undo stack.
    EXPECT_EQ(Trace, "undo B;free B;free A;");
}

TEST(QMS_UndoManager, TheGlobalManagerIsSetAndFreed)
{
    // Starts from a known state, since the global manager is shared by the whole process.
    SetGlobalUndoManager(nullptr);
    EXPECT_EQ(GlobalUndoManager(), nullptr);
    std::string Trace;
    auto M = std::make_unique<TQMS_UndoManager>();
    TQMS_UndoManager* Raw = M.get();
    M->PushState(std::make_unique<TTraceState>(Raw, "A", Trace));
    SetGlobalUndoManager(std::move(M));
    EXPECT_EQ(GlobalUndoManager(), Raw);
    // Replacing the global manager destroys the old one together with the states pushed to it,
    // which is why A is freed here.
    SetGlobalUndoManager(nullptr);
    EXPECT_EQ(GlobalUndoManager(), nullptr);
    EXPECT_EQ(Trace, "free A;");
}

} // namespace
