#pragma once
// The TCP server of the companion link: listens on all interfaces and
// starts one connection thread per phone that connects.

#include <cstdint>
#include <mutex>

#include "project/Thread_IPhone.h"

class TIphoneStateHandler;

class TIphoneServerAcceptThread : public TIphoneThread {
public:
    // Binds and listens at once (with SO_REUSEADDR, so that a link started
    // again right after a stop gets its port while old connections linger);
    // a failure writes "TIphoneServerAcceptThread: Error bind." or "...Error
    // listen." to standard output and the thread then ends as soon as it
    // runs. Connection threads go into Threads, which must outlive them.
    TIphoneServerAcceptThread(int32_t APort, TIphoneStateHandler* AStateHandler, TIphoneNotifyEvent AOnChange,
                              double APingInterval, double APongTimeout, TIphoneThreadList& Threads);
    ~TIphoneServerAcceptThread() override;

    void Detach() override;
    void ShutdownSockets() override { FSocket.Shutdown(); }
    bool Listening() const { return FSocket.Handle() >= 0; }

protected:
    void Execute() override;

private:
    int32_t FPort;
    TIphoneSocket FSocket;
    TIphoneThreadList& FThreads;
    double FPingInterval;
    double FPongTimeout;
    // Read by this thread when it hands them to a new connection, cleared
    // by Detach on the main thread.
    std::mutex FFieldLock;
    TIphoneStateHandler* FStateHandler;
    TIphoneNotifyEvent FOnChange;
};
