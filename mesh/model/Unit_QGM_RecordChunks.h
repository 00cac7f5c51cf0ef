#pragma once
// Memory for the record blocks of large meshes. Blocks of 512 records are
// carved out of bigger chunks; once a structure has grown past a few
// hundred KiB its chunks are 2 MiB, aligned so the kernel can back each with
// one huge page instead of 512 small ones. Reading a large part touches
// hundreds of MiB of new memory, and taking it a small page at a time costs
// more than everything else the reader does. Nothing is freed before the
// allocator; pieces never move. The 2 MiB chunks of allocators that went
// are kept (up to 256 MiB, released to the kernel's discretion) for the
// next ones.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

class TRecordChunkAllocator {
public:
    static constexpr size_t HugeChunkSize = size_t{2} << 20;

    TRecordChunkAllocator();
    ~TRecordChunkAllocator();
    TRecordChunkAllocator(const TRecordChunkAllocator&) = delete;
    TRecordChunkAllocator& operator=(const TRecordChunkAllocator&) = delete;

    // Bytes of uninitialised memory, aligned to 64 bytes. Raises
    // EOutOfMemory "Out of memory" when there is none.
    void* Allocate(size_t Bytes);
    // The bytes held in chunks.
    size_t ReservedBytes() const { return FReserved; }

    // Takes huge chunks a few ahead of those in use, up to about Bytes in
    // all, and has their pages taken on a thread of its own, so that a
    // build that fills hundreds of MiB does not wait for the kernel to
    // clear every page it writes. The chunks come from the heap the
    // allocator uses anyway. Only a hint: without the thread, or when it
    // lags, the pages come on first touch. StopTakingAhead (or the
    // destructor) ends it and frees the chunks not handed out.
    void TakeAhead(size_t Bytes);
    void StopTakingAhead();

private:
    struct TAhead;
    void NewChunk(size_t AtLeast);

    std::unique_ptr<TAhead> FAhead;
    std::vector<void*> FChunks;
    std::vector<size_t> FChunkSizes;
    uint8_t* FNext = nullptr;
    size_t FLeft = 0;
    size_t FReserved = 0;
};

// A large array, uninitialised, on memory the kernel may back with huge
// pages (from 2 MiB on). Raises EOutOfMemory "Out of memory"; release with
// FreeLargeArray.
void* AllocateLargeArray(size_t Bytes);
void FreeLargeArray(void* P);

// An array that is written whole soon after it is taken (uninitialised).
// From 2 MiB on it is mapped on its own: its start aligned to 2 MiB and its
// length rounded to small pages only, with the hint to back it with huge
// pages, so that taking it costs a fault per 2 MiB instead of one per 4 KiB
// and holds no more memory than the rounding to 4 KiB. Up to 32 MiB of such
// arrays given back are kept mapped for the next ones of the same length.
// Smaller arrays come from the heap. Raises std::bad_alloc; release with
// FreeMappedArray and the same count.
void* AllocateMappedArray(size_t Bytes);
void FreeMappedArray(void* P, size_t Bytes);

// The standard allocator interface over AllocateMappedArray, for vectors
// that are sized once.
template <class T>
struct TMappedArrayAllocator {
    using value_type = T;

    TMappedArrayAllocator() = default;
    template <class U>
    TMappedArrayAllocator(const TMappedArrayAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t N)
    {
        if (N > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(AllocateMappedArray(N * sizeof(T)));
    }
    void deallocate(T* P, size_t N) noexcept { FreeMappedArray(P, N * sizeof(T)); }

    template <class U>
    bool operator==(const TMappedArrayAllocator<U>&) const noexcept
    {
        return true;
    }
};
