#include "foundation/containers/Unit_StringKeyMapRBTree.h"

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string.h>

#include "foundation/containers/Unit_Format.h"

// The user's collation, selected from the environment once; "C" when the
// environment names a locale that is not installed. Kept for the whole run.
static locale_t CollationLocale()
{
    static const locale_t Locale = [] {
        locale_t L = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (L == static_cast<locale_t>(nullptr))
            L = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
        return L;
    }();
    return Locale;
}

// The C collation stops at a NUL, so NULs are collated as blanks.
static const char* Collatable(const std::string& S, std::string& Copy)
{
    if (std::memchr(S.data(), '\0', S.size()) == nullptr)
        return S.c_str();
    Copy = S;
    for (char& c : Copy)
        if (c == '\0')
            c = ' ';
    return Copy.c_str();
}

static int32_t Sign(int V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

static int32_t Collate(const std::string& A, const std::string& B)
{
    std::string CopyA;
    std::string CopyB;
    const char* a = Collatable(A, CopyA);
    const char* b = Collatable(B, CopyB);
    const int32_t R = Sign(strcoll_l(a, b, CollationLocale()));
    if (R != 0)
        return R;
    return Sign(std::strcmp(a, b));
}

int32_t CompareStringKeys(const std::string& A, const std::string& B) { return Collate(A, B); }

int32_t CompareStringKeysIgnoreCase(const std::string& A, const std::string& B)
{
    return Collate(UpperCaseASCII(A), UpperCaseASCII(B));
}
