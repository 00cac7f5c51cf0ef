#pragma once
// The remote-control channel: the user's other programs (a second start, a
// link handler) send text messages to the running program. It is a
// Unix-domain stream socket named by the server id in the user's runtime
// folder, mode 0600, and a peer of another user is refused. A message is the
// bytes a peer sends until it closes, at most 64 KiB (a longer one and an
// empty one are dropped); each reaches
// HandleMessage on the main thread, one at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <sys/types.h>

#include "foundation/containers/Unit_Object.h"

inline constexpr const char* RemoteControlServerId = "zwfxqullwohpqbxrt9";
inline constexpr size_t RemoteControlMaxMessage = 64 * 1024;

// $XDG_RUNTIME_DIR/<server id> when that variable names a folder, else
// <temporary folder>quarvix-<uid>/<server id>, the folder made with mode
// 0700. Raises when the fallback folder exists but is not the user's own
// folder closed to others.
std::string RemoteControlSocketPath();

// Whether a peer with the given user id may send commands.
bool RemoteControlPeerAllowed(uid_t PeerUid, uid_t OwnUid);

class TquarvixNetProjectController : public TObject {
public:
    // Binds and listens at SocketPath (RemoteControlSocketPath() when empty)
    // and starts the receiving thread. A socket file left by a program that
    // is gone is replaced; one another program still listens on raises, as
    // does any failure to create the socket.
    explicit TquarvixNetProjectController(std::function<void(TObject*)> AOnCommand,
                                          const std::string& SocketPath = "");
    // Stops listening and removes the socket file; a message handed over
    // but not yet delivered is dropped.
    ~TquarvixNetProjectController() override;

    TquarvixNetProjectController(const TquarvixNetProjectController&) = delete;
    TquarvixNetProjectController& operator=(const TquarvixNetProjectController&) = delete;

    // Takes one message: a text starting with "quarvix://" becomes
    // CommandText and goes to the handler; every message is logged (key
    // parameters hidden).
    void HandleMessage(const std::string& Message);

    const std::string& GetSocketPath() const { return FPath; }

    std::string CommandText;
    std::function<void(TObject*)> OnCommand;

private:
    void Run();
    void Serve(int Connection);

    std::string FPath;
    int FListen = -1;
    int FWake[2] = {-1, -1};
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::thread FThread;
};
