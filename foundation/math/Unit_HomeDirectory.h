#pragma once
// The home folder of the user the process runs as, from the system's user
// database.

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_Exception.h"

class EUserLookupError : public Exception {
public:
    using Exception::Exception;
};

// The home folder of the real user id; raises EUserLookupError
// "Unknown user ID: %d" when the user database has no entry for it.
std::string GetUserHomeDirectory();
// The same as GetUserHomeDirectory.
std::string GetHomeDirectory();
// The home folder of the given user id, with the same error.
std::string GetUserHomeDirectoryByID(uint32_t UserID);
