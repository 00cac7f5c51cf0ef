/*
 * Starts programs as detached child processes and passes URLs and files to xdg-open. The three
 * public functions each build an argument vector with the program first and hand it to
 * SpawnDetached, which spawns the child and leaves a helper thread to wait for it. OpenURL lets
 * only text through that passes IsWellFormedURL. A result of true means that the child was
 * started; its exit status is not reported.
 */
#include "foundation/math/Unit_DesktopLaunch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace {

// Starts the program and leaves it running; a helper thread reaps it when
// it ends so that no zombie stays behind.
bool SpawnDetached(const std::vector<std::string>& Args, const std::string& Folder)
{
    if (Args.empty() || Args[0].empty()) {
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(Args.size() + 1);
    for (const auto& a : Args) {
        // The pointers borrow the strings of Args, which must stay unchanged until the spawn call
        // returns.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // r keeps the first error; every later step is skipped once it is nonzero, so all paths meet
    // at the one cleanup below.
    int r = 0;
    if (!Folder.empty()) {
        // The directory change happens in the child, so the working directory of this process
        // stays as it is.
        r = posix_spawn_file_actions_addchdir_np(&actions, Folder.c_str());
    }
    // The child starts with no blocked signals and default handlers, in a
    // process group of its own, whatever this process has set up.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (r == 0) {
        r = posix_spawnattr_setsigmask(&attr, &none);
    }
    if (r == 0) {
        r = posix_spawnattr_setsigdefault(&attr, &all);
    }
    if (r == 0) {
        r = posix_spawnattr_setpgroup(&attr, 0);
    }
    if (r == 0) {
        // The mask, default handlers and group set above take effect only through these flags.
        r = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    pid_t pid = -1;
    if (r == 0) {
        // The error comes back as the return value, not through errno, and pid is meaningful only
        // when it is 0.
        r = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        return false;
    }
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to reap it: the program still runs, it only stays a
        // zombie once it ends.
    }
    return true;
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsWellFormedURL(const std::string& URL)
{
    size_t colon = URL.find(':');
    // The scheme needs at least one character and must begin with a letter, so ":x" and "1a:x"
    // both fail.
    if (colon == std::string::npos || colon == 0 || !IsAlpha(URL[0])) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        char c = URL[i];
        if (!(IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
            return false;
        }
    }
    // Blanks, double quotes and bytes outside ASCII are not in this list, so they must arrive
    // percent-encoded.
    static const char* const allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (size_t i = colon + 1; i < URL.size(); ++i) {
        char c = URL[i];
        if (c == '%') {
            // Both digits must exist: in "a:%4" the percent sign is at 2 and the size is 4, so it
            // fails, while "a:%41" passes.
            if (i + 2 >= URL.size() || !IsHex(URL[i + 1]) || !IsHex(URL[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!(IsAlpha(c) || (c >= '0' && c <= '9') || (c != '\0' && std::strchr(allowed, c) != nullptr))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool OpenURL(const char* URL)
{
    if (URL == nullptr) {
        return false;
    }
    std::string url(URL);
    // An accepted URL begins with a letter, so the handler cannot take it for an option and no
    // prefix is needed as in OpenDocument.
    if (!IsWellFormedURL(url)) {
        return false;
    }
    return SpawnDetached({"xdg-open", url}, "");
}

bool OpenDocument(const std::string& FileName)
{
    if (FileName.empty()) {
        return false;
    }
    try {
        // A name that starts with "-" would read as an option of the handler.
        std::string name = FileName[0] == '-' ? "./" + FileName : FileName;
        return SpawnDetached({"xdg-open", name}, "");
    } catch (...) {
        return false;
    }
}

bool ExecuteInBackground(const std::string& Command, const std::string& Parameters, const std::string& Folder)
{
    try {
        // Command is not split, so a path with blanks stays one argument; an empty one is refused
        // by SpawnDetached.
        std::vector<std::string> args{Command};
        size_t i = 0;
        // Runs of separators yield no empty arguments: "-a  b" gives "-a" and "b", and trailing
        // blanks end the loop.
        while (i < Parameters.size()) {
            size_t start = Parameters.find_first_not_of(" \t", i);
            if (start == std::string::npos) {
                break;
            }
            size_t end = Parameters.find_first_of(" \t", start);
            if (end == std::string::npos) {
                end = Parameters.size();
            }
            args.push_back(Parameters.substr(start, end - start));
            i = end;
        }
        return SpawnDetached(args, Folder);
    } catch (...) {
        return false;
    }
}
