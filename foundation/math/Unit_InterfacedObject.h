#pragma once
// Interface support without reference counting, for objects whose owner
// frees them explicitly (modules hand out interfaces to themselves while the
// module handler owns them). Interface references never free the object.

#include <cstdint>

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};
};

bool operator==(const TGUID& A, const TGUID& B);

constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The basic unknown interface, {00000000-0000-0000-C000-000000000046}.
class IUnknown {
public:
    static constexpr TGUID IID{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // S_OK with Obj set to the requested interface of the object, or
    // E_NOINTERFACE with Obj nullptr.
    virtual int32_t QueryInterface(const TGUID& AIID, void*& Obj) = 0;
    virtual int32_t _AddRef() = 0;
    virtual int32_t _Release() = 0;

protected:
    // Interfaces never delete the object behind them.
    ~IUnknown() = default;
};

class TInterfacedObjectNoRefCount : public IUnknown {
public:
    virtual ~TInterfacedObjectNoRefCount() = default;

    // Answers IUnknown; a subclass that implements more interfaces answers
    // their ids first and passes every other id on to this.
    int32_t QueryInterface(const TGUID& AIID, void*& Obj) override;
    // Nothing is counted: both answer 0 and the object lives until its
    // owner frees it.
    int32_t _AddRef() override { return 0; }
    int32_t _Release() override { return 0; }
};
