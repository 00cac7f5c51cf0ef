// The information handler and the channel base, with small channels of
// fixed-size records made for the test, and the way meshes carry them.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

// Each record is a byte vector of its own. When Records grows, the inner vectors are moved and
// keep their buffers, so record pointers handed out earlier stay valid.
class TRecordContainer : public TQGM_MeshInformationContainer {
public:
    explicit TRecordContainer(int32_t ASize) : Size(ASize) {}
    int32_t GetCount() override { return static_cast<int32_t>(Records.size()); }
    void* AddElement() override
    {
        // New bytes are 0xEE and not zero, so a record that nobody initialised stands out from one
        // filled by InitElement.
        Records.emplace_back(static_cast<size_t>(Size), 0xEE);
        return Records.back().data();
    }
    void* GetElement(int32_t Index) override
    {
        return Index >= 0 && Index < GetCount() ? Records[static_cast<size_t>(Index)].data() : nullptr;
    }
    // Must agree with what SaveToStream writes: a 52-byte header, then the records without gaps.
    // Three records of 4 bytes give 64.
    int64_t GetStreamSize() override { return 52 + static_cast<int64_t>(Size) * GetCount(); }
    void SaveToStream(TStream& Stream) override
    {
        uint8_t header[52] = {};
        Stream.WriteBuffer(header, 52);
        for (auto& r : Records)
            Stream.WriteBuffer(r.data(), Size);
    }
    int32_t Size;
    std::vector<std::vector<uint8_t>> Records;
};

// A channel of Kind with records of Size bytes; a new record is filled with
// the byte Fill, the weight of a record is its first byte.
template <int32_t Kind, int32_t Size>
class TTestChannel : public TQGM_MeshInformation {
public:
    // Gives the kind without an object; it has to match what GetKind returns for an instance.
    static int32_t ClassKind() { return Kind; }
    static constexpr uint8_t Fill = 0x11;

    TTestChannel() : TQGM_MeshInformation(std::make_unique<TRecordContainer>(Size)) {}
    // The cast is unchecked and holds because the constructor always puts a TRecordContainer into
    // FContainer.
    TRecordContainer& Records() { return static_cast<TRecordContainer&>(*FContainer); }
    uint8_t* Record(int32_t I) { return static_cast<uint8_t*>(Records().GetElement(I)); }

    // The parameter hides the method Record here, so the bytes are written to the address passed
    // in and no index is looked up.
    void InitElement(void* Record) override { std::memset(Record, Fill, Size); }
    int32_t GetKind() const override { return Kind; }
    void CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex) override
    {
        // Casting to a reference throws std::bad_cast if the source is another channel type, so
        // the memcpy below always works on records of the same size.
        auto& s = dynamic_cast<TTestChannel&>(Source);
        std::memcpy(Record(Index), s.Record(SourceIndex), Size);
    }
    // "Empty" means Count records holding the fill byte, with nothing taken over from this
    // channel. A derived class that does not override this gets a plain TTestChannel.
    std::unique_ptr<TQGM_MeshInformation> CreateEmptyCopy(int32_t Count) override
    {
        auto c = std::make_unique<TTestChannel>();
        for (int32_t i = 0; i < Count; ++i)
            c->InitElement(c->Records().AddElement());
        return c;
    }
    int64_t GetStreamSize() override { return Records().GetStreamSize(); }
    void SaveToStream(TStream& Stream) override { Records().SaveToStream(Stream); }
    int32_t GetElementSize() override { return Size; }
    // Needs an existing record and a backup with room for this kind; GetKindRecord returns null
    // for an absent kind, and the memcpy here does not check for that.
    void SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) override
    {
        std::memcpy(TQGM_MeshInformationBackupObject::GetKindRecord(Backup, Kind), Record(Index), Size);
    }
    void RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) override
    {
        std::memcpy(Record(Index), TQGM_MeshInformationBackupObject::GetKindRecord(Backup, Kind), Size);
    }
    // Restores the old record first and then overwrites byte 0 with a sum built from the three
    // points. Points (1, 0), (2, 0), (0, 3) give 1 + 2 + 3 = 6, which shows that each point
    // arrived in its place.
    void SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup, const TGF2DPoint& P0,
                        const TGF2DPoint& P1, const TGF2DPoint& P2) override
    {
        RestoreElement(Index, Backup);
        Record(Index)[0] = static_cast<uint8_t>(P0.x + P1.x + P2.y);
    }
    // The marker goes into the record named by Face->Index, so a test can see which face was
    // estimated.
    void EstimateElement(TMeshFace* Face) override { Record(Face->Index)[0] = 0x77; }
    float GetWeight(int32_t Index) override { return Record(Index)[0]; }
};

using TColours = TTestChannel<0, 4>;
using TNormals = TTestChannel<3, 36>;
using TOddKind = TTestChannel<7, 2>;

// A channel class that keeps the base InitElement.
class TNoFaceData : public TColours {
public:
    void InitElement(void* Record) override { TQGM_MeshInformation::InitElement(Record); }
};

// For meshes or handlers whose faces exist before the channel does: NotifyFaceAdded covers only
// faces added afterwards, so the earlier records are made here.
std::unique_ptr<TColours> ColoursWith(int32_t Count)
{
    auto c = std::make_unique<TColours>();
    for (int32_t i = 0; i < Count; ++i)
        c->InitElement(c->Records().AddElement());
    return c;
}

} // namespace

TEST(MeshInformationHandler, EmptyHandler)
{
    TQGM_MeshInformationHandler h;
    EXPECT_EQ(h.GetChannelCount(), 0);
    // With no channels the stream is the fixed 80-byte header alone.
    EXPECT_EQ(h.GetStreamSize(), 80);
    EXPECT_EQ(h.GetWeight(0), 0.0f);
    auto backup = h.CreateBackup(0);
    EXPECT_TRUE(backup->Data.empty());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(TQGM_MeshInformationBackupObject::GetKindRecord(*backup, k), nullptr);
    EXPECT_EQ(TQGM_MeshInformationBackupObject::GetKindRecord(*backup, 4), nullptr);
    TMemoryStream s;
    h.WriteToStream(s);
    ASSERT_EQ(s.GetSize(), 80);
    uint32_t words[4];
    // Copied out in the machine's own byte order. The third word is the channel count, which the
    // layout test below finds as 3 at the same offset 8.
    std::memcpy(words, s.Memory(), 16);
    EXPECT_EQ(words[0], 0x58DE26C1u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 80u);
    for (int i = 16; i < 80; ++i)
        EXPECT_EQ(s.Memory()[i], 0);
    EXPECT_THROW(h.GetChannel(0), EListError);
}

TEST(MeshInformationHandler, LaterChannelOfAKindTakesTheSlotAndBothGetRecords)
{
    TQGM_MeshInformationHandler h;
    auto first = std::make_unique<TColours>();
    auto second = std::make_unique<TColours>();
    // The raw pointers are taken before the unique_ptrs are moved into the handler, which keeps
    // the same objects alive.
    TColours* a = first.get();
    TColours* b = second.get();
    h.AddChannel(std::move(first));
    h.AddChannel(std::move(second));
    EXPECT_EQ(h.GetChannelCount(), 2);
    // The displaced first channel is out of reach by kind but stays in the list, so GetChannel(0)
    // still returns it and it still gets a record for each new face.
    EXPECT_EQ(h.FindInformation(MeshInformationClassOf<TColours>()), b);
    EXPECT_EQ(h.FindInformation<TColours>(), b);
    EXPECT_EQ(h.GetChannel(0), a);
    h.NotifyFaceAdded(1);
    h.NotifyFaceAdded(2);
    EXPECT_EQ(a->Records().GetCount(), 2);
    EXPECT_EQ(b->Records().GetCount(), 2);
    // The last byte of the second record, which shows that the whole record was initialised.
    EXPECT_EQ(a->Record(1)[3], TColours::Fill);
    // Kinds outside 0..3 hold no slot.
    h.AddChannel(std::make_unique<TOddKind>());
    EXPECT_EQ(h.FindInformation(MeshInformationClassOf<TOddKind>()), nullptr);
    EXPECT_EQ(h.FindInformation(TQGM_MeshInformationClass{-1}), nullptr);
    EXPECT_EQ(h.FindInformation<TNormals>(), nullptr);
    // Reset goes to every listed channel.
    a->Record(0)[0] = 9;
    b->Record(0)[0] = 9;
    h.ResetElement(0);
    EXPECT_EQ(a->Record(0)[0], TColours::Fill);
    EXPECT_EQ(b->Record(0)[0], TColours::Fill);
    h.ResetElement(50); // no record there: nothing happens
}

TEST(MeshInformationHandler, WriteToStreamLaysOutHeaderDirectoryAndPayloads)
{
    TQGM_MeshInformationHandler h;
    h.AddChannel(std::make_unique<TColours>());
    h.AddChannel(std::make_unique<TNormals>());
    h.AddChannel(std::make_unique<TColours>());
    for (int i = 0; i < 3; ++i)
        h.NotifyFaceAdded(i + 1);
    // 64 and 160 bytes. With the 80-byte header and three directory entries of 40, the payloads
    // start at 200 and the total is 488.
    const int64_t colours = 52 + 4 * 3, normals = 52 + 36 * 3;
    EXPECT_EQ(h.GetStreamSize(), 80 + 3 * 40 + 2 * colours + normals);
    TMemoryStream s;
    h.WriteToStream(s);
    ASSERT_EQ(s.GetSize(), h.GetStreamSize());
    // The directory is packed, which puts 8-byte values at offsets such as 84. They are copied out
    // because reading them through a cast pointer would be misaligned.
    auto i32 = [&](int Off) {
        int32_t v;
        std::memcpy(&v, s.Memory() + Off, 4);
        return v;
    };
    auto i64 = [&](int Off) {
        int64_t v;
        std::memcpy(&v, s.Memory() + Off, 8);
        return v;
    };
    EXPECT_EQ(i32(8), 3);
    // Expected values only, not the stream's layout; the checks below read the fields at bytes 0,
    // 4, 12 and 20 of an entry. Registered is 0 for the first colour channel, since the third
    // channel took over its slot.
    struct Entry {
        int32_t Kind;
        int64_t Offset, Size;
        int32_t Registered;
    } expected[] = {{0, 200, colours, 0}, {3, 200 + colours, normals, 1}, {0, 200 + colours + normals, colours, 1}};
    for (int i = 0; i < 3; ++i) {
        const int e = 80 + 40 * i;
        EXPECT_EQ(i32(e), expected[i].Kind);
        EXPECT_EQ(i64(e + 4), expected[i].Offset);
        EXPECT_EQ(i64(e + 12), expected[i].Size);
        EXPECT_EQ(i32(e + 20), expected[i].Registered);
        for (int k = 24; k < 40; ++k)
            EXPECT_EQ(s.Memory()[e + k], 0);
    }
    // The normals' records follow their container header.
    EXPECT_EQ(s.Memory()[200 + colours + 52], TNormals::Fill);
}

TEST(MeshInformationHandler, BackupHoldsEveryKindBackToBack)
{
    TQGM_MeshInformationHandler h;
    // The normals are added first on purpose: the backup is ordered by kind, not by order of
    // adding, so the 4 colour bytes still come before the 36 bytes of normals.
    h.AddChannel(std::make_unique<TNormals>());
    h.AddChannel(std::make_unique<TColours>());
    h.NotifyFaceAdded(1);
    h.NotifyFaceAdded(2);
    auto* colours = h.FindInformation<TColours>();
    auto* normals = h.FindInformation<TNormals>();
    colours->Record(1)[0] = 5;
    normals->Record(1)[35] = 6;
    auto backup = h.CreateBackup(1);
    ASSERT_EQ(backup->Data.size(), 40u);
    uint8_t* c = TQGM_MeshInformationBackupObject::GetKindRecord(*backup, 0);
    uint8_t* n = TQGM_MeshInformationBackupObject::GetKindRecord(*backup, 3);
    EXPECT_EQ(c, backup->Data.data());
    EXPECT_EQ(n, c + 4);
    EXPECT_EQ(TQGM_MeshInformationBackupObject::GetKindRecord(*backup, 1), nullptr);
    EXPECT_EQ(c[0], 5);
    EXPECT_EQ(n[35], 6);
    // The backup was taken from face 1 and is put into face 0, so a backup is not tied to the face
    // it came from.
    h.RestoreElement(0, *backup);
    EXPECT_EQ(colours->Record(0)[0], 5);
    EXPECT_EQ(normals->Record(0)[35], 6);
    // Weight: the sum over the kinds with a slot.
    EXPECT_EQ(h.GetWeight(0), 5.0f + TNormals::Fill);
    h.SetFaceCornerValues(1, *backup, {1, 0}, {2, 0}, {0, 3});
    EXPECT_EQ(colours->Record(1)[0], 6);
    // Only Index is set, as the test channels read no other field of the face.
    TMeshFace f{};
    f.Index = 0;
    h.EstimateElement(&f);
    EXPECT_EQ(colours->Record(0)[0], 0x77);
    EXPECT_EQ(normals->Record(0)[0], 0x77);
}

TEST(MeshInformationHandler, CopyAndMissingChannelsGoByKind)
{
    TQGM_MeshInformationHandler source;
    source.AddChannel(ColoursWith(2));
    auto normals = std::make_unique<TNormals>();
    normals->InitElement(normals->Records().AddElement());
    normals->InitElement(normals->Records().AddElement());
    source.AddChannel(std::move(normals));
    source.FindInformation<TColours>()->Record(1)[2] = 0x42;

    TQGM_MeshInformationHandler target;
    target.AddChannel(ColoursWith(3));
    // The target has colours but lacks normals. The new channel gets three records, to match the
    // three faces the target's colours already cover.
    target.CreateMissingChannels(source, 3);
    ASSERT_EQ(target.GetChannelCount(), 2);
    ASSERT_NE(target.FindInformation<TNormals>(), nullptr);
    EXPECT_EQ(target.FindInformation<TNormals>()->Records().GetCount(), 3);
    // Record 1 of the source goes to record 2 of the target; the two indices are independent.
    target.CopyElement(2, source, 1);
    EXPECT_EQ(target.FindInformation<TColours>()->Record(2)[2], 0x42);
}

TEST(MeshInformation, BaseInitElementRefusesFaceData)
{
    TQGM_MeshInformationHandler h;
    // Adding the channel raises nothing; the refusal comes only when the first face asks for a
    // record.
    h.AddChannel(std::make_unique<TNoFaceData>());
    try {
        h.NotifyFaceAdded(1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "mesh information does not support face data");
    }
}

TEST(MeshInformation, BasicMeshGivesEveryNewFaceARecord)
{
    auto cube = UnitCube();
    EXPECT_EQ(cube->GetInformation(MeshInformationClassOf<TColours>()), nullptr);
    cube->AddInformation(ColoursWith(cube->GetFaceCount()));
    auto* colours = dynamic_cast<TColours*>(cube->GetInformation(MeshInformationClassOf<TColours>()));
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(cube->GetOrCreateInformationHandler(), cube->GetInformationHandler());
    // The second cube lies apart from the first and takes faces 12 to 23, which later makes two
    // shells.
    AddTriangles(*cube, CubeCorners({3, 0, 0}), CubeTriangles());
    EXPECT_EQ(colours->Records().GetCount(), 24);
    // Every record now carries its own face number, so each copy below shows which face a record
    // came from.
    for (int32_t i = 0; i < 24; ++i)
        colours->Record(i)[0] = static_cast<uint8_t>(i);

    // Clones copy the records by face.
    auto copy = TQGM_BasicMesh::Clone(*cube);
    auto* copied = copy->GetInformationHandler()->FindInformation<TColours>();
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->Records().GetCount(), 24);
    EXPECT_EQ(copied->Record(17)[0], 17);

    MarkFaceDeleted(*cube, cube->GetFace(3));
    auto kept = TQGM_BasicMesh::CloneKeepingIndices(*cube);
    auto* keptColours = kept->GetInformationHandler()->FindInformation<TColours>();
    ASSERT_EQ(keptColours->Records().GetCount(), 24);
    EXPECT_EQ(keptColours->Record(20)[0], 20);
    // The deleted face keeps its place in this clone, but its record is not copied and holds the
    // fill value instead of 3.
    EXPECT_EQ(keptColours->Record(3)[0], TColours::Fill);

    auto dense = TQGM_BasicMesh::Clone(*cube);
    auto* denseColours = dense->GetInformationHandler()->FindInformation<TColours>();
    ASSERT_EQ(denseColours->Records().GetCount(), 23);
    // The dense clone closes the gap, so its face 3 is the old face 4.
    EXPECT_EQ(denseColours->Record(3)[0], 4);

    // Each shell keeps its own faces' records.
    std::vector<std::unique_ptr<TQGM_BasicMesh>> shells;
    kept->SplitIntoShells(shells, nullptr, false);
    ASSERT_EQ(shells.size(), 2u);
    auto* second = shells[1]->GetInformationHandler()->FindInformation<TColours>();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->Records().GetCount(), 12);
    // The second shell numbers its faces from 0 again, and its first face was face 12 of the whole
    // mesh.
    EXPECT_EQ(second->Record(0)[0], 12);

    cube->FreeInformation();
    EXPECT_EQ(cube->GetInformationHandler(), nullptr);
}
