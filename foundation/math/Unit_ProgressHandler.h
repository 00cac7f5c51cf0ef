#pragma once
// Progress of nested work steps as one overall percentage. A caller opens a
// sub-interval of the current range for each step (PushInterval), the step
// reports 0..100 % of its own work (SetProgress), and the caller closes the
// sub-interval when the step is done (PopInterval). Every report is mapped
// into the overall range and handed to one callback, which may itself be
// another handler's SetProgress, so handlers chain.
//
// A handler belongs to the thread doing the work and calls its callback on
// that thread; it does not throttle.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_ProgressCallback.h"

class TProgressInterval {
public:
    TProgressInterval(float AStart, float AEnd) : Start(AStart), End(AEnd) {}

    float Start; // percent of the overall range
    float End;   // percent of the overall range
};

class TProgressHandler {
public:
    TProgressHandler();
    // Also reports the initial state (0, empty caption) when the callback is set.
    explicit TProgressHandler(TProgressCallback ACallback);
    ~TProgressHandler() = default;

    TProgressHandler(const TProgressHandler&) = delete;
    TProgressHandler& operator=(const TProgressHandler&) = delete;

    static std::unique_ptr<TProgressHandler> CreateWithCallback(TProgressCallback ACallback)
    {
        return std::make_unique<TProgressHandler>(std::move(ACallback));
    }

    // The position rounded to the nearest integer, halves to even.
    int32_t GetPercent() const;
    // Top of the interval stack; nullptr when the stack is empty.
    TProgressInterval* CurrentInterval() const;

    // Has the TProgressCallback signature. Clamps to 0..100 and always
    // stores the caption, even an empty one.
    void SetProgress(int32_t Percentage, const std::string& Caption);
    // No clamping; an empty caption keeps the stored one, and the callback
    // receives the caption argument as given.
    void SetProgressKeepCaption(int32_t Percentage, const std::string& Caption);
    // Opens a step from the current position to EndPercent of the current
    // interval (the end of the step, not its width).
    void PushInterval(float EndPercent);
    void PopInterval();
    // Pops every interval, then reports 100.
    void Finish();
    // Finish, then position 0 and caption " ".
    void Reset();

    float Position() const { return FPosition; }
    const std::string& Caption() const { return FCaption; }
    size_t IntervalCount() const { return FIntervalStack.size(); }

private:
    void MapIntoCurrent(int32_t Percentage);
    void Notify(int32_t Percentage, const std::string& Caption) const;

    TProgressCallback FCallback;
    float FPosition = 0.0f;
    std::string FCaption;
    std::vector<std::unique_ptr<TProgressInterval>> FIntervalStack;
};
