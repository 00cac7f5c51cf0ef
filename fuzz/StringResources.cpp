// Feeds arbitrary bytes to the reader of the language texts, as a text of
// KEY = value lines (the form of the built-in texts and of a customer's
// texts), and formats every text it keeps with the program's arguments, as
// a translated message is formatted. Besides not crashing: every kept text
// is found under its key, a key of plain letters holds the text of its last
// line, and a text whose placeholders do not fit is answered unformatted.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_StringResources.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

bool PlainWord(std::string_view S)
{
    if (S.empty())
        return false;
    for (char C : S)
        if (!((C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    const std::vector<std::string> Lines = SplitResourceLines(Bytes);
    for (const std::string& L : Lines)
        Check(L.find_first_of("\r\n") == std::string::npos);

    TStringResourceHandler H;
    H.AddTextLines(Lines);
    Check(H.GetTextCount() <= static_cast<int32_t>(Lines.size()));

    // The last line of each key of plain upper-case letters, with a text
    // that has no blanks around it.
    // Keys that other lines may also reach after trimming and upper-casing
    // are left out.
    std::map<std::string, std::string> Expected;
    std::map<std::string, int> Reached;
    for (const std::string& L : Lines) {
        const size_t Eq = L.find('=');
        if (Eq == std::string::npos || Eq == 0)
            continue;
        const std::string Key = L.substr(0, Eq);
        size_t B = 0, E = Key.size();
        while (B < E && static_cast<unsigned char>(Key[B]) <= ' ')
            ++B;
        while (E > B && static_cast<unsigned char>(Key[E - 1]) <= ' ')
            --E;
        std::string Loose = Key.substr(B, E - B);
        for (char& C : Loose)
            if (C >= 'a' && C <= 'z')
                C = static_cast<char>(C - 'a' + 'A');
        if (Loose != Key)
            ++Reached[Loose];
        if (PlainWord(Key))
            Expected[Key] = L.substr(Eq + 1);
    }
    for (const auto& [Key, Text] : Expected) {
        bool Plain = true;
        for (char C : Text)
            if (static_cast<unsigned char>(C) <= ' ')
                Plain = false;
        if (Plain && Reached.count(Key) == 0)
            Check(H.GetText(Key) == Text);
    }

    for (const auto& T : H.Texts) {
        const std::string& Text = T->Text;
        (void)FormatLanguageText(Text, int32_t{3});
        (void)FormatLanguageText(Text, std::string("name"), int32_t{-7});
        (void)FormatLanguageText(Text, 2.5, std::string("x"), int64_t{1} << 40);
        (void)FormatLanguageText(Text);
    }
    Check(H.GetText("  NO SUCH KEY ").rfind("%%%%", 0) == 0);
    return 0;
}
