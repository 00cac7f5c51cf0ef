/*
 * Fans face-level events out to per-face data channels, backs up one face's records while it is
 * rebuilt, and writes all channels as one binary block. The handler keeps an owning list and four
 * non-owning slots indexed by kind. Adding and resetting records and streaming walk the list;
 * copying, backup, restore, interpolation, estimation and weight go through the slots. A face
 * rebuild therefore runs CreateBackup first, then RestoreElement or SetFaceCornerValues with that
 * backup.
 */
#include "mesh/model/Unit_QGM_MeshInformation.h"

#include <cstring>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"

namespace {

// Stores V lowest byte first on any host, so 80 becomes the bytes 80, 0, 0, 0. The shifts work on
// the unsigned value, which keeps negative numbers well defined.
void PutInt32(uint8_t* P, int32_t V)
{
    const uint32_t u = static_cast<uint32_t>(V);
    for (int i = 0; i < 4; ++i)
        P[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Byte-wise storing also needs no alignment, which matters because the directory puts its 64-bit
// fields at offsets 4 and 12 of an entry.
void PutInt64(uint8_t* P, int64_t V)
{
    const uint64_t u = static_cast<uint64_t>(V);
    for (int i = 0; i < 8; ++i)
        P[i] = static_cast<uint8_t>(u >> (8 * i));
}

} // namespace

// ---- channel ----------------------------------------------------------------

TQGM_MeshInformation::TQGM_MeshInformation(std::unique_ptr<TQGM_MeshInformationContainer> AContainer)
    : FContainer(std::move(AContainer))
{
}

TQGM_MeshInformation::~TQGM_MeshInformation() = default;

// Reached only for a channel that does not override it and whose container really hands out a
// record; a null record from the container skips the call in ResetElement and NotifyFaceAdded.
void TQGM_MeshInformation::InitElement(void* Record)
{
    (void)Record;
    throw Exception("mesh information does not support face data");
}

void TQGM_MeshInformation::CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex)
{
    (void)Index;
    (void)Source;
    (void)SourceIndex;
}

void TQGM_MeshInformation::ResetElement(int32_t Index)
{
    if (!FContainer)
        return;
    void* record = FContainer->GetElement(Index);
    if (record != nullptr)
        InitElement(record);
}

// ---- backup -----------------------------------------------------------------

TQGM_MeshInformationBackupObject::TQGM_MeshInformationBackupObject(int32_t Size)
    : Data(static_cast<size_t>(Size > 0 ? Size : 0), 0)
{
}

TQGM_MeshInformationBackupObject::~TQGM_MeshInformationBackupObject() { Data.clear(); }

// The result is also nullptr for a valid kind that had no channel when the backup was made, since
// KindRecords starts out null.
uint8_t* TQGM_MeshInformationBackupObject::GetKindRecord(TQGM_MeshInformationBackupObject& Backup, int32_t Kind)
{
    if (Kind < 0 || Kind > 3)
        return nullptr;
    return Backup.KindRecords[static_cast<size_t>(Kind)];
}

// ---- handler ----------------------------------------------------------------

TQGM_MeshInformationHandler::TQGM_MeshInformationHandler() = default;

TQGM_MeshInformationHandler::~TQGM_MeshInformationHandler() = default;

void TQGM_MeshInformationHandler::AddChannel(std::unique_ptr<TQGM_MeshInformation> Channel)
{
    if (!Channel)
        return;
    const int32_t kind = Channel->GetKind();
    // Taken before the move empties Channel. The pointer stays good when the list grows, because
    // only the owning pointers are relocated, not the channels.
    TQGM_MeshInformation* raw = Channel.get();
    FChannels.push_back(std::move(Channel));
    // A channel of another kind is still listed, so it gains records and is streamed, but the
    // slot-based operations pass it by.
    if (kind >= 0 && kind <= 3)
        FSlots[static_cast<size_t>(kind)] = raw;
}

TQGM_MeshInformation* TQGM_MeshInformationHandler::GetChannel(int32_t I) const
{
    if (I < 0 || I >= GetChannelCount())
        throw EListError(Format("List index out of bounds (%d)", I));
    return FChannels[static_cast<size_t>(I)].get();
}

TQGM_MeshInformation* TQGM_MeshInformationHandler::FindInformation(const TQGM_MeshInformationClass& ChannelClass) const
{
    return GetSlot(ChannelClass.Kind);
}

void TQGM_MeshInformationHandler::NotifyFaceAdded(int32_t FaceCount)
{
    (void)FaceCount;
    // Walks the list, not the slots, so a channel that lost its slot to a later one still gains a
    // record per face and stays in step with the face indices.
    for (const auto& channel : FChannels) {
        TQGM_MeshInformationContainer* container = channel->GetContainer();
        if (container == nullptr)
            continue;
        void* record = container->AddElement();
        if (record != nullptr)
            channel->InitElement(record);
    }
}

void TQGM_MeshInformationHandler::ResetElement(int32_t Index)
{
    for (const auto& channel : FChannels)
        channel->ResetElement(Index);
}

void TQGM_MeshInformationHandler::CopyElement(int32_t Index, TQGM_MeshInformationHandler& Source, int32_t SourceIndex)
{
    for (size_t k = 0; k < 4; ++k)
        if (Source.FSlots[k] != nullptr && FSlots[k] != nullptr)
            FSlots[k]->CopyElement(Index, *Source.FSlots[k], SourceIndex);
}

void TQGM_MeshInformationHandler::CreateMissingChannels(TQGM_MeshInformationHandler& Source, int32_t Count)
{
    // AddChannel fills the slot from the copy's own kind and ignores a null copy.
    for (size_t k = 0; k < 4; ++k)
        if (Source.FSlots[k] != nullptr && FSlots[k] == nullptr)
            AddChannel(Source.FSlots[k]->CreateEmptyCopy(Count));
}

std::unique_ptr<TQGM_MeshInformationBackupObject> TQGM_MeshInformationHandler::CreateBackup(int32_t Index)
{
    int32_t size = 0;
    for (TQGM_MeshInformation* slot : FSlots)
        if (slot != nullptr)
            size += slot->GetElementSize();
    // The area gets its full size before any pointer into it is taken; resizing Data later would
    // leave KindRecords dangling.
    auto backup = std::make_unique<TQGM_MeshInformationBackupObject>(size);
    int32_t offset = 0;
    for (size_t k = 0; k < 4; ++k) {
        if (FSlots[k] == nullptr)
            continue;
        // With element sizes 12 for kind 0 and 24 for kind 2, Data has 36 bytes, the records start
        // at 0 and 12, and kinds 1 and 3 stay null.
        backup->KindRecords[k] = backup->Data.data() + offset;
        offset += FSlots[k]->GetElementSize();
    }
    // Saving waits until every record pointer is set, as the channels receive the whole backup
    // object.
    for (TQGM_MeshInformation* slot : FSlots)
        if (slot != nullptr)
            slot->SaveElement(Index, *backup);
    return backup;
}

void TQGM_MeshInformationHandler::RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    for (TQGM_MeshInformation* slot : FSlots)
        if (slot != nullptr)
            slot->RestoreElement(Index, Backup);
}

void TQGM_MeshInformationHandler::SetFaceCornerValues(int32_t Index, TQGM_MeshInformationBackupObject& Backup,
                                                      const TGF2DPoint& P0, const TGF2DPoint& P1, const TGF2DPoint& P2)
{
    for (TQGM_MeshInformation* slot : FSlots)
        if (slot != nullptr)
            slot->SetFaceCorners(Index, Backup, P0, P1, P2);
}

void TQGM_MeshInformationHandler::EstimateElement(TMeshFace* Face)
{
    for (TQGM_MeshInformation* slot : FSlots)
        if (slot != nullptr)
            slot->EstimateElement(Face);
}

float TQGM_MeshInformationHandler::GetWeight(int32_t Index)
{
    float weight = 0.0f;
    for (TQGM_MeshInformation* slot : FSlots)
        if (slot != nullptr)
            weight += slot->GetWeight(Index);
    return weight;
}

int64_t TQGM_MeshInformationHandler::GetStreamSize()
{
    // Widened to 64 bits before multiplying. This sum has to match what WriteToStream emits.
    int64_t size = HeaderSize + static_cast<int64_t>(DirectoryEntrySize) * GetChannelCount();
    for (const auto& channel : FChannels)
        size += channel->GetStreamSize();
    return size;
}

void TQGM_MeshInformationHandler::WriteToStream(TStream& Stream)
{
    const int32_t count = GetChannelCount();
    // Zero-filled, so the bytes after the four fields, from 16 up to 80, are written as zeros.
    uint8_t header[HeaderSize] = {};
    PutInt32(header, static_cast<int32_t>(BlockMagic));
    PutInt32(header + 4, BlockVersion);
    PutInt32(header + 8, count);
    PutInt32(header + 12, HeaderSize);
    Stream.WriteBuffer(header, HeaderSize);

    std::vector<uint8_t> directory(static_cast<size_t>(DirectoryEntrySize) * static_cast<size_t>(count), 0);
    // Offsets count from the start of the block, not of the stream. Two channels with payloads of
    // 100 and 50 bytes get offsets 160 and 260.
    int64_t offset = HeaderSize + static_cast<int64_t>(DirectoryEntrySize) * count;
    for (int32_t i = 0; i < count; ++i) {
        TQGM_MeshInformation* channel = FChannels[static_cast<size_t>(i)].get();
        uint8_t* entry = directory.data() + static_cast<size_t>(i) * DirectoryEntrySize;
        const int32_t kind = channel->GetKind();
        const int64_t size = channel->GetStreamSize();
        PutInt32(entry, kind);
        PutInt64(entry + 4, offset);
        PutInt64(entry + 12, size);
        // Marks the channel that holds its kind's slot; a displaced channel, or one whose kind is
        // outside 0..3, gets 0. The remaining 16 bytes of the entry stay zero.
        PutInt32(entry + 20, GetSlot(kind) == channel ? 1 : 0);
        offset += size;
    }
    if (!directory.empty())
        Stream.WriteBuffer(directory.data(), static_cast<int64_t>(directory.size()));
    // Must follow the directory's order, and each channel must write exactly the size it reported,
    // or the stored offsets no longer point at the payloads.
    for (const auto& channel : FChannels)
        channel->SaveToStream(Stream);
}
