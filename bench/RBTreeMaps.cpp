// Insert, find, delete and in-order walk of 1,000,000 integer keys in random
// order: the pooled integer map beside std::map on the same keys.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "foundation/containers/Unit_IntMapRBTree.h"

namespace {

// Keys are distinct, so a filled map holds exactly this many entries, and every timed pass touches
// each key once. Items depends on that.
constexpr int32_t KeyCount = 1000000;

// Distinct keys spread over the whole int32 range (an odd multiplier is a
// bijection modulo 2^32), in a random insertion order and, for the lookups
// and deletions, a second random order.
struct TKeys {
    // Both vectors hold the same set of keys, so every lookup hits and a full pass of deletions
    // empties the map.
    std::vector<int32_t> InsertOrder;
    std::vector<int32_t> LookupOrder;
    TKeys()
    {
        InsertOrder.resize(KeyCount);
        // The product is taken in uint32_t, where overflow wraps; in int32_t it would be
        // undefined. Key 1 becomes 2654435761 - 2^32 = -1640531535, and key 2 wraps to 1013904226.
        for (int32_t i = 0; i < KeyCount; ++i)
            InsertOrder[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u);
        // A fixed seed repeats the same orders from run to run with the same standard library. The
        // second shuffle continues the same generator, so the lookup order is independent of the
        // insertion order.
        std::mt19937 Rng(20240611);
        std::shuffle(InsertOrder.begin(), InsertOrder.end(), Rng);
        LookupOrder = InsertOrder;
        std::shuffle(LookupOrder.begin(), LookupOrder.end(), Rng);
    }
};

const TKeys& Keys()
{
    // Built once, on the first call, and then shared, so both maps get identical keys in identical
    // order.
    static const TKeys K;
    return K;
}

std::unique_ptr<TIntMapRBTree> FilledIntMap()
{
    // The value is the key with some bits flipped, so the walk can get the constant 0x5555 back
    // from each entry.
    auto Map = std::make_unique<TIntMapRBTree>();
    for (int32_t k : Keys().InsertOrder)
        Map->SetValue(k, k ^ 0x5555);
    return Map;
}

std::unique_ptr<std::map<int32_t, int32_t>> FilledStdMap()
{
    auto Map = std::make_unique<std::map<int32_t, int32_t>>();
    for (int32_t k : Keys().InsertOrder)
        Map->emplace(k, k ^ 0x5555);
    return Map;
}

// One iteration handles KeyCount keys, so the reported rate is per key and not per pass.
void Items(benchmark::State& State) { State.SetItemsProcessed(State.iterations() * KeyCount); }

void BM_Insert_TIntMap(benchmark::State& State)
{
    for (auto _ : State) {
        auto Map = FilledIntMap();
        benchmark::DoNotOptimize(Map->Count());
        // The map is freed while the clock is stopped. Left to the end of the scope, its
        // destruction would count as insertion time.
        State.PauseTiming();
        Map.reset();
        State.ResumeTiming();
    }
    Items(State);
}

void BM_Insert_StdMap(benchmark::State& State)
{
    for (auto _ : State) {
        auto Map = FilledStdMap();
        benchmark::DoNotOptimize(Map->size());
        State.PauseTiming();
        Map.reset();
        State.ResumeTiming();
    }
    Items(State);
}

void BM_Find_TIntMap(benchmark::State& State)
{
    // Filled before the loop and only read inside it, so one map serves all iterations and its
    // building is not timed.
    auto Map = FilledIntMap();
    for (auto _ : State) {
        // 64 bits are needed: a million values of up to 2^31 in size can reach about 2.1e15.
        int64_t Sum = 0;
        for (int32_t k : Keys().LookupOrder) {
            int32_t V = 0;
            if (Map->TryGetValue(k, V))
                Sum += V;
        }
        benchmark::DoNotOptimize(Sum);
    }
    Items(State);
}

void BM_Find_StdMap(benchmark::State& State)
{
    auto Map = FilledStdMap();
    for (auto _ : State) {
        int64_t Sum = 0;
        for (int32_t k : Keys().LookupOrder) {
            auto It = Map->find(k);
            if (It != Map->end())
                Sum += It->second;
        }
        benchmark::DoNotOptimize(Sum);
    }
    Items(State);
}

void BM_Delete_TIntMap(benchmark::State& State)
{
    for (auto _ : State) {
        // Deletion leaves the map empty, so each iteration needs a new one, filled with the clock
        // stopped.
        State.PauseTiming();
        auto Map = FilledIntMap();
        State.ResumeTiming();
        for (int32_t k : Keys().LookupOrder)
            Map->Remove(k);
        benchmark::DoNotOptimize(Map->Count());
        State.PauseTiming();
        Map.reset();
        State.ResumeTiming();
    }
    Items(State);
}

void BM_Delete_StdMap(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        auto Map = FilledStdMap();
        State.ResumeTiming();
        for (int32_t k : Keys().LookupOrder)
            Map->erase(k);
        benchmark::DoNotOptimize(Map->size());
        State.PauseTiming();
        Map.reset();
        State.ResumeTiming();
    }
    Items(State);
}

void BM_Walk_TIntMap(benchmark::State& State)
{
    auto Map = FilledIntMap();
    for (auto _ : State) {
        int64_t Sum = 0;
        TIntMapRBTree::PNode N = Map->First();
        // The count ends the walk, not a test of N, so N is not read again after the last
        // MoveNext.
        for (int32_t i = 0; i < Map->Count(); ++i) {
            Sum += N->Element.Key ^ N->Element.Value;
            Map->MoveNext(N);
        }
        benchmark::DoNotOptimize(Sum);
    }
    Items(State);
}

void BM_Walk_StdMap(benchmark::State& State)
{
    auto Map = FilledStdMap();
    for (auto _ : State) {
        int64_t Sum = 0;
        // Key ^ Value is 0x5555 = 21845 for each entry, so the sum is 21,845,000,000, too large
        // for int32_t.
        for (const auto& [Key, Value] : *Map)
            Sum += Key ^ Value;
        benchmark::DoNotOptimize(Sum);
    }
    Items(State);
}

} // namespace

BENCHMARK(BM_Insert_TIntMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_StdMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find_TIntMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Find_StdMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete_TIntMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete_StdMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_TIntMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_StdMap)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
