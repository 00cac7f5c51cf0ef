/*
 * Turns the progress of nested steps into one overall percentage and reports it to a callback. The
 * top of the interval stack is the range into which a report of 0 to 100 is mapped, and FPosition
 * holds the overall result. PushInterval starts a range at that position and PopInterval moves the
 * position to the end of the range, so pushes and pops must pair up.
 */
#include "foundation/math/Unit_ProgressHandler.h"

#include <algorithm>

#include "foundation/containers/Unit_Format.h"

namespace {

// (e - s) * q / 100 + s: the product in extended precision, rounded to a
// float, then the sum rounded to a float.
float MapPercent(float s, float e, long double q)
{
    float d = static_cast<float>((static_cast<long double>(e) - s) * q / 100.0L);
    return static_cast<float>(static_cast<long double>(d) + s);
}

} // namespace

TProgressHandler::TProgressHandler()
{
    FIntervalStack.push_back(std::make_unique<TProgressInterval>(0.0f, 100.0f));
}

// Delegates first, so the base interval 0 to 100 exists before the first report.
TProgressHandler::TProgressHandler(TProgressCallback ACallback) : TProgressHandler()
{
    FCallback = std::move(ACallback);
    Notify(GetPercent(), FCaption);
}

int32_t TProgressHandler::GetPercent() const
{
    return static_cast<int32_t>(PascalRound(FPosition));
}

TProgressInterval* TProgressHandler::CurrentInterval() const
{
    return FIntervalStack.empty() ? nullptr : FIntervalStack.back().get();
}

void TProgressHandler::Notify(int32_t Percentage, const std::string& Caption) const
{
    if (FCallback) {
        FCallback(Percentage, Caption);
    }
}

void TProgressHandler::MapIntoCurrent(int32_t Percentage)
{
    float s = 0.0f;
    float e = 100.0f;
    // After Finish the stack is empty, and reports then map straight onto 0 to 100.
    if (const TProgressInterval* cur = CurrentInterval()) {
        s = cur->Start;
        e = cur->End;
    }
    FPosition = MapPercent(s, e, Percentage);
}

void TProgressHandler::SetProgress(int32_t Percentage, const std::string& Caption)
{
    Percentage = std::clamp(Percentage, 0, 100);
    FCaption = Caption;
    MapIntoCurrent(Percentage);
    Notify(GetPercent(), FCaption);
}

void TProgressHandler::SetProgressKeepCaption(int32_t Percentage, const std::string& Caption)
{
    if (!Caption.empty()) {
        FCaption = Caption;
    }
    MapIntoCurrent(Percentage);
    Notify(GetPercent(), Caption);
}

// At position 30 within 0 to 100, PushInterval(50) opens 30 to 50, and a following SetProgress(50)
// gives 40.
void TProgressHandler::PushInterval(float EndPercent)
{
    float start = FPosition;
    float end = EndPercent;
    if (const TProgressInterval* cur = CurrentInterval()) {
        end = MapPercent(cur->Start, cur->End, EndPercent);
    }
    // An end behind the current position would make progress run backwards; the step gets zero
    // width instead.
    if (end < start) {
        end = start;
    }
    FIntervalStack.push_back(std::make_unique<TProgressInterval>(start, end));
}

void TProgressHandler::PopInterval()
{
    if (FIntervalStack.empty()) {
        return;
    }
    FPosition = FIntervalStack.back()->End;
    FIntervalStack.pop_back();
    // The callback gets an empty caption here, while FCaption keeps its text.
    Notify(GetPercent(), std::string());
}

void TProgressHandler::Finish()
{
    // This pops the base interval as well, with one report per pop.
    while (!FIntervalStack.empty()) {
        PopInterval();
    }
    FPosition = 100.0f;
    Notify(100, std::string());
}

void TProgressHandler::Reset()
{
    Finish();
    FPosition = 0.0f;
    FCaption.assign(1, ' ');
    Notify(0, FCaption);
}
