/*
 * Builds one layer stack from a list of placed member files and answers layer, height and box
 * queries from it. The member list comes from the stream's XML or from a caller's list; either way
 * the combined height map and then the box are derived from it and kept, so a later change to
 * members or positions shows only after RebuildLayerMap and ComputeOutbox run again. Loading a
 * layer goes the other way: the group's height is turned back into a layer index for each member,
 * whose file then does the work.
 */
#include "slice/model/Unit_QGS_SliceFile_Grouped.h"

#include <cmath>
#include <limits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceManager.h"

TQGS_SliceFile_Grouped::TQGS_SliceFile_Grouped(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress,
                                               TDeferInit)
    : TQGS_SliceFile(AStream, AOwnsStream, AProgress), FMembers(std::make_unique<TQGS_SliceFileList>()),
      FLayerMap(std::make_unique<TQGS_LayerMap>())
{
}

TQGS_SliceFile_Grouped::TQGS_SliceFile_Grouped(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, TDeferInit{})
{
    // InitFromStream calls the virtual LoadParameters, which inside this constructor resolves to
    // the empty version here. A derived file therefore needs the deferring constructor and must
    // call InitFromStream from its own.
    InitFromStream();
}

void TQGS_SliceFile_Grouped::InitFromStream()
{
    FStream->SetPosition(0);
    const int64_t size = FStream->GetSize();
    // The XML reader takes a 32-bit size, so a longer stream is refused before the cast could cut
    // its length.
    if (size > std::numeric_limits<int32_t>::max()) {
        throw Exception("xml parse error");
    }
    auto xml = TXMLFile::CreateFromStream(*FStream, static_cast<int32_t>(size), false);
    FMembers->LoadFromXML(*xml->Root, GlobalSliceManager());
    LoadParameters(*xml->Root);
    RebuildLayerMap();
    ComputeOutbox();
}

std::unique_ptr<TQGS_SliceFile_Grouped> TQGS_SliceFile_Grouped::CreateFromList(const TQGS_SliceFileList& AList)
{
    // The deferring constructor is protected, which rules out make_unique.
    std::unique_ptr<TQGS_SliceFile_Grouped> g(
        new TQGS_SliceFile_Grouped(new TMemoryStream(), true, nullptr, TDeferInit{}));
    g->InitFromList(AList);
    return g;
}

void TQGS_SliceFile_Grouped::InitFromList(const TQGS_SliceFileList& AList)
{
    FMembers = TQGS_SliceFileList::CreateCopy(AList);
    TXMLFile xml;
    FMembers->SaveToXML(*xml.Root);
    SaveParameters(*xml.Root);
    // Emptying the stream first keeps a shorter new text from leaving the old tail behind, which
    // reopening would parse too.
    FStream->SetSize(0);
    xml.SaveToStream(*FStream, false);
    FStream->SetPosition(0);
    RebuildLayerMap();
    ComputeOutbox();
}

float TQGS_SliceFile_Grouped::GetLayerThickness()
{
    float result = 0.0f;
    bool found = false;
    for (int32_t j = 0; j < FMembers->GetCount(); ++j) {
        const float t = FMembers->GetEntry(j)->GetManagerEntry()->GetSliceFile()->GetLayerThickness();
        // Written as a negation so that a NaN thickness is skipped as well.
        if (!(t > 1e-4f)) {
            continue;
        }
        // After 0.05, a member of 0.03 replaces the result (0.05 > 0.03005), while 0.04998 does
        // not (0.05 < 0.05003).
        if (!found || result > t + 5e-5f) {
            result = t;
            found = true;
        }
    }
    return result;
}

void TQGS_SliceFile_Grouped::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo,
                                       const TQGS_Position* APosition, TQGS_CalculationState* AState)
{
    if (AIndex < 0 || AIndex >= GetLayerCount()) {
        return;
    }
    TProgressHandler* progress = AState != nullptr ? AState->Progress : nullptr;
    const int32_t n = FMembers->GetCount();
    const float z = GetLayerZ(AIndex);
    for (int32_t j = 0; j < n; ++j) {
        if (progress != nullptr) {
            // With three members the integer division gives 33, 66 and 100.
            progress->PushInterval(static_cast<float>((j * 100 + 100) / n));
        }
        TQGS_SliceFileListEntry* e = FMembers->GetEntry(j);
        TQGS_LayerMap& map = e->GetLayerMap();
        // Member maps leave out the z offset: with an offset of 10, group height 12 is looked up
        // as 2. A member without that height yields an index out of range and adds nothing.
        const int32_t li = map.FindLayer(z - e->Position.ZOffset);
        TQGS_SliceFile* file = e->GetManagerEntry()->GetSliceFile();
        if (li >= 0 && li < map.GetCount()) {
            TQGS_Position place;
            // Works on a copy, so the entry keeps its own position; the caller's placement is
            // appended after the member's.
            place.Assign(e->Position);
            if (APosition != nullptr) {
                place.Append(*APosition);
            }
            if (e->Invert) {
                // A slice of its own confines the inversion to this member; what earlier members
                // put into ASlice stays as it is.
                TQGS_Slice temp;
                file->LoadLayer(li, temp, ACollectInfo, &place, AState);
                temp.CopyTo(ASlice, true);
            } else {
                file->LoadLayer(li, ASlice, ACollectInfo, &place, AState);
            }
        }
        if (progress != nullptr) {
            progress->PopInterval();
        }
    }
}

bool TQGS_SliceFile_Grouped::IsLayerEmpty(int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= GetLayerCount()) {
        return true;
    }
    const float z = GetLayerZ(AIndex);
    for (int32_t j = 0; j < FMembers->GetCount(); ++j) {
        TQGS_SliceFileListEntry* e = FMembers->GetEntry(j);
        TQGS_LayerMap& map = e->GetLayerMap();
        const int32_t li = map.FindLayer(z - e->Position.ZOffset);
        // The range check must come first, as it guards the index passed to the member; one member
        // with content settles the answer.
        if (li >= 0 && li < map.GetCount() && !e->GetManagerEntry()->GetSliceFile()->IsLayerEmpty(li)) {
            return false;
        }
    }
    return true;
}

void TQGS_SliceFile_Grouped::RebuildLayerMap()
{
    FLayerMap->Clear();
    for (int32_t j = 0; j < FMembers->GetCount(); ++j) {
        TQGS_SliceFileListEntry* e = FMembers->GetEntry(j);
        e->DropLayerMap();
        FLayerMap->MergeShifted(e->GetLayerMap(), true, e->GetManagerEntry()->GetSliceFile()->GetLayerThickness(),
                                e->Position.ZOffset);
    }
}

void TQGS_SliceFile_Grouped::ComputeOutbox()
{
    TMOutbox acc;
    for (int32_t j = 0; j < FMembers->GetCount(); ++j) {
        TQGS_SliceFileListEntry* e = FMembers->GetEntry(j);
        TQGS_SliceFile* file = e->GetManagerEntry()->GetSliceFile();
        TOutbox b;
        file->GetOutbox(b);
        // Only the member's box is transformed, not its contours, so under a rotation the result
        // can be wider than the contours.
        auto box = TMOutbox::CreateFromOutbox(b);
        TMMatrix m;
        e->Position.GetMatrix(m, true);
        acc.AddTransformedOutbox(*box, &m);
        if (std::fabs(e->Position.ZScale - 1.0f) > 5e-5f) {
            float zmin = 0, zmax = 0;
            file->GetZRange(zmin, zmax, e->Position.ZScale);
            acc.Min->z = zmin + e->Position.ZOffset;
            acc.Max->z = zmax + e->Position.ZOffset;
        }
    }
    acc.GetOutbox(FBox);
}
