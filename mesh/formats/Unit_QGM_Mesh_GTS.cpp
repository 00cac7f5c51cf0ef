/*
 * Builds a basic mesh from a GTS stream in one pass. Both constructors end in Load, which reads
 * the header's counts, then nodes, edges and faces. That order is needed because edges name nodes
 * and faces name edges, by 1-based indices checked against what has been added so far. Unused
 * edges are removed at the end.
 */
#include "mesh/formats/Unit_QGM_Mesh_GTS.h"

#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_QGM_GTSLoader.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

namespace {

constexpr int32_t ProgressStep = 1000;

// Reports 100 i div N at i = 0, 1000, 2000, ...
void ReportProgress(TProgressHandler* Progress, int32_t I, int32_t N)
{
    if (Progress != nullptr && I % ProgressStep == 0)
        Progress->SetProgress(static_cast<int32_t>(int64_t{100} * I / N), "");
}

// The three sections each in an interval of their own.
class TSection {
public:
    TSection(TProgressHandler* AProgress, float End) : FProgress(AProgress)
    {
        if (FProgress != nullptr)
            FProgress->PushInterval(End);
    }
    // Popping in the destructor keeps the intervals paired even when a read error leaves the
    // section early.
    ~TSection()
    {
        if (FProgress != nullptr)
            FProgress->PopInterval();
    }
    TSection(const TSection&) = delete;
    TSection& operator=(const TSection&) = delete;

private:
    TProgressHandler* FProgress;
};

} // namespace

TQGM_Mesh_GTSFile::TQGM_Mesh_GTSFile(const std::string& FileName, TProgressHandler* Progress)
{
    TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    Load(Stream, Progress);
}

TQGM_Mesh_GTSFile::TQGM_Mesh_GTSFile(TStream& Stream, TProgressHandler* Progress) { Load(Stream, Progress); }

void TQGM_Mesh_GTSFile::Load(TStream& Stream, TProgressHandler* Progress)
{
    {
        TGtsFileLoader Loader(&Stream, false);
        Loader.ReadHeader();
        const int32_t N = Loader.NodeCount;
        const int32_t E = Loader.EdgeCount;
        const int32_t F = Loader.FaceCount;

        // Every element below needs a line of its own, so a count larger
        // than the file ends at the first missing line; nothing is sized
        // from the counts.
        {
            TSection Section(Progress, 33);
            for (int32_t i = 0; i < N; ++i) {
                float X, Y, Z;
                Loader.ReadCoordinate(X, Y, Z);
                AddNodeXYZ(X, Y, Z);
                ReportProgress(Progress, i, N);
            }
        }
        {
            TSection Section(Progress, 66);
            for (int32_t i = 0; i < E; ++i) {
                int32_t A, B;
                Loader.ReadIndexPair(A, B);
                if (A < 1 || A > NodeCount() || B < 1 || B > NodeCount())
                    throw Exception("invalid GTS node index");
                AddEdge(Node(A - 1), Node(B - 1));
                ReportProgress(Progress, i, E);
            }
        }
        {
            TSection Section(Progress, 100);
            // The file's edges keep indices 0 .. E - 1; replacement edges
            // come after them.
            const int32_t FileEdges = EdgeCount();
            for (int32_t i = 0; i < F; ++i) {
                int32_t Index[3];
                Loader.ReadIndexTriple(Index[0], Index[1], Index[2]);
                TMeshEdge* FaceEdge[3];
                for (int32_t k = 0; k < 3; ++k) {
                    // The limit is FileEdges and not EdgeCount(), so a face cannot name a
                    // replacement edge.
                    if (Index[k] < 1 || Index[k] > FileEdges)
                        throw Exception("invalid GTS edge index");
                    TMeshEdge* Ed = Edge(Index[k] - 1);
                    // With 12 file edges, a third face on one of them gets a new edge at index 12;
                    // a fourth gets another at 13, as the file's edge still counts two.
                    if (GetEdgeFaceCount(Ed) == 2)
                        Ed = AddEdge(Ed->Node1, Ed->Node2);
                    FaceEdge[k] = Ed;
                }
                AddFace(FaceEdge[0], FaceEdge[1], FaceEdge[2]);
                ReportProgress(Progress, i, F);
            }
        }
    }
    // Only after the last face is it known which edges stay unused.
    TQGM_Mesh_Advanced Advanced(this, false);
    Advanced.RemoveUnusedEdges();
}
