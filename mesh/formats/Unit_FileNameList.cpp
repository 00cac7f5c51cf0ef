/*
 * Hands out names that are unique within one list, ignoring ASCII case. Names maps each
 * lower-cased name to the last number used for it, so repeats continue counting instead of
 * starting over.
 */
#include "mesh/formats/Unit_FileNameList.h"

#include "foundation/containers/Unit_Format.h"

TFileNameList::TFileNameList(const std::string& ANoName)
    : Names(std::make_unique<TStringMapRBTree>()), NoName(ANoName)
{
}

TFileNameList::~TFileNameList() = default;

std::string TFileNameList::CleanName(const std::string& Name)
{
    std::string R = Name;
    for (char& C : R)
        if (C == '/' || C == '\\')
            C = '_';
    return TrimASCII(R);
}

std::string TFileNameList::GetUniqueName(const std::string& Name)
{
    std::string Clean = CleanName(Name);
    if (Clean.empty())
        Clean = NoName;
    const std::string Key = LowerCaseASCII(Clean);
    std::string Value;
    int32_t N = 1;
    std::string Base, Ext;
    // With "a.stl" handed out once, N goes from 1 to 2 and the result is "a_2.stl"; the next
    // request gives "a_3.stl".
    if (Names->TryGetValue(Key, Value)) {
        if (!TryStrToInt(Value, N))
            N = 1;
        const size_t Dot = Clean.rfind('.');
        Ext = Dot == std::string::npos ? std::string() : Clean.substr(Dot);
        Base = Clean.substr(0, Clean.size() - Ext.size());
        std::string Ignored;
        do {
            ++N;
        } while (Names->TryGetValue(LowerCaseASCII(Base + "_" + IntToStr(N) + Ext), Ignored));
    }
    std::string Result = Clean;
    if (N > 1) {
        Result = Base + "_" + IntToStr(N) + Ext;
        // Without its own entry, a later request for "a_2.stl" itself would return a duplicate.
        Names->SetValue(LowerCaseASCII(Result), "1");
    }
    Names->SetValue(Key, IntToStr(N));
    return Result;
}
