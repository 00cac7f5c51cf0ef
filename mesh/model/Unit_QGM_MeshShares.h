#pragma once
// A pass over the records of a large mesh in four shares on threads.

#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace meshshares {

inline constexpr int32_t Shares = 4;

// Set on a thread whose work must stay on that thread (an operation timed
// "on one worker thread"): passes and helpers asked from it run inline.
inline thread_local bool OneThreadOnly = false;

// Whether work asked from this thread may go to threads of its own.
inline bool HelpersAllowed()
{
    return !OneThreadOnly && std::thread::hardware_concurrency() >= 2;
}

// Keeps the calling thread's work on it while the scope lives.
class TOneThreadScope {
public:
    explicit TOneThreadScope(bool On = true) : FOld(OneThreadOnly) { OneThreadOnly = FOld || On; }
    ~TOneThreadScope() { OneThreadOnly = FOld; }
    TOneThreadScope(const TOneThreadScope&) = delete;
    TOneThreadScope& operator=(const TOneThreadScope&) = delete;

private:
    bool FOld;
};

// Runs Job(First, Last) over the records 0 .. Count - 1: in one share on the
// calling thread when there are fewer than Minimum records a share or one
// core or when helpers are not allowed (OneThreadOnly), otherwise in four ranges, the calling thread taking the first and
// every range whose thread could not be started. Jobs must not throw, and
// may only read the mesh and write what belongs to their own records.
template <typename TJob>
void Run(int32_t Count, int32_t Minimum, const TJob& Job)
{
    if (Count < Shares * Minimum || !HelpersAllowed()) {
        Job(0, Count);
        return;
    }
    const auto bound = [Count](int32_t Share) {
        return static_cast<int32_t>(static_cast<int64_t>(Count) * Share / Shares);
    };
    std::vector<std::thread> workers;
    int32_t started = 1;
    try {
        workers.reserve(Shares - 1);
        for (; started < Shares; ++started)
            workers.emplace_back([&Job, first = bound(started), last = bound(started + 1)] { Job(first, last); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    Job(0, bound(1));
    for (int32_t t = started; t < Shares; ++t)
        Job(bound(t), bound(t + 1));
    for (std::thread& w : workers)
        w.join();
}

} // namespace meshshares
