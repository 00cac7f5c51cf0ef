// Feeds arbitrary bytes as a remote-control message: trimming, the command
// grammar, the network project link and the link file built from it, which
// must read back as the same address and key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Unit_RemoteCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (64u << 10))
        return 0;
    const std::string Message(reinterpret_cast<const char*>(Data), Size);
    const std::string S = TrimRemoteMessage(Message);
    (void)RemoteMessageLogText(S);
    for (const TRemoteCommand& C : ParseRemoteCommand(S.size() > 10 ? S.substr(10) : S)) {
        if (C.Action != TRemoteAction::NetProject)
            continue;
        const TNetProjectLink L = ParseNetProjectLink(C.Argument);
        const std::string Text = NetProjectLinkFileText(L);
        TMemoryStream M;
        M.WriteString(Text);
        M.SetPosition(0);
        try {
            TXMLFile D(M, static_cast<int32_t>(Text.size()), true);
            // Text without control bytes must come back exactly: the link
            // file's structure is the program's, never the link's.
            auto Plain = [](const std::string& T) {
                for (unsigned char C : T)
                    if (C < 32)
                        return false;
                return true;
            };
            // The reader folds blank runs of element text into one blank and
            // drops them at the ends; the key reads back in that form.
            auto Folded = [](const std::string& T) {
                std::string R;
                bool Blank = false;
                for (char C : T) {
                    if (C == ' ') {
                        Blank = !R.empty();
                        continue;
                    }
                    if (Blank)
                        R += ' ';
                    Blank = false;
                    R += C;
                }
                return R;
            };
            if (Plain(L.Address) && Plain(L.Key) &&
                (D.Root->GetValue("url") != L.Address || D.Root->GetValue("key") != Folded(L.Key)))
                __builtin_trap();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
