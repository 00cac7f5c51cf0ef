#include "slice/model/Unit_QGS_LayerMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_SliceFile.h"

int32_t TQGS_LayerMap::KeyOf(float Z)
{
    const float k = Z * 10000.0f;
    if (std::isnan(k)) {
        return std::numeric_limits<int32_t>::min();
    }
    // Heights from files may be anything; beyond the grid they saturate
    // instead of wrapping into keys of other heights.
    if (k >= 2147483647.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (k <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(PascalRound(k));
}

void TQGS_LayerMap::AddLayer(int32_t Index, float Z)
{
    const int32_t key = KeyOf(Z);
    // Ascending additions, the common case, stay sorted as they come.
    if (FSorted == FEntries.size()) {
        if (FEntries.empty() || FEntries.back().Key < key) {
            FEntries.push_back({key, Index});
            ++FSorted;
            return;
        }
        if (FEntries.back().Key == key) {
            FEntries.back().Value = Index;
            return;
        }
    }
    FEntries.push_back({key, Index});
}

void TQGS_LayerMap::Normalize() const
{
    const auto byKey = [](const TEntry& A, const TEntry& B) { return A.Key < B.Key; };
    auto tail = FEntries.begin() + static_cast<std::ptrdiff_t>(FSorted);
    // Stable, so among equal keys the last added comes last and wins.
    std::stable_sort(tail, FEntries.end(), byKey);
    std::vector<TEntry> added;
    added.reserve(static_cast<size_t>(FEntries.end() - tail));
    for (auto it = tail; it != FEntries.end(); ++it) {
        if (!added.empty() && added.back().Key == it->Key) {
            added.back().Value = it->Value;
        } else {
            added.push_back(*it);
        }
    }
    std::vector<TEntry> merged;
    merged.reserve(FSorted + added.size());
    size_t i = 0;
    size_t j = 0;
    while (i < FSorted || j < added.size()) {
        if (j == added.size() || (i < FSorted && FEntries[i].Key < added[j].Key)) {
            merged.push_back(FEntries[i++]);
        } else if (i == FSorted || added[j].Key < FEntries[i].Key) {
            merged.push_back(added[j++]);
        } else {
            // The same key: the later addition wins.
            merged.push_back(added[j++]);
            ++i;
        }
    }
    FEntries.swap(merged);
    FSorted = FEntries.size();
}

void TQGS_LayerMap::Clear()
{
    FEntries.clear();
    FSorted = 0;
}

int32_t TQGS_LayerMap::GetCount() const
{
    return static_cast<int32_t>(Entries().size());
}

float TQGS_LayerMap::GetZ(int32_t I) const
{
    const auto& e = Entries();
    if (I < 0 || static_cast<size_t>(I) >= e.size()) {
        return -1.0f;
    }
    return static_cast<float>(static_cast<long double>(e[static_cast<size_t>(I)].Key) / 10000.0L);
}

int32_t TQGS_LayerMap::GetSourceIndex(int32_t I) const
{
    const auto& e = Entries();
    if (I < 0 || static_cast<size_t>(I) >= e.size()) {
        return -1;
    }
    return e[static_cast<size_t>(I)].Value;
}

namespace {

// The first position whose key is not below K.
template <class E>
size_t LowerBound(const std::vector<E>& Entries, int64_t K)
{
    return static_cast<size_t>(
        std::lower_bound(Entries.begin(), Entries.end(), K, [](const E& A, int64_t V) { return A.Key < V; }) -
        Entries.begin());
}

} // namespace

int32_t TQGS_LayerMap::NearestPosition(float Z, int64_t K, size_t AtOrAbove) const
{
    const auto& e = FEntries;
    const int32_t n = static_cast<int32_t>(e.size());
    if (n == 0) {
        return -1;
    }
    const auto zOf = [&e](size_t I) { return static_cast<double>(static_cast<float>(static_cast<long double>(e[I].Key) / 10000.0L)); };
    if (static_cast<double>(Z) + 5e-5 < zOf(0) || Z > zOf(static_cast<size_t>(n - 1)) + 5e-5) {
        return -1;
    }
    // The walk from the first key steps on while another key follows and
    // the current one lies below K - 1: it stops at the first key from
    // position 1 on that reaches K - 1, or at the last. cur is that key,
    // prev the one before it; a map of one key has both at that key.
    int32_t s = 1;
    int64_t prev = e[0].Key;
    int64_t cur = e[0].Key;
    if (n >= 2) {
        size_t j = AtOrAbove;
        if (j > 0 && e[j - 1].Key == K - 1) {
            --j;
        }
        j = std::clamp<size_t>(j, 1, static_cast<size_t>(n - 1));
        s = static_cast<int32_t>(j);
        prev = e[j - 1].Key;
        cur = e[j].Key;
    }
    const double d = static_cast<double>(K - prev) / 10.0;
    int32_t r = std::fabs(static_cast<double>(cur - K)) > d ? s - 1 : s;
    if (r >= n) {
        r = n - 1;
    }
    return r;
}

int32_t TQGS_LayerMap::FindNearestLayer(float Z) const
{
    const auto& e = Entries();
    const int32_t k = KeyOf(Z);
    return NearestPosition(Z, k, LowerBound(e, k));
}

int32_t TQGS_LayerMap::FindLayer(float Z) const
{
    const auto& e = Entries();
    const int32_t k = KeyOf(Z);
    const size_t at = LowerBound(e, k);
    if (at < e.size() && e[at].Key == k) {
        return e[at].Value;
    }
    const int32_t p = NearestPosition(Z, k, at);
    return p < 0 ? -1 : e[static_cast<size_t>(p)].Value;
}

void TQGS_LayerMap::BuildFromSliceFile(TQGS_SliceFile& File, float ZScale)
{
    const int32_t count = File.GetLayerCount();
    if (std::fabs(static_cast<double>(ZScale) - 1.0) <= 5e-5) {
        for (int32_t i = 0; i < count; ++i) {
            AddLayer(i, File.GetLayerZ(i));
        }
        return;
    }
    if (count < 2) {
        return;
    }
    TQGS_LayerMap source;
    for (int32_t i = 0; i < count; ++i) {
        source.AddLayer(i, File.GetLayerZ(i));
    }
    float zmin = 0;
    float zmax = 0;
    File.GetZRange(zmin, zmax, 1.0f);
    const float s = ZScale;
    const float m = (zmin + zmax) / 2.0f;
    const float b = m - s * (m - zmin);
    float t = File.GetLayerThickness();
    if (t <= 1e-4) {
        t = File.GetLayerZ(1) - File.GetLayerZ(0);
    }
    // Layers at one height or heights that do not ascend leave no usable
    // thickness, and the layer count would divide by zero or be unbounded:
    // such a stack has no stretched form, as one of a single layer has none.
    if (!(t > 1e-4)) {
        return;
    }
    const double n = std::ceil(static_cast<double>(s) * (static_cast<double>(zmax) - zmin) / t);
    // The scale comes from outside (a slice position stored in a project):
    // an absurd one must not make the map allocate billions of layers.
    if (!std::isfinite(n) || n > static_cast<double>(MaxStretchedLayers) || n < -2147483648.0) {
        return;
    }
    const int32_t layers = static_cast<int32_t>(n);
    for (int32_t w = 0; w < layers; ++w) {
        const float a = static_cast<float>(w) * t;
        const float h = (b + a - m) / s + m;
        const int32_t i = source.FindLayer(h);
        if (i >= 0 && i < count) {
            AddLayer(i, zmin + a);
        }
    }
}

void TQGS_LayerMap::MergeShifted(const TQGS_LayerMap& Other, bool AddTopLayer, float Thickness, float Shift)
{
    if (&Other == this) {
        // Reading positions of a map while adding to it would see the
        // additions; merge a copy of what it held.
        const TQGS_LayerMap copy = Other;
        MergeShifted(copy, AddTopLayer, Thickness, Shift);
        return;
    }
    const int32_t n = Other.GetCount();
    if (n == 0) {
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        AddLayer(i, Shift + Other.GetZ(i));
    }
    if (AddTopLayer) {
        AddLayer(n, Thickness + (Shift + Other.GetZ(n - 1)));
    }
}
