/*
 * Gathers the meshes and writes them as one GTS surface, because the header needs the totals
 * before the first element line. AddMesh stores each mesh with its matrix and, for a single mesh
 * export, calls Write at once; otherwise EndExport does. Write first marks and numbers the nodes
 * and edges that live faces use, then puts out the header and the node, edge and face blocks, each
 * running through all meshes. FWritten keeps EndExport from writing a second time.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_GTS.h"

#include <limits>

#include "mesh/model/Unit_QGM_Mesh.h"

TQGM_MeshWriter_GTS::TQGM_MeshWriter_GTS(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                         const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_GTS::~TQGM_MeshWriter_GTS() = default;

void TQGM_MeshWriter_GTS::BeginExport()
{
    FMeshes.clear();
    FWritten = false;
}

void TQGM_MeshWriter_GTS::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    CheckSingleMesh();
    FMeshes.push_back(TQGM_MeshWriterGatheredMesh::Of(Mesh, Matrix));
    if (SingleMesh)
        Write(FMeshes, Progress);
}

void TQGM_MeshWriter_GTS::EndExport(TProgressHandler* Progress)
{
    // Without any mesh, Write still runs and its totals of zero give the empty surface.
    if (!FWritten)
        Write(FMeshes, Progress);
    FMeshes.clear();
}

void TQGM_MeshWriter_GTS::Write(std::vector<TQGM_MeshWriterGatheredMesh>& Meshes, TProgressHandler* Progress)
{
    // Set before the work starts, so EndExport does not try again after a Write that raised an
    // exception.
    FWritten = true;
    struct TNumbering {
        std::vector<int32_t> Node; // by node index: number from 1, 0 unused
        std::vector<int32_t> Edge; // by edge index
        // Totals of the meshes before this one. A number in the file is base plus local number:
        // base 10 and local 2 give 12.
        int64_t NodeBase = 0, EdgeBase = 0;
    };
    std::vector<TNumbering> Numbers(Meshes.size());
    int64_t N = 0, E = 0, F = 0;
    for (size_t m = 0; m < Meshes.size(); ++m) {
        TQGM_VirtualMesh& Mesh = *Meshes[m].Mesh;
        // Node->Tag serves as the node's index from here on, so the tags must be put right before
        // any face is looked at.
        RestoreNodeIndexTags(Mesh);
        TNumbering& Num = Numbers[m];
        Num.Node.assign(static_cast<size_t>(Mesh.GetNodeCount()), 0);
        Num.Edge.assign(static_cast<size_t>(Mesh.GetEdgeCount()), 0);
        for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
            const TMeshFace* Face = Mesh.GetFace(i);
            if (!IsFaceLive(Face))
                continue;
            ++F;
            for (int32_t k = 0; k < 3; ++k) {
                const TMeshEdge* Edge = GetFaceEdge(Face, k);
                // The range test comes first so that GetEdge is called with a valid index only;
                // the pointer comparison then catches an edge of another mesh. Both checks run
                // before any output, so a bad mesh leaves the stream unwritten.
                if (Edge->Index < 0 || Edge->Index >= Mesh.GetEdgeCount() || Mesh.GetEdge(Edge->Index) != Edge)
                    throw Exception("face uses an edge outside the mesh");
                // The 1 is only a mark; the loops after the faces replace it with the number.
                Num.Edge[static_cast<size_t>(Edge->Index)] = 1;
                for (const TMeshNode* Node : {Edge->Node1, Edge->Node2}) {
                    if (Node->Tag < 0 || Node->Tag >= Mesh.GetNodeCount() || Mesh.GetNode(Node->Tag) != Node)
                        throw Exception("face uses a node outside the mesh");
                    Num.Node[static_cast<size_t>(Node->Tag)] = 1;
                }
            }
        }
        Num.NodeBase = N;
        Num.EdgeBase = E;
        // Marks 1, 0, 1 become 1, 0, 2, while N grows by 2. The node loop below skips the zeros in
        // the same index order, so a node's line position matches its number.
        for (int32_t& V : Num.Node)
            if (V != 0)
                V = static_cast<int32_t>(++N - Num.NodeBase);
        for (int32_t& V : Num.Edge)
            if (V != 0)
                V = static_cast<int32_t>(++E - Num.EdgeBase);
    }
    // No node or edge number written exceeds N or E, so testing the totals covers the single
    // numbers too.
    if (N > std::numeric_limits<int32_t>::max() || E > std::numeric_limits<int32_t>::max() ||
        F > std::numeric_limits<int32_t>::max())
        throw Exception("too many elements for a GTS file");

    TQGM_MeshWriterText Text(*Stream);
    TQGM_MeshWriterProgress Steps(Progress, N + E + F);
    int64_t Done = 0;
    Text.AddInt(N).Add(' ').AddInt(E).Add(' ').AddInt(F).Add('\n');
    for (size_t m = 0; m < Meshes.size(); ++m) {
        TQGM_VirtualMesh& Mesh = *Meshes[m].Mesh;
        const TQGM_MeshWriterPlacement Place(Meshes[m].Matrix.get());
        for (int32_t i = 0; i < Mesh.GetNodeCount(); ++i) {
            if (Numbers[m].Node[static_cast<size_t>(i)] == 0)
                continue;
            const TMeshNode* Node = Mesh.GetNode(i);
            float X = Node->X, Y = Node->Y, Z = Node->Z;
            Place.Point(X, Y, Z);
            Text.AddVector(X, Y, Z).Add('\n');
            if ((++Done & 0xFFFF) == 0)
                Steps.Step(Done);
        }
    }
    for (size_t m = 0; m < Meshes.size(); ++m) {
        TQGM_VirtualMesh& Mesh = *Meshes[m].Mesh;
        const TNumbering& Num = Numbers[m];
        for (int32_t i = 0; i < Mesh.GetEdgeCount(); ++i) {
            if (Num.Edge[static_cast<size_t>(i)] == 0)
                continue;
            const TMeshEdge* Edge = Mesh.GetEdge(i);
            Text.AddInt(Num.NodeBase + Num.Node[static_cast<size_t>(Edge->Node1->Tag)])
                .Add(' ')
                .AddInt(Num.NodeBase + Num.Node[static_cast<size_t>(Edge->Node2->Tag)])
                .Add('\n');
            if ((++Done & 0xFFFF) == 0)
                Steps.Step(Done);
        }
    }
    for (size_t m = 0; m < Meshes.size(); ++m) {
        TQGM_VirtualMesh& Mesh = *Meshes[m].Mesh;
        const TNumbering& Num = Numbers[m];
        // A mirroring placement reverses the faces: Edge2, Edge1, Edge3 run
        // the corners the other way round.
        const bool Mirror = MatrixMirrors(Meshes[m].Matrix.get());
        for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i) {
            const TMeshFace* Face = Mesh.GetFace(i);
            // Must be the same test as in the counting pass, or the face lines would not match F
            // in the header.
            if (!IsFaceLive(Face))
                continue;
            // With edges ab, bc, ca the corners run a, b, c. Swapped to bc, ab, ca, the first two
            // still share b, but the corners run c, b, a.
            const TMeshEdge* Order[3] = {Mirror ? Face->Edge2 : Face->Edge1, Mirror ? Face->Edge1 : Face->Edge2,
                                         Face->Edge3};
            for (int32_t k = 0; k < 3; ++k) {
                if (k > 0)
                    Text.Add(' ');
                Text.AddInt(Num.EdgeBase + Num.Edge[static_cast<size_t>(Order[k]->Index)]);
            }
            Text.Add('\n');
            if ((++Done & 0xFFFF) == 0)
                Steps.Step(Done);
        }
    }
    Text.Flush();
    Steps.Step(N + E + F);
}
