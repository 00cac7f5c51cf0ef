/*
 * Keeps a list of project files in step with the entries of a data handler. Init fills the class
 * registry and wraps the entries already there; AddFile stores new data through the handler and
 * wraps the entry it returns. Files hold bare pointers to the handler's entries, so wherever
 * entries go away the files on them have to go first.
 */
#include "project/Unit_KestProject.h"

#include <cstring>

#include "foundation/containers/Unit_Format.h"

void TKestProjectFile::ReadInfoOf(std::unique_ptr<TKestProjectDataHandlerEntryInfo> AInfo)
{
    Info = std::move(AInfo);
    Entry->ReadInfo(*Info);
}

void TKestProjectFileClassHandler::RegisterClass(const TKestProjectFileClass* AClass)
{
    if (FindClass(AClass->DataTypeId))
        throw Exception(Format("kestproject file class %d already registered", AClass->DataTypeId));
    FClasses.push_back(AClass);
}

const TKestProjectFileClass* TKestProjectFileClassHandler::FindClass(int32_t DataTypeId) const
{
    for (const TKestProjectFileClass* C : FClasses)
        if (C->DataTypeId == DataTypeId)
            return C;
    return nullptr;
}

TKestProject::TKestProject(std::unique_ptr<TKestProjectDataHandler> AHandler) : FHandler(std::move(AHandler)) {}

TKestProject::~TKestProject()
{
    // The files refer to the handler's entries.
    FFiles.clear();
}

void TKestProject::Init()
{
    RegisterFileClasses();
    for (int32_t i = 0; i < FHandler->GetEntryCount(); ++i) {
        TKestProjectDataHandlerEntry* E = FHandler->GetEntry(i);
        // A type without a class is skipped, so a file's index need not be its entry's index: with
        // types 1, 99, 2 and 99 unregistered, file 1 wraps entry 2.
        if (const TKestProjectFileClass* C = FClassHandler.FindClass(E->DataTypeId))
            FFiles.push_back(C->CreateFromEntry(this, E));
    }
}

TKestProjectFile* TKestProject::GetFile(int32_t Index) const
{
    if (Index < 0 || Index >= GetFileCount())
        throw EListError("invalid array index");
    return FFiles[static_cast<size_t>(Index)].get();
}

TKestProjectFile* TKestProject::AddFile(const TKestProjectFileClass* AClass, TStream& Data,
                                        const TKestProjectDataHandlerEntryInfo& Info)
{
    TKestProjectDataHandlerEntry* E = FHandler->AddEntry(Data, Info, AClass->DataTypeId);
    if (!E)
        return nullptr;
    FFiles.push_back(AClass->CreateFromEntry(this, E));
    return FFiles.back().get();
}

TKestProjectFile* TKestProject::FindMeshContainerByUUID(const TUUID& UUID) const
{
    // The interface is no base of TKestProjectFile, so the cast finds files whose own class also
    // implements it and gives null for the rest.
    for (const auto& F : FFiles)
        if (auto* M = dynamic_cast<IKestProjectMeshContainer*>(F.get()); M && M->HasUUID(UUID))
            return F.get();
    return nullptr;
}

void TKestProject::BeginUpload()
{
    FHandler->BeginUpload();
}

void TKestProject::FinishUpload()
{
    FHandler->FinishUpload();
}

void TKestProject::AbandonUpload()
{
    const int32_t Keep = FHandler->GetCommittedEntryCount();
    std::vector<TKestProjectDataHandlerEntry*> Dropped;
    for (int32_t i = Keep; i < FHandler->GetEntryCount(); ++i)
        Dropped.push_back(FHandler->GetEntry(i));
    // This has to run before the handler abandons the upload, which may free the entries compared
    // here. With 5 entries and 3 committed, the files on entries 3 and 4 go.
    std::erase_if(FFiles, [&Dropped](const std::unique_ptr<TKestProjectFile>& F) {
        for (auto* E : Dropped)
            if (F->Entry == E)
                return true;
        return false;
    });
    FHandler->AbandonUpload();
}

int32_t KestLODToThousandths(float LOD, bool OnlyReduced)
{
    // Written as a negated range so that NaN, which fails both comparisons, also gives 0.
    if (OnlyReduced && !(LOD >= 0.001f && LOD <= 0.999f))
        return 0;
    const double V = static_cast<double>(LOD) * 1000.0;
    // A level far outside (0, 1] reads back as the full mesh anyway.
    if (!(V > -2e9 && V < 2e9))
        return 0;
    // The bounds above keep the value inside int32_t; 0.0625 gives 62.5 and rounds to 62.
    return static_cast<int32_t>(PascalRound(V));
}

float KestLODFromThousandths(int32_t Value)
{
    if (Value > 0 && Value < 1000)
        return static_cast<float>(Value) * 0.001f;
    return 1.0f;
}

TUUID KestUUIDFromBytes(const uint8_t* Bytes)
{
    TPlatformIndependentUUID U;
    // The fields are copied in the machine's own byte order; memcpy also allows a Bytes that is
    // not aligned.
    std::memcpy(&U.D1, Bytes, 4);
    std::memcpy(&U.D2, Bytes + 4, 2);
    std::memcpy(&U.D3, Bytes + 6, 2);
    std::memcpy(U.D4, Bytes + 8, 8);
    return TUUID::CreateFromUUID(U);
}
