#pragma once
// A read-only window on a part of another stream: reads go through to the
// parent at the window's offset, so a field of a received packet exposes its
// bytes without a copy. The parent must outlive the window.

#include <cstdint>

#include "foundation/containers/Unit_Stream.h"

class TSubStream : public TStream {
public:
    // Raises "substream exceeds parent stream!" when the window reaches past
    // the parent's end (or has a negative offset or size).
    TSubStream(TStream* AParent, int64_t AOffset, int32_t ASize);

    int64_t GetSize() override { return Size; }
    void SetSize(int64_t NewSize) override;               // raises "substream is read only"
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override; // raises "substream is read only"
    // Clamped to 0 .. size.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
    TStream* Parent;
    int64_t Offset;
    int32_t Size;
    int64_t Position = 0;
};
