#pragma once
// The document of the slice commander: a tree of named groups whose leaves
// are slice files placed in the build space. A leaf holds a counted
// reference on a slice manager entry and adds what the user arranges (name,
// comment, placement with z offset and z scale, colour, display switches,
// selection, the layer shown) and a layer map for finding layers by height.
// Beside it the drawing of slices and boxes in the 2D layer view, the
// picking and rectangle selection of slices and the transform handles of
// the selection box. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "slice/model/Unit_QGS_GLSlice.h"
#include "slice/model/Unit_QGS_LayerMap.h"
#include "slice/model/Unit_QGS_Position.h"

class TQGS_SliceManager;
class TQGS_SliceManagerEntry;
class TQGS_SliceFile;
class TQGS_SliceFileList;
class TQGS_SliceTree;
class TQGS_SliceTreeGroup;
class TQuarVixModuleTreeEntry;
class TProgressHandler;
class TXMLNode;

// Category of the warnings the tree writes when a release fails while it is
// being freed.
inline constexpr int32_t SLICETREE_WARNING_CATEGORY = 4096;

// What a drag at a point of the selection box does.
enum TSliceTansformType { stNone, stMoving, stScaling, stRotating };
// Corner handle at a point; top means minimum y here.
enum TSliceOutboxCorner { scNone, scTopLeft, scTopRight, scBottomLeft, scBottomRight, scCenter };
// Edge-middle or centre handle at a point; top means maximum y here.
enum TSliceOutboxAnchor { soaNone, soaTop, soaBottom, soaLeft, soaRight, soaCenter };

// The box unions start from: 660 / -660 on every axis, not valid.
TOutbox SliceTreeEmptyBox();
// The prehatch size of the personal settings, at least 0.1 mm.
float GetPrehatchSize();

// Stippled outline of a valid box in Color; with Highlight red points at
// its corners and centre; under Matrix when given.
void DrawSliceOutbox(const TOutbox& Box, uint32_t Color, bool Highlight, const TMMatrix* Matrix);
// The selection box with its corner, centre and edge-middle handles.
void DrawSliceTransformFrame(const TOutbox& Box);
bool SliceBoxBorderHit(const TOutbox& Box, float X, float Y, float Tol);
TSliceOutboxAnchor SliceBoxAnchorAt(const TOutbox& Box, float X, float Y, float Tol, float Lo, float Hi);
// A tolerance below 5e-5 counts as 0.0001.
TSliceOutboxCorner SliceBoxCornerAt(const TOutbox& Box, float X, float Y, float Tol);
// stNone for an invalid box (Anchor then untouched); corners rotate, edge
// middles scale, the centre and the outline move.
TSliceTansformType GetSliceTransformType(const TOutbox& Box, TSliceOutboxAnchor& Anchor, float X, float Y, float Tol);

class TQGS_SliceTreeSlice : public TObject {
public:
    // Takes a reference on the entry; the next of the eight slice colours.
    TQGS_SliceTreeSlice(TQGS_SliceTreeGroup* AParent, TQGS_SliceManagerEntry* AManagerEntry);
    // The entry from the caller; the rest from the element.
    TQGS_SliceTreeSlice(TQGS_SliceTreeGroup* AParent, const TXMLNode& Node, TQGS_SliceManagerEntry* AManagerEntry);
    // Releases the module-tree entry and the manager reference; a release
    // that fails is written to the warning log and the rest is freed.
    ~TQGS_SliceTreeSlice() override;
    TQGS_SliceTreeSlice(const TQGS_SliceTreeSlice&) = delete;
    TQGS_SliceTreeSlice& operator=(const TQGS_SliceTreeSlice&) = delete;

    void SaveToXML(TXMLNode& Node) const;

    TQGS_SliceFile* GetSliceFile() const;
    std::string GetName(bool WithExtension) const;
    void SetSelected(bool Value) { Selected = Value; }
    float GetZOffset() const { return Display.Position.ZOffset; }
    float GetZScale() const { return Display.Position.ZScale; }
    bool IsGroupedFile() const;
    // The world box, recomputed when the cache is not valid.
    TOutbox GetOutbox();
    void UpdateOutbox();
    // Recomputes the box and answers its minimum x and y.
    TVector3f GetMinXY();
    void MoveZ(bool Relative, float Z);
    void SetZScale(bool Relative, float ZScale);
    void ApplyPosition(const TQGS_Position& APosition);
    void RebuildLayerMap();
    void AddToLayerMap(TQGS_LayerMap& TreeLayerMap) const;
    int32_t FindLayerIndex(float Z) const;
    int32_t GetLayerCount() const { return LayerMap.GetCount(); }
    void SetCurrentZ(float Z, bool Force, bool Flag, TObject* Calculation, TProgressHandler* Progress);
    // Exception "Error at Loading Layer <index>!" when the file fails; the
    // slice is then without a current layer.
    void SetCurrentLayer(int32_t Index, bool Force, bool Flag, TObject* Calculation, TProgressHandler* Progress);
    bool HasLayerInfo() const;
    void GetLayerInfo(float Z, TOutbox& Box, double& Area) const;
    // The enclosed volume of the placed stack, with the layer distances at
    // the slice's z scale.
    float ComputeVolume(TProgressHandler* Progress, TObject* Calculation);
    void UpdatePrehatch(const TOutbox& View);
    void MoveToGroup(TQGS_SliceTreeGroup* Group);
    void ReleaseTreeEntry();

    // Nothing when hidden; the layer and box under the slice's position,
    // after Extra while selected.
    void Draw(const TQGS_Position* Extra) const;
    // This slice when the point (view mm) is on its drawn layer, else nil.
    TQGS_SliceTreeSlice* Pick(float X, float Y, float Tol);
    // The distance of the point (view mm) from the drawn layer, at most
    // Limit.
    float DistanceToLayer(float Limit, float X, float Y);
    bool IsInRect(const TOutbox& Rect) const;

    int32_t ID;
    std::string Name;
    std::string Comment;
    bool Visible = true;
    TQGS_SliceTreeGroup* Parent;
    bool ShowOutbox = true;
    bool ShowPoints = false;
    bool ShowPrehatch = false;
    bool Selected = false;
    TQGS_SliceManagerEntry* ManagerEntry;
    std::unique_ptr<TQGS_GLSlice> CurrentLayer;
    TQGS_LayerMap LayerMap;
    float CurrentZ = 0.0f;
    TQGS_GLSlicePos Display;
    TQuarVixModuleTreeEntry* TreeEntry = nullptr;

private:
    void Init();
    TQGS_SliceTree* GetTree() const;
};

class TQGS_SliceTreeGroup : public TObject {
public:
    TQGS_SliceTreeGroup(TQGS_SliceTree* ATree, TQGS_SliceTreeGroup* AParent, const std::string& AName);
    // "name" is required; slices whose file the manager lacks are skipped.
    TQGS_SliceTreeGroup(TQGS_SliceTree* ATree, TQGS_SliceTreeGroup* AParent, TQGS_SliceManager& Manager,
                        const TXMLNode& Node);
    ~TQGS_SliceTreeGroup() override;
    TQGS_SliceTreeGroup(const TQGS_SliceTreeGroup&) = delete;
    TQGS_SliceTreeGroup& operator=(const TQGS_SliceTreeGroup&) = delete;

    void SaveToXML(TXMLNode& Node) const;

    int32_t GetGroupCount() const { return static_cast<int32_t>(Groups.size()); }
    TQGS_SliceTreeGroup* GetGroup(int32_t I) const { return Groups.at(static_cast<size_t>(I)).get(); }
    int32_t GetSliceCount() const { return static_cast<int32_t>(Slices.size()); }
    TQGS_SliceTreeSlice* GetSlice(int32_t I) const { return Slices.at(static_cast<size_t>(I)).get(); }

    TQGS_SliceTreeGroup* AddGroup(const std::string& AName);
    TQGS_SliceTreeSlice* AddSlice(TQGS_SliceManagerEntry* AEntry, const std::string& AName,
                                  const TQGS_Position* APosition);
    TQGS_SliceTreeSlice* CopySlice(const TQGS_SliceTreeSlice& Source);
    TQGS_SliceTreeSlice* DuplicateSlice(TQGS_SliceTreeSlice& Source, const std::string& Suffix);
    // The separator is not used: "~" always is.
    TQGS_SliceTreeGroup* DuplicateGroup(const TQGS_SliceTreeGroup& Source, const std::string& Separator);
    bool RemoveSlice(TQGS_SliceTreeSlice* Slice);
    bool RemoveGroup(TQGS_SliceTreeGroup* Group);
    void RemoveSelectedSlices();
    void RemoveEmptyGroups();
    void Clear();
    TQGS_SliceTreeGroup* FindGroupByID(int32_t AID);
    TQGS_SliceTreeSlice* FindSliceByID(int32_t AID);
    bool IsInside(const TQGS_SliceTreeGroup* Group) const;
    // Exception SLICETREE_EXCEPTION_INVALIDDRAG into itself or below.
    void MoveTo(TQGS_SliceTreeGroup* Target);
    void MoveSliceHere(int32_t SliceID);
    void MoveGroupHere(int32_t GroupID);
    TQGS_SliceTreeSlice* GetFirstSelectedSlice();
    int32_t CountSelected() const;
    int32_t GetNodeCount() const;
    TQGS_SliceTreeGroup* FindSelectionGroup(int32_t N);
    TOutbox GetOutbox();
    TOutbox GetSelectedOutbox();
    void AddSelectedToFileList(TQGS_SliceFileList& List);
    void SetAllSelected(bool Value);
    void SetColor(int32_t Color, bool OnlySelected);
    void SetShowPrehatch(bool Value, bool OnlySelected);
    void SetShowPoints(bool Value, bool OnlySelected);
    void SetShowOutbox(bool Value, bool OnlySelected);
    void MoveZOfSelected(bool Relative, float Z);
    void SetZScaleOfSelected(bool Relative, float ZScale);
    void ApplyPositionToSelected(const TQGS_Position& APosition);
    void SetCurrentZ(bool Force, bool Flag, TObject* Calculation, TProgressHandler* Progress, float Z);
    void UpdatePrehatch(const TOutbox& View);
    void ReleaseTreeEntry();

    void DrawSlices(const TQGS_Position* Extra) const;
    TQGS_SliceTreeSlice* PickSlice(float X, float Y, float Tol);
    void SelectInRect(const TOutbox& Rect);
    void SelectByRect(const TOutbox& Rect, bool Toggle);

    int32_t ID;
    std::string Name;
    TQGS_SliceTree* Tree;
    TQGS_SliceTreeGroup* Parent;
    std::vector<std::unique_ptr<TQGS_SliceTreeGroup>> Groups;
    std::vector<std::unique_ptr<TQGS_SliceTreeSlice>> Slices;
    TQuarVixModuleTreeEntry* TreeEntry = nullptr;

private:
    friend class TQGS_SliceTreeSlice;
    // Takes a member out of the own list without freeing it.
    std::unique_ptr<TQGS_SliceTreeSlice> DetachSlice(TQGS_SliceTreeSlice* Slice);
    std::unique_ptr<TQGS_SliceTreeGroup> DetachGroup(TQGS_SliceTreeGroup* Group);
    void CopyContentsFrom(const TQGS_SliceTreeGroup& Source);
    TQGS_SliceTreeSlice* AppendSlice(std::unique_ptr<TQGS_SliceTreeSlice> Slice);
    bool HasGroupNamed(const std::string& AName) const;
    bool HasSliceNamed(const std::string& AName) const;
};

class TQGS_SliceTree : public TObject {
public:
    TQGS_SliceTree();
    // The root from the required child "rootgroup".
    TQGS_SliceTree(const TXMLNode& Node, TQGS_SliceManager& Manager);
    ~TQGS_SliceTree() override;
    TQGS_SliceTree(const TQGS_SliceTree&) = delete;
    TQGS_SliceTree& operator=(const TQGS_SliceTree&) = delete;

    void SaveToXML(TXMLNode& Node) const;
    void Clear();
    bool RemoveGroup(TQGS_SliceTreeGroup* Group);
    bool RemoveSlice(TQGS_SliceTreeSlice* Slice);
    void RebuildLayerMap();
    int32_t GetSelectedCount() const;

    std::unique_ptr<TQGS_SliceTreeGroup> Root;
    TQGS_LayerMap LayerMap;
    int32_t ID = 0;
    TVector3f PlatformSize{100.0f, 100.0f, 100.0f};
};
