/*
 * Looks up a user's home folder through the system user database; the two parameterless functions
 * funnel into the lookup by ID, using the process's real user ID.
 */
#include "foundation/math/Unit_HomeDirectory.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_Format.h"

std::string GetUserHomeDirectoryByID(uint32_t UserID)
{
    // The re-entrant lookup: getpwuid's static entry would race with any
    // other thread looking up users.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(static_cast<size_t>(hint > 0 ? hint : 1024));
    struct passwd entry;
    struct passwd* found = nullptr;
    for (;;) {
        int r = ::getpwuid_r(static_cast<uid_t>(UserID), &entry, buf.data(), buf.size(), &found);
        // Too small a buffer doubles and retries, 1024 to 2048 and so on, until it holds at least
        // 1 MiB.
        if (r == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (r == EINTR) {
            continue;
        }
        break;
    }
    // Lookup errors end here too, not just absent entries.
    if (found == nullptr) {
        throw EUserLookupError(Format("Unknown user ID: %d", UserID));
    }
    // Copied because pw_dir points into buf, which dies on return.
    return std::string(found->pw_dir != nullptr ? found->pw_dir : "");
}

std::string GetUserHomeDirectory()
{
    return GetUserHomeDirectoryByID(static_cast<uint32_t>(::getuid()));
}

std::string GetHomeDirectory()
{
    return GetUserHomeDirectory();
}
