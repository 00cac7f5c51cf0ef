// The self-intersection search on its calculation thread, run the way the
// repair module runs it: the finished event takes over what it needs from
// the container while it runs, the main thread (here the test, pumping the
// headless dispatcher) serves the hand-overs. The faces flagged on CGAL's
// example mesh and on two interlocking tori are compared with CGAL's
// self_intersections on the same integer coordinates (CGAL in tests only).
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <set>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/module/Unit_CalculationThread_MeshSelfIntersection.h"
#include "tests/mesh/boolean/CgalDataUtil.h"
#include "tests/mesh/model/MeshTestUtil.h"

using meshtest::Tri;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;

// Infos and TouchPoints stay at -1 when the finished event finds no result container, so a stopped
// or failed search can be told from one that ran through and found nothing, which gives 0.
struct TRun {
    TCalculationThreadFinishResult State = frUnknown;
    std::string Message;
    int32_t Infos = -1;
    int32_t TouchPoints = -1;
    std::set<int32_t> Faces; // of the crossing pairs, integer face indices
    std::vector<std::string> Captions;
};

// Runs the search to its end; Cancel asks the thread to stop at its first
// progress report of the search.
TRun Search(TQGM_VirtualMesh& Mesh, const std::string& Library = GMPLibraryFileName, bool Cancel = false,
            std::unique_ptr<TCalculationThread_MeshSelfIntersection>* Keep = nullptr)
{
    THeadlessMainThreadDispatcher dispatcher;
    auto thread = std::make_unique<TCalculationThread_MeshSelfIntersection>(Mesh, Library, &dispatcher);
    TRun run;
    // The callbacks below reach the thread through this plain pointer. It stays valid while they
    // run because the owning pointer is moved into Keep only after the wait is over.
    TCalculationThread_MeshSelfIntersection* t = thread.get();
    thread->Run(
        [&](int32_t, const std::string& Caption) {
            run.Captions.push_back(Caption);
            // The caption is stored before the count is tested, so the report being handled counts
            // too. The first report belongs to the lookup table and the second to the search
            // itself, hence 2.
            if (Cancel && run.Captions.size() >= 2)
                t->Cancel();
        },
        [&](TCalculationThreadFinishResult Result) {
            run.State = Result;
            run.Message = t->ResultMessage();
            if (TQGB_SelfIntersectionContainer* c = t->ResultContainer) {
                run.Infos = c->InfoCount();
                run.TouchPoints = c->TouchPointCount();
                for (int32_t i = 0; i < c->InfoCount(); ++i) {
                    // A face that crosses several others appears in several pairs; the set keeps
                    // it once. These are indices of the integer mesh, the numbering CgalFaces also
                    // answers in, so the two sets can be compared directly.
                    run.Faces.insert(c->GetInfo(i)->FaceA->Index);
                    run.Faces.insert(c->GetInfo(i)->FaceB->Index);
                }
            }
        });
    // The callbacks are served by this loop, so it has to keep pumping until the thread has
    // finished. The short timeout makes it look at Finished again even when nothing was handed
    // over.
    while (!thread->Finished())
        dispatcher.WaitAndProcess(std::chrono::milliseconds(20));
    thread->WaitFor();
    if (Keep != nullptr)
        *Keep = std::move(thread);
    return run;
}

// Rebuilds the integer mesh as a CGAL surface mesh and answers the integer indices of the faces
// that CGAL finds in an intersecting pair.
std::set<int32_t> CgalFaces(TIntegerMesh& Im)
{
    CMesh m;
    std::vector<CMesh::Vertex_index> v;
    // Every node is added, whether a live face uses it or not, so that a node's Index can serve as
    // its position in v.
    for (int32_t i = 0; i < Im.NodeCount(); ++i) {
        const TIntegerNode* n = Im.GetNode(i);
        v.push_back(m.add_vertex(K::Point_3(n->X, n->Y, n->Z)));
    }
    // CGAL numbers the faces in the order they are added, and dead ones are skipped. With face 1
    // of four dead, faces 0, 2 and 3 become CGAL's 0, 1 and 2, and indexOf holds 0, 2, 3 to lead
    // back.
    std::vector<int32_t> indexOf;
    for (int32_t i = 0; i < Im.FaceCount(); ++i) {
        TIntegerFace* f = Im.GetFace(i);
        if (!IntegerFaceIsLive(f))
            continue;
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(f, a, b, c);
        // A surface mesh answers null_face for a face that would break its manifold connectivity.
        // The two searches would then no longer see the same faces, so this counts as a failure.
        if (m.add_face(v[static_cast<size_t>(a->Index)], v[static_cast<size_t>(b->Index)],
                       v[static_cast<size_t>(c->Index)]) == CMesh::null_face())
            ADD_FAILURE() << "CGAL refused face " << f->Index;
        indexOf.push_back(f->Index);
    }
    std::vector<std::pair<CMesh::Face_index, CMesh::Face_index>> out;
    CGAL::Polygon_mesh_processing::self_intersections(m, std::back_inserter(out));
    std::set<int32_t> faces;
    for (const auto& [a, b] : out) {
        faces.insert(indexOf[static_cast<size_t>(a.idx())]);
        faces.insert(indexOf[static_cast<size_t>(b.idx())]);
    }
    return faces;
}

// The corner at O and one corner at distance S along each axis, in the order cTetra expects.
std::vector<TVector3f> Tetra(TVector3f O, float S)
{
    return {{O.x, O.y, O.z}, {O.x + S, O.y, O.z}, {O.x, O.y + S, O.z}, {O.x, O.y, O.z + S}};
}
// Wound so that the normals point outward: 0, 2, 1 is the bottom face and looks towards -z.
const std::vector<Tri> cTetra = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};

// Appends a torus of N steps around the ring and M around the tube, with ring radius R and tube
// radius r. Node (i, j) lies at base + i * M + j; base lets several tori share the same arrays.
void AddTorus(std::vector<TVector3f>& P, std::vector<Tri>& T, bool Upright, int N, int M, double R, double r)
{
    const int base = static_cast<int>(P.size());
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < M; ++j) {
            // The shift of 0.3 steps keeps the nodes off the ring's middle plane for the even M
            // used here.
            const double u = 2 * M_PI * i / N, w = 2 * M_PI * (j + 0.3) / M;
            const double x = (R + r * std::cos(w)) * std::cos(u), y = (R + r * std::cos(w)) * std::sin(u),
                         z = r * std::sin(w);
            // The upright torus stands in the xz plane around the first
            // one's tube at (10, 0, 0), its own tube cutting through it.
            P.push_back(Upright ? TVector3f{static_cast<float>(10.0 + x), static_cast<float>(z), static_cast<float>(y)}
                                : TVector3f{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
        }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < M; ++j) {
            // Both directions wrap around. With N = 48, M = 16 and base 0, the last quad (i = 47,
            // j = 15) has a = 767, b = 15, c = 0 and d = 752.
            const int a = base + i * M + j, b = base + ((i + 1) % N) * M + j, c = base + ((i + 1) % N) * M + (j + 1) % M,
                      d = base + i * M + (j + 1) % M;
            T.push_back({a, b, c});
            T.push_back({a, c, d});
        }
}

} // namespace

TEST(SelfIntersectionThread, InterpenetratingTetrahedraGivePairs)
{
    std::vector<TVector3f> p = Tetra({0, 0, 0}, 10.0f);
    // The corner (2, 2, 2) lies inside the first tetrahedron, as 2 + 2 + 2 is less than 10, while
    // the other three lie outside, so the surfaces must cross.
    const std::vector<TVector3f> q = Tetra({2, 2, 2}, 10.0f);
    p.insert(p.end(), q.begin(), q.end());
    std::vector<Tri> t = cTetra;
    for (const Tri& x : cTetra)
        t.push_back({x[0] + 4, x[1] + 4, x[2] + 4});
    auto mesh = meshtest::MeshOf(p, t);
    const TRun r = Search(*mesh);
    EXPECT_EQ(r.State, frSuccess);
    EXPECT_EQ(r.Message, "");
    EXPECT_GT(r.Infos, 0);
    EXPECT_FALSE(r.Faces.empty());
    ASSERT_GE(r.Captions.size(), 2u);
    EXPECT_EQ(r.Captions[0], GetText("MESHREPAIR_GENERATINGLOOKUPTABLE"));
    EXPECT_EQ(r.Captions[1], GetText("MESHREPAIR_CHECKINGFORINTERSECTIONS"));
}

TEST(SelfIntersectionThread, CleanMeshGivesAnEmptyContainer)
{
    auto mesh = meshtest::UnitCube();
    const TRun r = Search(*mesh);
    EXPECT_EQ(r.State, frSuccess);
    // Neighbouring faces meet only where they share nodes: no crossing.
    EXPECT_EQ(r.Infos, 0);
    // The 0 above, unlike -1, also shows that a container was delivered.
    EXPECT_TRUE(r.Faces.empty());
}

TEST(SelfIntersectionThread, CancelAndMissingLibrary)
{
    auto mesh = meshtest::UnitCube();
    const TRun cancelled = Search(*mesh, GMPLibraryFileName, true);
    EXPECT_EQ(cancelled.State, frAborted);
    EXPECT_EQ(cancelled.Infos, -1);

    // The missing library surfaces through the finished event as a state and a message; Search
    // itself does not throw.
    const TRun failed = Search(*mesh, "libnosuchgmp.so.77");
    EXPECT_EQ(failed.State, frException);
    EXPECT_EQ(failed.Message, "could not load so file: libnosuchgmp.so.77");
}

TEST(SelfIntersectionThread, GridFromTheLongestEdge)
{
    auto small = meshtest::MeshOf({{0, 0, 0}, {0.05f, 0, 0}, {0, 0.05f, 0}}, {{0, 1, 2}});
    // The longest edge here is about 0.071, yet the unit is the one for 0.1, the lower bound on
    // the length used.
    EXPECT_FLOAT_EQ(TCalculationThread_MeshSelfIntersection::GridUnitFor(*small), 0.1f / 32000.0f * 1.1f);
    auto big = meshtest::MeshOf({{0, 0, 0}, {32, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    const float longest = std::sqrt(32.0f * 32.0f + 1.0f);
    // The slanted edge is the longest, about 32.016, which gives a unit of about 0.0011.
    EXPECT_FLOAT_EQ(TCalculationThread_MeshSelfIntersection::GridUnitFor(*big), longest / 32000.0f * 1.1f);
    // A large mesh is read in shares on threads: the longest edge is the
    // one the plain loop finds, wherever it lies.
    for (const bool last : {false, true}) {
        auto grid = meshtest::Grid(370);
        TMeshNode* moved = grid->GetNode(last ? grid->GetNodeCount() - 1 : 0);
        // Pulling an end node outward stretches its edges beyond the rest; the check for more than
        // 3 below confirms it.
        moved->X += last ? 2.5f : -2.5f;
        float expected = 0.0f;
        for (int32_t i = 0; i < grid->GetEdgeCount(); ++i)
            expected = std::max(expected, GetEdgeLength(grid->GetEdge(i)));
        ASSERT_GT(expected, 3.0f);
        EXPECT_EQ(TCalculationThread_MeshSelfIntersection::GridUnitFor(*grid), expected / 32000.0f * 1.1f) << last;
    }
    // Errors of the conversion reach the caller before any thread runs.
    auto far = meshtest::MeshOf({{0, 0, 0}, {1, 0, 0}, {std::nanf(""), 1, 0}}, {{0, 1, 2}});
    EXPECT_THROW(TCalculationThread_MeshSelfIntersection(*far, GMPLibraryFileName), Exception);
}

TEST(SelfIntersectionThread, FlaggedFacesEqualCGALs)
{
    cgaldata::TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    ASSERT_TRUE(cgaldata::Extract(folder.Path, {"data/meshes/tetra_intersected_by_triangle.off"}));
    std::vector<TVector3f> p;
    std::vector<Tri> t;
    ASSERT_TRUE(cgaldata::ReadOff(folder.Path + "/data/meshes/tetra_intersected_by_triangle.off", p, t));
    cgaldata::ScaleTo60(p);
    std::vector<TVector3f> tp;
    std::vector<Tri> tt;
    AddTorus(tp, tt, false, 48, 16, 10.0, 3.0);
    // The upright torus leaves an opening of radius 5 - 2.5 = 2.5 around a tube of radius 3, so
    // the surfaces cut each other instead of merely being linked.
    AddTorus(tp, tt, true, 40, 12, 5.0, 2.5);
    struct TCase {
        const char* Name;
        std::unique_ptr<TQGM_BasicMesh> Mesh;
    } cases[] = {{"tetra_intersected_by_triangle", meshtest::MeshOf(p, t)}, {"interlocking tori", meshtest::MeshOf(tp, tt)}};
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Keeps the thread alive after Search, because CGAL must be given the integer mesh that
        // this very run searched.
        std::unique_ptr<TCalculationThread_MeshSelfIntersection> thread;
        const TRun r = Search(*c.Mesh, GMPLibraryFileName, false, &thread);
        ASSERT_EQ(r.State, frSuccess) << r.Message;
        const std::set<int32_t> cgal = CgalFaces(*thread->GetIntegerMesh());
        std::printf("[ %s ] flagged faces ours %zu, CGAL %zu\n", c.Name, r.Faces.size(), cgal.size());
        // Without this, two empty sets would pass as agreement.
        EXPECT_FALSE(cgal.empty());
        EXPECT_EQ(r.Faces, cgal);
    }
}
