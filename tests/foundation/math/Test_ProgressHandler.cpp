/*
 * Exercises a progress handler that maps percentages onto a stack of nested intervals of an
 * overall 0 to 100 range and passes each new position to a callback. Pushing an interval narrows
 * the range that later percentages cover; popping it moves the position to its end. The tests
 * gather the callback's calls in a recorder and compare them with worked positions, captions and
 * stack depths. Construction with a callback already reports once, so many tests empty the
 * recorder before the step they are about.
 */
#include "foundation/math/Unit_ProgressHandler.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using TCall = std::pair<int32_t, std::string>;

// The callback holds a pointer to this recorder, so the recorder must stay in place and outlive
// the handler. The tests declare it first for that reason.
struct TRecorder {
    std::vector<TCall> Calls;
    TProgressCallback Callback()
    {
        return [this](int32_t p, const std::string& c) { Calls.emplace_back(p, c); };
    }
    // Hands over the calls and leaves the list empty, so each check sees just what happened since
    // the one before.
    std::vector<TCall> Take() { return std::exchange(Calls, {}); }
};

} // namespace

TEST(ProgressHandler, NewHandlerState)
{
    TProgressHandler h;
    EXPECT_EQ(h.Position(), 0.0f);
    EXPECT_EQ(h.Caption(), "");
    // The whole range is on the stack from the start, so percentages work without a push.
    ASSERT_EQ(h.IntervalCount(), 1u);
    EXPECT_EQ(h.CurrentInterval()->Start, 0.0f);
    EXPECT_EQ(h.CurrentInterval()->End, 100.0f);
    EXPECT_EQ(h.GetPercent(), 0);
}

TEST(ProgressHandler, WorkedExample)
{
    TRecorder rec;
    auto h = TProgressHandler::CreateWithCallback(rec.Callback());
    // Depth, interval and position describe the state after Call. The interval's bounds aren't
    // compared when Depth is 0, as there is then no current interval.
    struct TStep {
        std::function<void()> Call;
        size_t Depth;
        float TopStart, TopEnd;
        float Position;
        std::vector<TCall> Expected;
    };
    // The first push gives [0, 50], where 40 % is 20. The second starts at that position and ends
    // at 50 % of [0, 50], giving [20, 25]. Each pop moves to the end of the interval it removes,
    // 25 and then 50. Finish pops the last one, which reports 100, and then reports 100 once more.
    const std::vector<TStep> steps = {
        {[] {}, 1, 0, 100, 0, {{0, ""}}},
        {[&] { h->PushInterval(50); }, 2, 0, 50, 0, {}},
        {[&] { h->SetProgress(40, "A"); }, 2, 0, 50, 20, {{20, "A"}}},
        {[&] { h->PushInterval(50); }, 3, 20, 25, 20, {}},
        {[&] { h->SetProgress(100, ""); }, 3, 20, 25, 25, {{25, ""}}},
        {[&] { h->PopInterval(); }, 2, 0, 50, 25, {{25, ""}}},
        {[&] { h->PopInterval(); }, 1, 0, 100, 50, {{50, ""}}},
        {[&] { h->Finish(); }, 0, 0, 0, 100, {{100, ""}, {100, ""}}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i].Call();
        EXPECT_EQ(rec.Take(), steps[i].Expected);
        // Has to stop the test on a mismatch, because with an empty stack the lines below would
        // follow a null pointer.
        ASSERT_EQ(h->IntervalCount(), steps[i].Depth);
        if (steps[i].Depth > 0) {
            EXPECT_EQ(h->CurrentInterval()->Start, steps[i].TopStart);
            EXPECT_EQ(h->CurrentInterval()->End, steps[i].TopEnd);
        } else {
            EXPECT_EQ(h->CurrentInterval(), nullptr);
        }
        EXPECT_EQ(h->Position(), steps[i].Position);
    }
}

TEST(ProgressHandler, SetProgressClampsAndMaps)
{
    struct TCase {
        float Push; // < 0: no interval pushed
        int32_t Percent;
        int32_t Reported;
    };
    // The percentage is limited to 0 to 100 before it is mapped: with [0, 30] pushed, 50 gives 15
    // and 150 gives 30.
    const TCase cases[] = {
        {-1, 150, 100}, {-1, -5, 0}, {30, 50, 15}, {30, 150, 30}, {30, -5, 0}, {-1, 37, 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Percent);
        TRecorder rec;
        TProgressHandler h(rec.Callback());
        rec.Take();
        if (c.Push >= 0) {
            h.PushInterval(c.Push);
        }
        h.SetProgress(c.Percent, "x");
        EXPECT_EQ(rec.Take(), (std::vector<TCall>{{c.Reported, "x"}}));
        EXPECT_EQ(h.GetPercent(), c.Reported);
    }
}

TEST(ProgressHandler, HalvesRoundToEven)
{
    // 12.5 = 50 % of [0, 25]; 13.5 = 54 % of [0, 25].
    TProgressHandler h;
    h.PushInterval(25);
    h.SetProgress(50, "");
    EXPECT_EQ(h.Position(), 12.5f);
    // Both positions are exact in binary, so they are true ties. Rounding halves up would give 13
    // here, while the 14 below would come out either way.
    EXPECT_EQ(h.GetPercent(), 12);
    h.SetProgress(54, "");
    EXPECT_EQ(h.Position(), 13.5f);
    EXPECT_EQ(h.GetPercent(), 14);
}

TEST(ProgressHandler, PushBelowPositionGivesEmptyInterval)
{
    TRecorder rec;
    TProgressHandler h(rec.Callback());
    h.SetProgress(60, "");
    // The requested end of 40 lies behind the position 60, so the end is raised to the start. With
    // no width, each percentage maps to 60 and progress doesn't run backwards.
    h.PushInterval(40);
    ASSERT_NE(h.CurrentInterval(), nullptr);
    EXPECT_EQ(h.CurrentInterval()->Start, 60.0f);
    EXPECT_EQ(h.CurrentInterval()->End, 60.0f);
    rec.Take();
    for (int32_t p : {0, 50, 100}) {
        h.SetProgress(p, "");
    }
    EXPECT_EQ(rec.Take(), (std::vector<TCall>{{60, ""}, {60, ""}, {60, ""}}));
}

TEST(ProgressHandler, PushIsRelativeToCurrentIntervalAndSilent)
{
    TRecorder rec;
    TProgressHandler h(rec.Callback());
    rec.Take();
    h.PushInterval(50);  // [0, 50]
    h.SetProgress(50, ""); // 25
    h.PushInterval(80);  // end = 50 * 0.8 = 40 of the overall range
    EXPECT_EQ(h.CurrentInterval()->Start, 25.0f);
    EXPECT_EQ(h.CurrentInterval()->End, 40.0f);
    EXPECT_EQ(h.Position(), 25.0f);
    // The one call comes from SetProgress; neither push reported anything.
    EXPECT_EQ(rec.Take(), (std::vector<TCall>{{25, ""}}));
}

TEST(ProgressHandler, PopPassesEmptyCaptionButKeepsStoredOne)
{
    TRecorder rec;
    TProgressHandler h(rec.Callback());
    h.PushInterval(30);
    h.SetProgress(10, "loading");
    rec.Take();
    h.PopInterval();
    // The pop goes to the interval's end, 30, and hands the callback an empty caption without
    // storing it.
    EXPECT_EQ(rec.Take(), (std::vector<TCall>{{30, ""}}));
    EXPECT_EQ(h.Caption(), "loading");
}

TEST(ProgressHandler, SetProgressKeepCaption)
{
    TRecorder rec;
    TProgressHandler h(rec.Callback());
    h.SetProgress(10, "first");
    rec.Take();
    // An empty caption leaves the stored one alone, yet the callback still receives the empty
    // text.
    h.SetProgressKeepCaption(20, "");
    EXPECT_EQ(h.Caption(), "first");
    h.SetProgressKeepCaption(30, "second");
    EXPECT_EQ(h.Caption(), "second");
    // Not clamped.
    h.SetProgressKeepCaption(150, "");
    EXPECT_EQ(h.Position(), 150.0f);
    EXPECT_EQ(rec.Take(), (std::vector<TCall>{{20, ""}, {30, "second"}, {150, ""}}));
    // SetProgress always stores, even an empty caption.
    h.SetProgress(40, "");
    EXPECT_EQ(h.Caption(), "");
}

TEST(ProgressHandler, FinishOnFreshHandlerCallsTwiceWith100)
{
    TRecorder rec;
    TProgressHandler h(rec.Callback());
    rec.Take();
    h.Finish();
    // The first call comes from popping the initial interval, the second from Finish itself.
    EXPECT_EQ(rec.Take(), (std::vector<TCall>{{100, ""}, {100, ""}}));
    EXPECT_EQ(h.IntervalCount(), 0u);
    // Popping an empty stack does nothing at all.
    h.PopInterval();
    EXPECT_TRUE(rec.Take().empty());
    EXPECT_EQ(h.Position(), 100.0f);
}

TEST(ProgressHandler, ResetThenUsableOverWholeRange)
{
    TRecorder rec;
    TProgressHandler h(rec.Callback());
    h.PushInterval(50);
    h.SetProgress(50, "c");
    rec.Take();
    h.Reset();
    // The position was 25, half of [0, 50]. Reset first finishes: popping gives 50 and then 100,
    // and Finish adds its own 100. Only then does it go back to 0, with a single blank as the
    // caption.
    EXPECT_EQ(rec.Take(), (std::vector<TCall>{{50, ""}, {100, ""}, {100, ""}, {0, " "}}));
    EXPECT_EQ(h.Position(), 0.0f);
    EXPECT_EQ(h.Caption(), " ");
    // Reset doesn't put the initial interval back, unlike construction. Percentages then count
    // directly as positions, as the next call shows.
    EXPECT_EQ(h.IntervalCount(), 0u);
    h.SetProgress(50, "");
    EXPECT_EQ(rec.Take(), (std::vector<TCall>{{50, ""}}));
    // With an empty stack the end of a pushed interval is the value itself.
    h.PushInterval(70);
    EXPECT_EQ(h.CurrentInterval()->Start, 50.0f);
    EXPECT_EQ(h.CurrentInterval()->End, 70.0f);
}

TEST(ProgressHandler, ChainsIntoAnotherHandler)
{
    TRecorder rec;
    TProgressHandler outer(rec.Callback());
    outer.PushInterval(50);
    // The inner handler reports into the outer one's SetProgress, so the outer one must live
    // longer. Creating the inner one already sends a 0 through.
    TProgressHandler inner(std::bind_front(&TProgressHandler::SetProgress, &outer));
    inner.PushInterval(50);
    inner.SetProgress(100, "deep"); // inner 50 -> outer 25
    EXPECT_EQ(outer.GetPercent(), 25);
    ASSERT_FALSE(rec.Calls.empty());
    // Only the last call is compared, because creating either handler has left reports before it.
    EXPECT_EQ(rec.Calls.back(), (TCall{25, "deep"}));
}

TEST(ProgressHandler, WithoutCallbackEverythingRuns)
{
    TProgressHandler h;
    h.PushInterval(40);
    h.SetProgress(50, "a");
    h.SetProgressKeepCaption(70, "");
    h.PopInterval();
    // The pop moved the position to the end of [0, 40], although no callback was there to hear of
    // it.
    EXPECT_EQ(h.Position(), 40.0f);
    h.Finish();
    EXPECT_EQ(h.Position(), 100.0f);
    h.Reset();
    EXPECT_EQ(h.Position(), 0.0f);
    EXPECT_EQ(h.Caption(), " ");
}
