#include "foundation/containers/Unit_LanguageTextHook.h"

#include <utility>

namespace {

TLanguageTextFunction& InstalledFunction()
{
    // Never destroyed, so that a look-up late in the program's end still
    // finds a valid (possibly empty) function.
    static TLanguageTextFunction* F = new TLanguageTextFunction();
    return *F;
}

} // namespace

TLanguageTextFunction SetLanguageTextFunction(TLanguageTextFunction Function)
{
    TLanguageTextFunction Previous = std::move(InstalledFunction());
    InstalledFunction() = std::move(Function);
    return Previous;
}

std::string LookupLanguageText(const std::string& Key)
{
    const TLanguageTextFunction& F = InstalledFunction();
    if (F)
        return F(Key);
    return "%%%%" + Key;
}
