/*
 * Maps a window's own position onto the parent stream for reading and refuses writing and
 * resizing.
 */
#include "project/Unit_SubStream.h"

#include <algorithm>

TSubStream::TSubStream(TStream* AParent, int64_t AOffset, int32_t ASize) : Parent(AParent), Offset(AOffset), Size(ASize)
{
    if (!Parent || AOffset < 0 || ASize < 0 || AOffset + ASize > Parent->GetSize())
        throw Exception("substream exceeds parent stream!");
}

void TSubStream::SetSize(int64_t)
{
    throw Exception("substream is read only");
}

int32_t TSubStream::Write(const void*, int32_t)
{
    throw Exception("substream is read only");
}

int32_t TSubStream::Read(void* Buffer, int32_t Count)
{
    // With 10 bytes in the window and Position 8, a request for 5 is cut to 2; a negative Count
    // gives 0.
    int64_t N = std::max<int64_t>(0, std::min<int64_t>(Count, Size - Position));
    if (N == 0)
        return 0;
    // Set before each read, because other windows on the same parent may have moved its position.
    Parent->SetPosition(Offset + Position);
    int32_t Got = Parent->Read(Buffer, static_cast<int32_t>(N));
    if (Got > 0)
        Position += Got;
    return std::max(Got, 0);
}

int64_t TSubStream::Seek(int64_t AOffset, TSeekOrigin Origin)
{
    int64_t P = AOffset;
    if (Origin == soCurrent)
        P = Position + AOffset;
    else if (Origin == soEnd)
        P = Size + AOffset;
    Position = std::clamp<int64_t>(P, 0, Size);
    return Position;
}
