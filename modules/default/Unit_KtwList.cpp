/*
 * Reads an INI-like part list into sections, each with a name, a file name and a count.
 * ReadKtwList loads the bytes and works out the list's folder; ParseKtwList brings the text to
 * UTF-8 and cuts it into lines. ParseLine gathers one section at a time in a TRawSection, and
 * Finish turns it into a result when the next header or the end of the text comes. Unknown keys
 * and malformed lines are skipped, while an oversized file throws.
 */
#include "modules/default/Unit_KtwList.h"

#include <cstdint>
#include <limits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsValidUTF8(std::string_view S)
{
    const size_t N = S.size();
    size_t I = 0;
    while (I < N) {
        const auto C = static_cast<unsigned char>(S[I]);
        if (C < 0x80) {
            ++I;
            continue;
        }
        size_t Len;
        uint32_t Cp;
        uint32_t Min;
        if ((C & 0xE0) == 0xC0) {
            Len = 2;
            Cp = C & 0x1F;
            Min = 0x80;
        } else if ((C & 0xF0) == 0xE0) {
            Len = 3;
            Cp = C & 0x0F;
            Min = 0x800;
        } else if ((C & 0xF8) == 0xF0) {
            Len = 4;
            Cp = C & 0x07;
            Min = 0x10000;
        } else {
            return false;
        }
        // Checked before the inner loop, so a sequence cut off at the end of the text is refused
        // and S[I + K] stays in range.
        if (N - I < Len)
            return false;
        for (size_t K = 1; K < Len; ++K) {
            const auto T = static_cast<unsigned char>(S[I + K]);
            if ((T & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E2 82 AC goes from 0x2 over 0x82 to 0x20AC.
            Cp = (Cp << 6) | (T & 0x3F);
        }
        // Min catches overlong forms: C0 AF decodes to 0x2F, which is below 0x80.
        if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF))
            return false;
        I += Len;
    }
    return true;
}

// Blanks and control characters at both ends, as INI readers trim.
std::string_view Trim(std::string_view S)
{
    size_t B = 0;
    size_t E = S.size();
    // Without the unsigned cast, bytes from 0x80 up could count as negative and UTF-8 letters
    // would be trimmed away.
    while (B < E && static_cast<unsigned char>(S[B]) <= ' ')
        ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ')
        --E;
    return S.substr(B, E - B);
}

// Folds only A to Z, so the comparison does not depend on the locale.
bool SameKey(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I) {
        char X = A[I];
        char Y = B[I];
        if (X >= 'A' && X <= 'Z')
            X = static_cast<char>(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z')
            Y = static_cast<char>(Y - 'A' + 'a');
        if (X != Y)
            return false;
    }
    return true;
}

// Optional sign, then decimal digits only; clamped to the 64-bit range.
bool ParseDecimalCount(std::string_view S, int64_t& Value)
{
    size_t I = 0;
    bool Negative = false;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
        Negative = S[I] == '-';
        ++I;
    }
    if (I == S.size())
        return false;
    // The magnitude stops growing at one past the largest positive value,
    // which is the magnitude of the smallest negative one.
    constexpr uint64_t Limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
    uint64_t Mag = 0;
    for (; I < S.size(); ++I) {
        const char C = S[I];
        if (C < '0' || C > '9')
            return false;
        const auto D = static_cast<uint64_t>(C - '0');
        // Tests before multiplying, so Mag cannot overflow. Once at Limit it stays there, but the
        // loop runs on so that a later non-digit still rejects the text.
        Mag = Mag > (Limit - D) / 10 ? Limit : Mag * 10 + D;
    }
    // The smallest value is set directly, because its magnitude does not fit in int64_t and could
    // not be negated.
    if (Negative)
        Value = Mag >= Limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(Mag);
    else
        Value = Mag >= Limit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(Mag);
    return true;
}

// Joins a relative name to the list's folder: "a.stl" with "/lists" gives "/lists/a.stl". Empty
// and absolute names stay as they are.
std::string ResolveFileName(std::string_view Name, const std::string& ListFolder)
{
    if (Name.empty() || Name.front() == '/' || ListFolder.empty())
        return std::string(Name);
    std::string R = ListFolder;
    if (R.back() != '/')
        R.push_back('/');
    R.append(Name);
    return R;
}

// The flags record that a key was seen even if its value was empty, so the first occurrence wins
// in either case.
struct TRawSection {
    std::string Name;
    bool HasFileName = false;
    bool HasCount = false;
    std::string FileName;
    std::string CountText;
};

// Moves the texts out of Raw, so the caller must reset it before reuse. A count that does not
// parse, such as "2x", becomes 1, while zero and negative numbers pass through.
TKtwListSection Finish(TRawSection& Raw, const std::string& ListFolder)
{
    TKtwListSection S;
    S.Name = std::move(Raw.Name);
    S.FileName = ResolveFileName(Raw.FileName, ListFolder);
    S.CountText = std::move(Raw.CountText);
    int64_t N = 1;
    S.Count = ParseDecimalCount(S.CountText, N) ? N : 1;
    return S;
}

void ParseLine(std::string_view Line, std::vector<TKtwListSection>& Result, TRawSection& Current,
               bool& InSection, const std::string& ListFolder)
{
    const std::string_view T = Trim(Line);
    if (T.empty() || T.front() == ';')
        return;
    if (T.size() >= 2 && T.front() == '[' && T.back() == ']') {
        // A new header is what closes the section before it.
        if (InSection)
            Result.push_back(Finish(Current, ListFolder));
        Current = TRawSection();
        Current.Name = std::string(Trim(T.substr(1, T.size() - 2)));
        InSection = true;
        return;
    }
    if (!InSection)
        return;
    // Splits at the first "=", so a value may itself contain one.
    const size_t Eq = T.find('=');
    if (Eq == std::string_view::npos)
        return;
    const std::string_view Key = Trim(T.substr(0, Eq));
    const std::string_view Value = Trim(T.substr(Eq + 1));
    if (SameKey(Key, "Dateiname")) {
        if (!Current.HasFileName) {
            Current.HasFileName = true;
            Current.FileName = std::string(Value);
        }
    } else if (SameKey(Key, "Anzahl")) {
        if (!Current.HasCount) {
            Current.HasCount = true;
            Current.CountText = std::string(Value);
        }
    }
}

} // namespace

std::vector<TKtwListSection> ParseKtwList(std::string_view Bytes, const std::string& ListFolder)
{
    if (Bytes.size() >= 3 && Bytes.substr(0, 3) == "\xEF\xBB\xBF")
        Bytes.remove_prefix(3);
    // Declared out here because Bytes may point into it until parsing ends. The sections hold
    // their own copies of the text.
    std::string Converted;
    if (!IsValidUTF8(Bytes)) {
        Converted = CP1252ToUTF8(Bytes);
        Bytes = Converted;
    }

    std::vector<TKtwListSection> Result;
    TRawSection Current;
    bool InSection = false;
    // One pass; a line ends at LF, CR LF or a lone CR.
    size_t Start = 0;
    const size_t N = Bytes.size();
    for (size_t I = 0; I < N; ++I) {
        const char C = Bytes[I];
        if (C != '\n' && C != '\r')
            continue;
        ParseLine(Bytes.substr(Start, I - Start), Result, Current, InSection, ListFolder);
        if (C == '\r' && I + 1 < N && Bytes[I + 1] == '\n')
            ++I;
        Start = I + 1;
    }
    // The last line may have no line end.
    if (Start < N)
        ParseLine(Bytes.substr(Start), Result, Current, InSection, ListFolder);
    // No header follows the last section, so it is added here.
    if (InSection)
        Result.push_back(Finish(Current, ListFolder));
    return Result;
}

std::vector<TKtwListSection> ReadKtwList(const std::string& FileName)
{
    TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    // Read to the end rather than trusting the size: a file can grow while
    // it is read, and a special file reports none.
    std::string Bytes;
    constexpr int32_t Chunk = 65536;
    char Buffer[Chunk];
    for (;;) {
        const int32_t Got = Stream.Read(Buffer, Chunk);
        if (Got <= 0)
            break;
        // Checked before appending, so Bytes never grows past the limit; a file of exactly that
        // size is accepted.
        if (static_cast<int64_t>(Bytes.size()) + Got > cKtwListMaxFileSize)
            throw Exception("invalid part list: file too large");
        Bytes.append(Buffer, static_cast<size_t>(Got));
    }

    std::string Folder;
    const size_t Slash = FileName.rfind('/');
    if (Slash != std::string::npos)
        Folder = FileName.substr(0, Slash + 1);
    // Makes a relative folder absolute: "jobs/a.ktw" opened from "/work" gives "/work/jobs/". If
    // the current folder is unknown, the folder stays relative.
    if (Folder.empty() || Folder.front() != '/') {
        std::string Current = GetCurrentFolderUTF8();
        if (!Current.empty())
            Folder = Current + "/" + Folder;
    }
    return ParseKtwList(Bytes, Folder);
}
