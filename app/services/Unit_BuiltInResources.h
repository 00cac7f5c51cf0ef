#pragma once
// The named data built into the program (the language texts), found by
// resource type and name. The data is generated into the program at build
// time from the files of app/services/lang/, so nothing is looked up on
// disk. Type and name are matched without regard to ASCII letter case.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

struct TBuiltInResource {
    const char* Type;
    const char* Name;
    const unsigned char* Data;
    std::size_t Size;
};

// The generated table (BuiltInLanguageTexts.cpp of the build folder).
extern const TBuiltInResource BuiltInResources[];
extern const std::size_t BuiltInResourceCount;

// A resource that is not built in: "Resource <name> not found".
class EResNotFound : public Exception {
public:
    explicit EResNotFound(const std::string& Name) : Exception("Resource " + Name + " not found") {}
};

// False when there is no such resource; Data is then left alone.
bool FindBuiltInResource(const std::string& Type, const std::string& Name, std::string_view& Data);
// The resource's bytes; raises EResNotFound when there is none.
std::string_view GetBuiltInResource(const std::string& Type, const std::string& Name);

// The bytes as lines, the way the platform's line lists read a text: CR, LF
// and CR LF each end a line, a final line without an end counts, and a
// leading UTF-8 byte-order mark is dropped.
std::vector<std::string> SplitResourceLines(std::string_view Data);
