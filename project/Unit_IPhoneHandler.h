#pragma once
// Starts and stops the companion link as a whole: discovery, the TCP server
// and the states of the open connections. One handler exists in the
// program: app/main creates it at start-up (after the mesh cache) and frees
// it at shutdown; the companion module finds it through IPhoneHandler().
//
// The link binds all interfaces while it runs, since the phone must reach it
// and its protocol has no pairing; it stays off unless the user switches it
// on. Every thread of the link is kept here until it has ended: destroying
// the handler asks them to end, gives them 500 ms, then shuts their sockets
// down and joins them.

#include <cstdint>
#include <memory>
#include <string>

#include "project/Thread_IPhone.h"

class TIphoneBroadcastConnector;
class TIphoneMeshCache;
class TIphoneServerAcceptThread;
class TIphoneStateHandler;

struct TIphoneLinkOptions {
    int32_t DiscoveryPort = 6021; // UDP; answers go to this port + 1
    int32_t AcceptPort = 6022;    // TCP
    double PingInterval = 5.0;    // seconds
    double PongTimeout = 15.0;    // seconds
};

class TIPhoneHandler {
public:
    explicit TIPhoneHandler(TIphoneMeshCache& ACache);
    ~TIPhoneHandler();
    TIPhoneHandler(const TIPhoneHandler&) = delete;
    TIPhoneHandler& operator=(const TIPhoneHandler&) = delete;

    // Stops first, then runs discovery on 6021 and the server on 6022 with
    // pings every 5 s and a pong time-out of 15 s.
    void Start(TIphoneNotifyEvent OnChange, const std::string& Name);
    void Start(TIphoneNotifyEvent OnChange, const std::string& Name, const TIphoneLinkOptions& Options);
    // Detaches every thread of the link and asks it to end (connections
    // send their disconnect packet), then releases the states with their
    // cache entries and the discovery. Does not wait for the threads.
    void Stop();
    bool IsRunning() const { return FAcceptThread != nullptr; }
    // The display name of the next discovery answers.
    void SetName(const std::string& Name);

    // nullptr while stopped.
    TIphoneStateHandler* StateHandler() const { return FStateHandler.get(); }
    TIphoneBroadcastConnector* Connector() const { return FConnector.get(); }
    TIphoneServerAcceptThread* AcceptThread() const { return FAcceptThread; }
    TIphoneMeshCache& Cache() { return FCache; }
    TIphoneThreadList& Threads() { return FThreads; }

private:
    TIphoneMeshCache& FCache;
    // Declared first, so it goes last: no thread outlives the objects below.
    TIphoneThreadList FThreads;
    std::unique_ptr<TIphoneBroadcastConnector> FConnector;
    std::unique_ptr<TIphoneStateHandler> FStateHandler;
    TIphoneServerAcceptThread* FAcceptThread = nullptr; // kept in FThreads
    TIphoneNotifyEvent FOnChange;
};

// The program's handler (nullptr before app/main set it and after shutdown).
TIPhoneHandler* IPhoneHandler();
void SetIPhoneHandler(TIPhoneHandler* Handler);
