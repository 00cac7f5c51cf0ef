/*
 * Turns OBJ text into a triangle mesh. Load pulls one element at a time from the loader: a vertex
 * becomes a node at once, while a face first becomes a ring of shared edges in FaceEdges and is
 * then added as one triangle or cut into several. The triangulations call back into GetOrAddEdge
 * and AddOBJFace, so the edges and triangles they make obey the same sharing and validity rules as
 * the direct ones. EdgeMap exists only while Load runs, so GetOrAddEdge cannot be used once a
 * constructor has returned.
 */
#include "mesh/formats/Unit_QGM_Mesh_OBJ.h"

#include <vector>

#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_OBJLoader.h"
#include "mesh/formats/Unit_QGM_QuadrangleTriangulation.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"

TQGM_Mesh_OBJFile::TQGM_Mesh_OBJFile(const std::string& FileName, TProgressHandler* Progress)
{
    TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    Load(Stream, Progress);
}

TQGM_Mesh_OBJFile::TQGM_Mesh_OBJFile(TStream& Stream, TProgressHandler* Progress) { Load(Stream, Progress); }

TQGM_Mesh_OBJFile::~TQGM_Mesh_OBJFile() = default;

TMeshEdge* TQGM_Mesh_OBJFile::GetOrAddEdge(TMeshNode* A, TMeshNode* B)
{
    void* Stored = nullptr;
    if (EdgeMap->TryGetValue(A, B, Stored)) {
        auto* E = static_cast<TMeshEdge*>(Stored);
        // Two faces fill an edge. The full edge stays in the mesh but loses its place in the map,
        // so of four triangles on one node pair the first two share one edge and the next two
        // share a second.
        if (::GetEdgeFaceCount(E) < 2)
            return E;
    }
    TMeshEdge* E = AddEdge(A, B);
    EdgeMap->SetValue(A, B, E);
    return E;
}

TMeshFace* TQGM_Mesh_OBJFile::AddOBJFace(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3)
{
    if (E1 == E2 || E2 == E3 || E1 == E3)
        return nullptr;
    TMeshFace* F = AddFace(E1, E2, E3);
    // The check needs the finished face, so a bad one is already in the mesh at this point and has
    // to be undone link by link; its entry stays behind, marked as deleted.
    if (IsFaceWellFormed(F))
        return F;
    UnlinkFaceFromEdge(F, E1);
    UnlinkFaceFromEdge(F, E2);
    UnlinkFaceFromEdge(F, E3);
    F->Edge1 = DeletedEdgeMarker;
    F->Edge2 = DeletedEdgeMarker;
    F->Edge3 = DeletedEdgeMarker;
    if (TQGM_MeshInformationHandler* Handler = GetInformationHandler())
        Handler->ResetElement(F->Index);
    return nullptr;
}

namespace {

// Ties PopInterval to the scope, so a parse error thrown out of the reading loop still leaves the
// progress handler balanced.
class TProgressInterval100 {
public:
    explicit TProgressInterval100(TProgressHandler* AProgress) : FProgress(AProgress)
    {
        if (FProgress != nullptr)
            FProgress->PushInterval(100);
    }
    ~TProgressInterval100()
    {
        if (FProgress != nullptr)
            FProgress->PopInterval();
    }
    TProgressInterval100(const TProgressInterval100&) = delete;
    TProgressInterval100& operator=(const TProgressInterval100&) = delete;

private:
    TProgressHandler* FProgress;
};

} // namespace

void TQGM_Mesh_OBJFile::Load(TStream& Stream, TProgressHandler* Progress)
{
    EdgeMap = std::make_unique<TPairMatchingTree>(false);
    FaceEdges = std::make_unique<TFastPointerList>(32);
    {
        TObjFileLoader Loader(&Stream, false);
        TProgressInterval100 Interval(Progress);
        const int64_t Size = Stream.GetSize();
        // Size is the divisor of the percentage below; an empty stream skips the loop and gives an
        // empty mesh.
        if (Size > 0) {
            const auto AddEdgeCallback = [this](TMeshNode* A, TMeshNode* B) { return GetOrAddEdge(A, B); };
            const auto AddFaceCallback = [this](TMeshEdge* A, TMeshEdge* B, TMeshEdge* C) {
                return AddOBJFace(A, B, C);
            };
            std::vector<int32_t> Corners;
            // No percentage equals -1, so the first pass reports even 0.
            int32_t LastPercent = -1;
            while (!Loader.IsEndOfFile()) {
                if (Progress != nullptr) {
                    const int32_t Percent = static_cast<int32_t>(100 * Stream.GetPosition() / Size);
                    if (Percent != LastPercent) {
                        Progress->SetProgress(Percent, "");
                        LastPercent = Percent;
                    }
                }
                // ReadElement appends to the list without emptying it.
                Corners.clear();
                float X, Y, Z;
                const int32_t Kind = Loader.ReadElement(X, Y, Z, Corners);
                if (Kind == 1) {
                    AddNodeXYZ(X, Y, Z);
                } else if (Kind == 2) {
                    const int32_t N = static_cast<int32_t>(Corners.size());
                    const int32_t Nodes = NodeCount();
                    FaceEdges->Clear();
                    for (int32_t i = 0; i < N; ++i) {
                        const int32_t A = Corners[static_cast<size_t>(i)];
                        // The modulo closes the ring: corners 4, 7, 9 give the edges 4-7, 7-9 and
                        // 9-4.
                        const int32_t B = Corners[static_cast<size_t>((i + 1) % N)];
                        // Vertex number 0 arrives here as -1 and a relative -1 as -2; both end the
                        // load before Node is asked for them.
                        if (A < 0 || A >= Nodes || B < 0 || B >= Nodes)
                            Loader.RaiseParseError();
                        FaceEdges->Add(GetOrAddEdge(Node(A), Node(B)));
                    }
                    // A face of two corners matches no branch: its edges were made above, and the
                    // sweep at the end retires them if no other face uses them.
                    if (N == 3) {
                        AddOBJFace(static_cast<TMeshEdge*>(FaceEdges->Get(0)),
                                   static_cast<TMeshEdge*>(FaceEdges->Get(1)),
                                   static_cast<TMeshEdge*>(FaceEdges->Get(2)));
                    } else if (N == 4) {
                        // Only a failed triangulation is swallowed. Parse errors are raised
                        // outside this block and end the load.
                        try {
                            TQGM_QuadrangleTriangulation Quad(*this, *FaceEdges);
                            Quad.Triangulate(AddEdgeCallback, AddFaceCallback);
                        } catch (const std::exception&) {
                            // The face is left out.
                        }
                    } else if (N >= 5) {
                        try {
                            TQGM_BasicMeshPolygonTriangulation Polygon(*this, *FaceEdges);
                            Polygon.AddFaces(AddEdgeCallback, AddFaceCallback);
                        } catch (const std::exception&) {
                            // The face is left out.
                        }
                    }
                }
            }
        }
    }
    EdgeMap.reset();
    FaceEdges.reset();
    // Edges of faces that were left out carry no face.
    for (int32_t i = 0; i < EdgeCount(); ++i) {
        TMeshEdge* E = Edge(i);
        // Marking the nodes leaves the edge in its slot, so the indices this loop runs over do not
        // shift.
        if (IsEdgeLive(E) && ::GetEdgeFaceCount(E) == 0) {
            E->Node1 = DeletedNodeMarker;
            E->Node2 = DeletedNodeMarker;
        }
    }
}
