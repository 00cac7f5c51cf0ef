#include "project/Unit_IPhoneHandler.h"

#include <atomic>

#include "project/Thread_IPhone_ServerAcceptSynapse.h"
#include "project/Unit_IPhoneBroadcastSynapse.h"
#include "project/Unit_IPhoneStates.h"

TIPhoneHandler::TIPhoneHandler(TIphoneMeshCache& ACache) : FCache(ACache) {}

TIPhoneHandler::~TIPhoneHandler()
{
    Stop();
    FThreads.ShutdownAndJoin(std::chrono::milliseconds(500));
}

void TIPhoneHandler::Start(TIphoneNotifyEvent OnChange, const std::string& Name)
{
    Start(std::move(OnChange), Name, TIphoneLinkOptions());
}

void TIPhoneHandler::Start(TIphoneNotifyEvent OnChange, const std::string& Name, const TIphoneLinkOptions& Options)
{
    Stop();
    FOnChange = std::move(OnChange);
    FConnector = std::make_unique<TIphoneBroadcastConnector>(Options.DiscoveryPort, Name, FThreads);
    FStateHandler = std::make_unique<TIphoneStateHandler>(FCache);
    auto T = std::make_unique<TIphoneServerAcceptThread>(Options.AcceptPort, FStateHandler.get(), FOnChange,
                                                         Options.PingInterval, Options.PongTimeout, FThreads);
    FAcceptThread = T.get();
    FThreads.Add(std::move(T));
}

void TIPhoneHandler::Stop()
{
    if (FStateHandler) {
        for (int32_t i = 0; i < FStateHandler->Count(); ++i) {
            TIphoneState* S = FStateHandler->GetState(i);
            S->DetachThread();
            if (S->Thread())
                S->Thread()->Terminate();
        }
    }
    // The listening socket leaves its port at once (the thread closes it a
    // moment later), so that a start right after this binds it again.
    if (FAcceptThread)
        FAcceptThread->ShutdownSockets();
    // Also the accept thread, the discovery listener and connections that
    // have not registered a state yet.
    FThreads.DetachAll();
    FAcceptThread = nullptr;
    FStateHandler.reset();
    FConnector.reset();
    FOnChange = nullptr;
}

void TIPhoneHandler::SetName(const std::string& Name)
{
    if (FConnector)
        FConnector->SetName(Name);
}

namespace {
std::atomic<TIPhoneHandler*> GIPhoneHandler{nullptr};
}

TIPhoneHandler* IPhoneHandler()
{
    return GIPhoneHandler.load();
}

void SetIPhoneHandler(TIPhoneHandler* Handler)
{
    GIPhoneHandler.store(Handler);
}
