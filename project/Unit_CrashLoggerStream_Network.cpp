/*
 * Turns each crash-log block into one network message, through a client object that is present
 * only while sending may still work. Construction creates it, and a failed send or Close drops it
 * for good; from then on Write finds an empty Client and returns at once.
 */
#include "project/Unit_CrashLoggerStream_Network.h"

#include <exception>

#include "project/Unit_QGN_Message_SendLogData.h"

TCrashLoggerStream_Network::TCrashLoggerStream_Network(const std::string& Host, int32_t Port)
    : StartTime(std::chrono::system_clock::now()), Logger(std::make_unique<TNullLogger>())
{
    try {
        Client = std::make_unique<TQGN_Client_Socket>(Logger.get(), 1000, 10000);
        Client->Connect(Host, Port, 4500);
    } catch (const std::exception&) {
        // Without a client the object stays usable: Write does nothing and IsConnected answers
        // false.
        Client.reset();
    }
}

TCrashLoggerStream_Network::~TCrashLoggerStream_Network()
{
    Client.reset();
}

void TCrashLoggerStream_Network::Write(const void* Data, int32_t Size)
{
    if (!Client)
        return;
    std::string Failure;
    try {
        TQGN_Message_SendLogData Message(Data, Size);
        Client->SendMessage(Message);
        return;
    } catch (const std::exception& E) {
        Failure = E.what();
    }
    // Dropped before the warning goes out: the logger writes it to this
    // stream again, which then sends nothing.
    Client.reset();
    if (TCrashLogger* L = GlobalCrashLogger())
        L->AddWarning(Failure, WarningCategoryCrashLogger, true, true);
}

bool TCrashLoggerStream_Network::IsConnected()
{
    return Client && Client->IsConnected();
}

void TCrashLoggerStream_Network::Close()
{
    // Read before the reset, since afterwards IsConnected is false; a second Close therefore adds
    // no warning.
    bool WasConnected = IsConnected();
    Client.reset();
    if (WasConnected)
        if (TCrashLogger* L = GlobalCrashLogger())
            L->AddWarning("crash logging disabled...", WarningCategoryCrashLogger, true, true);
}
