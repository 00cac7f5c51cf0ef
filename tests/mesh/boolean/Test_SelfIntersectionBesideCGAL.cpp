// The exact self-intersection search must find the same crossing face pairs
// as CGAL's self_intersections on the same grid coordinates. CGAL runs on
// the integer nodes (whole numbers, exact in double) of the mesh after
// degenerate-face removal, so both sides see identical triangles and faces
// map back by index. CGAL is linked into this test only.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/boolean/CgalDataUtil.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
using TPairs = std::set<std::pair<int32_t, int32_t>>;

// Crosses is checked against CGAL's result alone. The search under test is held to it indirectly,
// through the equality of both pair sets.
struct TCase {
    const char* Name;
    std::vector<std::string> Members; // merged, later ones turned
    bool Crosses;
};

// Turned about the vertical axis through the box centre.
void TurnAboutZ(std::vector<TVector3f>& P, double Degrees)
{
    const double a = Degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    for (TVector3f& v : P) {
        // Both offsets are read before v.x is overwritten, since the new y still needs the old x.
        // With 90 degrees the point (40, 30) has x = 10, y = 0 and goes to (30, 40),
        // counter-clockwise seen from +z.
        const double x = v.x - 30.0, y = v.y - 30.0;
        v.x = static_cast<float>(30.0 + c * x - s * y);
        v.y = static_cast<float>(30.0 + s * x + c * y);
    }
}

// Both sets hold face indices of the integer mesh, smaller index first, so they can be compared
// directly.
struct TResult {
    TPairs Ours, Cgal;
    int32_t TouchPoints = 0;
    int32_t TouchPointsOffSharedNodes = 0;
};

// Compares grid coordinates, not node pointers, so a different node at the same position counts as
// well.
bool IsNodeOf(const TIntegerFace* F, const TInt32Vector& P)
{
    TIntegerNode *a, *b, *c;
    IntegerFaceNodes(F, a, b, c);
    for (const TIntegerNode* n : {a, b, c})
        if (n->X == P.x && n->Y == P.y && n->Z == P.z)
            return true;
    return false;
}

void Compare(TIntegerMesh& Im, TResult& R)
{
    // This changes the caller's mesh and has to come before the tree and the CGAL copy are built,
    // or the two sides would search different triangles.
    Im.RemoveDegenerateFaces();
    TGMPLibrary gmp("libgmp.so.10");
    TIntegerBucketTree tree(&Im);
    TQGB_SelfIntersectionContainer c(&Im, 0.001f, &gmp);
    tree.FindIntersections(&c, nullptr, nullptr);
    // Ordering each pair makes (7, 3) and (3, 7) the same entry (3, 7), and the set keeps a
    // repeated pair once.
    for (int32_t i = 0; i < c.InfoCount(); ++i)
        R.Ours.insert(std::minmax(c.GetInfo(i)->FaceA->Index, c.GetInfo(i)->FaceB->Index));
    R.TouchPoints = c.TouchPointCount();
    for (int32_t i = 0; i < c.TouchPointCount(); ++i) {
        const TQGB_SelfIntersectionTouchPointInfo* t = c.GetTouchPoint(i);
        const TIntegerEdgePoint& p = t->Point;
        // A touch point at a node of the touched face: the point is one of
        // the edge point's ends.
        const bool atFrom = p.Numerator == 0, atTo = p.Numerator == p.Denominator;
        // Only the end that the fraction names is tested. A point strictly inside the edge has
        // neither flag set and is always counted.
        if (!((atFrom && IsNodeOf(t->Face, p.FromNode->Position())) ||
              (atTo && IsNodeOf(t->Face, p.ToNode->Position()))))
            ++R.TouchPointsOffSharedNodes;
    }

    CMesh m;
    // Vertices are looked up by node Index below, so every node gets one, even if no face uses it,
    // and Index must equal the node's position in the mesh.
    std::vector<CMesh::Vertex_index> v(static_cast<size_t>(Im.NodeCount()));
    for (int32_t i = 0; i < Im.NodeCount(); ++i) {
        const TIntegerNode* n = Im.GetNode(i);
        v[static_cast<size_t>(i)] = m.add_vertex(K::Point_3(n->X, n->Y, n->Z));
    }
    // CGAL numbers only the faces added here, so a skipped face shifts the later ones. If face 1
    // of 0, 1, 2 is skipped, CGAL's faces 0 and 1 map back through {0, 2}.
    std::vector<int32_t> indexOf;
    for (int32_t i = 0; i < Im.FaceCount(); ++i) {
        TIntegerFace* f = Im.GetFace(i);
        if (f->Tag < 0 || f->Edge1 == nullptr)
            continue;
        TIntegerNode *a, *b, *cc;
        IntegerFaceNodes(f, a, b, cc);
        const CMesh::Face_index fi =
            m.add_face(v[static_cast<size_t>(a->Index)], v[static_cast<size_t>(b->Index)],
                       v[static_cast<size_t>(cc->Index)]);
        // add_face gives the null face when the triangle would make the surface non-manifold. The
        // assertion leaves only Compare, which must return void for it, so results travel through
        // R.
        ASSERT_NE(fi, CMesh::null_face()) << "face " << f->Index;
        indexOf.push_back(f->Index);
    }
    std::vector<std::pair<CMesh::Face_index, CMesh::Face_index>> out;
    CGAL::Polygon_mesh_processing::self_intersections(m, std::back_inserter(out));
    for (const auto& [a, b] : out)
        R.Cgal.insert(std::minmax(indexOf[static_cast<size_t>(a.idx())], indexOf[static_cast<size_t>(b.idx())]));
}

} // namespace

TEST(SelfIntersectionBesideCGAL, SameCrossingPairsOnTheCgalMeshes)
{
    const std::vector<TCase> cases = {
        {"tetra_intersected_by_triangle", {"data/meshes/tetra_intersected_by_triangle.off"}, true},
        {"elephant", {"data/meshes/elephant.off"}, false},
        {"blobby and eight", {"data/meshes/blobby.off", "data/meshes/eight.off"}, true},
    };
    cgaldata::TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    std::vector<std::string> all;
    for (const TCase& c : cases)
        all.insert(all.end(), c.Members.begin(), c.Members.end());
    ASSERT_TRUE(cgaldata::Extract(folder.Path, all));
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        std::vector<TVector3f> p;
        std::vector<meshtest::Tri> t;
        for (size_t k = 0; k < tc.Members.size(); ++k) {
            std::vector<TVector3f> q;
            std::vector<meshtest::Tri> u;
            ASSERT_TRUE(cgaldata::ReadOff(folder.Path + "/" + tc.Members[k], q, u));
            cgaldata::ScaleTo60(q);
            if (k > 0)
                TurnAboutZ(q, 17.0);
            // Taken before p grows. If the first member has 100 points, corner 0 of the second
            // becomes 100.
            const int base = static_cast<int>(p.size());
            for (meshtest::Tri& tri : u)
                t.push_back({tri[0] + base, tri[1] + base, tri[2] + base});
            p.insert(p.end(), q.begin(), q.end());
        }
        auto basic = meshtest::MeshOf(p, t);
        {
            // Within the integer mesh's edge-length limit.
            TQGM_Mesh_Advanced advanced(basic.get(), false);
            advanced.SplitLongEdges(nullptr, 10.0f);
        }
        // By now the block above has ended and advanced is destroyed, so the integer mesh is built
        // from basic after the splitting.
        TIntegerMesh im(*basic, 0.001f, false);
        TResult r;
        Compare(im, r);
        std::printf("[ %s ] pairs ours %zu, CGAL %zu, touch points %d\n", tc.Name, r.Ours.size(), r.Cgal.size(),
                    r.TouchPoints);
        // Two empty sets would also be equal, so this makes sure that the crossing cases really
        // cross.
        EXPECT_EQ(!r.Cgal.empty(), tc.Crosses);
        // Also required where no pair is expected, which shows that the search visited the mesh
        // and did not just return nothing.
        EXPECT_GT(r.TouchPoints, 0);
        EXPECT_EQ(r.Ours, r.Cgal);
        EXPECT_EQ(r.TouchPointsOffSharedNodes, 0);
    }
}
