/*
 * Keeps named events and calls them by name, at once through the Fire methods or later through a
 * queue. A fire goes through Resolve, which looks among the registered events first and then opens
 * the module that has reserved the name. The Queue methods only store a call with its arguments,
 * and RunQueue later delivers it through the matching Fire method. QueueLock guards the queue
 * alone; events and reservations are used without a lock. One global handler is made on first
 * request and is gone at the program's end.
 */
#include "foundation/containers/Unit_ModuleEventHandler.h"

#include "foundation/containers/Unit_Format.h"

// The name is stored lower-cased because every look-up lower-cases its argument too: "Open" and
// "OPEN" reach the same event.
TModuleEvent::TModuleEvent(const std::string& AName) : Name(LowerCaseASCII(AName))
{
}

TModuleEventHandler::~TModuleEventHandler() = default;

// Takes ownership of AEvent; nil is ignored. An event already registered under the name is
// replaced, and a reservation of the name is dropped, as no module needs opening for it any
// longer.
void TModuleEventHandler::RegisterEvent(std::unique_ptr<TModuleEvent> AEvent, const std::string& AGroup)
{
    if (!AEvent)
        return;
    AEvent->Group = AGroup;
    // Read before AEvent is moved into the map, after which it is empty.
    std::string Key = AEvent->GetName();
    Reservations.erase(Key);
    // The old event, if any, lives on in the shared pointer of a fire that
    // is running it.
    Events[Key] = std::shared_ptr<TModuleEvent>(std::move(AEvent));
}

// Sees registered events only and never opens a module for a reserved name. The pointer is
// borrowed: registering another event under the name can free the object.
TModuleEvent* TModuleEventHandler::FindEvent(const std::string& AName) const
{
    auto It = Events.find(LowerCaseASCII(AName));
    return It == Events.end() ? nullptr : It->second.get();
}

// Reserving a name again replaces the module name but leaves the Opening flag as it is. While an
// event is registered under the name, Resolve finds that first and does not consult the
// reservation.
void TModuleEventHandler::ReserveEvent(const std::string& AName, const std::string& AModuleName)
{
    TReservation& R = Reservations[LowerCaseASCII(AName)];
    R.ModuleName = AModuleName;
}

bool TModuleEventHandler::IsEventReserved(const std::string& AName) const
{
    return Reservations.count(LowerCaseASCII(AName)) != 0;
}

// Answers a shared pointer, so the event outlives its own replacement while a caller still runs
// it. An exception from opening the module passes on to the caller.
std::shared_ptr<TModuleEvent> TModuleEventHandler::Resolve(const std::string& AName)
{
    const std::string Key = LowerCaseASCII(AName);
    auto It = Events.find(Key);
    if (It != Events.end())
        return It->second;

    auto R = Reservations.find(Key);
    // While the module opens, a fire of the same name from inside the
    // opening finds the reservation busy and acts as if nothing were there.
    if (R == Reservations.end() || R->second.Opening || !OpenModuleMethod)
        return nullptr;
    R->second.Opening = true;
    // The module name and the method are copied, since the opening module may register this name,
    // which erases the reservation, or install another OpenModuleMethod.
    const std::string ModuleName = R->second.ModuleName;
    TOpenModuleMethod Open = OpenModuleMethod;
    try {
        Open(ModuleName);
    } catch (...) {
        // The reservation stays, so a later fire tries to open it again.
        auto Again = Reservations.find(Key);
        // The reservation is already gone if the module registered the name before it threw.
        if (Again != Reservations.end())
            Again->second.Opening = false;
        throw;
    }
    // Opened: whether or not the module registered the name, it is not
    // reserved any longer.
    Reservations.erase(Key);
    // Looked up afresh, because the event can only have been registered during the opening.
    It = Events.find(Key);
    return It == Events.end() ? nullptr : It->second;
}

// True means that a method was called; false that no usable event was found or that its method is
// empty. An exception of the method reaches the caller. The Fire methods below follow the same
// pattern.
bool TModuleEventHandler::FireSimpleEvent(const std::string& AName)
{
    auto E = ResolveAs<TModuleSimpleEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    // E holds the event during the call, so the method may register a new event under this very
    // name.
    E->GetMethod()();
    return true;
}

bool TModuleEventHandler::FireNotifyEvent(const std::string& AName, TObject* ASender)
{
    auto E = ResolveAs<TModuleNotifyEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    E->GetMethod()(ASender);
    return true;
}

bool TModuleEventHandler::FireIntValueEvent(const std::string& AName, int32_t AValue)
{
    auto E = ResolveAs<TModuleIntValueEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    E->GetMethod()(AValue);
    return true;
}

bool TModuleEventHandler::FireTwoIntValueEvent(const std::string& AName, int32_t AValue1, int32_t AValue2)
{
    auto E = ResolveAs<TModuleTwoIntValueEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    E->GetMethod()(AValue1, AValue2);
    return true;
}

bool TModuleEventHandler::FireThreeIntValueEvent(const std::string& AName, int32_t AValue1, int32_t AValue2,
                                                 int32_t AValue3)
{
    auto E = ResolveAs<TModuleThreeIntValueEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    E->GetMethod()(AValue1, AValue2, AValue3);
    return true;
}

bool TModuleEventHandler::FireIntStringValueEvent(const std::string& AName, int32_t AValue, const std::string& AText)
{
    auto E = ResolveAs<TModuleIntStringValueEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    E->GetMethod()(AValue, AText);
    return true;
}

bool TModuleEventHandler::FireStringValueEvent(const std::string& AName, const std::string& AValue)
{
    auto E = ResolveAs<TModuleStringValueEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    E->GetMethod()(AValue);
    return true;
}

bool TModuleEventHandler::FireCursorEvent(const std::string& AName, int32_t ACursor)
{
    auto E = ResolveAs<TModuleCursorEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    E->GetMethod()(ACursor);
    return true;
}

// A nil result can mean that nothing was called or that the method itself answered nil.
TControl* TModuleEventHandler::FireControlEvent(const std::string& AName)
{
    auto E = ResolveAs<TModuleControlEvent>(AName);
    if (!E || !E->GetMethod())
        return nullptr;
    return E->GetMethod()();
}

TObject* TModuleEventHandler::FireObjectEvent(const std::string& AName)
{
    auto E = ResolveAs<TModuleObjectEvent>(AName);
    if (!E || !E->GetMethod())
        return nullptr;
    return E->GetMethod()();
}

// An empty string stands for a missing event as well as for an empty text.
std::string TModuleEventHandler::FireGetTextEvent(const std::string& AName)
{
    auto E = ResolveAs<TModuleGetTextEvent>(AName);
    if (!E || !E->GetMethod())
        return std::string();
    return E->GetMethod()();
}

// Here the result is the method's own answer, so false does not tell whether a method ran.
bool TModuleEventHandler::FireGetBooleanFromSimpleEvent(const std::string& AName)
{
    auto E = ResolveAs<TModuleGetBooleanFromSimpleEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    return E->GetMethod()();
}

TObject* TModuleEventHandler::FireGetObjectFromStringValueEvent(const std::string& AName, const std::string& AValue)
{
    auto E = ResolveAs<TModuleGetObjectFromStringValueEvent>(AName);
    if (!E || !E->GetMethod())
        return nullptr;
    return E->GetMethod()(AValue);
}

// On false, AX and AY keep the values the caller gave them.
bool TModuleEventHandler::FirePointEvent(const std::string& AName, int32_t& AX, int32_t& AY)
{
    auto E = ResolveAs<TModulePointEvent>(AName);
    if (!E || !E->GetMethod())
        return false;
    E->GetMethod()(AX, AY);
    return true;
}

// ---- queue ----

void TModuleEventHandler::Enqueue(TQueuedCall ACall)
{
    // Only the push is locked. The name is not looked up until delivery, so an event may be
    // registered after its call was queued.
    std::lock_guard<std::mutex> Guard(QueueLock);
    Queue.push_back(std::move(ACall));
}

void TModuleEventHandler::QueueSimpleEvent(const std::string& AName)
{
    TQueuedCall Call;
    Call.Kind = TQueuedKind::Simple;
    Call.Name = AName;
    Enqueue(std::move(Call));
}

// ASender is not owned and must stay alive until the queue has run.
void TModuleEventHandler::QueueNotifyEvent(const std::string& AName, TObject* ASender)
{
    TQueuedCall Call;
    Call.Kind = TQueuedKind::Notify;
    Call.Name = AName;
    Call.Sender = ASender;
    Enqueue(std::move(Call));
}

void TModuleEventHandler::QueueNotifyEventWithSender(const std::string& AName, TObject* ASender)
{
    QueueNotifyEvent(AName, ASender);
}

// The queued call owns ASender and frees it once the call has been delivered or dropped.
void TModuleEventHandler::QueueNotifyEventWithSender(const std::string& AName, std::unique_ptr<TObject> ASender)
{
    TQueuedCall Call;
    Call.Kind = TQueuedKind::Notify;
    Call.Name = AName;
    Call.OwnedSender = std::move(ASender);
    // Taken from OwnedSender, as ASender is empty after the move. The address stays right when the
    // call itself is moved through the queue.
    Call.Sender = Call.OwnedSender.get();
    Enqueue(std::move(Call));
}

void TModuleEventHandler::QueueIntValueEvent(const std::string& AName, int32_t AValue)
{
    TQueuedCall Call;
    Call.Kind = TQueuedKind::IntValue;
    Call.Name = AName;
    Call.IntValue = AValue;
    Enqueue(std::move(Call));
}

void TModuleEventHandler::QueueStringValueEvent(const std::string& AName, const std::string& AValue)
{
    TQueuedCall Call;
    Call.Kind = TQueuedKind::StringValue;
    Call.Name = AName;
    Call.StringValue = AValue;
    Enqueue(std::move(Call));
}

// Calls that a running RunQueue has already taken out are not counted.
int32_t TModuleEventHandler::GetQueueCount() const
{
    std::lock_guard<std::mutex> Guard(QueueLock);
    return static_cast<int32_t>(Queue.size());
}

// The results of the fires are ignored, so a call whose event is missing at this point vanishes
// silently.
void TModuleEventHandler::Deliver(TQueuedCall& ACall)
{
    switch (ACall.Kind) {
    case TQueuedKind::Simple:
        FireSimpleEvent(ACall.Name);
        break;
    case TQueuedKind::Notify:
        FireNotifyEvent(ACall.Name, ACall.Sender);
        break;
    case TQueuedKind::IntValue:
        FireIntValueEvent(ACall.Name, ACall.IntValue);
        break;
    case TQueuedKind::StringValue:
        FireStringValueEvent(ACall.Name, ACall.StringValue);
        break;
    }
}

// Delivers the calls present at the start, in the order they were queued. Calls queued by the
// methods it runs wait for the next RunQueue, so an event that queues itself again cannot keep
// this loop going.
void TModuleEventHandler::RunQueue()
{
    std::deque<TQueuedCall> Batch;
    {
        std::lock_guard<std::mutex> Guard(QueueLock);
        // Swapping keeps the lock short; delivery runs without it, because a method that queues a
        // call has to take QueueLock itself.
        Batch.swap(Queue);
    }
    while (!Batch.empty()) {
        TQueuedCall Call = std::move(Batch.front());
        Batch.pop_front();
        try {
            Deliver(Call);
        } catch (...) {
            // The failed call is dropped (with its sender); the rest go back
            // to the front of the queue, ahead of anything queued meanwhile.
            std::lock_guard<std::mutex> Guard(QueueLock);
            // Going from back to front keeps the order: if B of A, B, C, D throws while E was
            // queued meanwhile, D and then C are pushed, leaving C, D, E.
            while (!Batch.empty()) {
                Queue.push_front(std::move(Batch.back()));
                Batch.pop_back();
            }
            throw;
        }
    }
}

// ---- the global bus ----

namespace {

// A plain bool, so it can still be read after the holder has been destroyed.
bool GlobalEventHandlerFreed = false;

struct TGlobalEventHandlerHolder {
    std::unique_ptr<TModuleEventHandler> Handler = std::make_unique<TModuleEventHandler>();
    ~TGlobalEventHandlerHolder()
    {
        // Set before the handler goes, so that code run by the destruction of its events gets nil
        // instead of a half-destroyed handler.
        GlobalEventHandlerFreed = true;
        Handler.reset();
    }
};

} // namespace

// Callers that may run during the program's end must test for nil. The holder is built on the
// first call, which also places its destruction before that of statics completed earlier.
TModuleEventHandler* GlobalModuleEventHandler()
{
    if (GlobalEventHandlerFreed)
        return nullptr;
    static TGlobalEventHandlerHolder Holder;
    return Holder.Handler.get();
}
