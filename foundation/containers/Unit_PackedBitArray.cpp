/*
 * Allocates, resizes and combines the flags in whole words, so the spare bits past the requested
 * count take part in copying, merging and counting like the others. Operations on two arrays stop
 * at the end of the shorter one and leave the rest of this array as it was.
 */
#include "foundation/containers/Unit_PackedBitArray.h"

#include <algorithm>
#include <bit>
#include <cstring>

void TPackedBitArray::InvalidBitIndex()
{
    throw EListError("invalid bit index");
}

TPackedBitArray::TPackedBitArray(uint32_t BitCount)
{
    const int32_t n = WordsFor(BitCount);
    FWords = new uint32_t[static_cast<size_t>(n)]();
    SetWordCount(n);
}

TPackedBitArray::~TPackedBitArray()
{
    delete[] FWords;
}

void TPackedBitArray::SetSize(uint32_t BitCount)
{
    const int32_t n = WordsFor(BitCount);
    // The trailing () zeroes the new words, so those past the old count start clear. Allocating
    // before the delete keeps the old array intact if new throws.
    auto* w = new uint32_t[static_cast<size_t>(n)]();
    std::memcpy(w, FWords, sizeof(uint32_t) * static_cast<size_t>(std::min(n, FWordCount)));
    delete[] FWords;
    FWords = w;
    SetWordCount(n);
}

void TPackedBitArray::Clear()
{
    std::fill_n(FWords, FWordCount, 0u);
}

void TPackedBitArray::CopyFrom(const TPackedBitArray& Other)
{
    if (&Other == this)
        return;
    std::memcpy(FWords, Other.FWords, static_cast<size_t>(std::min(FByteSize, Other.FByteSize)));
}

void TPackedBitArray::OrWith(const TPackedBitArray& Other)
{
    const int32_t n = std::min(FWordCount, Other.FWordCount);
    for (int32_t i = 0; i < n; ++i)
        FWords[i] |= Other.FWords[i];
}

void TPackedBitArray::AndNot(const TPackedBitArray& Other)
{
    const int32_t n = std::min(FWordCount, Other.FWordCount);
    for (int32_t i = 0; i < n; ++i)
        FWords[i] &= ~Other.FWords[i];
}

int32_t TPackedBitArray::CountValue(bool Value) const
{
    int64_t set = 0;
    for (int32_t i = 0; i < FWordCount; ++i)
        set += std::popcount(FWords[i]);
    // Clear bits are found by subtraction from the rounded capacity: an array made for 10 bits
    // with 3 set answers 32 - 3 = 29 for false.
    return static_cast<int32_t>(Value ? set : static_cast<int64_t>(FSize) - set);
}
