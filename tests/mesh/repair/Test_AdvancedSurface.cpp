#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"
#include "render/Unit_OpenGLRecorder.h"
#include "tests/mesh/repair/RepairTestUtil.h"

using namespace repairtest;

namespace {

// A strip of Count triangles along x, alternating up and down.
std::unique_ptr<TQGM_BasicMesh> Strip(int Count)
{
    std::vector<TVector3f> p;
    const int columns = Count / 2 + 2;
    for (int i = 0; i < columns; ++i) {
        p.push_back({static_cast<float>(i), 0, 0});
        p.push_back({static_cast<float>(i), 1, 0});
    }
    std::vector<Tri> t;
    for (int i = 0; static_cast<int>(t.size()) < Count; ++i) {
        t.push_back({2 * i, 2 * i + 2, 2 * i + 3});
        if (static_cast<int>(t.size()) < Count)
            t.push_back({2 * i, 2 * i + 3, 2 * i + 1});
    }
    return meshtest::MeshOf(p, t);
}

// An unordered pair of strip positions as a key (x + 10 y is unique there).
std::pair<float, float> KeyOf(float A, float B) { return A < B ? std::pair(A, B) : std::pair(B, A); }

} // namespace

TEST(QGM_AdvancedSurface, FifteenThousandAndOneFacesMakeTwoParts)
{
    auto mesh = Strip(15001);
    TQGM_AdvancedSurface s(*mesh, TQGM_AdvancedSurface::DefaultPartSize, true);
    ASSERT_EQ(s.PartCount(), 2);
    const TQGM_AdvancedSurfacePart& first = *s.GetPart(0);
    const TQGM_AdvancedSurfacePart& second = *s.GetPart(1);
    EXPECT_EQ(first.FaceCount, 15000);
    // A face's last corner is a record of its own; its first two reuse
    // records of their nodes where the part has one. In the strip that is
    // 15000 last corners, the first face's two others and the new node in
    // the middle of every further upward triangle.
    EXPECT_EQ(first.VertexCount, 15000u + 2u + 7499u);
    EXPECT_EQ(second.FirstFace, 15000);
    EXPECT_EQ(second.Capacity, 15000);
    EXPECT_EQ(second.FaceCount, 1);
    EXPECT_EQ(second.VertexCount, 3u);
    ASSERT_EQ(second.FaceSlots.size(), 15000u);
    EXPECT_EQ(second.FaceSlots[0], 0);
    EXPECT_EQ(std::count(second.FaceSlots.begin() + 1, second.FaceSlots.end(), 65535), 14999);
    EXPECT_THROW(s.GetPart(2), EListError);
    EXPECT_THROW(TQGM_AdvancedSurface(*mesh, 21846, false), Exception);
    // The first face of a part has three records of its own, in its loop
    // order, with its unit normal.
    const TMeshFace* last = mesh->GetFace(15000);
    TMeshNode* v[3];
    GetFaceNodes(last, v[0], v[1], v[2]);
    for (int c = 0; c < 3; ++c) {
        const TQGM_AdvancedSurfaceVertex& r = second.Vertices[second.Triangles[0][static_cast<size_t>(c)]];
        EXPECT_EQ(r.X, v[c]->X);
        EXPECT_EQ(r.Y, v[c]->Y);
        EXPECT_EQ(r.Z, v[c]->Z);
        EXPECT_FLOAT_EQ(r.NZ, 1.0f);
    }
}

// Flat shading colours a triangle by its last vertex: that record carries
// the face's own normal and belongs to no other triangle as its last one,
// while every corner sits at its node's position in the face's loop order.
TEST(QGM_AdvancedSurface, EachTriangleEndsOnARecordOfItsOwnWithItsNormal)
{
    // A fan around node 0 with faces tilted differently: shared corners,
    // normals that differ from face to face.
    std::vector<TVector3f> p{{0, 0, 0}};
    for (int i = 0; i < 6; ++i)
        p.push_back({std::cos(i * 1.0471976f), std::sin(i * 1.0471976f), 0.1f * static_cast<float>(i % 3)});
    std::vector<Tri> t;
    for (int i = 0; i < 6; ++i)
        t.push_back({0, 1 + i, 1 + (i + 1) % 6});
    auto mesh = meshtest::MeshOf(p, t);
    for (const int32_t size : {6, 4}) {
        TQGM_AdvancedSurface s(*mesh, size, true);
        std::set<std::pair<int32_t, uint16_t>> lastOnes;
        for (int32_t k = 0; k < s.PartCount(); ++k) {
            const TQGM_AdvancedSurfacePart& part = *s.GetPart(k);
            EXPECT_LT(part.VertexCount, 3u * static_cast<uint32_t>(part.FaceCount)) << size;
            for (int32_t f = part.FirstFace; f < part.FirstFace + part.FaceCount; ++f) {
                const TMeshFace* face = mesh->GetFace(f);
                TMeshNode* v[3];
                GetFaceNodes(face, v[0], v[1], v[2]);
                TVector3f n;
                GetFaceNormal(face, n);
                const TQGM_AdvancedSurfaceTriangle& tri =
                    part.Triangles[part.FaceSlots[static_cast<size_t>(f - part.FirstFace)]];
                for (int c = 0; c < 3; ++c) {
                    const TQGM_AdvancedSurfaceVertex& r = part.Vertices[tri[static_cast<size_t>(c)]];
                    EXPECT_EQ(r.X, v[c]->X);
                    EXPECT_EQ(r.Y, v[c]->Y);
                    EXPECT_EQ(r.Z, v[c]->Z);
                }
                const TQGM_AdvancedSurfaceVertex& r = part.Vertices[tri[2]];
                EXPECT_EQ(r.NX, n.x);
                EXPECT_EQ(r.NY, n.y);
                EXPECT_EQ(r.NZ, n.z);
                EXPECT_TRUE(lastOnes.insert({k, tri[2]}).second) << "face " << f;
            }
        }
    }
}

TEST(QGM_AdvancedSurface, ADeletedFaceDrawsNothingAndEveryEdgeIsListedOnce)
{
    Owned o(Strip(12));
    TQGM_Mesh_Advanced& m = o.Mesh;
    m.DeleteFace(m.GetFace(2));
    TQGM_AdvancedSurface s(m, 5, true);
    ASSERT_EQ(s.PartCount(), 3);
    const TQGM_AdvancedSurfacePart& p0 = *s.GetPart(0);
    EXPECT_EQ(p0.FaceCount, 4);
    EXPECT_EQ(p0.FaceSlots, (std::vector<uint16_t>{0, 1, 65535, 2, 3}));
    EXPECT_EQ(s.GetPart(2)->FaceCount, 2);
    EXPECT_EQ(s.GetPart(2)->FaceSlots, (std::vector<uint16_t>{0, 1, 65535, 65535, 65535}));
    // Each live edge appears in exactly one part, the first holding a face
    // on it, and its two entries are vertices of that part at its nodes.
    std::multiset<std::pair<float, float>> seen;
    int32_t listed = 0;
    for (int32_t k = 0; k < s.PartCount(); ++k) {
        const TQGM_AdvancedSurfacePart& p = *s.GetPart(k);
        ASSERT_EQ(p.Edges.size(), p.EdgeCount);
        listed += static_cast<int32_t>(p.EdgeCount);
        for (const TQGM_AdvancedSurfaceEdge& e : p.Edges) {
            ASSERT_LT(e[0], p.VertexCount);
            ASSERT_LT(e[1], p.VertexCount);
            const TQGM_AdvancedSurfaceVertex& a = p.Vertices[e[0]];
            const TQGM_AdvancedSurfaceVertex& b = p.Vertices[e[1]];
            seen.insert(KeyOf(a.X + 10 * a.Y, b.X + 10 * b.Y));
        }
    }
    int32_t live = 0;
    for (int32_t i = 0; i < m.GetEdgeCount(); ++i)
        live += IsEdgeLive(m.GetEdge(i)) && GetEdgeFaceCount(m.GetEdge(i)) > 0 ? 1 : 0;
    EXPECT_EQ(listed, live);
    const std::set<std::pair<float, float>> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), seen.size());
    // The edge between faces 4 (part 0) and 5 (part 1) is listed by part 0.
    const TMeshEdge* shared = nullptr;
    for (int j = 0; j < 3; ++j) {
        const TMeshEdge* e = GetFaceEdge(m.GetFace(4), j);
        if (GetOtherEdgeFace(e, m.GetFace(4)) == m.GetFace(5))
            shared = e;
    }
    ASSERT_NE(shared, nullptr);
    const auto key = KeyOf(shared->Node1->X + 10 * shared->Node1->Y, shared->Node2->X + 10 * shared->Node2->Y);
    int inFirst = 0;
    for (const TQGM_AdvancedSurfaceEdge& e : p0.Edges)
        inFirst += KeyOf(p0.Vertices[e[0]].X + 10 * p0.Vertices[e[0]].Y,
                         p0.Vertices[e[1]].X + 10 * p0.Vertices[e[1]].Y) == key;
    EXPECT_EQ(inFirst, 1);
    TQGM_AdvancedSurface plain(m, 5, false);
    EXPECT_EQ(plain.GetPart(0)->EdgeCount, 0u);
}

TEST(QGM_AdvancedSurface, TheSelectionSplitsTheTrianglesAndAShortArrayLeavesTheRestOut)
{
    auto mesh = Strip(40);
    TQGM_AdvancedSurface s(*mesh, 16, false);
    ASSERT_EQ(s.PartCount(), 3);
    // A bit array holds whole words: 32 bits for forty faces, so faces 32
    // to 39 go in neither list.
    TPackedBitArray flags(32);
    ASSERT_EQ(flags.Size(), 32u);
    for (uint32_t i : {0u, 3u, 17u, 31u})
        flags.SetBit(i, true);
    s.ApplySelection(flags);
    EXPECT_EQ(s.SelectedCount(), 4);
    const int32_t counts[3][2] = {{2, 14}, {2, 14}, {0, 0}};
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(s.GetPart(k)->Selected->Count, counts[k][0]) << k;
        EXPECT_EQ(s.GetPart(k)->Unselected->Count, counts[k][1]) << k;
    }
    // The entries are those of Triangles, in face order.
    const TQGM_AdvancedSurfacePart& p1 = *s.GetPart(1);
    EXPECT_EQ(p1.Selected->Triangles[0], p1.Triangles[1]);
    EXPECT_EQ(p1.Selected->Triangles[1], p1.Triangles[15]);
    EXPECT_EQ(p1.Unselected->Triangles[0], p1.Triangles[0]);
    // The same face count again: the lists are reused, not remade.
    const TQGM_AdvancedSurfacePartSubSelection* before = p1.Selected.get();
    flags.Clear();
    s.ApplySelection(flags);
    EXPECT_EQ(p1.Selected.get(), before);
    EXPECT_EQ(s.SelectedCount(), 0);
}

TEST(QGM_AdvancedSurface, DrawingIssuesOneIndexedCallPerPartAndMode)
{
    auto mesh = Strip(10);
    TQGM_AdvancedSurface s(*mesh, 4, true);
    auto drawn = [&](int32_t Mode) {
        TOpenGLRecorder rec;
        s.Draw(Mode);
        std::vector<double> counts;
        for (const TGLRecordedCall& c : rec.Named("glDrawElements")) {
            EXPECT_EQ(c.Args[0], GL_TRIANGLES);
            EXPECT_EQ(c.Args[2], GL_UNSIGNED_SHORT);
            counts.push_back(c.Args[1]);
        }
        EXPECT_EQ(rec.Named("glShadeModel").at(0).Args, std::vector<double>{GL_FLAT});
        EXPECT_EQ(rec.Named("glVertexPointer").at(0).Args, (std::vector<double>{3, GL_FLOAT, 24}));
        EXPECT_EQ(rec.Named("glNormalPointer").at(0).Args, (std::vector<double>{GL_FLOAT, 24}));
        EXPECT_EQ(rec.Named("glNormalPointer").at(0).Pointers[0],
                  static_cast<const void*>(&s.GetPart(0)->Vertices[0].NX));
        return counts;
    };
    // Before any selection mode 1 and 2 draw nothing.
    EXPECT_TRUE(drawn(1).empty());
    EXPECT_TRUE(drawn(2).empty());
    EXPECT_EQ(drawn(0), (std::vector<double>{12, 12, 6}));
    TPackedBitArray flags(10);
    flags.SetBit(1, true);
    flags.SetBit(9, true);
    s.ApplySelection(flags);
    EXPECT_EQ(drawn(1), (std::vector<double>{3, 3}));
    EXPECT_EQ(drawn(2), (std::vector<double>{9, 12, 3}));

    TOpenGLRecorder rec;
    s.DrawEdges();
    int32_t lines = 0;
    for (const TGLRecordedCall& c : rec.Named("glDrawElements")) {
        EXPECT_EQ(c.Args[0], GL_LINES);
        lines += static_cast<int32_t>(c.Args[1]);
    }
    EXPECT_EQ(lines, 2 * (10 + 12 - 1));
    EXPECT_EQ(rec.Count("glNormalPointer"), 0);
}
