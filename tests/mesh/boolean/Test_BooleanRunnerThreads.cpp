// The runner handing each thread of an operation to its caller (the window
// runs them under their progress dialogs): every thread goes through the
// hook on the caller's dispatcher, and a cancel always ends the operation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/Unit_CalculationThread_Boolean.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

// 2^-10: whole millimetres land on the grid exactly.
constexpr float GridUnit = 0.0009765625f;

void AddCube(TQGM_BasicMesh& M, float X, float Y, float Z, float Size)
{
    std::vector<TVector3f> p;
    for (int k = 0; k < 8; ++k)
        p.push_back({X + ((k & 1) ? Size : 0.0f), Y + ((k & 2) ? Size : 0.0f), Z + ((k & 4) ? Size : 0.0f)});
    meshtest::AddTriangles(M, p, meshtest::CubeTriangles());
}

std::unique_ptr<TQGM_BasicMesh> Cube(float X, float Size)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    AddCube(*m, X, 0, 0, Size);
    return m;
}

// One part of two overlapping cubes: its own winding reaches 2, so an
// intersection first cleans it with a union run of its own.
std::unique_ptr<TQGM_BasicMesh> TwoShellPart()
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    AddCube(*m, 0, 0, 0, 10);
    AddCube(*m, 5, 0, 0, 10);
    return m;
}

struct THookRun {
    THeadlessMainThreadDispatcher Dispatcher;
    int Threads = 0;
    int Reports = 0;
    bool OtherDispatcher = false;
    // Cancel the n-th thread (1-based) after it has ended; 0 for none.
    int CancelAfterEnd = 0;
    // Cancel the n-th thread at its first report; 0 for none.
    int CancelAtStart = 0;

    TBooleanRunOptions Options()
    {
        TBooleanRunOptions o;
        o.GridUnit = GridUnit;
        o.Dispatcher = &Dispatcher;
        o.OnProgress = [this](TCalculationThread_Boolean&, int32_t, const std::string&) { OtherDispatcher = true; };
        o.RunThread = [this](TCalculationThread_Boolean& T) {
            const int n = ++Threads;
            T.Run(
                [this, &T, n](int32_t, const std::string&) {
                    // Reports arrive on this thread, through the dispatcher given.
                    OtherDispatcher |= !Dispatcher.IsMainThread();
                    ++Reports;
                    if (n == CancelAtStart)
                        T.Cancel();
                },
                nullptr);
            T.WaitFor();
            if (n == CancelAfterEnd)
                T.Cancel();
        };
        return o;
    }
};

} // namespace

TEST(BooleanRunnerThreads, EveryThreadOfAnOperationRunsThroughTheHook)
{
    auto a = TwoShellPart();
    auto b = Cube(5, 10);
    TBooleanRunOptions plain;
    plain.GridUnit = GridUnit;
    const std::vector<TBooleanOperand> parts{{a.get(), nullptr, 1}, {b.get(), nullptr, 1}};
    const TBooleanRunResult expected = RunBooleanOperation(parts, 2, plain);
    ASSERT_EQ(expected.Status, frSuccess) << expected.Message;

    THookRun h;
    const TBooleanRunResult r = RunBooleanOperation(parts, 2, h.Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    ASSERT_NE(r.Mesh, nullptr);
    // The cleaning run of the two-shell part, then the intersection.
    EXPECT_EQ(h.Threads, 2);
    EXPECT_GT(h.Reports, 2);
    EXPECT_FALSE(h.OtherDispatcher);
    EXPECT_EQ(r.ExactVolume, expected.ExactVolume);
    EXPECT_EQ(r.PartCount, 2);
    EXPECT_EQ(r.Mesh->GetFaceCount(), expected.Mesh->GetFaceCount());
}

// A cancel that comes after the thread's last check still ends the
// operation as cancelled, with nothing handed over; a cancelled cleaning run
// starts no further thread.
TEST(BooleanRunnerThreads, ACancelEndsTheOperationWhenEverItCame)
{
    auto a = TwoShellPart();
    auto b = Cube(5, 10);
    const std::vector<TBooleanOperand> parts{{a.get(), nullptr, 1}, {b.get(), nullptr, 1}};
    struct TCase {
        int AtStart, AfterEnd, Threads;
    } const cases[] = {{0, 2, 2}, {0, 1, 1}, {1, 0, 1}, {2, 0, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.AtStart << " " << c.AfterEnd);
        THookRun h;
        h.CancelAtStart = c.AtStart;
        h.CancelAfterEnd = c.AfterEnd;
        const TBooleanRunResult r = RunBooleanOperation(parts, 2, h.Options());
        EXPECT_EQ(r.Status, frAborted);
        EXPECT_EQ(r.Message, "");
        EXPECT_EQ(r.Mesh, nullptr);
        EXPECT_EQ(h.Threads, c.Threads);
    }
}
