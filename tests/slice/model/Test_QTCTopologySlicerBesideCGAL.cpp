// The topological slicer beside CGAL's Polygon_mesh_slicer on the closed
// OpenCASCADE sample parts: at the same heights, per layer the same number
// of closed contours and the same area within 0.1 %.

#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_slicer.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "SliceFormatTestUtil.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "slice/model/Unit_QTCTopologySlicer.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using TSurface = CGAL::Surface_mesh<K::Point_3>;

// Copies nodes and live faces into a CGAL surface. A node's Tag must equal its index, since faces
// look up their CGAL vertices through it. Returns false if that does not hold or if CGAL rejects a
// face, as it does for one that would make the surface non-manifold; S is then partly filled and
// must not be used.
bool ToSurface(TQGM_VirtualMesh& M, TSurface& S)
{
    std::vector<TSurface::Vertex_index> v;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        const TMeshNode* n = M.GetNode(i);
        if (n->Tag != i)
            return false;
        v.push_back(S.add_vertex(K::Point_3(n->X, n->Y, n->Z)));
    }
    for (int32_t f = 0; f < M.GetFaceCount(); ++f) {
        const TMeshFace* face = M.GetFace(f);
        if (!IsFaceLive(face))
            continue;
        TMeshNode* a;
        TMeshNode* b;
        TMeshNode* c;
        GetFaceNodes(face, a, b, c);
        if (S.add_face(v[static_cast<size_t>(a->Tag)], v[static_cast<size_t>(b->Tag)],
                       v[static_cast<size_t>(c->Tag)]) == TSurface::null_face())
            return false;
    }
    return true;
}

// Shoelace sum without a closing edge, so the polyline must repeat its first point, as the caller
// checks beforehand.
double PolylineArea(const std::vector<K::Point_3>& P)
{
    double a = 0;
    for (size_t i = 0; i + 1 < P.size(); ++i)
        a += P[i].x() * P[i + 1].y() - P[i + 1].x() * P[i].y();
    return a / 2;
}

// Sums signed areas over all contours, so holes subtract. Closed is reset here and returns how
// many contours end exactly on their first point.
double SliceArea(const TQGS_Slice& S, int32_t& Closed)
{
    double a = 0;
    Closed = 0;
    for (int32_t c = 0; c < S.GetContourCount(); ++c) {
        const auto p = slicetest::PointsOf(S, c);
        Closed += p.front() == p.back() ? 1 : 0;
        for (size_t i = 0; i + 1 < p.size(); ++i)
            a += static_cast<double>(p[i].first) * p[i + 1].second -
                 static_cast<double>(p[i + 1].first) * p[i].second;
    }
    return a / 2;
}

} // namespace

TEST(TopologySlicerBesideCGAL, SameClosedContoursAndAreasOnRealParts)
{
    const std::string folder = "/usr/share/opencascade/data/stl";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "the OpenCASCADE sample parts are not installed (" << folder << ", package occt-misc)";
    int compared = 0;
    int layers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        TUniCodeFileStream in(path, fmOpenRead | fmShareDenyWrite);
        auto mesh = CreateBasicMeshFromSTLStream(in, TProgressCallback());
        if (!mesh->IsClosed() || mesh->HasOrientationConflict())
            continue;
        TOutbox box;
        mesh->GetBoundingBox(nullptr, box);
        const float extent = std::max({box.Max.x - box.Min.x, box.Max.y - box.Min.y, box.Max.z - box.Min.z});
        const float k = 50.0f / extent;
        mesh->Transform(*TMMatrix::CreateScaling(k, k, k));
        // The slicing range below needs the bounds of the scaled part, so the box is read again.
        mesh->GetBoundingBox(nullptr, box);
        TSurface surface;
        // Leaves the part out before compared is raised, so the final count covers just the parts
        // that CGAL accepted.
        if (!ToSurface(*mesh, surface))
            continue;
        const float layer = 0.5f;
        TQTCTopologySlicer slicer(*mesh, layer, 0.001f, nullptr, box.Min.z, box.Max.z);
        TMemoryStream usf;
        slicer.SliceToUSF(usf, nullptr, {});
        usf.SetPosition(0);
        TQGS_USFFile file(&usf, false, nullptr);
        CGAL::Polygon_mesh_slicer<TSurface, K> cgal(surface);
        ++compared;
        // Layer 0 sits at or below the lowest point of the part, so comparison starts with the
        // next one.
        for (int32_t i = 1; i < file.GetLayerCount(); ++i) {
            const double z = file.GetLayerZ(i);
            // heights off the vertex heights, where the slicer's nudge of
            // vertices on a plane plays no part
            bool onVertex = false;
            // Drops any height within 0.01 of a vertex, ten steps of the 0.001 grid.
            for (int32_t n = 0; n < mesh->GetNodeCount() && !onVertex; ++n)
                onVertex = std::fabs(mesh->GetNode(n)->Z - z) < 0.01;
            if (onVertex)
                continue;
            std::vector<std::vector<K::Point_3>> lines;
            // The plane is given as a x + b y + c z + d = 0, so height z becomes (0, 0, 1, -z).
            cgal(K::Plane_3(0, 0, 1, -z), std::back_inserter(lines));
            int32_t closedCgal = 0;
            double areaCgal = 0;
            for (const auto& l : lines) {
                // More than three points means at least a triangle with its first point repeated.
                // Open polylines are left out of both the count and the area.
                if (l.size() > 3 && l.front() == l.back()) {
                    ++closedCgal;
                    areaCgal += PolylineArea(l);
                }
            }
            TQGS_Slice s;
            file.LoadLayer(i, s, false, nullptr, nullptr);
            int32_t closed = 0;
            const double area = SliceArea(s, closed);
            ++layers;
            EXPECT_EQ(closed, closedCgal) << "layer " << i << " at " << z;
            // The expected value works out to areaCgal with its sign, so the winding must agree as
            // well as the size. The added 1e-3 keeps layers with almost no area from needing an
            // exact match.
            EXPECT_NEAR(area, std::fabs(areaCgal) * (areaCgal < 0 ? -1 : 1), 0.001 * std::fabs(areaCgal) + 1e-3)
                << "layer " << i << " at " << z;
        }
    }
    // Parts and layers can be skipped above, so these totals keep the test from passing without
    // having compared anything.
    EXPECT_GT(compared, 0);
    EXPECT_GT(layers, 100);
}
