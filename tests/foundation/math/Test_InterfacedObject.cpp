#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "foundation/math/Unit_InterfacedObject.h"
#include "foundation/math/Unit_InternalIDGenerator.h"

namespace {

// Drawn during static initialisation, before any test draws an id; nothing
// else in this program draws one that early.
const int32_t FirstIDOfRun = TInternalIDGenerator::NextID();
const int32_t SecondIDOfRun = TInternalIDGenerator::NextID();

class IGreeter : public IUnknown {
public:
    static constexpr TGUID IID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    virtual int Greet() = 0;
};

class TGreeter : public TInterfacedObjectNoRefCount, public IGreeter {
public:
    int32_t QueryInterface(const TGUID& AIID, void*& Obj) override
    {
        if (AIID == IGreeter::IID) {
            Obj = static_cast<IGreeter*>(this);
            return S_OK;
        }
        return TInterfacedObjectNoRefCount::QueryInterface(AIID, Obj);
    }
    int32_t _AddRef() override { return TInterfacedObjectNoRefCount::_AddRef(); }
    int32_t _Release() override { return TInterfacedObjectNoRefCount::_Release(); }
    int Greet() override { return 42; }
};

} // namespace

TEST(InternalIDGenerator, CountsFromOne)
{
    EXPECT_EQ(FirstIDOfRun, 1);
    EXPECT_EQ(SecondIDOfRun, 2);
    const int32_t a = TInternalIDGenerator::NextID();
    const int32_t b = TInternalIDGenerator::NextID();
    EXPECT_GT(a, SecondIDOfRun);
    EXPECT_EQ(b, a + 1);
}

TEST(InternalIDGenerator, NoIdTwiceAcrossThreads)
{
    constexpr int threads = 8;
    constexpr int perThread = 20000;
    std::vector<std::vector<int32_t>> got(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&got, t] {
            got[t].reserve(perThread);
            for (int i = 0; i < perThread; ++i) {
                got[t].push_back(TInternalIDGenerator::NextID());
            }
        });
    }
    for (auto& th : pool) {
        th.join();
    }
    std::vector<int32_t> all;
    for (auto& g : got) {
        all.insert(all.end(), g.begin(), g.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // Nothing lost either: the ids are one unbroken run.
    EXPECT_EQ(all.back() - all.front() + 1, threads * perThread);
}

TEST(InterfacedObject, QueryInterface)
{
    TInterfacedObjectNoRefCount plain;
    void* obj = &plain;
    EXPECT_EQ(plain.QueryInterface(IUnknown::IID, obj), S_OK);
    EXPECT_EQ(obj, static_cast<IUnknown*>(&plain));
    obj = &plain;
    EXPECT_EQ(static_cast<uint32_t>(plain.QueryInterface(IGreeter::IID, obj)), 0x80004002u);
    EXPECT_EQ(obj, nullptr);

    TGreeter g;
    IUnknown* unknown = static_cast<TInterfacedObjectNoRefCount*>(&g);
    obj = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IGreeter::IID, obj), S_OK);
    EXPECT_EQ(static_cast<IGreeter*>(obj)->Greet(), 42);
    ASSERT_EQ(unknown->QueryInterface(IUnknown::IID, obj), S_OK);
    EXPECT_NE(obj, nullptr);
    TGUID other = IGreeter::IID;
    other.D4[7] = 9;
    EXPECT_EQ(unknown->QueryInterface(other, obj), E_NOINTERFACE);
}

TEST(InterfacedObject, ReferenceCountingIsOff)
{
    auto* g = new TGreeter;
    IGreeter* i = g;
    for (int k = 0; k < 1000; ++k) {
        EXPECT_EQ(i->_AddRef(), 0);
    }
    for (int k = 0; k < 2000; ++k) {
        EXPECT_EQ(i->_Release(), 0);
    }
    EXPECT_EQ(i->Greet(), 42); // still alive (the sanitizer would see a freed object)
    delete g;
}
