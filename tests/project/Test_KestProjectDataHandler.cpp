/*
 * Tests the kestproject container's byte layout, its way of saving and its handling of bad input,
 * by writing containers through the handler and checking the raw bytes as well as what a second
 * handler reads back. The helpers build input streams, open containers held in memory and turn
 * entry lists into comparable text. Offsets are worked out by hand from a 316-byte header and
 * 96-byte directory records, so a change of layout breaks the numbers here on purpose. Saving is
 * either one AddEntry outside an upload, which commits by itself, or a BeginUpload, AddEntry and
 * FinishUpload sequence, which commits at the end. Failure cases run on memory streams with a
 * write budget, so that a save can be cut short at a chosen byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "KestProjectTestSupport.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_KestProjectDataHandler_File.h"
#include "project/Unit_KestProject_XMLData.h"

using namespace kestproject_test;

namespace {

// An info of a fixed size filled with one byte value.
class TTestInfo : public TKestProjectDataHandlerEntryInfo {
public:
    explicit TTestInfo(int32_t ASize = 8, uint8_t AByte = 0x5A) : Size(ASize), Byte(AByte) {}
    int32_t GetInfoSize() const override { return Size; }
    void SaveToXML(TXMLNode&) const override {}
    // Writes exactly Size bytes, matching what GetInfoSize announces; the offsets expected in the
    // tests count on the two agreeing.
    void SaveToStream(TStream& S) const override
    {
        std::string B(static_cast<size_t>(Size), static_cast<char>(Byte));
        S.WriteBuffer(B.data(), Size);
    }
    void LoadFromXML(const TXMLNode&) override {}
    void LoadFromStream(TStream& S) override
    {
        // Reads into a local string first, so Read changes only once all Size bytes have arrived.
        // Size must match the stored info: an entry saved with TTestInfo(4) is read back with
        // TTestInfo(4).
        std::string B(static_cast<size_t>(Size), '\0');
        S.ReadBuffer(B.data(), Size);
        Read = B;
    }
    int32_t Size;
    uint8_t Byte;
    // What the last LoadFromStream delivered, kept apart from Byte so that a test can compare it
    // with the expected filling.
    std::string Read;
};

TMemoryStream Bytes(const std::string& S)
{
    TMemoryStream M;
    M.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
    return M;
}

std::string DataOf(TKestProjectDataHandlerEntry* E)
{
    // The stream belongs to the entry and is only borrowed here. It is rewound first because an
    // earlier read may have left its position anywhere.
    TStream* S = E->GetStream();
    S->SetPosition(0);
    std::string B(static_cast<size_t>(S->GetSize()), '\0');
    S->ReadBuffer(B.data(), S->GetSize());
    return B;
}

template <typename T>
T At(const std::string& File, size_t Offset)
{
    // Copying with memcpy avoids an unaligned access, since fields such as the 8-byte one at
    // record offset 4 are not aligned. The value is taken in the host's byte order, and Offset +
    // sizeof(T) must lie within File.
    T V;
    std::memcpy(&V, File.data() + Offset, sizeof(T));
    return V;
}

std::unique_ptr<TKestProjectDataHandler_File> OpenBytes(const std::string& B)
{
    auto M = std::make_unique<TMemoryStream>();
    M->WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
    // CreateFromStream is given a named std::unique_ptr<TStream>, so the memory stream is first
    // moved into a pointer of the base type.
    std::unique_ptr<TStream> S = std::move(M);
    return TKestProjectDataHandler_File::CreateFromStream(S);
}

std::string NewContainerBytes()
{
    // The array has no initial value; InitHeader has to fill all of it before it is copied out.
    // The result is a container of version 2 without entries, ready for CreateFromStream.
    uint8_t H[KestProjectHeaderSize];
    TKestProjectDataHandler_File::InitHeader(H, 2);
    return std::string(reinterpret_cast<char*>(H), sizeof(H));
}

// The entry list as text: type, data and UUID of every entry.
std::string Describe(TKestProjectDataHandler& H)
{
    // Order counts as well: a type 10 entry followed by a type 1 entry holding "bb" gives
    // "10:...:uuid;1:bb:uuid;". Since the UUID is included, an entry added again with the same
    // data would still compare as different.
    std::ostringstream O;
    for (int32_t i = 0; i < H.GetEntryCount(); ++i)
        O << H.GetEntry(i)->DataTypeId << ":" << DataOf(H.GetEntry(i)) << ":" << H.GetEntry(i)->UUID.GetAsString()
          << ";";
    return O.str();
}

} // namespace

TEST(KestProjectFile, ANewFileWithoutEntriesIsTheHeaderAlone)
{
    // Declared before any handler, so the folder object outlives those using files in it.
    TTempFolder T;
    const std::string Name = T.File("empty.kestproject");
    {
        auto H = TKestProjectDataHandler_File::CreateNew(Name, 2);
        // Nothing has taken the target's place before the first completed
        // write.
        EXPECT_FALSE(std::filesystem::exists(Name));
        // An upload without entries still has to commit, which is what brings the file into being.
        H->BeginUpload();
        H->FinishUpload();
    }
    const std::string F = ReadFileBytes(Name);
    ASSERT_EQ(F.size(), 316u);
    EXPECT_EQ(At<uint32_t>(F, 0), 0x2A43E199u);
    EXPECT_EQ(At<int32_t>(F, 4), 2);
    EXPECT_EQ(F.substr(8, 40), std::string(40, '\0'));
    // With no entries the directory offset is 0. Open accepts that together with a count of 0,
    // whereas an offset inside the header is refused when there are entries to read.
    EXPECT_EQ(At<int64_t>(F, 48), 0);
    EXPECT_EQ(At<int32_t>(F, 56), 0);
    EXPECT_EQ(F.substr(60), std::string(256, '\0'));
    EXPECT_EQ(TKestProjectDataHandler_File::Open(Name)->GetEntryCount(), 0);
    // No temporary file is left beside it.
    EXPECT_EQ(T.Names(), std::vector<std::string>{"empty.kestproject"});
}

// Every entry's blocks go behind everything in the file, then a new
// directory: an old directory is never written over.
TEST(KestProjectFile, EntriesAreAppendedBehindTheLiveDirectory)
{
    TTempFolder T;
    const std::string Name = T.File("a.kestproject");
    auto H = TKestProjectDataHandler_File::CreateNew(Name, 2);
    TMemoryStream D1 = Bytes(std::string(100, 'a'));
    // Outside an upload, one AddEntry writes data, info, directory and header before it returns,
    // so the file can be inspected while the handler is still open.
    H->AddEntry(D1, TTestInfo(8), 99);
    std::string F = ReadFileBytes(Name);
    ASSERT_EQ(F.size(), 316u + 100 + 8 + 96);
    EXPECT_EQ(At<int64_t>(F, 48), 316 + 100 + 8);
    EXPECT_EQ(At<int32_t>(F, 56), 1);
    // The header ends at 316, the data fills 316 to 415 and the info 416 to 423, so the directory
    // starts at 424 and its single record ends at 520.
    const size_t Dir1 = 424;
    EXPECT_EQ(At<int32_t>(F, Dir1 + 0), 1);       // id
    EXPECT_EQ(At<int64_t>(F, Dir1 + 4), 416);     // info offset
    EXPECT_EQ(At<int64_t>(F, Dir1 + 12), 316);    // data offset
    EXPECT_EQ(At<int64_t>(F, Dir1 + 20), 100);    // data size
    EXPECT_EQ(At<int32_t>(F, Dir1 + 28), 99);     // type
    EXPECT_EQ(At<int64_t>(F, Dir1 + 32), 8);      // info size
    EXPECT_EQ(F.substr(Dir1 + 40, 16), std::string(reinterpret_cast<const char*>(H->GetEntry(0)->UUID.Bytes()), 16));
    EXPECT_EQ(F.substr(Dir1 + 56, 40), std::string(40, '\0'));
    const std::string OldDirectory = F.substr(Dir1, 96);

    TMemoryStream D2 = Bytes(std::string(40, 'b'));
    H->AddEntry(D2, TTestInfo(4), 98);
    F = ReadFileBytes(Name);
    // The old directory stays as it was; the 40 bytes follow it.
    EXPECT_EQ(F.substr(Dir1, 96), OldDirectory);
    EXPECT_EQ(F.substr(520, 40), std::string(40, 'b'));
    // The second data block starts at 520, where the old directory ends, and its info at 560. The
    // new directory therefore starts at 564 and lists both entries again, which makes the file 564
    // + 192 = 756 bytes long.
    EXPECT_EQ(At<int64_t>(F, 48), 520 + 40 + 4);
    EXPECT_EQ(At<int32_t>(F, 56), 2);
    EXPECT_EQ(F.size(), 564u + 2 * 96);

    // A block of 0 bytes has an offset and size 0.
    TMemoryStream Empty;
    auto* E = H->AddEntry(Empty, TTestInfo(4), 97);
    EXPECT_EQ(E->GetStream()->GetSize(), 0);
    char C;
    EXPECT_EQ(E->GetStream()->Read(&C, 1), 0);

    // A second handler sees only what reached the file, so this checks the committed state rather
    // than the first handler's memory.
    auto R = TKestProjectDataHandler_File::Open(Name);
    ASSERT_EQ(R->GetEntryCount(), 3);
    EXPECT_EQ(DataOf(R->GetEntry(0)), std::string(100, 'a'));
    EXPECT_EQ(DataOf(R->GetEntry(1)), std::string(40, 'b'));
    EXPECT_EQ(DataOf(R->GetEntry(2)), "");
    TTestInfo I(4);
    R->GetEntry(1)->ReadInfo(I);
    EXPECT_EQ(I.Read, std::string(4, '\x5A'));
}

// Inside an upload the directory and the header are written once, at its
// end; what was added before an abandoned upload is all a reader finds.
TEST(KestProjectFile, AnUploadWritesTheDirectoryOnceAtItsEnd)
{
    TTempFolder T;
    const std::string Name = T.File("u.kestproject");
    auto H = TKestProjectDataHandler_File::CreateNew(Name, 2);
    H->BeginUpload();
    TMemoryStream D = Bytes("xyz");
    // The same stream is passed three times without rewinding. Each entry must still get all 3
    // bytes, which the file size checked below depends on.
    for (int i = 0; i < 3; ++i)
        H->AddEntry(D, TTestInfo(4), 50 + i);
    // The three entries are pending: known to the handler, but not yet covered by a directory in
    // the file.
    EXPECT_EQ(H->GetCommittedEntryCount(), 0);
    H->FinishUpload();
    std::string F = ReadFileBytes(Name);
    // Each entry takes 3 data and 4 info bytes, so the blocks end at 316 + 21 = 337, and one
    // directory of 288 bytes brings the file to 625. A directory written per entry would make it
    // longer.
    EXPECT_EQ(F.size(), 316u + 3 * 7 + 3 * 96);
    EXPECT_EQ(At<int32_t>(F, 56), 3);

    H->BeginUpload();
    H->AddEntry(D, TTestInfo(4), 60);
    H->AbandonUpload();
    // Abandoning has to drop the pending entry from the handler's own list too, or it would
    // disagree with the file checked next.
    EXPECT_EQ(H->GetEntryCount(), 3);
    EXPECT_EQ(TKestProjectDataHandler_File::Open(Name)->GetEntryCount(), 3);
}

// An entry's stream covers just its own data block: seeks are clamped to 0 and the block's size,
// reads stop at its end, and every way of writing raises an exception. Without the clamping, a
// reader could run on into the info block that follows the data.
TEST(KestProjectFile, EntryStreamsAreReadOnlyWindows)
{
    TTempFolder T;
    const std::string Name = T.File("s.kestproject");
    auto H = TKestProjectDataHandler_File::CreateNew(Name, 2);
    TMemoryStream D = Bytes("0123456789");
    TKestProjectDataHandlerEntry* E = H->AddEntry(D, TTestInfo(4), 7);
    TStream* S = E->GetStream();
    EXPECT_EQ(S->GetSize(), 10);
    EXPECT_EQ(S->Seek(-5, soBeginning), 0);
    EXPECT_EQ(S->Seek(100, soBeginning), 10);
    EXPECT_EQ(S->Seek(-3, soEnd), 7);
    char B[16] = {};
    // From position 7 only 3 of the 16 bytes asked for are left. Read returns the short count
    // instead of raising, then 0 at the end, and a negative count also gives 0.
    EXPECT_EQ(S->Read(B, 16), 3);
    EXPECT_EQ(std::string(B, 3), "789");
    EXPECT_EQ(S->Read(B, 16), 0);
    EXPECT_EQ(S->Read(B, -4), 0);
    // Positions beyond 32 bits are kept as they are, not cut to their low
    // bits.
    EXPECT_EQ(S->Seek(int64_t(1) << 33, soBeginning), 10);
    // From position 10 the exact target is far below 0, so the result is 0. Cut to 32 bits the
    // offset would be +2, and the seek would end at 10 instead.
    EXPECT_EQ(S->Seek(-(int64_t(1) << 32) + 2, soCurrent), 0);

    const std::string Before = ReadFileBytes(Name);
    // The unary plus turns each lambda into a plain function pointer. Without it the three lambdas
    // would have different types and could not share one braced list.
    for (auto Try : {+[](TStream* X) { X->Write("a", 1); }, +[](TStream* X) { X->SetSize(3); },
                     +[](TStream* X) { X->WriteBuffer("abc", 3); }}) {
        try {
            Try(S);
            ADD_FAILURE() << "a write went through";
        } catch (const Exception& Ex) {
            EXPECT_STREQ(Ex.what(), "kestproject stream is read only");
        }
    }
    EXPECT_EQ(ReadFileBytes(Name), Before);
}

// Files written by the old discipline (each data block over the previous
// directory, magic 0x2A43E198) open, and saving into them writes the new
// magic; files we write read the same in an independent reader.
TEST(KestProjectFile, InteroperatesWithAnIndependentReaderAndWriter)
{
    TTempFolder T;
    const std::string Old = T.File("old.kestproject");
    const std::string A(40, 'A');
    std::string AHex;
    for (char C : A)
        AHex += Format("%.2x", static_cast<int32_t>(C));
    // Each argument gives an entry as type, data in hex and info in hex. The second info is 4 + 72
    // = 76 bytes, and its first four, 01000000, are the little-endian 1 later expected as
    // XMLVersion.
    RunKestProjectTool({"write", Old, "99:" + AHex + ":00000000", "1:3c726f6f742f3e:01000000" + std::string(144, '0')});
    const std::string Written = ReadFileBytes(Old);
    ASSERT_EQ(At<uint32_t>(Written, 0), 0x2A43E198u) << "the tool did not run";
    {
        auto H = TKestProjectDataHandler_File::Open(Old);
        ASSERT_EQ(H->GetEntryCount(), 2);
        EXPECT_EQ(H->GetEntry(0)->DataTypeId, 99);
        EXPECT_EQ(DataOf(H->GetEntry(0)), A);
        EXPECT_EQ(DataOf(H->GetEntry(1)), "<root/>");
        TKestProjectDataHandlerEntryInfo_XMLData X;
        H->GetEntry(1)->ReadInfo(X);
        EXPECT_EQ(X.XMLVersion, 1);
        TMemoryStream D = Bytes("new");
        H->AddEntry(D, TTestInfo(4), 5);
    }
    const std::string After = ReadFileBytes(Old);
    // Adding one entry is enough to move an old file to the new magic; opening and reading it come
    // before that.
    EXPECT_EQ(At<uint32_t>(After, 0), 0x2A43E199u);
    // Appending kept every old byte behind the header in place.
    EXPECT_EQ(After.substr(316, Written.size() - 316), Written.substr(316));

    // The tool's output is split at white space, so the reads below must name the fields in
    // exactly the order printed. Word takes the leading label of each line.
    std::istringstream Lines(RunKestProjectTool({"read", Old}));
    std::string Word;
    int64_t Magic, Version, DirOffset, Count;
    Lines >> Word >> Magic >> Version >> DirOffset >> Count;
    EXPECT_EQ(Magic, 0x2A43E199);
    EXPECT_EQ(Count, 3);
    auto H = TKestProjectDataHandler_File::Open(Old);
    for (int32_t i = 0; i < 3; ++i) {
        int64_t Id, Type, DataOff, DataSize, InfoOff, InfoSize;
        std::string UUID, DataHex, InfoHex;
        Lines >> Word >> Id >> Type >> DataOff >> DataSize >> InfoOff >> InfoSize >> UUID >> DataHex >> InfoHex;
        // The cast is unchecked and relies on a file handler's entries being of the file entry
        // type, whose offsets and sizes are compared with the tool's.
        auto* E = static_cast<TKestProjectDataHandlerEntry_File*>(H->GetEntry(i));
        EXPECT_EQ(Type, E->DataTypeId);
        EXPECT_EQ(DataOff, E->DataOffset);
        EXPECT_EQ(DataSize, E->DataSize);
        EXPECT_EQ(InfoOff, E->InfoOffset);
        EXPECT_EQ(InfoSize, E->InfoSize);
        EXPECT_EQ(UUID, E->UUID.GetAsString());
    }
    EXPECT_EQ(DataOf(H->GetEntry(2)), "new");
}

// Takes one good container, changes a single field or cuts off its end for each case, and expects
// opening to fail with the given message. Ranges are thus checked when the container is opened,
// not when an entry is first read.
TEST(KestProjectFile, DamagedFilesAreRefused)
{
    // A valid file of two entries to damage.
    std::string Good;
    {
        // The bytes are shared, because the handler takes over the stream wrapped around them and
        // they are still needed once it is gone.
        auto Mem = std::make_shared<TMemoryStream>();
        const std::string N = NewContainerBytes();
        Mem->WriteBuffer(N.data(), static_cast<int64_t>(N.size()));
        std::unique_ptr<TStream> S = std::make_unique<TFailingStream>(Mem, -1);
        auto H = TKestProjectDataHandler_File::CreateFromStream(S);
        TMemoryStream D = Bytes("0123456789");
        H->AddEntry(D, TTestInfo(8), 3);
        H->AddEntry(D, TKestProjectDataHandlerEntryInfo_XMLData(), 1);
        Good = Mem->DataString();
    }
    ASSERT_EQ(OpenBytes(Good)->GetEntryCount(), 2);
    const size_t Dir = static_cast<size_t>(At<int64_t>(Good, 48));
    // Overwrites as many bytes as Value's type has, so the casts in the cases matter: a count
    // needs an int32_t, an offset or size an int64_t. Good itself stays unchanged, as each call
    // works on a copy.
    auto With = [&Good](size_t Offset, auto Value) {
        std::string B = Good;
        std::memcpy(B.data() + Offset, &Value, sizeof(Value));
        return B;
    };
    const char* Damaged = "kestproject file is damaged";
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Message;
    } Cases[] = {
        {"truncated header", Good.substr(0, 315), Damaged},
        {"empty file", "", Damaged},
        {"wrong magic", With(0, uint32_t(0x12345678)), "invalid kestproject sign!"},
        {"count -1", With(56, int32_t(-1)), Damaged},
        {"count beyond the file", With(56, int32_t(0x7FFFFFFF)), Damaged},
        {"directory past the end", With(48, int64_t(Good.size() - 100)), Damaged},
        {"directory inside the header", With(48, int64_t(8)), Damaged},
        {"negative directory offset", With(48, int64_t(-96)), Damaged},
        {"data offset past the end", With(Dir + 12, int64_t(Good.size())), Damaged},
        {"data size past the end", With(Dir + 20, int64_t(1) << 40), Damaged},
        {"negative data size", With(Dir + 20, int64_t(-1)), Damaged},
        {"info past the end", With(Dir + 4, int64_t(Good.size() - 2)), Damaged},
        {"info size beyond 31 bits", With(Dir + 32, int64_t(1) << 31), Damaged},
        {"truncated directory", Good.substr(0, Good.size() - 1), Damaged},
    };
    for (const auto& C : Cases) {
        // Only EKestProjectFileError is caught. Any other exception leaves the loop and fails the
        // test, so a stray read error does not pass as a refusal.
        try {
            OpenBytes(C.Bytes);
            ADD_FAILURE() << C.Name << " opened";
        } catch (const EKestProjectFileError& E) {
            EXPECT_STREQ(E.what(), C.Message) << C.Name;
        }
    }
    // An info block shorter than its type's info raises the read error.
    auto H = OpenBytes(With(Dir + 96 + 32, int64_t(20)));
    TKestProjectDataHandlerEntryInfo_XMLData X;
    EXPECT_THROW(H->GetEntry(1)->ReadInfo(X), EReadError);
}

// A disk that fails after n bytes, at any n during the second save, leaves a
// file that opens with exactly the first save's entries.
TEST(KestProjectFile, AFailingSaveLeavesTheLastCompletedOne)
{
    auto Base = std::make_shared<TMemoryStream>();
    const std::string N = NewContainerBytes();
    Base->WriteBuffer(N.data(), static_cast<int64_t>(N.size()));
    std::string First, FirstEntries;
    {
        std::unique_ptr<TStream> S = std::make_unique<TFailingStream>(Base, -1);
        auto H = TKestProjectDataHandler_File::CreateFromStream(S);
        H->BeginUpload();
        TMemoryStream A = Bytes(std::string(300, 'a')), B = Bytes("bb");
        H->AddEntry(A, TTestInfo(8), 10);
        H->AddEntry(B, TTestInfo(8), 1);
        H->FinishUpload();
        // Taken while the handler is still alive, so the save must be complete when FinishUpload
        // returns and not depend on the destructor.
        First = Base->DataString();
        FirstEntries = Describe(*H);
    }
    int Failed = 0, Completed = 0;
    // The second save writes 218 bytes of blocks and a directory of 4 * 96 = 384, at least 602 in
    // all, so budgets 0 to 595 must fail: 86 runs. The upper bound leaves room for the header as
    // well. Steps of 7 let the cut fall at varying places inside blocks and records.
    for (int64_t Budget = 0; Budget < 1200; Budget += 7) {
        // Every budget starts from a fresh copy of the first save, so one run's partial writes
        // cannot affect the next.
        auto Mem = std::make_shared<TMemoryStream>();
        Mem->WriteBuffer(First.data(), static_cast<int64_t>(First.size()));
        bool Done = false;
        std::string Second;
        {
            std::unique_ptr<TStream> S = std::make_unique<TFailingStream>(Mem, Budget);
            // Opening stands outside the try block, so it must succeed even with a budget of 0,
            // that is, without writing anything.
            auto H = TKestProjectDataHandler_File::CreateFromStream(S);
            try {
                H->BeginUpload();
                TMemoryStream C = Bytes(std::string(200, 'c')), D = Bytes("dd");
                H->AddEntry(C, TTestInfo(8), 10);
                H->AddEntry(D, TTestInfo(8), 1);
                H->FinishUpload();
                Done = true;
                Second = Describe(*H);
            } catch (const EWriteError&) {
                H->AbandonUpload();
                // After the failed write the same handler must still be usable: its list is back
                // to the first save's entries and their data can still be read.
                EXPECT_EQ(Describe(*H), FirstEntries) << Budget;
            }
        }
        // Reopens the raw bytes once the writing handler is gone, as a program started after the
        // failure would find them.
        auto R = OpenBytes(Mem->DataString());
        if (Done) {
            ++Completed;
            EXPECT_EQ(Describe(*R), Second) << Budget;
        } else {
            ++Failed;
            EXPECT_EQ(Describe(*R), FirstEntries) << Budget;
        }
    }
    // Guards against a loop that proves nothing: both the failing and the completing branch must
    // have been taken.
    EXPECT_GT(Failed, 50);
    EXPECT_GT(Completed, 0);
}

// A new file takes its target's place only at its first completed write:
// until then, and when that write fails, the old file is byte-identical.
TEST(KestProjectFile, CreateNewLeavesTheOldFileUntilItsFirstCommit)
{
    TTempFolder T;
    const std::string Name = T.File("p.kestproject");
    // The old content is not a container at all, which shows that CreateNew does not need to read
    // the file it will replace.
    WriteFileBytes(Name, "the last good save");
    {
        auto H = TKestProjectDataHandler_File::CreateNew(Name, 2);
        H->BeginUpload();
        TMemoryStream D = Bytes("data");
        H->AddEntry(D, TTestInfo(4), 3);
        EXPECT_EQ(ReadFileBytes(Name), "the last good save");
        // Given up: freed without FinishUpload.
    }
    EXPECT_EQ(ReadFileBytes(Name), "the last good save");
    // Freeing the handler without a commit must also remove its temporary file, leaving only the
    // target in the folder.
    EXPECT_EQ(T.Names(), std::vector<std::string>{"p.kestproject"});
    {
        auto H = TKestProjectDataHandler_File::CreateNew(Name, 2);
        TMemoryStream D = Bytes("data");
        // Outside an upload this first AddEntry is already the first commit, so the target is
        // replaced here. The next one has to append to that file, which is why two entries are
        // found at the end.
        H->AddEntry(D, TTestInfo(4), 3);
        // Written over the target, the handler keeps writing the same file.
        H->AddEntry(D, TTestInfo(4), 4);
    }
    EXPECT_EQ(TKestProjectDataHandler_File::Open(Name)->GetEntryCount(), 2);
    EXPECT_EQ(T.Names(), std::vector<std::string>{"p.kestproject"});
}
