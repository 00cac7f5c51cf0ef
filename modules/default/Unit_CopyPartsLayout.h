#pragma once
// What the placement dialogs (rotate, move, scale, duplicate) compute from
// what the user typed, kept apart from the widgets so that the rules can be
// checked without a window: how typed numbers are read, which keys an edit
// takes, how the duplicate dialog spreads a total count over the rows of
// its grid and how large the grid of copies becomes.
//
// Lengths are millimetres throughout; Divisor is the display length divisor
// (LengthUnitFactor: 1 for millimetres, 25.4 for inches). A shown length is
// millimetres / Divisor, a typed one times Divisor.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/math/Unit_VectorTypes.h"

// ---- common input rules ----

// The characters a numeric edit of these dialogs takes as typed: control
// characters (codes 1 to 31), ",", "-", "." and the digits. Every other
// character is dropped.
bool PlacementKeyPasses(char32_t Key);

// The text as a number, "," taken as a decimal point; Default when it is no
// number. A text that reads as an infinity or NaN ("1e40", "inf") counts as
// no number too: a non-finite factor or distance would ruin the parts'
// coordinates.
float ReadPlacementNumber(std::string_view Text, float Default);

// Text followed by ":", for the captions of labels that end in a colon. A
// text that ends in a colon already (several language texts carry it) is
// not given a second one.
std::string CaptionWithColon(const std::string& Text);

// ---- rotate ----

// The angle in degrees as typed; 0 for a text that is no number.
float ReadRotationAngle(std::string_view Text);

// 0 for the x axis, 1 for y, 2 for z (the axis when neither x nor y is
// checked).
uint8_t RotationAxisOf(bool XChecked, bool YChecked);

// ---- move ----

// The current-position label: "X: 10.00 mm/ Y: 5.00 mm/ Z: 0.00 mm" for the
// origin (10, 5, 0), millimetres and the English axis texts. Origin in
// millimetres, shown divided by Divisor with two decimals.
std::string OriginLabelText(const TVector3f& Origin, float Divisor, const std::string& UnitText,
                            const std::string& XText, const std::string& YText, const std::string& ZText);

// The edit texts that move the minimum corner to (0, 0, 0): each axis's
// -Origin / Divisor with two decimals.
std::array<std::string, 3> ToOriginTexts(const TVector3f& Origin, float Divisor);

// The translation in millimetres from the three edit texts (display unit,
// 0 for a text that is no number). With Absolute the texts are the target
// position of the minimum corner, so the current Origin is subtracted.
TVector3f ReadTranslation(const std::array<std::string, 3>& Texts, bool Absolute, const TVector3f& Origin,
                          float Divisor);

// ---- scale ----

// A scale factor as typed; 0 for a text that is no number. No range is
// imposed: 0 and negative factors are the user's business.
float ReadScaleFactor(std::string_view Text);
// Whether every factor's magnitude is at least cMinScaleFactor (negative
// factors mirror and are fine; zero would make the placement singular).
inline constexpr float cMinScaleFactor = 1e-6f;
bool AreScaleFactorsUsable(const TVector3f& Factors);

// ---- duplicate ----

inline constexpr int32_t CopyPartsMinCount = 1;
inline constexpr int32_t CopyPartsMaxCount = 30000;

// Rows (cells) of the grid along x, y and z.
struct TCopyPartsRows {
    int32_t X = 1;
    int32_t Y = 1;
    int32_t Z = 1;

    int32_t& operator[](int Axis) { return Axis == 0 ? X : (Axis == 1 ? Y : Z); }
    const int32_t& operator[](int Axis) const { return Axis == 0 ? X : (Axis == 1 ? Y : Z); }
    // X · Y · Z, in 64 bits: three rows of up to 30000 do not fit in 32.
    int64_t Cells() const { return int64_t(X) * int64_t(Y) * int64_t(Z); }
};

// The axis boxes: the rows of a checked axis may be adjusted automatically.
struct TCopyPartsAxes {
    bool X = true;
    bool Y = true;
    bool Z = true;

    bool& operator[](int Axis) { return Axis == 0 ? X : (Axis == 1 ? Y : Z); }
    bool operator[](int Axis) const { return Axis == 0 ? X : (Axis == 1 ? Y : Z); }
    int32_t Count() const { return int32_t(X) + int32_t(Y) + int32_t(Z); }
};

// The axis boxes a duplicate dialog opens with: the stored states, z off
// whatever is stored when the machine takes no rows in z, and x on when
// arranging with none on (arranging needs one adjustable axis).
TCopyPartsAxes InitialCopyPartsAxes(bool StoredX, bool StoredY, bool StoredZ, bool NoZRows, bool ArrangeParts);

// The rows a duplicate dialog opens with for its total count of 2: one row
// on every axis, two on the first checked one in the order x, y, z (x when
// none is checked).
TCopyPartsRows InitialCopyPartsRows(const TCopyPartsAxes& Axes);

// Spreads TotalCount (taken as at least 1) over the rows of the checked
// axes so that the grid holds at least TotalCount cells. The unchecked axes
// keep their rows and divide the count first; among the checked ones z is
// settled first and x last, each earlier axis taking the floor of the
// remaining root and the last one the rows it needs (10 on three axes gives
// 3 × 2 × 2). Answers false, with the rows unchanged, when no axis is
// checked. The roots are the exact integer roots, so 64 on three axes is
// 4 × 4 × 4 and not thrown off by rounding of the floating-point power.
bool DistributeCount(int32_t TotalCount, const TCopyPartsAxes& Axes, TCopyPartsRows& Rows);

// After the user set the rows of Axis (already in Rows) with the total
// count fixed: the two other axes, in the order x → (y, z), y → (z, x),
// z → (x, y), each only when its box is checked, take rows until the grid
// holds TotalCount cells, or give up the rows the grid does not need. The
// rows stay within 1 to 30000.
void AdaptRowsToCount(int32_t Axis, int32_t TotalCount, const TCopyPartsAxes& Axes, TCopyPartsRows& Rows);

// With auto-adjust on, a change of the rows makes the total count the
// grid's number of cells, within the count's range 1 to 30000.
int32_t AutoAdjustedTotalCount(const TCopyPartsRows& Rows);

// The box of all parts when the copies fill the grid cell by cell (x
// fastest, then y, then z) up to TotalCount parts: PartsBox moved by whole
// steps of the parts' extent plus the gap along each axis. Cells beyond
// the TotalCount-th are not counted; that is the order in which the copies
// are placed.
TOutbox ComputeExpectedBox(const TOutbox& PartsBox, const TVector3f& Gaps, const TCopyPartsRows& Rows,
                           int32_t TotalCount);

// Whether the grid holds TotalCount parts.
bool GridHoldsCount(const TCopyPartsRows& Rows, int32_t TotalCount);

// The Duplicate button is enabled when auto-adjust is on or the grid holds
// the count.
bool DuplicateButtonEnabled(bool AutoAdjust, const TCopyPartsRows& Rows, int32_t TotalCount);

// Whether Duplicate closes the dialog: always without arrangement, with it
// only when the grid holds the count.
bool DuplicateAccepts(bool ArrangeParts, const TCopyPartsRows& Rows, int32_t TotalCount);

// Whether a click that left the axis boxes in Axes has to be undone:
// arranging needs at least one axis box checked.
bool AxisBoxMustStayChecked(bool ArrangeParts, const TCopyPartsAxes& Axes);

// The expected extent is shown as a warning when it is larger than the
// platform (an equal extent still fits).
bool ExtentExceedsPlatform(float ExtentMM, float PlatformMM);

// A gap as typed, in millimetres; the current gap stays for a text that is
// no number.
float ReadGap(std::string_view Text, float CurrentGapMM, float Divisor);

// A gap for its edit: millimetres / Divisor with three decimals.
std::string GapText(float GapMM, float Divisor);

// A length for a read-only display: millimetres / Divisor, "%.3f".
std::string LengthDisplayText(float LengthMM, float Divisor);

// ---- stored axis states ----

// The configuration group and keys that remember the axis boxes between
// uses of the duplicate dialog.
inline constexpr const char* CopyPartsSettingsGroup = "default";
inline constexpr const char* CopyPartsSettingX = "duplicate_in_x";
inline constexpr const char* CopyPartsSettingY = "duplicate_in_y";
inline constexpr const char* CopyPartsSettingZ = "duplicate_in_z";
const char* CopyPartsAxisSetting(int32_t Axis);

// Registers the three axis settings with the default "1" in the global
// configuration. Safe to call any number of times: a setting registered
// before keeps its value.
void RegisterCopyPartsSettings();
