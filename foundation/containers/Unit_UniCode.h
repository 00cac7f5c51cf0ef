#pragma once
// Files by UTF-8 name. Every name inside the program is UTF-8; these
// routines turn it into what the file system calls expect before use, and
// tell where the running program lives.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/containers/Unit_Stream.h"

// A file stream opened by a UTF-8 file name. The name is converted with
// Utf8ToFileSystemName and opened like TFileStream, whose errors name the
// converted file: "Unable to create file "%s"" when a create in exactly
// fmCreate fails, "Unable to open file "%s"" otherwise.
class TUniCodeFileStream : public TFileStream {
public:
    TUniCodeFileStream(const std::string& AFileName, uint16_t Mode);

protected:
    // Adopts a handle opened by a subclass under its file-system name.
    TUniCodeFileStream(int AHandle, const std::string& AFileSystemName);
};

// The name in the encoding the file calls expect: unchanged when the locale
// names UTF-8 or no encoding, or when the name is pure ASCII; otherwise
// converted to the locale's 8-bit character set (unchanged when that is not
// possible). The locale is read once per process.
std::string Utf8ToFileSystemName(const std::string& Name);

// The two steps of Utf8ToFileSystemName, open for tests: the encoding part
// (after the ".", before any "@") of the first non-empty of LC_ALL,
// LC_MESSAGES and LANG, empty when it names none; and the conversion of a
// name for such an encoding.
std::string LocaleEncodingName(const char* LcAll, const char* LcMessages, const char* Lang);
std::string Utf8ToEncodingName(const std::string& Name, const std::string& Encoding);

// The UTF-8 form of one code point (up to U+10FFFF), appended to Out.
void AppendUTF8(std::string& Out, uint32_t CodePoint);

// Windows-1252 text as UTF-8. The five bytes that code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their C1 code point, so every byte
// becomes exactly one character and nothing is lost.
std::string CP1252ToUTF8(std::string_view Text);

// True when the name is an existing file (anything but a folder).
bool UniCodeFileExists(const std::string& FileName);
// Deletes the file; true on success.
bool UniCodeDeleteFile(const std::string& FileName);

// The process's current working folder, without a trailing separator.
std::string GetCurrentFolderUTF8();
// The full path of the running executable; the current folder when it
// cannot be found.
std::string GetExecutablePath();
// The folder part of GetExecutablePath up to and including its last "/";
// empty when the path has none.
std::string GetApplicationPath();
