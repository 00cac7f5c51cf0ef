/*
 * Holds the per-layer information records, the behaviour slice file readers share over one stream,
 * and the registry that finds a reader class by its type number. The shared methods work from
 * GetLayerCount, GetLayerZ and GetOutbox, so those must already answer correctly when thickness,
 * height range or information records are asked for. The registry is filled on first access.
 */
#include "slice/model/Unit_QGS_SliceFile.h"

#include <cmath>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

// ---- layer information ----------------------------------------------------------

PLayerInfo TLayerInfo_List::Add()
{
    // True for the first record and whenever the last block is full. Older blocks stay where they
    // are, so pointers already handed out hold until Clear; make_unique zeroes the new records.
    if (FCount % RecordsPerBlock == 0) {
        FBlocks.push_back(std::make_unique<TLayerInfo[]>(RecordsPerBlock));
        FCurrentBlock = FBlocks.back().get();
    }
    PLayerInfo r = &FCurrentBlock[FCount % RecordsPerBlock];
    ++FCount;
    return r;
}

PLayerInfo TLayerInfo_List::Get(int32_t Index) const
{
    if (Index < 0 || Index >= FCount) {
        throw EListError("invalid array index");
    }
    return &FBlocks[static_cast<size_t>(Index / RecordsPerBlock)][Index % RecordsPerBlock];
}

void TLayerInfo_List::Clear()
{
    FBlocks.clear();
    FCurrentBlock = nullptr;
    // A zero count makes the next Add open a new block, so the null current block is never
    // indexed.
    FCount = 0;
}

// ---- slice file -------------------------------------------------------------------

TQGS_SliceFile::TQGS_SliceFile(TStream* AStream, bool AOwnsStream, TProgressHandler* /*AProgress*/)
    : FStream(AStream), FOwnsStream(AOwnsStream)
{
}

TQGS_SliceFile::~TQGS_SliceFile()
{
    if (FOwnsStream) {
        delete FStream;
    }
}

float TQGS_SliceFile::GetLayerThickness()
{
    // Only the gap between the first two layers is measured; with fewer layers there is none, and
    // 0.01 stands in.
    if (GetLayerCount() >= 2) {
        return GetLayerZ(1) - GetLayerZ(0);
    }
    return 0.01f;
}

bool TQGS_SliceFile::IsLayerEmpty(int32_t AIndex)
{
    return AIndex < 0 || AIndex >= GetLayerCount();
}

void TQGS_SliceFile::SetStream(TStream* AStream, bool AOwnsStream)
{
    // Passing the current stream again changes just the ownership; deleting it here would leave
    // FStream dangling.
    if (FOwnsStream && FStream != AStream) {
        delete FStream;
    }
    FStream = AStream;
    FOwnsStream = AOwnsStream;
}

void TQGS_SliceFile::InitLayerInfos()
{
    // Appends without clearing, so record i belongs to layer i only if LayerInfos was empty
    // before.
    const int32_t n = GetLayerCount();
    for (int32_t i = 0; i < n; ++i) {
        LayerInfos.Add();
    }
}

void TQGS_SliceFile::GetZRange(float& ZMin, float& ZMax, float ZFactor)
{
    ZMin = 0.0f;
    ZMax = 0.0f;
    const int32_t n = GetLayerCount();
    if (n <= 0) {
        return;
    }
    ZMin = GetLayerZ(0);
    ZMax = GetLayerZ(n - 1);
    TOutbox box{};
    GetOutbox(box);
    if (ZMin > box.Min.z) {
        ZMin = box.Min.z;
    }
    if (ZMax < box.Max.z) {
        ZMax = box.Max.z;
    }
    // Stretches the range from its lower end, with ZMin fixed: 2 to 10 at factor 1.5 becomes 2 to
    // 14. Factors within 5e-5 of 1 leave ZMax untouched.
    if (std::fabs(static_cast<double>(ZFactor) - 1.0) > 5e-5) {
        ZMax = static_cast<float>(ZMin + static_cast<double>(ZFactor) * (static_cast<double>(ZMax) - ZMin));
    }
}

// ---- class registry -------------------------------------------------------------

void TQGS_SliceFileClassRegistrator::RegisterClass(const TQGS_SliceFileClass& AClass)
{
    if (!AClass.GetTypeNumber || !AClass.Create) {
        throw Exception("invalid slice file class");
    }
    const int32_t n = AClass.GetTypeNumber();
    // Keeps type numbers unique, so FindClass, which answers the last match, has at most one to
    // find.
    if (FindClass(n)) {
        throw Exception(Format("slice class %d already registered!", n));
    }
    FEntries.push_back(std::make_unique<TQGS_SliceFileClassEntry>(&AClass));
}

const TQGS_SliceFileClass* TQGS_SliceFileClassRegistrator::FindClass(int32_t TypeNumber) const
{
    const TQGS_SliceFileClass* found = nullptr;
    for (const auto& e : FEntries) {
        if (e->Class->GetTypeNumber() == TypeNumber) {
            found = e->Class;
        }
    }
    return found;
}

const TQGS_SliceFileClass* TQGS_SliceFileClassRegistrator::GetClass(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount()) {
        throw EListError("invalid array index");
    }
    return FEntries[static_cast<size_t>(Index)]->Class;
}

TQGS_SliceFileClassRegistrator& GlobalSliceFileClassRegistrator()
{
    // Registering through the instance itself, not through this accessor,
    // so the first use does not come back in here.
    static TQGS_SliceFileClassRegistrator Registrator;
    // Static initialization runs this once, and concurrent first callers wait until the
    // registration is complete.
    static const bool Filled = (RegisterSliceModelClasses(Registrator), true);
    (void)Filled;
    return Registrator;
}
