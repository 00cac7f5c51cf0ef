/*
 * Checks an event bus that maps names, whatever their case, to callbacks of a fixed kind. A fire
 * runs the callback at once and its result shows whether a matching event was called, while a
 * queued call waits until RunQueue looks its name up. A name may also be reserved for a module;
 * firing it first runs the opener set on the bus, which is expected to register the event. The
 * callbacks write into variables of the test or fixture, and the checks read the outcome there.
 */
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// ---- every kind against every fire operation ----

// One registered event per kind, each noting its kind when called.
struct TKindFixture {
    TModuleEventHandler Handler;
    // Holds the kind noted last. The tests clear it before a fire, so an empty string afterwards
    // means that no callback ran.
    std::string Called;
    // Its address is the answer of both object events, which lets a firer tell a real call from
    // nil.
    TObject Object;
    int ControlDummy = 0;
    TControl* Control = reinterpret_cast<TControl*>(&ControlDummy); // only compared, never used

    TKindFixture()
    {
        // Note holds this, and [=] copies Note into the callbacks. The fixture must therefore stay
        // at one address: callbacks in a moved fixture would still write to the old one.
        auto Note = [this](const char* Kind) { Called = Kind; };
        Handler.RegisterEvent(std::make_unique<TModuleSimpleEvent>("simple", [=] { Note("simple"); }), "g");
        Handler.RegisterEvent(std::make_unique<TModuleNotifyEvent>("notify", [=](TObject*) { Note("notify"); }), "g");
        Handler.RegisterEvent(std::make_unique<TModuleIntValueEvent>("int", [=](int32_t) { Note("int"); }), "g");
        Handler.RegisterEvent(
            std::make_unique<TModuleTwoIntValueEvent>("twoint", [=](int32_t, int32_t) { Note("twoint"); }), "g");
        Handler.RegisterEvent(std::make_unique<TModuleThreeIntValueEvent>(
                                  "threeint", [=](int32_t, int32_t, int32_t) { Note("threeint"); }),
                              "g");
        Handler.RegisterEvent(std::make_unique<TModuleIntStringValueEvent>(
                                  "intstring", [=](int32_t, const std::string&) { Note("intstring"); }),
                              "g");
        Handler.RegisterEvent(
            std::make_unique<TModuleStringValueEvent>("string", [=](const std::string&) { Note("string"); }), "g");
        Handler.RegisterEvent(std::make_unique<TModuleCursorEvent>("cursor", [=](int32_t) { Note("cursor"); }), "g");
        // Control is a member, so the lambda needs this in addition to its copy of Note.
        Handler.RegisterEvent(std::make_unique<TModuleControlEvent>("control",
                                                                    [=, this]() -> TControl* {
                                                                        Note("control");
                                                                        return Control;
                                                                    }),
                              "g");
        Handler.RegisterEvent(std::make_unique<TModuleObjectEvent>("object",
                                                                   [=, this]() -> TObject* {
                                                                       Note("object");
                                                                       return &Object;
                                                                   }),
                              "g");
        Handler.RegisterEvent(std::make_unique<TModuleGetTextEvent>("text",
                                                                    [=]() -> std::string {
                                                                        // The answer must not be empty, because an empty
                                                                        // string is what a fire gives for a missing event.
                                                                        Note("text");
                                                                        return "answer";
                                                                    }),
                              "g");
        Handler.RegisterEvent(std::make_unique<TModuleGetBooleanFromSimpleEvent>("boolean",
                                                                                 [=]() {
                                                                                     // Answers true because the firer table reads false
                                                                                     // as "nothing was called".
                                                                                     Note("boolean");
                                                                                     return true;
                                                                                 }),
                              "g");
        Handler.RegisterEvent(std::make_unique<TModuleGetObjectFromStringValueEvent>(
                                  "objectfromstring",
                                  [=, this](const std::string&) -> TObject* {
                                      Note("objectfromstring");
                                      return &Object;
                                  }),
                              "g");
    }
};

// A fire operation: its kind and whether its result says "found and called".
struct TFirer {
    // Doubles as the name under which TKindFixture registers its event of this kind, so one table
    // supplies both the operations and the names to fire at.
    const char* Kind;
    // Gets the fixture and the name to fire at, which may belong to an event of another kind or to
    // none. Pointer and text answers are reduced to a bool inside the lambda.
    std::function<bool(TKindFixture&, const std::string&)> Fire;
};

// Built on the first call and shared by the tests. The lambdas capture nothing and receive the
// fixture as an argument, so no state passes from one test to another through the table.
const std::vector<TFirer>& Firers()
{
    static const std::vector<TFirer> F = {
        {"simple", [](TKindFixture& K, const std::string& N) { return K.Handler.FireSimpleEvent(N); }},
        {"notify", [](TKindFixture& K, const std::string& N) { return K.Handler.FireNotifyEvent(N, nullptr); }},
        {"int", [](TKindFixture& K, const std::string& N) { return K.Handler.FireIntValueEvent(N, 1); }},
        {"twoint", [](TKindFixture& K, const std::string& N) { return K.Handler.FireTwoIntValueEvent(N, 1, 2); }},
        {"threeint",
         [](TKindFixture& K, const std::string& N) { return K.Handler.FireThreeIntValueEvent(N, 1, 2, 3); }},
        {"intstring",
         [](TKindFixture& K, const std::string& N) { return K.Handler.FireIntStringValueEvent(N, 1, "x"); }},
        {"string", [](TKindFixture& K, const std::string& N) { return K.Handler.FireStringValueEvent(N, "x"); }},
        {"cursor", [](TKindFixture& K, const std::string& N) { return K.Handler.FireCursorEvent(N, 5); }},
        {"control",
         [](TKindFixture& K, const std::string& N) {
             // This fire answers a pointer, not a bool. Nil stands for "not called", and a non-nil
             // answer must be exactly the pointer the fixture's callback returned.
             TControl* C = K.Handler.FireControlEvent(N);
             EXPECT_TRUE(C == nullptr || C == K.Control);
             return C != nullptr;
         }},
        {"object",
         [](TKindFixture& K, const std::string& N) {
             TObject* O = K.Handler.FireObjectEvent(N);
             EXPECT_TRUE(O == nullptr || O == &K.Object);
             return O != nullptr;
         }},
        {"text",
         [](TKindFixture& K, const std::string& N) {
             // The text plays the part of the bool here: empty for a miss, "answer" for a call,
             // and other text is an error.
             std::string T = K.Handler.FireGetTextEvent(N);
             EXPECT_TRUE(T.empty() || T == "answer");
             return !T.empty();
         }},
        {"boolean", [](TKindFixture& K, const std::string& N) { return K.Handler.FireGetBooleanFromSimpleEvent(N); }},
        {"objectfromstring",
         [](TKindFixture& K, const std::string& N) {
             TObject* O = K.Handler.FireGetObjectFromStringValueEvent(N, "x");
             EXPECT_TRUE(O == nullptr || O == &K.Object);
             return O != nullptr;
         }},
    };
    return F;
}

TEST(ModuleEventHandler, EachFireCallsOnlyAnEventOfItsOwnKind)
{
    TKindFixture K;
    // Ties the table to the fixture. A kind registered without a firer, or a firer without its
    // event, makes the two counts differ before the pairs are tried.
    ASSERT_EQ(K.Handler.GetEventCount(), static_cast<int32_t>(Firers().size()));
    for (const TFirer& F : Firers()) {
        // With 13 kinds this tries 169 pairs, of which the 13 with equal kinds must call
        // something.
        for (const TFirer& Registered : Firers()) {
            // Without this, the note left by an earlier pair could hide a callback that did not
            // run, or look like one that wrongly did.
            K.Called.clear();
            const bool Result = F.Fire(K, Registered.Kind);
            // One side is made a std::string so that the text is compared; == on two const char
            // pointers would compare addresses.
            const bool Same = std::string(F.Kind) == Registered.Kind;
            EXPECT_EQ(Result, Same) << F.Kind << " fired at a " << Registered.Kind << " event";
            EXPECT_EQ(K.Called, Same ? std::string(F.Kind) : std::string())
                << F.Kind << " fired at a " << Registered.Kind << " event";
        }
    }
}

TEST(ModuleEventHandler, FiringAMissingNameDoesNothingAndAnswersFalseNilOrEmpty)
{
    // All kinds are registered but nothing is reserved, so the unknown name has neither an event
    // nor a module to open.
    TKindFixture K;
    for (const TFirer& F : Firers()) {
        K.Called.clear();
        EXPECT_FALSE(F.Fire(K, "nosuchevent")) << F.Kind;
        EXPECT_EQ(K.Called, "") << F.Kind;
    }
}

TEST(ModuleEventHandler, AnEventWithoutAMethodCountsAsMissing)
{
    TModuleEventHandler H;
    // A default-constructed TMethod carries no callback. The event is stored all the same and
    // FindEvent returns it, so it is the fire that must notice the gap and answer false, or an
    // empty string for the text kind.
    H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", TModuleSimpleEvent::TMethod()), "global");
    H.RegisterEvent(std::make_unique<TModuleGetTextEvent>("getname", TModuleGetTextEvent::TMethod()), "global");
    EXPECT_NE(H.FindEvent("dorender"), nullptr);
    EXPECT_FALSE(H.FireSimpleEvent("dorender"));
    EXPECT_EQ(H.FireGetTextEvent("getname"), "");
}

TEST(ModuleEventHandler, ValuesReachTheHandler)
{
    TModuleEventHandler H;
    // The callbacks replace Ints and Text and do not append. The values fired below differ from
    // one another, so one left over from an earlier fire cannot satisfy a later check.
    std::vector<int32_t> Ints;
    std::string Text;
    TObject* Sender = nullptr;
    H.RegisterEvent(std::make_unique<TModuleNotifyEvent>("n", [&](TObject* S) { Sender = S; }), "g");
    H.RegisterEvent(std::make_unique<TModuleIntValueEvent>("i", [&](int32_t A) { Ints = {A}; }), "g");
    H.RegisterEvent(std::make_unique<TModuleTwoIntValueEvent>("i2", [&](int32_t A, int32_t B) { Ints = {A, B}; }),
                    "g");
    H.RegisterEvent(std::make_unique<TModuleThreeIntValueEvent>(
                        "i3", [&](int32_t A, int32_t B, int32_t C) { Ints = {A, B, C}; }),
                    "g");
    H.RegisterEvent(std::make_unique<TModuleIntStringValueEvent>("setstatus",
                                                                 [&](int32_t A, const std::string& S) {
                                                                     Ints = {A};
                                                                     Text = S;
                                                                 }),
                    "g");
    H.RegisterEvent(std::make_unique<TModuleStringValueEvent>("s", [&](const std::string& S) { Text = S; }), "g");
    H.RegisterEvent(std::make_unique<TModuleCursorEvent>("c", [&](int32_t A) { Ints = {A}; }), "g");
    H.RegisterEvent(std::make_unique<TModuleGetObjectFromStringValueEvent>("o",
                                                                           [&](const std::string& S) -> TObject* {
                                                                               Text = S;
                                                                               return nullptr;
                                                                           }),
                    "g");

    TObject Obj;
    EXPECT_TRUE(H.FireNotifyEvent("n", &Obj));
    EXPECT_EQ(Sender, &Obj);
    EXPECT_TRUE(H.FireIntValueEvent("i", -7));
    EXPECT_EQ(Ints, (std::vector<int32_t>{-7}));
    EXPECT_TRUE(H.FireTwoIntValueEvent("i2", 3, 4));
    EXPECT_EQ(Ints, (std::vector<int32_t>{3, 4}));
    EXPECT_TRUE(H.FireThreeIntValueEvent("i3", 5, 6, 7));
    EXPECT_EQ(Ints, (std::vector<int32_t>{5, 6, 7}));
    EXPECT_TRUE(H.FireIntStringValueEvent("setstatus", 40, "Loading STL"));
    EXPECT_EQ(Ints, (std::vector<int32_t>{40}));
    EXPECT_EQ(Text, "Loading STL");
    EXPECT_TRUE(H.FireStringValueEvent("s", "default_volumecut"));
    EXPECT_EQ(Text, "default_volumecut");
    EXPECT_TRUE(H.FireCursorEvent("c", -3));
    EXPECT_EQ(Ints, (std::vector<int32_t>{-3}));
    // An object-from-text event that answers nil was still called.
    EXPECT_EQ(H.FireGetObjectFromStringValueEvent("o", "part.stl"), nullptr);
    EXPECT_EQ(Text, "part.stl");
}

TEST(ModuleEventHandler, NamesAreKeptInLowerCaseAndFoundInAnyCase)
{
    TModuleEventHandler H;
    int Calls = 0;
    H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("DoRender", [&] { ++Calls; }), "global");
    // Both the stored name and the one looked up are folded to lower case, so DORENDER, dorender
    // and DoRender all lead to the event registered as DoRender.
    TModuleEvent* E = H.FindEvent("DORENDER");
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->GetName(), "dorender");
    EXPECT_EQ(E->GetGroup(), "global");
    EXPECT_TRUE(H.FireSimpleEvent("dorender"));
    EXPECT_TRUE(H.FireSimpleEvent("DoRender"));
    EXPECT_EQ(Calls, 2);
}

TEST(ModuleEventHandler, RegisteringANameAgainReplacesTheEvent)
{
    TModuleEventHandler H;
    std::string Called;
    H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", [&] { Called += "old"; }), "global");
    // The name alone is the key. This event differs from the first in kind and in group, yet it
    // takes its place and does not sit beside it, so the count stays at 1.
    H.RegisterEvent(std::make_unique<TModuleStringValueEvent>("dorender", [&](const std::string&) { Called += "new"; }),
                    "other");
    EXPECT_EQ(H.GetEventCount(), 1);
    EXPECT_EQ(H.FindEvent("dorender")->GetGroup(), "other");
    EXPECT_FALSE(H.FireSimpleEvent("dorender")); // the new one is of another kind
    EXPECT_TRUE(H.FireStringValueEvent("dorender", ""));
    EXPECT_EQ(Called, "new");
    H.RegisterEvent(nullptr, "global"); // nothing
    EXPECT_EQ(H.GetEventCount(), 1);
}

TEST(ModuleEventHandler, AnEventMayReplaceItselfWhileItRuns)
{
    // The handler's own closure must survive its replacement (ASan catches
    // a use of the freed event).
    TModuleEventHandler H;
    std::string Trace;
    std::string Captured = "first";
    H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("x",
                                                         [&, Captured] {
                                                             H.RegisterEvent(std::make_unique<TModuleSimpleEvent>(
                                                                                 "x", [&] { Trace += "second;"; }),
                                                                             "g");
                                                             // Captured was copied into the closure, so it lives
                                                             // in the callback that has just been replaced.
                                                             // Reading it here works only if the fire keeps that
                                                             // callback alive until it returns.
                                                             Trace += Captured + ";";
                                                         }),
                    "g");
    EXPECT_TRUE(H.FireSimpleEvent("x"));
    // The first fire ran the original callback to its end and left "first;". This one finds the
    // replacement, which adds "second;".
    EXPECT_TRUE(H.FireSimpleEvent("x"));
    EXPECT_EQ(Trace, "first;second;");
}

// ---- the queue ----

class TFreedFlag : public TObject {
public:
    // Reports its own destruction through a bool of the test. That bool must outlive the object,
    // since the destructor writes through the reference.
    explicit TFreedFlag(bool& AFreed) : Freed(AFreed) {}
    // It overrides, so the base destructor is virtual and deleting the object through a TObject
    // pointer still sets the flag.
    ~TFreedFlag() override { Freed = true; }
    bool& Freed;
};

TEST(ModuleEventHandler, QueuedCallsRunInOrderOnRunQueue)
{
    TModuleEventHandler H;
    std::vector<std::string> Trace;
    // Queued below as a plain pointer, so it stays the test's own object and must live until
    // RunQueue has used it.
    TObject Sender;
    H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("doupdatemarkrect", [&] { Trace.push_back("simple"); }), "g");
    H.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                        "activatemodule", [&](const std::string& S) { Trace.push_back("string " + S); }),
                    "g");
    H.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                        "seti", [&](int32_t V) { Trace.push_back("int " + std::to_string(V)); }),
                    "g");
    H.RegisterEvent(std::make_unique<TModuleNotifyEvent>("addfiles",
                                                         [&](TObject* S) {
                                                             // Tells three cases apart: the sender that was
                                                             // queued, a wrong one, and nil, which is what a call
                                                             // queued without a sender passes on.
                                                             Trace.push_back(S == &Sender ? "notify sender"
                                                                             : S ? "notify other"
                                                                                 : "notify nil");
                                                         }),
                    "g");

    H.QueueStringValueEvent("activatemodule", "default");
    H.QueueSimpleEvent("doupdatemarkrect");
    H.QueueIntValueEvent("seti", 3);
    H.QueueNotifyEvent("addfiles");
    H.QueueNotifyEventWithSender("addfiles", &Sender);
    H.QueueSimpleEvent("missing"); // dropped without a trace
    H.QueueSimpleEvent("doupdatemarkrect");
    EXPECT_TRUE(Trace.empty());
    // Seven calls wait although six will leave a trace: a missing name still takes a place in the
    // queue and is found out when the queue runs.
    EXPECT_EQ(H.GetQueueCount(), 7);

    H.RunQueue();
    EXPECT_EQ(Trace, (std::vector<std::string>{"string default", "simple", "int 3", "notify nil", "notify sender",
                                               "simple"}));
    EXPECT_EQ(H.GetQueueCount(), 0);
    // A second run finds nothing waiting, so the trace keeps its six entries. A call left in the
    // queue after running would show up here as a repeat.
    H.RunQueue();
    EXPECT_EQ(Trace.size(), 6u);
}

TEST(ModuleEventHandler, AQueuedCallFindsTheEventRegisteredWhenItRuns)
{
    TModuleEventHandler H;
    std::string Called;
    // Nothing is registered under this name yet. The call must be accepted anyway and its name
    // looked up in RunQueue, by which time the event exists.
    H.QueueSimpleEvent("dorender");
    H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", [&] { Called = "late"; }), "g");
    H.RunQueue();
    EXPECT_EQ(Called, "late");
}

TEST(ModuleEventHandler, CallsQueuedWhileTheQueueRunsWaitForTheNextRun)
{
    TModuleEventHandler H;
    int Runs = 0;
    H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("again",
                                                         [&] {
                                                             ++Runs;
                                                             // The callback queues itself again, so a RunQueue
                                                             // that carried on until the queue was empty would
                                                             // never return. One run handles what was waiting
                                                             // when it began and leaves this new call for the
                                                             // next.
                                                             H.QueueSimpleEvent("again");
                                                         }),
                    "g");
    H.QueueSimpleEvent("again");
    H.RunQueue();
    EXPECT_EQ(Runs, 1);
    EXPECT_EQ(H.GetQueueCount(), 1);
    H.RunQueue();
    EXPECT_EQ(Runs, 2);
}

TEST(ModuleEventHandler, ARaisingCallLeavesTheLaterCallsQueuedInOrder)
{
    TModuleEventHandler H;
    std::string Trace;
    H.RegisterEvent(std::make_unique<TModuleStringValueEvent>("log", [&](const std::string& S) { Trace += S; }), "g");
    H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("fail", [] { throw std::runtime_error("handler failed"); }),
                    "g");
    H.QueueStringValueEvent("log", "a");
    H.QueueSimpleEvent("fail");
    H.QueueStringValueEvent("log", "b");
    H.QueueStringValueEvent("log", "c");
    // The exception passes through RunQueue to the caller. By then "a" has run and the failing
    // call is used up, not put back, so "b" and "c" are the 2 still waiting. The next run
    // completes the trace to "abc".
    EXPECT_THROW(H.RunQueue(), std::runtime_error);
    EXPECT_EQ(Trace, "a");
    EXPECT_EQ(H.GetQueueCount(), 2);
    H.RunQueue();
    EXPECT_EQ(Trace, "abc");
}

TEST(ModuleEventHandler, AnOwnedSenderIsFreedAfterItsCallOrWhenNothingTakesIt)
{
    TModuleEventHandler H;
    // Starts as true so that the test also fails if the callback never runs: the callback
    // overwrites it with the state of Freed, which must still be false during the call.
    bool FreedDuringCall = true;
    bool Freed = false;
    H.RegisterEvent(std::make_unique<TModuleNotifyEvent>("addfiles",
                                                         [&](TObject* S) {
                                                             FreedDuringCall = Freed;
                                                             EXPECT_NE(S, nullptr);
                                                         }),
                    "g");
    // Passing a unique_ptr hands the sender over to the queue, whereas a plain pointer leaves it
    // with the caller. It must survive the wait and the call, and be destroyed by the time
    // RunQueue returns.
    H.QueueNotifyEventWithSender("addfiles", std::make_unique<TFreedFlag>(Freed));
    EXPECT_FALSE(Freed);
    H.RunQueue();
    EXPECT_FALSE(FreedDuringCall);
    EXPECT_TRUE(Freed);

    bool FreedUnclaimed = false;
    // No event has this name, so no callback ever sees the sender. Dropping the call must free it
    // all the same.
    H.QueueNotifyEventWithSender("nobody", std::make_unique<TFreedFlag>(FreedUnclaimed));
    H.RunQueue();
    EXPECT_TRUE(FreedUnclaimed);

    bool FreedWithHandler = false;
    {
        TModuleEventHandler Short;
        // RunQueue is not called on this handler. The sender is still waiting when the block ends,
        // and destroying the handler must destroy it too.
        Short.QueueNotifyEventWithSender("addfiles", std::make_unique<TFreedFlag>(FreedWithHandler));
    }
    EXPECT_TRUE(FreedWithHandler);
}

TEST(ModuleEventHandler, OtherThreadsMayQueue)
{
    TModuleEventHandler H;
    // Needs no lock: the callback that fills it runs inside RunQueue on the test's own thread,
    // after the workers have been joined.
    std::vector<int32_t> Seen;
    H.RegisterEvent(std::make_unique<TModuleIntValueEvent>("v", [&](int32_t V) { Seen.push_back(V); }), "g");
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&H, T] {
            // The value carries its thread in the thousands. Thread 2 queues 2000 to 2249, and V /
            // 1000 below gives 2 again; with 250 calls a thread the ranges cannot overlap.
            for (int32_t I = 0; I < 250; ++I)
                H.QueueIntValueEvent("v", T * 1000 + I);
        });
    // Joining first ensures that all 1000 calls are in the queue before the single RunQueue, so
    // the size check does not depend on timing.
    for (auto& T : Threads)
        T.join();
    H.RunQueue();
    ASSERT_EQ(Seen.size(), 1000u);
    // Each thread's calls keep their order.
    for (int T = 0; T < 4; ++T) {
        // Starts below 0, the first value of thread 0. The values of one thread must rise
        // strictly, which also rules out a call run twice; how the threads interleave is left
        // open.
        int32_t Last = -1;
        for (int32_t V : Seen)
            if (V / 1000 == T) {
                EXPECT_GT(V, Last);
                Last = V;
            }
    }
}

// ---- reserved names ----

// Stands in for the module handler: opening a module registers its events.
struct TFakeModuleHandler {
    // Held by reference, so the handler must outlive any use of this object.
    TModuleEventHandler& Bus;
    std::vector<std::string> Opened;
    // Set to false by a test to imitate a module that opens without registering the reserved name.
    bool RegistersEvent = true;
    explicit TFakeModuleHandler(TModuleEventHandler& ABus) : Bus(ABus)
    {
        // The opener keeps a pointer to this object, which must therefore stay in place and alive
        // for as long as the bus may fire a reserved name.
        Bus.SetOpenModuleMethod([this](const std::string& Module) { Open(Module); });
    }
    // Reached through the bus when a reserved name is fired, and called directly by one test. The
    // module is noted before anything is registered, so Opened counts an opening even when no
    // event comes of it.
    void Open(const std::string& Module)
    {
        Opened.push_back(Module);
        if (RegistersEvent)
            Bus.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                                  "slicecommander_loadfile", [this](const std::string& S) { Loaded.push_back(S); }),
                              "slicecommander");
    }
    // Filled by the registered callback, so it shows that the argument of the fire which opened
    // the module got through.
    std::vector<std::string> Loaded;
};

TEST(ModuleEventHandler, FiringAReservedNameOpensItsModuleFirst)
{
    TModuleEventHandler H;
    TFakeModuleHandler Modules(H);
    // Reserved in mixed case but queried and fired in lower case, so reservations must fold names
    // just as registrations do.
    H.ReserveEvent("SliceCommander_LoadFile", "slicecommander");
    EXPECT_TRUE(H.IsEventReserved("slicecommander_loadfile"));
    EXPECT_EQ(H.FindEvent("slicecommander_loadfile"), nullptr); // looking opens nothing
    EXPECT_TRUE(Modules.Opened.empty());

    // One fire does it all: the opener runs, registers the event, and the same fire then finds it
    // and passes on "a.sli". The caller gets true and need not fire again.
    EXPECT_TRUE(H.FireStringValueEvent("slicecommander_loadfile", "a.sli"));
    EXPECT_EQ(Modules.Opened, (std::vector<std::string>{"slicecommander"}));
    EXPECT_EQ(Modules.Loaded, (std::vector<std::string>{"a.sli"}));
    // The registration made during the opening ended the reservation, so the next fire goes
    // straight to the event.
    EXPECT_FALSE(H.IsEventReserved("slicecommander_loadfile"));

    EXPECT_TRUE(H.FireStringValueEvent("slicecommander_loadfile", "b.sli"));
    EXPECT_EQ(Modules.Opened.size(), 1u); // opened once
    EXPECT_EQ(Modules.Loaded.size(), 2u);
}

TEST(ModuleEventHandler, AReservedNameQueuedOpensItsModuleWhenTheQueueRuns)
{
    TModuleEventHandler H;
    TFakeModuleHandler Modules(H);
    H.ReserveEvent("slicecommander_loadfile", "slicecommander");
    // Queuing a reserved name neither opens the module nor loses the argument. RunQueue triggers
    // the opening and then delivers "a.usf" to the event registered by it.
    H.QueueStringValueEvent("slicecommander_loadfile", "a.usf");
    EXPECT_TRUE(Modules.Opened.empty());
    H.RunQueue();
    EXPECT_EQ(Modules.Opened.size(), 1u);
    EXPECT_EQ(Modules.Loaded, (std::vector<std::string>{"a.usf"}));
}

TEST(ModuleEventHandler, AReservedNameFiredAsAnotherKindOpensTheModuleButCallsNothing)
{
    TModuleEventHandler H;
    TFakeModuleHandler Modules(H);
    H.ReserveEvent("slicecommander_loadfile", "slicecommander");
    // The kind of the event is not known until the module has registered it, so the module is
    // opened first. The event turns out to take a string, so this simple fire answers false.
    EXPECT_FALSE(H.FireSimpleEvent("slicecommander_loadfile"));
    EXPECT_EQ(Modules.Opened.size(), 1u);
    EXPECT_TRUE(Modules.Loaded.empty());
}

TEST(ModuleEventHandler, AModuleThatDoesNotRegisterTheNameIsOpenedOnce)
{
    TModuleEventHandler H;
    TFakeModuleHandler Modules(H);
    Modules.RegistersEvent = false;
    H.ReserveEvent("slicecommander_loadfile", "slicecommander");
    // The opener returns normally but the name is still unregistered, so the fire answers false.
    // The reservation ends even so; if it stayed, the second fire would open the module again.
    EXPECT_FALSE(H.FireStringValueEvent("slicecommander_loadfile", "a"));
    EXPECT_FALSE(H.FireStringValueEvent("slicecommander_loadfile", "a"));
    EXPECT_EQ(Modules.Opened.size(), 1u);
    EXPECT_FALSE(H.IsEventReserved("slicecommander_loadfile"));
}

TEST(ModuleEventHandler, RegisteringAReservedNameEndsTheReservation)
{
    TModuleEventHandler H;
    TFakeModuleHandler Modules(H);
    H.ReserveEvent("slicecommander_loadfile", "slicecommander");
    // This goes past the bus, so it is the registration that has to end the reservation. Opened
    // already has one entry here, and the fire below must not add a second.
    Modules.Open("slicecommander"); // opened some other way
    EXPECT_FALSE(H.IsEventReserved("slicecommander_loadfile"));
    EXPECT_TRUE(H.FireStringValueEvent("slicecommander_loadfile", "a"));
    EXPECT_EQ(Modules.Opened.size(), 1u);
}

TEST(ModuleEventHandler, WithoutAnOpenerAReservedNameIsMissing)
{
    TModuleEventHandler H;
    H.ReserveEvent("slicecommander_loadfile", "slicecommander");
    // With no opener set, no opening is attempted and the reservation stays. That differs from an
    // opener that ran without registering the name, which uses the reservation up.
    EXPECT_FALSE(H.FireStringValueEvent("slicecommander_loadfile", "a"));
    EXPECT_TRUE(H.IsEventReserved("slicecommander_loadfile"));
}

TEST(ModuleEventHandler, AFailedOpeningRaisesAndIsTriedAgainNextTime)
{
    TModuleEventHandler H;
    int Attempts = 0;
    H.SetOpenModuleMethod([&](const std::string&) {
        // The first attempt throws and later ones register the event, so a final count of 2 proves
        // that the opener was tried again and the failure was not remembered.
        if (++Attempts == 1)
            throw std::runtime_error("parent does not exist");
        H.RegisterEvent(std::make_unique<TModuleSimpleEvent>("boolean_run", [] {}), "boolean");
    });
    H.ReserveEvent("boolean_run", "boolean");
    // The opener's exception reaches whoever fired the event. The reservation has to survive it,
    // or the next fire would be a plain miss and never reach the opener.
    EXPECT_THROW(H.FireSimpleEvent("boolean_run"), std::runtime_error);
    EXPECT_TRUE(H.IsEventReserved("boolean_run"));
    EXPECT_TRUE(H.FireSimpleEvent("boolean_run"));
    EXPECT_EQ(Attempts, 2);
}

TEST(ModuleEventHandler, AModuleFiringItsReservedNameWhileOpeningDoesNotRecurse)
{
    TModuleEventHandler H;
    int Attempts = 0;
    // Starts as true so that the false checked at the end can come only from the inner fire.
    bool InnerResult = true;
    H.SetOpenModuleMethod([&](const std::string&) {
        ++Attempts;
        // Fires the very name whose opening is in progress. The bus must answer false here without
        // running the opener, or this lambda would call itself without end.
        InnerResult = H.FireSimpleEvent("boolean_run");
    });
    H.ReserveEvent("boolean_run", "boolean");
    // The outer fire fails too, because the opener has returned without registering anything under
    // the name.
    EXPECT_FALSE(H.FireSimpleEvent("boolean_run"));
    EXPECT_EQ(Attempts, 1);
    EXPECT_FALSE(InnerResult);
}

// ---- the shared names and the global bus ----

TEST(ModuleEventNames, AreLowerCaseAndDistinct)
{
    // Holds strings and not the table's pointers, so two constants with the same text count as
    // duplicates even at different addresses.
    std::set<std::string> Seen;
    for (const char* Name : ModuleEventNames) {
        const std::string S = Name;
        EXPECT_FALSE(S.empty());
        // Looks for the capitals A to Z alone, so digits and underscores pass. The bus folds names
        // to lower case, and a constant with a capital would differ from the name GetName returns.
        for (char C : S)
            EXPECT_FALSE(C >= 'A' && C <= 'Z') << S;
        // The second member of insert's result is false when the text was already in the set.
        EXPECT_TRUE(Seen.insert(S).second) << S << " twice";
    }
    // A name registered from the table is found again by the same constant.
    TModuleEventHandler H;
    H.RegisterEvent(std::make_unique<TModuleIntStringValueEvent>(EventSetStatus, [](int32_t, const std::string&) {}),
                    EventGroupGlobal);
    EXPECT_TRUE(H.FireIntStringValueEvent(EventSetStatus, 50, ""));
}

TEST(ModuleEventHandler, TheGlobalBusIsOne)
{
    TModuleEventHandler* A = GlobalModuleEventHandler();
    // An ASSERT, because two nil answers would also be equal and let the comparison below pass.
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A, GlobalModuleEventHandler());
}

} // namespace
