#pragma once
// Module options: what a part module attaches to a part or a scene (a
// repair, an analysis, a measurement, a test definition), each with the
// meshes it applies to. The option handler of a part keeps its options, the
// part's own UUID and the part's own camera; option classes are registered
// by type number so that loading can recreate them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_ViewPort.h"

class TXMLNode;
class TSimpleStat;
class TQGM_MeshManagerEntry;
class TQGM_VirtualMesh;
class TModuleOptionHandler;
class TMRay;

// One mesh an option applies to: the part's UUID in the parts tree, the
// mesh manager entry (one use counted while the container entry lives) and
// the placement matrix, owned.
class TModuleOptionMeshContainerEntry : public TObject {
public:
    TModuleOptionMeshContainerEntry(const TUUID& APartUUID, TQGM_MeshManagerEntry* AEntry, const TMMatrix& AMatrix);
    ~TModuleOptionMeshContainerEntry() override;
    TModuleOptionMeshContainerEntry(const TModuleOptionMeshContainerEntry&) = delete;
    TModuleOptionMeshContainerEntry& operator=(const TModuleOptionMeshContainerEntry&) = delete;

    const TUUID& GetPartUUID() const { return PartUUID; }
    TQGM_MeshManagerEntry* GetMeshManagerEntry() const { return Entry; }
    const TMMatrix& GetMatrix() const { return *Matrix; }
    // The UUID of the mesh manager entry.
    const TUUID& GetMeshUUID() const;
    // The box of the mesh under the matrix, computed on first use; the
    // mesh of an entry is not edited while the entry lives.
    const TOutbox& GetWorldBox() const;

private:
    TUUID PartUUID;
    TQGM_MeshManagerEntry* Entry;
    std::unique_ptr<TMMatrix> Matrix;
    mutable TOutbox WorldBox{};
    mutable bool HasWorldBox = false;
};

class TModuleOptionMeshContainer : public TObject {
public:
    TModuleOptionMeshContainer() = default;
    TModuleOptionMeshContainer(const TModuleOptionMeshContainer&) = delete;
    TModuleOptionMeshContainer& operator=(const TModuleOptionMeshContainer&) = delete;

    // Appends an entry; the matrix is copied. A null entry is refused
    // ("invalid mesh manager entry").
    void AddEntry(const TUUID& PartUUID, TQGM_MeshManagerEntry* Entry, const TMMatrix& Matrix);
    int32_t GetCount() const { return static_cast<int32_t>(Entries.size()); }
    // Raises "invalid array index" outside 0 .. count - 1.
    TModuleOptionMeshContainerEntry& GetEntry(int32_t Index) const;
    // The first entry whose mesh has that UUID, or nullptr.
    TModuleOptionMeshContainerEntry* FindEntryByMeshUUID(const TUUID& MeshUUID) const;
    // Empties the container and copies every entry of Source in order.
    void Assign(const TModuleOptionMeshContainer& Source);
    void Clear() { Entries.clear(); }
    // The box of all entries' meshes placed by their matrices; all zero for
    // an empty container.
    void GetOutbox(TOutbox& Box) const;
    // The entry whose mesh the ray (world) meets nearest in front of its
    // origin, with the face index and the world hit point; false, and
    // Entry nullptr, when the ray meets none.
    bool PickNearest(const TMRay& Ray, TModuleOptionMeshContainerEntry*& Entry, int32_t& Face,
                     TVector3f& Point) const;
    // The entry with the nearest entry parameter along the ray, and the
    // ray parameters at which it enters and leaves that mesh (the two
    // nearest face hits); false, and Entry nullptr, without a hit.
    bool PickNearestSpan(const TMRay& Ray, TModuleOptionMeshContainerEntry*& Entry, float& EntryParameter,
                         float& ExitParameter) const;
    // Appends every entry's mesh, placed by its matrix and not flipped.
    void AppendAllMeshes(TQGM_VirtualMesh& Target) const;
    // Sums over the entries' meshes.
    int64_t GetNodeCount() const;
    int64_t GetEdgeCount() const;
    int64_t GetFaceCount() const;
    void GetVolumeAndArea(double& Volume, double& Area) const;
    // Shells through the mesh manager entries' cached counts.
    int64_t GetShellCount() const;
    // True when every mesh is closed; true for no entries.
    bool IsClosed() const;
    // Border loops of all meshes.
    int64_t GetHoleCount() const;
    // Sums of the meshes' border edges (one face), bad edges (no face) and
    // border lengths in the meshes' own coordinates.
    void GetBoundaryStatistics(int32_t& BoundaryEdgeCount, int32_t& BadEdgeCount, float& BoundaryLength) const;
    // Sums of the faces on the majority and the minority side of every
    // shell; true when every shell of every mesh is orientable (true for no
    // entries). Recompute is passed on to each mesh.
    bool GetShellStatistics(int32_t& MajorityFaceCount, int32_t& MinorityFaceCount, bool Recompute) const;
    // Edges per node, faces per edge, edge lengths and triangle qualities of
    // all meshes in their own coordinates, accumulated into the four
    // statistics and computed after each mesh.
    void GetMeshStatistics(TSimpleStat& EdgesPerPoint, TSimpleStat& TrianglesPerEdge, TSimpleStat& TriangleQuality,
                           TSimpleStat& EdgeLength) const;

    // One "mesh" child per entry with "partuuid", "meshuuid" and "matrix".
    void SaveToXML(TXMLNode& Node) const;
    // Clears, then reads every "mesh" child; the mesh is looked up in the
    // global mesh manager by "meshuuid". A missing mesh raises
    // "associated mesh not found: " and the UUID text; a missing child the
    // element tree's "Value ... not found".
    void LoadFromXML(const TXMLNode& Node);

private:
    std::vector<std::unique_ptr<TModuleOptionMeshContainerEntry>> Entries;
};

class TModuleOption;

// The class of an option: its type number (6 measurement, 7 test
// definition, 9 analysis, 11 repair), whether a part may carry several, and
// how to make one on a mesh container for an owner.
struct TModuleOptionClass {
    int32_t TypeID = 0;
    std::string Name;
    bool AllowsMultipleInstances = false;
    std::function<std::unique_ptr<TModuleOption>(const TModuleOptionMeshContainer& Container,
                                                 TModuleOptionHandler* Owner)>
        Create;
};

inline constexpr int32_t MODULEOPTION_TYPE_MESSUNG = 6;
inline constexpr int32_t MODULEOPTION_TYPE_PRUEFUNG = 7;
inline constexpr int32_t MODULEOPTION_TYPE_PARTANALYSIS = 9;
inline constexpr int32_t MODULEOPTION_TYPE_MESHREPAIR = 11;

class TModuleOption : public TObject {
public:
    // A new internal id and UUID, a copy of the container.
    TModuleOption(const TModuleOptionClass& AClass, const TModuleOptionMeshContainer& Container,
                  TModuleOptionHandler* AOwner);
    ~TModuleOption() override = default;
    TModuleOption(const TModuleOption&) = delete;
    TModuleOption& operator=(const TModuleOption&) = delete;

    // Reads the container from the child "meshcontainer" (a copy of
    // Fallback when the child is missing; an empty one without Fallback),
    // makes the option through its class, takes "uuid" when present and
    // lets the option read the rest (LoadFromXML).
    static std::unique_ptr<TModuleOption> CreateFromXML(const TModuleOptionClass& AClass, const TXMLNode& Node,
                                                        TModuleOptionHandler* AOwner,
                                                        const TModuleOptionMeshContainer* Fallback,
                                                        TObject* Context);

    int32_t GetOptionType() const { return Class.TypeID; }
    const TModuleOptionClass& GetClass() const { return Class; }
    bool AllowsMultipleInstances() const { return Class.AllowsMultipleInstances; }
    int32_t GetId() const { return Id; }
    const TUUID& GetUUID() const { return UUID; }
    TModuleOptionHandler* GetOwner() const { return Owner; }
    TModuleOptionMeshContainer& GetMeshContainer() { return MeshContainer; }
    const TModuleOptionMeshContainer& GetMeshContainer() const { return MeshContainer; }

    // Writes "uuid" and the container into "meshcontainer" (created when
    // missing); subclasses add their own values after calling it.
    virtual void SaveToXML(TXMLNode& Node, TObject* Context) const;
    // The option's own values after the base read; nothing in the base.
    virtual void LoadFromXML(const TXMLNode& Node, TObject* Context);
    // Fixes up references to measurements once every option of a project is
    // loaded; nothing in the base.
    virtual void ResolveMessungIDs() {}

private:
    const TModuleOptionClass& Class;
    int32_t Id;
    TUUID UUID;
    TModuleOptionMeshContainer MeshContainer;
    TModuleOptionHandler* Owner;
};

class TModuleOptionRegistrator : public TObject {
public:
    // Keyed by type number; a second class with the same number raises
    // "analyzer class already registered!". A class without create function
    // is refused ("invalid module option class").
    void RegisterOptionClass(const TModuleOptionClass& AClass);
    // nullptr when no class has that number.
    const TModuleOptionClass* FindOptionClass(int32_t TypeID) const;
    int32_t GetCount() const { return static_cast<int32_t>(Classes.size()); }

private:
    std::vector<std::unique_ptr<TModuleOptionClass>> Classes; // stable addresses
};

TModuleOptionRegistrator& GlobalModuleOptionRegistrator();

class TModuleOptionHandler : public TObject {
public:
    TModuleOptionHandler() : UUID(TUUID::CreateNew()) {}
    TModuleOptionHandler(const TModuleOptionHandler&) = delete;
    TModuleOptionHandler& operator=(const TModuleOptionHandler&) = delete;

    int32_t GetOptionCount() const { return static_cast<int32_t>(Options.size()); }
    // Raises "invalid array index" outside 0 .. count - 1.
    TModuleOption* GetOption(int32_t Index) const;
    // A new option of the class on the container, appended; the existing one
    // when the class allows one instance only and the part has one.
    TModuleOption* AddOption(const TModuleOptionClass& AClass, const TModuleOptionMeshContainer& Container);
    // Removes and frees the option; false when it is not one of these.
    bool RemoveOption(TModuleOption* Option);
    TModuleOption* FindOptionOfClass(const TModuleOptionClass& AClass) const;
    // nullptr for 0 or when no option has that id.
    TModuleOption* FindOptionById(int32_t Id) const;
    TModuleOption* FindOptionByUUID(const TUUID& AUUID) const;

    const TUUID& GetUUID() const { return UUID; }
    void SetUUID(const TUUID& AUUID) { UUID = AUUID; }
    TViewPortStatus& GetViewPortStatus() { return ViewPortStatus; }

    // Writes "uuid", "viewportstatus" (when the status is not empty) and one
    // "option" child per option: its "typeid" and the option's own values.
    void SaveToXML(TXMLNode& Node, TObject* Context) const;
    // Takes "uuid" and "viewportstatus" when present and appends the options
    // of every "option" child through the registered classes (Container is
    // the fallback of options without own container). An option whose type
    // has no registered class is skipped; a missing "typeid" raises the
    // element tree's "Value typeid not found".
    void LoadFromXML(const TXMLNode& Node, TObject* Context, const TModuleOptionMeshContainer* Container);
    // After a project's options are all loaded: ResolveMessungIDs of every
    // test definition option (type 7).
    void ResolveMessungIDs();

private:
    TUUID UUID;
    TViewPortStatus ViewPortStatus;
    std::vector<std::unique_ptr<TModuleOption>> Options;
};
