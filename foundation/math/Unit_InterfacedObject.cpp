/*
 * Compares ids field by field and answers interface queries: IUnknown yields the object itself,
 * any other id a null pointer and E_NOINTERFACE.
 */
#include "foundation/math/Unit_InterfacedObject.h"

#include <cstring>

bool operator==(const TGUID& A, const TGUID& B)
{
    return A.D1 == B.D1 && A.D2 == B.D2 && A.D3 == B.D3 && std::memcmp(A.D4, B.D4, sizeof A.D4) == 0;
}

int32_t TInterfacedObjectNoRefCount::QueryInterface(const TGUID& AIID, void*& Obj)
{
    if (AIID == IUnknown::IID) {
        Obj = static_cast<IUnknown*>(this);
        return S_OK;
    }
    Obj = nullptr;
    return E_NOINTERFACE;
}
