/*
 * Supplies the transfer loops shared by all streams and the two backings beneath them, a POSIX
 * descriptor and a byte vector. The backings report a short or failed transfer through the
 * returned count; ReadBuffer and WriteBuffer turn it into an exception. Copying, loading and
 * saving go through those checked forms, so they end either complete or with an exception. Each
 * backing has one position, shared by reading and writing, and loading from a stream rewinds the
 * source first.
 */
#include "foundation/containers/Unit_Stream.h"

#include "foundation/containers/Unit_SafeFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t TStream::GetSize()
{
    // Measuring moves the position to the end, so it is noted first and restored afterwards.
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream does not support size changes");
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    auto* p = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        // Read takes a 32-bit count, so a piece is capped at 1 GiB: 2.5 GiB is asked for as 1, 1
        // and 0.5 GiB when each call is met in full.
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(Count, 1 << 30));
        int32_t got = Read(p, piece);
        // Bytes read before the failure stay in Buffer and the position stays advanced; nothing is
        // rolled back.
        if (got <= 0) {
            throw EReadError("Stream read error");
        }
        p += got;
        Count -= got;
    }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    auto* p = static_cast<const uint8_t*>(Buffer);
    while (Count > 0) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(Count, 1 << 30));
        int32_t put = Write(p, piece);
        if (put <= 0) {
            throw EWriteError("Stream write error");
        }
        p += put;
        Count -= put;
    }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.GetSize();
    }
    // At most 1 MiB is held at a time, so 2.5 MiB moves as 1, 1 and 0.5 MiB. An empty Source gives
    // an empty buffer and the loop never runs.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 1 << 20)));
    int64_t done = 0;
    while (done < Count) {
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(Count - done, static_cast<int64_t>(buf.size())));
        // Raises when Source ends early, by which time the earlier pieces are already written
        // here.
        Source.ReadBuffer(buf.data(), piece);
        WriteBuffer(buf.data(), piece);
        done += piece;
    }
    return done;
}

int64_t THandleStream::GetSize()
{
    struct stat st;
    // fstat answers without moving the file position; seeking is only the fallback.
    if (fstat(FHandle, &st) != 0) {
        return TStream::GetSize();
    }
    return static_cast<int64_t>(st.st_size);
}

void THandleStream::SetSize(int64_t NewSize)
{
    if (ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) {
        throw EStreamError("Stream write error");
    }
    // ftruncate leaves the file offset alone. A position past the new end is pulled back, or the
    // next write would leave a gap of zeros.
    if (GetPosition() > NewSize) {
        Seek(NewSize, soBeginning);
    }
}

int32_t THandleStream::Read(void* Buffer, int32_t Count)
{
    if (Count <= 0) {
        return 0;
    }
    for (;;) {
        ssize_t r = ::read(FHandle, Buffer, static_cast<size_t>(Count));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // A failure answers 0 just like end of file, so callers of plain Read cannot tell them
        // apart.
        return r < 0 ? 0 : static_cast<int32_t>(r);
    }
}

int32_t THandleStream::Write(const void* Buffer, int32_t Count)
{
    if (Count <= 0) {
        return 0;
    }
    int32_t done = 0;
    auto* p = static_cast<const uint8_t*>(Buffer);
    // The system may accept only part of the data, so the loop goes on from the first unwritten
    // byte. After an error the count so far is returned.
    while (done < Count) {
        ssize_t r = ::write(FHandle, p + done, static_cast<size_t>(Count - done));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        done += static_cast<int32_t>(r);
    }
    return done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
    off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
    return static_cast<int64_t>(r);
}

namespace {

int OpenFile(const std::string& name, uint16_t mode)
{
    int flags = O_CLOEXEC;
    if ((mode & fmCreate) != 0) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        return ::open(name.c_str(), flags, 0666);
    }
    // Only the two low bits choose the access; sharing flags are dropped and no lock is taken.
    // fmOpenRead | fmShareDenyWrite is 0x0020, which masks to 0 and opens read-only.
    switch (mode & 0x3) {
    case fmOpenWrite:
        flags |= O_WRONLY;
        break;
    case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    return ::open(name.c_str(), flags);
}

} // namespace

TFileStream::TFileStream(const std::string& AFileName, uint16_t Mode)
    : THandleStream(OpenFile(AFileName, Mode)), FFileName(AFileName)
{
    if (FHandle < 0) {
        if (Mode == fmCreate) {
            throw EFCreateError("Unable to create file \"" + AFileName + "\"");
        }
        throw EFOpenError("Unable to open file \"" + AFileName + "\"");
    }
}

TFileStream::~TFileStream()
{
    // A subclass may close early and set FHandle to -1, as TTempFileStream does, to prevent a
    // second close here.
    if (FHandle >= 0) {
        ::close(FHandle);
    }
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0) {
        NewSize = 0;
    }
    FData.resize(static_cast<size_t>(NewSize), 0);
    if (FPosition > NewSize) {
        FPosition = NewSize;
    }
}

int32_t TMemoryStream::Read(void* Buffer, int32_t Count)
{
    if (Count <= 0 || FPosition < 0) {
        return 0;
    }
    // Seek allows a position past the end, which makes this negative and reads nothing.
    int64_t avail = static_cast<int64_t>(FData.size()) - FPosition;
    if (avail <= 0) {
        return 0;
    }
    int32_t n = static_cast<int32_t>(std::min<int64_t>(avail, Count));
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count)
{
    if (Count <= 0 || FPosition < 0) {
        return 0;
    }
    // Writing past the end fills the gap with zeros: with 4 bytes stored and position 10, writing
    // 3 grows the data to 13.
    int64_t end = FPosition + Count;
    if (end > static_cast<int64_t>(FData.size())) {
        FData.resize(static_cast<size_t>(end), 0);
    }
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    switch (Origin) {
    case soBeginning:
        FPosition = Offset;
        break;
    case soCurrent:
        FPosition += Offset;
        break;
    case soEnd:
        FPosition = static_cast<int64_t>(FData.size()) + Offset;
        break;
    }
    // Clamped at the front only: soEnd with -5 on 3 bytes lands at 0, not -2.
    if (FPosition < 0) {
        FPosition = 0;
    }
    return FPosition;
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source)
{
    Source.SetPosition(0);
    int64_t n = Source.GetSize();
    // Reads into a separate vector and swaps it in last, so a failed read leaves the present
    // content and position as they were.
    std::vector<uint8_t> data(static_cast<size_t>(n));
    Source.ReadBuffer(data.data(), n);
    FData.swap(data);
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Target)
{
    // Saves the whole content whatever FPosition is, and does not move it.
    Target.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& FileName)
{
    TSafeFileStream f(FileName);
    SaveToStream(f);
    f.Commit();
}
