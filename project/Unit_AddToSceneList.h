#pragma once
// The list behind an add-to-scene address: an XML document whose "download"
// children name part files on the web. Reading it is kept apart from the
// downloads so the reader of outside text can be checked on its own.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

struct TAddToSceneItem {
    std::string URL;
    std::string Name;
    int32_t Count = 1;
    int32_t Colour = -1;
    float Lod = 1.0f; // already clamped to at most 1.0
    std::string Matrix;
    std::string UUID;
};

// Reads Count bytes from the stream's position (attributes count as child
// elements). Raises "xml parse error" for a damaged document and "Value url
// not found" / "Value name not found" for an element without them, and the
// conversion errors of a "count", "color" or "lod" that is no number.
std::vector<TAddToSceneItem> ReadAddToSceneList(TStream& Stream, int32_t Count);

// The part name: the file part of Name up to its first ".".
std::string AddToScenePartName(const std::string& Name);

// The extension a download's temporary file gets: "." and the extension of
// the last path component of Name when that is 1 to 8 ASCII letters or
// digits, else empty, so a remote name decides neither folder nor file.
std::string AddToSceneFileExtension(const std::string& Name);

// Creates a new file <temporary name><Extension> exclusively, readable by
// the user only, and answers its name and open handle. Raises
// EFCreateError when no free name can be created.
std::string CreateExclusiveTempFile(const std::string& Extension, int& Handle);
