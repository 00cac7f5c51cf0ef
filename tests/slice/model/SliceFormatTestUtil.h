#pragma once
// Helpers of the format tests: exception texts, raw little-endian bytes,
// slices built from point lists, and the folder of real files.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/model/Unit_QGS_Slice.h"

namespace slicetest {

template <typename F>
std::string ErrorOf(F&& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

template <typename T>
void PutAt(TMemoryStream& S, int64_t Offset, T V)
{
    if (S.GetSize() < Offset + static_cast<int64_t>(sizeof(T))) {
        S.SetSize(Offset + static_cast<int64_t>(sizeof(T)));
    }
    std::memcpy(S.Memory() + Offset, &V, sizeof(T));
}

template <typename T>
T GetAt(const TMemoryStream& S, int64_t Offset)
{
    T v;
    std::memcpy(&v, S.Memory() + Offset, sizeof(T));
    return v;
}

inline PQGS_SliceContour AddPolyline(TQGS_Slice& S, std::initializer_list<std::pair<float, float>> Points)
{
    PQGS_SliceContour c = S.AddContour();
    for (auto [x, y] : Points)
        S.AddContourPoint(c, nullptr, x, y);
    return c;
}

inline std::vector<std::pair<float, float>> PointsOf(const TQGS_Slice& S, int32_t Contour)
{
    std::vector<std::pair<float, float>> r;
    const TQGS_SliceContour* c = S.GetContour(Contour);
    for (int32_t i = 0; i < c->PointCount; ++i)
        r.emplace_back(S.GetContourPoint(c, i)->x, S.GetContourPoint(c, i)->y);
    return r;
}

// ../shared/data/slices/cli beside the project; empty when the checkout has
// no shared data.
inline std::filesystem::path RealCLIFolder()
{
    std::filesystem::path p = std::filesystem::path(QV_SHARED_DATA_DIR) / "slices" / "cli";
    return std::filesystem::is_directory(p) ? p : std::filesystem::path();
}

// The English texts while a test runs, the previous language afterwards.
class TEnglishTexts {
public:
    TEnglishTexts() : FOld(GlobalStringResourceHandler()->Language)
    {
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
    }
    ~TEnglishTexts()
    {
        GlobalStringResourceHandler()->Language = FOld;
        try {
            GlobalStringResourceHandler()->LoadLanguage();
        } catch (...) {
            // no built-in text for the old language: the texts stay empty
        }
    }
    TEnglishTexts(const TEnglishTexts&) = delete;
    TEnglishTexts& operator=(const TEnglishTexts&) = delete;

private:
    std::string FOld;
};

// A private folder for files of one test, removed with the object.
class TTempFolder {
public:
    TTempFolder()
    {
        std::string t = (std::filesystem::temp_directory_path() / "qv_slicetest_XXXXXX").string();
        if (::mkdtemp(t.data()) != nullptr) {
            Path = t;
        }
    }
    ~TTempFolder()
    {
        std::error_code ec;
        if (!Path.empty()) std::filesystem::remove_all(Path, ec);
    }
    std::string File(const std::string& Name) const { return (Path / Name).string(); }
    std::filesystem::path Path;
};

} // namespace slicetest
