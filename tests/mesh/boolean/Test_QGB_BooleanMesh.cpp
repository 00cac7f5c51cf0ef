#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "mesh/boolean/Unit_QGB_BooleanMesh.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/BooleanMeshTestUtil.h"

using namespace boolmeshtest;

namespace {

std::string MessageOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

struct TWinding {
    int32_t Front, Back;
    bool operator==(const TWinding&) const = default;
};

class BooleanMeshTest : public ::testing::Test {
protected:
    void SetUp() override { GMP = std::make_unique<TGMPLibrary>("libgmp.so.10"); }
    void TearDown() override { SetExactPredicateFilters(true); }

    // The boolean mesh of the boxes, prepared and classified.
    void Classify(const std::vector<TBox>& Boxes, int32_t Rotate = 0)
    {
        B.reset();
        M = BoxesIntegerMesh(Boxes, Rotate);
        B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
        AddIntegerFaces(*B, *M);
        B->Prepare(nullptr, nullptr);
        B->Classify(nullptr);
    }
    TWinding FaceWinding(int32_t Face) const
    {
        const TQGB_Component* c = B->GetFace(Face)->Component;
        return {c->Front, c->Back};
    }
    // Evaluates into a new mesh.
    std::unique_ptr<TQGM_BasicMesh> Evaluate(int32_t Threshold, bool& Duplicated)
    {
        auto r = std::make_unique<TQGM_BasicMesh>();
        Duplicated = B->Evaluate(*r, Threshold, nullptr);
        return r;
    }
    // Edges of the result joining the two grid points.
    static int32_t EdgesBetween(TQGM_BasicMesh& R, TVector3f P, TVector3f Q)
    {
        auto at = [](const TMeshNode* n, TVector3f p) { return n->X == p.x && n->Y == p.y && n->Z == p.z; };
        int32_t k = 0;
        for (int32_t i = 0; i < R.EdgeCount(); ++i) {
            const TMeshEdge* e = R.GetEdge(i);
            k += (at(e->Node1, P) && at(e->Node2, Q)) || (at(e->Node1, Q) && at(e->Node2, P)) ? 1 : 0;
        }
        return k;
    }
    // Every result edge carries exactly two faces.
    static bool IsClosed(TQGM_BasicMesh& R)
    {
        for (int32_t i = 0; i < R.EdgeCount(); ++i) {
            const TMeshEdge* e = R.GetEdge(i);
            if (e->Face1 == nullptr || e->Face2 == nullptr)
                return false;
        }
        return true;
    }

    std::unique_ptr<TGMPLibrary> GMP;
    std::unique_ptr<TIntegerMesh> M;
    std::unique_ptr<TQGB_BooleanMesh> B;
};

} // namespace

TEST_F(BooleanMeshTest, DisjointCubesAreEachClassifiedByTheirOwnRay)
{
    // Side by side, and stacked so that each seed's ray (along z from a
    // bottom face) passes through the other cube.
    const std::vector<std::vector<TBox>> layouts = {
        {{{0, 0, 0}, 10}, {{20, 0, 0}, 10}},
        {{{0, 0, 0}, 10}, {{0, 0, 20}, 10}},
        {{{0, 0, 20}, 10}, {{0, 0, 0}, 10}},
    };
    for (const auto& boxes : layouts) {
        Classify(boxes);
        EXPECT_EQ(B->ComponentGraph()->ShellCount(), 2);
        EXPECT_EQ(B->ComponentGraph()->ComponentCount(), 2);
        EXPECT_EQ(B->RayCount(), 2);
        for (int32_t i = 0; i < B->FaceCount(); ++i)
            EXPECT_EQ(FaceWinding(i), (TWinding{0, 1})) << i;
        bool duplicated = true;
        auto r = Evaluate(1, duplicated);
        EXPECT_FALSE(duplicated);
        EXPECT_EQ(r->FaceCount(), 24);
        EXPECT_EQ(r->NodeCount(), 16);
        EXPECT_EQ(r->EdgeCount(), 36);
        EXPECT_TRUE(IsClosed(*r));
        EXPECT_EQ(KeptVolumeText(*B), "2000");
    }
}

TEST_F(BooleanMeshTest, InvertedInnerCubeLeavesAClosedCavity)
{
    Classify({{{0, 0, 0}, 30}, {{10, 10, 10}, 10, true}});
    for (int32_t i = 0; i < B->FaceCount(); ++i)
        EXPECT_EQ(FaceWinding(i), (TWinding{0, 1})) << i;
    bool duplicated = true;
    auto r = Evaluate(1, duplicated);
    EXPECT_FALSE(duplicated);
    EXPECT_EQ(r->FaceCount(), 24);
    EXPECT_TRUE(IsClosed(*r));
    EXPECT_EQ(KeptVolumeText(*B), "26000");
    // The inner faces keep their inverted orientation: they face the cavity.
    for (int32_t i = 12; i < 24; ++i) {
        TMeshNode *a, *b, *c;
        GetFaceNodes(r->GetFace(i), a, b, c);
        const TVector3f u{b->X - a->X, b->Y - a->Y, b->Z - a->Z};
        const TVector3f v{c->X - a->X, c->Y - a->Y, c->Z - a->Z};
        const TVector3f n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const TVector3f toCentre{15 - a->X, 15 - a->Y, 15 - a->Z};
        EXPECT_GT(n.x * toCentre.x + n.y * toCentre.y + n.z * toCentre.z, 0.0f) << i;
    }
}

TEST_F(BooleanMeshTest, CubesSharingAnEdgeGetFourResultEdgesThere)
{
    Classify({{{0, 0, 0}, 10}, {{10, 10, 0}, 10}});
    EXPECT_EQ(B->ComponentGraph()->ShellCount(), 1);
    EXPECT_EQ(B->ComponentGraph()->ComponentCount(), 2);
    EXPECT_EQ(B->ComponentGraph()->LinkCount(), 2); // one pair, seen from both sides
    EXPECT_EQ(B->RayCount(), 1);
    for (int32_t i = 0; i < B->FaceCount(); ++i)
        EXPECT_EQ(FaceWinding(i), (TWinding{0, 1})) << i;

    bool duplicated = false;
    auto r = Evaluate(1, duplicated);
    EXPECT_TRUE(duplicated);
    EXPECT_EQ(r->FaceCount(), 24);
    EXPECT_EQ(r->NodeCount(), 14);
    EXPECT_EQ(EdgesBetween(*r, {10, 10, 0}, {10, 10, 10}), 4);
    // 35 edges of the arrangement, the shared one made four times: each of
    // its faces has an open edge there for the two-edge hole closing.
    EXPECT_EQ(r->EdgeCount(), 38);
    int32_t open = 0;
    for (int32_t i = 0; i < r->EdgeCount(); ++i)
        open += r->GetEdge(i)->Face2 == nullptr ? 1 : 0;
    EXPECT_EQ(open, 4);

    duplicated = true;
    auto none = Evaluate(2, duplicated);
    EXPECT_FALSE(duplicated);
    EXPECT_EQ(none->FaceCount(), 0);
    EXPECT_EQ(none->NodeCount(), 0);
}

TEST_F(BooleanMeshTest, TurningAroundACrossingEdgeGivesTheInnerPairOneMore)
{
    // Two solids crossing along the edge A B: the first fills the sector
    // 0..90 degrees around it, the second 45..135 degrees. Face 0 (at 0 deg)
    // and face 3 (at 135 deg) are outer, faces 1 (90 deg) and 2 (45 deg)
    // lie inside the other solid. The table turns and mirrors the fixture so
    // that the edge runs along every axis and in both directions.
    const std::vector<TInt32Vector> base = {{0, 0, 0}, {0, 0, 10}, {10, 0, 5}, {0, 10, 5}, {10, 10, 5}, {-10, 10, 5}};
    const std::vector<std::array<int, 3>> faces = {{0, 2, 1}, {0, 1, 3}, {0, 4, 1}, {0, 1, 5}};
    for (int32_t turn = 0; turn < 3; ++turn)
        for (bool mirror : {false, true}) {
            std::vector<TInt32Vector> p;
            for (TInt32Vector q : base) {
                if (mirror)
                    q.z = -q.z;
                const int32_t c[3] = {q.x, q.y, q.z};
                p.push_back({c[turn % 3], c[(turn + 1) % 3], c[(turn + 2) % 3]});
            }
            // One integer edge per face side: four faces share the node pair.
            std::vector<std::array<int, 2>> e;
            std::vector<Tri> f;
            for (auto t : faces) {
                if (mirror)
                    std::swap(t[1], t[2]);
                const int base = static_cast<int>(e.size());
                for (int k = 0; k < 3; ++k)
                    e.push_back({t[static_cast<size_t>(k)], t[static_cast<size_t>((k + 1) % 3)]});
                f.push_back({base, base + 1, base + 2});
            }
            auto fm = intmeshtest::ExplicitMesh(p, e, f);
            B.reset();
            M = std::make_unique<TIntegerMesh>(*fm, 1.0f, false);
            B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
            AddIntegerFaces(*B, *M);
            B->Prepare(nullptr, nullptr);
            ASSERT_EQ(B->ComponentGraph()->ComponentCount(), 4);
            ASSERT_EQ(B->ComponentGraph()->LinkCount(), 12); // six pairs, each seen from both sides
            B->ComponentGraph()->PropagateWindingNumbers(B->GetFace(0)->Component, 0, 1);
            const std::string where = "turn " + std::to_string(turn) + (mirror ? " mirrored" : "");
            EXPECT_EQ(FaceWinding(0), (TWinding{0, 1})) << where;
            EXPECT_EQ(FaceWinding(1), (TWinding{1, 2})) << where;
            EXPECT_EQ(FaceWinding(2), (TWinding{1, 2})) << where;
            EXPECT_EQ(FaceWinding(3), (TWinding{0, 1})) << where;

            bool duplicated;
            EXPECT_EQ(Evaluate(1, duplicated)->FaceCount(), 2);
            EXPECT_TRUE(B->IsResultFace(B->GetFace(0)) && B->IsResultFace(B->GetFace(3))) << where;
            EXPECT_EQ(Evaluate(2, duplicated)->FaceCount(), 2);
            EXPECT_TRUE(B->IsResultFace(B->GetFace(1)) && B->IsResultFace(B->GetFace(2))) << where;
        }
}

TEST_F(BooleanMeshTest, NestedCubesCountTheirDepthWhateverFaceIsTheSeed)
{
    const std::vector<TBox> boxes = {{{0, 0, 0}, 60}, {{10, 10, 10}, 40}, {{20, 20, 20}, 20}};
    // The rotations make the seed a face on z min, z max, y min and x max.
    for (int32_t rotate : {0, 2, 4, 10}) {
        Classify(boxes, rotate);
        for (int32_t cube = 0; cube < 3; ++cube)
            for (int32_t i = 0; i < 12; ++i)
                EXPECT_EQ(FaceWinding(12 * cube + i), (TWinding{cube, cube + 1})) << rotate << " " << cube;
        const char* volumes[3] = {"216000", "64000", "8000"};
        for (int32_t threshold = 1; threshold <= 3; ++threshold) {
            bool duplicated = true;
            auto r = Evaluate(threshold, duplicated);
            EXPECT_FALSE(duplicated);
            EXPECT_EQ(r->FaceCount(), 12);
            EXPECT_TRUE(IsClosed(*r));
            EXPECT_EQ(KeptVolumeText(*B), volumes[threshold - 1]) << threshold;
        }
    }
}

// ---- seed search ---------------------------------------------------------------

TEST_F(BooleanMeshTest, ThinSeedTriangleDrawsBothPrimesFromTheLargeTable)
{
    struct Case {
        std::vector<TInt32Vector> P;
        int64_t UDen, VDen;
    };
    const Case cases[] = {
        // Twice the smallest altitude is 2 / 41: thinner than 0.1.
        {{{0, 0, 0}, {20, 1, 0}, {41, 2, 0}}, 32003, 32009},
        {{{0, 0, 0}, {40, 0, 0}, {0, 30, 0}}, 32003, 11},
    };
    for (const Case& c : cases) {
        B.reset();
        M = intmeshtest::IntMesh(c.P, {{0, 1, 2}});
        B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
        AddIntegerFaces(*B, *M);
        TQGB_BooleanFace* seed = nullptr;
        const int32_t w = B->WindingAtFaceSeed(M->GetFace(0), seed);
        EXPECT_EQ(seed, B->GetFace(0));
        EXPECT_EQ(B->RayAxis(), 2);
        EXPECT_EQ(B->RayOrigin().UDen, c.UDen);
        EXPECT_EQ(B->RayOrigin().VDen, c.VDen);
        // The one face is met: behind a face facing -z the ray has entered.
        const int32_t nz = static_cast<int32_t>(IntegerFaceNormal(M->GetFace(0)).z);
        EXPECT_EQ(w, nz < 0 ? 1 : 0);
    }
}

TEST_F(BooleanMeshTest, CandidateOnASubFaceEdgeIsRejected)
{
    // The first candidate of the right angle at the origin is
    // (1/32003, 1/11); the sub-faces meet along the line through it.
    M = intmeshtest::IntMesh({{0, 0, 0}, {110, 0, 0}, {0, 110, 0}}, {{0, 1, 2}});
    B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
    TMPQ_Struct q[3];
    for (TMPQ_Struct& r : q)
        GMP->MPQ_init(&r);
    // Where the line x : y = 11 : 32003 meets x + y = 110.
    GMP->MPQ_set_si(&q[0], 605, 16007);
    GMP->MPQ_set_si(&q[1], 1760165, 16007);
    GMP->MPQ_set_si(&q[2], 0, 1);
    TQGB_BooleanPoint* o = B->AddIntegerPoint(0, 0, 0);
    TQGB_BooleanPoint* x = B->AddIntegerPoint(110, 0, 0);
    TQGB_BooleanPoint* y = B->AddIntegerPoint(0, 110, 0);
    TQGB_BooleanPoint* s = B->AddRationalPoint(&q[0], &q[1], &q[2]);
    for (TMPQ_Struct& r : q)
        GMP->MPQ_clear(&r);
    TIntegerFace* f = M->GetFace(0);
    TQGB_BooleanFace* right =
        B->AddFace(B->GetOrAddEdge(o, x), B->GetOrAddEdge(x, s), nullptr, f, B->GetOrAddEdge(s, o));
    B->AddFace(B->GetOrAddEdge(o, s), B->GetOrAddEdge(s, y), nullptr, f, B->GetOrAddEdge(y, o));

    const TQGB_RayOrigin first{1, 32003, 1, 11};
    EXPECT_EQ(B->ClassifyPointInFace(first, 2, right), 2);
    TQGB_RayOrigin origin{};
    TQGB_BooleanFace* seed = nullptr;
    B->FindSeedPoint(f, 2, B->FirstSubFace(f), origin, seed);
    EXPECT_EQ(seed, right);
    EXPECT_EQ(origin.UNum, 1);
    EXPECT_EQ(origin.UDen, 32003);
    EXPECT_EQ(origin.VNum, 1);
    EXPECT_EQ(origin.VDen, 13);
}

TEST_F(BooleanMeshTest, PointsAreUniqueAndIntegralOnesStoreNoRational)
{
    M = intmeshtest::IntMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
    TMPQ_Struct q[3];
    for (TMPQ_Struct& r : q)
        GMP->MPQ_init(&r);
    GMP->MPQ_set_si(&q[0], 4, 2);
    GMP->MPQ_canonicalize(&q[0]);
    GMP->MPQ_set_si(&q[1], -1, 3);
    GMP->MPQ_set_si(&q[2], 7, 1);

    TQGB_BooleanPoint* p = B->AddRationalPoint(&q[0], &q[1], &q[2]);
    EXPECT_EQ(p->x.Exact, nullptr);
    EXPECT_EQ(p->x.Floor, 2);
    ASSERT_NE(p->y.Exact, nullptr);
    EXPECT_EQ(p->y.Floor, -1);
    EXPECT_EQ(p->z.Exact, nullptr);
    EXPECT_EQ(B->AddRationalPoint(&q[0], &q[1], &q[2]), p);

    TQGB_BooleanPoint* n = B->AddNodePoint(M->GetNode(1));
    EXPECT_EQ(n->x.Exact, nullptr);
    EXPECT_EQ(n->y.Exact, nullptr);
    EXPECT_EQ(n->z.Exact, nullptr);
    EXPECT_EQ(B->AddIntegerPoint(1, 0, 0), n);
    GMP->MPQ_set_si(&q[0], 1, 1);
    GMP->MPQ_set_si(&q[1], 0, 1);
    GMP->MPQ_set_si(&q[2], 0, 1);
    EXPECT_EQ(B->AddRationalPoint(&q[0], &q[1], &q[2]), n);
    EXPECT_EQ(B->PointCount(), 2);

    // A crossing point a third of the way from node 0 to node 1, and the
    // same point given as rationals.
    const TIntegerEdgePoint third{nullptr, 1, 3, M->GetNode(0), M->GetNode(1)};
    TQGB_BooleanPoint* c = B->AddCrossingPoint(third);
    ASSERT_NE(c->x.Exact, nullptr);
    EXPECT_EQ(c->x.Floor, 0);
    EXPECT_EQ(c->y.Exact, nullptr);
    EXPECT_EQ(c->z.Exact, nullptr);
    GMP->MPQ_set_si(&q[0], 1, 3);
    EXPECT_EQ(B->AddRationalPoint(&q[0], &q[1], &q[2]), c);
    EXPECT_EQ(B->PointCount(), 3);
    for (TMPQ_Struct& r : q)
        GMP->MPQ_clear(&r);

    // Edges are unique per point pair, in either direction.
    TQGB_BooleanPoint* o = B->AddIntegerPoint(0, 0, 0);
    TQGB_BooleanEdge* e = B->GetOrAddEdge(o, n);
    EXPECT_EQ(B->GetOrAddEdge(n, o), e);
    EXPECT_NE(B->GetOrAddEdge(o, p), e);
    EXPECT_EQ(B->EdgeCount(), 2);
}

// Far more grid points than the mesh has nodes: the point table grows many
// times over, and every point must stay findable by its coordinates, apart
// from the ones that differ in a single coordinate or only in sign.
TEST_F(BooleanMeshTest, GridPointsStayUniqueAsTheirTableGrows)
{
    M = intmeshtest::IntMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
    const int32_t values[] = {0, 1, -1, 2, 1000, -1000, 536870911, -536870912, INT32_MAX, INT32_MIN};
    std::vector<std::array<int32_t, 3>> points;
    for (const int32_t x : values)
        for (const int32_t y : values)
            for (const int32_t z : values)
                points.push_back({x, y, z});
    for (int32_t i = 0; i < 3000; ++i)
        points.push_back({i % 17 + 3, i / 17 % 13, -(i / 221)});
    std::vector<TQGB_BooleanPoint*> added;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& c = points[i];
        TQGB_BooleanPoint* p = B->AddIntegerPoint(c[0], c[1], c[2]);
        ASSERT_EQ(p->Index, static_cast<int32_t>(i)) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_EQ(p->x.Floor, c[0]);
        EXPECT_EQ(p->y.Floor, c[1]);
        EXPECT_EQ(p->z.Floor, c[2]);
        EXPECT_EQ(p->x.Exact, nullptr);
        added.push_back(p);
    }
    for (size_t i = 0; i < points.size(); ++i)
        ASSERT_EQ(B->AddIntegerPoint(points[i][0], points[i][1], points[i][2]), added[i]) << i;
    EXPECT_EQ(B->PointCount(), static_cast<int32_t>(points.size()));
}

// ---- face information ----------------------------------------------------------

TEST_F(BooleanMeshTest, FaceColoursReachTheResultWithCornersInterpolated)
{
    auto fm = BoxesMesh({{{0, 0, 0}, 10}});
    fm->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(fm->GetFaceCount()));
    fm->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(fm->GetFaceCount()));
    auto* faceColours = fm->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    auto* cornerColours = fm->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredNodes>();
    const uint32_t corner[3] = {0x0000FFu, 0x00FF00u, 0xFF0000u};
    for (int32_t i = 0; i < fm->GetFaceCount(); ++i) {
        faceColours->GetInfo(i)->Color = 0x101010u * static_cast<uint32_t>(i + 1);
        for (int32_t k = 0; k < 3; ++k)
            cornerColours->GetInfo(i)->Colors[k] = corner[k];
    }
    M = std::make_unique<TIntegerMesh>(*fm, 1.0f, false);
    B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());

    // Face 0 is cut in two at the middle M of its side N1 N3, and so is
    // the face beyond that side (no corner of one face may lie on the side
    // of another); the other faces are their own sub-faces.
    TIntegerNode *n1, *n2, *n3;
    IntegerFaceNodes(M->GetFace(0), n1, n2, n3);
    TQGB_BooleanPoint* p1 = B->AddNodePoint(n1);
    TQGB_BooleanPoint* p2 = B->AddNodePoint(n2);
    TQGB_BooleanPoint* p3 = B->AddNodePoint(n3);
    TQGB_BooleanPoint* mid = B->AddIntegerPoint((n1->X + n3->X) / 2, (n1->Y + n3->Y) / 2, (n1->Z + n3->Z) / 2);
    B->AddFace(B->GetOrAddEdge(p1, p2), B->GetOrAddEdge(p2, mid), nullptr, M->GetFace(0), B->GetOrAddEdge(mid, p1));
    B->AddFace(B->GetOrAddEdge(p2, p3), B->GetOrAddEdge(p3, mid), nullptr, M->GetFace(0), B->GetOrAddEdge(mid, p2));
    for (int32_t i = 1; i < M->FaceCount(); ++i) {
        TIntegerFace* f = M->GetFace(i);
        TIntegerNode* n[3];
        IntegerFaceNodes(f, n[0], n[1], n[2]);
        TQGB_BooleanPoint* x[3] = {B->AddNodePoint(n[0]), B->AddNodePoint(n[1]), B->AddNodePoint(n[2])};
        int32_t side = -1;
        for (int32_t k = 0; k < 3; ++k)
            if (n[k] == n1 && n[(k + 1) % 3] == n3)
                side = k;
        if (side < 0) {
            B->AddFace(B->GetOrAddEdge(x[0], x[1]), B->GetOrAddEdge(x[1], x[2]), nullptr, f,
                       B->GetOrAddEdge(x[2], x[0]));
            continue;
        }
        TQGB_BooleanPoint *a = x[side], *b = x[(side + 1) % 3], *c = x[(side + 2) % 3];
        B->AddFace(B->GetOrAddEdge(a, mid), B->GetOrAddEdge(mid, c), nullptr, f, B->GetOrAddEdge(c, a));
        B->AddFace(B->GetOrAddEdge(mid, b), B->GetOrAddEdge(b, c), nullptr, f, B->GetOrAddEdge(c, mid));
    }
    B->Prepare(nullptr, nullptr);
    B->Classify(nullptr);
    bool duplicated;
    auto r = Evaluate(1, duplicated);
    ASSERT_EQ(r->FaceCount(), 14);
    auto* rFaces = r->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    auto* rCorners = r->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredNodes>();
    ASSERT_NE(rFaces, nullptr);
    ASSERT_NE(rCorners, nullptr);

    auto same = [](const TMeshNode* v, const TIntegerNode* n) { return v->X == n->X && v->Y == n->Y && v->Z == n->Z; };
    for (int32_t i = 0; i < r->FaceCount(); ++i) {
        const int32_t source = B->GetFace(i)->Source;
        EXPECT_EQ(rFaces->GetInfo(i)->Color, 0x101010u * static_cast<uint32_t>(source + 1)) << i;
        TMeshNode* v[3];
        GetFaceNodes(r->GetFace(i), v[0], v[1], v[2]);
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(M->GetFace(source), a, b, c);
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t got = rCorners->GetInfo(i)->Colors[k];
            if (same(v[k], a) || same(v[k], b) || same(v[k], c)) {
                const int32_t at = same(v[k], a) ? 0 : (same(v[k], b) ? 1 : 2);
                EXPECT_EQ(got, corner[at]) << i << " " << k;
            } else {
                // Halfway between the source face's colours at N1 and N3:
                // on face 0 red and blue.
                const int32_t at1 = n1 == a ? 0 : (n1 == b ? 1 : 2), at3 = n3 == a ? 0 : (n3 == b ? 1 : 2);
                ASSERT_TRUE(n1 == a || n1 == b || n1 == c) << i;
                ASSERT_TRUE(n3 == a || n3 == b || n3 == c) << i;
                if (source == 0) {
                    EXPECT_NEAR(double(got & 0xFF), 127.5, 0.6) << i;
                    EXPECT_EQ((got >> 8) & 0xFF, 0u) << i;
                    EXPECT_NEAR(double((got >> 16) & 0xFF), 127.5, 0.6) << i;
                }
                for (const int32_t shift : {0, 8, 16})
                    EXPECT_NEAR(double((got >> shift) & 0xFF),
                                (double((corner[at1] >> shift) & 0xFF) + double((corner[at3] >> shift) & 0xFF)) / 2, 0.6)
                        << i << " " << shift;
            }
        }
    }
}

// ---- errors and cancellation ---------------------------------------------------

TEST_F(BooleanMeshTest, ErrorsOfTheGraphTheRayAndTheSeed)
{
    Classify({{{0, 0, 0}, 10}, {{20, 0, 0}, 10}});
    TQGB_ComponentGraph* g = B->ComponentGraph();
    TBooleanMeshRayBuffer rays;
    rays.Add(1, 1, M->GetFace(0), 1);
    TQGB_BooleanPoint* far = B->AddIntegerPoint(100, 100, 100);
    TQGB_BooleanPoint* p1;
    TQGB_BooleanPoint* p2;
    TQGB_BooleanPoint* p3;
    BooleanFaceNodes(B->GetFace(0), p1, p2, p3);

    // A sub-face list whose one face lies beside the integer face cannot
    // hold a seed.
    TQGB_BooleanPoint* q1 = B->AddIntegerPoint(50, 50, 0);
    TQGB_BooleanPoint* q2 = B->AddIntegerPoint(60, 50, 0);
    TQGB_BooleanPoint* q3 = B->AddIntegerPoint(50, 60, 0);
    TQGB_BooleanFace* beside =
        B->AddFace(B->GetOrAddEdge(q1, q2), B->GetOrAddEdge(q2, q3), nullptr, M->GetFace(23), B->GetOrAddEdge(q3, q1));
    beside->NextInSource = nullptr;
    TQGB_BooleanPoint* c1 = B->AddIntegerPoint(0, 0, 5);
    TQGB_BooleanPoint* c2 = B->AddIntegerPoint(1, 1, 5);
    TQGB_BooleanPoint* c3 = B->AddIntegerPoint(2, 2, 5);
    TQGB_BooleanFace* flat =
        B->AddFace(B->GetOrAddEdge(c1, c2), B->GetOrAddEdge(c2, c3), nullptr, M->GetFace(22), B->GetOrAddEdge(c3, c1));

    struct Case {
        std::function<void()> Call;
        const char* Message;
    };
    const Case cases[] = {
        {[&] { g->GetShell(2); }, "invalid shell index"},
        {[&] { g->GetShell(-1); }, "invalid shell index"},
        {[&] { rays.GetEntry(1); }, "invalid entry index"},
        {[&] { rays.GetEntry(-1); }, "invalid entry index"},
        {[&] { TQGB_ComponentGraph::CompareAroundEdge(0, 0, 1, 0, 1); }, "invalid quadrant"},
        {[&] { TQGB_ComponentGraph::FaceEdgeDirection(B->GetFace(0), p1, far); }, "invalid mesh topology"},
        {[&] { B->ClassifyPointInFace({1, 2, 1, 2}, 2, flat); },
         "degeneriertes Dreieck! Eventuell Vorzeichenfehler oben?"},
        {[&] {
             TQGB_RayOrigin o;
             TQGB_BooleanFace* s;
             B->FindSeedPoint(M->GetFace(23), 2, beside, o, s);
         },
         "Congratulations! You found a bug! No Seed-Face found!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf(c.Call), c.Message);
    EXPECT_EQ(g->GetShell(1)->Index, 1);
    EXPECT_EQ(rays.GetEntry(0)->Face, M->GetFace(0));
    EXPECT_EQ(TQGB_ComponentGraph::FaceEdgeDirection(B->GetFace(0), p1, p2), 1);
    EXPECT_EQ(TQGB_ComponentGraph::FaceEdgeDirection(B->GetFace(0), p1, p3), -1);
}

TEST_F(BooleanMeshTest, EveryPassAndTheRayStopWhenCancelled)
{
    const std::vector<TBox> boxes = {{{0, 0, 0}, 10}, {{20, 0, 0}, 10}};
    bool cancel = false;
    auto fresh = [&] {
        cancel = false;
        B.reset();
        M = BoxesIntegerMesh(boxes);
        B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
        AddIntegerFaces(*B, *M);
        B->SetCancelQuery([&] { return cancel; });
    };
    auto terminated = [](const std::function<void()>& Fn) {
        try {
            Fn();
        } catch (const ECalculationTerminated& e) {
            return std::string(e.what()) == "calculation terminated";
        }
        return false;
    };
    TQGM_BasicMesh result;
    fresh();
    cancel = true;
    EXPECT_TRUE(terminated([&] { B->Prepare(nullptr, nullptr); }));
    fresh();
    B->Prepare(nullptr, nullptr);
    cancel = true;
    EXPECT_TRUE(terminated([&] { B->Classify(nullptr); }));
    EXPECT_TRUE(terminated([&] { B->CastRay({1, 3, 1, 3}, 2, M->GetFace(0), nullptr); }));
    cancel = false;
    B->Classify(nullptr);
    cancel = true;
    EXPECT_TRUE(terminated([&] { B->Evaluate(result, 1, nullptr); }));
    EXPECT_EQ(result.FaceCount(), 0);
    cancel = false;
    EXPECT_FALSE(B->Evaluate(result, 1, nullptr));
    EXPECT_EQ(result.FaceCount(), 24);
}

TEST_F(BooleanMeshTest, ProgressOfTheEvaluationRunsToTheEnd)
{
    Classify({{{0, 0, 0}, 10}});
    std::vector<int32_t> seen;
    TQGM_BasicMesh result;
    B->Evaluate(result, 1, [&](int32_t p, const std::string&) { seen.push_back(p); });
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end() - 1));
    EXPECT_EQ(*(seen.end() - 2), 100);
}

// ---- filters and the ray index ------------------------------------------------

TEST_F(BooleanMeshTest, FiltersAndTheRayIndexChangeNoDecision)
{
    // Apart, nested, inverted and edge-touching cubes, many of them; once
    // with every face its own sub-face, once cut at the centroids so that
    // the point order and the seed search meet rational points.
    std::vector<TBox> boxes = {{{0, 0, 0}, 90}, {{10, 10, 10}, 30, true}, {{15, 15, 15}, 10},
                               {{100, 0, 0}, 20}, {{120, 20, 0}, 20}};
    for (int32_t i = 0; i < 6; ++i)
        for (int32_t j = 0; j < 6; ++j)
            boxes.push_back({{200 + 10 * i, 10 * j, 3 * ((i * j) % 5)}, 5 + (i + j) % 4});
    // Big cube minus the hollow plus the island inside it, and the rest.
    int64_t expect = 90 * 90 * 90 - 27000 + 1000 + 2 * 8000;
    for (int32_t i = 0; i < 6; ++i)
        for (int32_t j = 0; j < 6; ++j) {
            const int64_t s = 5 + (i + j) % 4;
            expect += s * s * s;
        }
    for (bool split : {false, true}) {
        std::vector<std::vector<TWinding>> windings;
        std::vector<std::string> volumes;
        std::vector<std::vector<float>> nodes;
        std::vector<int64_t> fallbacks;
        for (bool filters : {true, false})
            for (bool index : {true, false}) {
                SetExactPredicateFilters(filters);
                ResetExactPredicateCounters();
                B.reset();
                M = BoxesIntegerMesh(boxes, 3);
                B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
                B->SetUseRayIndex(index);
                if (split)
                    AddIntegerFacesSplit(*B, *M);
                else
                    AddIntegerFaces(*B, *M);
                B->Prepare(nullptr, nullptr);
                B->Classify(nullptr);
                // More rays than three axes of plain passes: the index
                // serves at least one axis once it is built.
                EXPECT_GT(B->RayCount(), 3 * TQGB_BooleanMesh::PlainRaysPerAxis);
                fallbacks.push_back(GetExactPredicateCounters().Fallbacks);
                std::vector<TWinding> w;
                for (int32_t i = 0; i < B->FaceCount(); ++i)
                    w.push_back(FaceWinding(i));
                windings.push_back(w);
                bool duplicated;
                auto r = Evaluate(1, duplicated);
                EXPECT_TRUE(duplicated); // the two cubes sharing an edge
                volumes.push_back(KeptVolumeText(*B));
                std::vector<float> n;
                for (int32_t i = 0; i < r->NodeCount(); ++i)
                    n.insert(n.end(), {r->GetNode(i)->X, r->GetNode(i)->Y, r->GetNode(i)->Z});
                nodes.push_back(n);
            }
        for (size_t k = 1; k < windings.size(); ++k) {
            EXPECT_EQ(windings[k], windings[0]) << k;
            EXPECT_EQ(volumes[k], volumes[0]) << k;
            EXPECT_EQ(nodes[k], nodes[0]) << k;
        }
        EXPECT_EQ(volumes[0], std::to_string(expect)) << split;
        // GMP decided more without the filters; on grid points never with them.
        EXPECT_GT(fallbacks[2], fallbacks[0]);
        if (!split) {
            EXPECT_EQ(fallbacks[0], 0);
        }
    }
}

TEST_F(BooleanMeshTest, KeptVolumeIsExactAtTheGridLimits)
{
    // Corner products near 2^87 per face: exact only in more than 64 bits.
    // Cut at the centroids, half the faces go through the rationals and
    // must meet the grid-corner sum exactly.
    const int32_t far = 500000000;
    const std::vector<TBox> boxes = {{{far, far, -far}, 1024}, {{-far, -far, far - 2048}, 2048}};
    for (bool split : {false, true}) {
        B.reset();
        M = BoxesIntegerMesh(boxes);
        B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
        if (split)
            AddIntegerFacesSplit(*B, *M);
        else
            AddIntegerFaces(*B, *M);
        B->Prepare(nullptr, nullptr);
        B->Classify(nullptr);
        bool duplicated;
        Evaluate(1, duplicated);
        EXPECT_EQ(KeptVolumeText(*B), std::to_string(int64_t(1024) * 1024 * 1024 + int64_t(2048) * 2048 * 2048))
            << split;
    }
}

TEST_F(BooleanMeshTest, RecordRoutinesReadCornersAndEdgeFaces)
{
    Classify({{{0, 0, 0}, 10}, {{10, 10, 0}, 10}});
    // Face 0 is the triangle of the corners 0, 2, 3 of the first cube.
    TQGB_BooleanFace* f = B->GetFace(0);
    TQGB_BooleanPoint *p1, *p2, *p3;
    BooleanFaceNodes(f, p1, p2, p3);
    const int32_t want[3][3] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}};
    TQGB_BooleanPoint* p[3] = {p1, p2, p3};
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(p[k]->x.Floor, want[k][0]);
        EXPECT_EQ(p[k]->y.Floor, want[k][1]);
        EXPECT_EQ(p[k]->z.Floor, want[k][2]);
    }
    EXPECT_TRUE(BooleanFaceHasDirectedEdge(f, p1, p2));
    EXPECT_TRUE(BooleanFaceHasDirectedEdge(f, p2, p3));
    EXPECT_TRUE(BooleanFaceHasDirectedEdge(f, p3, p1));
    EXPECT_FALSE(BooleanFaceHasDirectedEdge(f, p2, p1));
    EXPECT_FALSE(BooleanFaceHasDirectedEdge(f, p1, p1));

    // The shared edge of the two cubes carries four faces, the others two.
    int32_t counts[5] = {0, 0, 0, 0, 0};
    for (int32_t i = 0; i < B->EdgeCount(); ++i) {
        const int32_t n = BooleanEdgeFaceCount(B->GetEdge(i));
        ASSERT_LE(n, 4);
        ++counts[n];
        EXPECT_EQ(BooleanEdgeHasTwoFaces(B->GetEdge(i)), n == 2);
    }
    EXPECT_EQ(counts[2], 34);
    EXPECT_EQ(counts[4], 1);
}

TEST_F(BooleanMeshTest, OpposedCoplanarPatchBetweenTouchingCubesIsDropped)
{
    // The cubes touch along the whole square x = 10: the first cube's faces
    // 10, 11 and the second's 20, 21 coincide with opposite orientation and
    // are replaced by one patch covered once each way (Winding 0). The patch
    // faces come first, so the shell's seed is a patch face.
    M = BoxesIntegerMesh({{{0, 0, 0}, 10}, {{10, 0, 0}, 10}});
    B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
    TQGB_PlanarPatching patching(M.get());
    TQGB_PlaneIdentificationRegion* region = nullptr;
    for (int32_t i : {10, 11, 20, 21})
        region = patching.AddFace(M->GetFace(i));
    ASSERT_EQ(patching.RegionCount(), 1);
    TQGB_PlaneIdentificationPatch* patch = patching.AddPatch(region, nullptr);
    patch->Winding = 0;
    patch->CoveringFace = M->GetFace(10);
    std::vector<int32_t> order = {10, 11};
    for (int32_t i = 0; i < M->FaceCount(); ++i)
        if (i != 10 && i != 11 && i != 20 && i != 21)
            order.push_back(i);
    for (int32_t i : order) {
        TIntegerFace* f = M->GetFace(i);
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(f, a, b, c);
        TQGB_BooleanPoint* x = B->AddNodePoint(a);
        TQGB_BooleanPoint* y = B->AddNodePoint(b);
        TQGB_BooleanPoint* z = B->AddNodePoint(c);
        const bool inPatch = i == 10 || i == 11;
        B->AddFace(B->GetOrAddEdge(x, y), B->GetOrAddEdge(y, z), inPatch ? patch : nullptr,
                   inPatch ? nullptr : f, B->GetOrAddEdge(z, x));
    }
    ASSERT_EQ(B->GetFace(0)->Source, -1);
    ASSERT_EQ(region->FirstBooleanFace, B->GetFace(1));
    B->Prepare(nullptr, &patching);
    TQGB_BooleanFace* seed = nullptr;
    // Along x through the covering face: the first cube's x = 0 face is
    // entered, the second cube's x = 10 faces are left out.
    EXPECT_EQ(B->WindingAtPatchSeed(patch, seed), 1);
    EXPECT_EQ(B->RayAxis(), 0);
    EXPECT_TRUE(seed == B->GetFace(0) || seed == B->GetFace(1));

    B->Classify(nullptr);
    EXPECT_EQ(B->ComponentGraph()->ShellCount(), 1);
    EXPECT_EQ(B->ComponentGraph()->GetShell(0)->SeedFace, B->GetFace(0));
    for (int32_t i = 0; i < B->FaceCount(); ++i)
        EXPECT_EQ(FaceWinding(i), i < 2 ? (TWinding{1, 1}) : (TWinding{0, 1})) << i;
    bool duplicated = true;
    auto r = Evaluate(1, duplicated);
    EXPECT_FALSE(duplicated);
    EXPECT_EQ(r->FaceCount(), 20);
    EXPECT_TRUE(IsClosed(*r));
    EXPECT_EQ(KeptVolumeText(*B), "2000");
}

// ---- ray parameters, turn order and the ray cast --------------------------------

TEST(BooleanMeshRayBuffer, EqualParametersKeepTheInsertionOrderAcrossPages)
{
    // 300 entries over three pages: t = 1/2 for the even ones (written with
    // varying denominators), t = -k for the odd ones.
    TBooleanMeshRayBuffer rays;
    for (int32_t i = 0; i < 300; ++i) {
        if (i % 2 == 0)
            rays.Add(i % 4 == 0 ? 1 : -(i + 1), i % 4 == 0 ? 2 : -2 * (i + 1), nullptr, 1);
        else
            rays.Add(-i, 1, nullptr, -1);
    }
    rays.Sort();
    ASSERT_EQ(rays.Count(), 300);
    // First the odd ones from -299 up, then the even ones in insertion order.
    for (int32_t k = 0; k < 150; ++k) {
        EXPECT_EQ(rays.GetEntry(k)->Order, 299 - 2 * k);
        EXPECT_EQ(rays.GetEntry(150 + k)->Order, 2 * k);
        EXPECT_GT(rays.GetEntry(150 + k)->Denominator, 0);
    }
    TBooleanMeshRayEntry a{}, b{};
    a.Numerator = __int128(1) << 92;
    a.Denominator = (int64_t(1) << 31) - 1;
    b.Numerator = a.Numerator + 1;
    b.Denominator = a.Denominator;
    EXPECT_EQ(TBooleanMeshRayBuffer::CompareParameters(a, b), -1);
    EXPECT_EQ(TBooleanMeshRayBuffer::CompareParameters(b, a), 1);
    EXPECT_EQ(TBooleanMeshRayBuffer::CompareParameters(a, a), 0);
}

TEST(BooleanMeshTurn, DirectionsAroundAnEdgeAreOrderedByOctantThenCounterClockwise)
{
    struct Case {
        int64_t X1, Y1, X2, Y2;
        int32_t Order;
    };
    const int64_t big = int64_t(1) << 31;
    const Case cases[] = {
        {1, 0, 5, 0, 0},       // the same half-axis
        {1, 0, 1, 1, -1},      // octant 0 before 1
        {0, 3, 1, 1, 1},       // octant 2 after 1
        {-1, 0, 0, -1, -1},    // 4 before 6
        {1, -1, 0, -1, 1},     // 7 after 6
        {2, 1, 1, 2, -1},      // inside quadrant 1: counter-clockwise first
        {1, 2, 2, 1, 1},
        {-2, -1, -4, -2, 0},   // the same direction
        {big, big - 1, big - 1, big - 2, 1}, // near the 32-bit limit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TQGB_ComponentGraph::CompareAroundEdge(c.X1, c.Y1, c.X2, c.Y2, 1), c.Order)
            << c.X1 << "," << c.Y1 << " " << c.X2 << "," << c.Y2;
        EXPECT_EQ(TQGB_ComponentGraph::CompareAroundEdge(c.X1, c.Y1, c.X2, c.Y2, -1), -c.Order);
    }
}

TEST_F(BooleanMeshTest, RaysCountOnlyFacesTheyPassStrictlyInside)
{
    // The bottom face 0 of the cube is the triangle (0,0) (0,10) (10,10);
    // its twin face 1 shares the diagonal.
    Classify({{{0, 0, 0}, 10}, {{0, 0, 20}, 10}});
    TIntegerFace* f = M->GetFace(0);
    struct Case {
        TQGB_RayOrigin Origin;
        int32_t Winding;
    };
    const Case cases[] = {
        {{1, 1, 7, 1}, 1},   // inside: the ray enters here
        {{5, 1, 5, 1}, -1},  // on the diagonal: neither bottom face counts
        {{0, 1, 10, 1}, -1}, // on a corner
        {{0, 1, 3, 1}, -1},  // on the side face x = 0, parallel to the ray
        {{7, 3, 1, 1}, -1},  // under face 1, not face 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(B->CastRay(c.Origin, 2, f, nullptr), c.Winding) << c.Origin.UNum << "/" << c.Origin.UDen;
    // Behind a face of the upper cube, on a ray through both cubes: the
    // lower cube is entered and left before.
    EXPECT_EQ(B->CastRay({1, 1, 7, 1}, 2, M->GetFace(12), nullptr), 1);
    EXPECT_EQ(B->CastRay({1, 1, 7, 1}, 2, M->GetFace(15), nullptr), 1);
}
