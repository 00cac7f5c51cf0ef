#include "foundation/containers/Unit_FloatPointText.h"

#include <cmath>
#include <limits>
#include <string>

#include "foundation/containers/Unit_Format.h"

namespace {

std::string WithPoint(std::string_view Text)
{
    std::string S(Text);
    for (char& c : S)
        if (c == ',')
            c = '.';
    return S;
}

// A value beyond the single range becomes an infinity, as with masked
// floating-point exceptions, without an out-of-range conversion.
float ToSingle(double Value)
{
    if (std::fabs(Value) > std::numeric_limits<float>::max() && std::isfinite(Value))
        return Value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(Value);
}

} // namespace

float StrToFloatPoint(std::string_view Text)
{
    return ToSingle(StrToFloat(WithPoint(Text)));
}

float StrToFloatPointDef(std::string_view Text, float Default)
{
    double Value = 0;
    if (!TryStrToFloat(WithPoint(Text), Value))
        return Default;
    return ToSingle(Value);
}
