#include "foundation/containers/Unit_FloatPointText.h"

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

} // namespace

float StrToFloatPoint(std::string_view Text)
{
    return static_cast<float>(StrToFloat(WithPoint(Text)));
}

float StrToFloatPointDef(std::string_view Text, float Default)
{
    double Value = 0;
    if (!TryStrToFloat(WithPoint(Text), Value))
        return Default;
    return static_cast<float>(Value);
}
