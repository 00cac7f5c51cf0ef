/*
 * Reads XML text from front to back and reports start tags, empty tags, end tags and text to an
 * IXMLScannerEvents receiver. Run handles a byte-order mark and the declaration first, converts
 * the rest to UTF-8 if the declared encoding asks for it, and then picks a scan method by the
 * characters after each "<". The methods share the read position P and the end E, and each leaves
 * P just behind what it consumed. Malformed markup raises at once, after events for the earlier
 * part have gone out. Matching end tags with start tags is left to the receiver.
 */
#include "foundation/math/Unit_XmlScanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"

namespace {

// Being noreturn, it can end a function such as EncodingFromName that owes its caller a value.
[[noreturn]] void ParseError()
{
    throw Exception("xml parse error");
}

inline bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The parameter is unsigned because plain char may be signed, and a byte such as 0xC3 would then
// be negative and fail the last test. Callers cast for the same reason.
inline bool IsNameStart(unsigned char c)
{
    // Bytes of 0x80 and above belong to multi-byte UTF-8 characters, which
    // XML allows in names; they are taken as they are.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

// Digits, '-' and '.' may follow but not start a name. ScanDeclaration also uses this set for the
// quoted values, where "1.0" and "UTF-8" both fit.
inline bool IsNameChar(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Applied to numeric references, whose code points can be anything: it refuses zero, most control
// codes, the surrogates 0xD800..0xDFFF, 0xFFFE and 0xFFFF.
inline bool IsXMLChar(uint32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// ASCII needs no case of its own, since its bytes mean the same in UTF-8.
enum class TEncoding { Unchanged, Latin1, CP1252 };

// Letter case does not matter, so "utf-8" is found too. An unlisted name is refused, because
// reading on would mean guessing what the bytes stand for.
TEncoding EncodingFromName(const std::string& Name)
{
    std::string n = UpperCaseASCII(Name);
    if (n == "UTF-8" || n == "US-ASCII" || n == "ASCII") {
        return TEncoding::Unchanged;
    }
    if (n == "ISO-8859-1" || n == "ISO_8859-1" || n == "LATIN1" || n == "LATIN-1") {
        return TEncoding::Latin1;
    }
    if (n == "WINDOWS-1252" || n == "CP1252") {
        return TEncoding::CP1252;
    }
    ParseError();
}

// Run calls this for the two single-byte encodings only; Unchanged would be treated as Latin-1.
std::string ToUTF8(std::string_view Text, TEncoding Enc)
{
    if (Enc == TEncoding::CP1252) {
        return CP1252ToUTF8(Text);
    }
    // Latin-1: every byte is its own code point.
    std::string out;
    // Bytes from 0x80 on grow to two, 0xE9 to 0xC3 0xA9 for example; the extra eighth leaves room
    // for some of them.
    out.reserve(Text.size() + Text.size() / 8);
    for (char ch : Text) {
        AppendUTF8(out, static_cast<unsigned char>(ch));
    }
    return out;
}

class TScanner {
public:
    // Text is not copied, so its bytes have to outlive the scanner.
    TScanner(std::string_view Text, IXMLScannerEvents& AEvents)
        : P(Text.data()), E(Text.data() + Text.size()), Events(AEvents)
    {
    }

    void Run()
    {
        // A UTF-8 byte-order mark may precede the document.
        if (E - P >= 3 && static_cast<unsigned char>(P[0]) == 0xEF && static_cast<unsigned char>(P[1]) == 0xBB &&
            static_cast<unsigned char>(P[2]) == 0xBF) {
            P += 3;
        }
        // The space test keeps targets that merely begin with these letters, such as
        // "xml-stylesheet", out of here; they are processing instructions. The length test covers
        // the read of P[5].
        if (E - P >= 6 && std::memcmp(P, "<?xml", 5) == 0 && IsSpace(static_cast<unsigned char>(P[5]))) {
            TEncoding enc = ScanDeclaration();
            if (enc != TEncoding::Unchanged) {
                // Only the part after the declaration is converted. The result lives in a member
                // because P and E point into it until Run ends.
                Converted = ToUTF8(std::string_view(P, static_cast<size_t>(E - P)), enc);
                P = Converted.data();
                E = P + Converted.size();
            }
        }
        while (P < E) {
            if (*P != '<') {
                // Text reaches up to the next "<" or, if there is none, to the end of the
                // document.
                const char* lt = static_cast<const char*>(std::memchr(P, '<', static_cast<size_t>(E - P)));
                if (lt == nullptr) {
                    lt = E;
                }
                ScanText(P, lt);
                P = lt;
                continue;
            }
            if (E - P < 2) {
                ParseError();
            }
            // The length test above makes this read valid; a lone "<" at the very end is an error.
            char c = P[1];
            if (c == '/') {
                ScanEndTag();
            } else if (c == '?') {
                ScanProcessingInstruction();
            } else if (c == '!') {
                if (StartsWith("<!--")) {
                    // Steps over the opener first, so that its own dashes cannot count as part of
                    // the closing mark.
                    P += 4;
                    SkipCommentBody();
                } else if (StartsWith("<![CDATA[")) {
                    ScanCData();
                } else if (StartsWith("<!DOCTYPE")) {
                    ScanDoctype();
                } else {
                    ParseError();
                }
            } else {
                ScanStartTag();
            }
        }
    }

private:
    bool StartsWith(const char* S) const
    {
        // The length is compared first, so memcmp does not read past E.
        size_t n = std::strlen(S);
        return static_cast<size_t>(E - P) >= n && std::memcmp(P, S, n) == 0;
    }

    // The answer tells whether anything was skipped; ScanStartTag and ScanDeclaration need it to
    // insist on space between attributes.
    bool SkipSpace()
    {
        const char* b = P;
        while (P < E && IsSpace(static_cast<unsigned char>(*P))) {
            ++P;
        }
        return P != b;
    }

    void Expect(char c)
    {
        if (P >= E || *P != c) {
            ParseError();
        }
        ++P;
    }

    // Element names may also be bare decimal numbers: the element tree
    // writes names as they are, and some stored lists name their children
    // by their ids ("3", "12"). A name that starts with a digit and goes on
    // otherwise ("1a") stays an error.
    void ScanName(std::string& Out, bool ElementName = false)
    {
        // The digit start is open to callers that pass ElementName, the start and end tags;
        // attribute names and instruction targets have to begin with a name character.
        if (P >= E || !(IsNameStart(static_cast<unsigned char>(*P)) ||
                        (ElementName && *P >= '0' && *P <= '9'))) {
            ParseError();
        }
        const char* b = P++;
        while (P < E && IsNameChar(static_cast<unsigned char>(*P))) {
            ++P;
        }
        // "12" passes, while "1a" and "1.5" were taken in whole by the loop above and are refused
        // here.
        if (*b >= '0' && *b <= '9') {
            for (const char* q = b; q < P; ++q) {
                if (*q < '0' || *q > '9') {
                    ParseError();
                }
            }
        }
        Out.assign(b, P);
    }

    // p points at '&'; appends the expansion and answers the position after ';'.
    const char* ExpandReference(const char* p, std::string& Out) const
    {
        ++p;
        if (p < E && *p == '#') {
            ++p;
            // Only a small x marks hexadecimal; with a capital X no digit is found and the
            // reference is refused.
            bool hex = p < E && *p == 'x';
            if (hex) {
                ++p;
            }
            // "x41" builds up as 4 and then 4 * 16 + 1 = 65, the letter A. The largest result
            // before saturation sets in, 0x10FFFF * 16 + 15, still fits 32 bits.
            uint32_t cp = 0;
            const char* digits = p;
            while (p < E) {
                auto c = static_cast<unsigned char>(*p);
                uint32_t d;
                if (c >= '0' && c <= '9') {
                    d = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = c - 'A' + 10;
                } else {
                    break;
                }
                // Saturate beyond the largest code point; such a reference is refused below.
                cp = cp > 0x10FFFF ? cp : cp * (hex ? 16 : 10) + d;
                ++p;
            }
            // Refuses a reference without digits, without its semicolon, or to a code point that
            // XML does not allow.
            if (p == digits || p >= E || *p != ';' || !IsXMLChar(cp)) {
                ParseError();
            }
            AppendUTF8(Out, cp);
            return p + 1;
        }
        const char* b = p;
        // The longest known names have four characters, so five are enough to tell that a name is
        // unknown, and a stray '&' does not cause a long search.
        while (p < E && p - b < 5 && IsNameChar(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (p >= E || *p != ';') {
            ParseError();
        }
        std::string_view name(b, static_cast<size_t>(p - b));
        if (name == "lt") {
            Out.push_back('<');
        } else if (name == "gt") {
            Out.push_back('>');
        } else if (name == "amp") {
            Out.push_back('&');
        } else if (name == "quot") {
            Out.push_back('"');
        } else if (name == "apos") {
            Out.push_back('\'');
        } else {
            // Entities of a document type declaration are never expanded.
            ParseError();
        }
        return p + 1;
    }

    // Joins runs of white space into one blank and drops them at both ends: "  a \n b " is
    // reported as "a b".
    void ScanText(const char* b, const char* e)
    {
        Text.clear();
        bool pendingSpace = false;
        const char* p = b;
        while (p < e) {
            auto c = static_cast<unsigned char>(*p);
            if (IsSpace(c)) {
                // A blank is only noted here and written when more text follows, which removes
                // trailing space; with Text still empty there is nothing to separate, which
                // removes leading space.
                pendingSpace = !Text.empty();
                ++p;
                while (p < e && IsSpace(static_cast<unsigned char>(*p))) {
                    ++p;
                }
                continue;
            }
            if (pendingSpace) {
                Text.push_back(' ');
                pendingSpace = false;
            }
            if (c == '&') {
                // The expansion goes straight into Text, so a blank written as a numeric reference
                // survives the joining. ExpandReference stops at E, not e, but cannot run past e:
                // the "<" there is no digit, name character or semicolon.
                p = ExpandReference(p, Text);
                continue;
            }
            const char* run = p;
            while (p < e) {
                c = static_cast<unsigned char>(*p);
                if (IsSpace(c) || c == '&') {
                    break;
                }
                if (c < 0x20) {
                    ParseError();
                }
                // XML forbids the closing mark of a CDATA section in ordinary text.
                if (c == ']' && e - p >= 3 && p[1] == ']' && p[2] == '>') {
                    ParseError();
                }
                ++p;
            }
            Text.append(run, p);
        }
        // White space alone leaves Text empty and causes no event, so the indentation between
        // elements does not reach the receiver.
        if (!Text.empty()) {
            Events.OnText(Text);
        }
    }

    void ScanAttributeValue(std::string& Out)
    {
        if (P >= E || (*P != '"' && *P != '\'')) {
            ParseError();
        }
        // The value ends at the same kind of quote that opened it; the other kind may stand
        // inside.
        char quote = *P++;
        Out.clear();
        while (true) {
            if (P >= E) {
                ParseError();
            }
            auto c = static_cast<unsigned char>(*P);
            if (c == static_cast<unsigned char>(quote)) {
                ++P;
                return;
            }
            if (c == '<') {
                ParseError();
            }
            if (c == '&') {
                P = ExpandReference(P, Out);
                continue;
            }
            // Each literal tab or line break becomes one blank, without joining as in ScanText. A
            // line feed written as a reference stays one, since ExpandReference appends it
            // directly.
            if (c == '\t' || c == '\n' || c == '\r') {
                Out.push_back(' ');
            } else if (c < 0x20) {
                ParseError();
            } else {
                Out.push_back(static_cast<char>(c));
            }
            ++P;
        }
    }

    void CheckUniqueAttributes()
    {
        if (AttrCount < 2) {
            return;
        }
        // Sorting views brings equal names side by side while Attrs keeps the document's order for
        // the receiver. The views point into Attrs, which must not change meanwhile.
        std::vector<std::string_view> names;
        names.reserve(AttrCount);
        for (size_t i = 0; i < AttrCount; ++i) {
            names.emplace_back(Attrs[i].Name);
        }
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
            ParseError();
        }
    }

    void ScanStartTag()
    {
        ++P; // '<'
        ScanName(Name, true);
        AttrCount = 0;
        while (true) {
            // Remembers whether space came before the next item: it is optional before the end of
            // the tag but required before an attribute, so a="1"b="2" is refused.
            bool ws = SkipSpace();
            if (P >= E) {
                ParseError();
            }
            if (*P == '>') {
                ++P;
                Report(false);
                // Depth counts open elements, so an empty tag leaves it alone.
                ++Depth;
                SeenElement = true;
                return;
            }
            if (*P == '/') {
                if (E - P >= 2 && P[1] == '>') {
                    P += 2;
                    Report(true);
                    SeenElement = true;
                    return;
                }
                ParseError();
            }
            if (!ws) {
                ParseError();
            }
            // Entries left from the previous tag are overwritten and keep their string buffers; a
            // new one is added only when this tag has more attributes.
            if (AttrCount == Attrs.size()) {
                Attrs.emplace_back();
            }
            TXMLAttribute& a = Attrs[AttrCount];
            ScanName(a.Name);
            SkipSpace();
            Expect('=');
            SkipSpace();
            ScanAttributeValue(a.Value);
            ++AttrCount;
        }
    }

    void Report(bool Empty)
    {
        // Cuts off leftovers: after a tag with three attributes, a tag with one still has two old
        // entries behind its own. This has to happen before the receiver sees the list.
        Attrs.resize(AttrCount);
        CheckUniqueAttributes();
        if (Empty) {
            Events.OnEmptyTag(Name, Attrs);
        } else {
            Events.OnStartTag(Name, Attrs);
        }
    }

    void ScanEndTag()
    {
        P += 2; // "</"
        ScanName(Name, true);
        SkipSpace();
        Expect('>');
        // The name is not compared with the open element here; the receiver does that and may
        // raise.
        Events.OnEndTag(Name);
        // Keeps Depth from going negative if a receiver accepts an end tag without a start.
        if (Depth > 0) {
            --Depth;
        }
    }

    // After "<!--": up to and including "-->"; "--" may not occur inside.
    void SkipCommentBody()
    {
        const char* q = P;
        while (true) {
            q = static_cast<const char*>(std::memchr(q, '-', static_cast<size_t>(E - q)));
            if (q == nullptr || E - q < 2) {
                ParseError();
            }
            // Two dashes have to be followed by ">" at once, so a comment whose text ends in a
            // dash, closing with three dashes, is an error.
            if (q[1] == '-') {
                if (E - q >= 3 && q[2] == '>') {
                    P = q + 3;
                    return;
                }
                ParseError();
            }
            ++q;
        }
    }

    // Skips to just after the next "?>" at or after P.
    void SkipToPIEnd()
    {
        const char* q = P;
        while (true) {
            q = static_cast<const char*>(std::memchr(q, '?', static_cast<size_t>(E - q)));
            if (q == nullptr || E - q < 2) {
                ParseError();
            }
            if (q[1] == '>') {
                P = q + 2;
                return;
            }
            ++q;
        }
    }

    void ScanProcessingInstruction()
    {
        P += 2; // "<?"
        ScanName(Name);
        // Run has already consumed a declaration at the start, so one that arrives here comes too
        // late or is malformed. The comparison ignores case, as XML reserves the name in every
        // spelling.
        if (LowerCaseASCII(Name) == "xml") {
            // The declaration may only open the document.
            ParseError();
        }
        if (StartsWith("?>")) {
            P += 2;
            return;
        }
        // Something other than space or the closing mark directly after the target is an error.
        if (!SkipSpace()) {
            ParseError();
        }
        SkipToPIEnd();
    }

    void ScanCData()
    {
        // CDATA is character data and so has no place outside an element.
        if (Depth == 0) {
            ParseError();
        }
        P += 9; // "<![CDATA["
        const char* q = P;
        while (true) {
            q = static_cast<const char*>(std::memchr(q, ']', static_cast<size_t>(E - q)));
            if (q == nullptr || E - q < 3) {
                ParseError();
            }
            if (q[1] == ']' && q[2] == '>') {
                P = q + 3;
                return;
            }
            // One step at a time finds the end in "]]]>" as well, where the first bracket belongs
            // to the content.
            ++q;
        }
    }

    // Expects P on the opening quote. Skipping the literal whole keeps a ">" or "]" inside it from
    // ending the declaration early.
    void SkipQuoted()
    {
        char quote = *P++;
        const char* q = static_cast<const char*>(std::memchr(P, quote, static_cast<size_t>(E - P)));
        if (q == nullptr) {
            ParseError();
        }
        P = q + 1;
    }

    // The document type declaration is skipped unread: its entity
    // declarations are never expanded, so a document cannot grow itself.
    void ScanDoctype()
    {
        // XML allows one such declaration, ahead of the first element.
        if (SeenElement || SeenDoctype || Depth > 0) {
            ParseError();
        }
        SeenDoctype = true;
        P += 9; // "<!DOCTYPE"
        if (!SkipSpace()) {
            ParseError();
        }
        while (P < E) {
            char c = *P;
            if (c == '"' || c == '\'') {
                SkipQuoted();
            } else if (c == '[') {
                // The bracketed part has its own loop because it contains ">" characters that do
                // not close the declaration.
                ++P;
                SkipInternalSubset();
            } else if (c == '>') {
                ++P;
                return;
            } else {
                ++P;
            }
        }
        // Reached when the text runs out before the closing ">".
        ParseError();
    }

    void SkipInternalSubset()
    {
        while (P < E) {
            char c = *P;
            if (c == ']') {
                ++P;
                return;
            }
            if (c == '"' || c == '\'') {
                // Comments and instructions are skipped as units, because an apostrophe or a "]"
                // in their text would otherwise be taken for a quote or for the end of the subset.
                SkipQuoted();
            } else if (StartsWith("<!--")) {
                P += 4;
                SkipCommentBody();
            } else if (StartsWith("<?")) {
                P += 2;
                SkipToPIEnd();
            } else {
                ++P;
            }
        }
        ParseError();
    }

    // "<?xml" version [encoding] [standalone] "?>"; answers how the rest
    // of the document is to be converted.
    TEncoding ScanDeclaration()
    {
        // Stops before the white space that Run has checked, so the first round finds the space it
        // requires.
        P += 5;
        TEncoding enc = TEncoding::Unchanged;
        int stage = 0; // 0: version expected, 1: encoding or standalone, 2: standalone, 3: done
        std::string name, value;
        while (true) {
            bool ws = SkipSpace();
            if (StartsWith("?>")) {
                P += 2;
                break;
            }
            if (!ws) {
                ParseError();
            }
            ScanName(name);
            SkipSpace();
            Expect('=');
            SkipSpace();
            if (P >= E || (*P != '"' && *P != '\'')) {
                ParseError();
            }
            char quote = *P++;
            const char* b = P;
            while (P < E && *P != quote) {
                // The loop ends at the quote or at E; the test after it tells the two apart.
                if (!IsNameChar(static_cast<unsigned char>(*P))) {
                    ParseError();
                }
                ++P;
            }
            if (P >= E) {
                ParseError();
            }
            value.assign(b, P);
            ++P;
            // The stage only rises, which enforces the order and rules out repeats: version and
            // encoding take it from 0 to 1 to 2, after which only standalone is accepted.
            if (stage == 0 && name == "version") {
                // Accepts "1." followed by at least one digit, such as "1.0" or "1.1"; "1." alone
                // is too short and "2.0" has the wrong start.
                if (value.size() < 3 || value.compare(0, 2, "1.") != 0 ||
                    value.find_first_not_of("0123456789", 2) != std::string::npos) {
                    ParseError();
                }
                stage = 1;
            } else if (stage == 1 && name == "encoding") {
                enc = EncodingFromName(value);
                stage = 2;
            } else if ((stage == 1 || stage == 2) && name == "standalone") {
                if (value != "yes" && value != "no") {
                    ParseError();
                }
                stage = 3;
            } else {
                ParseError();
            }
        }
        // A declaration without a version is refused, even an otherwise empty one.
        if (stage == 0) {
            ParseError();
        }
        return enc;
    }

    // P is the next unread byte and E lies one past the last; both move to Converted when the text
    // is converted.
    const char* P;
    const char* E;
    IXMLScannerEvents& Events;
    std::string Converted;
    int64_t Depth = 0;
    bool SeenElement = false;
    bool SeenDoctype = false;
    // Name, Text and Attrs are buffers reused from one tag or text to the next, so a receiver has
    // to copy whatever it wants to keep beyond the event.
    std::string Name;
    std::string Text;
    TXMLAttributeList Attrs; // entries before AttrCount hold this tag's attributes
    size_t AttrCount = 0;
};

} // namespace

void XMLScan(std::string_view Text, IXMLScannerEvents& Events)
{
    // Events arrive during this call, and exceptions from the receiver pass through. Reaching the
    // end with elements still open raises nothing here; the caller has to check for that, as the
    // TXMLFile constructor does.
    TScanner(Text, Events).Run();
}
