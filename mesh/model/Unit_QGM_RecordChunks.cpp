#include "mesh/model/Unit_QGM_RecordChunks.h"

#include <algorithm>
#include <cstdlib>
#include <sys/mman.h>

#include "foundation/containers/Unit_Exception.h"

namespace {

constexpr size_t kAlign = 64;
// Chunks start small, so a small mesh costs little, and double up to the
// huge-page size.
constexpr size_t kFirstChunkSize = size_t{64} << 10;

void* AlignedAllocate(size_t Alignment, size_t Bytes)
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
#ifdef MADV_POPULATE_WRITE
        // A large chunk is written whole soon after; taking its pages in
        // one call costs less than a fault for each (kernels before 5.14
        // refuse the advice, and the pages come on first touch as before).
        ::madvise(p, Bytes, MADV_POPULATE_WRITE);
#endif
    }
    return p;
}

} // namespace

TRecordChunkAllocator::~TRecordChunkAllocator()
{
    for (void* c : FChunks)
        std::free(c);
}

void TRecordChunkAllocator::NewChunk(size_t AtLeast)
{
    size_t size = FChunks.empty() ? kFirstChunkSize : std::min(FReserved, HugeChunkSize);
    if (size < kFirstChunkSize)
        size = kFirstChunkSize;
    while (size < AtLeast)
        size *= 2;
    FChunks.push_back(nullptr);
    void* c = nullptr;
    try {
        c = AlignedAllocate(size >= HugeChunkSize ? HugeChunkSize : kAlign, size);
    } catch (...) {
        FChunks.pop_back();
        throw;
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
