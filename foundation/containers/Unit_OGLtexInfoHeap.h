#pragma once
// The texture record of the OpenGL texture manager and the element pool the
// manager takes its records from. A scene holds few textures: small blocks.

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/containers/Unit_ElementHeap.h"

// The kind of GL texture a record stands for; the manager makes 2D
// textures only.
enum TOGLtexType : int32_t { ttTexture2D = 0 };

// A name of at most 255 bytes with its length byte in front.
struct TOGLtexName {
    uint8_t Length;
    char Chars[255];
};

struct TOGLtexInfo {
    int32_t ID;           // the manager's id, 1, 2, ...
    TOGLtexName Name;     // what the texture shows (a text, "image", ...)
    TOGLtexType TexType;
    uint32_t GLName;      // the GL texture name
    int32_t RefCount;
};
using POGLtexInfo = TOGLtexInfo*;

static_assert(sizeof(TOGLtexType) == 4);

class TOGLtexInfoHeap final : public TElementHeap<TOGLtexInfo> {
public:
    TOGLtexInfoHeap() : TElementHeap(32, 32, 10) {}
};

// Stores the name, cut to the 255 bytes the record holds; a cut never splits
// a UTF-8 sequence.
inline void SetOGLtexName(TOGLtexName& Name, const std::string& Value)
{
    size_t n = Value.size() < sizeof Name.Chars ? Value.size() : sizeof Name.Chars;
    if (n < Value.size())
        while (n > 0 && (static_cast<unsigned char>(Value[n]) & 0xC0) == 0x80)
            --n;
    Name.Length = static_cast<uint8_t>(n);
    std::memcpy(Name.Chars, Value.data(), n);
}

inline std::string GetOGLtexName(const TOGLtexName& Name) { return std::string(Name.Chars, Name.Length); }
