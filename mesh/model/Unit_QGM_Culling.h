#pragma once
// Culling: hiding, per scene axis, the half-space above or below an
// axis-aligned plane so the user can look into parts, optionally only for the
// selected parts, and showing the outline where such a plane cuts a part (the
// plane sections of Unit_QGM_MeshPlaneIntersection). Here: the option record,
// its defaults and XML form, the test whether it affects a part, and the
// culler that draws one mesh clipped by the options.
//
// A culler keeps a clipped copy of the mesh's triangles and of its sharp
// edges in scene coordinates, built once and redrawn every frame with
// fixed-function GL through the entry-point table. It rebuilds by itself only
// when the mesh's face count changes; new options, a moved part or an edit
// that keeps the face count need a new culler (the culling cache is cleared
// for that).

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TMMatrix;
class TQGM_VirtualMesh;
class TXMLNode;

// One axis. A point exactly on the plane belongs to the lower half.
struct TQGM_CullingAxis {
    bool UpperHalf;  // the half where the coordinate is greater than Value is shown
    bool LowerHalf;  // the half where the coordinate is less than or equal to Value is shown
    bool ShowSlices; // the section outline of this plane is computed and drawn
    float Value;     // the plane's coordinate in millimetres
};

struct TQGM_CullingOptions {
    TQGM_CullingAxis X;
    TQGM_CullingAxis Y;
    TQGM_CullingAxis Z;
    // 0: every part; 1: selected parts only; anything else: no part. The
    // parts tree uses the same byte to choose which parts show sections.
    uint8_t OnlySelected;
};

// Axis 0 = X, 1 = Y, 2 = Z (any other index answers Z).
inline TQGM_CullingAxis& GetCullingAxis(TQGM_CullingOptions& Options, int32_t Axis)
{
    return Axis == 0 ? Options.X : (Axis == 1 ? Options.Y : Options.Z);
}
inline const TQGM_CullingAxis& GetCullingAxis(const TQGM_CullingOptions& Options, int32_t Axis)
{
    return Axis == 0 ? Options.X : (Axis == 1 ? Options.Y : Options.Z);
}

// Everything zero, then both halves shown on every axis: nothing hidden, no
// sections, values 0, every part.
void ResetCullingOptions(TQGM_CullingOptions& Options);
// The options apply to the part (OnlySelected 0, or 1 and the part is
// selected) and hide at least one half.
bool CullingOptionsActive(const TQGM_CullingOptions& Options, bool PartSelected);
// False only when every axis shows both halves and no sections.
bool CullingOptionsInUse(const TQGM_CullingOptions& Options);
void GetCullingAxes(const TQGM_CullingOptions& Options, TQGM_CullingAxis& X, TQGM_CullingAxis& Y,
                    TQGM_CullingAxis& Z);
// The point of segment A-B on the plane (singles); A when the segment hardly
// moves along the axis (|B - A| on it below 1e-6).
TVector3f CutSegmentAtPlane(const TVector3f& A, const TVector3f& B, int32_t Axis, float Value);

// Integer child "OnlySelected", then the children "X", "Y", "Z" (reused when
// present), each with the integer children "UpperHalf", "LowerHalf",
// "ShowSlices" (1 or 0) and the float child "Value".
void SaveCullingOptions(const TQGM_CullingOptions& Options, TXMLNode& Node);
void SaveCullingAxis(const TQGM_CullingAxis& Axis, TXMLNode& Node);
// Nil: the defaults. Otherwise OnlySelected is 1 when stored as exactly 1,
// else 0; a flag is true when its value is not 0. Every child must exist: a
// missing one raises "Value <name> not found", a value that is no number the
// conversion error; the record then keeps what was read before.
void LoadCullingOptions(TQGM_CullingOptions& Options, const TXMLNode* Node);
void LoadCullingAxis(TQGM_CullingAxis& Axis, const TXMLNode& Node);

// A triangle of the clipped copy, scene coordinates, in the source face's
// winding, with its unit normal (zero for a degenerate source face).
struct TCulledFace {
    TVector3f V0, V1, V2;
    TVector3f Normal;
};

struct TCulledEdge {
    TVector3f A, B;
};

class TMeshCuller : public TObject {
public:
    static constexpr int32_t RecordsPerBlock = 16384;
    // Edges sharper than this (radians) are drawn. Compared as a single, so
    // an edge at 36 degrees, whose angle comes out as the single nearest to
    // this, is not drawn.
    static constexpr float SharpEdgeAngle = static_cast<float>(0.2 * 3.14159265358979323846);

    TMeshCuller();
    ~TMeshCuller() override;
    TMeshCuller(const TMeshCuller&) = delete;
    TMeshCuller& operator=(const TMeshCuller&) = delete;

    // Builds when dirty or when the mesh's face count changed since the last
    // build, otherwise draws the stored copy whatever Options say now. Draws
    // the faces lit as GL_TRIANGLES with their normals (colour and material
    // as the caller set them), then with ShowEdges the sharp edges as black
    // GL_LINES. The copy is in scene coordinates already: the caller does
    // not multiply Matrix onto the matrix stack. Nothing is drawn while the
    // entry points it needs are not bound.
    void RenderCulled(const TQGM_CullingOptions& Options, TQGM_VirtualMesh& Mesh, const TMMatrix& Matrix,
                      bool ShowEdges);
    // Rebuilds the clipped copy: every live face placed by Matrix and
    // clipped, every live edge between two faces at more than
    // SharpEdgeAngle placed and clipped.
    void Build(const TQGM_CullingOptions& Options, TQGM_VirtualMesh& Mesh, const TMMatrix& Matrix);
    // The clipping steps of Build, recursive over the axes Axis .. 2; what
    // survives every axis is appended.
    void ClipFace(int32_t Axis, const TCulledFace& Face);
    void ClipEdge(int32_t Axis, const TCulledEdge& Edge);

    // Clearing frees every block and starts one fresh block.
    void ClearFaces();
    void ClearEdges();
    TCulledFace* AddFace();
    TCulledEdge* AddEdge();

    int32_t GetFaceCount() const { return FFaces.Count; }
    int32_t GetEdgeCount() const { return FEdges.Count; }
    // Record I of the storage (0 .. count - 1, not checked).
    const TCulledFace& GetFace(int32_t I) const { return FFaces.Get(I); }
    const TCulledEdge& GetEdge(int32_t I) const { return FEdges.Get(I); }
    int32_t GetFaceBlockCount() const { return static_cast<int32_t>(FFaces.Blocks.size()); }
    bool IsDirty() const { return FDirty; }
    int32_t GetBuiltFaceCount() const { return FBuiltFaceCount; }
    const TQGM_CullingOptions& GetOptions() const { return FOptions; }
    // How many times Build ran (the culling cache's tests look at it).
    int32_t GetBuildCount() const { return FBuildCount; }

private:
    template <typename T>
    struct TStorage {
        std::vector<std::unique_ptr<T[]>> Blocks;
        T* Current = nullptr;
        int32_t Count = 0;
        int32_t Index = 0;

        void Clear()
        {
            Blocks.clear();
            Blocks.emplace_back(new T[RecordsPerBlock]);
            Current = Blocks.back().get();
            Count = 0;
            Index = 0;
        }
        T* Add()
        {
            T* r = &Current[Index];
            ++Index;
            ++Count;
            if (Index == RecordsPerBlock) {
                Index = 0;
                Blocks.emplace_back(new T[RecordsPerBlock]);
                Current = Blocks.back().get();
            }
            return r;
        }
        const T& Get(int32_t I) const
        {
            return Blocks[static_cast<size_t>(I / RecordsPerBlock)][static_cast<size_t>(I % RecordsPerBlock)];
        }
    };

    TQGM_CullingOptions FOptions;
    bool FDirty = true;
    int32_t FBuiltFaceCount = 0;
    int32_t FBuildCount = 0;
    TStorage<TCulledFace> FFaces;
    TStorage<TCulledEdge> FEdges;
};
