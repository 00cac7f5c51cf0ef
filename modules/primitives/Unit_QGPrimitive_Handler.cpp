/*
 * Holds what a primitive offers for editing: typed settings, the display rows that show them, and
 * the registry that finds primitives by name. An entity owns its settings and rows in vectors and
 * finds them through maps of raw pointers keyed by text. A setting must be registered before its
 * row is created, because the row looks it up by the shared key. Values change through each
 * setting's SetValue, also when they come from text, and LoadDefaults and SaveDefaults exchange
 * them with the configuration store in text form.
 */
#include "modules/primitives/Unit_QGPrimitive_Handler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PNGWrapper.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "modules/primitives/Unit_QGPrimitive_Icons.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_Resources.h"

// Always throws. CheckTriangleCount calls it with the entity's caption; the message names the
// count asked for and the limit.
void RaiseTooManyPrimitiveTriangles(const std::string& Caption, int64_t Count)
{
    throw Exception(FormatLanguageText(GetText("QGPRIMITIVE_MESSAGE_TOOMANYTRIANGLES"), Caption, IntToStr(Count),
                                       IntToStr(MaxPrimitiveTriangles)));
}

// ---- fonts ------------------------------------------------------------------

namespace {

// Together with 72 points to the inch this converts between font heights in pixels and sizes in
// points.
constexpr int32_t cPixelsPerInch = 96;

int32_t SizeFromHeight(int32_t Height)
{
    // A negative height is the character height in pixels; a positive one
    // the cell height, taken the same here.
    const int64_t H = Height < 0 ? -static_cast<int64_t>(Height) : Height;
    // Adding half the divisor rounds to the nearest point: height -16 gives (1152 + 48) / 96 = 12.
    // The 64-bit H lets even the lowest 32-bit height be negated without overflow.
    return static_cast<int32_t>((H * 72 + cPixelsPerInch / 2) / cPixelsPerInch);
}

} // namespace

TQGPrimitive_FontDescription DefaultFontDescription()
{
    TQGPrimitive_FontDescription D;
    D.FaceName = "Sans Serif";
    D.CharSet = 1;
    D.Orientation = 0;
    // Corresponds to 12 points, the same size that the text conversions below fall back to.
    D.Height = -16;
    D.Pitch = 0;
    D.Quality = 0;
    D.Style = 0;
    return D;
}

// Takes over the whole description and derives the size from its height, so a size set earlier is
// lost. Callers that have a size of their own must call SetSize afterwards.
void TQGPrimitive_Font::SetDescription(const TQGPrimitive_FontDescription& ADescription)
{
    FDescription = ADescription;
    if (FDescription.FaceName.size() > 31)
        FDescription.FaceName.resize(31);
    FSize = SizeFromHeight(FDescription.Height);
}

void TQGPrimitive_Font::SetSize(int32_t ASize)
{
    // Sizes beyond any font keep the height arithmetic inside 32 bits.
    const int64_t S = std::clamp<int64_t>(ASize, -100000, 100000);
    FSize = static_cast<int32_t>(S);
    // The counterpart of SizeFromHeight, with half of 72 added for rounding: 12 points give (1152
    // + 36) / 72 = 16, stored as -16 because a negative height means character height. FSize keeps
    // the size asked for and is not recomputed from the rounded height.
    FDescription.Height = -static_cast<int32_t>((S * cPixelsPerInch + 36) / 72);
}

// Writes eight fields separated by bars: face, character set, orientation, height, pitch, quality,
// style letters, size. The default description with size 12 becomes "Sans Serif|1|0|-16|0|0||12".
// QGPrimitiveTextToFont reads the fields by position and uses the same style letters, so the two
// functions must change together or stored fonts are read differently.
std::string QGPrimitiveFontToText(int32_t Size, const TQGPrimitive_FontDescription& Description)
{
    std::string Styles;
    if (Description.Style & QGPrimitiveFontBold)
        Styles += "B";
    if (Description.Style & QGPrimitiveFontItalic)
        Styles += "I";
    if (Description.Style & QGPrimitiveFontUnderline)
        Styles += "S";
    if (Description.Style & QGPrimitiveFontStrikeOut)
        Styles += "U";
    // A size of zero or below is written as 12, so the text carries a usable size.
    return Format("%s|%d|%d|%d|%d|%d|%s|%d", Description.FaceName, Description.CharSet, Description.Orientation,
                  Description.Height, Description.Pitch, Description.Quality, Styles, Size > 0 ? Size : 12);
}

// Reads the text of QGPrimitiveFontToText without ever refusing it: it starts from the default
// description and replaces only what can be read. A numeric field that does not parse keeps its
// default.
void QGPrimitiveTextToFont(const std::string& Text, int32_t& Size, TQGPrimitive_FontDescription& Description)
{
    Description = DefaultFontDescription();
    Description.Style = 0;
    std::vector<std::string> Fields;
    size_t Start = 0;
    // Splits at each bar and keeps empty fields, since position decides the meaning. A bar at the
    // very end leaves Start equal to the length, for which substr returns an empty last field.
    for (;;) {
        const size_t Bar = Text.find('|', Start);
        if (Bar == std::string::npos) {
            Fields.push_back(Text.substr(Start));
            break;
        }
        Fields.push_back(Text.substr(Start, Bar - Start));
        Start = Bar + 1;
    }
    // Guarantees that the indexes 1 to 7 below exist even for a short text; fields after the
    // eighth are ignored. A text without bars, such as "Arial", sets just the face.
    while (Fields.size() < 8)
        Fields.push_back(" ");
    // The same limit of 31 bytes that SetDescription applies.
    Description.FaceName = Fields[0].substr(0, 31);
    int32_t V = 0;
    if (TryStrToInt(Fields[1], V))
        Description.CharSet = V;
    if (TryStrToInt(Fields[2], V))
        Description.Orientation = V;
    if (TryStrToInt(Fields[3], V))
        Description.Height = V;
    if (TryStrToInt(Fields[4], V))
        Description.Pitch = V;
    if (TryStrToInt(Fields[5], V))
        Description.Quality = V;
    // The letters may come in any order, and unknown ones are passed over.
    const std::string& S = Fields[6];
    if (S.find('B') != std::string::npos)
        Description.Style |= QGPrimitiveFontBold;
    if (S.find('I') != std::string::npos)
        Description.Style |= QGPrimitiveFontItalic;
    if (S.find('S') != std::string::npos)
        Description.Style |= QGPrimitiveFontUnderline;
    if (S.find('U') != std::string::npos)
        Description.Style |= QGPrimitiveFontStrikeOut;
    Size = TryStrToInt(Fields[7], V) ? V : 12;
}

// ---- integer setting ----------------------------------------------------------

TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer(TQGPrimitive_Entity* AEntity,
                                                                       const std::string& AKey, int32_t ADefault,
                                                                       int32_t AMinimum, int32_t AMaximum)
    : TQGPrimitive_EntitySetting(AEntity, AKey), Value(ADefault), Default(ADefault), Minimum(AMinimum),
      Maximum(AMaximum)
{
}

// Text that is no number sets the default, not the present value. The call goes through the
// virtual SetValue, so a derived setting such as the gear's teeth applies its coupling to loaded
// text as well.
void TQGPrimitive_EntitySetting_Integer::SetValueAsText(const std::string& Text)
{
    int32_t V = 0;
    SetValue(TryStrToInt(Text, V) ? V : Default);
}

// Here text that is no number leaves the default as it was, because the present default is
// assigned again.
void TQGPrimitive_EntitySetting_Integer::SetDefaultAsText(const std::string& Text)
{
    int32_t V = 0;
    SetDefault(TryStrToInt(Text, V) ? V : Default);
}

std::string TQGPrimitive_EntitySetting_Integer::GetValueAsText() { return IntToStr(Value); }
std::string TQGPrimitive_EntitySetting_Integer::GetDefaultAsText() { return IntToStr(Default); }

// Brings a value into the range of the setting: with 7 to 5000, 6 becomes 7 and 6000 becomes 5000.
// The maximum is tested first, so it decides for a value above it even if the minimum were higher.
int32_t TQGPrimitive_EntitySetting_Integer::Clamp(int32_t AValue)
{
    const int32_t Max = GetMaximum();
    if (AValue > Max)
        return Max;
    const int32_t Min = GetMinimum();
    if (AValue < Min)
        return Min;
    return AValue;
}

// A maximum below the present value is ignored, which keeps the value inside its range. Afterwards
// a default at or above the limit in force is replaced by the present value: with value 30 and
// default 40, a maximum of 35 is accepted and 30 is handed on as the new default.
void TQGPrimitive_EntitySetting_Integer::SetMaximum(int32_t AMaximum)
{
    if (Value <= AMaximum)
        Maximum = AMaximum;
    if (Default >= Maximum)
        SetDefault(Value);
}

// Mirrors SetMaximum: a minimum above the present value is ignored, and a default at or below the
// limit in force gives way to the present value.
void TQGPrimitive_EntitySetting_Integer::SetMinimum(int32_t AMinimum)
{
    if (Value >= AMinimum)
        Minimum = AMinimum;
    if (Default <= Minimum)
        SetDefault(Value);
}

// Creates the row under the setting's own key. The row's constructor searches the entity for that
// key, so the setting must be registered by then; a second row for the same key makes
// RegisterDisplayItem throw. The entity owns the row, and the returned pointer is only for setting
// it up.
TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Integer::CreateDisplayItem(const std::string& ParentKey,
                                                                                      const std::string& CaptionKey)
{
    return Entity->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EntityDisplayItem_Integer_Direct>(Entity, Key, ParentKey, CaptionKey));
}

// ---- float setting --------------------------------------------------------------

TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float(TQGPrimitive_Entity* AEntity,
                                                                   const std::string& AKey, float ADefault,
                                                                   float AMinimum, float AMaximum, int32_t ADecimals)
    : TQGPrimitive_EntitySetting(AEntity, AKey), Value(ADefault), Default(ADefault), Minimum(AMinimum),
      Maximum(AMaximum), Decimals(ADecimals), FormatText("%" + Format(".%df", ADecimals))
{
}

// Reads a decimal number with either comma or point, so "2,5" gives 2.5. Returns false for
// anything else and for numbers beyond the float range; callers then use their default.
bool TQGPrimitive_EntitySetting_Float::TextToSingle(const std::string& Text, float& Result)
{
    std::string T = Text;
    std::replace(T.begin(), T.end(), ',', '.');
    // Only plain decimal numbers: the number reader also knows "inf", "nan"
    // and hexadecimal floats, none of which a stored default may hold.
    for (const char C : T) {
        const bool Allowed = (C >= '0' && C <= '9') || C == '.' || C == '-' || C == '+' || C == 'e' || C == 'E' ||
                             C == ' ' || C == '\t';
        if (!Allowed)
            return false;
    }
    double D = 0;
    // The range is checked while the number is still a double, because converting a double outside
    // the float range is undefined. Result is not written when this test fails.
    if (!TryStrToFloat(T, D) || !std::isfinite(D) || std::fabs(D) > static_cast<double>(FLT_MAX))
        return false;
    Result = static_cast<float>(D);
    return std::isfinite(Result);
}

// As with integers, unreadable text sets the default, and the virtual SetValue lets derived
// settings such as the gear's module react.
void TQGPrimitive_EntitySetting_Float::SetValueAsText(const std::string& Text)
{
    float V = 0;
    SetValue(TextToSingle(Text, V) ? V : Default);
}

void TQGPrimitive_EntitySetting_Float::SetDefaultAsText(const std::string& Text)
{
    float V = 0;
    SetDefault(TextToSingle(Text, V) ? V : Default);
}

// FormatText is built once from the number of decimals, for example "%.3f" for 3. Since
// SaveDefaults stores this text, digits beyond that are rounded away on the way to the store:
// 17.25 is kept as "17.250", but 0.12345 as "0.123".
std::string TQGPrimitive_EntitySetting_Float::GetValueAsText() { return Format(FormatText, Value); }
std::string TQGPrimitive_EntitySetting_Float::GetDefaultAsText() { return Format(FormatText, Default); }

float TQGPrimitive_EntitySetting_Float::Clamp(float AValue)
{
    const float Max = GetMaximum();
    if (AValue > Max)
        return Max;
    const float Min = GetMinimum();
    // Every comparison with NaN is false, so without the explicit test a NaN would pass both
    // limits and be stored.
    if (AValue < Min || std::isnan(AValue))
        return Min;
    return AValue;
}

// Follows the rule of the integer setting: a limit below the present value is ignored, and a
// default at or above the limit in force is replaced by the present value. The gear's hole radius
// writes Maximum itself because it needs a limit that may fall below the value.
void TQGPrimitive_EntitySetting_Float::SetMaximum(float AMaximum)
{
    if (Value <= AMaximum)
        Maximum = AMaximum;
    if (Default >= Maximum)
        SetDefault(Value);
}

// The counterpart for the lower limit, with the same treatment of value and default.
void TQGPrimitive_EntitySetting_Float::SetMinimum(float AMinimum)
{
    if (Value >= AMinimum)
        Minimum = AMinimum;
    if (Default <= Minimum)
        SetDefault(Value);
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Float::CreateDisplayItem(const std::string& ParentKey,
                                                                                    const std::string& CaptionKey)
{
    TQGPrimitive_EntityDisplayItem* Item = Entity->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EntityDisplayItem_Float_Direct>(Entity, Key, ParentKey, CaptionKey, Decimals));
    // The options are read, changed and written back as a whole, because SetOptions replaces all
    // of them; starting from an empty structure would reset the others.
    TQGPrimitive_EntityDisplayItem_Settings O = Item->GetOptions();
    O.Decimals = Decimals;
    Item->SetOptions(O);
    return Item;
}

// ---- text setting ------------------------------------------------------------------

TQGPrimitive_EntitySetting_Text::TQGPrimitive_EntitySetting_Text(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                                 const std::string& ADefault, bool AAllowEmpty)
    : TQGPrimitive_EntitySetting(AEntity, AKey), Value(ADefault), Default(ADefault), AllowEmpty(AAllowEmpty)
{
    // Checked once for the default, since Value starts with it and would otherwise begin empty
    // where that is not allowed.
    if (ADefault.empty() && !AAllowEmpty)
        throw Exception(Format("primitive text setting (%s) no empty Value allowed", AKey));
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Text::CreateDisplayItem(const std::string& ParentKey,
                                                                                   const std::string& CaptionKey)
{
    return Entity->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EntityDisplayItem_Text_Direct>(Entity, Key, ParentKey, CaptionKey));
}

// ---- string-list setting -------------------------------------------------------------

TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList(TQGPrimitive_Entity* AEntity,
                                                                             const std::string& AKey,
                                                                             int32_t ADefaultIndex,
                                                                             const std::vector<std::string>& AItems)
    : TQGPrimitive_EntitySetting(AEntity, AKey), Items(AItems), ItemCount(static_cast<int32_t>(AItems.size())),
      Value(ADefaultIndex), DefaultIndex(ADefaultIndex)
{
}

// The text form is the index, not the item's text. As this is what SaveDefaults stores, reordering
// or inserting items changes what an already stored value selects.
std::string TQGPrimitive_EntitySetting_StringList::GetValueAsText() { return IntToStr(GetValue()); }
std::string TQGPrimitive_EntitySetting_StringList::GetDefaultAsText() { return IntToStr(GetDefault()); }

int32_t TQGPrimitive_EntitySetting_StringList::IndexOf(const std::string& Text)
{
    // Searches from the end, so of equal items the last one is found: in a, b, a the text "a"
    // gives 2. The result is -1 when nothing matches, which is also what an empty list gives.
    for (int32_t i = ItemCount - 1; i >= 0; --i)
        if (Items[static_cast<size_t>(i)] == Text)
            return i;
    return -1;
}

std::string TQGPrimitive_EntitySetting_StringList::GetItemText(int32_t Index)
{
    const int32_t I = ValidateIndex(Index);
    if (I < 0 || I >= ItemCount)
        return ""; // a default index outside the items
    return Items[static_cast<size_t>(I)];
}

// Text that reads as a number of 0 or more is taken as an index, even if an item has the same
// text: "3" means index 3. Everything else, negative numbers included, is searched among the
// items. The number is not compared with ItemCount here, so the caller has to deal with one that
// is too large.
int32_t TQGPrimitive_EntitySetting_StringList::TextToIndex(const std::string& Text)
{
    int32_t V = 0;
    if (TryStrToInt(Text, V) && V >= 0)
        return V;
    return IndexOf(Text);
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_StringList::CreateDisplayItem(const std::string& ParentKey,
                                                                                         const std::string& CaptionKey)
{
    return Entity->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EntityDisplayItem_StringList_Direct>(Entity, Key, ParentKey, CaptionKey));
}

// ---- font setting ------------------------------------------------------------------------

TQGPrimitive_EntitySetting_Font::TQGPrimitive_EntitySetting_Font(TQGPrimitive_Entity* AEntity,
                                                                 const std::string& AKey,
                                                                 const TQGPrimitive_FontDescription& ADefault)
    : TQGPrimitive_EntitySetting(AEntity, AKey), ValueFont(std::make_unique<TQGPrimitive_Font>(ADefault)),
      DefaultFont(std::make_unique<TQGPrimitive_Font>(ADefault))
{
}

void TQGPrimitive_EntitySetting_Font::SetValueAsText(const std::string& Text)
{
    int32_t Size = 12;
    TQGPrimitive_FontDescription D;
    TextToFont(Text, Size, D);
    // The order matters: SetDescription derives a size from the height field, then SetSize puts
    // the size field in its place and recomputes the height. If the two fields disagree the size
    // wins; height -16 with size 20 ends as height -27.
    ValueFont->SetDescription(D);
    ValueFont->SetSize(Size);
}

// Works as SetValueAsText does, on the separate default font, so the value's font stays as it is.
void TQGPrimitive_EntitySetting_Font::SetDefaultAsText(const std::string& Text)
{
    int32_t Size = 12;
    TQGPrimitive_FontDescription D;
    TextToFont(Text, Size, D);
    DefaultFont->SetDescription(D);
    DefaultFont->SetSize(Size);
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Font::CreateDisplayItem(const std::string& ParentKey,
                                                                                   const std::string& CaptionKey)
{
    return Entity->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EntityDisplayItem_Font_Direct>(Entity, Key, ParentKey, CaptionKey));
}

// ---- path and file settings -----------------------------------------------------------------

namespace {

// The overload with an error code reports false instead of throwing when the path cannot be
// examined. Path settings use this to turn down a value without an exception.
bool FolderExists(const std::string& S)
{
    std::error_code E;
    return !S.empty() && std::filesystem::is_directory(S, E);
}

// The same for files; a folder does not count, as only regular files pass.
bool FileExists(const std::string& S)
{
    std::error_code E;
    return !S.empty() && std::filesystem::is_regular_file(S, E);
}

} // namespace

TQGPrimitive_EntitySetting_Path::TQGPrimitive_EntitySetting_Path(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                                 const std::string& ADefault, bool AMustExist)
    : TQGPrimitive_EntitySetting(AEntity, AKey), Value(ADefault), Default(ADefault), MustExist(AMustExist)
{
    // With MustExist the default has to be an existing folder at construction. Value starts from
    // it, and ValidateValue relies on having such a value to fall back to.
    if (AMustExist) {
        if (ADefault.empty())
            throw Exception(Format("primitive path setting (%s) no empty value allowed", AKey));
        if (!FolderExists(ADefault))
            throw Exception(Format("primitive path setting (%s): path dosen`t exsit (%s)", AKey, ADefault));
    }
}

// Returns what is to be stored: the new path, or the present value if the folder must exist and
// does not. A refused path is therefore dropped without a message. The folder is looked for at
// this moment only.
std::string TQGPrimitive_EntitySetting_Path::ValidateValue(const std::string& S)
{
    return MustExist && !FolderExists(S) ? Value : S;
}

// The same choice for the default, falling back to the present default rather than to the value.
std::string TQGPrimitive_EntitySetting_Path::ValidateDefault(const std::string& S)
{
    return MustExist && !FolderExists(S) ? Default : S;
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_Path::CreateDisplayItem(const std::string& ParentKey,
                                                                                   const std::string& CaptionKey)
{
    return Entity->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EntityDisplayItem_Path_Direct>(Entity, Key, ParentKey, CaptionKey));
}

// A filter is a row of name and pattern pairs joined by bars, so n pairs hold 2n - 1 bars and the
// number must be odd. "A|*.a|B|*.b" has 3 bars and gives 3 / 2 + 1 = 2. An even number, which
// includes none at all, returns false and leaves FilterCount untouched.
bool QGPrimitiveParseFilter(const std::string& Filter, int32_t& FilterCount)
{
    const auto Bars = std::count(Filter.begin(), Filter.end(), '|');
    if (Bars % 2 == 0)
        return false;
    FilterCount = static_cast<int32_t>(std::min<int64_t>(Bars / 2 + 1, INT32_MAX));
    return true;
}

TQGPrimitive_EntitySetting_File::TQGPrimitive_EntitySetting_File(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                                 const std::string& ADefault, bool AMustExist)
    : TQGPrimitive_EntitySetting(AEntity, AKey), Value(ADefault), Default(ADefault), MustExist(AMustExist)
{
    // The same demand as for paths, made before anything else is set up, so a constructed setting
    // that must exist starts with a real file.
    if (AMustExist) {
        if (ADefault.empty())
            throw Exception(Format("primitive file setting (%s) no empty value allowed", AKey));
        if (!FileExists(ADefault))
            throw Exception(Format("primitive file setting (%s): file dosen`t exsit (%s)", AKey, ADefault));
    }
    // The default filter comes from the language texts and passes through the same parser as any
    // other, which also sets FilterCount. FilterIndex starts at 0, a value that SetFilterIndex
    // does not accept later.
    SetFilter(::GetText("QGPRIMITIVE_DISPLAYITEM_DEFAULTFILEFILTER"));
    FilterIndex = 0;
    DialogOptions = AMustExist ? (QGPrimitiveDialogPathMustExist | QGPrimitiveDialogFileMustExist) : 0;
}

// A filter that does not parse is ignored, so Filter and FilterCount keep describing the same
// text.
void TQGPrimitive_EntitySetting_File::SetFilter(const std::string& AFilter)
{
    if (QGPrimitiveParseFilter(AFilter, FilterCount))
        Filter = AFilter;
}

// Follows the path setting: where the file must exist and does not, the present value is returned
// and so stays in force.
std::string TQGPrimitive_EntitySetting_File::ValidateValue(const std::string& S)
{
    return MustExist && !FileExists(S) ? Value : S;
}

std::string TQGPrimitive_EntitySetting_File::ValidateDefault(const std::string& S)
{
    return MustExist && !FileExists(S) ? Default : S;
}

// Filters are counted from 1; an index outside 1 to FilterCount changes nothing. Set the filter
// before the index, since the index is checked against the filter's count.
void TQGPrimitive_EntitySetting_File::SetFilterIndex(int32_t I)
{
    if (I >= 1 && I <= FilterCount)
        FilterIndex = I;
}

void TQGPrimitive_EntitySetting_File::SetDialogOptions(TQGPrimitive_DialogOptions Options)
{
    DialogOptions = Options;
    // The two flags for existing paths and files cannot be switched off on a setting that must
    // exist; they are added to whatever the caller passes.
    if (MustExist)
        DialogOptions |= QGPrimitiveDialogPathMustExist | QGPrimitiveDialogFileMustExist;
}

TQGPrimitive_EntityDisplayItem* TQGPrimitive_EntitySetting_File::CreateDisplayItem(const std::string& ParentKey,
                                                                                   const std::string& CaptionKey)
{
    return Entity->RegisterDisplayItem(
        std::make_unique<TQGPrimitive_EntityDisplayItem_File_Direct>(Entity, Key, ParentKey, CaptionKey));
}

// ---- display items -------------------------------------------------------------------------------

TQGPrimitive_EntityDisplayItem::TQGPrimitive_EntityDisplayItem(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                               const std::string& AParentKey,
                                                               const std::string& ACaptionKey, uint8_t AKind)
    : Entity(AEntity), Kind(AKind), CaptionKey(ACaptionKey), Key(AKey)
{
    SetParentKey(AParentKey);
    // A group only gathers other rows and has no value, so changing it never calls for a new mesh.
    // The other kinds keep the defaults of the options structure until their owner sets them.
    if (AKind == QGPrimitiveKindGroup) {
        Options.Enabled = true;
        Options.UpdatesMesh = false;
        Options.CaptionStyle = 1; // bold
        Options.Decimals = 0;
    }
}

int32_t TQGPrimitive_EntityDisplayItem::GetIconIndex(TModuleIconList& IconList)
{
    // OptionKey names the icon resource; a row without one has no icon, reported as -1.
    if (OptionKey.empty())
        return -1;
    return IconList.AddIconFromResource(OptionKey);
}

void TQGPrimitive_EntityDisplayItem::SetOptions(const TQGPrimitive_EntityDisplayItem_Settings& AOptions)
{
    Options.Visible = AOptions.Visible;
    Options.Enabled = AOptions.Enabled;
    Options.Expanded = AOptions.Expanded;
    Options.UpdatesMesh = AOptions.UpdatesMesh;
    Options.CaptionStyle = AOptions.CaptionStyle;
    Options.Decimals = AOptions.Decimals;
    // The unit goes through its setters, not a plain copy, so that a row which cannot carry a unit
    // does not get one. The kind must come before the text, because SetUnitText looks at the kind
    // just stored and drops the text if it does not fit.
    SetUnitKind(AOptions.UnitKind);
    SetUnitText(AOptions.UnitText);
}

// The parent must already be registered; otherwise the entity's caption takes its place without an
// error. Rows therefore have to be created from the parent down. The root row passes an empty key
// while no row exists yet and so takes the caption.
void TQGPrimitive_EntityDisplayItem::SetParentKey(const std::string& AKey)
{
    if (Entity->FindDisplayItem(AKey, false) != nullptr)
        ParentKey = AKey;
    else
        ParentKey = Entity->GetCaption();
}

void TQGPrimitive_EntityDisplayItem::SetUnitKind(uint8_t AKind)
{
    // Only integer and float rows keep the kind they are given; all others are set to 5, which
    // also clears their unit text.
    Options.UnitKind = (Kind == QGPrimitiveKindInteger || Kind == QGPrimitiveKindFloat) ? AKind : 5;
    // The unit text only means something with an own unit.
    if (Options.UnitKind != 3 && Options.UnitKind != 4)
        Options.UnitText.clear();
}

// Accepts a text only while the unit kind is 3 or 4 and clears it otherwise, so calling this
// before SetUnitKind can lose the text.
void TQGPrimitive_EntityDisplayItem::SetUnitText(const std::string& AKey)
{
    if (Options.UnitKind == 3 || Options.UnitKind == 4)
        Options.UnitText = AKey;
    else
        Options.UnitText.clear();
}

// The options hold a language key, which is turned into text when it is asked for.
std::string TQGPrimitive_EntityDisplayItem::GetUnitText() { return ::GetText(Options.UnitText); }

TQGPrimitive_EntityDisplayItem_Group::TQGPrimitive_EntityDisplayItem_Group(TQGPrimitive_Entity* AEntity,
                                                                           const std::string& AKey,
                                                                           const std::string& AParentKey,
                                                                           const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem(AEntity, AKey, AParentKey, ACaptionKey, QGPrimitiveKindGroup)
{
}

TQGPrimitive_EntityDisplayItem_Root::TQGPrimitive_EntityDisplayItem_Root(TQGPrimitive_Entity* AEntity,
                                                                         const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem_Group(AEntity, "entity", "", ACaptionKey)
{
    // The caption key doubles as the key under which the entity's own icon is put into the icon
    // list.
    OptionKey = ACaptionKey;
}

// Unlike other rows, the root takes its picture from the entity's small icon and not from a named
// resource. An entity without such an icon gives -1; otherwise the stream is decoded as PNG and
// the list returns the index.
int32_t TQGPrimitive_EntityDisplayItem_Root::GetIconIndex(TModuleIconList& IconList)
{
    std::unique_ptr<TStream> S = Entity->GetSmallIcon();
    if (!S)
        return -1;
    TPNGImage Image;
    Image.LoadFromStream(*S);
    return IconList.AddIconFromImage(OptionKey, Image);
}

TQGPrimitive_EntityDisplayItem_Integer::TQGPrimitive_EntityDisplayItem_Integer(TQGPrimitive_Entity* AEntity,
                                                                               const std::string& AKey,
                                                                               const std::string& AParentKey,
                                                                               const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem(AEntity, AKey, AParentKey, ACaptionKey, QGPrimitiveKindInteger)
{
}

std::string TQGPrimitive_EntityDisplayItem_Integer::GetValueText() { return IntToStr(GetValue()); }

TQGPrimitive_EntityDisplayItem_Text::TQGPrimitive_EntityDisplayItem_Text(TQGPrimitive_Entity* AEntity,
                                                                         const std::string& AKey,
                                                                         const std::string& AParentKey,
                                                                         const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem(AEntity, AKey, AParentKey, ACaptionKey, QGPrimitiveKindText)
{
}

TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float(TQGPrimitive_Entity* AEntity,
                                                                           const std::string& AKey,
                                                                           const std::string& AParentKey,
                                                                           const std::string& ACaptionKey,
                                                                           int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem(AEntity, AKey, AParentKey, ACaptionKey, QGPrimitiveKindFloat),
      FormatText("%" + Format(".%df", ADecimals))
{
    // This records the number for readers of the options. The text itself is formatted with
    // FormatText, which is fixed at construction, so changing Decimals through SetOptions later
    // does not alter GetValueText.
    Options.Decimals = ADecimals;
}

std::string TQGPrimitive_EntityDisplayItem_Float::GetValueText() { return Format(FormatText, GetValue()); }

TQGPrimitive_EntityDisplayItem_StringList::TQGPrimitive_EntityDisplayItem_StringList(TQGPrimitive_Entity* AEntity,
                                                                                     const std::string& AKey,
                                                                                     const std::string& AParentKey,
                                                                                     const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem(AEntity, AKey, AParentKey, ACaptionKey, QGPrimitiveKindStringList)
{
}

std::string TQGPrimitive_EntityDisplayItem_StringList::GetValueText() { return IntToStr(GetValue()); }

std::string TQGPrimitive_EntityDisplayItem_StringList::GetItemText(int32_t I)
{
    // Tested first because no index is valid in an empty list; for any other list the access
    // relies on ValidateIndex returning one that lies inside it.
    if (ItemCount < 1)
        return "";
    return Items[static_cast<size_t>(ValidateIndex(I))];
}

void TQGPrimitive_EntityDisplayItem_StringList::SetItems(const std::vector<std::string>& AItems)
{
    // An empty list is ignored and the former items stay, so a list that has been filled cannot
    // become empty through this call.
    if (AItems.empty())
        return;
    Items = AItems;
    ItemCount = static_cast<int32_t>(Items.size());
}

TQGPrimitive_EntityDisplayItem_Font::TQGPrimitive_EntityDisplayItem_Font(TQGPrimitive_Entity* AEntity,
                                                                         const std::string& AKey,
                                                                         const std::string& AParentKey,
                                                                         const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem(AEntity, AKey, AParentKey, ACaptionKey, QGPrimitiveKindFont)
{
}

std::string TQGPrimitive_EntityDisplayItem_Font::GetValueText()
{
    // A row without a font answers with an empty text, so callers need not test for the font
    // themselves.
    TQGPrimitive_Font* F = GetFont();
    return F != nullptr ? FontToText(F->GetSize(), F->GetDescription()) : std::string();
}

TQGPrimitive_EntityDisplayItem_Path::TQGPrimitive_EntityDisplayItem_Path(TQGPrimitive_Entity* AEntity,
                                                                         const std::string& AKey,
                                                                         const std::string& AParentKey,
                                                                         const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem(AEntity, AKey, AParentKey, ACaptionKey, QGPrimitiveKindPath)
{
}

TQGPrimitive_EntityDisplayItem_File::TQGPrimitive_EntityDisplayItem_File(TQGPrimitive_Entity* AEntity,
                                                                         const std::string& AKey,
                                                                         const std::string& AParentKey,
                                                                         const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem(AEntity, AKey, AParentKey, ACaptionKey, QGPrimitiveKindFile)
{
}

// A bound row binds only to a setting of its own class.
#define QG_BOUND_ROW(Class, Parent, Finder)                                                                           \
    Class::Class(TQGPrimitive_Entity* AEntity, const std::string& AKey, const std::string& AParentKey,                \
                 const std::string& ACaptionKey)                                                                      \
        : Parent(AEntity, AKey, AParentKey, ACaptionKey), Setting(AEntity->Finder(AKey, false))                       \
    {                                                                                                                 \
    }

// The search does not raise, so Setting is null if the key is not registered or belongs to another
// class. The pointer is borrowed from the entity, which is why UnregisterSetting removes the row
// together with its setting. The float row is written out separately because its constructor also
// takes the decimals.
QG_BOUND_ROW(TQGPrimitive_EntityDisplayItem_Integer_Direct, TQGPrimitive_EntityDisplayItem_Integer, FindIntegerSetting)
QG_BOUND_ROW(TQGPrimitive_EntityDisplayItem_Text_Direct, TQGPrimitive_EntityDisplayItem_Text, FindTextSetting)
QG_BOUND_ROW(TQGPrimitive_EntityDisplayItem_StringList_Direct, TQGPrimitive_EntityDisplayItem_StringList,
             FindStringListSetting)
QG_BOUND_ROW(TQGPrimitive_EntityDisplayItem_Font_Direct, TQGPrimitive_EntityDisplayItem_Font, FindFontSetting)
QG_BOUND_ROW(TQGPrimitive_EntityDisplayItem_Path_Direct, TQGPrimitive_EntityDisplayItem_Path, FindPathSetting)
QG_BOUND_ROW(TQGPrimitive_EntityDisplayItem_File_Direct, TQGPrimitive_EntityDisplayItem_File, FindFileSetting)
#undef QG_BOUND_ROW

TQGPrimitive_EntityDisplayItem_Float_Direct::TQGPrimitive_EntityDisplayItem_Float_Direct(
    TQGPrimitive_Entity* AEntity, const std::string& AKey, const std::string& AParentKey,
    const std::string& ACaptionKey, int32_t ADecimals)
    : TQGPrimitive_EntityDisplayItem_Float(AEntity, AKey, AParentKey, ACaptionKey, ADecimals),
      Setting(AEntity->FindFloatSetting(AKey, false))
{
}

TQGPrimitive_EntityDisplayItem_File_Single::TQGPrimitive_EntityDisplayItem_File_Single(
    TQGPrimitive_Entity* AEntity, const std::string& AKey, const std::string& AParentKey,
    const std::string& ACaptionKey)
    : TQGPrimitive_EntityDisplayItem_File(AEntity, AKey, AParentKey, ACaptionKey)
{
    // This row keeps a filter of its own instead of using one from a file setting, so it needs the
    // default filter here too.
    SetFilter(::GetText("QGPRIMITIVE_DISPLAYITEM_DEFAULTFILEFILTER"));
}

// Same rule as in the file setting: text that does not parse changes neither the filter nor its
// count.
void TQGPrimitive_EntityDisplayItem_File_Single::SetFilter(const std::string& AFilter)
{
    if (QGPrimitiveParseFilter(AFilter, FilterCount))
        Filter = AFilter;
}

void TQGPrimitive_EntityDisplayItem_File_Single::SetFilterIndex(int32_t I)
{
    // Counts from 1, like the file setting, and ignores an index outside the present filter.
    if (I >= 1 && I <= FilterCount)
        FilterIndex = I;
}

// ---- the primitive ----------------------------------------------------------------------------------

TQGPrimitive_Entity::TQGPrimitive_Entity(TQGPrimitive_Handler* AHandler, const std::string& AName,
                                         const std::string& ACaptionKey, const std::string& ADescriptionKey,
                                         int32_t AColor)
    : Name(AName), CaptionKey(ACaptionKey), DescriptionKey(ADescriptionKey), Handler(AHandler)
{
    // The root row comes first because its key "entity" is the parent of the rows below; without
    // it they would fall back to the caption as parent key.
    RegisterDisplayItem(std::make_unique<TQGPrimitive_EntityDisplayItem_Root>(this, ACaptionKey));

    // The caption serves as the first name. Empty text is not allowed for this setting, so an
    // entity whose caption is empty cannot be constructed.
    RegisterSetting(std::make_unique<TQGPrimitive_EntitySetting_Text>(this, "name", GetCaption(), false));
    if (TQGPrimitive_EntityDisplayItem* Row =
            FindSetting("name", true)->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_NAME")) {
        Row->SetOptionKey("option_text");
        Row->SetEnabled(true);
        // A new name leaves the geometry alone, so unlike the colour below it does not ask for a
        // new mesh.
        Row->SetUpdatesMesh(false);
    }

    // The maximum is 2^24 - 1, so a colour fits in 24 bits, and negative numbers are outside the
    // range.
    RegisterSetting(std::make_unique<TQGPrimitive_EntitySetting_Integer>(this, "color", AColor, 0, 16777215));
    if (TQGPrimitive_EntityDisplayItem* Row =
            FindSetting("color", true)->CreateDisplayItem("entity", "QGPRIMITIVE_DISPLAYITEM_COLOR")) {
        Row->SetOptionKey("option_palette");
        Row->SetEnabled(true);
        Row->SetUpdatesMesh(true);
    }
}

TQGPrimitive_Entity::~TQGPrimitive_Entity()
{
    // The vectors own the objects and this frees them; the maps merely hold pointers to them and
    // are emptied after their owners.
    Settings.clear();
    SettingMap.Clear();
    DisplayItems.clear();
    DisplayItemMap.Clear();
}

std::string TQGPrimitive_Entity::GetText(const std::string& AKey) { return ::GetText(AKey); }

std::unique_ptr<TStream> TQGPrimitive_Entity::OpenIconResource(const std::string& ResourceName)
{
    return TResourceLoader::GetResourceStream(ResourceName, "png");
}

void TQGPrimitive_Entity::RaiseSettingNotFound(const char* KindWord, const std::string& AKey)
{
    throw Exception(Format("primitive %s setting \"%s\" in primitive \"%s\" not found", KindWord, AKey, Name));
}

void TQGPrimitive_Entity::RaiseDisplayItemNotFound(const char* KindWord, const std::string& AKey)
{
    throw Exception(Format("primitive %s display-item \"%s\" in primitive \"%s\" not found", KindWord, AKey, Name));
}

// Shared by the typed finders. A setting of another class counts as not found: asking the gear for
// the float setting "teeth" with Raise set throws, although an integer setting of that key exists.
// With Raise false the result is null, and the caller must test for it.
template <typename T>
T* TQGPrimitive_Entity::FindTypedSetting(const std::string& AKey, bool Raise, const char* KindWord)
{
    void* P = nullptr;
    T* Found = nullptr;
    // The map stores void pointers, so each must be cast back to exactly the type it was stored
    // as, the setting base class; only then can dynamic_cast test for the wanted class.
    // RegisterSetting stores them as that type.
    if (SettingMap.TryGetValue(AKey, P))
        Found = dynamic_cast<T*>(static_cast<TQGPrimitive_EntitySetting*>(P));
    if (Found == nullptr && Raise)
        RaiseSettingNotFound(KindWord, AKey);
    return Found;
}

// The same search among the rows; RegisterDisplayItem stores them as pointers to the row base
// class, which the cast below depends on.
template <typename T>
T* TQGPrimitive_Entity::FindTypedDisplayItem(const std::string& AKey, bool Raise, const char* KindWord)
{
    void* P = nullptr;
    T* Found = nullptr;
    if (DisplayItemMap.TryGetValue(AKey, P))
        Found = dynamic_cast<T*>(static_cast<TQGPrimitive_EntityDisplayItem*>(P));
    if (Found == nullptr && Raise)
        RaiseDisplayItemNotFound(KindWord, AKey);
    return Found;
}

// Asking for the base class accepts a setting of any kind, so the kind word in the message stays
// empty.
TQGPrimitive_EntitySetting* TQGPrimitive_Entity::FindSetting(const std::string& AKey, bool Raise)
{
    return FindTypedSetting<TQGPrimitive_EntitySetting>(AKey, Raise, "");
}
TQGPrimitive_EntitySetting_Integer* TQGPrimitive_Entity::FindIntegerSetting(const std::string& AKey, bool Raise)
{
    return FindTypedSetting<TQGPrimitive_EntitySetting_Integer>(AKey, Raise, "integer");
}
TQGPrimitive_EntitySetting_Float* TQGPrimitive_Entity::FindFloatSetting(const std::string& AKey, bool Raise)
{
    return FindTypedSetting<TQGPrimitive_EntitySetting_Float>(AKey, Raise, "float");
}
TQGPrimitive_EntitySetting_Font* TQGPrimitive_Entity::FindFontSetting(const std::string& AKey, bool Raise)
{
    return FindTypedSetting<TQGPrimitive_EntitySetting_Font>(AKey, Raise, "font");
}
TQGPrimitive_EntitySetting_Text* TQGPrimitive_Entity::FindTextSetting(const std::string& AKey, bool Raise)
{
    return FindTypedSetting<TQGPrimitive_EntitySetting_Text>(AKey, Raise, "text");
}
TQGPrimitive_EntitySetting_Path* TQGPrimitive_Entity::FindPathSetting(const std::string& AKey, bool Raise)
{
    return FindTypedSetting<TQGPrimitive_EntitySetting_Path>(AKey, Raise, "path");
}
TQGPrimitive_EntitySetting_StringList* TQGPrimitive_Entity::FindStringListSetting(const std::string& AKey, bool Raise)
{
    return FindTypedSetting<TQGPrimitive_EntitySetting_StringList>(AKey, Raise, "stringlist");
}
TQGPrimitive_EntitySetting_File* TQGPrimitive_Entity::FindFileSetting(const std::string& AKey, bool Raise)
{
    return FindTypedSetting<TQGPrimitive_EntitySetting_File>(AKey, Raise, "file");
}
TQGPrimitive_EntityDisplayItem* TQGPrimitive_Entity::FindDisplayItem(const std::string& AKey, bool Raise)
{
    return FindTypedDisplayItem<TQGPrimitive_EntityDisplayItem>(AKey, Raise, "");
}
TQGPrimitive_EntityDisplayItem_Integer* TQGPrimitive_Entity::FindIntegerDisplayItem(const std::string& AKey, bool Raise)
{
    return FindTypedDisplayItem<TQGPrimitive_EntityDisplayItem_Integer>(AKey, Raise, "integer");
}
TQGPrimitive_EntityDisplayItem_Float* TQGPrimitive_Entity::FindFloatDisplayItem(const std::string& AKey, bool Raise)
{
    return FindTypedDisplayItem<TQGPrimitive_EntityDisplayItem_Float>(AKey, Raise, "float");
}
TQGPrimitive_EntityDisplayItem_Font* TQGPrimitive_Entity::FindFontDisplayItem(const std::string& AKey, bool Raise)
{
    return FindTypedDisplayItem<TQGPrimitive_EntityDisplayItem_Font>(AKey, Raise, "font");
}
TQGPrimitive_EntityDisplayItem_Text* TQGPrimitive_Entity::FindTextDisplayItem(const std::string& AKey, bool Raise)
{
    return FindTypedDisplayItem<TQGPrimitive_EntityDisplayItem_Text>(AKey, Raise, "text");
}
TQGPrimitive_EntityDisplayItem_Path* TQGPrimitive_Entity::FindPathDisplayItem(const std::string& AKey, bool Raise)
{
    return FindTypedDisplayItem<TQGPrimitive_EntityDisplayItem_Path>(AKey, Raise, "path");
}
TQGPrimitive_EntityDisplayItem_StringList* TQGPrimitive_Entity::FindStringListDisplayItem(const std::string& AKey,
                                                                                         bool Raise)
{
    return FindTypedDisplayItem<TQGPrimitive_EntityDisplayItem_StringList>(AKey, Raise, "stringlist");
}
TQGPrimitive_EntityDisplayItem_File* TQGPrimitive_Entity::FindFileDisplayItem(const std::string& AKey, bool Raise)
{
    return FindTypedDisplayItem<TQGPrimitive_EntityDisplayItem_File>(AKey, Raise, "file");
}

// A primitive that does not override this leaves the mesh as it was given. Overrides may call it
// first, as the gear does.
void TQGPrimitive_Entity::BuildMesh(TQGM_VirtualMesh&) {}

// Takes ownership and enforces that a key is used once per entity. On a duplicate it throws and
// the new setting is destroyed with its unique_ptr. The order of registration is kept in Settings
// and decides the order in which LoadDefaults assigns values.
TQGPrimitive_EntitySetting* TQGPrimitive_Entity::RegisterSetting(std::unique_ptr<TQGPrimitive_EntitySetting> Setting)
{
    if (FindSetting(Setting->GetKey(), false) != nullptr)
        throw Exception(Format("primitive setting already registered: %s/%s", Name, Setting->GetKey()));
    // Taken before the move empties the unique_ptr. The pointer stays valid when the vector grows,
    // because only the unique_ptrs move and not the objects they own.
    TQGPrimitive_EntitySetting* S = Setting.get();
    Settings.push_back(std::move(Setting));
    SettingMap.SetValue(S->GetKey(), S);
    return S;
}

// Works like RegisterSetting, with a key space of its own: a row and its setting share one key
// without clashing, but two rows cannot.
TQGPrimitive_EntityDisplayItem* TQGPrimitive_Entity::RegisterDisplayItem(
    std::unique_ptr<TQGPrimitive_EntityDisplayItem> Item)
{
    if (FindDisplayItem(Item->GetKey(), false) != nullptr)
        throw Exception("display item registered twice: " + Item->GetKey());
    TQGPrimitive_EntityDisplayItem* D = Item.get();
    DisplayItems.push_back(std::move(Item));
    DisplayItemMap.SetValue(D->GetKey(), D);
    return D;
}

// Destroys the row, so pointers to it end here. Returns false if the key is unknown. Rows that
// named it as their parent are not touched and keep the old parent key.
bool TQGPrimitive_Entity::UnregisterDisplayItem(const std::string& AKey)
{
    TQGPrimitive_EntityDisplayItem* D = FindDisplayItem(AKey, false);
    if (D == nullptr)
        return false;
    DisplayItemMap.Remove(AKey);
    // The search cannot miss, as a row found through the map was also put into the vector when it
    // was registered.
    DisplayItems.erase(std::find_if(DisplayItems.begin(), DisplayItems.end(),
                                    [D](const std::unique_ptr<TQGPrimitive_EntityDisplayItem>& P) {
                                        return P.get() == D;
                                    }));
    return true;
}

// Removes a setting together with the row of the same key. The result tells whether a row was
// removed: it is false for an unknown key, but also for a setting that had no row and has now been
// removed.
bool TQGPrimitive_Entity::UnregisterSetting(const std::string& AKey)
{
    TQGPrimitive_EntitySetting* S = FindSetting(AKey, false);
    if (S == nullptr)
        return false;
    // The bound row goes first: it refers to the setting.
    const bool RowRemoved = UnregisterDisplayItem(AKey);
    SettingMap.Remove(AKey);
    Settings.erase(std::find_if(Settings.begin(), Settings.end(),
                                [S](const std::unique_ptr<TQGPrimitive_EntitySetting>& P) { return P.get() == S; }));
    return RowRemoved;
}

// With Raise false, a key that is missing or belongs to another class gives 0, which cannot be
// told from a stored 0. Callers that need the difference should pass true or use the finder. The
// float and text readers below follow the same pattern with 0 and an empty text.
int32_t TQGPrimitive_Entity::GetIntegerSetting(const std::string& AKey, bool Raise)
{
    auto* S = FindIntegerSetting(AKey, Raise);
    return S != nullptr ? S->GetValue() : 0;
}
float TQGPrimitive_Entity::GetFloatSetting(const std::string& AKey, bool Raise)
{
    auto* S = FindFloatSetting(AKey, Raise);
    return S != nullptr ? S->GetValue() : 0.0f;
}
std::string TQGPrimitive_Entity::GetTextSetting(const std::string& AKey, bool Raise)
{
    auto* S = FindTextSetting(AKey, Raise);
    return S != nullptr ? S->GetValue() : std::string();
}
std::string TQGPrimitive_Entity::GetPathSetting(const std::string& AKey, bool Raise)
{
    auto* S = FindPathSetting(AKey, Raise);
    return S != nullptr ? S->GetValue() : std::string();
}
std::string TQGPrimitive_Entity::GetFileSetting(const std::string& AKey, bool Raise)
{
    auto* S = FindFileSetting(AKey, Raise);
    return S != nullptr ? S->GetValue() : std::string();
}
// Returns null, not a default font, when the setting is missing and Raise is false, so the result
// has to be tested then.
TQGPrimitive_Font* TQGPrimitive_Entity::GetFontSetting(const std::string& AKey, bool Raise)
{
    auto* S = FindFontSetting(AKey, Raise);
    return S != nullptr ? S->GetValue() : nullptr;
}
// For a missing setting the fallback 0 is also the index of the first item.
int32_t TQGPrimitive_Entity::GetStringListSetting(const std::string& AKey, bool Raise)
{
    auto* S = FindStringListSetting(AKey, Raise);
    return S != nullptr ? S->GetValue() : 0;
}
// Assigns through the setting's virtual SetValue, so an override runs here too: setting "teeth" on
// a gear also moves its pitch diameter and may lower its hole. With Raise false an unknown key is
// passed over.
void TQGPrimitive_Entity::SetIntegerSetting(const std::string& AKey, int32_t Value, bool Raise)
{
    if (auto* S = FindIntegerSetting(AKey, Raise))
        S->SetValue(Value);
}
// The gear's coupled setters call this with Raise false, so a partner setting that is not
// registered is left out without an exception.
void TQGPrimitive_Entity::SetFloatSetting(const std::string& AKey, float Value, bool Raise)
{
    if (auto* S = FindFloatSetting(AKey, Raise))
        S->SetValue(Value);
}
void TQGPrimitive_Entity::SetTextSetting(const std::string& AKey, const std::string& Value, bool Raise)
{
    if (auto* S = FindTextSetting(AKey, Raise))
        S->SetValue(Value);
}
void TQGPrimitive_Entity::SetPathSetting(const std::string& AKey, const std::string& Value, bool Raise)
{
    if (auto* S = FindPathSetting(AKey, Raise))
        S->SetValue(Value);
}
void TQGPrimitive_Entity::SetFileSetting(const std::string& AKey, const std::string& Value, bool Raise)
{
    if (auto* S = FindFileSetting(AKey, Raise))
        S->SetValue(Value);
}
void TQGPrimitive_Entity::SetFontSetting(const std::string& AKey, const TQGPrimitive_Font* Font, bool Raise)
{
    if (auto* S = FindFontSetting(AKey, Raise))
        S->SetValue(Font);
}
void TQGPrimitive_Entity::SetStringListSetting(const std::string& AKey, int32_t Index, bool Raise)
{
    if (auto* S = FindStringListSetting(AKey, Raise))
        S->SetValue(Index);
}

// Replaces the present values with the stored ones. Without a configuration store nothing changes.
void TQGPrimitive_Entity::LoadDefaults()
{
    TConfigHandler* Store = GlobalConfigHandler();
    if (Store == nullptr)
        return;
    const std::string Group = GetSettingsGroup();
    // The default of each setting is made known before the group is loaded, and values are read
    // only after that, so all three steps have to keep this order.
    for (const auto& S : Settings)
        Store->RegisterSettingDefault(Group, S->GetKey(), S->GetDefaultAsText());
    Store->LoadSettingGroup(Group);
    // Assigned in order of registration, through the same setters as an edit. For a gear that
    // means module, teeth, pitch diameter and then hole radius, so the hole is measured against
    // the diameter already loaded.
    for (const auto& S : Settings)
        S->SetValueAsText(Store->GetStringSetting(Group, S->GetKey()));
}

// Stores the present values, not the defaults held by the settings, so that the next LoadDefaults
// brings them back. Without a store it does nothing.
void TQGPrimitive_Entity::SaveDefaults()
{
    TConfigHandler* Store = GlobalConfigHandler();
    if (Store == nullptr)
        return;
    const std::string Group = GetSettingsGroup();
    for (const auto& S : Settings)
        Store->SetStringSetting(Group, S->GetKey(), S->GetValueAsText(), true);
    // Written once for the group, after its last value has been handed over.
    Store->SaveSettingGroup(Group);
}

// Meant to be called before any nodes are made, so that an oversized request fails early. The
// 64-bit count lets callers multiply without overflow; a gear of 5000 teeth asks for 520000. A
// count equal to the limit is still accepted.
void TQGPrimitive_Entity::CheckTriangleCount(int64_t Count)
{
    if (Count > MaxPrimitiveTriangles)
        RaiseTooManyPrimitiveTriangles(GetCaption(), Count);
}

// ---- the registry -------------------------------------------------------------------------------------

TQGPrimitive_Handler::TQGPrimitive_Handler() { RegisterPrimitiveIcons(); }

TQGPrimitive_Handler::~TQGPrimitive_Handler()
{
    // Frees the primitives; the name map owns nothing and is emptied afterwards.
    Primitives.clear();
    NameMap.Clear();
}

// Takes ownership of the primitive. The name must be new to the registry, otherwise this throws
// and the passed primitive is destroyed. The returned pointer stays valid while the handler keeps
// the primitive.
TQGPrimitive_Entity* TQGPrimitive_Handler::RegisterPrimitive(std::unique_ptr<TQGPrimitive_Entity> Primitive)
{
    if (FindPrimitive(Primitive->GetName()) != nullptr)
        throw Exception("primitive already registered: " + Primitive->GetName());
    // Fetched before the move below, after which Primitive is empty.
    TQGPrimitive_Entity* P = Primitive.get();
    NameMap.SetValue(P->GetName(), P);
    Primitives.push_back(std::move(Primitive));
    return P;
}

// An unknown name gives null and no exception, which RegisterPrimitive uses for its duplicate
// test. The cast matches the entity pointer type that was stored there.
TQGPrimitive_Entity* TQGPrimitive_Handler::FindPrimitive(const std::string& Name)
{
    void* P = nullptr;
    return NameMap.TryGetValue(Name, P) ? static_cast<TQGPrimitive_Entity*>(P) : nullptr;
}
