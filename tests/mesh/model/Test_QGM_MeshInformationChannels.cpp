// The four information channels and their record container: record layout
// and stream blocks, new records, copies through the mesh clones, backups
// and interpolation at new corners, estimates from neighbours, weights, and
// the texture-info records.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/model/Unit_QGM_MeshInformationContainer_CompleteFaces.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeNormals.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

// Record fields are byte-packed: the checks take them by value.
template <typename T>
T Val(T V)
{
    // The check macros bind their arguments to references, and a reference to a packed field may
    // be misaligned. The copy made by passing the value avoids this.
    return V;
}

// Copies four bytes, so Offset needs no alignment, but Offset + 4 must lie within the buffer.
uint32_t U32(const std::vector<uint8_t>& B, size_t Offset)
{
    uint32_t v;
    std::memcpy(&v, B.data() + Offset, 4);
    return v;
}

// Returns the bytes by value, because the stream is gone when the function ends.
std::vector<uint8_t> Written(TQGM_MeshInformation& Channel)
{
    TMemoryStream s;
    Channel.SaveToStream(s);
    return s.Data();
}

// A flat strip of four triangles: face 1 has neighbours 0, 2 and 3 across
// its three edges.
//      3-------2
//      | \ 1 / |\         face 0: (0, 1, 2)   face 1: (0, 2, 3)
//      |0 \ /  | \        face 2: (2, 4, 3)   face 3: (3, 5, 0)
//      0-------1  4 ...
std::unique_ptr<TQGM_BasicMesh> Strip()
{
    std::vector<TVector3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 2, 0}, {-1, 1, 0}};
    // Going round face 1, the edge 0-2 leads to face 0, 2-3 to face 2 and 3-0 to face 3. The
    // estimate tests below rely on these neighbours and on the corner order within each face.
    return MeshOf(p, {{0, 1, 2}, {0, 2, 3}, {2, 4, 3}, {3, 5, 0}});
}

// Call this once the faces are built: the channel starts with one record for each face of that
// moment, and later faces get theirs as they are added. The result is looked up by kind and points
// into the mesh's handler, so it must not be deleted.
template <typename T>
T* AddChannel(TQGM_BasicMesh& M)
{
    M.AddInformation(std::make_unique<T>(M.GetFaceCount()));
    return M.GetInformationHandler()->FindInformation<T>();
}

} // namespace

TEST(MeshInformationChannels, RecordSizesKindsAndStreamBlocks)
{
    // What each channel kind should report. The record sizes follow from packed fields: 26 is a
    // 2-byte texture index plus three pairs of floats, 12 is three colours, 36 is three normals of
    // three floats.
    struct Case {
        std::unique_ptr<TQGM_MeshInformation> Channel;
        int32_t Kind;
        int32_t RecordSize;
        int32_t HeaderSize;
        uint32_t HeaderMagic;
    };
    // Filled with push_back, since unique_ptr members cannot be copied out of an initializer list.
    std::vector<Case> cases;
    // A header size of 0 means that this channel writes no block of its own and its stream starts
    // directly with the container.
    cases.push_back({std::make_unique<TQGM_MeshInformation_ColoredFaces>(3), 0, 4, 0, 0});
    cases.push_back({std::make_unique<TQGM_MeshInformation_TexCoords>(3), 1, 26, 60, 0x62A9E52Du});
    cases.push_back({std::make_unique<TQGM_MeshInformation_ColoredNodes>(3), 2, 12, 44, 0x08D4E1ABu});
    cases.push_back({std::make_unique<TQGM_MeshInformation_NodeNormals>(3), 3, 36, 44, 0x08D4E3ACu});
    for (Case& c : cases) {
        TQGM_MeshInformation& ch = *c.Channel;
        EXPECT_EQ(ch.GetKind(), c.Kind);
        EXPECT_EQ(ch.GetElementSize(), c.RecordSize);
        EXPECT_EQ(ch.GetContainer()->GetCount(), 3);
        EXPECT_EQ(ch.GetContainer()->GetStreamSize(), 52 + 3 * c.RecordSize);
        // The channel's own header comes first, then the container's 52 bytes and the records;
        // texture coordinates give 60 + 52 + 78 = 190.
        EXPECT_EQ(ch.GetStreamSize(), c.HeaderSize + 52 + 3 * c.RecordSize);
        // The constructor's records are zero.
        const auto* r = static_cast<const uint8_t*>(ch.GetContainer()->GetElement(2));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(r, r + c.RecordSize), std::vector<uint8_t>(static_cast<size_t>(c.RecordSize), 0));
        EXPECT_EQ(ch.GetContainer()->GetElement(3), nullptr);
        EXPECT_EQ(ch.GetContainer()->GetElement(-1), nullptr);

        // Only the middle record is marked, so its start can be found in the stream between zero
        // bytes.
        std::memset(ch.GetContainer()->GetElement(1), 0xAB, static_cast<size_t>(c.RecordSize));
        const std::vector<uint8_t> b = Written(ch);
        // An ASSERT, because the reads below index into b and need its full length.
        ASSERT_EQ(static_cast<int64_t>(b.size()), ch.GetStreamSize()) << c.Kind;
        if (c.HeaderSize > 0) {
            EXPECT_EQ(U32(b, 0), c.HeaderMagic);
            EXPECT_EQ(U32(b, 4), 1u);
            EXPECT_EQ(U32(b, 8), static_cast<uint32_t>(c.HeaderSize));
        }
        const size_t h = static_cast<size_t>(c.HeaderSize);
        // The container block begins right after the channel's header. Its third word is the
        // record count, the fourth the record size and the fifth its own header length.
        EXPECT_EQ(U32(b, h), 0x7AB13DC3u);
        EXPECT_EQ(U32(b, h + 4), 1u);
        EXPECT_EQ(U32(b, h + 8), 3u);
        EXPECT_EQ(U32(b, h + 12), static_cast<uint32_t>(c.RecordSize));
        EXPECT_EQ(U32(b, h + 16), 52u);
        // For texture coordinates this is byte 60 + 52 + 26 = 138. The byte before it is the last
        // of record 0 and still zero, so the records follow each other without padding.
        EXPECT_EQ(b[h + 52 + static_cast<size_t>(c.RecordSize)], 0xAB);
        EXPECT_EQ(b[h + 52 + static_cast<size_t>(c.RecordSize) - 1], 0x00);
    }
    // The texture-coordinate header: 60, 0, 60 after magic and version.
    TQGM_MeshInformation_TexCoords tex(0);
    const std::vector<uint8_t> b = Written(tex);
    EXPECT_EQ(U32(b, 12), 0u);
    EXPECT_EQ(U32(b, 16), 60u);
}

TEST(MeshInformationChannels, FacesAddedLaterGetTheInitialRecord)
{
    auto cube = UnitCube();
    auto* colours = AddChannel<TQGM_MeshInformation_ColoredFaces>(*cube);
    auto* corners = AddChannel<TQGM_MeshInformation_ColoredNodes>(*cube);
    auto* tex = AddChannel<TQGM_MeshInformation_TexCoords>(*cube);
    auto* normals = AddChannel<TQGM_MeshInformation_NodeNormals>(*cube);
    // Records made by the constructor are zero, while a face added later gets opaque black in this
    // channel; the two ways of making a record differ.
    EXPECT_EQ(Val(colours->GetInfo(0)->Color), 0u);
    TMeshFace* f = cube->GetFace(0);
    // The edges of face 0 are used again only to get a thirteenth face; its shape plays no part
    // here.
    cube->AddFace(f->Edge1, f->Edge2, f->Edge3);
    EXPECT_EQ(Val(colours->GetInfo(12)->Color), 0xFF000000u);
    EXPECT_EQ(Val(corners->GetInfo(12)->Colors[1]), 0u);
    EXPECT_EQ(Val(tex->GetInfo(12)->TextureIndex), 0);
    EXPECT_EQ(Val(normals->GetInfo(12)->Normals[2].Z), 0.0f);
    EXPECT_EQ(colours->GetInfo(13), nullptr);
    colours->GetInfo(3)->Color = 0x123456u;
    // Reset writes the same start value as a newly added face, not the zero of the constructor.
    cube->GetInformationHandler()->ResetElement(3);
    EXPECT_EQ(Val(colours->GetInfo(3)->Color), 0xFF000000u);
}

TEST(MeshInformationChannels, ChannelsSurviveEveryKindOfCopy)
{
    auto cube = UnitCube();
    auto* colours = AddChannel<TQGM_MeshInformation_ColoredFaces>(*cube);
    auto* corners = AddChannel<TQGM_MeshInformation_ColoredNodes>(*cube);
    auto* tex = AddChannel<TQGM_MeshInformation_TexCoords>(*cube);
    auto* normals = AddChannel<TQGM_MeshInformation_NodeNormals>(*cube);
    tex->AddTextureInfo()->TextureName = "wood.png";
    // Each channel stores the face number in a different field, so a record that lands on the
    // wrong face shows up whichever channel it belongs to.
    for (int32_t i = 0; i < 12; ++i) {
        const float x = static_cast<float>(i);
        colours->GetInfo(i)->Color = 0xFF000000u | static_cast<uint32_t>(i);
        corners->GetInfo(i)->Colors[2] = static_cast<uint32_t>(100 + i);
        tex->GetInfo(i)->TextureIndex = 1;
        tex->GetInfo(i)->Corners[1] = {x, -x};
        normals->GetInfo(i)->Normals[0] = {0.0f, x, 1.0f};
    }
    // The copy drops face 5.
    MarkFaceDeleted(*cube, cube->GetFace(5));

    // SourceOf[i] names the source face that face i of the copy must match. It needs one entry for
    // each face of the copy, and a negative entry means that the records of that face are not
    // checked.
    auto check = [](TQGM_BasicMesh& Copy, const std::vector<int32_t>& SourceOf) {
        auto* h = Copy.GetInformationHandler();
        ASSERT_NE(h, nullptr);
        auto* c = h->FindInformation<TQGM_MeshInformation_ColoredFaces>();
        auto* k = h->FindInformation<TQGM_MeshInformation_ColoredNodes>();
        auto* t = h->FindInformation<TQGM_MeshInformation_TexCoords>();
        auto* n = h->FindInformation<TQGM_MeshInformation_NodeNormals>();
        ASSERT_TRUE(c && k && t && n);
        // A copy must hold exactly one record per face, otherwise the records and faces would
        // drift apart.
        ASSERT_EQ(c->GetContainer()->GetCount(), Copy.GetFaceCount());
        ASSERT_NE(t->FindTextureInfo(1), nullptr);
        EXPECT_EQ(t->FindTextureInfo(1)->TextureName, "wood.png");
        for (int32_t i = 0; i < Copy.GetFaceCount(); ++i) {
            const int32_t s = SourceOf[static_cast<size_t>(i)];
            if (s < 0)
                continue;
            EXPECT_EQ(Val(c->GetInfo(i)->Color), 0xFF000000u | static_cast<uint32_t>(s));
            EXPECT_EQ(Val(k->GetInfo(i)->Colors[2]), static_cast<uint32_t>(100 + s));
            EXPECT_EQ(Val(t->GetInfo(i)->TextureIndex), 1);
            EXPECT_EQ(Val(t->GetInfo(i)->Corners[1].V), -static_cast<float>(s));
            EXPECT_EQ(Val(n->GetInfo(i)->Normals[0].Y), static_cast<float>(s));
        }
    };
    auto clone = TQGM_BasicMesh::Clone(*cube);
    ASSERT_EQ(clone->GetFaceCount(), 11);
    // With face 5 gone, the faces behind it move up by one, so place 5 holds the old face 6.
    check(*clone, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11});
    auto same = TQGM_BasicMesh::CloneKeepingIndices(*cube);
    // The indices stay as they were; place 5 belongs to the deleted face and has no source.
    check(*same, {0, 1, 2, 3, 4, -1, 6, 7, 8, 9, 10, 11});

    // Appended behind a mesh without channels: the new channels cover the
    // faces that were there before.
    auto target = UnitCube();
    target->AddMesh(*cube, nullptr, false);
    // 12 faces of the target come first and the 11 remaining faces of the source follow, which
    // makes 23 entries.
    check(*target, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11});
}

TEST(MeshInformationChannels, SplitFaceGetsItsCornersInterpolatedFromTheBackup)
{
    // Face 0 of the strip is split at the midpoint M of its edge V2-V3: the
    // new faces (V1, V2, M) and (V1, M, V3) sit in the old triangle at the
    // positions below.
    auto strip = Strip();
    auto* colours = AddChannel<TQGM_MeshInformation_ColoredFaces>(*strip);
    auto* corners = AddChannel<TQGM_MeshInformation_ColoredNodes>(*strip);
    auto* tex = AddChannel<TQGM_MeshInformation_TexCoords>(*strip);
    auto* normals = AddChannel<TQGM_MeshInformation_NodeNormals>(*strip);
    colours->GetInfo(0)->Color = 0x00FF8040u;
    *corners->GetInfo(0) = {{0x000000FFu, 0x0000FF00u, 0x00FF0000u}};
    *tex->GetInfo(0) = {7, {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}}};
    *normals->GetInfo(0) = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};

    TQGM_MeshInformationHandler& h = *strip->GetInformationHandler();
    // Taken before any record changes, as the new corners are computed from the old triangle's
    // values. It holds all four kinds in order of kind, 78 bytes in all.
    auto backup = h.CreateBackup(0);
    ASSERT_EQ(backup->Data.size(), 4u + 26 + 12 + 36);
    // Positions are coordinates within the old triangle: (0, 0), (1, 0) and (0, 1) are its three
    // corners. A point (x, y) weighs them with 1 - x - y, x and y, so m takes nothing from the
    // first corner and half from each of the others.
    const TGF2DPoint v1{0, 0}, v2{1, 0}, v3{0, 1}, m{0.5f, 0.5f};
    TMeshFace* f = strip->GetFace(0);
    strip->AddFace(f->Edge1, f->Edge2, f->Edge3); // stands in for the two new faces
    strip->AddFace(f->Edge1, f->Edge2, f->Edge3);
    // The backup knows nothing of faces 4 and 5; each target is filled from the old face's data
    // and its three corner positions alone. A face colour has no corners and is simply carried
    // over.
    h.SetFaceCornerValues(4, *backup, v1, v2, m);
    h.SetFaceCornerValues(5, *backup, v1, m, v3);

    EXPECT_EQ(Val(colours->GetInfo(4)->Color), 0x00FF8040u);
    EXPECT_EQ(Val(colours->GetInfo(5)->Color), 0x00FF8040u);
    // Corners at old corners keep their colour exactly; the midpoint of
    // 0x00FF00 and 0xFF0000 is 127.5 in both channels, rounded to even.
    EXPECT_EQ(Val(corners->GetInfo(4)->Colors[0]), 0x000000FFu);
    EXPECT_EQ(Val(corners->GetInfo(4)->Colors[1]), 0x0000FF00u);
    EXPECT_EQ(Val(corners->GetInfo(4)->Colors[2]), 0x00808000u);
    EXPECT_EQ(Val(corners->GetInfo(5)->Colors[2]), 0x00FF0000u);
    // Texture: same index, the midpoint gets the mean of the two corners.
    EXPECT_EQ(Val(tex->GetInfo(4)->TextureIndex), 7);
    // Half of 1.0 plus half of 0.5 gives U = 0.75; V is half of 0 plus half of 1.
    EXPECT_FLOAT_EQ(Val(tex->GetInfo(4)->Corners[2].U), 0.75f);
    EXPECT_FLOAT_EQ(Val(tex->GetInfo(4)->Corners[2].V), 0.5f);
    EXPECT_FLOAT_EQ(Val(tex->GetInfo(5)->Corners[0].U), 0.0f);
    EXPECT_FLOAT_EQ(Val(tex->GetInfo(5)->Corners[2].V), 1.0f);
    // Normals are interpolated, not renormalised.
    EXPECT_FLOAT_EQ(Val(normals->GetInfo(5)->Normals[1].X), 0.5f);
    EXPECT_FLOAT_EQ(Val(normals->GetInfo(5)->Normals[1].Y), 0.5f);
    EXPECT_FLOAT_EQ(Val(normals->GetInfo(5)->Normals[1].Z), 0.0f);

    // Restoring gives the old records back.
    colours->GetInfo(0)->Color = 1;
    tex->GetInfo(0)->TextureIndex = 0;
    h.RestoreElement(0, *backup);
    EXPECT_EQ(Val(colours->GetInfo(0)->Color), 0x00FF8040u);
    EXPECT_EQ(Val(tex->GetInfo(0)->TextureIndex), 7);
    EXPECT_FLOAT_EQ(Val(tex->GetInfo(0)->Corners[2].U), 0.5f);
}

TEST(MeshInformationChannels, BackupWithoutTheChannelsKindChangesNothing)
{
    TQGM_MeshInformation_ColoredFaces colours(2);
    colours.GetInfo(1)->Color = 42;
    // This backup has no bytes and no record for the colour kind, so the three calls below must
    // neither read nor write through it.
    TQGM_MeshInformationBackupObject empty(0);
    colours.RestoreElement(1, empty);
    colours.SetFaceCorners(1, empty, {0, 0}, {1, 0}, {0, 1});
    colours.SaveElement(1, empty);
    EXPECT_EQ(Val(colours.GetInfo(1)->Color), 42u);
    // A record that does not exist is skipped too.
    TQGM_MeshInformationBackupObject backup(4);
    // The kind's record is set by hand to the start of the backup's own bytes, standing for a
    // backup that does hold face colours. This time it is the channel's record that is lacking: 7
    // is past its two records.
    backup.KindRecords[0] = backup.Data.data();
    colours.RestoreElement(7, backup);
    colours.SaveElement(7, backup);
    // Saving a record that does not exist leaves the backup's bytes at zero.
    EXPECT_EQ(U32(backup.Data, 0), 0u);
}

TEST(MeshInformationChannels, CornerColourInterpolationPerChannel)
{
    // P weighs C0, C1 and C2 with 1 - x - y, x and y, separately in each of the four bytes, the
    // top one included.
    struct Case {
        uint32_t C0, C1, C2;
        TGF2DPoint P;
        uint32_t Expected;
    };
    // At (2, 0) the weights are -1, 2 and 0. The colours 0x10 and 0xC8 give -16 + 400 = 384, held
    // to 255; with the two swapped, -200 + 32 = -168 is held to 0.
    const Case cases[] = {
        {0x11223344u, 0x55667788u, 0x99AABBCCu, {0, 0}, 0x11223344u},
        {0x11223344u, 0x55667788u, 0x99AABBCCu, {1, 0}, 0x55667788u},
        {0x11223344u, 0x55667788u, 0x99AABBCCu, {0, 1}, 0x99AABBCCu},
        // Halves: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, 127.5 -> 128.
        {0x00000000u, 0x01030502u, 0, {0.5f, 0}, 0x00020201u},
        {0x000000FFu, 0x00000000u, 0, {0.5f, 0}, 0x00000080u},
        // Outside the triangle: held to 0 .. 255.
        {0x00000010u, 0x000000C8u, 0, {2.0f, 0}, 0x000000FFu},
        {0x000000C8u, 0x00000010u, 0, {2.0f, 0}, 0x00000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InterpolateCornerColor(c.C0, c.C1, c.C2, c.P), c.Expected) << std::hex << c.Expected;
}

TEST(MeshInformationChannels, FaceColourEstimateAveragesTheNeighbours)
{
    const uint32_t red = 0xFF0000FFu, blue = 0xFFFF0000u, green = 0xFF00FF00u;
    struct Case {
        std::vector<uint32_t> Neighbours; // colours of faces 0, 2, 3
        std::vector<bool> Present;
        uint32_t Expected;
    };
    // Each byte is averaged over the neighbours that exist, and the fraction is dropped. Red, red
    // and blue give 510 div 3 = 170 (0xAA) in the lowest byte and 255 div 3 = 85 (0x55) in the
    // third; red and blue alone give 255 div 2 = 127 (0x7F). Without a neighbour the face keeps
    // its colour.
    const Case cases[] = {
        {{red, red, blue}, {true, true, true}, 0xFF5500AAu},
        {{red, blue, green}, {true, true, false}, 0xFF7F007Fu},
        {{red, blue, green}, {false, false, true}, green},
        {{red, blue, green}, {false, false, false}, 0x01020304u},
    };
    // A new strip for each case, since deleting faces changes the mesh for good.
    for (const Case& c : cases) {
        auto strip = Strip();
        auto* colours = AddChannel<TQGM_MeshInformation_ColoredFaces>(*strip);
        const int32_t faces[3] = {0, 2, 3};
        for (int k = 0; k < 3; ++k)
            colours->GetInfo(faces[k])->Color = c.Neighbours[static_cast<size_t>(k)];
        for (int k = 0; k < 3; ++k)
            if (!c.Present[static_cast<size_t>(k)])
                MarkFaceDeleted(*strip, strip->GetFace(faces[k]));
        // A start value that no average here can give, so an untouched record is told apart from
        // an estimated one.
        colours->GetInfo(1)->Color = 0x01020304u;
        colours->EstimateElement(strip->GetFace(1));
        EXPECT_EQ(Val(colours->GetInfo(1)->Color), c.Expected) << std::hex << c.Expected;
    }
}

TEST(MeshInformationChannels, CornerColourEstimateAveragesTheCornersOnTheSameNode)
{
    auto strip = Strip();
    auto* corners = AddChannel<TQGM_MeshInformation_ColoredNodes>(*strip);
    // Face 1 is (0, 2, 3). Node 0 is corner 0 of face 0 and corner 2 of
    // face 3; node 2 is corner 2 of face 0 and corner 0 of face 2; node 3 is
    // corner 2 of face 2 and corner 0 of face 3.
    *corners->GetInfo(0) = {{0x00000010u, 0xFFFFFFFFu, 0x00002000u}};
    *corners->GetInfo(2) = {{0x00004000u, 0xFFFFFFFFu, 0x00300000u}};
    *corners->GetInfo(3) = {{0x00100000u, 0xFFFFFFFFu, 0x00000031u}};
    // The corners set to 0xFFFFFFFF lie on nodes 1, 4 and 5, which face 1 does not use; if one of
    // them were mixed in, the results below would change in every byte.
    corners->EstimateElement(strip->GetFace(1));
    // 16 + 49 = 65, and 65 div 2 = 32: the odd sum shows that the half is dropped, whereas the
    // interpolation above rounds 127.5 up to 128.
    EXPECT_EQ(Val(corners->GetInfo(1)->Colors[0]), 0x00000020u);       // (0x10 + 0x31) div 2
    EXPECT_EQ(Val(corners->GetInfo(1)->Colors[1]), 0x00003000u);       // (0x20 + 0x40) div 2 in byte 1
    EXPECT_EQ(Val(corners->GetInfo(1)->Colors[2]), 0x00200000u);       // (0x30 + 0x10) div 2 in byte 2
    // A corner no neighbour shares gets the unknown colour.
    auto lone = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    auto* c = AddChannel<TQGM_MeshInformation_ColoredNodes>(*lone);
    c->EstimateElement(lone->GetFace(0));
    EXPECT_EQ(Val(c->GetInfo(0)->Colors[1]), 0xFF000000u);
}

TEST(MeshInformationChannels, TextureEstimateTakesANeighboursTextureAndCoordinates)
{
    auto strip = Strip();
    auto* tex = AddChannel<TQGM_MeshInformation_TexCoords>(*strip);
    // Face 0 (0, 1, 2), face 2 (2, 4, 3), face 3 (3, 5, 0): the chosen
    // neighbour is face 0 (its texture equals face 3's); face 1's node
    // opposite the shared edge 0-2 is node 3, held by faces 2 and 3 with
    // that texture, face 3 the last.
    *tex->GetInfo(0) = {4, {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}}};
    *tex->GetInfo(2) = {4, {{0.7f, 0.7f}, {0.8f, 0.8f}, {0.9f, 0.9f}}};
    *tex->GetInfo(3) = {4, {{0.25f, 0.75f}, {0.0f, 0.0f}, {0.0f, 0.0f}}};
    // A stale value that the estimate has to replace; it is checked below through the V of this
    // corner.
    tex->GetInfo(1)->Corners[1] = {9.0f, 9.0f};
    tex->EstimateElement(strip->GetFace(1));
    const TQGM_MeshInformation_TexCoordFaceInfo r = *tex->GetInfo(1);
    EXPECT_EQ(r.TextureIndex, 4);
    EXPECT_FLOAT_EQ(Val(r.Corners[0].U), 0.1f); // node 0 from face 0
    EXPECT_FLOAT_EQ(Val(r.Corners[1].V), 0.6f); // node 2 from face 0
    EXPECT_FLOAT_EQ(Val(r.Corners[2].U), 0.25f); // node 3 from face 3
    EXPECT_FLOAT_EQ(Val(r.Corners[2].V), 0.75f);

    // Three different textures: the third neighbour is taken, and with no
    // neighbour of its texture on the opposite node the coordinates are 0.
    tex->GetInfo(2)->TextureIndex = 5;
    tex->GetInfo(3)->TextureIndex = 6;
    tex->EstimateElement(strip->GetFace(1));
    EXPECT_EQ(Val(tex->GetInfo(1)->TextureIndex), 6);
    EXPECT_EQ(Val(tex->GetInfo(1)->Corners[2].U), 0.0f);
    EXPECT_EQ(Val(tex->GetInfo(1)->Corners[0].U), 0.0f);
    // Faces 2 and 3 agree: the second is chosen.
    tex->GetInfo(2)->TextureIndex = 6;
    tex->EstimateElement(strip->GetFace(1));
    EXPECT_EQ(Val(tex->GetInfo(1)->TextureIndex), 6);
    // Index 6 could come from face 2 or face 3, so the coordinates settle it: 0.7 is what face 2
    // holds at its first corner, node 2.
    EXPECT_FLOAT_EQ(Val(tex->GetInfo(1)->Corners[1].U), 0.7f); // node 2 from face 2
}

TEST(MeshInformationChannels, WeightsOfTheChannels)
{
    TQGM_MeshInformation_ColoredFaces colours(1);
    colours.GetInfo(0)->Color = 0xFF800000u;
    // The weight comes from the third byte, 0x80 / 256 = 0.5; the 0xFF in the top byte does not
    // count.
    EXPECT_FLOAT_EQ(colours.GetWeight(0), 0.5f);
    TQGM_MeshInformation_ColoredNodes corners(1);
    *corners.GetInfo(0) = {{0xFF000000u, 0x00800000u, 0x00400000u}};
    // The mean over the three corners: (0 + 0.5 + 0.25) / 3 = 0.25.
    EXPECT_FLOAT_EQ(corners.GetWeight(0), 0.25f);
    TQGM_MeshInformation_TexCoords tex(1);
    tex.GetInfo(0)->TextureIndex = 3;
    // The texture index itself serves as the weight, so it is not limited to 0 .. 1.
    EXPECT_FLOAT_EQ(tex.GetWeight(0), 3.0f);
    TQGM_MeshInformation_NodeNormals normals(1);
    normals.GetInfo(0)->Normals[0] = {1, 1, 1};
    // Normals add nothing to a weight, whatever they hold.
    EXPECT_FLOAT_EQ(normals.GetWeight(0), 0.0f);
    // There is one record, so index 1 is past the end and weighs 0 instead of raising.
    EXPECT_FLOAT_EQ(colours.GetWeight(1), 0.0f);
}

TEST(MeshInformationChannels, TextureInfosAreCopiedAndNumberingGoesOnAfterThem)
{
    TQGM_MeshInformation_TexCoords tex(2);
    auto* a = tex.AddTextureInfo();
    auto* b = tex.AddTextureInfo();
    // Texture numbers start at 1, while a new face record holds TextureIndex 0 and so matches none
    // of them.
    EXPECT_EQ(a->Index, 1);
    EXPECT_EQ(b->Index, 2);
    a->TextureName = "a.png";
    a->SetShininess(0.5f);
    b->SetDiffuseColor(0.1f, 0.2f, 0.3f);
    b->SetMaterialValue3(0.25f);
    tex.GetInfo(1)->TextureIndex = 2;

    auto copy = tex.CreateEmptyCopy(3);
    auto& c = dynamic_cast<TQGM_MeshInformation_TexCoords&>(*copy);
    ASSERT_EQ(c.GetTextureInfoCount(), 2);
    ASSERT_NE(c.FindTextureInfo(1), nullptr);
    ASSERT_NE(c.FindTextureInfo(2), nullptr);
    // The copy has texture info objects of its own, so a change in one channel does not reach the
    // other.
    EXPECT_NE(c.FindTextureInfo(1), a);
    EXPECT_EQ(c.FindTextureInfo(1)->TextureName, "a.png");
    EXPECT_TRUE(c.FindTextureInfo(1)->HasShininess);
    EXPECT_FLOAT_EQ(c.FindTextureInfo(1)->Shininess, 0.5f);
    EXPECT_TRUE(c.FindTextureInfo(2)->HasDiffuseColor);
    EXPECT_FLOAT_EQ(c.FindTextureInfo(2)->DiffuseColor.z, 0.3f);
    EXPECT_TRUE(c.FindTextureInfo(2)->HasMaterialValue3);
    EXPECT_EQ(c.GetContainer()->GetCount(), 3);
    // The source had 2 in this record. The empty copy takes over the texture infos but starts with
    // fresh face records.
    EXPECT_EQ(Val(c.GetInfo(1)->TextureIndex), 0);
    // The next texture info of the copy takes a fresh index and leaves the
    // copied ones where they are.
    auto* added = c.AddTextureInfo();
    EXPECT_EQ(added->Index, 3);
    EXPECT_EQ(c.FindTextureInfo(1)->TextureName, "a.png");
    EXPECT_EQ(c.FindTextureInfo(3), added);
    // Numbering goes on after the highest index, not the count.
    c.GetTextureInfo(0)->Index = 9;
    auto again = c.CreateEmptyCopy(0);
    EXPECT_EQ(dynamic_cast<TQGM_MeshInformation_TexCoords&>(*again).AddTextureInfo()->Index, 10);

    try {
        // The valid places are 0 to 2. A place past the end raises, whereas looking for an unknown
        // Index merely returns null.
        c.GetTextureInfo(3);
        ADD_FAILURE();
    } catch (const EListError& e) {
        EXPECT_EQ(std::string(e.what()), "List index out of bounds (3)");
    }
    EXPECT_EQ(c.FindTextureInfo(7), nullptr);
}

TEST(MeshInformationChannels, TextureInfoValuesAndFlags)
{
    TQGM_MeshInformation_TexCoordTextureInfo info(4);
    EXPECT_FALSE(info.IsUsed());
    // A negative shininess is refused: the flag stays false and the value keeps its start of 0.
    info.SetShininess(-1.0f);
    EXPECT_FALSE(info.HasShininess);
    EXPECT_EQ(info.Shininess, 0.0f);
    // Shininess has no upper limit of 1, unlike the colours and MaterialValue2 below.
    info.SetShininess(12.0f);
    EXPECT_TRUE(info.HasShininess);
    EXPECT_TRUE(info.IsUsed());

    info.SetDiffuseColor(0.5f, 0.25f, 1.0f);
    EXPECT_TRUE(info.HasDiffuseColor);
    // One component outside 0 .. 1 refuses the whole colour. The flag is cleared but the old
    // components stay, so readers must look at the flag before using the values.
    info.SetDiffuseColor(1.2f, 0.0f, 0.0f);
    EXPECT_FALSE(info.HasDiffuseColor);
    EXPECT_FLOAT_EQ(info.DiffuseColor.x, 0.5f); // kept
    info.SetSpecularColor(0, 0, -0.1f);
    EXPECT_FALSE(info.HasSpecularColor);
    info.SetThirdColor(0, 1, 0);
    EXPECT_TRUE(info.HasThirdColor);
    // The upper limit 1 itself is accepted; 1.5 below clears the flag and leaves 1.0 in place.
    info.SetMaterialValue2(1.0f);
    EXPECT_TRUE(info.HasMaterialValue2);
    info.SetMaterialValue2(1.5f);
    EXPECT_FALSE(info.HasMaterialValue2);
    EXPECT_FLOAT_EQ(info.MaterialValue2, 1.0f);

    TQGM_MeshInformation_TexCoordTextureInfo other(9);
    other.TextureName = "x";
    // Assign overwrites the name even with an empty one and copies flags and values, but leaves
    // Index alone, so the target keeps its number in its channel.
    other.Assign(info);
    EXPECT_EQ(other.Index, 9);
    EXPECT_EQ(other.TextureName, "");
    EXPECT_TRUE(other.HasThirdColor);
    EXPECT_FLOAT_EQ(other.Shininess, 12.0f);

    TQGM_MeshInformation_TexCoordTextureInfo named(1);
    named.TextureName = "t.png";
    // A texture name alone is enough to count as used, with no material flag set.
    EXPECT_TRUE(named.IsUsed());
}

TEST(MeshInformationChannels, BackupOfFaceColoursAndNormalsIsFortyBytes)
{
    auto cube = UnitCube();
    auto* colours = AddChannel<TQGM_MeshInformation_ColoredFaces>(*cube);
    auto* normals = AddChannel<TQGM_MeshInformation_NodeNormals>(*cube);
    colours->GetInfo(2)->Color = 0xA1B2C3D4u;
    normals->GetInfo(2)->Normals[0] = {0.25f, 0, 0};
    auto backup = cube->GetInformationHandler()->CreateBackup(2);
    ASSERT_EQ(backup->Data.size(), 40u);
    // Kinds 1 and 2 are not present and take no room, so the normals follow directly after the 4
    // bytes of colour.
    EXPECT_EQ(backup->KindRecords[3], backup->KindRecords[0] + 4);
    EXPECT_EQ(U32(backup->Data, 0), 0xA1B2C3D4u);
    float x;
    // Byte 4 is where the X of the first corner's normal begins.
    std::memcpy(&x, backup->Data.data() + 4, 4);
    EXPECT_EQ(x, 0.25f);
}
