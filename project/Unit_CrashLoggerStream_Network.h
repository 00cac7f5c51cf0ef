#pragma once
// The crash-log stream to a collector on the local machine: every block the
// crash logger writes goes out as one log-data message. A collector that is
// not running leaves the stream disconnected from the start; the first
// failed send disconnects it for good and records why under the crash-logger
// category. There is no reconnection.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_CrashLogger.h"
#include "project/Unit_NullLogger.h"
#include "project/Unit_QGN_Client.h"

class TCrashLoggerStream_Network : public TCrashLoggerStream {
public:
    // Connects at once (4.5 s for the greeting); a failure is not reported.
    TCrashLoggerStream_Network(const std::string& Host, int32_t Port);
    ~TCrashLoggerStream_Network() override;

    TCrashLoggerTime GetStartTime() override { return StartTime; }
    void Write(const void* Data, int32_t Size) override;
    bool IsConnected() override;
    // Disconnects; a stream that was connected records "crash logging
    // disabled..." under the crash-logger category.
    void Close() override;

private:
    TCrashLoggerTime StartTime;
    std::unique_ptr<TNullLogger> Logger;
    std::unique_ptr<TQGN_Client_Socket> Client;
};
