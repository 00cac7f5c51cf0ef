#pragma once
// A fixed-capacity array of flags packed 32 to a word: bit i is bit i mod 32
// of word i div 32. The capacity is the requested bit count rounded up to
// whole words, so an array made for 10 bits accepts the indexes 0 to 31.

#include <cstdint>

#include "foundation/containers/Unit_Exception.h"

class TPackedBitArray {
public:
    explicit TPackedBitArray(uint32_t BitCount);
    ~TPackedBitArray();
    TPackedBitArray(const TPackedBitArray&) = delete;
    TPackedBitArray& operator=(const TPackedBitArray&) = delete;

    // Changes the capacity; the words both sizes share keep their bits, added
    // words are clear.
    void SetSize(uint32_t BitCount);
    // Both raise EListError "invalid bit index" for an index not below Size.
    bool GetBit(uint32_t Index) const
    {
        if (Index >= FSize)
            InvalidBitIndex();
        return (FWords[Index >> 5] >> (Index & 31u)) & 1u;
    }
    void SetBit(uint32_t Index, bool Value)
    {
        if (Index >= FSize)
            InvalidBitIndex();
        const uint32_t mask = 1u << (Index & 31u);
        if (Value)
            FWords[Index >> 5] |= mask;
        else
            FWords[Index >> 5] &= ~mask;
    }
    void Clear();
    // Copies the first min(ByteSize, Other.ByteSize) bytes of Other.
    void CopyFrom(const TPackedBitArray& Other);
    // Over the words both arrays have: this = this or Other / this and not Other.
    void OrWith(const TPackedBitArray& Other);
    void AndNot(const TPackedBitArray& Other);
    // Number of indexes 0 .. Size - 1 whose bit equals Value, the spare bits
    // of the last word included.
    int32_t CountValue(bool Value) const;

    // Capacity in bits (word count * 32). 64 bits wide so that a request near
    // 2^32 bits does not wrap.
    uint64_t Size() const { return FSize; }
    int32_t ByteSize() const { return FByteSize; }
    int32_t WordCount() const { return FWordCount; }
    const uint32_t* Words() const { return FWords; }

private:
    [[noreturn]] static void InvalidBitIndex();
    static int32_t WordsFor(uint32_t BitCount)
    {
        return static_cast<int32_t>((static_cast<uint64_t>(BitCount) + 31u) / 32u);
    }
    void SetWordCount(int32_t N)
    {
        FWordCount = N;
        FByteSize = N * 4;
        FSize = static_cast<uint64_t>(N) * 32u;
    }

    uint32_t* FWords = nullptr;
    uint64_t FSize = 0;
    int32_t FByteSize = 0;
    int32_t FWordCount = 0;
};
