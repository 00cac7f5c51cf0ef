#pragma once
// The application's resource loader: named data of a type (icons as "PNG",
// cursors as "CURSOR", texts as "TXT"), looked up first among the resources
// registered at run time and then among the data built into the program.
// Names and types match without regard to ASCII letter case.
//
// The program's own icons are drawn here, once, on first use, so that no
// picture file has to ship with it: RegisterBuiltInIcons draws each icon in
// 16 and 24 pixels ("name" and "name_24") as PNG data.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

// The type a caller means when it names none.
inline constexpr const char* cDefaultResourceType = "RCDATA";

// A read-only stream over a resource's bytes; writing raises
// "Stream write error".
class TResourceStream : public TStream {
public:
    explicit TResourceStream(std::string AData) : FData(std::move(AData)) {}

    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
    std::string FData;
    int64_t FPosition = 0;
};

class TResourceLoader {
public:
    // Keeps a copy of Data under the name and the upper-cased type (the
    // default type when empty); a second registration replaces the first.
    static void RegisterResource(const std::string& Name, const std::string& Type, std::string Data);
    static bool ResourceExists(const std::string& Name, const std::string& Type = "");
    // A new stream on the named resource, owned by the caller. Raises
    // EResNotFound "Resource <name> not found" when there is none.
    static std::unique_ptr<TStream> GetResourceStream(const std::string& Name, const std::string& Type = "");
    // The bytes, or false when missing.
    static bool GetResourceData(const std::string& Name, const std::string& Type, std::string& Data);
};

// The names of the icons RegisterBuiltInIcons draws.
const std::vector<std::string>& BuiltInIconNames();
// Draws and registers the icons (type "PNG"; the boolean frame's buttons
// "button_boolean_add", "_subtract", "_intersect", "_apply", "_undo" and
// "_unused" at 48 pixels) and the cursors CURSOR_LUPE,
// CURSOR_MOVE and CURSOR_ROTATE (type "CURSOR", 32 pixels, PNG data). Runs
// once; later calls do nothing.
void RegisterBuiltInIcons();
