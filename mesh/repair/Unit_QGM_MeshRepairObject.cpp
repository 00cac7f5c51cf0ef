/*
 * Holds a working mesh, a selection bit per face and the drawing data derived from both, and runs
 * picking, selection, repair and editing on them. Commands change the mesh and then call
 * MeshChanged, which only marks the drawing data and the pick blocks out of date; they are rebuilt
 * when a getter or a pick next needs them. Selection changes go to the surface at once unless it
 * is due for a rebuild, which takes the selection itself. Commands that can fail half-way run on a
 * mesh whose copy is put back on an exception. Picking expects rays in mesh coordinates, as
 * TransformRayToMesh makes them.
 */
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/math/Unit_LineBox.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastLists.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_DegenerateFaceRemoval.h"
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"
#include "mesh/repair/Unit_QGM_BatchRepair.h"
#include "mesh/repair/Unit_QGM_Mesh_Stitcher.h"

namespace {

constexpr float DegreesToRadians = 3.14159265358979f / 180.0f;

TVector3f Position(const TMeshNode* N) { return {N->X, N->Y, N->Z}; }
TVector3f Sub(const TVector3f& A, const TVector3f& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }
TVector3f Cross(const TVector3f& A, const TVector3f& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
float Dot(const TVector3f& A, const TVector3f& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }

// A node that is not on the edge gets Node1 as the answer, so callers pass an end of the edge.
TMeshNode* OtherEnd(const TMeshEdge* E, const TMeshNode* N) { return E->Node1 == N ? E->Node2 : E->Node1; }

// The live border edge between the two nodes, found through A's incidence
// list; nil when there is none.
TMeshEdge* FindBorderEdge(TQGM_Mesh_Advanced& M, TMeshNode* A, TMeshNode* B)
{
    for (TMeshIncidenceItem* it = M.GetIncidenceHead(A); it != nullptr; it = it->Next) {
        // Only an edge with exactly one face will do: a new face becomes its second. An edge that
        // joins the nodes but is already full is passed over.
        TMeshEdge* e = it->Edge;
        if (IsEdgeLive(e) && EdgeJoinsNodes(e, A, B) && GetEdgeFaceCount(e) == 1)
            return e;
    }
    return nullptr;
}

// Reusing a border edge closes the new face against the neighbour that is already there; a new
// edge is made only when no open one joins the nodes.
TMeshEdge* BorderEdgeOrNew(TQGM_Mesh_Advanced& M, TMeshNode* A, TMeshNode* B)
{
    TMeshEdge* e = FindBorderEdge(M, A, B);
    return e != nullptr ? e : M.AddEdge(A, B);
}

} // namespace

// ---- construction and the common step -----------------------------------

struct TQGM_MeshRepairObject::TMeshCopy {
    // Used when TakeSnapshot accepted the mesh. Otherwise Whole is set, and RestoreMesh prefers
    // it, so CopyOfMesh has to empty Whole whenever the records are valid.
    TMeshRecordSnapshot Records;
    std::unique_ptr<TQGM_BasicMesh> Whole;
};

TQGM_MeshRepairObject::TQGM_MeshRepairObject(const TModuleOptionMeshContainer& Container)
    : Matrix(TMMatrix::Create())
{
    auto basic = std::make_unique<TQGM_BasicMesh>();
    Container.AppendAllMeshes(*basic);
    // The advanced mesh takes the basic one over. The pointer is let go only after the constructor
    // has returned, so a failing constructor still leaves an owner to free it.
    Mesh = std::make_unique<TQGM_Mesh_Advanced>(basic.get(), true);
    basic.release();
    SelfIntersectionsList = std::make_unique<TFastVectorList>();
    DuplicatesList = std::make_unique<TFastVectorList>();
    // Cleaning comes before the selection is sized and before the first MeshChanged, so neither
    // has to follow these deletions.
    Mesh->RemoveDegenerateFaces();
    Mesh->RemoveUnusedEdges();
    EdgesList = std::make_unique<TFastVectorList>();
    BadEdgesList = std::make_unique<TFastVectorList>();
    BadFacesList = std::make_unique<TFastVectorList>();
    // Without settings the boundaries, the bad faces and the triangle mesh are all shown.
    const TSettings* settings = GlobalSettings();
    SetShowBadEdges(settings == nullptr || settings->MeshRepairShowBoundaries);
    SetShowBadFaces(settings == nullptr || settings->MeshRepairShowBadFaces);
    SetShowEdges(true);
    ShowTriangleMesh = settings == nullptr || settings->MeshRepairShowTriangleMesh;
    EdgeAngle = InitialEdgeAngle;
    SelectionToleranceAngle = InitialSelectionToleranceAngle;
    Selection = std::make_unique<TPackedBitArray>(static_cast<uint32_t>(Mesh->GetFaceCount()));
    MeshChanged();
}

TQGM_MeshRepairObject::~TQGM_MeshRepairObject()
{
    SpareCopy.reset();
    // The surface copies from the mesh; it goes first.
    Surface.reset();
    Mesh.reset();
}

// The bit array only gets longer, so it may reach past the mesh's faces; code that goes through
// the bits must not take each index for a face.
void TQGM_MeshRepairObject::GrowSelection()
{
    if (!Selection || !Mesh)
        return;
    const uint32_t faces = static_cast<uint32_t>(Mesh->GetFaceCount());
    if (Selection->Size() < faces)
        Selection->SetSize(faces);
}

void TQGM_MeshRepairObject::SelectionToSurface()
{
    // An out-of-date surface takes the selection when it is rebuilt.
    if (Surface && Selection && !SurfaceStale)
        Surface->ApplySelection(*Selection);
}

// Has to follow a change of the mesh. The two result lists describe the mesh before the change and
// are emptied; the counter makes the pick blocks out of date. Nothing is recomputed here, so
// several commands in a row cost one rebuild.
void TQGM_MeshRepairObject::MeshChanged()
{
    ++ChangeCount;
    SelfIntersectionsList->Clear();
    DuplicatesList->Clear();
    GrowSelection();
    SurfaceStale = true;
    BadEdgesStale = true;
    BadFacesStale = true;
    EdgesStale = true;
}

void TQGM_MeshRepairObject::UpdateDisplay() const
{
    // Whoever reads the surface has stopped sending commands.
    ReleaseSpareCopy();
    // A draw while a command runs (its progress lets the view repaint) shows
    // the data from before the command: the mesh is half changed.
    if ((!SurfaceStale && !BadEdgesStale && !BadFacesStale && !EdgesStale) || CommandRunning)
        return;
    // Without a mesh only the surface is dropped here; the line lists are emptied by their own
    // passes when they are next read.
    if (!Mesh) {
        Surface.reset();
        SurfaceStale = false;
        return;
    }
    // Threads are used only on a large mesh where both the surface and the edge list are due.
    // Otherwise the passes run one after the other, and each returns at once when its data is
    // current.
    if (Mesh->GetFaceCount() < ParallelDisplayFaces || !SurfaceStale || !EdgesStale) {
        UpdateSurface();
        UpdateBadEdges();
        UpdateBadFaces();
        UpdateEdges();
        return;
    }
    // The four passes only read the mesh, each into its own list. The
    // futures wait for their threads even when a pass throws.
    std::future<void> surface = std::async(std::launch::async, [this] { UpdateSurface(); });
    std::future<void> edges = std::async(std::launch::async, [this] { UpdateEdges(); });
    UpdateBadEdges();
    UpdateBadFaces();
    // An exception from a pass on another thread arrives here in the calling thread.
    edges.get();
    surface.get();
}

void TQGM_MeshRepairObject::UpdateSurface() const
{
    if (!SurfaceStale || CommandRunning)
        return;
    // The new surface reuses the old one's storage and GL buffers.
    std::unique_ptr<TQGM_AdvancedSurface> old = std::move(Surface);
    SurfaceStale = false;
    if (!Mesh)
        return;
    Surface = std::make_unique<TQGM_AdvancedSurface>(*Mesh, SurfacePartSize, true, std::move(old));
    // A newly built surface has no split into selected and unselected triangles until the
    // selection is applied.
    if (Selection)
        Surface->ApplySelection(*Selection);
}

// Collects two points for each live edge that has not exactly two faces. GetBadEdgeCount halves
// this list, so it answers 0 while ShowBadEdges is off.
void TQGM_MeshRepairObject::UpdateBadEdges() const
{
    if (!BadEdgesStale || CommandRunning)
        return;
    // Lowered before the test of the display switch: switching off empties the list once and is
    // then finished.
    BadEdgesStale = false;
    BadEdgesList->Clear();
    if (!ShowBadEdges || !Mesh)
        return;
    const int32_t n = Mesh->GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = Mesh->GetEdge(i);
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) != 2) {
            BadEdgesList->Add(Position(e->Node1));
            BadEdgesList->Add(Position(e->Node2));
        }
    }
}

// Brings all four kinds of drawing data up to date and gives up the spare copy. During a command
// the surface from before it is returned, and without a mesh the answer is null.
TQGM_AdvancedSurface* TQGM_MeshRepairObject::GetSurface() const
{
    UpdateDisplay();
    return Surface.get();
}

// Refreshes only the list asked for, so reading it neither builds the surface nor gives up the
// spare copy.
const TFastVectorList& TQGM_MeshRepairObject::GetEdgesList() const
{
    UpdateEdges();
    return *EdgesList;
}

const TFastVectorList& TQGM_MeshRepairObject::GetBadEdgesList() const
{
    UpdateBadEdges();
    return *BadEdgesList;
}

const TFastVectorList& TQGM_MeshRepairObject::GetBadFacesList() const
{
    UpdateBadFaces();
    return *BadFacesList;
}

namespace {

// The coordinates are widened before the subtraction, so the small differences this is used for
// are not rounded to float first.
double SquaredEdgeLength(const TMeshEdge* E)
{
    const double dx = double(E->Node2->X) - E->Node1->X, dy = double(E->Node2->Y) - E->Node1->Y,
                 dz = double(E->Node2->Z) - E->Node1->Z;
    return dx * dx + dy * dy + dz * dz;
}

// The unit normal of a face in double, as the mesh's normal angle takes it;
// false for a face too small to have one.
bool UnitFaceNormal(const TMeshFace* F, double N[3])
{
    TMeshNode *a, *b, *c;
    GetFaceNodes(F, a, b, c);
    const double ux = double(b->X) - a->X, uy = double(b->Y) - a->Y, uz = double(b->Z) - a->Z;
    const double vx = double(c->X) - a->X, vy = double(c->Y) - a->Y, vz = double(c->Z) - a->Z;
    N[0] = uy * vz - uz * vy;
    N[1] = uz * vx - ux * vz;
    N[2] = ux * vy - uy * vx;
    const double l = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    // The length is twice the face's area. Written as a negated comparison, the test also refuses
    // a NaN from broken coordinates.
    if (!(l > 1e-12))
        return false;
    N[0] /= l;
    N[1] /= l;
    N[2] /= l;
    return true;
}

} // namespace

void TQGM_MeshRepairObject::UpdateBadFaces() const
{
    if (!BadFacesStale || CommandRunning)
        return;
    BadFacesStale = false;
    BadFacesList->Clear();
    if (!ShowBadFaces || !Mesh)
        return;
    const TSettings* settings = GlobalSettings();
    // The limit is compared squared, so 0.001 becomes 0.000001. A limit of zero or below is turned
    // into -1, which no squared length is less than, and then no face is bad.
    const float limit = settings != nullptr ? settings->MeshRepairMaxBadFaceEdgeLength : 0.001f;
    // Lengths compared squared: no root per edge.
    const double limit2 = limit > 0.0f ? double(limit) * double(limit) : -1.0;
    const int32_t n = Mesh->GetEdgeCount();
    // The marks go in a list of their own: drawing data is built when it is
    // read, and reading leaves the mesh's tags alone.
    std::vector<uint8_t> marked(static_cast<size_t>(n), 0);
    auto mark = [&](const TMeshEdge* E) {
        const int32_t k = E->Index;
        // An edge is marked only when its Index really leads back to it, so an index that does not
        // fit cannot write outside the list or mark another edge.
        if (k >= 0 && k < n && Mesh->GetEdge(k) == E)
            marked[static_cast<size_t>(k)] = 1;
    };
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = Mesh->GetEdge(i);
        if (!IsEdgeLive(e) || !(SquaredEdgeLength(e) < limit2))
            continue;
        // A short edge marks itself and all edges of its faces, so a bad face is outlined
        // completely. Collecting in a second loop lists an edge once even when two bad faces share
        // it.
        marked[static_cast<size_t>(i)] = 1;
        for (TMeshFace* f : {e->Face1, e->Face2})
            if (IsFaceLive(f)) {
                mark(f->Edge1);
                mark(f->Edge2);
                mark(f->Edge3);
            }
    }
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = Mesh->GetEdge(i);
        if (marked[static_cast<size_t>(i)] != 0 && IsEdgeLive(e)) {
            BadFacesList->Add(Position(e->Node1));
            BadFacesList->Add(Position(e->Node2));
        }
    }
}

// Collects the edges between two live faces whose normals differ by more than EdgeAngle. With 30
// degrees the cosine limit is about 0.866; two faces at a right angle have cosine 0 and their edge
// is listed.
void TQGM_MeshRepairObject::UpdateEdges() const
{
    if (!EdgesStale || CommandRunning)
        return;
    EdgesStale = false;
    EdgesList->Clear();
    if (!ShowEdges || !Mesh)
        return;
    // angle > limit exactly when the cosine of the normals is below the
    // limit's cosine (a face without a normal counts as cosine 0, as in the
    // mesh's normal angle): each face's normal once, no arc cosine per edge.
    const double limit = double(EdgeAngle) * DegreesToRadians;
    // Normals are never more than 180 degrees apart, so no edge can exceed such a limit and the
    // list stays empty.
    if (limit >= 3.14159265358979323846)
        return;
    // A negative limit is exceeded by any angle. No cosine reaches 2, so each edge with two live
    // faces is listed then.
    const double cosLimit = limit < 0.0 ? 2.0 : std::cos(limit);
    const int32_t faces = Mesh->GetFaceCount();
    std::vector<std::array<float, 3>> normals(static_cast<size_t>(faces));
    std::vector<uint8_t> valid(static_cast<size_t>(faces), 0);
    for (int32_t i = 0; i < faces; ++i) {
        const TMeshFace* f = Mesh->GetFace(i);
        double nv[3];
        if (IsFaceLive(f) && UnitFaceNormal(f, nv)) {
            normals[static_cast<size_t>(i)] = {float(nv[0]), float(nv[1]), float(nv[2])};
            valid[static_cast<size_t>(i)] = 1;
        }
    }
    // Answers false for a face without a normal or with an Index that does not lead back to it;
    // the cosine then stays 0 and the edge counts as a right angle.
    auto normalOf = [&](const TMeshFace* F, const float*& N) {
        const int32_t k = F->Index;
        if (k >= 0 && k < faces && Mesh->GetFace(k) == F) {
            N = normals[static_cast<size_t>(k)].data();
            return valid[static_cast<size_t>(k)] != 0;
        }
        return false;
    };
    const int32_t n = Mesh->GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = Mesh->GetEdge(i);
        if (!IsEdgeLive(e) || !IsFaceLive(e->Face1) || !IsFaceLive(e->Face2))
            continue;
        const float *n1 = nullptr, *n2 = nullptr;
        double c = 0.0;
        if (normalOf(e->Face1, n1) && normalOf(e->Face2, n2))
            c = double(n1[0]) * n2[0] + double(n1[1]) * n2[1] + double(n1[2]) * n2[2];
        if (c < cosLimit) {
            EdgesList->Add(Position(e->Node1));
            EdgesList->Add(Position(e->Node2));
        }
    }
}

void TQGM_MeshRepairObject::SetShowBadEdges(bool On)
{
    ShowBadEdges = On;
    BadEdgesStale = true;
}

void TQGM_MeshRepairObject::SetShowBadFaces(bool On)
{
    ShowBadFaces = On;
    BadFacesStale = true;
}

void TQGM_MeshRepairObject::SetShowEdges(bool On)
{
    ShowEdges = On;
    EdgesStale = true;
}

// While edges are hidden the list needs no rebuild, as SetShowEdges marks it when they are
// switched on. The same angle is also the crease limit of SelectSurfaceAt, so it matters there
// even with hidden edges.
void TQGM_MeshRepairObject::SetEdgeAngle(float Degrees)
{
    EdgeAngle = Degrees;
    if (ShowEdges)
        EdgesStale = true;
}

// The picked face and edge point into the mesh's records, so they are forgotten with the mode and
// not kept for a later split.
void TQGM_MeshRepairObject::SetFaceSplitMode(bool On)
{
    FaceSplitMode = On;
    if (!On) {
        SplitFace = nullptr;
        SplitEdge = nullptr;
    }
}

// Answers an empty mesh, not null, when there is none.
std::unique_ptr<TQGM_BasicMesh> TQGM_MeshRepairObject::CloneMesh()
{
    if (!Mesh)
        return std::make_unique<TQGM_BasicMesh>();
    return TQGM_BasicMesh::Clone(*Mesh);
}

std::unique_ptr<TQGM_BasicMesh> TQGM_MeshRepairObject::ExtractSelection(bool Remove)
{
    auto result = std::make_unique<TQGM_BasicMesh>();
    if (!Mesh || !Selection)
        return result;
    // Only the selected faces (and what they use) go over; Clone copies the
    // channels, so the faces are copied through a keeping-index clone with
    // the unselected faces deleted.
    std::unique_ptr<TQGM_BasicMesh> copy = TQGM_BasicMesh::CloneKeepingIndices(*Mesh);
    {
        // This view does not own the clone; copy does. The result has to be made while the view
        // exists, as Clone reads through it.
        TQGM_Mesh_Advanced work(copy.get(), false);
        const int32_t n = work.GetFaceCount();
        for (int32_t i = 0; i < n; ++i) {
            TMeshFace* f = work.GetFace(i);
            // A face beyond the end of the selection counts as unselected. The deletions touch the
            // clone only, where the kept indices still fit the selection's bits.
            if (IsFaceLive(f) && !(static_cast<uint64_t>(i) < Selection->Size() && Selection->GetBit(i)))
                work.DeleteFaceAndEdges(f);
        }
        result = TQGM_BasicMesh::Clone(work);
    }
    // Done last, because it also clears the selection that decided what was extracted.
    if (Remove)
        DeleteSelectedFaces();
    return result;
}

// ---- keeping the mesh through a failing command -------------------------

void TQGM_MeshRepairObject::RestoreMesh(std::unique_ptr<TMeshCopy> Copy)
{
    // A whole clone, if there is one, is taken over without copying; otherwise the mesh is built
    // from the records, which must live until then.
    std::unique_ptr<TQGM_BasicMesh> basic =
        Copy->Whole ? std::move(Copy->Whole) : TQGM_BasicMesh::FromSnapshot(Copy->Records);
    Copy.reset();
    // The surface and the failed mesh go before the advanced mesh is rebuilt. Pointers to faces,
    // edges or nodes taken before the command do not survive this.
    Surface.reset();
    Mesh.reset();
    Mesh = std::make_unique<TQGM_Mesh_Advanced>(basic.get(), true);
    basic.release();
    Mesh->CollectDeletedRecords();
    MeshChanged();
}

template <typename TBody>
void TQGM_MeshRepairObject::WithRestoreOnFailure(TBody&& Body, bool KeepCopy)
{
    // Without a copy a failure only marks the drawing data out of date and goes on to the caller.
    // This is meant for a body that is known to leave the mesh alone.
    if (!KeepCopy) {
        try {
            TCommandScope scope(*this);
            Body();
        } catch (...) {
            MeshChanged();
            throw;
        }
        return;
    }
    std::unique_ptr<TMeshCopy> copy = CopyOfMesh();
    try {
        // The scope lies inside the try block, so it has ended before the handler runs and the
        // command no longer counts as running while the mesh is put back.
        TCommandScope scope(*this);
        Body();
    } catch (...) {
        RestoreMesh(std::move(copy));
        throw;
    }
    // After a success the copy is kept only for its storage, which the next command's CopyOfMesh
    // fills again. MeshChanged is left to the caller here, while the failing path calls it itself.
    SpareCopy = std::move(copy);
}

void TQGM_MeshRepairObject::ReleaseSpareCopy() const { SpareCopy.reset(); }

std::unique_ptr<TQGM_MeshRepairObject::TMeshCopy> TQGM_MeshRepairObject::CopyOfMesh()
{
    // Takes the spare copy's storage if there is one. The compact snapshot is tried first; if it
    // is refused, an existing whole clone is overwritten and a new one made only as the last
    // choice.
    std::unique_ptr<TMeshCopy> copy = std::move(SpareCopy);
    if (!copy)
        copy = std::make_unique<TMeshCopy>();
    if (TQGM_BasicMesh::TakeSnapshot(*Mesh, copy->Records))
        copy->Whole.reset();
    else if (copy->Whole)
        TQGM_BasicMesh::CopyKeepingIndices(*Mesh, *copy->Whole);
    else
        copy->Whole = TQGM_BasicMesh::CloneKeepingIndices(*Mesh);
    return copy;
}

namespace {

// Whether every live edge has two faces: then hole filling finds no hole,
// changes nothing and has nothing to undo when it fails.
bool EveryEdgeHasTwoFaces(TQGM_Mesh_Advanced& M)
{
    const int32_t n = M.GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) != 2)
            return false;
    }
    return true;
}

} // namespace

// ---- statistics ---------------------------------------------------------

int32_t TQGM_MeshRepairObject::GetBadEdgeCount() const { return GetBadEdgesList().Count() / 2; }

// Counts the live faces; the mesh's own count also includes deleted records and serves as the
// bound for indices.
int32_t TQGM_MeshRepairObject::GetFaceCount() const
{
    int32_t n = 0;
    if (Mesh)
        for (int32_t i = 0; i < Mesh->GetFaceCount(); ++i)
            n += IsFaceLive(Mesh->GetFace(i)) ? 1 : 0;
    return n;
}

int32_t TQGM_MeshRepairObject::GetEdgeCount() const
{
    int32_t n = 0;
    if (Mesh)
        for (int32_t i = 0; i < Mesh->GetEdgeCount(); ++i)
            n += IsEdgeLive(Mesh->GetEdge(i)) ? 1 : 0;
    return n;
}

int32_t TQGM_MeshRepairObject::GetShellCount() const
{
    if (!Mesh)
        return 0;
    int32_t majority = 0, minority = 0;
    // The two numbers are not used here. Keep the call in front, as the shell count is read after
    // the statistics have run.
    Mesh->GetShellStatistics(majority, minority, true);
    return Mesh->GetShellCount();
}

int32_t TQGM_MeshRepairObject::GetFlippedFaceCount() const
{
    if (!Mesh)
        return 0;
    int32_t majority = 0, minority = 0;
    Mesh->GetShellStatistics(majority, minority, true);
    // Whichever group is smaller counts as flipped: 98 and 2 give 2, and so do 2 and 98.
    return std::min(majority, minority);
}

int32_t TQGM_MeshRepairObject::GetHoleCount() const
{
    if (!Mesh)
        return 0;
    std::unique_ptr<TMeshHoleList> holes = Mesh->GetHoles();
    // A hole that touches itself at a node is counted in its separate parts, the same list
    // CloseHoles works through.
    holes->SplitPinchedHoles();
    return holes->GetCount();
}

int32_t TQGM_MeshRepairObject::GetSelectedFaceCount() const
{
    // Reading the count through GetSurface may rebuild the drawing data. During a command it is
    // the count from before the command.
    const TQGM_AdvancedSurface* surface = GetSurface();
    return surface != nullptr ? surface->SelectedCount() : 0;
}

double TQGM_MeshRepairObject::GetHoleComplexity(TMeshEdge* BorderEdge) const
{
    if (!Mesh)
        return 0.0;
    // With a border edge only the hole it belongs to is measured, otherwise every hole. Raising
    // each vertex count to a power before adding lets one large hole weigh differently from many
    // small ones with the same total.
    std::unique_ptr<TMeshHoleList> holes = BorderEdge != nullptr ? Mesh->TraceHole(BorderEdge) : Mesh->GetHoles();
    double sum = 0.0;
    for (int32_t i = 0; i < holes->GetCount(); ++i)
        sum += std::pow(static_cast<double>(holes->GetHole(i)->GetNodeCount()), HoleComplexityExponent);
    return sum;
}

namespace {

// Each corner is transformed on its own, so the box fits closely under a rotation, where
// transforming a finished box would make it too large. Only limits it to the faces with a set bit;
// the answer is false, with a default box, when no face took part.
bool FacesBox(TQGM_Mesh_Advanced* M, const TMMatrix& Matrix, const TPackedBitArray* Only, TOutbox& Box)
{
    Box = TOutbox{};
    if (M == nullptr)
        return false;
    bool any = false;
    const int32_t n = M->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = M->GetFace(i);
        if (!IsFaceLive(f))
            continue;
        if (Only != nullptr && !(static_cast<uint64_t>(i) < Only->Size() && Only->GetBit(i)))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        for (const TMeshNode* v : {a, b, c}) {
            float x = v->X, y = v->Y, z = v->Z;
            Matrix.TransformXYZ(x, y, z);
            // The first corner sets both ends of the box. Starting from zero would pull the origin
            // into the box of a mesh that lies far from it.
            if (!any) {
                Box.Min = {x, y, z, 0.0f};
                Box.Max = {x, y, z, 0.0f};
                any = true;
            } else {
                Box.Min.x = std::min(Box.Min.x, x);
                Box.Min.y = std::min(Box.Min.y, y);
                Box.Min.z = std::min(Box.Min.z, z);
                Box.Max.x = std::max(Box.Max.x, x);
                Box.Max.y = std::max(Box.Max.y, y);
                Box.Max.z = std::max(Box.Max.z, z);
            }
        }
    }
    return any;
}

} // namespace

bool TQGM_MeshRepairObject::GetSelectionBox(TOutbox& Box) const
{
    if (!Selection) {
        Box = TOutbox{};
        return false;
    }
    return FacesBox(Mesh.get(), *Matrix, Selection.get(), Box);
}

bool TQGM_MeshRepairObject::GetBoundingBox(TOutbox& Box) const { return FacesBox(Mesh.get(), *Matrix, nullptr, Box); }

// ---- picking --------------------------------------------------------------

std::unique_ptr<TMRay> TQGM_MeshRepairObject::TransformRayToMesh(const TMRay& Ray) const
{
    // Matrix leads from mesh coordinates to the outside, as the boxes use it, so a ray from
    // outside goes through its inverse.
    return Matrix->GetInverse()->TransformRay(Ray);
}

// Looks at each live edge that has not exactly two faces and keeps the hit nearest along the ray.
// Of two hits at equal distance the one with the lower index stays.
TMeshEdge* TQGM_MeshRepairObject::PickBorderEdge(const TMRay& Ray, float Tolerance) const
{
    if (!Mesh)
        return nullptr;
    TMeshEdge* best = nullptr;
    float bestDistance = InitialPickDistance;
    const int32_t n = Mesh->GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e = Mesh->GetEdge(i);
        if (!IsEdgeLive(e) || GetEdgeFaceCount(e) == 2)
            continue;
        TVector3f closest;
        float t = 0.0f;
        if (Ray.PickSegment(Position(e->Node1), Position(e->Node2), closest, Tolerance, t) && t < bestDistance) {
            bestDistance = t;
            best = e;
        }
    }
    return best;
}

// Gives each run of PickBlockFaces consecutive face indices a bounding box, so a pick can pass
// over whole runs. How well that works depends on neighbouring faces having nearby indices.
void TQGM_MeshRepairObject::BuildPickBlocks() const
{
    const int32_t faces = Mesh->GetFaceCount();
    // The division rounds up, so a last, partly filled block is kept: with 100 faces a block, 250
    // faces would make 3 blocks, the last holding 50.
    PickBlocks.assign(static_cast<size_t>((std::max(faces, 0) + PickBlockFaces - 1) / PickBlockFaces), TPickBlock{});
    for (size_t b = 0; b < PickBlocks.size(); ++b) {
        TPickBlock& block = PickBlocks[b];
        block.HasFaces = false;
        const int32_t first = static_cast<int32_t>(b) * PickBlockFaces;
        const int32_t end = std::min(first + PickBlockFaces, faces);
        for (int32_t i = first; i < end; ++i) {
            const TMeshFace* f = Mesh->GetFace(i);
            if (!IsFaceLive(f))
                continue;
            TMeshNode* v[3];
            GetFaceNodes(f, v[0], v[1], v[2]);
            for (const TMeshNode* n : v) {
                const float p[3] = {n->X, n->Y, n->Z};
                for (int k = 0; k < 3; ++k) {
                    if (!block.HasFaces || p[k] < block.Min[k])
                        block.Min[k] = p[k];
                    if (!block.HasFaces || p[k] > block.Max[k])
                        block.Max[k] = p[k];
                }
                // Raised only after all three coordinates of the first corner are stored. Raised
                // earlier, y and z would be compared with limits that were not set yet.
                block.HasFaces = true;
            }
        }
    }
    // Counter, face count and node count together tell whether the blocks still fit. The counts
    // catch elements added before MeshChanged has been called.
    PickBlocksChange = ChangeCount;
    PickBlocksFaces = faces;
    PickBlocksNodes = Mesh->GetNodeCount();
}

namespace {

// Whether the line O + t D (any t) passes within Margin of the box, in
// double.
bool LineNearBox(const double O[3], const double D[3], const float Min[3], const float Max[3], double Margin)
{
    const double Lo[3] = {double(Min[0]) - Margin, double(Min[1]) - Margin, double(Min[2]) - Margin};
    const double Hi[3] = {double(Max[0]) + Margin, double(Max[1]) + Margin, double(Max[2]) + Margin};
    return LineMeetsBox(O, D, Lo, Hi);
}

} // namespace

// Finds the nearest hit by testing only the faces in blocks that the ray's line comes near. The
// mesh must exist; on a miss the answer is null and Distance stays at the far distance.
TMeshFace* TQGM_MeshRepairObject::PickNearestFace(const TMRay& Ray, double& Distance) const
{
    Distance = QGMMeshConstants::FarDistance;
    TVector3f o, d;
    Ray.Origin->GetVector3f(o);
    Ray.Direction->GetVector3f(d);
    const double O[3] = {o.x, o.y, o.z}, D[3] = {d.x, d.y, d.z};
    bool finite = true;
    for (int k = 0; k < 3; ++k)
        finite = finite && std::isfinite(O[k]) && std::isfinite(D[k]);
    TMeshNode* corner = nullptr;
    // Box tests on infinite or NaN values say nothing useful, so such a ray goes to the mesh's own
    // search instead.
    if (!finite)
        return Mesh->PickFace(Ray, Distance, corner, false, nullptr);
    if (PickBlocksChange != ChangeCount || PickBlocksFaces != Mesh->GetFaceCount() ||
        PickBlocksNodes != Mesh->GetNodeCount())
        BuildPickBlocks();
    const double reach = std::max({std::fabs(O[0]), std::fabs(O[1]), std::fabs(O[2])});
    TMeshFace* result = nullptr;
    const int32_t faces = Mesh->GetFaceCount();
    for (size_t b = 0; b < PickBlocks.size(); ++b) {
        const TPickBlock& block = PickBlocks[b];
        if (!block.HasFaces)
            continue;
        // Wide enough for the rounding of the triangle test: a hit it
        // takes lies off its face by a few float steps of the magnitudes
        // involved, far less than this.
        double size = reach;
        for (int k = 0; k < 3; ++k)
            size = std::max({size, std::fabs(double(block.Min[k])), std::fabs(double(block.Max[k]))});
        // The margin grows with the largest coordinate of the block or the ray's origin: with 100
        // it is 0.0001 * 100 + 0.000001 = 0.010001.
        if (!LineNearBox(O, D, block.Min, block.Max, 1e-4 * size + 1e-6))
            continue;
        const int32_t first = static_cast<int32_t>(b) * PickBlockFaces;
        const int32_t end = std::min(first + PickBlockFaces, faces);
        for (int32_t i = first; i < end; ++i) {
            TMeshFace* f = Mesh->GetFace(i);
            if (!IsFaceLive(f))
                continue;
            TMeshNode *a, *bn, *c;
            GetFaceNodes(f, a, bn, c);
            float t;
            int32_t hitCorner;
            // Only a strictly nearer hit replaces the last one, so of faces at the same distance
            // the lowest index wins. The negated form also drops a NaN distance.
            if (!Ray.IntersectTriangle(Position(a), Position(bn), Position(c), t, hitCorner) || !(t < Distance))
                continue;
            Distance = t;
            result = f;
        }
    }
    return result;
}

TMeshFace* TQGM_MeshRepairObject::PickFace(const TMRay& Ray, bool& Selected) const
{
    Selected = false;
    if (!Mesh || !Selection)
        return nullptr;
    double distance = 0.0;
    TMeshFace* f = PickNearestFace(Ray, distance);
    // A face the selection does not reach yet is reported as unselected.
    if (f != nullptr && static_cast<uint64_t>(f->Index) < Selection->Size())
        Selected = Selection->GetBit(static_cast<uint32_t>(f->Index));
    return f;
}

// ---- selection ------------------------------------------------------------

bool TQGM_MeshRepairObject::NewStateFromMode(TMeshFace* Face, uint8_t& Mode) const
{
    // Mode 0 selects, 2 turns the face's present state round and other values deselect. The
    // outcome is written back as 0 or 1: 2 on a selected face gives false and leaves Mode 1, so
    // further calls with the same variable keep deselecting.
    bool state = Mode == 0;
    if (Mode == 2)
        state = !Selection->GetBit(static_cast<uint32_t>(Face->Index));
    Mode = state ? 0 : 1;
    return state;
}

bool TQGM_MeshRepairObject::SelectFaceAt(const TMRay& Ray, uint8_t& Mode, bool ClearFirst)
{
    if (!Mesh || !Selection)
        return false;
    bool changed = false;
    // Clearing comes before the pick, so with Mode 2 the face is found unselected and becomes
    // selected. It counts as a change even if nothing was selected.
    if (ClearFirst) {
        Selection->Clear();
        changed = true;
    }
    bool selected = false;
    TMeshFace* f = PickFace(Ray, selected);
    if (IsFaceLive(f)) {
        const bool state = NewStateFromMode(f, Mode);
        if (Selection->GetBit(static_cast<uint32_t>(f->Index)) != state) {
            Selection->SetBit(static_cast<uint32_t>(f->Index), state);
            changed = true;
        }
    }
    if (changed)
        SelectionToSurface();
    return changed;
}

bool TQGM_MeshRepairObject::SelectShellAt(const TMRay& Ray, uint8_t& Mode, int32_t& FaceIndex, bool ClearFirst)
{
    FaceIndex = -1;
    if (!Mesh || !Selection)
        return false;
    bool changed = false;
    if (ClearFirst) {
        Selection->Clear();
        changed = true;
    }
    bool selected = false;
    TMeshFace* seed = PickFace(Ray, selected);
    if (IsFaceLive(seed)) {
        FaceIndex = seed->Index;
        const bool state = NewStateFromMode(seed, Mode);
        Selection->SetBit(static_cast<uint32_t>(seed->Index), state);
        Mesh->SetFaceTags(0);
        // The flood keeps its own stack, so a shell of many faces does not need deep recursion. It
        // crosses edges whatever the angle or orientation of the faces.
        std::vector<TMeshFace*> stack{seed};
        while (!stack.empty()) {
            TMeshFace* f = stack.back();
            stack.pop_back();
            // A face can be pushed by several neighbours before its turn comes, so it is tested
            // again when taken off.
            if (f->Tag == 1)
                continue;
            f->Tag = 1;
            if (!IsFaceLive(f))
                continue;
            Selection->SetBit(static_cast<uint32_t>(f->Index), state);
            for (TMeshEdge* e : {f->Edge1, f->Edge2, f->Edge3})
                for (TMeshFace* o : {e->Face1, e->Face2})
                    if (o != nullptr && o->Tag != 1)
                        stack.push_back(o);
        }
        changed = true;
    }
    if (changed)
        SelectionToSurface();
    return changed;
}

bool TQGM_MeshRepairObject::SelectSurfaceAt(const TMRay& Ray, uint8_t& Mode, bool ClearFirst)
{
    if (!Mesh || !Selection)
        return false;
    bool changed = false;
    if (ClearFirst) {
        Selection->Clear();
        changed = true;
    }
    bool selected = false;
    TMeshFace* seed = PickFace(Ray, selected);
    if (IsFaceLive(seed)) {
        const bool state = NewStateFromMode(seed, Mode);
        Selection->SetBit(static_cast<uint32_t>(seed->Index), state);
        const float tolerance = SelectionToleranceAngle * DegreesToRadians;
        const float crease = EdgeAngle * DegreesToRadians;
        Mesh->SetFaceTags(0);
        std::vector<TMeshFace*> stack{seed};
        while (!stack.empty()) {
            TMeshFace* f = stack.back();
            stack.pop_back();
            if (f->Tag == 1)
                continue;
            f->Tag = 1;
            if (!IsFaceLive(f))
                continue;
            Selection->SetBit(static_cast<uint32_t>(f->Index), state);
            for (TMeshEdge* e : {f->Edge1, f->Edge2, f->Edge3}) {
                // The flood stops at a border, where there is no second face to compare with.
                if (e->Face1 == nullptr || e->Face2 == nullptr)
                    continue;
                TMeshFace* other = e->Face1 == f ? e->Face2 : e->Face1;
                // A neighbour is taken only when it is close to the seed's direction and the edge
                // to it is no crease. Comparing with the seed stops slow drift: with a tolerance
                // of 20 degrees and bands turning by 8 each, those at 8 and 16 are taken, the one
                // at 24 is not.
                if (GetFaceNormalAngle(seed, other) <= tolerance &&
                    std::fabs(GetFaceNormalAngle(e->Face1, e->Face2)) < crease)
                    for (TMeshFace* o : {e->Face1, e->Face2})
                        if (o->Tag == 0)
                            stack.push_back(o);
            }
        }
        changed = true;
    }
    if (changed)
        SelectionToSurface();
    return changed;
}

// Select all and invert touch only live faces: a deleted face's record, or
// an index past the last face (the selection only grows), is where hole
// filling or stitching puts its next face, which a set bit would select and
// a following delete would take.
void TQGM_MeshRepairObject::SetLiveFaceBits(bool Invert)
{
    const uint64_t faces = Mesh ? static_cast<uint64_t>(Mesh->GetFaceCount()) : Selection->Size();
    for (uint64_t i = 0; i < Selection->Size(); ++i) {
        const auto bit = static_cast<uint32_t>(i);
        const bool live = i < faces && (!Mesh || IsFaceLive(Mesh->GetFace(static_cast<int32_t>(i))));
        // Bits without a live face are written as false in both modes. Without a mesh each bit
        // counts as live, so the whole array is set or inverted.
        Selection->SetBit(bit, live && (!Invert || !Selection->GetBit(bit)));
    }
}

void TQGM_MeshRepairObject::SelectAll()
{
    if (!Selection)
        return;
    SetLiveFaceBits(false);
    SelectionToSurface();
}

void TQGM_MeshRepairObject::SelectNone()
{
    if (!Selection)
        return;
    Selection->Clear();
    SelectionToSurface();
}

void TQGM_MeshRepairObject::InvertSelection()
{
    if (!Selection)
        return;
    SetLiveFaceBits(true);
    SelectionToSurface();
}

void TQGM_MeshRepairObject::ExpandSelection()
{
    if (!Mesh || !Selection)
        return;
    GrowSelection();
    const int32_t n = Mesh->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh->GetFace(i);
        // The tags hold the selection as it was at the start. Reading the bits in the second loop
        // instead would let faces just added spread further, by an amount that depends on their
        // order.
        if (IsFaceLive(f))
            f->Tag = Selection->GetBit(static_cast<uint32_t>(i)) ? 1 : 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh->GetFace(i);
        if (!IsFaceLive(f) || f->Tag != 1)
            continue;
        for (TMeshEdge* e : {f->Edge1, f->Edge2, f->Edge3}) {
            TMeshFace* o = GetOtherEdgeFace(e, f);
            if (IsFaceLive(o))
                Selection->SetBit(static_cast<uint32_t>(o->Index), true);
        }
    }
    SelectionToSurface();
}

void TQGM_MeshRepairObject::ShrinkSelection()
{
    if (!Mesh || !Selection)
        return;
    GrowSelection();
    const int32_t n = Mesh->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh->GetFace(i);
        if (IsFaceLive(f))
            f->Tag = Selection->GetBit(static_cast<uint32_t>(i)) ? 0 : 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh->GetFace(i);
        if (!IsFaceLive(f))
            continue;
        if (f->Tag == 1) {
            for (TMeshEdge* e : {f->Edge1, f->Edge2, f->Edge3}) {
                TMeshFace* o = GetOtherEdgeFace(e, f);
                if (IsFaceLive(o))
                    Selection->SetBit(static_cast<uint32_t>(o->Index), false);
            }
        } else if (CountBorderEdges(f) > 0) {
            // A selected face at an open border of the mesh is dropped too, so the selection also
            // shrinks away from the border and not just from unselected faces.
            Selection->SetBit(static_cast<uint32_t>(i), false);
        }
    }
    SelectionToSurface();
}

void TQGM_MeshRepairObject::SelectAroundHole(TMeshEdge* BorderEdge, bool ClearFirst)
{
    if (!Mesh || !Selection || BorderEdge == nullptr)
        return;
    if (ClearFirst)
        Selection->Clear();
    std::unique_ptr<TMeshHoleList> holes = Mesh->TraceHole(BorderEdge);
    if (holes->GetCount() > 0) {
        TMeshHole* hole = holes->GetHole(0);
        // Goes through all edges at each node of the hole, so faces that touch it with only a
        // corner are selected along with those that have an edge on it.
        for (const rMeshHoleNode* hn : hole->Nodes)
            for (TMeshIncidenceItem* it = Mesh->GetIncidenceHead(hn->Node); it != nullptr; it = it->Next)
                for (TMeshFace* f : {it->Edge->Face1, it->Edge->Face2})
                    if (IsFaceLive(f))
                        Selection->SetBit(static_cast<uint32_t>(f->Index), true);
    }
    SelectionToSurface();
}

void TQGM_MeshRepairObject::SelectFacesOfEdge(TMeshEdge* Edge)
{
    if (!Mesh || !Selection || Edge == nullptr)
        return;
    for (TMeshFace* f : {Edge->Face1, Edge->Face2})
        if (IsFaceLive(f))
            Selection->SetBit(static_cast<uint32_t>(f->Index), true);
    SelectionToSurface();
}

void TQGM_MeshRepairObject::SelectNegativeShells()
{
    if (!Mesh || !Selection)
        return;
    Selection->Clear();
    Mesh->SetFaceTags(0);
    const int32_t n = Mesh->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh->GetFace(i);
        if (!IsFaceLive(f) || f->Tag != 0)
            continue;
        bool closed = false;
        // The flood tags the whole shell as it adds up the volume, so the loop starts once per
        // shell. The sign is used only for a closed shell, as the signed volume of an open one
        // depends on where the origin lies.
        const float volume = Mesh->FloodShellVolume(f, 1, nullptr, closed);
        // Tag 2 marks the shells to select; every shell keeps a tag, so
        // later floods stop at it.
        if (closed && volume < 0.0f)
            Mesh->FloodFaceTags(f, 2);
    }
    // One pass after all floods: a pass per shell is quadratic in the
    // number of shells.
    SetSelectionOfTaggedFaces([](int32_t Tag) { return Tag == 2; }, true);
    SelectionToSurface();
}

void TQGM_MeshRepairObject::SelectFacesByArea(bool State, float Max, float Min)
{
    if (!Mesh || !Selection)
        return;
    const int32_t n = Mesh->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = Mesh->GetFace(i);
        if (!IsFaceLive(f))
            continue;
        const float a = GetFaceArea(f);
        // Both bounds belong to the range. Faces outside it keep their bits, so calls with
        // different ranges add up, and Min above Max changes nothing.
        if (Min <= a && a <= Max)
            Selection->SetBit(static_cast<uint32_t>(i), State);
    }
    SelectionToSurface();
}

void TQGM_MeshRepairObject::SelectFacesByEdgeLength(bool State, float Max, float Min)
{
    if (!Mesh || !Selection)
        return;
    const int32_t n = Mesh->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = Mesh->GetFace(i);
        if (!IsFaceLive(f))
            continue;
        for (const TMeshEdge* e : {f->Edge1, f->Edge2, f->Edge3}) {
            const float l = GetEdgeLength(e);
            // One edge in the range is enough, and the others are not measured then.
            if (Min <= l && l <= Max) {
                Selection->SetBit(static_cast<uint32_t>(i), State);
                break;
            }
        }
    }
    SelectionToSurface();
}

void TQGM_MeshRepairObject::SelectShellsByVolume(bool State, float Max, float Min)
{
    if (!Mesh || !Selection)
        return;
    Mesh->SetFaceTags(0);
    const int32_t n = Mesh->GetFaceCount();
    // Shell k gets tag k + 2; whether its volume lies in the range.
    std::vector<char> inRange;
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh->GetFace(i);
        if (!IsFaceLive(f) || f->Tag != 0)
            continue;
        bool closed = false;
        // Taken before the shell's result is appended, so the tag leads back to its entry: the
        // first shell gets tag 2 and entry 0, the second tag 3 and entry 1. Tag 0 stays free for
        // faces not reached yet.
        const int32_t tag = static_cast<int32_t>(inRange.size()) + 2;
        // The sign is dropped, so a shell turned inside out is chosen by its size like any other,
        // and open shells take part with the volume the flood reports.
        const float volume = std::fabs(Mesh->FloodShellVolume(f, tag, nullptr, closed));
        inRange.push_back(Min <= volume && volume <= Max ? 1 : 0);
    }
    SetSelectionOfTaggedFaces(
        [&](int32_t Tag) { return Tag >= 2 && Tag - 2 < static_cast<int32_t>(inRange.size()) && inRange[Tag - 2] != 0; },
        State);
    SelectionToSurface();
}

// Chosen is asked with the tag of each live face. Faces it turns down keep their bits, so State
// works on the chosen ones alone.
void TQGM_MeshRepairObject::SetSelectionOfTaggedFaces(const std::function<bool(int32_t)>& Chosen, bool State)
{
    const int32_t n = Mesh->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        const TMeshFace* f = Mesh->GetFace(i);
        if (IsFaceLive(f) && Chosen(f->Tag))
            Selection->SetBit(static_cast<uint32_t>(i), State);
    }
}

void TQGM_MeshRepairObject::ClearSelectionAndUpdate()
{
    if (Selection)
        Selection->Clear();
    MeshChanged();
}

// ---- repair commands ------------------------------------------------------

void TQGM_MeshRepairObject::Stitch(bool OnlySelected, bool RespectOrientation, float Tolerance,
                                   TProgressHandler* Progress)
{
    if (!Mesh)
        return;
    WithRestoreOnFailure([&] {
        {
            TQGM_Mesh_Stitcher stitcher(Mesh.get(), Tolerance, RespectOrientation,
                                        OnlySelected ? Selection.get() : nullptr);
            // Stitch ends by dropping the edges it left unused.
            stitcher.Stitch(Progress);
        }
        // With a selection the stitcher leaves it in the face tags, which are written back for
        // each record; deleted ones are cleared. The array is grown first, as stitching may have
        // added faces.
        if (OnlySelected && Selection) {
            GrowSelection();
            const int32_t n = Mesh->GetFaceCount();
            for (int32_t i = 0; i < n; ++i) {
                const TMeshFace* f = Mesh->GetFace(i);
                Selection->SetBit(static_cast<uint32_t>(i), IsFaceLive(f) && f->Tag != 0);
            }
        }
    });
    MeshChanged();
}

void TQGM_MeshRepairObject::FixFlippedTriangles()
{
    if (!Mesh)
        return;
    Mesh->OrientShellsByMajorityArea();
    MeshChanged();
}

void TQGM_MeshRepairObject::CloseTrivialHoles()
{
    if (!Mesh)
        return;
    Mesh->CloseTrivialHoles();
    MeshChanged();
}

void TQGM_MeshRepairObject::CloseAllHoles(TProgressHandler* Progress)
{
    if (!Mesh)
        return;
    // CloseHoles by itself keeps the holes it closed before an error. Run through the copy, an
    // exception, such as one raised by the progress report, undoes them all. A mesh whose edges
    // all have two faces has nothing to undo and saves the copy.
    WithRestoreOnFailure(
        [&] {
            TQGM_BatchRepair repair(Mesh.get());
            repair.CloseHoles(Progress, {});
        },
        !EveryEdgeHasTwoFaces(*Mesh));
    MeshChanged();
}

void TQGM_MeshRepairObject::RemoveDoubleFaces()
{
    if (!Mesh)
        return;
    Mesh->RemoveDoubleFaces();
    MeshChanged();
}

void TQGM_MeshRepairObject::RemoveDegeneratedFaces(float Tolerance)
{
    if (!Mesh)
        return;
    // The removal consumes the mesh it is given; it gets a copy, so that a
    // failure leaves the working mesh (and every edit on it) as it was.
    std::unique_ptr<TMeshCopy> copy = CopyOfMesh();
    std::unique_ptr<TQGM_Mesh_Advanced> result;
    Surface.reset();
    try {
        TCommandScope scope(*this);
        // The result is held apart and becomes the working mesh only after the call has returned;
        // on an exception a new mesh is made from the copy instead.
        result = RemoveDegenerateFacesExactly(std::move(Mesh), Tolerance);
    } catch (...) {
        RestoreMesh(std::move(copy));
        throw;
    }
    Mesh = std::move(result);
    SpareCopy = std::move(copy);
    MeshChanged();
}

void TQGM_MeshRepairObject::RemoveGhostShells(float MinVolume)
{
    if (!Mesh)
        return;
    // The removal drops the edges it leaves unused itself.
    Mesh->RemoveGhostShells(MinVolume);
    MeshChanged();
}

void TQGM_MeshRepairObject::InvertNegativeShells()
{
    if (!Mesh)
        return;
    Mesh->OrientShellsOutward();
    MeshChanged();
}

void TQGM_MeshRepairObject::CloseHole(TMeshEdge* BorderEdge, TProgressHandler* Progress)
{
    if (!Mesh || BorderEdge == nullptr)
        return;
    // Stays false when no hole is found at the edge, and the drawing data is then left as it is.
    // The returns below leave only the body, so the outcome has to be carried out in this
    // variable.
    bool closed = false;
    WithRestoreOnFailure([&] {
        std::unique_ptr<TMeshHoleList> holes = Mesh->TraceHole(BorderEdge);
        if (holes->GetCount() == 0)
            return;
        TMeshHole* hole = holes->GetHole(0);
        // A small loop is closed directly. Only the larger ones go on to a patch, whose new faces
        // are selected afterwards.
        if (Mesh->CloseSmallHole(*hole)) {
            closed = true;
            return;
        }
        TFastIntegerList newFaces;
        TQGM_BatchRepair repair(Mesh.get());
        repair.RepairHole(hole, Progress, {}, false, &newFaces);
        GrowSelection();
        if (Selection)
            for (int32_t i = 0; i < newFaces.Count(); ++i) {
                const int32_t f = newFaces.Get(i);
                if (f >= 0 && static_cast<uint64_t>(f) < Selection->Size())
                    Selection->SetBit(static_cast<uint32_t>(f), true);
            }
        closed = true;
    });
    if (closed)
        MeshChanged();
}

// ---- editing --------------------------------------------------------------

void TQGM_MeshRepairObject::DeleteSelectedFaces()
{
    if (!Mesh || !Selection)
        return;
    const int32_t n = Mesh->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh->GetFace(i);
        if (IsFaceLive(f) && static_cast<uint64_t>(i) < Selection->Size() && Selection->GetBit(i))
            Mesh->DeleteFaceAndEdges(f);
    }
    // Cleared because a deleted record can be used again for the next new face, which would
    // otherwise start out selected.
    Selection->Clear();
    MeshChanged();
}

void TQGM_MeshRepairObject::FlipSelectedFaces()
{
    if (!Mesh || !Selection)
        return;
    const int32_t n = Mesh->GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh->GetFace(i);
        if (IsFaceLive(f) && static_cast<uint64_t>(i) < Selection->Size() && Selection->GetBit(i))
            Mesh->FlipFace(f);
    }
    MeshChanged();
}

void TQGM_MeshRepairObject::SplitUnorientedEdges()
{
    if (!Mesh || !Selection)
        return;
    Mesh->DetachInconsistentFaces(Selection.get());
    MeshChanged();
}

bool TQGM_MeshRepairObject::ConnectBorderEdges(TMeshEdge* A, TMeshEdge* B)
{
    if (!Mesh || A == nullptr || B == nullptr || !IsEdgeLive(A) || !IsEdgeLive(B))
        return false;
    const bool n1Shared = A->Node1 == B->Node1 || A->Node1 == B->Node2;
    const bool n2Shared = A->Node2 == B->Node1 || A->Node2 == B->Node2;
    // Edges over the same two nodes span no area between them.
    if (n1Shared && n2Shared)
        return false;
    if (GetEdgeFaceCount(A) != 1)
        return false;
    TMeshFace* face = A->Face1 != nullptr ? A->Face1 : A->Face2;
    const int32_t at = GetEdgePositionInFace(face, A);
    if (at < 0)
        return false;
    TMeshEdge* next = GetFaceEdge(face, (at + 1) % 3);
    // Tells which way the face runs A. If the edge after A in the face touches A's Node1, the face
    // runs from Node2 to Node1. The new face has to run A the other way for both to have the same
    // orientation.
    bool backwards = next->Node1 == A->Node1 || next->Node2 == A->Node1;
    // Edges that share a node need one triangle, closed by a third edge between their free ends.
    // If the old face runs A towards Node1 and that is the shared node, the order B, A makes the
    // new face leave Node1 along A.
    if (n1Shared || n2Shared) {
        TMeshNode* shared = n1Shared ? A->Node1 : A->Node2;
        TMeshNode* a = OtherEnd(A, shared);
        TMeshNode* b = OtherEnd(B, shared);
        TMeshEdge* third = BorderEdgeOrNew(*Mesh, b, a);
        if ((shared == A->Node1) == backwards)
            Mesh->AddFace(B, A, third);
        else
            Mesh->AddFace(A, B, third);
    } else {
        TMeshNode *a1 = A->Node1, *a2 = A->Node2, *b1 = B->Node1, *b2 = B->Node2;
        const TVector3f pa1 = Position(a1), pa2 = Position(a2), pb1 = Position(b1), pb2 = Position(b2);
        // Normals of the triangles a1 a2 b1, b1 b2 a1 and b2 b1 a2. The first belongs to both ways
        // of splitting the gap, the second or third completes it.
        const TVector3f na = Cross(Sub(pa2, pa1), Sub(pb1, pa1));
        const TVector3f nb = Cross(Sub(pb2, pb1), Sub(pa1, pb1));
        const TVector3f nc = Cross(Sub(pb1, pb2), Sub(pa2, pb2));
        TMeshEdge *side1, *side2, *diagonal;
        // Takes the split whose two triangles face more nearly the same way. For a1 (0,0,0), a2
        // (1,0,0), b1 (1,1,0), b2 (0,1,0) the products are 1 and -1, so a2 is joined to b1 and b2
        // to a1, and the sides do not cross.
        if (Dot(nb, na) >= Dot(na, nc)) {
            side1 = BorderEdgeOrNew(*Mesh, a2, b1);
            side2 = BorderEdgeOrNew(*Mesh, b2, a1);
            diagonal = Mesh->AddEdge(a1, b1);
            // Here side1 starts at A's Node2, in the other case at Node1. That swaps the parts of
            // side and diagonal, so the direction is turned round to let both cases share the code
            // below.
            backwards = !backwards;
        } else {
            side1 = BorderEdgeOrNew(*Mesh, b1, a1);
            side2 = BorderEdgeOrNew(*Mesh, b2, a2);
            diagonal = Mesh->AddEdge(a2, b1);
        }
        // Both triangles name side and diagonal in the same order, so they run the diagonal in
        // opposite directions and agree in orientation.
        if (backwards) {
            Mesh->AddFace(A, diagonal, side1);
            Mesh->AddFace(B, diagonal, side2);
        } else {
            Mesh->AddFace(A, side1, diagonal);
            Mesh->AddFace(B, side2, diagonal);
        }
    }
    MeshChanged();
    return true;
}

void TQGM_MeshRepairObject::SetFaceSplitPoint(const TMRay& Ray, float Tolerance)
{
    SplitEdge = nullptr;
    SplitFace = nullptr;
    if (!Mesh)
        return;
    double distance = 0.0;
    SplitFace = PickNearestFace(Ray, distance);
    if (!IsFaceLive(SplitFace))
        return;
    // The point where the ray meets the face is kept even when an edge is chosen below, and the
    // later split uses it in both cases.
    SplitPoint = Ray.GetPoint(static_cast<float>(distance));
    for (TMeshEdge* e : {SplitFace->Edge1, SplitFace->Edge2, SplitFace->Edge3}) {
        if (!IsEdgeLive(e))
            continue;
        TVector3f closest;
        float t = 0.0f;
        // Of several edges within the tolerance the last one tested is taken.
        if (Ray.PickSegment(Position(e->Node1), Position(e->Node2), closest, Tolerance, t))
            SplitEdge = e;
    }
    // At most one of the two stays set, and the edge goes before the face.
    if (SplitEdge != nullptr)
        SplitFace = nullptr;
}

// The mode ends after one call, whether or not anything was split. The selection is grown first
// because the insertion gets it along with the mesh element.
void TQGM_MeshRepairObject::ApplyFaceSplit()
{
    if (Mesh && FaceSplitMode) {
        GrowSelection();
        if (SplitEdge != nullptr && IsEdgeLive(SplitEdge))
            Mesh->InsertNodeOnEdge(SplitPoint, SplitEdge, Selection.get());
        else if (SplitFace != nullptr && IsFaceLive(SplitFace))
            Mesh->InsertNodeInFace(SplitPoint, SplitFace, Selection.get());
    }
    SetFaceSplitMode(false);
    MeshChanged();
}

void TQGM_MeshRepairObject::OffsetHoleBorder(TMeshEdge* BorderEdge, bool OnlySelected, float Distance)
{
    if (!Mesh || BorderEdge == nullptr)
        return;
    std::unique_ptr<TMeshHoleList> holes = Mesh->TraceHole(BorderEdge);
    if (holes->GetCount() == 0)
        return;
    TMeshHole* hole = holes->GetHole(0);
    const int32_t n = hole->GetEdgeCount();
    if (n < 2)
        return;
    auto unit = [](TVector3f V) {
        const float l = std::sqrt(Dot(V, V));
        if (l > 0.0001f)
            V = {V.x / l, V.y / l, V.z / l};
        return V;
    };
    auto faceOf = [](const TMeshEdge* E) { return E->Face1 != nullptr ? E->Face1 : E->Face2; };
    auto selectedFace = [&](const TMeshEdge* E) {
        const TMeshFace* f = faceOf(E);
        return f != nullptr && Selection && static_cast<uint64_t>(f->Index) < Selection->Size() &&
               Selection->GetBit(static_cast<uint32_t>(f->Index));
    };
    std::vector<TMeshNode*> nodes(static_cast<size_t>(n), nullptr);
    std::vector<TMeshEdge*> spokes(static_cast<size_t>(n), nullptr);
    // Corner i is the node shared by loop edges i and i + 1, the last one wrapping round to edge
    // 0. A corner that is skipped leaves null entries, which the second loop tests.
    for (int32_t i = 0; i < n; ++i) {
        TMeshEdge* e0 = hole->Edges[static_cast<size_t>(i)]->Edge;
        TMeshEdge* e1 = hole->Edges[static_cast<size_t>((i + 1) % n)]->Edge;
        if (GetEdgeFaceCount(e0) != 1 || GetEdgeFaceCount(e1) != 1)
            continue;
        TMeshNode* v = GetSharedNode(e0, e1);
        if (v == nullptr)
            continue;
        // One selected face beside the corner is enough for it to take part.
        if (OnlySelected && !selectedFace(e0) && !selectedFace(e1))
            continue;
        const TVector3f pv = Position(v);
        const TVector3f d0 = unit(Sub(Position(OtherEnd(e0, v)), pv));
        const TVector3f d1 = unit(Sub(Position(OtherEnd(e1, v)), pv));
        TVector3f n0, n1;
        GetFaceNormal(faceOf(e0), n0);
        GetFaceNormal(faceOf(e1), n1);
        TVector3f dir = Cross(n0, n1);
        if (std::sqrt(Dot(dir, dir)) < 0.1f) {
            const TVector3f c0 = Cross(d0, n0), c1 = Cross(d1, n1);
            dir = unit({c0.x + c1.x, c0.y + c1.y, c0.z + c1.z});
        }
        if (!(std::sqrt(Dot(dir, dir)) > 0.1f))
            continue;
        dir = unit(dir);
        TMeshNode* node = Mesh->AddNode();
        node->X = pv.x + dir.x * Distance;
        node->Y = pv.y + dir.y * Distance;
        node->Z = pv.z + dir.z * Distance;
        nodes[static_cast<size_t>(i)] = node;
        spokes[static_cast<size_t>(i)] = Mesh->AddEdge(v, node);
    }
    for (int32_t i = 0; i < n; ++i) {
        const size_t j = static_cast<size_t>((i + 1) % n);
        // Edge i + 1 lies between corners i and i + 1: with four edges, i = 3 gives j = 0, and
        // edge 0 joins corners 3 and 0. The face count is tested again because a strip added
        // earlier may have filled the edge.
        TMeshEdge* loopEdge = hole->Edges[j]->Edge;
        if (spokes[static_cast<size_t>(i)] == nullptr || spokes[j] == nullptr || GetEdgeFaceCount(loopEdge) != 1)
            continue;
        TMeshEdge* outer = Mesh->AddEdge(nodes[static_cast<size_t>(i)], nodes[j]);
        Mesh->AddQuadrilateralFaces(loopEdge, spokes[j], outer, spokes[static_cast<size_t>(i)]);
    }
    // A spoke whose neighbours on both sides were skipped has no strip and goes here.
    Mesh->RemoveUnusedEdges();
    MeshChanged();
}

// ---- pass-through ---------------------------------------------------------

void TQGM_MeshRepairObject::SplitLongEdges(bool OnlySelected, float Length)
{
    if (!Mesh)
        return;
    // Comes before the first change, so the mesh is still untouched if the check ends the command.
    CheckLongEdgeSplitSize(*Mesh, Length, TDegenerateFaceRemoval::MaxSplitFaceCount);
    GrowSelection();
    Mesh->SplitLongEdges(OnlySelected ? Selection.get() : nullptr, Length);
    // Splitting adds faces, so the array is grown a second time before the loop writes a bit for
    // each face record.
    GrowSelection();
    if (Selection) {
        const int32_t n = Mesh->GetFaceCount();
        for (int32_t i = 0; i < n; ++i) {
            const TMeshFace* f = Mesh->GetFace(i);
            // The split leaves the selection in the face tags, and it is read back from there even
            // when the whole mesh was split.
            Selection->SetBit(static_cast<uint32_t>(i), IsFaceLive(f) && f->Tag != 0);
        }
    }
    MeshChanged();
}

void TQGM_MeshRepairObject::SnapNodes(const TVector3f& Vector)
{
    if (!Mesh || !Selection)
        return;
    Mesh->MoveSelectedFaceNodes(Vector, Selection.get());
    MeshChanged();
}

void TQGM_MeshRepairObject::MoveNodes(const TVector3f& Vector, TPackedBitArray& EdgeFlags)
{
    if (!Mesh)
        return;
    Mesh->MoveSelectedEdgeNodes(Vector, &EdgeFlags);
    MeshChanged();
}

void TQGM_MeshRepairObject::ExtrudeSelection(const TVector3f& Vector)
{
    if (!Mesh || !Selection)
        return;
    // The extrusion reads a flag for each live face next to an edge, so the array has to cover all
    // of them.
    GrowSelection();
    {
        TQGM_BatchRepair repair(Mesh.get());
        repair.ExtrudeSelection(Vector, *Selection);
    }
    MeshChanged();
}

void TQGM_MeshRepairObject::ExtrudeEdges(const TVector3f& Vector, TPackedBitArray& EdgeFlags)
{
    if (!Mesh)
        return;
    {
        TQGM_BatchRepair repair(Mesh.get());
        // EdgeFlags is used as the caller gives it, with no growing as for the face selection, so
        // it must have a bit for each edge record.
        repair.ExtrudeEdges(Vector, EdgeFlags);
    }
    MeshChanged();
}

void TQGM_MeshRepairObject::SmoothMesh(int32_t Parameter, bool OnlySelected)
{
    if (!Mesh)
        return;
    // Parameter counts only together with OnlySelected; the whole mesh is smoothed with the fixed
    // value 1.
    if (OnlySelected)
        Mesh->SmoothNodes(Parameter, Selection.get());
    else
        Mesh->SmoothNodes(1, nullptr);
    MeshChanged();
}
