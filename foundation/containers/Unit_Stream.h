#pragma once
// The stream base every reader and writer of the system derives from: virtual
// size, read, write and 64-bit seek, with the checked forms that raise on a
// short transfer. File streams open by name with the Pascal mode words, so
// code written against the original modes keeps its meaning.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File mode words: one access value, optionally OR-ed with a sharing flag;
// fmCreate creates or truncates and opens for reading and writing.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream {
public:
    virtual ~TStream() = default;

    virtual int64_t GetSize();
    virtual void SetSize(int64_t NewSize);
    // Read and Write move at most Count bytes and answer how many they moved.
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    int64_t GetPosition() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    int64_t Size() { return GetSize(); }

    // Checked transfers: raise EReadError "Stream read error" or EWriteError
    // "Stream write error" when fewer than Count bytes could be moved. Counts
    // are 64-bit and split into pieces for Read and Write.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);

    // Copies Count bytes from Source at its position; Count 0 copies the
    // whole of Source from its beginning. Answers the bytes copied.
    int64_t CopyFrom(TStream& Source, int64_t Count);

    template <typename T>
    T ReadValue()
    {
        T v;
        ReadBuffer(&v, sizeof(T));
        return v;
    }
    template <typename T>
    void WriteValue(const T& v)
    {
        WriteBuffer(&v, sizeof(T));
    }
    uint8_t ReadByte() { return ReadValue<uint8_t>(); }
    void WriteByte(uint8_t b) { WriteValue(b); }
    // Writes the bytes of the text, no length and no terminator.
    void WriteString(const std::string& S) { WriteBuffer(S.data(), static_cast<int64_t>(S.size())); }
};

// A stream over an open POSIX file descriptor, which it does not own.
class THandleStream : public TStream {
public:
    explicit THandleStream(int AHandle) : FHandle(AHandle) {}
    int Handle() const { return FHandle; }

    int64_t GetSize() override;
    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

protected:
    int FHandle;
};

// A file opened by its name in the file system's encoding. A mode with any
// bit of fmCreate creates or truncates the file (rights 0666 less the umask)
// and raises EFCreateError "Unable to create file "%s"" when that fails when
// the mode is exactly fmCreate; every other failure raises EFOpenError
// "Unable to open file "%s"".
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& AFileName, uint16_t Mode);
    ~TFileStream() override;
    const std::string& FileName() const { return FFileName; }

protected:
    // Adopts a handle that a subclass opened itself (a file created
    // exclusively, for example); the stream closes it like its own.
    TFileStream(int AHandle, const std::string& AFileName) : THandleStream(AHandle), FFileName(AFileName) {}

private:
    std::string FFileName;
};

// A growable stream in one contiguous piece of memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t NewSize) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    void Clear();
    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    const std::vector<uint8_t>& Data() const { return FData; }
    std::string DataString() const { return std::string(FData.begin(), FData.end()); }

    void LoadFromStream(TStream& Source);
    void SaveToStream(TStream& Target);
    void LoadFromFile(const std::string& FileName);
    // Replaces the file (UTF-8 name) only once every byte is written
    // (TSafeFileStream): a failed write leaves the old file as it was.
    void SaveToFile(const std::string& FileName);

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};
