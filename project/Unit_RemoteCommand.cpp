/*
 * Turns text from other programs into plain values without keeping any state between calls. A
 * command text becomes a list of actions with their arguments, and an unknown command gives an
 * empty list instead of an exception. A link is taken apart into a TNetProjectLink, which can then
 * be written out as a small XML document.
 */
#include "project/Unit_RemoteCommand.h"

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"

namespace {

bool StartsWith(const std::string& S, size_t At, const char* Prefix)
{
    // compare cuts the range at the end of S, so a text shorter than the prefix is simply unequal.
    // At must not exceed S.size(), or compare throws; offset 4 is used only after "cmd/" has
    // matched.
    return S.compare(At, std::char_traits<char>::length(Prefix), Prefix) == 0;
}

std::string TrimBlanks(const std::string& S)
{
    size_t B = 0, E = S.size();
    // The cast keeps UTF-8 bytes of 128 and above from counting as negative, and so as blanks,
    // where char is signed. For text made of blanks only, B reaches E and the result is empty.
    while (B < E && static_cast<unsigned char>(S[B]) <= 32)
        ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= 32)
        --E;
    return S.substr(B, E - B);
}

// Escapes the five specials, so the text fits an attribute as well as an
// element's content.
std::string EscapeXML(const std::string& S)
{
    std::string R;
    R.reserve(S.size());
    for (char C : S) {
        switch (C) {
        case '&': R += "&amp;"; break;
        case '<': R += "&lt;"; break;
        case '>': R += "&gt;"; break;
        case '"': R += "&quot;"; break;
        case '\'': R += "&apos;"; break;
        default:
            // Control bytes have no place in an XML document; line breaks
            // would not survive an attribute value.
            if (static_cast<unsigned char>(C) >= 32)
                R += C;
        }
    }
    return R;
}

} // namespace

std::vector<TRemoteCommand> ParseRemoteCommand(const std::string& CommandText)
{
    std::vector<TRemoteCommand> R;
    if (!StartsWith(CommandText, 0, "cmd/"))
        return R;
    const size_t K = 4;
    auto Rest = [&CommandText](size_t From) {
        return From < CommandText.size() ? CommandText.substr(From) : std::string();
    };
    if (StartsWith(CommandText, K, "front"))
        R.push_back({TRemoteAction::Front, ""});
    if (StartsWith(CommandText, K, "new"))
        R.push_back({TRemoteAction::New, ""});
    // "save" is also a prefix of "saveas", so without the second test "cmd/saveas" would give both
    // actions. No other two keywords overlap, so the list holds at most one command.
    if (StartsWith(CommandText, K, "save") && !StartsWith(CommandText, K, "saveas"))
        R.push_back({TRemoteAction::Save, ""});
    if (StartsWith(CommandText, K, "saveas"))
        R.push_back({TRemoteAction::SaveAs, ""});
    if (StartsWith(CommandText, K, "screenshot"))
        R.push_back({TRemoteAction::Screenshot, ""});
    // The offset added to K is the keyword's length with its slash: "cmd/load/a.stl" is cut at 4 +
    // 5 = 9 and leaves "a.stl". A changed keyword needs a changed number.
    if (StartsWith(CommandText, K, "load/"))
        R.push_back({TRemoteAction::Load, Rest(K + 5)});
    if (StartsWith(CommandText, K, "netproject/"))
        R.push_back({TRemoteAction::NetProject, Rest(K + 11)});
    if (StartsWith(CommandText, K, "addtoscene/"))
        R.push_back({TRemoteAction::AddToScene, Rest(K + 11)});
    return R;
}

std::string TrimRemoteMessage(const std::string& Message)
{
    return TrimBlanks(Message);
}

std::string RemoteMessageLogText(const std::string& Message)
{
    const size_t Q = Message.find('?');
    return Q == std::string::npos ? Message : Message.substr(0, Q) + "?\xE2\x80\xA6";
}

TNetProjectLink ParseNetProjectLink(const std::string& Link)
{
    TNetProjectLink R;
    const size_t Q = Link.find('?');
    R.Address = Link.substr(0, Q);
    if (Q == std::string::npos)
        return R;
    const std::string Params = Link.substr(Q + 1);
    size_t At = 0;
    // For "protocol=2&key=a=b" the first pass sets Protocol to 2 and the second sets Key to "a=b",
    // as only the first "=" of a part splits it. Unknown names are skipped, and a repeated name
    // overwrites the earlier value. Values are neither trimmed nor decoded.
    while (true) {
        const size_t Amp = Params.find('&', At);
        const std::string Part = Params.substr(At, Amp == std::string::npos ? std::string::npos : Amp - At);
        const size_t Eq = Part.find('=');
        if (Eq == std::string::npos)
            break;
        const std::string Name = LowerCaseASCII(TrimBlanks(Part.substr(0, Eq)));
        const std::string Value = Part.substr(Eq + 1);
        if (Name == "protocol")
            R.Protocol = StrToIntDef(Value, 0);
        else if (Name == "key")
            R.Key = Value;
        if (Amp == std::string::npos)
            break;
        At = Amp + 1;
    }
    return R;
}

std::string NetProjectLinkFileText(const TNetProjectLink& Link)
{
    // The protocol is a number and needs no escaping; the two texts do.
    return "<netproject url=\"" + EscapeXML(Link.Address) + "\" protocol=\"" + IntToStr(Link.Protocol) +
           "\"><key>" + EscapeXML(Link.Key) + "</key></netproject>";
}
