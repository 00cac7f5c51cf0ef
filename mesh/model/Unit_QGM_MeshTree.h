#pragma once
// The parts tree: one scene of groups holding parts. A part places one mesh
// of the mesh manager in the scene under a matrix and gives it a name, a
// colour, visibility and selection; it caches its box, area and volume (and
// its plane sections). Several parts may show the same mesh manager entry.
// Groups nest, carry a name, a locked mark and property entries that their
// parts inherit. The tree owns every part in one flat list (the order all
// whole-scene operations use), numbers the parts, keeps the scene's camera,
// culling options and module options, and saves itself as XML.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "mesh/model/Unit_MeshTreeInterface.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_PropertyHandler.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshPlaneIntersection.h"
#include "mesh/model/Unit_QuarVixTree.h"

class TXMLNode;
class TViewPort;
class TIntMapRBTree;
class TQGM_MeshManagerEntry;
class TQGM_MeshTree;
class TQGM_MeshTreeGroup;
class ISTLFacetWriter;
class TQGM_CullingCache;
class TSlide;

inline constexpr uint32_t MESHTREE_DEFAULTCOLOR = 0x808080;

enum TGroupVisibleState { gvsNone, gvsVisible, gvsHidden, gvsMixed };
enum TAusrichtModus { amXY, amXZ, amYZ };
enum TKollisionsPruefungsModus { kpAlleBauteile, kpMarkierteBauteile, kpSichtbareBauteile };

class TQGM_MeshTreeMesh : public TObject, public IQGM_MeshTreeMeshInterface {
public:
    // A copy of AUUID or a fresh one; a copy of AMatrix or the identity;
    // with UpdateDerived the area, volume and box are computed. Counts one
    // use of the entry.
    TQGM_MeshTreeMesh(TQGM_MeshTreeGroup* AGroup, TQGM_MeshManagerEntry* AEntry, const TUUID* AUUID,
                      bool UpdateDerived, const TMMatrix* AMatrix);
    ~TQGM_MeshTreeMesh() override;
    TQGM_MeshTreeMesh(const TQGM_MeshTreeMesh&) = delete;
    TQGM_MeshTreeMesh& operator=(const TQGM_MeshTreeMesh&) = delete;

    // IQGM_MeshTreeMeshInterface
    int32_t GetTag() const override { return Tag; }
    const TMMatrix& GetMatrix() const override { return *Matrix; }
    TQGM_VirtualMesh* GetMesh() const override;
    int32_t GetId() const override { return Id; }
    TOutbox GetBoundingBox() const override { return BoundingBox; }
    void SetTag(int32_t ATag) override { Tag = ATag; }
    std::string GetName() const override { return Name; }

    // Resolved property values (own entry or the enclosing groups').
    uint32_t GetColor() const;
    int32_t GetPartNumber() const;
    bool GetShowTriangleMesh() const;
    // Writes only into an entry the resolution finds.
    void SetShowTriangleMesh(bool Value);
    void SetSelected(bool Value);
    void UpdateBoundingBox();
    void UpdateAreaAndVolume();
    void MoveBoundingBox(float X, float Y, float Z);
    void Translate(float X, float Y, float Z);
    TOutbox GetBoundingBoxGrown(float Margin) const;
    // 1 selected, 2 visible, anything else true.
    bool GetState(int32_t Which) const;
    TQGM_MeshTree* GetTree() const;
    TQGM_MeshTreeGroup* GetGroup() const { return Group; }
    TQGM_MeshManagerEntry* GetEntry() const { return Entry; }
    TModuleOptionHandler& GetModuleOptions();
    bool HasModuleOptions() const { return ModuleOptions != nullptr; }
    bool IsChangedSinceSave() const;
    void MoveToGroup(TQGM_MeshTreeGroup* NewGroup);
    std::unique_ptr<TMRay> RayToLocal(const TMRay& Ray) const;
    TMeshFace* RayHitFace(const TMRay& Ray, double& Distance, TMeshNode*& CornerNode);
    bool RayHitTest(const TMRay& Ray, float& First, float& Second);
    bool HitCornerHandles(int32_t X, int32_t Y, float& Distance, const TViewPort& ViewPort, const TMRay& Ray);
    // Keeps the plane-section polylines for all parts (OnlySelected 0) or
    // for selected ones (1), recomputed; frees them otherwise.
    void UpdateSections(const TQGM_CullingOptions& Options);
    // The point of the part's sections nearest the ray (sections made empty
    // when there are none).
    bool PickSection(const TMRay& Ray, TVector3f& Point);
    void ReleaseTreeEntry();
    // Draws the part with fixed-function GL: its display surface in its
    // colour (or OverrideColour), culled through the cache's culler when the
    // culling options apply, and with DrawHandles the green selection
    // brackets of a selected part. Nothing while GL is not bound.
    void Render(TQGM_CullingCache* CullingCache, bool DrawHandles, bool UseOverride, uint32_t OverrideColour,
                bool CulledFlag);
    void SetLevelOfDetail(const TProgressCallback& Progress, float Factor);
    void SetLevelOfDetailAdvanced(const TProgressCallback& Progress, float Factor);

    void SaveToXML(TXMLNode& Node, TObject* Context);
    void LoadFromXML(const TXMLNode& Node, TObject* Context);

    int32_t Id;
    TUUID UUID;
    TQGM_MeshTreeGroup* Group;
    TQGM_MeshManagerEntry* Entry;
    std::string Name;
    std::unique_ptr<TMMatrix> Matrix;
    std::unique_ptr<TMMatrix> DisplayMatrix;
    bool Selected = false;
    TQuarVixTreeEntry* TreeEntry = nullptr; // shown by the module tree view, not owned
    TOutbox BoundingBox{};
    TMVector Centre;
    float Area = 0.0f;
    float Volume = 0.0f;
    bool Visible = true;
    int32_t Tag = 0;
    TPropertyHandler Properties;
    std::unique_ptr<TIntersections> Sections;
    std::unique_ptr<TModuleOptionHandler> ModuleOptions;
    int32_t ProjectId = 0;
    std::unique_ptr<TMMatrix> SavedMatrix;

private:
    friend class TQGM_MeshTreeGroup;
    // Copies derived data (box, centre, area, volume) from another part.
    void CopyDerived(const TQGM_MeshTreeMesh& Source);
};

class TQGM_MeshTreeGroup : public TObject {
public:
    TQGM_MeshTreeGroup(TQGM_MeshTree* ATree, TQGM_MeshTreeGroup* AParent);
    ~TQGM_MeshTreeGroup() override;
    TQGM_MeshTreeGroup(const TQGM_MeshTreeGroup&) = delete;
    TQGM_MeshTreeGroup& operator=(const TQGM_MeshTreeGroup&) = delete;

    int32_t GetMeshCount() const { return static_cast<int32_t>(Meshes.size()); }
    TQGM_MeshTreeMesh* GetMesh(int32_t Index) const { return Meshes.at(static_cast<size_t>(Index)); }
    int32_t GetGroupCount() const { return static_cast<int32_t>(Groups.size()); }
    TQGM_MeshTreeGroup* GetGroup(int32_t Index) const { return Groups.at(static_cast<size_t>(Index)).get(); }
    TQGM_MeshTreeGroup* GetParent() const { return Parent; }
    TQGM_MeshTree* GetTree() const { return Tree; }
    int32_t GetId() const { return Id; }

    TQGM_MeshTreeGroup* AddGroup(const std::string& AName);
    TQGM_MeshTreeMesh* AddMesh(TQGM_MeshManagerEntry* AEntry, const std::string& AName, uint32_t Colour,
                               bool UpdateDerived, const TUUID* AUUID, const TMMatrix* AMatrix);
    bool RemoveMesh(TQGM_MeshTreeMesh* Part);
    bool RemoveGroup(TQGM_MeshTreeGroup* AGroup);
    uint32_t GetColor() const;
    TGroupVisibleState GetVisibleState() const;
    void SetVisible(int32_t Mode);
    void SetSelected(bool Value);
    int32_t CountSelected() const;
    bool IsWithin(const TQGM_MeshTreeGroup* AGroup) const;
    TQGM_MeshTreeGroup* FindGroupById(int32_t AId);
    TQGM_MeshTreeMesh* FindMeshById(int32_t AId) const;
    TQGM_MeshTreeMesh* MoveMeshHere(int32_t PartId);
    bool MoveGroupHere(int32_t GroupId);
    void MoveGroup(TQGM_MeshTreeGroup* NewParent);
    TQGM_MeshTreeMesh* CopyPart(const TQGM_MeshTreeMesh& Source, const TIntMapRBTree* IdMap, bool MoveToOrigin);
    TQGM_MeshTreeGroup* CopyGroupInto(const TQGM_MeshTreeGroup& Source, const TIntMapRBTree* IdMap,
                                      bool MoveToOrigin);
    void Dissolve(TQGM_MeshTreeGroup* Target);
    void RemoveSelectedMeshes();
    void RemoveTaggedMeshes();
    void RemoveEmptyGroups();
    TQGM_MeshTreeGroup* GetLockedAncestor();
    void CollectLockedGroups(std::vector<TQGM_MeshTreeGroup*>& List);
    TQGM_MeshTreeGroup* FindSelectionGroup();
    TOutbox GetBoundingBox() const;
    void TranslateAll(float X, float Y, float Z);
    void TransformAll(const TMMatrix& M);
    void AddAllToContainer(TModuleOptionMeshContainer& Container) const;
    // Every part of the group and all sub-groups, depth first (own parts
    // first).
    void CollectMeshes(std::vector<TQGM_MeshTreeMesh*>& List) const;
    void ReleaseTreeEntry();

    void SaveToXML(TXMLNode& Node, TObject* Context) const;
    void LoadFromXML(const TXMLNode& Node, TObject* Context);

    TQGM_MeshTreeGroup* Parent;
    int32_t Id;
    std::vector<TQGM_MeshTreeMesh*> Meshes; // owned by the tree's flat list
    std::vector<std::unique_ptr<TQGM_MeshTreeGroup>> Groups;
    TQGM_MeshTree* Tree;
    std::string Name;
    TPropertyHandler Properties;
    TQuarVixTreeEntry* TreeEntry = nullptr;
    bool Locked = false;

private:
    void CopyGroupContents(const TQGM_MeshTreeGroup& Source, const TIntMapRBTree* IdMap, float DX, float DY,
                           float DZ);
    void RemoveMatching(const std::function<bool(const TQGM_MeshTreeMesh&)>& Match);
};

// Writer of the facets of an STL export; Finish completes the file.
class ISTLExportWriter {
public:
    virtual ~ISTLExportWriter() = default;
    virtual ISTLFacetWriter& GetFacetWriter() = 0;
    virtual void Finish() = 0;
};
// The file formats plug the binary STL writer in here (the parts tree lies
// below them).
using TSTLExportWriterFactory = std::function<std::unique_ptr<ISTLExportWriter>(const std::string& FileName)>;
void SetSTLExportWriterFactory(TSTLExportWriterFactory Factory);

class TQGM_MeshTree : public TObject, public IQGM_MeshTreeInterface {
public:
    TQGM_MeshTree();
    ~TQGM_MeshTree() override;
    TQGM_MeshTree(const TQGM_MeshTree&) = delete;
    TQGM_MeshTree& operator=(const TQGM_MeshTree&) = delete;
    static std::unique_ptr<TQGM_MeshTree> CreateFromXML(const TXMLNode& Node, TObject* Context);

    // IQGM_MeshTreeInterface
    TOutbox GetMeshBoundingBox(bool OnlySelected) override;
    TOutbox GetBoundingBox(bool OnlySelected, bool OnlyVisible) override;
    int32_t GetMeshCount() const override { return static_cast<int32_t>(Parts.size()); }
    IQGM_MeshTreeMeshInterface* GetMeshObject(int32_t Index) const override { return GetMesh(Index); }

    TQGM_MeshTreeMesh* GetMesh(int32_t Index) const { return Parts.at(static_cast<size_t>(Index)).get(); }
    TQGM_MeshTreeGroup* GetRoot() const { return Root.get(); }
    int32_t GetId() const { return Id; }
    int32_t GetSelectedCount() const;
    int32_t GetVisibleCount() const;
    // Frees the part; groups call it after taking the part out of their list.
    void RemovePart(TQGM_MeshTreeMesh* Part);
    // Appends a part made by a group to the flat list, which owns it.
    TQGM_MeshTreeMesh* AppendPart(std::unique_ptr<TQGM_MeshTreeMesh> Part);
    TQGM_MeshTreeMesh* FindMeshById(int32_t AId) const;
    TQGM_MeshTreeMesh* FindMeshByUUID(const TUUID& AUUID) const;
    // Key: the project id, then the 16-byte digest.
    TQGM_MeshTreeMesh* FindMeshByIdAndHash(int32_t AProjectId, const TMeshDigest& Digest, bool& Unique) const;
    TModuleOptionHandler* FindModuleOptionByUUID(const TUUID& AUUID) const;
    TQGM_MeshTreeMesh* FindModuleOptionById(int32_t OptionId, TModuleOption*& Option) const;
    TQGM_MeshTreeMesh* FindMeshByModuleOptions(const TModuleOptionHandler* Handler) const;
    int32_t NextPartNumber() { return ++LastPartNumber; }
    void AssignMissingPartNumbers();
    void RenumberAllParts();
    void RaiseLastPartNumber(int32_t N);
    void SetModified() { Modified = true; }
    void ClearModified() { Modified = false; }
    bool IsModified() const;
    void SetAllSelected(bool Value);
    bool HasSelectedMultiShellMesh() const;
    void GetTotalAreaAndVolume(bool OnlySelected, double& AArea, double& AVolume, bool& AllOK) const;
    bool AreAllMeshesOK() const;
    void UpdateBoundingBoxes(bool OnlySelected);
    void UpdateAreasAndVolumes(bool OnlySelected);
    void SetCullingOptions(const TQGM_CullingOptions& Options);
    // Draws the section polylines of the parts that keep them in the colours
    // "slices_x", "slices_y" and "slices_z".
    void RenderAllSections(bool Flag);
    const TQGM_CullingOptions& GetCullingOptions() const { return CullingOptions; }
    void SetListener(IQGM_QuarVixTreeMeshInterface* AListener) { Listener = AListener; }
    IQGM_QuarVixTreeMeshInterface* GetListener() const { return Listener; }
    void NotifyTreeChanged();
    void NotifySelectionChanged();
    void ReleaseListener();
    void AddAllToContainer(TModuleOptionMeshContainer& Container) const;
    TModuleOption* AddModuleOptionForAllParts(const TModuleOptionClass& AClass);
    float GetFillRatio() const;
    void GetMeshStatistics(int64_t& Faces, int64_t& Bytes) const;
    TQGM_MeshTreeMesh* MirrorPart(TQGM_MeshTreeMesh* Part, bool PlaceBeside);
    TQGM_MeshTreeMesh* InvertPart(TQGM_MeshTreeMesh* Part);
    TQGM_MeshTreeMesh* MergeSelected();
    void ShellsToParts();
    // Restores a saved view: every part hidden, deselected and at the
    // identity, then the parts the slide names (by project id and digest)
    // take its placement, visibility, selection and colour; the camera and
    // the culling options come from the slide. Nothing for nullptr; the
    // slide is only read.
    void ApplySlide(const TSlide* Slide);
    void LoadPartsFromProjectXML(const TXMLNode& Node);
    void LoadModuleOptionsFromProjectXML(const TXMLNode& Node, TObject* Context);
    void SaveToXML(TXMLNode& Node, TObject* Context);
    void LoadFromXML(const TXMLNode& Node, TObject* Context);

    // Picking and transforming the selection.
    bool HitTestSelectedCentres(int32_t X, int32_t Y, int32_t& HitId, const TViewPort& ViewPort) const;
    bool HitTestSelectedCentres(int32_t X, int32_t Y, const TViewPort& ViewPort) const;
    bool PickCornerHandles(int32_t X, int32_t Y, const TViewPort& ViewPort);
    TQGM_MeshTreeMesh* FindNearestMesh(const TMRay& Ray, TMeshFace*& Face, TVector3f& Point, TMeshNode*& CornerNode);
    bool FindMeshMidpoint(const TMRay& Ray, TVector3f& Point);
    void SelectInRectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, const TViewPort& ViewPort,
                           bool Toggle, bool IncludeOutside);
    double GetAngleToSelectionCentre(int32_t X, int32_t Y, const TViewPort& ViewPort);
    void DragSelected(int32_t DX, int32_t DY, bool KeepOnPlatform, int32_t DZ, const TViewPort& ViewPort);
    void TranslateSelected(float X, float Y, float Z);
    void MoveSelectedBoxes(float X, float Y, float Z);
    void RotateSelected(const TMVector& Axis, float Angle);
    void RotateSelectedAboutViewAxis(bool SnapToAxis, const TViewPort& ViewPort, double Angle);
    void ScaleSelected(float X, float Y, float Z);
    void MoveSelectedToOrigin(bool OnlySelected);
    void AlignFaceToPlane(const TMeshFace* Face, TQGM_MeshTreeMesh* Part, TAusrichtModus Mode);
    // All parts (or the selected ones) into one binary STL file through the
    // writer the file formats plugged in; the facets into Writer for the
    // second form.
    void ExportToSTL(const std::string& FileName, bool OnlySelected, const TProgressCallback& Progress);
    void ExportToSTL(ISTLFacetWriter& Writer, bool OnlySelected, const TProgressCallback& Progress);

    TUUID AssociatedUUID;
    TQGM_CullingOptions CullingOptions{};
    std::unique_ptr<TMMatrix> ViewportMatrix;
    float ViewportSize = 0.0f;
    TVector3f ViewportCentre{0.0f, 0.0f, 0.0f};
    int32_t LastPartNumber = 0;
    uint32_t DefaultColour = 0xC0C0C0;
    TVector3f PlatformSize{100.0f, 100.0f, 100.0f};
    bool ShowPlatform = true;
    // The machine engine that serves the scene; empty: the built-in one.
    std::string EngineName;
    TModuleOptionHandler ModuleOptions;

private:
    std::unique_ptr<TQGM_MeshTreeGroup> Root;
    int32_t Id;
    std::vector<std::unique_ptr<TQGM_MeshTreeMesh>> Parts;
    IQGM_QuarVixTreeMeshInterface* Listener = nullptr;
    bool Modified = false;
    TVector3f SelectionCentre();
};
