// Feeds arbitrary bytes to the encrypted data file's readers. Random bytes
// rarely pass the payload checksum, so the first byte chooses how the rest
// is used:
//   0: the bytes are the whole file (header and region checks, file table
//      routines);
//   1: the bytes are a plain payload (a chunk count, then chunk table and
//      data area), wrapped here in a correctly encrypted and digested file, so
//      the key tree reader sees every damaged table;
//   2: the bytes are a plain file table (a count first) behind a valid
//      payload and the bytes themselves as file data.
// Besides not crashing, a file that loads must save and load again to the
// same key tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/services/Unit_CryptFile.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"

namespace {

const TDataFileKey& Key()
{
    static const TDataFileKey K = DataFileKeyFromPassword("");
    return K;
}

void Put32(std::vector<uint8_t>& B, size_t Off, uint32_t V)
{
    std::memcpy(B.data() + Off, &V, 4);
}

TMemoryStream ToStream(const std::vector<uint8_t>& B)
{
    TMemoryStream S;
    if (!B.empty())
        S.WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
    S.SetPosition(0);
    return S;
}

std::vector<uint8_t> Wrap(const uint8_t* Plain, size_t Count, uint32_t ChunkCount)
{
    std::vector<uint8_t> Enc = EncryptDataFileRegion(Key(), Plain, Count);
    std::vector<uint8_t> F(DataFileHeaderSize, 0);
    std::memcpy(F.data(), "tGDF", 4);
    Put32(F, 4, 1);
    Put32(F, 12, static_cast<uint32_t>(DataFileHeaderSize + Enc.size()));
    Put32(F, 16, static_cast<uint32_t>(DataFileHeaderSize + Count));
    Put32(F, 20, ChunkCount);
    TMD5Digest D = MD5Digest(Plain, Count);
    std::memcpy(F.data() + 24, D.data(), 16);
    F.insert(F.end(), Enc.begin(), Enc.end());
    return F;
}

// Same names, kinds, values and shape, walked without recursion.
bool SameTree(const TDataKey* A, const TDataKey* B)
{
    std::vector<std::pair<const TDataKey*, const TDataKey*>> Todo{{A, B}};
    while (!Todo.empty()) {
        auto [X, Y] = Todo.back();
        Todo.pop_back();
        if (X->Name != Y->Name || X->DataType() != Y->DataType() || X->ChildCount() != Y->ChildCount())
            return false;
        TMemoryStream VX, VY;
        const_cast<TDataKey*>(X)->WriteData(VX);
        const_cast<TDataKey*>(Y)->WriteData(VY);
        if (VX.Data() != VY.Data())
            return false;
        for (int32_t i = 0; i < X->ChildCount(); ++i)
            Todo.push_back({X->GetChild(i), Y->GetChild(i)});
    }
    return true;
}

void LoadAndCheck(const std::vector<uint8_t>& Bytes)
{
    std::unique_ptr<TDataFile> F;
    try {
        TMemoryStream S = ToStream(Bytes);
        std::string Sig;
        F = TDataFile::LoadFromStream(S, "", Sig);
    } catch (const Exception&) {
        return;
    }
    TMemoryStream Out;
    F->SaveToStream(Out, nullptr, "", "", nullptr, {});
    Out.SetPosition(0);
    std::string Sig;
    std::unique_ptr<TDataFile> G = TDataFile::LoadFromStream(Out, "", Sig);
    if (!SameTree(F->Root.get(), G->Root.get()))
        std::abort();
}

void FileTableRoutines(const std::vector<uint8_t>& Bytes)
{
    try {
        TMemoryStream S = ToStream(Bytes);
        std::unique_ptr<TBinaryFileList> L = LoadBinaryFileList(S, Key());
        if (L->Count() > 0) {
            S.SetPosition(0);
            TMemoryStream Dest;
            ExtractBinaryFile(S, Key(), L->GetKey(0)->Name, Dest);
        }
    } catch (const Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const uint8_t Mode = Data[0] % 3;
    ++Data;
    --Size;
    if (Mode == 0) {
        std::vector<uint8_t> Bytes(Data, Data + Size);
        LoadAndCheck(Bytes);
        FileTableRoutines(Bytes);
    } else if (Mode == 1) {
        if (Size < 4)
            return 0;
        uint32_t Chunks;
        std::memcpy(&Chunks, Data, 4);
        LoadAndCheck(Wrap(Data + 4, Size - 4, Chunks));
    } else {
        if (Size < 4)
            return 0;
        uint32_t Count;
        std::memcpy(&Count, Data, 4);
        // A valid one-chunk payload, the input as one file's encrypted data,
        // then the input as the plain file table.
        uint8_t Root[48] = {'r', 'o', 'o', 't'};
        std::vector<uint8_t> F = Wrap(Root, sizeof(Root), 1);
        std::vector<uint8_t> FileData = EncryptDataFileRegion(Key(), Data, Size);
        F.insert(F.end(), FileData.begin(), FileData.end());
        const uint8_t* Table = Data + 4;
        const size_t TableSize = Size - 4;
        std::vector<uint8_t> Enc = EncryptDataFileRegion(Key(), Table, TableSize);
        Put32(F, 40, static_cast<uint32_t>(F.size()));
        Put32(F, 44, Count);
        Put32(F, 48, static_cast<uint32_t>(Enc.size()));
        TMD5Digest D = MD5Digest(Table, TableSize);
        std::memcpy(F.data() + 52, D.data(), 16);
        F.insert(F.end(), Enc.begin(), Enc.end());
        FileTableRoutines(F);
    }
    return 0;
}
