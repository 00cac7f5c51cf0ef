#pragma once
// The reply of the maker's update page: an XML document whose root holds
// "version" (major * 256 + minor) and "subversion" (the release) as child
// elements.

#include <cstdint>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_VersionInformation.h"

// Reads Count bytes from the stream's position. Release is -1 without
// "subversion". Raises the XML reader's errors for a damaged or empty reply
// or one without "version", and the conversion error for a number that is
// none.
TQuarvixVersionInformation ReadUpdateReply(TStream& Stream, int32_t Count);
