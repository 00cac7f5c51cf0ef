/*
 * Registers the binding class during static initialization and, on construction, looks up each
 * listed entry point by its own spelling.
 */
#include "mesh/formats/Unit_Lib3DS.h"

TLib3DS::TLib3DS(const std::string& FileName) : TDynamicLibraryWrapper(FileName)
{
#define QV_LIB3DS_BIND(Name) Bind(Name, #Name);
    QV_LIB3DS_ENTRY_POINTS(QV_LIB3DS_BIND)
#undef QV_LIB3DS_BIND
}

int32_t TLib3DS::GetLibraryClassID() { return 7; }

namespace {

struct TRegistration {
    TRegistration() { RegisterDynamicLibraryClass<TLib3DS>(TLib3DS::LibraryFileName); }
} Registration;

} // namespace
