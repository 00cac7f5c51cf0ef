#pragma once
// Numbers the user types: both "," and "." are taken as the decimal
// separator, whatever the locale, so "3,5" and "3.5" are the same value.
// There is no thousands separator: "1,000.5" is no number.

#include <string_view>

// Every "," becomes "." and the text is converted; a text that is not a
// number raises EConvertError ("\"<text>\" is not a valid floating point
// value", with the text after the replacement).
float StrToFloatPoint(std::string_view Text);
// The same, but Default for a text that is not a number; never raises.
float StrToFloatPointDef(std::string_view Text, float Default);
