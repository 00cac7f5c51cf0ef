#include "modules/default/Unit_CopyPartsLayout.h"

#include <algorithm>
#include <cmath>

#include "app/services/Unit_Config.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"

namespace {

int64_t CeilDiv(int64_t Value, int64_t Divisor)
{
    return (Value + Divisor - 1) / Divisor;
}

int32_t ClampRows(int64_t Rows)
{
    return static_cast<int32_t>(std::clamp<int64_t>(Rows, CopyPartsMinCount, CopyPartsMaxCount));
}

// Whether Base^Exponent <= Limit, without overflowing on the way (Base >= 1).
bool PowerAtMost(int64_t Base, int32_t Exponent, int64_t Limit)
{
    int64_t P = 1;
    for (int32_t i = 0; i < Exponent; ++i) {
        if (P > Limit / Base)
            return false;
        P *= Base;
    }
    return P <= Limit;
}

// The integer floor of Value^(1/Exponent) for Value >= 1, Exponent >= 1.
// The floating-point power only gives the starting guess: 64^(1/3) comes
// out just below 4 and would floor to 3.
int64_t FloorRoot(int64_t Value, int32_t Exponent)
{
    int64_t K = static_cast<int64_t>(std::floor(std::pow(static_cast<double>(Value), 1.0 / Exponent)));
    K = std::clamp<int64_t>(K, 1, Value);
    while (K > 1 && !PowerAtMost(K, Exponent, Value))
        --K;
    while (PowerAtMost(K + 1, Exponent, Value))
        ++K;
    return K;
}

int64_t CeilRoot(int64_t Value, int32_t Exponent)
{
    int64_t K = FloorRoot(Value, Exponent);
    // K^Exponent <= Value; it is the exact root unless K^Exponent <= Value - 1.
    bool Exact = Value == 1 || !PowerAtMost(K, Exponent, Value - 1);
    return Exact ? K : K + 1;
}

} // namespace

bool PlacementKeyPasses(char32_t Key)
{
    return (Key >= 1 && Key <= 31) || Key == U',' || Key == U'-' || Key == U'.' || (Key >= U'0' && Key <= U'9');
}

float ReadPlacementNumber(std::string_view Text, float Default)
{
    float Value = StrToFloatPointDef(Text, Default);
    return std::isfinite(Value) ? Value : Default;
}

std::string CaptionWithColon(const std::string& Text)
{
    static const std::string FullWidthColon = "\xEF\xBC\x9A";
    bool HasColon = (!Text.empty() && Text.back() == ':') ||
                    (Text.size() >= FullWidthColon.size() &&
                     Text.compare(Text.size() - FullWidthColon.size(), FullWidthColon.size(), FullWidthColon) == 0);
    return HasColon ? Text : Text + ":";
}

float ReadRotationAngle(std::string_view Text)
{
    return ReadPlacementNumber(Text, 0.0f);
}

uint8_t RotationAxisOf(bool XChecked, bool YChecked)
{
    if (XChecked)
        return 0;
    return YChecked ? 1 : 2;
}

std::string OriginLabelText(const TVector3f& Origin, float Divisor, const std::string& UnitText,
                            const std::string& XText, const std::string& YText, const std::string& ZText)
{
    // The numbers are formatted one by one rather than through a format
    // built from the language texts, so a "%" in a translation stays text.
    auto Axis = [&](const std::string& Name, float Value) {
        return Name + ": " + Format("%2f", Value / Divisor) + " " + UnitText;
    };
    return Axis(XText, Origin.x) + "/ " + Axis(YText, Origin.y) + "/ " + Axis(ZText, Origin.z);
}

std::array<std::string, 3> ToOriginTexts(const TVector3f& Origin, float Divisor)
{
    std::array<std::string, 3> Texts;
    for (int i = 0; i < 3; ++i)
        Texts[static_cast<size_t>(i)] = FloatToStrF(-Origin[i] / Divisor, ffFixed, 9, 2);
    return Texts;
}

TVector3f ReadTranslation(const std::array<std::string, 3>& Texts, bool Absolute, const TVector3f& Origin,
                          float Divisor)
{
    TVector3f T{};
    for (int i = 0; i < 3; ++i) {
        T[i] = ReadPlacementNumber(Texts[static_cast<size_t>(i)], 0.0f) * Divisor;
        if (Absolute)
            T[i] = T[i] - Origin[i];
    }
    return T;
}

float ReadScaleFactor(std::string_view Text)
{
    return ReadPlacementNumber(Text, 0.0f);
}

TCopyPartsAxes InitialCopyPartsAxes(bool StoredX, bool StoredY, bool StoredZ, bool NoZRows, bool ArrangeParts)
{
    TCopyPartsAxes Axes;
    Axes.X = StoredX;
    Axes.Y = StoredY;
    Axes.Z = NoZRows ? false : StoredZ;
    if (ArrangeParts && Axes.Count() == 0)
        Axes.X = true;
    return Axes;
}

TCopyPartsRows InitialCopyPartsRows(const TCopyPartsAxes& Axes)
{
    TCopyPartsRows Rows;
    if (Axes.X || Axes.Count() == 0)
        Rows.X = 2;
    else if (Axes.Y)
        Rows.Y = 2;
    else
        Rows.Z = 2;
    return Rows;
}

bool DistributeCount(int32_t TotalCount, const TCopyPartsAxes& Axes, TCopyPartsRows& Rows)
{
    int64_t C = std::max<int32_t>(TotalCount, 1);
    int32_t E = 0;
    for (int Axis = 0; Axis < 3; ++Axis) {
        if (Axes[Axis])
            ++E;
        else if (Rows[Axis] >= 1)
            C = CeilDiv(C, Rows[Axis]);
    }
    if (E == 0)
        return false;
    // z first, then y, each taking the floor of the remaining root while
    // another checked axis follows; the last checked axis takes the ceiling.
    for (int Axis = 2; Axis >= 0; --Axis) {
        if (!Axes[Axis])
            continue;
        int64_t R = E > 1 ? FloorRoot(C, E) : CeilRoot(C, E);
        Rows[Axis] = ClampRows(R);
        C = CeilDiv(C, Rows[Axis]);
        --E;
    }
    return true;
}

void AdaptRowsToCount(int32_t Axis, int32_t TotalCount, const TCopyPartsAxes& Axes, TCopyPartsRows& Rows)
{
    if (Axis < 0 || Axis > 2)
        return;
    const int64_t Total = std::max<int32_t>(TotalCount, 1);
    for (int i = 0; i < 3; ++i)
        Rows[i] = ClampRows(Rows[i]);
    const int Others[2] = {(Axis + 1) % 3, (Axis + 2) % 3};
    // Gaining rows one at a time until the grid holds the count, or giving
    // them up while one fewer would still hold it, both end at the smallest
    // row count that holds it: ⌈Total / (rows of the two other axes)⌉.
    auto Needed = [&](int A) {
        int64_t Rest = Rows.Cells() / Rows[A];
        return CeilDiv(Total, Rest);
    };
    if (Rows.Cells() < Total) {
        for (int A : Others)
            if (Axes[A] && Rows.Cells() < Total)
                Rows[A] = ClampRows(std::max<int64_t>(Rows[A], Needed(A)));
    } else {
        for (int A : Others)
            if (Axes[A])
                Rows[A] = ClampRows(std::min<int64_t>(Rows[A], Needed(A)));
    }
}

int32_t AutoAdjustedTotalCount(const TCopyPartsRows& Rows)
{
    return static_cast<int32_t>(std::clamp<int64_t>(Rows.Cells(), CopyPartsMinCount, CopyPartsMaxCount));
}

TOutbox ComputeExpectedBox(const TOutbox& PartsBox, const TVector3f& Gaps, const TCopyPartsRows& Rows,
                           int32_t TotalCount)
{
    TOutbox Box = PartsBox;
    const float Step[3] = {PartsBox.Max.x - PartsBox.Min.x + Gaps.x, PartsBox.Max.y - PartsBox.Min.y + Gaps.y,
                           PartsBox.Max.z - PartsBox.Min.z + Gaps.z};
    int64_t K = 0;
    const int64_t Total = TotalCount;
    // Only the cells that get a part are visited, so the loops end after at
    // most TotalCount cells however many rows the grid has.
    for (int32_t Z = 0; Z < Rows.Z && K < Total; ++Z)
        for (int32_t Y = 0; Y < Rows.Y && K < Total; ++Y)
            for (int32_t X = 0; X < Rows.X && K < Total; ++X) {
                if (K > 0) {
                    const int32_t Cell[3] = {X, Y, Z};
                    for (int i = 0; i < 3; ++i) {
                        float Shift = static_cast<float>(Cell[i]) * Step[i];
                        Box.Min[i] = std::min(Box.Min[i], PartsBox.Min[i] + Shift);
                        Box.Max[i] = std::max(Box.Max[i], PartsBox.Max[i] + Shift);
                    }
                }
                ++K;
            }
    return Box;
}

bool GridHoldsCount(const TCopyPartsRows& Rows, int32_t TotalCount)
{
    return Rows.Cells() >= TotalCount;
}

bool DuplicateButtonEnabled(bool AutoAdjust, const TCopyPartsRows& Rows, int32_t TotalCount)
{
    return AutoAdjust || GridHoldsCount(Rows, TotalCount);
}

bool DuplicateAccepts(bool ArrangeParts, const TCopyPartsRows& Rows, int32_t TotalCount)
{
    return !ArrangeParts || GridHoldsCount(Rows, TotalCount);
}

bool AxisBoxMustStayChecked(bool ArrangeParts, const TCopyPartsAxes& Axes)
{
    return ArrangeParts && Axes.Count() == 0;
}

bool ExtentExceedsPlatform(float ExtentMM, float PlatformMM)
{
    return ExtentMM > PlatformMM;
}

float ReadGap(std::string_view Text, float CurrentGapMM, float Divisor)
{
    // An unreadable text keeps the gap exactly, not its round trip through
    // the display unit.
    float Typed = ReadPlacementNumber(Text, NAN);
    if (std::isnan(Typed))
        return CurrentGapMM;
    return Typed * Divisor;
}

std::string GapText(float GapMM, float Divisor)
{
    return FloatToStrF(GapMM / Divisor, ffFixed, 9, 3);
}

std::string LengthDisplayText(float LengthMM, float Divisor)
{
    return Format("%.3f", LengthMM / Divisor);
}

const char* CopyPartsAxisSetting(int32_t Axis)
{
    switch (Axis) {
    case 0:
        return CopyPartsSettingX;
    case 1:
        return CopyPartsSettingY;
    default:
        return CopyPartsSettingZ;
    }
}

void RegisterCopyPartsSettings()
{
    TConfigHandler* Config = GlobalConfigHandler();
    if (Config == nullptr)
        return;
    for (int Axis = 0; Axis < 3; ++Axis)
        Config->RegisterSettingDefault(CopyPartsSettingsGroup, CopyPartsAxisSetting(Axis), "1");
}

bool AreScaleFactorsUsable(const TVector3f& Factors)
{
    return std::fabs(Factors.x) >= cMinScaleFactor && std::fabs(Factors.y) >= cMinScaleFactor &&
           std::fabs(Factors.z) >= cMinScaleFactor;
}
