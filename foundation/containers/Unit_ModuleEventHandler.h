#pragma once
// The named event bus through which modules reach the main window and each
// other. An event is an object registered under a lower-case name in a group;
// its class fixes the kind of values it carries or answers. Firing a name
// calls the event at once; queueing it defers the call to RunQueue, which the
// main window's idle handler runs. A name may also be reserved for a module
// that is not open yet: firing it asks the module handler to open that module
// first, and the module registers the real event while it opens.
//
// Firing, registering and RunQueue belong to the main thread. The queue
// operations may be used from any thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/containers/Unit_Object.h"

// The widget set's control. The bus only passes references to controls
// around ("getactivecontrol"), so a declaration is all it needs.
class QWidget;
using TControl = QWidget;

class TModuleEvent : public TObject {
public:
    explicit TModuleEvent(const std::string& AName);

    // The lower-case name the event is registered under.
    const std::string& GetName() const { return Name; }
    // The group given to RegisterEvent; empty before registration.
    const std::string& GetGroup() const { return Group; }

private:
    friend class TModuleEventHandler;
    std::string Name;
    std::string Group;
};

// An event that calls one method of the given signature. An unassigned
// method makes firing report false (or nil, empty) as if the event were
// missing.
template <class Signature>
class TModuleMethodEvent : public TModuleEvent {
public:
    using TMethod = std::function<Signature>;

    TModuleMethodEvent(const std::string& AName, TMethod AMethod)
        : TModuleEvent(AName), Method(std::move(AMethod))
    {
    }

    const TMethod& GetMethod() const { return Method; }

private:
    TMethod Method;
};

// One class per kind. Two kinds with the same signature (integer value and
// cursor) are still different kinds: firing one as the other does nothing.
class TModuleSimpleEvent final : public TModuleMethodEvent<void()> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleNotifyEvent final : public TModuleMethodEvent<void(TObject* Sender)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleIntValueEvent final : public TModuleMethodEvent<void(int32_t Value)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleTwoIntValueEvent final : public TModuleMethodEvent<void(int32_t Value1, int32_t Value2)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleThreeIntValueEvent final
    : public TModuleMethodEvent<void(int32_t Value1, int32_t Value2, int32_t Value3)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleIntStringValueEvent final
    : public TModuleMethodEvent<void(int32_t Value, const std::string& Text)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleStringValueEvent final : public TModuleMethodEvent<void(const std::string& Value)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
// Cursor numbers: 0 the default arrow, -3 a cross, 5 zoom, 6 move, 7 rotate.
class TModuleCursorEvent final : public TModuleMethodEvent<void(int32_t Cursor)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleControlEvent final : public TModuleMethodEvent<TControl*()> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleObjectEvent final : public TModuleMethodEvent<TObject*()> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleGetTextEvent final : public TModuleMethodEvent<std::string()> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleGetBooleanFromSimpleEvent final : public TModuleMethodEvent<bool()> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
class TModuleGetObjectFromStringValueEvent final
    : public TModuleMethodEvent<TObject*(const std::string& Value)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};
// A point handed over and answered in place ("mapclienttoscreen" maps a
// point of the 3D view to the screen).
class TModulePointEvent final : public TModuleMethodEvent<void(int32_t& X, int32_t& Y)> {
public:
    using TModuleMethodEvent::TModuleMethodEvent;
};

// Opens the module of the given name; the module registers its events while
// it opens. Supplied by the module handler.
using TOpenModuleMethod = std::function<void(const std::string& ModuleName)>;

class TModuleEventHandler : public TObject {
public:
    TModuleEventHandler() = default;
    ~TModuleEventHandler() override;

    TModuleEventHandler(const TModuleEventHandler&) = delete;
    TModuleEventHandler& operator=(const TModuleEventHandler&) = delete;

    // Takes the event over and keeps it under its lower-case name in the
    // group. An event already registered under that name is replaced; one
    // that is being fired at that moment is freed when its call returns.
    // Registering a reserved name ends the reservation. A null event does
    // nothing.
    void RegisterEvent(std::unique_ptr<TModuleEvent> AEvent, const std::string& AGroup);
    // The event of that name (any case), nullptr when none; opens nothing.
    TModuleEvent* FindEvent(const std::string& AName) const;
    int32_t GetEventCount() const { return static_cast<int32_t>(Events.size()); }

    // Reserves the name for the module: until an event of that name is
    // registered, firing it opens the module first through the method set
    // with SetOpenModuleMethod. A second reservation of a name replaces the
    // module.
    void ReserveEvent(const std::string& AName, const std::string& AModuleName);
    bool IsEventReserved(const std::string& AName) const;
    void SetOpenModuleMethod(TOpenModuleMethod AMethod) { OpenModuleMethod = std::move(AMethod); }

    // Immediate calls. Each answers true when an event of that name and kind
    // existed and its method was called; a missing event, or one of another
    // kind, does nothing and answers false (the getters nil, empty or false).
    bool FireSimpleEvent(const std::string& AName);
    bool FireNotifyEvent(const std::string& AName, TObject* ASender);
    bool FireIntValueEvent(const std::string& AName, int32_t AValue);
    bool FireTwoIntValueEvent(const std::string& AName, int32_t AValue1, int32_t AValue2);
    bool FireThreeIntValueEvent(const std::string& AName, int32_t AValue1, int32_t AValue2, int32_t AValue3);
    bool FireIntStringValueEvent(const std::string& AName, int32_t AValue, const std::string& AText);
    bool FireStringValueEvent(const std::string& AName, const std::string& AValue);
    bool FireCursorEvent(const std::string& AName, int32_t ACursor);
    TControl* FireControlEvent(const std::string& AName);
    TObject* FireObjectEvent(const std::string& AName);
    std::string FireGetTextEvent(const std::string& AName);
    bool FireGetBooleanFromSimpleEvent(const std::string& AName);
    TObject* FireGetObjectFromStringValueEvent(const std::string& AName, const std::string& AValue);
    // The point goes in and comes back as the event left it; unchanged when
    // the event is missing.
    bool FirePointEvent(const std::string& AName, int32_t& AX, int32_t& AY);

    // Deferred calls: appended to the queue and fired, in order, by RunQueue.
    // The event is looked up when the call runs, not when it is queued.
    void QueueSimpleEvent(const std::string& AName);
    void QueueNotifyEvent(const std::string& AName, TObject* ASender = nullptr);
    void QueueNotifyEventWithSender(const std::string& AName, TObject* ASender);
    // The queue keeps the sender until the call has run (or is dropped) and
    // frees it then, so a sender handed over for the handler never leaks when
    // no event of the name exists.
    void QueueNotifyEventWithSender(const std::string& AName, std::unique_ptr<TObject> ASender);
    void QueueIntValueEvent(const std::string& AName, int32_t AValue);
    void QueueStringValueEvent(const std::string& AName, const std::string& AValue);

    // Runs the calls queued before it started, in order; calls queued while
    // it runs wait for the next run, so a handler that queues itself cannot
    // keep the idle handler busy for ever. When a call raises, the calls
    // after it stay queued and the exception goes on to the caller.
    void RunQueue();
    int32_t GetQueueCount() const;

private:
    enum class TQueuedKind { Simple, Notify, IntValue, StringValue };
    struct TQueuedCall {
        TQueuedKind Kind = TQueuedKind::Simple;
        std::string Name;
        int32_t IntValue = 0;
        std::string StringValue;
        TObject* Sender = nullptr;
        std::unique_ptr<TObject> OwnedSender;
    };
    struct TReservation {
        std::string ModuleName;
        bool Opening = false;
    };

    // The event of that name, opening its reserved module when there is
    // none yet. Shared, so that a replacement during the call cannot free it.
    std::shared_ptr<TModuleEvent> Resolve(const std::string& AName);
    template <class E>
    std::shared_ptr<E> ResolveAs(const std::string& AName)
    {
        return std::dynamic_pointer_cast<E>(Resolve(AName));
    }
    void Enqueue(TQueuedCall ACall);
    void Deliver(TQueuedCall& ACall);

    std::map<std::string, std::shared_ptr<TModuleEvent>> Events;
    std::map<std::string, TReservation> Reservations;
    TOpenModuleMethod OpenModuleMethod;

    mutable std::mutex QueueLock;
    std::deque<TQueuedCall> Queue;
};

// The program's one event bus, made on first use; freed at exit, after which
// this answers nullptr.
TModuleEventHandler* GlobalModuleEventHandler();
