#pragma once
// The working state of one repair of one part: a private, editable copy of
// the part's meshes, the user's face selection, the overlays the repair view
// draws and the counters the repair frame shows. Every repair command and
// every step of a repair script is one call of this object; the part's own
// meshes are never touched, the result leaves as a new basic mesh
// (CloneMesh, ExtractSelection).
//
// The working mesh is the union of the part's meshes, each placed by its
// container entry's matrix: it lies in scene coordinates, so Matrix stays
// the identity and nothing is transformed twice.
//
// The commands that can fail half-way (stitching, hole filling, degenerate
// face removal) keep a copy of the working mesh while they run: a failure
// puts the copy back, runs MeshChanged and lets the error go on, so no
// unapplied edit is lost to a failed command. After a run without failure
// the copy's memory is kept for the next command's copy only until the
// surface is read (Draw, GetSurface, GetSelectedFaceCount) or
// ReleaseSpareCopy is called (a script does at its end): then no copy is
// kept.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_FastVectorList.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_VectorTypes.h"

class TModuleOptionMeshContainer;
class TQGM_Mesh_Advanced;
class TQGM_BasicMesh;
class TQGM_AdvancedSurface;
class TProgressHandler;
struct TMeshEdge;
struct TMeshFace;

class TQGM_MeshRepairObject : public TObject {
public:
    static constexpr float InitialEdgeAngle = 45.0f;
    static constexpr float InitialSelectionToleranceAngle = 90.0f;
    static constexpr int32_t SurfacePartSize = 15000;
    static constexpr float InitialPickDistance = 1e10f;
    static constexpr double HoleComplexityExponent = 3.0;
    // From this many face slots on, MeshChanged builds the surface and the
    // edge lists on threads of their own.
    static constexpr int32_t ParallelDisplayFaces = 50000;
    // Picks test faces in runs of this many slots, each run skipped when
    // the ray's line passes far from its box.
    static constexpr int32_t PickBlockFaces = 256;

    explicit TQGM_MeshRepairObject(const TModuleOptionMeshContainer& Container);
    ~TQGM_MeshRepairObject() override;
    TQGM_MeshRepairObject(const TQGM_MeshRepairObject&) = delete;
    TQGM_MeshRepairObject& operator=(const TQGM_MeshRepairObject&) = delete;

    // Marks the drawing data (surface, overlays) out of date; each part is
    // rebuilt when it is next read (Draw, the statistics and getters that
    // show it), so a script of many steps builds it once, at the end.
    void MeshChanged();
    // Raised by every MeshChanged: whoever keeps a pointer into the working
    // mesh keeps the count with it and drops the pointer once it differs.
    uint32_t GetChangeCount() const { return ChangeCount; }
    std::unique_ptr<TQGM_BasicMesh> CloneMesh();
    // Gives back the memory of the last command's copy.
    void ReleaseSpareCopy() const;
    bool HasSpareCopy() const { return SpareCopy != nullptr; }
    std::unique_ptr<TQGM_BasicMesh> ExtractSelection(bool Remove);

    // ---- display (Unit_QGM_MeshRepairObject_Draw.cpp) ---------------------
    void Draw(bool HighlightErrors) const;
    void DrawErrorOverlay(bool HighlightErrors) const;
    void SetShowBadEdges(bool On);
    void SetShowBadFaces(bool On);
    void SetShowEdges(bool On);
    void SetEdgeAngle(float Degrees);
    void SetFaceSplitMode(bool On);

    // ---- statistics --------------------------------------------------------
    // Counted only while the border-edge overlay is on.
    int32_t GetBadEdgeCount() const;
    int32_t GetFaceCount() const;
    int32_t GetEdgeCount() const;
    int32_t GetShellCount() const;
    int32_t GetFlippedFaceCount() const;
    int32_t GetHoleCount() const;
    int32_t GetSelectedFaceCount() const;
    double GetHoleComplexity(TMeshEdge* BorderEdge) const;
    bool GetSelectionBox(TOutbox& Box) const;
    bool GetBoundingBox(TOutbox& Box) const;

    // ---- picking -----------------------------------------------------------
    std::unique_ptr<TMRay> TransformRayToMesh(const TMRay& Ray) const;
    TMeshEdge* PickBorderEdge(const TMRay& Ray, float Tolerance) const;
    TMeshFace* PickFace(const TMRay& Ray, bool& Selected) const;

    // ---- selection (Mode: 0 select, 1 deselect, 2 toggle, rewritten) ----
    bool SelectFaceAt(const TMRay& Ray, uint8_t& Mode, bool ClearFirst);
    bool SelectShellAt(const TMRay& Ray, uint8_t& Mode, int32_t& FaceIndex, bool ClearFirst);
    bool SelectSurfaceAt(const TMRay& Ray, uint8_t& Mode, bool ClearFirst);
    void SelectAll();
    void SelectNone();
    void InvertSelection();
    void ExpandSelection();
    void ShrinkSelection();
    void SelectAroundHole(TMeshEdge* BorderEdge, bool ClearFirst);
    void SelectFacesOfEdge(TMeshEdge* Edge);
    void SelectNegativeShells();
    void SelectFacesByArea(bool State, float Max, float Min);
    void SelectFacesByEdgeLength(bool State, float Max, float Min);
    void SelectShellsByVolume(bool State, float Max, float Min);
    void ClearSelectionAndUpdate();

    // ---- repair commands ---------------------------------------------------
    void Stitch(bool OnlySelected, bool RespectOrientation, float Tolerance, TProgressHandler* Progress);
    void FixFlippedTriangles();
    void CloseTrivialHoles();
    void CloseAllHoles(TProgressHandler* Progress);
    void RemoveDoubleFaces();
    void RemoveDegeneratedFaces(float Tolerance);
    void RemoveGhostShells(float MinVolume);
    void InvertNegativeShells();
    void CloseHole(TMeshEdge* BorderEdge, TProgressHandler* Progress);

    // ---- editing -----------------------------------------------------------
    void DeleteSelectedFaces();
    void FlipSelectedFaces();
    void SplitUnorientedEdges();
    bool ConnectBorderEdges(TMeshEdge* A, TMeshEdge* B);
    void SetFaceSplitPoint(const TMRay& Ray, float Tolerance);
    void ApplyFaceSplit();
    void OffsetHoleBorder(TMeshEdge* BorderEdge, bool OnlySelected, float Distance);

    // ---- pass-through ------------------------------------------------------
    // Raises "too many faces from long edge split" before the mesh changes
    // when the split would make more faces than the removal accepts.
    void SplitLongEdges(bool OnlySelected, float Length);
    void SnapNodes(const TVector3f& Vector);
    void MoveNodes(const TVector3f& Vector, TPackedBitArray& EdgeFlags);
    void ExtrudeSelection(const TVector3f& Vector);
    void ExtrudeEdges(const TVector3f& Vector, TPackedBitArray& EdgeFlags);
    void SmoothMesh(int32_t Parameter, bool OnlySelected);

    // ---- state -------------------------------------------------------------
    TQGM_Mesh_Advanced* GetMesh() const { return Mesh.get(); }
    TQGM_AdvancedSurface* GetSurface() const;
    TPackedBitArray* GetSelection() const { return Selection.get(); }
    const TMMatrix& GetMatrix() const { return *Matrix; }
    const TFastVectorList& GetEdgesList() const;
    const TFastVectorList& GetBadEdgesList() const;
    const TFastVectorList& GetBadFacesList() const;
    TFastVectorList& GetSelfIntersectionsList() { return *SelfIntersectionsList; }
    TFastVectorList& GetDuplicatesList() { return *DuplicatesList; }

    bool ShowBadEdges = false;
    bool ShowBadFaces = false;
    bool ShowEdges = false;
    bool ShowTriangleMesh = false;
    float EdgeAngle = InitialEdgeAngle;
    float SelectionToleranceAngle = InitialSelectionToleranceAngle;
    bool FaceSplitMode = false;
    TMeshFace* SplitFace = nullptr;
    TMeshEdge* SplitEdge = nullptr;
    TVector3f SplitPoint{0.0f, 0.0f, 0.0f};

private:
    // Sets the selection bit of every live face whose tag is chosen.
    void SetSelectionOfTaggedFaces(const std::function<bool(int32_t)>& Chosen, bool State);
    // Runs Body on the working mesh; on any failure the copy taken before
    // goes back in place, MeshChanged runs and the failure goes on. Without
    // KeepCopy (a Body that cannot change the mesh) no copy is taken.
    template <typename TBody>
    void WithRestoreOnFailure(TBody&& Body, bool KeepCopy = true);
    // What a command keeps to put back on failure: the working mesh's
    // records, or a whole copy where the mesh carries information channels.
    struct TMeshCopy;
    // The working mesh becomes the mesh the copy was taken of.
    void RestoreMesh(std::unique_ptr<TMeshCopy> Copy);
    // The copy of the working mesh, written into the spare copy's memory
    // when there is one.
    std::unique_ptr<TMeshCopy> CopyOfMesh();
    void GrowSelection();
    // Every live face's bit set (or inverted), every other bit cleared.
    void SetLiveFaceBits(bool Invert);
    void SelectionToSurface();
    // Builds whatever part of the drawing data is out of date; the surface
    // gets the selection as it is now.
    void UpdateDisplay() const;
    void UpdateSurface() const;
    void UpdateBadEdges() const;
    void UpdateBadFaces() const;
    void UpdateEdges() const;
    void DrawFaceSplitPreview() const;
    bool NewStateFromMode(TMeshFace* Face, uint8_t& Mode) const;
    // The mesh's PickFace (no matrix, near hits counted): the nearest hit,
    // the lowest index among equal ones, Distance its ray parameter
    // (FarDistance without a hit). Only faces of the runs whose widened box
    // the ray's line meets are tested.
    TMeshFace* PickNearestFace(const TMRay& Ray, double& Distance) const;
    void BuildPickBlocks() const;

    std::unique_ptr<TQGM_Mesh_Advanced> Mesh;
    // Out of date while its Stale flag is set: then it only lends its
    // storage and GL buffers to the next build, and nothing reads it.
    mutable std::unique_ptr<TQGM_AdvancedSurface> Surface;
    std::unique_ptr<TFastVectorList> EdgesList;
    std::unique_ptr<TFastVectorList> BadEdgesList;
    std::unique_ptr<TFastVectorList> BadFacesList;
    std::unique_ptr<TPackedBitArray> Selection;
    std::unique_ptr<TMMatrix> Matrix;
    std::unique_ptr<TFastVectorList> SelfIntersectionsList;
    std::unique_ptr<TFastVectorList> DuplicatesList;
    uint32_t ChangeCount = 0;
    // Storage of the last successful command's copy, overwritten by the
    // next one (see the class comment).
    mutable std::unique_ptr<TMeshCopy> SpareCopy;
    // Set while a command that reports progress changes the mesh: reads
    // then build nothing.
    bool CommandRunning = false;
    struct TCommandScope {
        explicit TCommandScope(TQGM_MeshRepairObject& AObject) : Object(AObject) { Object.CommandRunning = true; }
        ~TCommandScope() { Object.CommandRunning = false; }
        TCommandScope(const TCommandScope&) = delete;
        TCommandScope& operator=(const TCommandScope&) = delete;
        TQGM_MeshRepairObject& Object;
    };
    mutable bool SurfaceStale = true;
    mutable bool BadEdgesStale = true;
    mutable bool BadFacesStale = true;
    mutable bool EdgesStale = true;

    // Boxes of runs of PickBlockFaces consecutive face slots, made at the
    // first pick after a change (ChangeCount, face and node counts).
    struct TPickBlock {
        float Min[3];
        float Max[3];
        bool HasFaces;
    };
    mutable std::vector<TPickBlock> PickBlocks;
    mutable uint32_t PickBlocksChange = 0;
    mutable int32_t PickBlocksFaces = -1;
    mutable int32_t PickBlocksNodes = -1;
};
