// The runner handing each thread of an operation to its caller (the window
// runs them under their progress dialogs): every thread goes through the
// hook on the caller's dispatcher, and a cancel always ends the operation.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_StringResources.h"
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

// A cube whose corner (10, 10, 10) is pulled through its bottom: its faces
// cross each other, and nothing but the search can tell.
std::unique_ptr<TQGM_BasicMesh> FoldedCube()
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    std::vector<TVector3f> p;
    for (int k = 0; k < 8; ++k)
        p.push_back({(k & 1) ? 10.0f : 0.0f, (k & 2) ? 10.0f : 0.0f, (k & 4) ? 10.0f : 0.0f});
    p[7] = {10, 10, -5};
    meshtest::AddTriangles(*m, p, meshtest::CubeTriangles());
    return m;
}

struct THookRun {
    THeadlessMainThreadDispatcher Dispatcher;
    int Threads = 0;
    int Reports = 0;
    // The captions each thread reported, in order, once each.
    std::vector<std::vector<std::string>> Captions;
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
            Captions.emplace_back();
            T.Run(
                [this, &T, n](int32_t, const std::string& Caption) {
                    std::vector<std::string>& seen = Captions.back();
                    if (!Caption.empty() && (seen.empty() || seen.back() != Caption))
                        seen.push_back(Caption);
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

// No search runs before the operation: operands that cross nothing take
// one thread. A folded operand is found by the operation's own search,
// which ends its thread there; the operand is cleaned by a union run of
// its own, and the operation starts again on the cleaned operand. A cancel
// of the stopped run ends the operation.
TEST(BooleanRunnerThreads, TheOperationRestartsOnAnOperandItsSearchFoundCrossingItself)
{
    const std::string prepare = GetText("BOOLEAN_PREPARING"), search = GetText("BOOLEAN_CALCULATINGINTERSECTIONS"),
                      retriangulate = GetText("BOOLEAN_PERFORMINGRETRIANGULATIONS"),
                      evaluate = GetText("BOOLEAN_PERFORMINGBOOLEANOPERATIONS");
    const std::vector<std::string> stopped{prepare, search}, full{prepare, search, retriangulate, evaluate};
    auto folded = FoldedCube();
    auto box = Cube(5, 10);
    auto apart = Cube(30, 10);
    TBooleanRunOptions plain;
    plain.GridUnit = GridUnit;
    struct TCase {
        const char* Name;
        std::vector<TBooleanOperand> Parts;
        uint8_t Operation;
        std::vector<std::vector<std::string>> Captions;
    } const cases[] = {
        {"clean pair", {{box.get(), nullptr, 1}, {apart.get(), nullptr, 2}}, 1, {full}},
        {"folded part", {{folded.get(), nullptr, 1}, {box.get(), nullptr, 1}}, 2, {stopped, full, full}},
        {"folded subtracted part", {{box.get(), nullptr, 1}, {folded.get(), nullptr, 2}}, 1, {stopped, full, full}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBooleanRunResult expected = RunBooleanOperation(c.Parts, c.Operation, plain);
        ASSERT_EQ(expected.Status, frSuccess) << expected.Message;
        THookRun h;
        const TBooleanRunResult r = RunBooleanOperation(c.Parts, c.Operation, h.Options());
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        ASSERT_NE(r.Mesh, nullptr);
        // The stages each thread reached.
        std::vector<std::vector<std::string>> stages;
        for (const std::vector<std::string>& t : h.Captions) {
            stages.emplace_back();
            for (const std::string& caption : t)
                if (std::find(full.begin(), full.end(), caption) != full.end())
                    stages.back().push_back(caption);
        }
        EXPECT_EQ(stages, c.Captions);
        EXPECT_EQ(r.ExactVolume, expected.ExactVolume);
    }
    THookRun h;
    h.CancelAfterEnd = 1;
    const TBooleanRunResult r = RunBooleanOperation(cases[1].Parts, 2, h.Options());
    EXPECT_EQ(r.Status, frAborted);
    EXPECT_EQ(r.Mesh, nullptr);
    EXPECT_EQ(h.Threads, 1);
}
