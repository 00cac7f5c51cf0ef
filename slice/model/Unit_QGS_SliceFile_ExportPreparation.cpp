/*
 * Merges the layers of placed member files into one slice per height, leaving out members whose
 * property is disabled. Members and properties are tied by key: an entry's SourceId is the key of
 * its property record. A layer can be read through LoadLayer, which looks at the flags on each
 * call, or through a layer source for another thread, which fixes heights and members when it is
 * opened. Both go through the same helper for lookup, placement and inversion, so they treat a
 * member alike. The rest keeps the property records, moves the members and proposes an output file
 * name.
 */
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "slice/model/Unit_QGS_SliceManager.h"

TQGS_SliceFile_ExportPreparation::TQGS_SliceFile_ExportPreparation(TStream* AStream, bool AOwnsStream,
                                                                   TProgressHandler* AProgress)
    : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress)
{
}

TQGS_SliceFile_ExportPreparation::TQGS_SliceFile_ExportPreparation(TStream* AStream, bool AOwnsStream, TDeferred)
    : TQGS_SliceFile_Grouped(AStream, AOwnsStream, nullptr, TDeferInit{})
{
}

std::unique_ptr<TQGS_SliceFile_ExportPreparation>
TQGS_SliceFile_ExportPreparation::CreateFromList(const TQGS_SliceFileList& AList)
{
    // Starts on an empty stream of its own; the members come from AList, so InitFromList must run
    // before the object is handed out.
    std::unique_ptr<TQGS_SliceFile_ExportPreparation> p(
        new TQGS_SliceFile_ExportPreparation(new TMemoryStream(), true, TDeferred{}));
    p->InitFromList(AList);
    return p;
}

TQGS_SliceFile_ExportPreparation::~TQGS_SliceFile_ExportPreparation()
{
    // The map holds bare pointers to records that FProperties owns, so it is emptied before they
    // are freed.
    FPropertyMap.Clear();
    FProperties.clear();
}

TQGS_SliceFile_ExportPreparationProperty* TQGS_SliceFile_ExportPreparation::GetProperty(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= GetPropertyCount()) {
        throw EListError("invalid array index");
    }
    return FProperties[static_cast<size_t>(AIndex)].get();
}

TQGS_SliceFile_ExportPreparationProperty* TQGS_SliceFile_ExportPreparation::GetPropertyByKey(int32_t AKey)
{
    // Finds or creates: an unknown key gets a new record, so even a mere query, as in LoadLayer,
    // can lengthen the property list. Records are held by pointer, so earlier results stay valid
    // when the vector grows.
    if (TObject* o = FPropertyMap.GetObject(AKey)) {
        return static_cast<TQGS_SliceFile_ExportPreparationProperty*>(o);
    }
    auto rec = std::make_unique<TQGS_SliceFile_ExportPreparationProperty>();
    rec->Key = AKey;
    TQGS_SliceFile_ExportPreparationProperty* r = rec.get();
    FProperties.push_back(std::move(rec));
    FPropertyMap.SetObject(AKey, r);
    return r;
}

void TQGS_SliceFile_ExportPreparation::EnableAllProperties()
{
    // Reaches only the records that exist now; one created later starts with its class's default.
    for (auto& p : FProperties)
        p->Enabled = true;
}

void TQGS_SliceFile_ExportPreparation::DisableAllProperties()
{
    for (auto& p : FProperties)
        p->Enabled = false;
}

void TQGS_SliceFile_ExportPreparation::SetProperty(int32_t AKey, const std::string& AName, const TOutbox& ABox,
                                                   float ALayerThickness)
{
    // Enabled is left alone, so refreshing a known key keeps the user's choice.
    TQGS_SliceFile_ExportPreparationProperty* p = GetPropertyByKey(AKey);
    p->Box = ABox;
    p->Name = AName;
    p->LayerThickness = ALayerThickness;
    p->Key = AKey;
}

void TQGS_SliceFile_ExportPreparation::TranslateMembers(const TVector3f& AVector)
{
    TQGS_SliceFileList& members = GetMembers();
    for (int32_t j = 0; j < members.GetCount(); ++j)
        members.GetEntry(j)->Position.AddOffset(AVector);
    // The combined heights depend on the members' z offsets and must be renewed after a move. The
    // members' own maps depend on the z scale only and stay valid.
    RebuildLayerMap();
    // The frames and the dialog read the box; after a move it must show
    // where the members now are.
    ComputeOutbox();
}

namespace {

// One member's layer at Z into ASlice, placed; an inverted member adds its
// contours reversed and no hatches. Load(file, index, slice, place) reads.
template <typename TLoad>
void AddMemberLayer(TQGS_SliceFileListEntry& AEntry, const TQGS_LayerMap& AMap, float AZ, TQGS_Slice& ASlice,
                    const TQGS_Position* APosition, TLoad&& ALoad)
{
    // The member's map knows nothing of its z offset, so that is taken off first: height 12.5 with
    // an offset of 10 is looked up at 2.5. A member without a layer there adds nothing.
    const int32_t li = AMap.FindLayer(AZ - AEntry.Position.ZOffset);
    if (li < 0 || li >= AMap.GetCount()) {
        return;
    }
    // Works on a copy, so that appending the caller's position does not change the entry.
    TQGS_Position place;
    place.Assign(AEntry.Position);
    if (APosition != nullptr) {
        place.Append(*APosition);
    }
    if (!AEntry.Invert) {
        ALoad(li, ASlice, place);
        return;
    }
    // Loaded into a slice of its own, because ASlice may already hold other members' contours,
    // which must not be reversed.
    TQGS_Slice temp;
    ALoad(li, temp, place);
    for (int32_t c = 0; c < temp.GetContourCount(); ++c) {
        const TQGS_SliceContour* src = temp.GetContour(c);
        PQGS_SliceContour dst = ASlice.AddContour();
        // Points 0, 1, 2 are added as 2, 1, 0, which turns the direction of the contour round.
        for (int32_t k = src->PointCount - 1; k >= 0; --k)
            ASlice.AddPointRecord(dst, *temp.GetContourPoint(src, k));
    }
}

// The enabled members taken when the source was opened, each through a
// source of its own; heights and maps are read only.
class TPreparationSource : public TQGS_SliceLayerSource {
public:
    // Entry and Map are borrowed from the file, Source is owned. The entry must not be removed nor
    // its map dropped while the source is in use.
    struct TMember {
        TQGS_SliceFileListEntry* Entry;
        const TQGS_LayerMap* Map;
        std::unique_ptr<TQGS_SliceLayerSource> Source;
    };
    TPreparationSource(std::vector<float> AHeights, std::vector<TMember> AMembers)
        : FHeights(std::move(AHeights)), FMembers(std::move(AMembers))
    {
    }
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, const TQGS_Position* APosition) override
    {
        if (AIndex < 0 || static_cast<size_t>(AIndex) >= FHeights.size()) {
            return;
        }
        const float z = FHeights[static_cast<size_t>(AIndex)];
        for (TMember& m : FMembers) {
            AddMemberLayer(*m.Entry, *m.Map, z, ASlice, APosition,
                           [&](int32_t I, TQGS_Slice& S, const TQGS_Position& P) { m.Source->LoadLayer(I, S, &P); });
        }
    }

private:
    const std::vector<float> FHeights;
    std::vector<TMember> FMembers;
};

} // namespace

void TQGS_SliceFile_ExportPreparation::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo,
                                                 const TQGS_Position* APosition, TQGS_CalculationState* AState)
{
    if (AIndex < 0 || AIndex >= GetLayerCount()) {
        return;
    }
    const float z = GetLayerZ(AIndex);
    TQGS_SliceFileList& members = GetMembers();
    for (int32_t j = 0; j < members.GetCount(); ++j) {
        TQGS_SliceFileListEntry* e = members.GetEntry(j);
        // Entries with the same SourceId share one property and are switched together.
        if (!GetPropertyByKey(e->SourceId)->Enabled) {
            continue;
        }
        TQGS_SliceFile* file = e->GetManagerEntry()->GetSliceFile();
        AddMemberLayer(*e, e->GetLayerMap(), z, ASlice, APosition,
                       [&](int32_t I, TQGS_Slice& S, const TQGS_Position& P) {
                           file->LoadLayer(I, S, ACollectInfo, &P, AState);
                       });
    }
}

std::unique_ptr<TQGS_SliceLayerSource> TQGS_SliceFile_ExportPreparation::OpenLayerSource()
{
    // The heights are copied so that the source need not call the file from its thread; the max
    // keeps a negative count from becoming a huge size.
    std::vector<float> heights(static_cast<size_t>(std::max(GetLayerCount(), 0)));
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = GetLayerZ(static_cast<int32_t>(i));
    std::vector<TPreparationSource::TMember> sources;
    TQGS_SliceFileList& members = GetMembers();
    for (int32_t j = 0; j < members.GetCount(); ++j) {
        TQGS_SliceFileListEntry* e = members.GetEntry(j);
        if (!GetPropertyByKey(e->SourceId)->Enabled) {
            continue;
        }
        std::unique_ptr<TQGS_SliceLayerSource> s = e->GetManagerEntry()->GetSliceFile()->OpenLayerSource();
        // One enabled member without a source makes the whole file answer nil, since a partial
        // source would silently lack that member's geometry. Disabled members are not asked.
        if (!s) {
            return nullptr;
        }
        // GetLayerMap builds a missing map here, at opening, so that the source later only reads
        // it.
        sources.push_back({e, &e->GetLayerMap(), std::move(s)});
    }
    return std::make_unique<TPreparationSource>(std::move(heights), std::move(sources));
}

std::string TQGS_SliceFile_ExportPreparation::SafeFileNamePart(const std::string& AName)
{
    std::string r = AName;
    for (char& c : r) {
        // Tested as unsigned because char may be signed: UTF-8 bytes from 0x80 up would otherwise
        // be negative, count as below 0x20 and be replaced. "Part 1/2" becomes "Part 1_2".
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) {
            c = '_';
        }
    }
    return r;
}

void TQGS_SliceFile_ExportPreparation::ProposeFileName(const std::string& AFolder, const std::string& AMemberName)
{
    std::string folder = AFolder;
    if (folder.empty()) {
        const char* home = std::getenv("HOME");
        folder = home != nullptr ? home : "";
    }
    // Trailing slashes go, but a lone "/" survives the loop and is emptied below, so the join
    // never doubles the slash: "/data//" and "Part" give "/data/Part", "/" gives "/Part".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/") {
        folder.clear();
    }
    // Only the member name is cleaned, as the folder's slashes must stay; no extension is added.
    FileName = folder + "/" + SafeFileNamePart(AMemberName);
}
