#pragma once
// The texts another program of the user sends through the remote-control
// channel: the command grammar after the link scheme, the network project
// link and the link file handed to the project opener. All of it is
// outside text; nothing here touches files or the scene.

#include <cstdint>
#include <string>
#include <vector>

// The text after the link scheme "quarvix://" starts with "cmd/" and a
// keyword; every keyword that is a prefix of the text after "cmd/" acts,
// in this order ("save" only when the keyword is not "saveas").
enum class TRemoteAction { Front, New, Save, SaveAs, Screenshot, Load, NetProject, AddToScene };

struct TRemoteCommand {
    TRemoteAction Action;
    std::string Argument; // the rest after "load/", "netproject/", "addtoscene/"
};

std::vector<TRemoteCommand> ParseRemoteCommand(const std::string& CommandText);

// Trimmed of leading and trailing bytes up to 32.
std::string TrimRemoteMessage(const std::string& Message);

// The message as it may be logged: everything after the first "?" becomes
// "?…", so a network project's key never reaches a log.
std::string RemoteMessageLogText(const std::string& Message);

struct TNetProjectLink {
    std::string Address;
    int32_t Protocol = 0;
    std::string Key;
};

// Address, then optionally "?" and name=value parts joined by "&"; the names
// "protocol" and "key" count (lower case, trimmed). A part without "=" ends
// the parameters.
TNetProjectLink ParseNetProjectLink(const std::string& Link);

// The one-line ".netproject" document naming the link; address and key are
// escaped, so no link text can change the document's structure.
std::string NetProjectLinkFileText(const TNetProjectLink& Link);
