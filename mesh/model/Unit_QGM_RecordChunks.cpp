#include "mesh/model/Unit_QGM_RecordChunks.h"
#include "mesh/model/Unit_QGM_MeshShares.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <sys/mman.h>

#include "foundation/containers/Unit_Exception.h"

namespace {

constexpr size_t kAlign = 64;
// Chunks start small, so a small mesh costs little, and double up to the
// huge-page size.
constexpr size_t kFirstChunkSize = size_t{64} << 10;

void PopulatePages(void* P, size_t Bytes)
{
#ifdef MADV_POPULATE_WRITE
    // A large chunk is written whole soon after; taking its pages in one
    // call costs less than a fault for each (kernels before 5.14 refuse the
    // advice, and the pages come on first touch as before). The advice
    // writes nothing, so it may run while the chunk is in use.
    ::madvise(P, Bytes, MADV_POPULATE_WRITE);
#else
    (void)P;
    (void)Bytes;
#endif
}

// Without Populate a large chunk's pages come on first touch, or from
// whoever populates it.
void* AlignedAllocate(size_t Alignment, size_t Bytes, bool Populate = true)
{
    Bytes = (Bytes + Alignment - 1) / Alignment * Alignment;
    void* p = std::aligned_alloc(Alignment, Bytes);
    if (p == nullptr)
        throw EOutOfMemory("Out of memory");
    if (Alignment >= TRecordChunkAllocator::HugeChunkSize) {
#ifdef MADV_HUGEPAGE
        // Only a hint; without huge pages the memory works the same.
        ::madvise(p, Bytes, MADV_HUGEPAGE);
#endif
        if (Populate)
            PopulatePages(p, Bytes);
    }
    return p;
}

// Chunks ready ahead of use: at most this many wait at a time.
constexpr size_t kChunksAhead = 4;

// Huge chunks of meshes freed lately, kept for the next chunks: a clean-up
// that reads a part, copies it, frees the read mesh and writes the result
// takes the freed mesh's pages for the result instead of new ones the kernel
// must clear (clearing is the largest single cost of building a big mesh).
// Kept chunks are marked free to the kernel, which may take their pages back
// under memory pressure; a chunk whose pages went comes back zero-filled on
// first touch. Bounded, so that little stays unused.
constexpr size_t kKeptChunkCount = 128; // 256 MiB

struct TKeptChunks {
    std::mutex Lock;
    std::vector<void*> Chunks;
};

TKeptChunks& KeptChunks()
{
    static TKeptChunks* kept = new TKeptChunks; // lives to the end of the process
    return *kept;
}

void* TakeKeptChunk()
{
    TKeptChunks& k = KeptChunks();
    std::lock_guard<std::mutex> guard(k.Lock);
    if (k.Chunks.empty())
        return nullptr;
    void* p = k.Chunks.back();
    k.Chunks.pop_back();
    return p;
}

void KeepOrFreeChunk(void* P)
{
    {
        TKeptChunks& k = KeptChunks();
        std::lock_guard<std::mutex> guard(k.Lock);
        if (k.Chunks.size() < kKeptChunkCount) {
            try {
                k.Chunks.push_back(P);
#ifdef MADV_FREE
                ::madvise(P, TRecordChunkAllocator::HugeChunkSize, MADV_FREE);
#endif
                return;
            } catch (...) {
            }
        }
    }
    std::free(P);
}

} // namespace

// The chunks are taken here, on the allocator's thread and from the heap it
// would take them from anyway (memory a mesh gave back comes again without
// a fault); only their pages are taken on the thread of its own.
struct TRecordChunkAllocator::TAhead {
    std::mutex Lock;
    std::condition_variable Changed;
    // Taken, oldest first, and those of them whose pages are still to come.
    std::deque<void*> Ready;
    std::deque<void*> Unpopulated;
    size_t Left = 0;
    bool Stop = false;
    std::thread Thread;

    void Run()
    {
        for (;;) {
            void* c = nullptr;
            {
                std::unique_lock<std::mutex> lock(Lock);
                Changed.wait(lock, [this] { return Stop || !Unpopulated.empty(); });
                if (Stop)
                    return;
                c = Unpopulated.front();
                Unpopulated.pop_front();
            }
            // Handed out meanwhile or not, the chunk is not freed before
            // Stop, which waits for this.
            PopulatePages(c, HugeChunkSize);
        }
    }
    // Up to kChunksAhead chunks taken and queued for their pages.
    void TopUp()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(Lock);
                if (Ready.size() >= kChunksAhead || Left == 0)
                    return;
            }
            void* c = TakeKeptChunk();
            if (c == nullptr)
                c = AlignedAllocate(HugeChunkSize, HugeChunkSize, false);
            {
                std::lock_guard<std::mutex> lock(Lock);
                try {
                    Ready.push_back(c);
                } catch (...) {
                    std::free(c);
                    throw EOutOfMemory("Out of memory");
                }
                try {
                    Unpopulated.push_back(c);
                } catch (...) {
                    // Its pages come on first touch.
                }
                Left -= std::min(Left, HugeChunkSize);
            }
            Changed.notify_all();
        }
    }
    // The oldest chunk taken, nullptr when there is none.
    void* Take()
    {
        std::lock_guard<std::mutex> lock(Lock);
        if (Ready.empty())
            return nullptr;
        void* c = Ready.front();
        Ready.pop_front();
        const auto u = std::find(Unpopulated.begin(), Unpopulated.end(), c);
        if (u != Unpopulated.end())
            Unpopulated.erase(u);
        return c;
    }
};

TRecordChunkAllocator::TRecordChunkAllocator() = default;

TRecordChunkAllocator::~TRecordChunkAllocator()
{
    StopTakingAhead();
    for (size_t i = 0; i < FChunks.size(); ++i)
        if (FChunkSizes[i] == HugeChunkSize)
            KeepOrFreeChunk(FChunks[i]);
        else
            std::free(FChunks[i]);
}

void TRecordChunkAllocator::TakeAhead(size_t Bytes)
{
    StopTakingAhead();
    // Until the allocator holds a huge chunk's worth, its chunks are the
    // small ones that double up to the huge size and together make about
    // one huge chunk: only the rest is taken ahead, so that no huge chunk is
    // cleared for nothing.
    if (FReserved < HugeChunkSize)
        Bytes -= std::min(Bytes, HugeChunkSize - FReserved);
    if (Bytes < 4 * HugeChunkSize || !meshshares::HelpersAllowed())
        return;
    auto ahead = std::make_unique<TAhead>();
    ahead->Left = Bytes;
    try {
        ahead->Thread = std::thread([a = ahead.get()] { a->Run(); });
    } catch (const std::system_error&) {
        return;
    }
    FAhead = std::move(ahead);
    try {
        FAhead->TopUp();
    } catch (const EOutOfMemory&) {
        // The chunks are met again when they are needed.
        StopTakingAhead();
    }
}

void TRecordChunkAllocator::StopTakingAhead()
{
    if (!FAhead)
        return;
    {
        std::lock_guard<std::mutex> lock(FAhead->Lock);
        FAhead->Stop = true;
    }
    FAhead->Changed.notify_all();
    FAhead->Thread.join();
    for (void* c : FAhead->Ready)
        KeepOrFreeChunk(c);
    FAhead.reset();
}

void TRecordChunkAllocator::NewChunk(size_t AtLeast)
{
    size_t size = FChunks.empty() ? kFirstChunkSize : std::min(FReserved, HugeChunkSize);
    if (size < kFirstChunkSize)
        size = kFirstChunkSize;
    while (size < AtLeast)
        size *= 2;
    FChunks.push_back(nullptr);
    try {
        FChunkSizes.push_back(size);
    } catch (...) {
        FChunks.pop_back();
        throw;
    }
    void* c = FAhead && size == HugeChunkSize ? FAhead->Take() : nullptr;
    if (c != nullptr) {
        try {
            FAhead->TopUp();
        } catch (const EOutOfMemory&) {
            // The chunks after this one come when they are needed.
        }
    } else {
        if (size == HugeChunkSize)
            c = TakeKeptChunk();
        try {
            if (c == nullptr)
                c = AlignedAllocate(size >= HugeChunkSize ? HugeChunkSize : kAlign, size);
        } catch (...) {
            FChunks.pop_back();
            FChunkSizes.pop_back();
            throw;
        }
    }
    FChunks.back() = c;
    FNext = static_cast<uint8_t*>(c);
    FLeft = size;
    FReserved += size;
}

void* TRecordChunkAllocator::Allocate(size_t Bytes)
{
    Bytes = (Bytes + kAlign - 1) / kAlign * kAlign;
    if (Bytes > FLeft)
        NewChunk(Bytes);
    void* p = FNext;
    FNext += Bytes;
    FLeft -= Bytes;
    return p;
}

void* AllocateLargeArray(size_t Bytes)
{
    return AlignedAllocate(Bytes >= TRecordChunkAllocator::HugeChunkSize ? TRecordChunkAllocator::HugeChunkSize
                                                                        : kAlign,
                           Bytes == 0 ? 1 : Bytes);
}

void FreeLargeArray(void* P) { std::free(P); }

namespace {

constexpr size_t kSmallPage = size_t{4} << 10;

size_t MappedLength(size_t Bytes) { return (Bytes + kSmallPage - 1) / kSmallPage * kSmallPage; }

// Mapped arrays given back lately, kept for the next ones of the same
// length: a display surface built again and again (a preview that follows
// every edit, whose full patches always have the same size) takes the pages
// its predecessor had instead of new ones the kernel must clear and map
// again. Bounded, so that little stays mapped unused.
constexpr size_t kKeptBytes = size_t{32} << 20;
constexpr size_t kKeptCount = 16;

struct TKeptMappings {
    std::mutex Lock;
    // Oldest first.
    std::vector<std::pair<void*, size_t>> Entries;
    size_t Bytes = 0;
};

TKeptMappings& KeptMappings()
{
    static TKeptMappings* kept = new TKeptMappings; // lives to the end of the process
    return *kept;
}

void* TakeKeptMapping(size_t Length)
{
    TKeptMappings& k = KeptMappings();
    std::lock_guard<std::mutex> guard(k.Lock);
    for (size_t i = k.Entries.size(); i-- > 0;)
        if (k.Entries[i].second == Length) {
            void* p = k.Entries[i].first;
            k.Entries.erase(k.Entries.begin() + static_cast<std::ptrdiff_t>(i));
            k.Bytes -= Length;
            return p;
        }
    return nullptr;
}

void KeepOrUnmap(void* P, size_t Length)
{
    std::vector<std::pair<void*, size_t>> gone;
    {
        TKeptMappings& k = KeptMappings();
        std::lock_guard<std::mutex> guard(k.Lock);
        if (Length > kKeptBytes) {
            gone.emplace_back(P, Length);
        } else {
            while (!k.Entries.empty() && (k.Entries.size() >= kKeptCount || k.Bytes + Length > kKeptBytes)) {
                gone.push_back(k.Entries.front());
                k.Bytes -= k.Entries.front().second;
                k.Entries.erase(k.Entries.begin());
            }
            try {
                k.Entries.emplace_back(P, Length);
                k.Bytes += Length;
            } catch (...) {
                gone.emplace_back(P, Length);
            }
        }
    }
    for (const auto& g : gone)
        ::munmap(g.first, g.second);
}

} // namespace

void* AllocateMappedArray(size_t Bytes)
{
    constexpr size_t huge = TRecordChunkAllocator::HugeChunkSize;
    if (Bytes < huge) {
        void* p = std::malloc(Bytes == 0 ? 1 : Bytes);
        if (p == nullptr)
            throw std::bad_alloc();
        return p;
    }
    if (Bytes > SIZE_MAX - 2 * huge)
        throw std::bad_alloc();
    const size_t length = MappedLength(Bytes);
    if (void* kept = TakeKeptMapping(length))
        return kept;
    // Mapped with room to slide to the next 2 MiB boundary; what lies
    // before and after the aligned part is given back at once.
    void* raw = ::mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + huge - 1) / huge * huge;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const uintptr_t end = start + length + huge;
    if (end > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only a hint; without huge pages the memory works the same.
    ::madvise(p, length, MADV_HUGEPAGE);
#endif
    return p;
}

void FreeMappedArray(void* P, size_t Bytes)
{
    if (P == nullptr)
        return;
    if (Bytes < TRecordChunkAllocator::HugeChunkSize)
        std::free(P);
    else
        KeepOrUnmap(P, MappedLength(Bytes));
}
