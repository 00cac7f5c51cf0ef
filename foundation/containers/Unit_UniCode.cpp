/*
 * Turns the UTF-8 names used by the program into the byte names the file system expects, and finds
 * the program's own paths. Opening by name, the existence test and deletion share
 * Utf8ToFileSystemName, so a name reaches the same file in each. The encoding comes from the
 * locale variables, is settled by the first non-ASCII name and then stays for the run. Separate
 * helpers build UTF-8 from code points and from Windows-1252 text.
 */
#include "foundation/containers/Unit_UniCode.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_Format.h"

TUniCodeFileStream::TUniCodeFileStream(const std::string& AFileName, uint16_t Mode)
    : TFileStream(Utf8ToFileSystemName(AFileName), Mode)
{
}

// The name is already in file system form here, so it is not converted a second time.
TUniCodeFileStream::TUniCodeFileStream(int AHandle, const std::string& AFileSystemName)
    : TFileStream(AHandle, AFileSystemName)
{
}

// Splits the value into groups of 6 bits behind a lead byte that tells the length: 0x20AC becomes
// E2 82 AC. The caller must pass a valid code point, at most 0x10FFFF and no surrogate.
void AppendUTF8(std::string& Out, uint32_t CodePoint)
{
    if (CodePoint < 0x80) {
        Out.push_back(static_cast<char>(CodePoint));
    } else if (CodePoint < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (CodePoint >> 6)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else if (CodePoint < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (CodePoint >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (CodePoint >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (CodePoint & 0x3F)));
    }
}

namespace {

// Windows-1252 codes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr uint16_t kCP1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::string CP1252ToUTF8(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size() + Text.size() / 2);
    for (char Ch : Text) {
        // Plain char may be signed; without the cast 0x80 would be -128 and pass the ASCII test.
        const auto C = static_cast<unsigned char>(Ch);
        if (C < 0x80)
            Out.push_back(Ch);
        else if (C < 0xA0)
            AppendUTF8(Out, kCP1252High[C - 0x80]);
        else
            AppendUTF8(Out, C);
    }
    return Out;
}

std::string LocaleEncodingName(const char* LcAll, const char* LcMessages, const char* Lang)
{
    const char* chosen = nullptr;
    // The first non-empty variable decides even when it names no encoding: with LC_ALL set to "C"
    // the result is empty whatever LANG says.
    for (const char* v : {LcAll, LcMessages, Lang}) {
        if (v != nullptr && *v != '\0') {
            chosen = v;
            break;
        }
    }
    if (chosen == nullptr) {
        return "";
    }
    std::string s(chosen);
    size_t dot = s.find('.');
    if (dot == std::string::npos) {
        return "";
    }
    // Takes what lies between the dot and any modifier: "de_DE.ISO-8859-15@euro" gives
    // "ISO-8859-15".
    std::string enc = s.substr(dot + 1);
    size_t at = enc.find('@');
    if (at != std::string::npos) {
        enc.resize(at);
    }
    return enc;
}

namespace {

bool IsPureASCII(const std::string& s)
{
    for (unsigned char c : s) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

bool NamesUTF8OrNothing(const std::string& Encoding)
{
    // A locale without an encoding part leaves names as UTF-8.
    if (Encoding.empty()) {
        return true;
    }
    std::string u = UpperCaseASCII(Encoding);
    return u == "UTF-8" || u == "UTF8";
}

} // namespace

std::string Utf8ToEncodingName(const std::string& Name, const std::string& Encoding)
{
    if (NamesUTF8OrNothing(Encoding) || IsPureASCII(Name)) {
        return Name;
    }
    iconv_t cd = iconv_open(Encoding.c_str(), "UTF-8");
    // An encoding iconv does not know leaves the name unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return Name;
    }
    // An 8-bit character set needs at most one byte per UTF-8 byte.
    std::string out(Name.size(), '\0');
    char* in = const_cast<char*>(Name.data());
    size_t inLeft = Name.size();
    char* o = out.data();
    size_t outLeft = out.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inLeft != 0) {
        // A character the set lacks: the unconverted name at least names
        // the file the caller meant on a UTF-8 file system.
        return Name;
    }
    // outLeft counts the unused tail. A two-byte UTF-8 letter that becomes one byte in ISO-8859-1
    // shortens the name by one.
    out.resize(out.size() - outLeft);
    return out;
}

std::string Utf8ToFileSystemName(const std::string& Name)
{
    if (IsPureASCII(Name)) {
        return Name;
    }
    static const std::string encoding =
        LocaleEncodingName(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return Utf8ToEncodingName(Name, encoding);
}

bool UniCodeFileExists(const std::string& FileName)
{
    struct stat st;
    // stat follows links, so a link to nothing counts as absent, as does a path that may not be
    // searched.
    if (::stat(Utf8ToFileSystemName(FileName).c_str(), &st) != 0) {
        return false;
    }
    return !S_ISDIR(st.st_mode);
}

bool UniCodeDeleteFile(const std::string& FileName)
{
    return ::unlink(Utf8ToFileSystemName(FileName).c_str()) == 0;
}

std::string GetCurrentFolderUTF8()
{
    std::vector<char> buf(4096);
    // Grows for deep folders; bounded by the largest path the kernel hands out.
    while (buf.size() <= (1u << 20)) {
        if (::getcwd(buf.data(), buf.size()) != nullptr) {
            return std::string(buf.data());
        }
        // ERANGE only means the buffer is too small, so it is doubled and tried again; other
        // errors give an empty result.
        if (errno != ERANGE) {
            return "";
        }
        buf.resize(buf.size() * 2);
    }
    return "";
}

std::string GetExecutablePath()
{
    std::vector<char> buf(4096);
    while (buf.size() <= (1u << 20)) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            break;
        }
        // readlink cuts a long path silently and adds no terminator. A completely filled buffer
        // may therefore hold a cut path and is retried at twice the size.
        if (static_cast<size_t>(n) < buf.size()) {
            return std::string(buf.data(), static_cast<size_t>(n));
        }
        buf.resize(buf.size() * 2);
    }
    return GetCurrentFolderUTF8();
}

std::string GetApplicationPath()
{
    std::string path = GetExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    // Keeps the slash so a file name can be appended directly: "/opt/app/run" gives "/opt/app/".
    return path.substr(0, slash + 1);
}
