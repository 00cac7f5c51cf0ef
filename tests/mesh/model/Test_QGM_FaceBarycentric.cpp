// Barycentric coordinates relative to a mesh face follow the face's loop
// order, whichever way its edges are linked.

#include <gtest/gtest.h>

#include "mesh/model/Unit_QGM_FaceBarycentric.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

TEST(FaceBarycentric, CornersOfTheLoopAreTheUnitPositions)
{
    // A triangle facing x: the x coordinate is dropped.
    auto m = MeshOf({{3, 0, 0}, {3, 2, 0}, {3, 0, 4}}, {{0, 1, 2}});
    const TMeshFace* f = m->GetFace(0);
    struct Case {
        TVector3f Q;
        float U, V;
    } cases[] = {{{3, 0, 0}, 0, 0}, {{3, 2, 0}, 1, 0}, {{3, 0, 4}, 0, 1}, {{9, 1, 2}, 0.5f, 0.5f}, {{3, -2, 0}, -1, 0}};
    for (const Case& c : cases) {
        TGF2DPoint uv;
        FaceBarycentric(f, c.Q, uv);
        EXPECT_NEAR(uv.x, c.U, 1e-6f);
        EXPECT_NEAR(uv.y, c.V, 1e-6f);
    }
}

TEST(FaceBarycentric, FlippedFaceRunsTheLoopBackwards)
{
    auto m = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    TMeshFace* f = m->GetFace(0);
    TGF2DPoint uv;
    FaceBarycentric(f, {0.25f, 0.5f, 7}, uv);
    EXPECT_NEAR(uv.x, 0.25f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    // Loop (0, 2, 1): corner 2 now at (1, 0), corner 1 at (0, 1).
    m->FlipFace(f);
    FaceBarycentric(f, {0, 1, 0}, uv);
    EXPECT_NEAR(uv.x, 1.0f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.0f, 1e-6f);
    FaceBarycentric(f, {0, 0, 0}, uv);
    EXPECT_NEAR(uv.x, 0.0f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.0f, 1e-6f);
    FaceBarycentric(f, {0.25f, 0.5f, 0}, uv);
    EXPECT_NEAR(uv.x, 0.5f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.25f, 1e-6f);
}
