#pragma once
// A project on top of a data handler: one project file per entry of a
// registered type, in the handler's order, then in the order of addition.
// The project owns its handler, so freeing it closes the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "project/Unit_KestProjectDataHandler.h"

class TKestProject;
class TKestProjectFile;
class TQGM_BasicMesh;

// A project file class: its data type id and its constructor on an entry.
struct TKestProjectFileClass {
    std::string ClassName;
    int32_t DataTypeId = 0;
    std::function<std::unique_ptr<TKestProjectFile>(TKestProject* Project, TKestProjectDataHandlerEntry* Entry)>
        CreateFromEntry;
};

// The descriptor of T (static ClassName, static GetDataTypeId and a
// constructor on project and entry).
template <class T>
const TKestProjectFileClass* KestProjectFileClassOf()
{
    static const TKestProjectFileClass C{T::ClassName(), T::GetDataTypeId(),
                                         [](TKestProject* P, TKestProjectDataHandlerEntry* E)
                                             -> std::unique_ptr<TKestProjectFile> { return std::make_unique<T>(P, E); }};
    return &C;
}

// One entry inside a project, with the info of its type read from the entry.
class TKestProjectFile : public TObject {
public:
    TKestProjectFile(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry) : Project(AProject), Entry(AEntry) {}
    virtual int32_t DataTypeId() const = 0;
    TKestProjectDataHandlerEntryInfo* GetInfo() const { return Info.get(); }

    TKestProject* Project;              // not owned
    TKestProjectDataHandlerEntry* Entry; // the handler's
protected:
    // Sets the info and lets the entry fill it.
    void ReadInfoOf(std::unique_ptr<TKestProjectDataHandlerEntryInfo> AInfo);
    std::unique_ptr<TKestProjectDataHandlerEntryInfo> Info;
};

// The part meshes a project carries by UUID, whatever their format.
class IKestProjectMeshContainer {
public:
    virtual ~IKestProjectMeshContainer() = default;
    virtual bool HasUUID(const TUUID& UUID) const = 0;
    virtual bool IsInUse() const = 0;
    virtual std::unique_ptr<TQGM_BasicMesh> LoadMesh() = 0;
    virtual TUUID GetUUID() const = 0;
    virtual float GetLOD() const = 0;
};

class TKestProjectFileClassHandler : public TObject {
public:
    // Raises "kestproject file class %d already registered" for a second
    // class of one data type id.
    void RegisterClass(const TKestProjectFileClass* AClass);
    const TKestProjectFileClass* FindClass(int32_t DataTypeId) const;
    int32_t GetCount() const { return static_cast<int32_t>(FClasses.size()); }
    const TKestProjectFileClass* GetClass(int32_t Index) const { return FClasses[static_cast<size_t>(Index)]; }

private:
    std::vector<const TKestProjectFileClass*> FClasses;
};

class TKestProject : public TObject {
public:
    // Takes the handler over. Call Init once the object is complete (the
    // registry is filled by the version's RegisterFileClasses).
    explicit TKestProject(std::unique_ptr<TKestProjectDataHandler> AHandler);
    ~TKestProject() override;

    // The registry, then one project file per entry of a registered type;
    // entries of other types are ignored.
    void Init();

    virtual void RegisterFileClasses() {}
    virtual int32_t GetVersion() const { return 0; }

    int32_t GetFileCount() const { return static_cast<int32_t>(FFiles.size()); }
    TKestProjectFile* GetFile(int32_t Index) const;
    // Nullptr when the handler gave no entry.
    TKestProjectFile* AddFile(const TKestProjectFileClass* AClass, TStream& Data,
                              const TKestProjectDataHandlerEntryInfo& Info);
    TKestProjectFile* FindMeshContainerByUUID(const TUUID& UUID) const;

    TKestProjectDataHandler* GetHandler() const { return FHandler.get(); }
    TKestProjectFileClassHandler& GetFileClasses() { return FClassHandler; }

    // Around the writing of a whole project: a failed save drops the files
    // of the entries the handler gives up, so the project matches its file.
    void BeginUpload();
    void FinishUpload();
    void AbandonUpload();

protected:
    std::vector<std::unique_ptr<TKestProjectFile>> FFiles;

private:
    TKestProjectFileClassHandler FClassHandler;
    std::unique_ptr<TKestProjectDataHandler> FHandler;
};

// Levels of detail are stored in thousandths. The compressed-mesh entries
// store 0 for a level outside 0.001 .. 0.999 (the full mesh); the STL and
// X3D entries store the rounded value always. Halves round to even.
int32_t KestLODToThousandths(float LOD, bool OnlyReduced);
// 0 < v < 1000 gives v / 1000, anything else the full mesh (1.0).
float KestLODFromThousandths(int32_t Value);

// A UUID from its 16 bytes in storage order.
TUUID KestUUIDFromBytes(const uint8_t* Bytes);
