#pragma once
// The ".ktwlist" part list: an INI file with one section per part, whose
// "Dateiname" names the part's file and whose "Anzahl" says how many of it
// are wanted.
//
// The file is UTF-8 (a leading byte order mark is skipped); a file whose
// bytes are not valid UTF-8 was written by an 8-bit editor and is read as
// Windows-1252. Sections come in file order, each "[name]" header giving
// one section even when a name repeats; lines before the first header,
// lines without "=", comment lines (";") and keys other than the two are
// ignored. Key names match without regard to ASCII letter case; the first
// occurrence of a key in a section counts. Keys and values are trimmed.
//
// The reader only reports what the file says; limits on the count are the
// caller's to enforce.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TKtwListSection {
    std::string Name;
    // Absolute: a relative "Dateiname" is taken relative to the list file's
    // folder. Empty when the section has none.
    std::string FileName;
    // The trimmed text of "Anzahl"; empty when the section has none.
    std::string CountText;
    // "Anzahl" as a decimal integer (an optional sign and digits only); 1
    // when it is missing or not such a number. A number beyond the 64-bit
    // range is clamped to it, so it can never pass a range check by
    // wrapping.
    int64_t Count = 1;
};

// The largest list file ReadKtwList reads; a part list is a few kilobytes.
inline constexpr int64_t cKtwListMaxFileSize = 64 * 1024 * 1024;

// Reads the list file. Raises the file-open error ("Unable to open file
// "%s"") for a file that cannot be opened and "invalid part list: file too
// large" for one beyond cKtwListMaxFileSize. A relative FileName is taken
// from the current folder.
std::vector<TKtwListSection> ReadKtwList(const std::string& FileName);

// Parses the bytes of a list file. ListFolder is the folder relative file
// names are resolved against (with or without a trailing "/"); an empty one
// leaves them as they are.
std::vector<TKtwListSection> ParseKtwList(std::string_view Bytes, const std::string& ListFolder);
