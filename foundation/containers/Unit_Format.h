#pragma once
// Locale-free number text in the Pascal forms the file formats and messages
// use. Nothing here reads the C locale: the decimal separator is always "."
// and the thousands separator (for %n) a blank.
//
// %e defaults to 17 significant digits, so a double survives the round trip.
// Format understands %[index:][-][width][.precision]type with the types
// d u x e f g n m p s and %%, and the * forms of width and precision.
// Unlike printf it checks every argument against its placeholder and raises
// EConvertError on a mismatch instead of printing garbage.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/containers/Unit_Exception.h"

class TFormatArg {
public:
    enum class Kind { Int, UInt, Float, String, Pointer };

    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char>, int> = 0>
    TFormatArg(T v) : K(Kind::Int), I(v) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    TFormatArg(T v) : K(Kind::UInt), U(v) {}
    TFormatArg(bool v) : K(Kind::Int), I(v ? 1 : 0) {}
    TFormatArg(char c) : K(Kind::String), S(1, c) {}
    TFormatArg(float v) : K(Kind::Float), F(v) {}
    TFormatArg(double v) : K(Kind::Float), F(v) {}
    TFormatArg(long double v) : K(Kind::Float), F(static_cast<double>(v)) {}
    TFormatArg(const char* s) : K(Kind::String), S(s ? s : "") {}
    TFormatArg(std::string_view s) : K(Kind::String), S(s) {}
    TFormatArg(const std::string& s) : K(Kind::String), S(s) {}
    TFormatArg(const void* p) : K(Kind::Pointer), U(reinterpret_cast<uintptr_t>(p)) {}

    Kind K;
    int64_t I = 0;
    uint64_t U = 0;
    double F = 0.0;
    std::string S;
};

std::string FormatList(std::string_view Fmt, std::initializer_list<TFormatArg> Args);

// Like FormatList, but answers false instead of raising when a placeholder
// does not match its argument; Result is then left empty.
bool TryFormatList(std::string_view Fmt, std::initializer_list<TFormatArg> Args, std::string& Result);

template <typename... A>
std::string Format(std::string_view Fmt, const A&... Args)
{
    return FormatList(Fmt, {TFormatArg(Args)...});
}

template <typename... A>
bool TryFormat(std::string& Result, std::string_view Fmt, const A&... Args)
{
    return TryFormatList(Fmt, {TFormatArg(Args)...}, Result);
}

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// Pascal's FloatToStrF: ffGeneral gives the shortest form of at most
// Precision significant digits, in exponent form when the decimal exponent is
// below -5 or at least Precision ("1.5E-6", "1E15"); ffExponent gives
// Precision significant digits and an exponent of at least Digits digits
// ("1.0000000000000000E+000" for 17); ffFixed and ffNumber give Digits decimals,
// ffNumber with blank thousands separators.
std::string FloatToStrF(double Value, TFloatFormat Fmt, int32_t Precision, int32_t Digits);

// FloatToStrF(Value, ffGeneral, 15, 0).
std::string FloatToStr(double Value);

std::string IntToStr(int64_t Value);
std::string IntToHex(uint64_t Value, int32_t Digits);

// Pascal's Round: to the nearest integer, halves to the even neighbour.
int64_t PascalRound(double Value);

// Text to number with "." as the only decimal separator; surrounding blanks
// are ignored, anything else (a thousands blank, a comma) fails.
bool TryStrToFloat(std::string_view Text, double& Value);
bool TryStrToInt(std::string_view Text, int32_t& Value);
bool TryStrToInt64(std::string_view Text, int64_t& Value);
double StrToFloatDef(std::string_view Text, double Default);
int32_t StrToIntDef(std::string_view Text, int32_t Default);
// Raise EConvertError ("\"%s\" is not a valid floating point value" /
// "\"%s\" is an invalid integer") when the text does not convert.
double StrToFloat(std::string_view Text);
int32_t StrToInt(std::string_view Text);

// ASCII-only case mapping for identifier keys (event names, setting keys,
// language keys), which must never follow the user's locale.
std::string UpperCaseASCII(std::string_view S);
std::string LowerCaseASCII(std::string_view S);
std::string TrimASCII(std::string_view S);
