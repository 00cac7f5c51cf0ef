/*
 * Keeps a mesh as nodes, edges and faces in fixed-size record blocks, where a face points at three
 * edges and an edge at two nodes and up to two faces. Nodes are found by index through their Tag,
 * edges and faces through their Index, so copying, saving and splitting need node tags that still
 * hold node indices. Large copies and appends are cut into shares that may run on threads, and
 * fall back to a plain path when they meet channels or records they refuse. Edge and face tags are
 * shared scratch space: the shell, orientation, hole and split walks overwrite them. Changes to
 * faces set FModified, which makes the cached shell results stale.
 */
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "app/services/Unit_LengthUnit.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshShares.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"

namespace {

constexpr char PlainMagic[4] = {'M', 'E', 'S', 'H'};
constexpr int32_t PlainVersion = 1;
// Entries read or written per piece: large enough to keep the stream calls
// rare, small enough that no allocation follows a count before the bytes
// behind it have arrived.
constexpr int32_t StreamChunkEntries = 8192;

// Writes the low byte first whatever the byte order of the machine, so 258 becomes the bytes 2, 1,
// 0, 0 and -1 becomes four bytes of 255. The shifts work on the unsigned form, where they are
// defined for negative values too.
inline void PutInt32(uint8_t* P, int32_t V)
{
    const uint32_t u = static_cast<uint32_t>(V);
    P[0] = static_cast<uint8_t>(u);
    P[1] = static_cast<uint8_t>(u >> 8);
    P[2] = static_cast<uint8_t>(u >> 16);
    P[3] = static_cast<uint8_t>(u >> 24);
}

// The bytes are widened to unsigned before shifting; as plain int, a top byte of 128 or more would
// be shifted into the sign bit.
inline int32_t GetInt32(const uint8_t* P)
{
    return static_cast<int32_t>(static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
                                (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24));
}

// Stores the bit pattern and not the value, so negative zero and NaN go through the stream
// unchanged. The memcpy reads the bits without breaking the aliasing rules.
inline void PutFloat(uint8_t* P, float V)
{
    uint32_t u;
    std::memcpy(&u, &V, 4);
    PutInt32(P, static_cast<int32_t>(u));
}

inline float GetFloat(const uint8_t* P)
{
    const uint32_t u = static_cast<uint32_t>(GetInt32(P));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Compares node pointers, not positions: two nodes at the same place count as different here.
inline bool EdgeHasNode(const TMeshEdge* E, const TMeshNode* N) { return E->Node1 == N || E->Node2 == N; }

// The fixed-point form of the digest: value x 100000 in single precision,
// rounded half to even, its low 32 bits. Values a 64-bit integer cannot
// hold (and NaN) take the integer indefinite value, as the hardware gives.
inline uint32_t DigestCoordinate(float V)
{
    // The product must stay in float: multiplying in double would round some coordinates
    // differently and change the digest of the same mesh. A coordinate of 1.5 gives 150000.
    const float scaled = V * 100000.0f;
    // Follows the current rounding mode, which is half to even by default, so 2.5 becomes 2 and
    // 3.5 becomes 4.
    const double r = std::nearbyint(static_cast<double>(scaled));
    int64_t i;
    // The upper bound is strict because 2 to the power 63 is a double but no longer fits an
    // int64_t, while the lower bound itself does fit. Casting a value outside this range would be
    // undefined.
    if (std::isfinite(r) && r >= -9223372036854775808.0 && r < 9223372036854775808.0)
        i = static_cast<int64_t>(r);
    else
        i = INT64_MIN;
    // Negative values wrap, so -1 becomes 0xFFFFFFFF. INT64_MIN has 32 zero low bits, so NaN and
    // oversized coordinates contribute the same word as a coordinate of zero.
    return static_cast<uint32_t>(static_cast<uint64_t>(i));
}

// Being noreturn, it lets the loader's checks stand as plain statements, with no branch or return
// after them.
[[noreturn]] void StreamFault(const char* What) { throw EMeshStreamError(std::string("Invalid mesh stream: ") + What); }

// From this many records a copy writes them on threads: taking fresh pages
// from the kernel costs more than the copy itself, and four threads take
// them four at a time.
constexpr int32_t ThreadedCopyRecords = 1 << 17;

// The tables of share starts in the append have one entry more than this, the last one holding the
// total.
constexpr int32_t CopyShares = meshshares::Shares;

// The fixed share S of 0 .. Count - 1.
inline int32_t ShareBound(int32_t Count, int32_t S)
{
    // The product is taken in 64 bits, as Count times S can pass the 32-bit range. Ten records in
    // four shares give the bounds 0, 2, 5, 7, 10: neighbouring shares meet without gap or overlap,
    // and a count below the number of shares just leaves some of them empty.
    return static_cast<int32_t>(static_cast<int64_t>(Count) * S / CopyShares);
}

// Runs Job(Share) for the four shares, on threads when OnThreads (the
// calling thread takes the first share and any whose thread could not be
// started). A share's work does not depend on where it ran. Jobs must not
// throw.
template <typename TJob>
void RunCopyShares(bool OnThreads, const TJob& Job)
{
    // On the calling thread the shares run in order, one after the other. Jobs must give the same
    // result either way, so they may write only to places that belong to their own share, or
    // through atomics.
    if (!OnThreads || !meshshares::HelpersAllowed()) {
        for (int32_t s = 0; s < CopyShares; ++s)
            Job(s);
        return;
    }
    std::vector<std::thread> workers;
    // Counts share 0 as started, since the calling thread takes it. It is raised only after a
    // thread was really created, so after a failure it names the first share that still needs a
    // home.
    int32_t started = 1;
    try {
        // Reserving first means emplace_back does not have to reallocate while threads are
        // running. If the reserve itself fails, started is still 1 and the calling thread does the
        // whole work.
        workers.reserve(CopyShares - 1);
        for (; started < CopyShares; ++started)
            workers.emplace_back([&Job, s = started] { Job(s); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    Job(0);
    for (int32_t s = started; s < CopyShares; ++s)
        Job(s);
    // The job is captured by reference, so no thread may outlive this call. Joining also makes the
    // threads' writes visible to the caller, which is why the jobs can set their fault flags with
    // relaxed order.
    for (std::thread& w : workers)
        w.join();
}

// The record blocks behind an abstract mesh, when it has them.
TQGM_BasicMesh* RecordsOf(TQGM_VirtualMesh& Mesh)
{
    // A null result sends the callers to the virtual accessors of the mesh instead of its blocks.
    if (auto* basic = dynamic_cast<TQGM_BasicMesh*>(&Mesh))
        return basic;
    if (auto* advanced = dynamic_cast<TQGM_Mesh_Advanced*>(&Mesh))
        return advanced->GetBasicMesh();
    return nullptr;
}

// A handler without channels counts as no information, so its mere presence does not keep a mesh
// off the threaded paths.
bool HasChannels(TQGM_MeshInformationHandler* Handler) { return Handler != nullptr && Handler->GetChannelCount() > 0; }

} // namespace

// ---- construction -----------------------------------------------------------

TQGM_BasicMesh::TQGM_BasicMesh() = default;

TQGM_BasicMesh::~TQGM_BasicMesh() = default;

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateFromStream(TStream& Stream)
{
    // If loading throws, the half-filled mesh is destroyed with the pointer and the caller
    // receives nothing.
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    mesh->LoadFromStream(Stream);
    return mesh;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateFromFile(const std::string& FileName)
{
    // Other readers may open the file meanwhile, but writers are kept out, so the sizes checked at
    // the start of the load still hold when the sections are read.
    TUniCodeFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    return CreateFromStream(stream);
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::Clone(TQGM_VirtualMesh& Source)
{
    // Appends the source to an empty mesh. The threaded append leaves out deleted records and
    // nodes that no live edge uses, so indices may differ from the source, and it overwrites the
    // edge tags of the source. Use CloneKeepingIndices where indices must match.
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    mesh->AddMesh(Source, nullptr, false);
    return mesh;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CloneKeepingIndices(TQGM_VirtualMesh& Source)
{
    // Deleted edges and faces are kept as placeholders, so an index names the same element in both
    // meshes.
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    CopyKeepingIndices(Source, *mesh);
    return mesh;
}

void TQGM_BasicMesh::EmptyKeepingBlocks()
{
    // Capacities and blocks stay, so the next fill can reuse the memory. The old records are still
    // in them: whoever fills the mesh again has to write every field or zero the blocks first.
    FNodeCount = 0;
    FEdgeCount = 0;
    FFaceCount = 0;
    FShells.clear();
    FMajorityFaceCount = 0;
    FMinorityFaceCount = 0;
    FShellsConsistent = true;
    // Forces the shells to be worked out again for whatever is filled in next.
    FModified = true;
    FInformation.reset();
}

void TQGM_BasicMesh::CopyKeepingIndices(TQGM_VirtualMesh& Source, TQGM_BasicMesh& Target)
{
    // Copies nodes, then edges, then faces, since each kind refers to the one before it. The
    // source's node tags must hold node indices and its edges' Index their own position, because
    // the pointers are translated through these numbers.
    Target.EmptyKeepingBlocks();
    TQGM_BasicMesh* mesh = &Target;
    const int32_t nodeCount = Source.GetNodeCount();
    const int32_t edgeCount = Source.GetEdgeCount();
    const int32_t faceCount = Source.GetFaceCount();
    // Records that live in a basic mesh are read straight from its blocks
    // and the nodes and edges written whole, with no zero-filling first;
    // the tails of the blocks are zeroed at the end, as fresh blocks are.
    TQGM_BasicMesh* records = RecordsOf(Source);
    // False means that the source has channels or that a record was refused. The counts of the
    // target are still zero then, so the loops below start over from the first record.
    if (records != nullptr && records != &Target && Target.CopyRecordsOnThreads(*records, Source))
        return;
    // Kept blocks may still hold old records, while blocks added on this path come zeroed from the
    // Add...Block calls.
    if (records == nullptr)
        mesh->ZeroBlockTails();
    auto node = [&](int32_t I) { return records != nullptr ? records->Node(I) : Source.GetNode(I); };
    auto edge = [&](int32_t I) { return records != nullptr ? records->Edge(I) : Source.GetEdge(I); };
    // Adds nothing when the kept blocks already suffice.
    while (mesh->FNodeCapacity < nodeCount)
        mesh->AddNodeBlock(records == nullptr);
    for (int32_t i = 0; i < nodeCount; ++i) {
        const TMeshNode* s = node(i);
        TMeshNode* n = mesh->Node(i);
        n->X = s->X;
        n->Y = s->Y;
        n->Z = s->Z;
        // Gives the copy its own valid node tags, whatever the source node carried; saving and
        // further copies of the target depend on them.
        n->Tag = i;
    }
    mesh->FNodeCount = nodeCount;
    while (mesh->FEdgeCapacity < edgeCount)
        mesh->AddEdgeBlock(records == nullptr);
    for (int32_t i = 0; i < edgeCount; ++i) {
        const TMeshEdge* s = edge(i);
        TMeshEdge* e = mesh->Edge(i);
        if (IsEdgeLive(s)) {
            // The tag is about to be used as an index into the target's blocks, so a tag borrowed
            // for something else must be caught here.
            if (s->Node1->Tag < 0 || s->Node1->Tag >= nodeCount || s->Node2->Tag < 0 || s->Node2->Tag >= nodeCount)
                throw Exception("node tag does not hold the node index");
            e->Node1 = mesh->Node(s->Node1->Tag);
            e->Node2 = mesh->Node(s->Node2->Tag);
        } else {
            // The slot stays in use, so the edges behind it keep their indices and the faces can
            // still be translated by them.
            e->Node1 = DeletedNodeMarker;
            e->Node2 = DeletedNodeMarker;
        }
        e->Index = i;
        // The source's links name faces of the source. AddFace sets them anew below, in the order
        // of the face indices.
        e->Face1 = nullptr;
        e->Face2 = nullptr;
        e->Tag = s->Tag;
        // Raised edge by edge, so an exception leaves a count that covers only edges already
        // written in full.
        mesh->FEdgeCount = i + 1;
    }
    // Set up before the first face is added, so that AddFace finds the handler and tells it of
    // each new face, and CopyElement has channels to copy into.
    TQGM_MeshInformationHandler* target = mesh->GetOrCreateInformationHandler();
    TQGM_MeshInformationHandler* source = Source.GetInformationHandler();
    if (source != nullptr)
        target->CreateMissingChannels(*source, mesh->GetFaceCount());
    for (int32_t i = 0; i < faceCount; ++i) {
        const TMeshFace* s = records != nullptr ? records->Face(i) : Source.GetFace(i);
        TMeshFace* f;
        if (IsFaceLive(s)) {
            TMeshEdge* e[3];
            for (int32_t j = 0; j < 3; ++j) {
                const TMeshEdge* se = GetFaceEdge(s, j);
                // The edge is looked up in the target by this index, so it must be live and within
                // the copied range.
                if (!IsEdgeLive(se) || se->Index < 0 || se->Index >= edgeCount)
                    throw Exception("live face on an edge that was not copied");
                e[j] = mesh->Edge(se->Index);
            }
            f = mesh->AddFace(e[0], e[1], e[2]);
            if (source != nullptr)
                target->CopyElement(f->Index, *source, s->Index);
        } else {
            // Deleted faces take a slot too, which keeps the face indices equal to those of the
            // source, and they keep their tag.
            f = mesh->AddDeletedFace();
        }
        f->Tag = s->Tag;
    }
    // Blocks were added without zeroing on this path, so what lies beyond the counts is cleared
    // now.
    if (records != nullptr)
        mesh->ZeroBlockTails();
}

bool TQGM_BasicMesh::CopyRecordsOnThreads(TQGM_BasicMesh& Records, TQGM_VirtualMesh& Source)
{
    // Expects a target emptied by EmptyKeepingBlocks. Channel data is not handled by the shares,
    // so a mesh with channels on either side is left to the plain copy.
    TQGM_MeshInformationHandler* source = Source.GetInformationHandler();
    if (HasChannels(source) || HasChannels(FInformation.get()))
        return false;
    const int32_t nodeCount = Records.FNodeCount;
    const int32_t edgeCount = Records.FEdgeCount;
    const int32_t faceCount = Records.FFaceCount;
    const bool threads = std::max({nodeCount, edgeCount, faceCount}) >= ThreadedCopyRecords;
    // The blocks have to exist before the shares start: growing the block tables is not made for
    // several threads, and a share takes addresses of records that belong to another share.
    ReserveBlocksUntouched(nodeCount, edgeCount, faceCount, threads);
    // A record the plain copy refuses stops the shares; the plain copy then
    // writes everything again and raises where it always did.
    std::atomic<bool> fault{false};
    RunCopyShares(threads, [&](int32_t S) {
        // Each share reads the source and writes only target records in its own index ranges, so
        // the shares need no locks.
        for (int32_t i = ShareBound(nodeCount, S), last = ShareBound(nodeCount, S + 1); i < last; ++i) {
            const TMeshNode* s = Records.Node(i);
            TMeshNode* n = Node(i);
            n->X = s->X;
            n->Y = s->Y;
            n->Z = s->Z;
            n->Tag = i;
        }
        for (int32_t i = ShareBound(edgeCount, S), last = ShareBound(edgeCount, S + 1); i < last; ++i) {
            const TMeshEdge* s = Records.Edge(i);
            TMeshEdge* e = Edge(i);
            if (IsEdgeLive(s)) {
                const int32_t a = s->Node1->Tag, b = s->Node2->Tag;
                if (a < 0 || a >= nodeCount || b < 0 || b >= nodeCount) {
                    // The return ends this share only; the others run on, and the flag is looked
                    // at after they have been joined.
                    fault.store(true, std::memory_order_relaxed);
                    return;
                }
                // Only the address is needed here, so it does not matter whether the share that
                // fills this node has reached it yet.
                e->Node1 = Node(a);
                e->Node2 = Node(b);
            } else {
                e->Node1 = DeletedNodeMarker;
                e->Node2 = DeletedNodeMarker;
            }
            e->Index = i;
            e->Face1 = nullptr;
            e->Face2 = nullptr;
            e->Tag = s->Tag;
        }
        for (int32_t i = ShareBound(faceCount, S), last = ShareBound(faceCount, S + 1); i < last; ++i) {
            const TMeshFace* s = Records.Face(i);
            TMeshFace* f = Face(i);
            if (IsFaceLive(s)) {
                TMeshEdge* e[3];
                for (int32_t j = 0; j < 3; ++j) {
                    const TMeshEdge* se = GetFaceEdge(s, j);
                    if (!IsEdgeLive(se) || se->Index < 0 || se->Index >= edgeCount) {
                        fault.store(true, std::memory_order_relaxed);
                        return;
                    }
                    e[j] = Edge(se->Index);
                }
                // The fields are set directly instead of through AddFace, which would change the
                // shared face count and the edges' links from several threads at once.
                f->Edge1 = e[0];
                f->Edge2 = e[1];
                f->Edge3 = e[2];
            } else {
                f->Edge1 = DeletedEdgeMarker;
                f->Edge2 = DeletedEdgeMarker;
                f->Edge3 = DeletedEdgeMarker;
            }
            f->Index = i;
            f->Tag = s->Tag;
        }
    });
    // The counts have not been raised yet, so the records written so far do not belong to the mesh
    // and the plain copy overwrites them.
    if (fault.load())
        return false;
    FNodeCount = nodeCount;
    FEdgeCount = edgeCount;
    TQGM_MeshInformationHandler* target = GetOrCreateInformationHandler();
    if (source != nullptr)
        target->CreateMissingChannels(*source, FFaceCount);
    FFaceCount = faceCount;
    if (faceCount > 0)
        FModified = true;
    // Done on one thread after the shares: two faces of one edge can lie in different shares and
    // would write the same edge. Going by face index also gives the order of links that adding the
    // faces one by one gives.
    LinkFacesFrom(0);
    ZeroBlockTails();
    return true;
}

bool TQGM_BasicMesh::TakeSnapshot(TQGM_VirtualMesh& Source, TMeshRecordSnapshot& Snapshot)
{
    // The counts are cleared first and set last, so a false result or an exception leaves a
    // snapshot that reads as empty.
    Snapshot.FNodeCount = 0;
    Snapshot.FEdgeCount = 0;
    Snapshot.FFaceCount = 0;
    TQGM_BasicMesh* records = RecordsOf(Source);
    // A snapshot holds coordinates, indices and tags but has no place for channel data, so such a
    // mesh is refused and not stored in part.
    if (records == nullptr || HasChannels(Source.GetInformationHandler()))
        return false;
    const int32_t nodeCount = records->FNodeCount;
    const int32_t edgeCount = records->FEdgeCount;
    const int32_t faceCount = records->FFaceCount;
    // The factor is applied in size_t, since three or four times a large record count can exceed
    // 32 bits. Nodes take three floats, edges two node indices and a tag, faces three edge indices
    // and a tag.
    float* nodes = Snapshot.FNodes.Reserve(3 * static_cast<size_t>(nodeCount));
    int32_t* edges = Snapshot.FEdges.Reserve(3 * static_cast<size_t>(edgeCount));
    int32_t* faces = Snapshot.FFaces.Reserve(4 * static_cast<size_t>(faceCount));
    std::atomic<bool> badTag{false}, badFace{false};
    const bool threads = std::max({nodeCount, edgeCount, faceCount}) >= ThreadedCopyRecords;
    RunCopyShares(threads, [&](int32_t S) {
        for (int32_t i = ShareBound(nodeCount, S), last = ShareBound(nodeCount, S + 1); i < last; ++i) {
            const TMeshNode* n = records->Node(i);
            float* d = nodes + 3 * static_cast<size_t>(i);
            d[0] = n->X;
            d[1] = n->Y;
            d[2] = n->Z;
        }
        for (int32_t i = ShareBound(edgeCount, S), last = ShareBound(edgeCount, S + 1); i < last; ++i) {
            const TMeshEdge* e = records->Edge(i);
            int32_t* d = edges + 3 * static_cast<size_t>(i);
            if (IsEdgeLive(e)) {
                const int32_t a = e->Node1->Tag, b = e->Node2->Tag;
                if (a < 0 || a >= nodeCount || b < 0 || b >= nodeCount) {
                    badTag.store(true, std::memory_order_relaxed);
                    // Leaves the edge loop only; the share still checks its faces. Both flags can
                    // therefore be set, and the order of the tests below decides which message is
                    // raised.
                    break;
                }
                d[0] = a;
                d[1] = b;
            } else {
                // Minus one marks a deleted record and cannot be a real index. A deleted edge with
                // tag 7 is stored as -1, -1, 7.
                d[0] = -1;
                d[1] = -1;
            }
            d[2] = e->Tag;
        }
        for (int32_t i = ShareBound(faceCount, S), last = ShareBound(faceCount, S + 1); i < last; ++i) {
            const TMeshFace* f = records->Face(i);
            int32_t* d = faces + 4 * static_cast<size_t>(i);
            if (IsFaceLive(f)) {
                for (int32_t j = 0; j < 3; ++j) {
                    const TMeshEdge* e = GetFaceEdge(f, j);
                    if (!IsEdgeLive(e) || e->Index < 0 || e->Index >= edgeCount) {
                        badFace.store(true, std::memory_order_relaxed);
                        return;
                    }
                    d[j] = e->Index;
                }
            } else {
                // The first entry alone tells FromSnapshot that the face is deleted; the tag
                // behind it is still stored.
                d[0] = d[1] = d[2] = -1;
            }
            d[3] = f->Tag;
        }
    });
    // The copy meets the edges before the faces.
    if (badTag.load())
        throw Exception("node tag does not hold the node index");
    if (badFace.load())
        throw Exception("live face on an edge that was not copied");
    Snapshot.FNodeCount = nodeCount;
    Snapshot.FEdgeCount = edgeCount;
    Snapshot.FFaceCount = faceCount;
    return true;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::FromSnapshot(const TMeshRecordSnapshot& Snapshot)
{
    // Rebuilds the mesh through the ordinary Add calls, which hand out indices in the order of the
    // snapshot, so the stored indices fit without translation. Nodes come before edges and edges
    // before faces, since each looks up records of the kind before it.
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    for (int32_t i = 0; i < Snapshot.FNodeCount; ++i) {
        const float* d = Snapshot.FNodes.Data + 3 * static_cast<size_t>(i);
        mesh->AddNodeXYZ(d[0], d[1], d[2]);
    }
    for (int32_t i = 0; i < Snapshot.FEdgeCount; ++i) {
        const int32_t* d = Snapshot.FEdges.Data + 3 * static_cast<size_t>(i);
        // Testing the first index is enough, as TakeSnapshot writes -1 to both ends together. The
        // tag is set for deleted edges as well.
        TMeshEdge* e = d[0] >= 0 ? mesh->AddEdge(mesh->Node(d[0]), mesh->Node(d[1]))
                                 : mesh->AddEdge(DeletedNodeMarker, DeletedNodeMarker);
        e->Tag = d[2];
    }
    // Created even though a snapshot carries no channels, as CopyKeepingIndices does for its
    // target.
    mesh->GetOrCreateInformationHandler();
    for (int32_t i = 0; i < Snapshot.FFaceCount; ++i) {
        const int32_t* d = Snapshot.FFaces.Data + 4 * static_cast<size_t>(i);
        TMeshFace* f = d[0] >= 0 ? mesh->AddFace(mesh->Edge(d[0]), mesh->Edge(d[1]), mesh->Edge(d[2]))
                                 : mesh->AddDeletedFace();
        f->Tag = d[3];
    }
    return mesh;
}

void TQGM_BasicMesh::ReserveBlocksUntouched(int32_t Nodes, int32_t Edges, int32_t Faces, bool ForThreads)
{
    // A huge chunk taken the usual way has its pages taken at once, by the
    // calling thread. Taken ahead, the chunks are handed out before their
    // pages come, and the threads that write the records take them, four
    // at a time.
    auto blocks = [](int32_t Count, int32_t Capacity) {
        // Rounds up to whole blocks and gives zero when the capacity suffices. With a block size
        // of 4 and a capacity of 8, a count of 14 needs (14 - 8 + 3) / 4 = 2 more blocks.
        return Count > Capacity ? static_cast<size_t>(Count - Capacity + BlockSize - 1) / BlockSize : size_t{0};
    };
    const size_t bytes = blocks(Nodes, FNodeCapacity) * sizeof(TMeshNode) * BlockSize +
                         blocks(Edges, FEdgeCapacity) * sizeof(TMeshEdge) * BlockSize +
                         blocks(Faces, FFaceCapacity) * sizeof(TMeshFace) * BlockSize;
    // Ends the taking ahead on every way out, including an exception from one of the block calls
    // below. It also runs when nothing was taken ahead.
    struct TTakeAhead {
        TRecordChunkAllocator& Memory;
        ~TTakeAhead() { Memory.StopTakingAhead(); }
    } takeAhead{FBlockMemory};
    if (ForThreads)
        FBlockMemory.TakeAhead(bytes);
    // The new blocks hold indeterminate bytes. The caller must write the records it counts and
    // have the remaining tails zeroed.
    while (FNodeCapacity < Nodes)
        AddNodeBlock(false);
    while (FEdgeCapacity < Edges)
        AddEdgeBlock(false);
    while (FFaceCapacity < Faces)
        AddFaceBlock(false);
}

void TQGM_BasicMesh::LinkFacesFrom(int32_t First)
{
    // FFaceCount must already cover the new faces, and none of them may be linked yet, or it would
    // be entered in its edges a second time.
    for (int32_t i = First; i < FFaceCount; ++i) {
        TMeshFace* f = Face(i);
        // A deleted face points at the shared marker edge, which must not be given face links.
        if (!IsFaceLive(f))
            continue;
        LinkFaceToEdge(f, f->Edge1);
        LinkFaceToEdge(f, f->Edge2);
        LinkFaceToEdge(f, f->Edge3);
    }
}

void TQGM_BasicMesh::AddMesh(TQGM_VirtualMesh& Source, const TMMatrix* Matrix, bool Flip)
{
    // Takes the threaded form when the source has record blocks of its own. A mesh appended to
    // itself is excluded, since the shares would read the same blocks and counts that the append
    // extends.
    TQGM_BasicMesh* records = RecordsOf(Source);
    if (records != nullptr && records != this && AppendRecordsOnThreads(*records, Source, Matrix, Flip))
        return;
    TQGM_VirtualMesh::AddMesh(Source, Matrix, Flip);
}

bool TQGM_BasicMesh::AppendRecordsOnThreads(TQGM_BasicMesh& Records, TQGM_VirtualMesh& Source, const TMMatrix* Matrix,
                                            bool Flip)
{
    // Works in passes: check and count per share, turn the counts into start positions, then write
    // nodes, edges and faces. As each share knows where its output starts, the result has the same
    // order as one thread going through the records by index.
    const int32_t nodeCount = Records.FNodeCount;
    const int32_t edgeCount = Records.FEdgeCount;
    const int32_t faceCount = Records.FFaceCount;
    const bool threads = std::max({nodeCount, edgeCount, faceCount}) >= ThreadedCopyRecords;
    // First the checks of the plain append and what each share holds: the
    // nodes that live edges use, live edges, live faces. A face whose edge
    // is not one of the source's live edges leaves the append to the plain
    // form, which raises there.
    std::vector<uint8_t> used(static_cast<size_t>(nodeCount), 0);
    // Share S puts its count into entry S + 1. Entry 0 is left for what the mesh already holds, so
    // that a running sum turns the counts into start positions in place.
    std::array<int32_t, CopyShares + 1> edgeBase{}, faceBase{};
    std::atomic<bool> badTag{false}, badFace{false};
    RunCopyShares(threads, [&](int32_t S) {
        int32_t live = 0;
        for (int32_t i = ShareBound(edgeCount, S), last = ShareBound(edgeCount, S + 1); i < last; ++i) {
            const TMeshEdge* e = Records.Edge(i);
            if (!IsEdgeLive(e))
                continue;
            ++live;
            for (const TMeshNode* n : {e->Node1, e->Node2}) {
                if (n->Tag < 0 || n->Tag >= nodeCount) {
                    badTag.store(true, std::memory_order_relaxed);
                    return;
                }
                // Edges in different shares can use the same node and mark it at the same moment,
                // so the store has to be atomic. Every writer stores 1, so their order does not
                // matter.
                std::atomic_ref<uint8_t>(used[static_cast<size_t>(n->Tag)]).store(1, std::memory_order_relaxed);
            }
        }
        edgeBase[static_cast<size_t>(S) + 1] = live;
        live = 0;
        for (int32_t i = ShareBound(faceCount, S), last = ShareBound(faceCount, S + 1); i < last; ++i) {
            const TMeshFace* f = Records.Face(i);
            if (!IsFaceLive(f))
                continue;
            ++live;
            for (int32_t j = 0; j < 3; ++j) {
                const TMeshEdge* e = GetFaceEdge(f, j);
                // Comparing the address makes sure that the edge is a record of this very mesh.
                // The face pass reads the new index from the edge's tag, which the edge pass sets
                // only for the source's own live edges.
                if (!IsEdgeLive(e) || e->Index < 0 || e->Index >= edgeCount || Records.Edge(e->Index) != e) {
                    badFace.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }
        faceBase[static_cast<size_t>(S) + 1] = live;
    });
    // Neither mesh has been changed up to here, so the plain append starts from the same state.
    if (badTag.load() || badFace.load())
        return false;
    TQGM_MeshInformationHandler* source = Source.GetInformationHandler();
    if (HasChannels(source) || HasChannels(FInformation.get()))
        return false;

    std::array<int32_t, CopyShares + 1> nodeBase{};
    RunCopyShares(threads, [&](int32_t S) {
        int32_t n = 0;
        // The marks are 0 or 1, so their sum is the number of nodes this share will write.
        for (int32_t i = ShareBound(nodeCount, S), last = ShareBound(nodeCount, S + 1); i < last; ++i)
            n += used[static_cast<size_t>(i)];
        nodeBase[static_cast<size_t>(S) + 1] = n;
    });
    nodeBase[0] = FNodeCount;
    edgeBase[0] = FEdgeCount;
    faceBase[0] = FFaceCount;
    // With 100 nodes in the mesh and shares holding 3, 0, 5 and 2 used nodes, the starts become
    // 100, 103, 103 and 108, and the last entry 110 is the new node count.
    for (size_t k = 1; k <= CopyShares; ++k) {
        nodeBase[k] += nodeBase[k - 1];
        edgeBase[k] += edgeBase[k - 1];
        faceBase[k] += faceBase[k - 1];
    }
    // The last entries are final totals that include the records already present. Reserving them
    // all now keeps the block tables unchanged while the shares write.
    ReserveBlocksUntouched(nodeBase[CopyShares], edgeBase[CopyShares], faceBase[CopyShares], threads);

    // The source's nodes become the new node indices; the source's edges
    // are tagged with their copies' indices, as the plain append leaves
    // them.
    std::vector<int32_t> map(static_cast<size_t>(nodeCount));
    RunCopyShares(threads, [&](int32_t S) {
        int32_t at = nodeBase[static_cast<size_t>(S)];
        for (int32_t i = ShareBound(nodeCount, S), last = ShareBound(nodeCount, S + 1); i < last; ++i) {
            // Nodes that no live edge uses are not copied. Their map entries stay 0 and are not
            // read, because the edge pass looks up only ends of live edges, which are marked as
            // used.
            if (!used[static_cast<size_t>(i)])
                continue;
            const TMeshNode* s = Records.Node(i);
            float x = s->X, y = s->Y, z = s->Z;
            // Works on local copies, so the source keeps its coordinates.
            if (Matrix != nullptr)
                Matrix->TransformXYZ(x, y, z);
            TMeshNode* n = Node(at);
            n->X = x;
            n->Y = y;
            n->Z = z;
            n->Tag = at;
            map[static_cast<size_t>(i)] = at++;
        }
    });
    // Must be a pass of its own: an edge may need map entries that another share wrote, and these
    // are complete only when the whole node pass has been joined.
    RunCopyShares(threads, [&](int32_t S) {
        int32_t at = edgeBase[static_cast<size_t>(S)];
        for (int32_t i = ShareBound(edgeCount, S), last = ShareBound(edgeCount, S + 1); i < last; ++i) {
            TMeshEdge* s = Records.Edge(i);
            if (!IsEdgeLive(s))
                continue;
            TMeshEdge* e = Edge(at);
            e->Node1 = Node(map[static_cast<size_t>(s->Node1->Tag)]);
            e->Node2 = Node(map[static_cast<size_t>(s->Node2->Tag)]);
            e->Index = at;
            e->Face1 = nullptr;
            e->Face2 = nullptr;
            e->Tag = 0;
            // Overwrites the source edge's tag with the index of its copy, which is how the face
            // pass finds the new edge. Tags the caller still needs on the source have to be saved
            // before the append.
            s->Tag = at++;
        }
    });
    // Raised after the writing passes, so a count does not cover records that are not yet filled.
    FNodeCount = nodeBase[CopyShares];
    FEdgeCount = edgeBase[CopyShares];
    TQGM_MeshInformationHandler* target = GetOrCreateInformationHandler();
    if (source != nullptr)
        target->CreateMissingChannels(*source, FFaceCount);
    RunCopyShares(threads, [&](int32_t S) {
        int32_t at = faceBase[static_cast<size_t>(S)];
        for (int32_t i = ShareBound(faceCount, S), last = ShareBound(faceCount, S + 1); i < last; ++i) {
            const TMeshFace* s = Records.Face(i);
            if (!IsFaceLive(s))
                continue;
            // The first pass made sure that the three edges are live records of the source, so
            // their tags were set by the edge pass that has just ended.
            TMeshEdge* e1 = Edge(s->Edge1->Tag);
            TMeshEdge* e2 = Edge(s->Edge2->Tag);
            TMeshEdge* e3 = Edge(s->Edge3->Tag);
            TMeshFace* f = Face(at);
            // Exchanging two edges reverses the running order around the face: 1, 2, 3 becomes 2,
            // 1, 3, which is the cycle 3, 2, 1.
            f->Edge1 = Flip ? e2 : e1;
            f->Edge2 = Flip ? e1 : e2;
            f->Edge3 = e3;
            f->Index = at++;
            f->Tag = 0;
        }
    });
    // The faces already present are linked to their edges; only those from here on still need it.
    const int32_t firstFace = FFaceCount;
    FFaceCount = faceBase[CopyShares];
    LinkFacesFrom(firstFace);
    ZeroBlockTails();
    return true;
}

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateFromSTLFacets(const TSTLFacetRecord* Facets, int32_t Count,
                                                                   uint8_t Units, const TProgressCallback& OnProgress)
{
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    mesh->AddSTLFacets(Facets, Count, Units, OnProgress);
    return mesh;
}

// ---- triangle soups -----------------------------------------------------------

void TQGM_BasicMesh::AddSTLFacets(const TSTLFacetRecord* Facets, int32_t Count, uint8_t Units,
                                  const TProgressCallback& OnProgress)
{
    // Stays null for Units 1, which means no transform. Units 2 scales by 25.4, so a coordinate of
    // 2 becomes 50.8.
    std::unique_ptr<TMMatrix> scale;
    if (Units == 2)
        scale = TMMatrix::CreateScaling(25.4f, 25.4f, 25.4f);
    else if (Units != 1)
        // No unit in the file: it is taken to be in the unit the user works in.
        scale = TMMatrix::CreateScaling(LengthUnitFactor, LengthUnitFactor, LengthUnitFactor);
    // Kept by reference in the callback, so each call goes on where the last one ended.
    int32_t given = 0;
    AddSTLFacetsFrom(
        [&](TSTLFacetRecord* Buffer, int32_t N) {
            // The last piece may be short: 10 facets asked for in fours are given as 4, 4 and 2,
            // and a further call returns 0.
            const int32_t n = std::min(N, Count - given);
            std::memcpy(static_cast<void*>(Buffer), Facets + given, sizeof(TSTLFacetRecord) * static_cast<size_t>(n));
            given += n;
            return n;
        },
        Count, scale.get(), OnProgress);
}

void TQGM_BasicMesh::AddTriangleSoup(TMeshBuilder& Builder, const TMMatrix* Matrix)
{
    // Goes through the builder three times: vertices become nodes, triangle sides are gathered
    // into pairs, and only then are edges and faces made. The builder's records are changed on the
    // way, as they take up the links and indices.
    const int32_t vertexCount = Builder.NodeCount();
    for (int32_t i = 0; i < vertexCount; ++i) {
        TMeshBuilderNode* v = Builder.GetNodeRecord(i);
        v->Links = nullptr;
        float x = v->X, y = v->Y, z = v->Z;
        if (Matrix != nullptr)
            Matrix->TransformXYZ(x, y, z);
        // The tag of a new node is its index in this mesh, so the sides find the right nodes even
        // when the mesh held some before.
        v->Index = AddNodeXYZ(x, y, z)->Tag;
    }
    const int32_t triangleCount = Builder.FaceCount();
    for (int32_t i = 0; i < triangleCount; ++i) {
        TMeshBuilderFace* t = Builder.GetFaceRecord(i);
        // The sides are taken in running order, 1 to 2, 2 to 3 and 3 to 1, and AddFace receives
        // them in this order, which keeps the orientation of the triangle.
        t->Edge1 = Builder.FindOrAddPair(t->Node1, t->Node2);
        t->Edge2 = Builder.FindOrAddPair(t->Node2, t->Node3);
        t->Edge3 = Builder.FindOrAddPair(t->Node3, t->Node1);
    }
    // Gives the mesh edge for one side of a triangle. With a use count of 2 the first side makes
    // the edge and the second gets it back; with a use count of 3 three edges join the same two
    // nodes, so none of them has to take more than its two faces.
    auto sideEdge = [this](TMeshBuilderEdge* Pair) -> TMeshEdge* {
        if (Pair->MeshEdgeIndex >= 0)
            return Edge(Pair->MeshEdgeIndex);
        TMeshEdge* e = AddEdge(Node(Pair->NodeA->Index), Node(Pair->NodeB->Index));
        // A pair on more than two sides keeps naming no edge, so every side
        // on it gets one of its own.
        if (Pair->UseCount <= 2)
            Pair->MeshEdgeIndex = e->Index;
        return e;
    };
    // A separate loop, because whether an edge may be shared depends on the use count over all
    // triangles, which is complete only after the loop above.
    for (int32_t i = 0; i < triangleCount; ++i) {
        TMeshBuilderFace* t = Builder.GetFaceRecord(i);
        TMeshEdge* e1 = sideEdge(t->Edge1);
        TMeshEdge* e2 = sideEdge(t->Edge2);
        TMeshEdge* e3 = sideEdge(t->Edge3);
        AddFace(e1, e2, e3);
    }
}

// ---- storage ------------------------------------------------------------------

void TQGM_BasicMesh::AddNodeBlock(bool Zero)
{
    // A block stays where it is when the mesh grows and only the table of block pointers may move.
    // That is why edges can hold plain pointers to nodes and faces to edges.
    auto* block = static_cast<TMeshNode*>(FBlockMemory.Allocate(sizeof(TMeshNode) * BlockSize));
    // Without this the bytes are indeterminate, and the caller takes over writing or zeroing each
    // record.
    if (Zero)
        std::uninitialized_value_construct_n(block, BlockSize);
    FNodeBlocks.push_back(block);
    FNodeCapacity += BlockSize;
}

void TQGM_BasicMesh::AddEdgeBlock(bool Zero)
{
    auto* block = static_cast<TMeshEdge*>(FBlockMemory.Allocate(sizeof(TMeshEdge) * BlockSize));
    if (Zero)
        std::uninitialized_value_construct_n(block, BlockSize);
    FEdgeBlocks.push_back(block);
    FEdgeCapacity += BlockSize;
}

void TQGM_BasicMesh::AddFaceBlock(bool Zero)
{
    auto* block = static_cast<TMeshFace*>(FBlockMemory.Allocate(sizeof(TMeshFace) * BlockSize));
    if (Zero)
        std::uninitialized_value_construct_n(block, BlockSize);
    FFaceBlocks.push_back(block);
    FFaceCapacity += BlockSize;
}

TMeshFace* TQGM_BasicMesh::AddFace(TMeshEdge* Edge1, TMeshEdge* Edge2, TMeshEdge* Edge3)
{
    // No edge may already have two faces when it is passed in, as it has room for two links only.
    // Callers that cannot rule this out check first, as LoadFromStream does.
    if (FFaceCount == FFaceCapacity)
        AddFaceBlock();
    TMeshFace* f = Face(FFaceCount);
    f->Index = FFaceCount++;
    // The handler receives the new count, with the new face included, before the face has its
    // edges.
    if (FInformation)
        FInformation->NotifyFaceAdded(FFaceCount);
    FModified = true;
    f->Edge1 = Edge1;
    f->Edge2 = Edge2;
    f->Edge3 = Edge3;
    LinkFaceToEdge(f, Edge1);
    LinkFaceToEdge(f, Edge2);
    LinkFaceToEdge(f, Edge3);
    return f;
}

TMeshFace* TQGM_BasicMesh::AddDeletedFace()
{
    // Uses up one index without linking anything, so that faces added later get the index they had
    // in the source.
    if (FFaceCount == FFaceCapacity)
        AddFaceBlock();
    TMeshFace* f = Face(FFaceCount);
    f->Index = FFaceCount++;
    if (FInformation)
        FInformation->NotifyFaceAdded(FFaceCount);
    FModified = true;
    // The three edges are set to the marker together, which is what tells a deleted face from a
    // live one.
    f->Edge1 = DeletedEdgeMarker;
    f->Edge2 = DeletedEdgeMarker;
    f->Edge3 = DeletedEdgeMarker;
    return f;
}

int64_t TQGM_BasicMesh::GetMemoryUsage() const
{
    // Counts whole blocks, including unused and deleted records, but not the information channels
    // or the shell list. The factors are 64-bit, so large meshes do not overflow.
    return static_cast<int64_t>(sizeof(TMeshNode)) * BlockSize * static_cast<int64_t>(FNodeBlocks.size()) +
           static_cast<int64_t>(sizeof(TMeshEdge)) * BlockSize * static_cast<int64_t>(FEdgeBlocks.size()) +
           static_cast<int64_t>(sizeof(TMeshFace)) * BlockSize * static_cast<int64_t>(FFaceBlocks.size());
}

int32_t TQGM_BasicMesh::CompareEdgeLengthsDescending(const TMeshEdge* E1, const TMeshEdge* E2)
{
    // Positive when the first edge is the shorter one, which sorts long edges to the front:
    // lengths 2 and 5 give 1. Equal lengths give 0, and so does a NaN, as both comparisons fail.
    const float l1 = GetEdgeLength(E1);
    const float l2 = GetEdgeLength(E2);
    if (l1 < l2)
        return 1;
    if (l1 > l2)
        return -1;
    return 0;
}

// ---- face links ---------------------------------------------------------------

void TQGM_BasicMesh::UnlinkFaceFromEdge(TMeshFace* Face, TMeshEdge* Edge)
{
    // Both places are tested separately, so a face entered twice on the edge is removed
    // completely. The face's own pointer to the edge is left as it is and must be changed by the
    // caller.
    if (Edge->Face1 == Face)
        Edge->Face1 = nullptr;
    if (Edge->Face2 == Face)
        Edge->Face2 = nullptr;
    FModified = true;
}

void TQGM_BasicMesh::GlueFaces(TMeshFace* FaceA, TMeshFace* FaceB)
{
    // Joins two faces along a border: looks for an edge of each that has one face and runs between
    // the same two nodes. The search does not stop at the first match, so with several matching
    // pairs the last one is glued.
    TMeshEdge* ea = nullptr;
    TMeshEdge* eb = nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        TMeshEdge* a = GetFaceEdge(FaceA, i);
        for (int32_t j = 0; j < 3; ++j) {
            TMeshEdge* b = GetFaceEdge(FaceB, j);
            if (EdgesJoinSameNodes(a, b) && GetEdgeFaceCount(a) == 1 && GetEdgeFaceCount(b) == 1) {
                ea = a;
                eb = b;
            }
        }
    }
    // Without a matching pair both faces stay as they were.
    if (ea == nullptr || GetEdgeFaceCount(ea) != 1)
        return;
    // FaceB gives up its own edge and moves to that of FaceA. Link and pointer have to change
    // together, or edge and face would no longer name each other.
    UnlinkFaceFromEdge(FaceB, eb);
    LinkFaceToEdge(FaceB, ea);
    if (FaceB->Edge1 == eb)
        FaceB->Edge1 = ea;
    else if (FaceB->Edge2 == eb)
        FaceB->Edge2 = ea;
    else if (FaceB->Edge3 == eb)
        FaceB->Edge3 = ea;
    // The edge FaceB left behind has no face any more and is marked as deleted. Its record keeps
    // its slot, so no other edge index changes.
    if (GetEdgeFaceCount(eb) == 0) {
        eb->Node1 = DeletedNodeMarker;
        eb->Node2 = DeletedNodeMarker;
    }
}

void TQGM_BasicMesh::FlipFace(TMeshFace* Face)
{
    // Turns the edge order 1, 2, 3 into 3, 2, 1 and so reverses the orientation. The same three
    // edges still bound the face, so their links need no update.
    std::swap(Face->Edge1, Face->Edge3);
    FModified = true;
}

// ---- information --------------------------------------------------------------

TQGM_MeshInformation* TQGM_BasicMesh::GetInformation(const TQGM_MeshInformationClass& ChannelClass)
{
    // Null when the mesh has no handler at all.
    return FInformation ? FInformation->FindInformation(ChannelClass) : nullptr;
}

// May be null; callers that need a handler use GetOrCreateInformationHandler.
TQGM_MeshInformationHandler* TQGM_BasicMesh::GetInformationHandler() { return FInformation.get(); }

TQGM_MeshInformationHandler* TQGM_BasicMesh::GetOrCreateInformationHandler()
{
    if (!FInformation)
        FInformation = std::make_unique<TQGM_MeshInformationHandler>();
    return FInformation.get();
}

// Drops the handler with its channels. Faces added afterwards are not reported until a new handler
// is made.
void TQGM_BasicMesh::FreeInformation() { FInformation.reset(); }

void TQGM_BasicMesh::AddInformation(std::unique_ptr<TQGM_MeshInformation> Channel)
{
    // The mesh's handler takes over the channel, and the caller's pointer is empty afterwards.
    GetOrCreateInformationHandler()->AddChannel(std::move(Channel));
}

// ---- plain mesh stream --------------------------------------------------------

void TQGM_BasicMesh::SaveToStream(TStream& Stream, const TMMatrix* Matrix)
{
    // Writes a header, then nodes of 12 bytes, edges of 8 and faces of 12, one section right after
    // the other. The sizes are worked out in 64 bits so that the limit can be tested without
    // overflowing.
    const int64_t nodeBytes = 12 * static_cast<int64_t>(FNodeCount);
    const int64_t edgeBytes = 8 * static_cast<int64_t>(FEdgeCount);
    // The offsets are 32-bit fields of the header.
    if (PlainHeaderSize + nodeBytes + edgeBytes > INT32_MAX)
        throw EWriteError("mesh too large for the plain mesh stream");
    // Offsets count from the first byte of the header, not of the stream. Three nodes put the
    // edges 36 bytes behind the header, and three edges put the faces another 24 bytes on.
    const int32_t edgeOffset = static_cast<int32_t>(PlainHeaderSize + nodeBytes);
    const int32_t faceOffset = static_cast<int32_t>(edgeOffset + edgeBytes);

    uint8_t header[PlainHeaderSize] = {};
    std::memcpy(header, PlainMagic, 4);
    PutInt32(header + 4, PlainVersion);
    PutInt32(header + 8, PlainHeaderSize);
    PutInt32(header + 12, FNodeCount);
    PutInt32(header + 16, edgeOffset);
    PutInt32(header + 20, FEdgeCount);
    PutInt32(header + 24, faceOffset);
    PutInt32(header + 28, FFaceCount);
    Stream.WriteBuffer(header, PlainHeaderSize);

    // Sized for the 12-byte entries of nodes and faces; edges need 8 bytes and fit as well.
    std::vector<uint8_t> buffer(static_cast<size_t>(StreamChunkEntries) * 12);
    for (int32_t first = 0; first < FNodeCount; first += StreamChunkEntries) {
        // The last piece is the remainder: 10000 nodes are written as 8192 and 1808.
        const int32_t n = std::min(StreamChunkEntries, FNodeCount - first);
        for (int32_t k = 0; k < n; ++k) {
            const TMeshNode* node = Node(first + k);
            float x = node->X, y = node->Y, z = node->Z;
            // The transform goes into the written copy only; the mesh keeps its coordinates.
            if (Matrix != nullptr)
                Matrix->TransformXYZ(x, y, z);
            uint8_t* p = buffer.data() + 12 * k;
            PutFloat(p, x);
            PutFloat(p + 4, y);
            PutFloat(p + 8, z);
        }
        Stream.WriteBuffer(buffer.data(), 12 * static_cast<int64_t>(n));
    }
    for (int32_t first = 0; first < FEdgeCount; first += StreamChunkEntries) {
        const int32_t n = std::min(StreamChunkEntries, FEdgeCount - first);
        for (int32_t k = 0; k < n; ++k) {
            const TMeshEdge* e = Edge(first + k);
            uint8_t* p = buffer.data() + 8 * k;
            // Nodes are written by their tag, so tags must hold the node indices when saving.
            // Deleted edges go through the tags of their marker nodes, and the loader reads a pair
            // of -1 as deleted.
            PutInt32(p, e->Node1->Tag);
            PutInt32(p + 4, e->Node2->Tag);
        }
        Stream.WriteBuffer(buffer.data(), 8 * static_cast<int64_t>(n));
    }
    for (int32_t first = 0; first < FFaceCount; first += StreamChunkEntries) {
        const int32_t n = std::min(StreamChunkEntries, FFaceCount - first);
        for (int32_t k = 0; k < n; ++k) {
            const TMeshFace* f = Face(first + k);
            uint8_t* p = buffer.data() + 12 * k;
            // Edges are written by Index and not by Tag, so a walk that used the edge tags before
            // does not disturb the file.
            PutInt32(p, f->Edge1->Index);
            PutInt32(p + 4, f->Edge2->Index);
            PutInt32(p + 8, f->Edge3->Index);
        }
        Stream.WriteBuffer(buffer.data(), 12 * static_cast<int64_t>(n));
    }
}

void TQGM_BasicMesh::LoadFromStream(TStream& Stream)
{
    // Remembered because the stored offsets are relative to the header, so a mesh can also be read
    // from the middle of a larger stream. What is read is appended to the records already held.
    const int64_t start = Stream.GetPosition();
    const int64_t size = Stream.GetSize();
    const int64_t available = size - start;

    uint8_t header[PlainHeaderSize] = {};
    const int32_t got = Stream.Read(header, PlainHeaderSize);
    // A short read is sorted by how far it got: fewer than 4 bytes is no mesh, fewer than 8 a
    // wrong version, and less than the full header a stream cut short. Testing the length first
    // also keeps zero-filled bytes from being taken for data.
    if (got < 4 || std::memcmp(header, PlainMagic, 4) != 0)
        throw Exception("Invalid Mesh File");
    if (got < 8 || GetInt32(header + 4) != PlainVersion)
        throw Exception("Invalid Mesh Version");
    if (got < PlainHeaderSize)
        StreamFault("header cut short");

    const int32_t nodeOffset = GetInt32(header + 8);
    const int32_t nodeCount = GetInt32(header + 12);
    const int32_t edgeOffset = GetInt32(header + 16);
    const int32_t edgeCount = GetInt32(header + 20);
    const int32_t faceOffset = GetInt32(header + 24);
    const int32_t faceCount = GetInt32(header + 28);
    // Must come before the size test, where a negative count would make a section look shorter
    // than it is.
    if (nodeCount < 0 || edgeCount < 0 || faceCount < 0)
        StreamFault("negative element count");
    if (nodeOffset < 0 || edgeOffset < 0 || faceOffset < 0)
        StreamFault("negative data offset");
    // Every section must lie inside the bytes the stream holds, before any
    // of it is read or any element is made for it.
    if (static_cast<int64_t>(nodeOffset) + 12 * static_cast<int64_t>(nodeCount) > available ||
        static_cast<int64_t>(edgeOffset) + 8 * static_cast<int64_t>(edgeCount) > available ||
        static_cast<int64_t>(faceOffset) + 12 * static_cast<int64_t>(faceCount) > available)
        StreamFault("data beyond the end of the stream");
    // The counts of the mesh stay 32-bit.
    if (static_cast<int64_t>(FNodeCount) + nodeCount > INT32_MAX ||
        static_cast<int64_t>(FEdgeCount) + edgeCount > INT32_MAX ||
        static_cast<int64_t>(FFaceCount) + faceCount > INT32_MAX)
        StreamFault("element count too large");

    // Stored indices refer to the stream's own elements; appended to a mesh
    // that already holds some, they are shifted past them.
    const int32_t nodeBase = FNodeCount;
    // Taken before anything is added, as are the node count and the offsets that go with it.
    // Reading it later would include the stream's own edges.
    const int32_t edgeBase = FEdgeCount;
    std::vector<uint8_t> buffer(static_cast<size_t>(StreamChunkEntries) * 12);

    // Each section is found by its own offset, so the sections may lie in another order than
    // SaveToStream writes, or with gaps between them.
    Stream.Seek(start + nodeOffset, soBeginning);
    for (int32_t first = 0; first < nodeCount; first += StreamChunkEntries) {
        const int32_t n = std::min(StreamChunkEntries, nodeCount - first);
        Stream.ReadBuffer(buffer.data(), 12 * static_cast<int64_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* p = buffer.data() + 12 * k;
            AddNodeXYZ(GetFloat(p), GetFloat(p + 4), GetFloat(p + 8));
        }
    }

    Stream.Seek(start + edgeOffset, soBeginning);
    for (int32_t first = 0; first < edgeCount; first += StreamChunkEntries) {
        const int32_t n = std::min(StreamChunkEntries, edgeCount - first);
        Stream.ReadBuffer(buffer.data(), 8 * static_cast<int64_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* p = buffer.data() + 8 * k;
            const int32_t a = GetInt32(p);
            const int32_t b = GetInt32(p + 4);
            // Both ends must be -1 for a deleted edge; a single -1 fails the range test below.
            if (a == -1 && b == -1) {
                AddEdge(DeletedNodeMarker, DeletedNodeMarker);
                continue;
            }
            // Tested against the stream's own count and not the mesh's total, so a stored index
            // cannot reach a node that was there before.
            if (a < 0 || a >= nodeCount || b < 0 || b >= nodeCount)
                StreamFault("node index out of range");
            // In a mesh that already held 100 nodes, the stored index 3 means node 103. If a later
            // check fails, the elements added so far stay in the mesh.
            AddEdge(Node(nodeBase + a), Node(nodeBase + b));
        }
    }

    Stream.Seek(start + faceOffset, soBeginning);
    for (int32_t first = 0; first < faceCount; first += StreamChunkEntries) {
        const int32_t n = std::min(StreamChunkEntries, faceCount - first);
        Stream.ReadBuffer(buffer.data(), 12 * static_cast<int64_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* p = buffer.data() + 12 * k;
            const int32_t idx[3] = {GetInt32(p), GetInt32(p + 4), GetInt32(p + 8)};
            // The slot is kept, so the faces behind it get the indices they had when saved.
            if (idx[0] == -1 && idx[1] == -1 && idx[2] == -1) {
                AddDeletedFace();
                continue;
            }
            TMeshEdge* e[3];
            int32_t links[3] = {0, 0, 0};
            for (int32_t j = 0; j < 3; ++j) {
                // The whole face is checked before AddFace is called, so a refused face leaves no
                // links on its edges.
                if (idx[j] < 0 || idx[j] >= edgeCount)
                    StreamFault("edge index out of range");
                e[j] = Edge(edgeBase + idx[j]);
                if (!IsEdgeLive(e[j]))
                    StreamFault("face on a deleted edge");
            }
            // An edge records two faces at most; a third would silently
            // replace the second.
            for (int32_t j = 0; j < 3; ++j) {
                // Faces already on the edge plus earlier sides of this same face on it. An edge
                // with one face that is named twice here counts 1 and then 2, and is refused.
                links[j] = GetEdgeFaceCount(e[j]);
                for (int32_t i = 0; i < j; ++i)
                    if (e[i] == e[j])
                        ++links[j];
                if (links[j] >= 2)
                    StreamFault("edge used by more than two faces");
            }
            AddFace(e[0], e[1], e[2]);
        }
    }
}

// ---- digest -------------------------------------------------------------------

void TQGM_BasicMesh::GetHash(TMeshDigest& Digest)
{
    // A mesh without face blocks keeps this zero digest. The test looks at blocks and not at the
    // face count, so a mesh emptied with its blocks kept goes on to be digested.
    Digest.fill(0);
    if (FFaceBlocks.empty())
        return;
    // The context is freed on every way out, also by the exceptions below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        throw Exception("MD5 digest not available");
    constexpr int32_t EdgesPerPiece = 4096;
    std::vector<uint8_t> buffer(static_cast<size_t>(EdgesPerPiece) * 24);
    // The digest covers the end positions of the edges, 24 bytes for each, in index order and with
    // Node1 first. Reordering edges or swapping the ends of one therefore changes it, while faces,
    // tags and nodes that no edge uses do not enter.
    for (int32_t first = 0; first < FEdgeCount; first += EdgesPerPiece) {
        const int32_t n = std::min(EdgesPerPiece, FEdgeCount - first);
        uint8_t* p = buffer.data();
        for (int32_t k = 0; k < n; ++k) {
            const TMeshEdge* e = Edge(first + k);
            for (const TMeshNode* node : {e->Node1, e->Node2}) {
                PutInt32(p, static_cast<int32_t>(DigestCoordinate(node->X)));
                PutInt32(p + 4, static_cast<int32_t>(DigestCoordinate(node->Y)));
                PutInt32(p + 8, static_cast<int32_t>(DigestCoordinate(node->Z)));
                p += 12;
            }
        }
        // The digest depends on the sequence of bytes alone, so the size of the pieces can be
        // changed without changing the result.
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n) * 24);
    }
    unsigned int len = 0;
    // Also compares the length, so the caller's array is known to be filled completely.
    if (EVP_DigestFinal_ex(ctx.get(), Digest.data(), &len) != 1 || len != Digest.size())
        throw Exception("MD5 digest not available");
}

// ---- shells -------------------------------------------------------------------

void TQGM_BasicMesh::ComputeShells()
{
    // Splits the faces into shells connected through two-faced edges, and each shell into two
    // classes of opposite orientation. The face tags are overwritten and hold the classes
    // afterwards.
    FShells.clear();
    FMajorityFaceCount = 0;
    FMinorityFaceCount = 0;
    FShellsConsistent = true;
    SetFaceTags(0);

    std::vector<TMeshFace*> stack;
    for (int32_t i = 0; i < FFaceCount; ++i) {
        TMeshFace* seed = Face(i);
        if (!IsFaceLive(seed) || seed->Tag != 0)
            continue;
        // One face stands for the whole shell; the others can be found from its tag.
        FShells.push_back(seed);
        const int32_t k = static_cast<int32_t>(FShells.size());
        // The first shell uses the tags 1 and 2, the third 5 and 6. Since 0 means unvisited, a tag
        // tells both the shell and the side.
        const int32_t classA = 2 * k - 1;
        const int32_t classB = 2 * k;
        int32_t countA = 0, countB = 0;
        bool consistent = true;
        // Settles the class when it is first called for a face. Further neighbours can only
        // confirm it; one that asks for the other class shows that the shell cannot be oriented as
        // a whole.
        auto assign = [&](TMeshFace* F, int32_t Wanted) {
            if (F->Tag == 0) {
                F->Tag = Wanted;
                if (Wanted == classA)
                    ++countA;
                else
                    ++countB;
            } else if (F->Tag != Wanted) {
                consistent = false;
            }
        };
        stack.clear();
        stack.push_back(seed);
        while (!stack.empty()) {
            TMeshFace* f = stack.back();
            stack.pop_back();
            // A face is pushed once for each neighbour that meets it untagged, so it may turn up
            // again after it has been dealt with.
            if (f->Tag != 0)
                continue;
            // Only the seed finds the count at zero, as it is the first face of the walk. It
            // defines the first class.
            if (countA == 0) {
                f->Tag = classA;
                countA = 1;
            }
            for (int32_t j = 0; j < 3; ++j) {
                TMeshEdge* e = GetFaceEdge(f, j);
                if (GetEdgeFaceCount(e) != 2)
                    continue;
                TMeshFace* g = GetOtherEdgeFace(e, f);
                if (!IsFaceLive(g))
                    continue;
                // Nothing to compare with yet. When the neighbour is taken from the stack it looks
                // back at this face, so the link is weighed then.
                if (g->Tag == 0) {
                    stack.push_back(g);
                    continue;
                }
                const int32_t pos = GetEdgePositionInFace(g, e);
                if (pos < 0 || (g->Tag != classA && g->Tag != classB))
                    continue;
                // The next edge of a face holds the node at which it leaves this edge. With Node1
                // = A and Node2 = B, face A, B, C continues with BC, so fBackwards is false;
                // neighbour B, A, D continues with AD, so gForwards is false too. Equal answers
                // mean that they run the edge in opposite directions and agree; neighbour A, B, D
                // would give true and disagree.
                const bool fBackwards = EdgeHasNode(GetFaceEdge(f, (j + 1) % 3), e->Node1);
                const bool gForwards = EdgeHasNode(GetFaceEdge(g, (pos + 1) % 3), e->Node2);
                // Running the edge the same way means opposite orientation.
                const bool disagree = fBackwards != gForwards;
                const int32_t other = g->Tag == classA ? classB : classA;
                assign(f, disagree ? other : g->Tag);
            }
            // Only a face whose edges do not link back to it can end up
            // here untagged; it joins the first class so the walk ends.
            if (f->Tag == 0)
                assign(f, classA);
        }
        // Such a shell has no larger side, so its faces are divided between the two totals.
        if (!consistent) {
            FShellsConsistent = false;
            const int32_t total = countA + countB;
            FMajorityFaceCount += total / 2;
            FMinorityFaceCount += total - total / 2;
        } else if (countA > countB) {
            FMajorityFaceCount += countA;
            FMinorityFaceCount += countB;
        } else {
            FMajorityFaceCount += countB;
            FMinorityFaceCount += countA;
        }
    }
    // The results hold until a change to the faces sets the flag again.
    FModified = false;
}

int32_t TQGM_BasicMesh::GetShellCount()
{
    // An empty list is worked out again even without a change, since it is also the state before
    // the first computation. Computing overwrites the face tags; a cached answer leaves them
    // alone.
    if (FShells.empty() || FModified)
        ComputeShells();
    return static_cast<int32_t>(FShells.size());
}

bool TQGM_BasicMesh::GetShellStatistics(int32_t& MajorityFaceCount, int32_t& MinorityFaceCount, bool Force)
{
    // Force also brings back the class tags on the faces, which other walks may have overwritten
    // since the last computation.
    if (FShells.empty() || FModified || Force)
        ComputeShells();
    MajorityFaceCount = FMajorityFaceCount;
    MinorityFaceCount = FMinorityFaceCount;
    return FShellsConsistent;
}

bool TQGM_BasicMesh::HasMutualFaceLinks()
{
    // Checks the links from both sides: a live face's edges must be records of this mesh that name
    // the face, and the live faces on an edge must be records of this mesh that name the edge.
    std::atomic<bool> fault{false};
    meshshares::Run(FFaceCount, 1 << 15, [&](int32_t First, int32_t Last) {
        // The flag is read only to stop early, so a share that sees it late does some needless
        // work but gives the same answer.
        for (int32_t i = First; i < Last && !fault.load(std::memory_order_relaxed); ++i) {
            const TMeshFace* f = Face(i);
            if (!IsFaceLive(f))
                continue;
            for (int32_t j = 0; j < 3; ++j) {
                const TMeshEdge* e = GetFaceEdge(f, j);
                // The range tests come first, because Edge may be asked only for an index within
                // the count.
                if (e == nullptr || e->Index < 0 || e->Index >= FEdgeCount || Edge(e->Index) != e ||
                    (e->Face1 != f && e->Face2 != f))
                    fault.store(true, std::memory_order_relaxed);
            }
        }
    });
    meshshares::Run(FEdgeCount, 1 << 15, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last && !fault.load(std::memory_order_relaxed); ++i) {
            const TMeshEdge* e = Edge(i);
            for (const TMeshFace* g : {e->Face1, e->Face2})
                if (IsFaceLive(g) && (g->Index < 0 || g->Index >= FFaceCount || Face(g->Index) != g ||
                                      (g->Edge1 != e && g->Edge2 != e && g->Edge3 != e)))
                    fault.store(true, std::memory_order_relaxed);
        }
    });
    return !fault.load();
}

void TQGM_BasicMesh::OrientShellsByMajorityArea()
{
    // Makes the faces of each shell run the same way by flipping the class with the smaller area.
    // The tags mean 0 for unvisited, 1 and 2 for the two classes and 3 for finished, and remain on
    // the faces afterwards.
    SetFaceTags(0);
    std::vector<TMeshFace*> stack;
    // The faces the first walk of a shell tagged. While every earlier shell
    // ended with all its faces at 3, the second walk from the seed meets
    // exactly these (each face beside them is one of them or at 3), so they
    // are flipped and closed from the list; after a shell left 1 and 2
    // behind, a walk that reaches into it through a one-sided edge link is
    // repeated as it is.
    // Taken at its full size at once, so that no growth leaves the heap
    // fragmented for what follows.
    std::vector<TMeshFace*> members;
    members.reserve(static_cast<size_t>(FFaceCount));
    // Every face's area is added once, in the walk's order; each comes the
    // same from shares on threads, so only the walk is left in one line.
    // The shares also look at every link the walk could weigh: when no two
    // faces across an edge disagree, every walk gives all its faces the
    // seed's class and no area, so the walks would flip nothing unless an
    // area is NaN (then the class with none is not the smaller). Their only
    // trace is then every live face tagged 3.
    std::vector<float> areas(static_cast<size_t>(FFaceCount));
    // Set as soon as one share meets a neighbour that disagrees or an area that is NaN. Without
    // either, the walks can be left out.
    std::atomic<bool> walkNeeded{false};
    meshshares::Run(FFaceCount, 1 << 14, [&](int32_t First, int32_t Last) {
        bool needed = false;
        for (int32_t i = First; i < Last; ++i) {
            const TMeshFace* f = Face(i);
            if (!IsFaceLive(f))
                continue;
            const float area = GetFaceArea(f);
            areas[static_cast<size_t>(i)] = area;
            needed = needed || std::isnan(area);
            // Once a reason is found the neighbours need no further look, but the outer loop goes
            // on, because the walks need the areas of all live faces.
            for (int32_t j = 0; j < 3 && !needed; ++j) {
                const TMeshEdge* e = GetFaceEdge(f, j);
                if (GetEdgeFaceCount(e) != 2)
                    continue;
                const TMeshFace* g = GetOtherEdgeFace(e, f);
                if (!IsFaceLive(g))
                    continue;
                const int32_t pos = GetEdgePositionInFace(g, e);
                if (pos < 0)
                    continue;
                // The same comparison of running directions as in ComputeShells.
                const bool fBackwards = EdgeHasNode(GetFaceEdge(f, (j + 1) % 3), e->Node1);
                const bool gForwards = EdgeHasNode(GetFaceEdge(g, (pos + 1) % 3), e->Node2);
                needed = fBackwards != gForwards;
            }
        }
        if (needed)
            walkNeeded.store(true, std::memory_order_relaxed);
    });
    if (!walkNeeded.load()) {
        meshshares::Run(FFaceCount, 1 << 14, [&](int32_t First, int32_t Last) {
            for (int32_t i = First; i < Last; ++i)
                if (TMeshFace* f = Face(i); IsFaceLive(f))
                    f->Tag = 3;
        });
        return;
    }
    // A face reached through a link need not be the record its index names. In that case the area
    // is computed directly instead of read from another face's entry.
    auto areaOf = [&](const TMeshFace* F) {
        return F->Index >= 0 && F->Index < FFaceCount && Face(F->Index) == F ? areas[static_cast<size_t>(F->Index)]
                                                                             : GetFaceArea(F);
    };
    bool leftTagged = false;
    for (int32_t i = 0; i < FFaceCount; ++i) {
        TMeshFace* seed = Face(i);
        if (!IsFaceLive(seed) || seed->Tag != 0)
            continue;
        // Summed in double, so that many small float areas are not lost against a large total.
        double area1 = 0.0, area2 = 0.0;
        bool consistent = true;
        bool first = true;
        // Adds the area only when the class is first settled, so a face with three tagged
        // neighbours still counts once.
        auto assign = [&](TMeshFace* F, int32_t Wanted) {
            if (F->Tag == 0) {
                F->Tag = Wanted;
                (Wanted == 1 ? area1 : area2) += areaOf(F);
            } else if (F->Tag != Wanted) {
                consistent = false;
            }
        };
        stack.clear();
        stack.push_back(seed);
        members.clear();
        while (!stack.empty()) {
            TMeshFace* f = stack.back();
            stack.pop_back();
            if (f->Tag != 0)
                continue;
            // Recorded after the test for tagged faces, so a face pushed several times enters the
            // list once.
            members.push_back(f);
            if (first) {
                f->Tag = 1;
                area1 += areaOf(f);
                first = false;
            }
            for (int32_t j = 0; j < 3; ++j) {
                TMeshEdge* e = GetFaceEdge(f, j);
                if (GetEdgeFaceCount(e) != 2)
                    continue;
                TMeshFace* g = GetOtherEdgeFace(e, f);
                if (!IsFaceLive(g))
                    continue;
                if (g->Tag == 0) {
                    stack.push_back(g);
                    continue;
                }
                const int32_t pos = GetEdgePositionInFace(g, e);
                if (pos < 0 || (g->Tag != 1 && g->Tag != 2))
                    continue;
                const bool fBackwards = EdgeHasNode(GetFaceEdge(f, (j + 1) % 3), e->Node1);
                const bool gForwards = EdgeHasNode(GetFaceEdge(g, (pos + 1) % 3), e->Node2);
                const bool disagree = fBackwards != gForwards;
                // Three minus the tag exchanges the classes 1 and 2.
                assign(f, disagree ? 3 - g->Tag : g->Tag);
            }
            if (f->Tag == 0)
                assign(f, 1);
        }
        // A shell that cannot be oriented is not flipped at all. Its faces keep 1 and 2, which
        // stops them from being taken as seeds again.
        if (!consistent) {
            leftTagged = true;
            continue;
        }
        // With areas of 10 and 4 the second class is flipped. On a tie it is the second class too,
        // so the seed's side keeps its orientation.
        const int32_t flipClass = area2 <= area1 ? 2 : 1;
        if (!leftTagged) {
            for (TMeshFace* f : members) {
                // Flipping waits until the whole shell has its classes, because it reorders the
                // edges that the comparison of running directions reads.
                if (f->Tag == flipClass)
                    FlipFace(f);
                f->Tag = 3;
            }
            continue;
        }
        stack.clear();
        stack.push_back(seed);
        // The second walk uses tag 3 as its mark of visited faces. It depends on the edge links
        // only, so flipping a face on the way does not disturb it.
        while (!stack.empty()) {
            TMeshFace* f = stack.back();
            stack.pop_back();
            if (f->Tag >= 3)
                continue;
            if (f->Tag == flipClass)
                FlipFace(f);
            f->Tag = 3;
            for (int32_t j = 0; j < 3; ++j) {
                TMeshEdge* e = GetFaceEdge(f, j);
                if (GetEdgeFaceCount(e) != 2)
                    continue;
                TMeshFace* g = GetOtherEdgeFace(e, f);
                if (IsFaceLive(g) && g->Tag < 3)
                    stack.push_back(g);
            }
        }
    }
}

bool TQGM_BasicMesh::IsClosedMesh()
{
    // Deleted edges are passed over, so a mesh without live edges counts as closed. A live edge
    // without faces makes it open.
    for (int32_t i = 0; i < FEdgeCount; ++i) {
        const TMeshEdge* e = Edge(i);
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) != 2)
            return false;
    }
    return true;
}

void TQGM_BasicMesh::GetBorderStatistics(int32_t& BorderEdgeCount, int32_t& BadEdgeCount, float& BorderLength)
{
    // An edge can name at most two faces, so what is counted as bad here are live edges without
    // any face. The length covers border edges alone.
    BorderEdgeCount = 0;
    BadEdgeCount = 0;
    // Added up in double and narrowed once at the end, which keeps rounding errors small over many
    // edges.
    double length = 0.0;
    for (int32_t i = 0; i < FEdgeCount; ++i) {
        const TMeshEdge* e = Edge(i);
        if (!IsEdgeLive(e))
            continue;
        const int32_t faces = GetEdgeFaceCount(e);
        if (faces == 1) {
            ++BorderEdgeCount;
            length += GetEdgeLength(e);
        } else if (faces != 2) {
            ++BadEdgeCount;
        }
    }
    BorderLength = static_cast<float>(length);
}

// ---- holes --------------------------------------------------------------------

std::unique_ptr<TMeshHoleList> TQGM_BasicMesh::GetHoles()
{
    // Tracing uses the edge tags as marks and overwrites those of the live edges.
    auto list = std::make_unique<TMeshHoleList>();
    TraceHoles(*list, nullptr, 0);
    return list;
}

// Traces the holes in full and drops the list, so a caller that also needs the holes should call
// GetHoles once and count there.
int32_t TQGM_BasicMesh::GetHoleCount() { return GetHoles()->GetCount(); }

std::unique_ptr<TMeshHoleList> TQGM_BasicMesh::GetHolesOfEdges(int32_t Key, const std::vector<TMeshEdge*>& Edges)
{
    // Limits the tracing to faces whose tag is Key, so the caller has to tag them first. The given
    // edges are the only ones from which a loop is started.
    auto list = std::make_unique<TMeshHoleList>();
    TraceHoles(*list, &Edges, Key);
    return list;
}

void TQGM_BasicMesh::TraceHoles(TMeshHoleList& List, const std::vector<TMeshEdge*>* Edges, int32_t Key)
{
    const bool keyed = Edges != nullptr;
    // Key 3 uses 6 for unvisited and 7 for visited, so regions with different keys do not disturb
    // each other's marks. Edges outside the list keep their tags and must not carry the unvisited
    // value, or the walk would take them for part of the border.
    const int32_t unvisited = keyed ? 2 * Key : 0;
    const int32_t visited = keyed ? 2 * Key + 1 : 1;
    auto usable = [&](const TMeshFace* F) { return F != nullptr && IsFaceLive(F) && (!keyed || F->Tag == Key); };

    if (keyed) {
        for (TMeshEdge* e : *Edges)
            if (IsEdgeLive(e))
                e->Tag = unvisited;
    } else {
        // Each edge's tag comes from its own record: in shares on threads.
        meshshares::Run(FEdgeCount, 1 << 16, [this](int32_t First, int32_t Last) {
            for (int32_t i = First; i < Last; ++i) {
                TMeshEdge* e = Edge(i);
                // Border edges start as unvisited; the others get -1, which matches neither mark,
                // so a turn passes across them.
                if (IsEdgeLive(e))
                    e->Tag = GetEdgeFaceCount(e) == 1 ? 0 : -1;
            }
        });
    }

    // A turn around a node passes each face once in any sound fan; a face met
    // again in the same turn (a mesh whose faces are not well formed) ends it.
    std::vector<int32_t> turnStamp(static_cast<size_t>(FFaceCount), 0);
    // Raising the stamp starts a new turn with no face marked, without clearing the whole table
    // each time.
    int32_t stamp = 0;

    const int32_t starts = keyed ? static_cast<int32_t>(Edges->size()) : FEdgeCount;
    for (int32_t s = 0; s < starts; ++s) {
        TMeshEdge* start = keyed ? (*Edges)[static_cast<size_t>(s)] : Edge(s);
        if (!IsEdgeLive(start) || start->Tag != unvisited)
            continue;
        TMeshFace* f = nullptr;
        if (keyed) {
            if (usable(start->Face2))
                f = start->Face2;
            else if (usable(start->Face1))
                f = start->Face1;
        } else {
            f = start->Face2 != nullptr ? start->Face2 : start->Face1;
        }
        if (!usable(f))
            continue;
        const int32_t pos = GetEdgePositionInFace(f, start);
        if (pos < 0)
            continue;
        // Picks the node at which the face begins its run along the start edge, so the hole is
        // followed against the direction of the face.
        TMeshNode* h = EdgeHasNode(GetFaceEdge(f, (pos + 1) % 3), start->Node1) ? start->Node2 : start->Node1;

        TMeshHole* hole = List.AddHole();
        // For a lone triangle A, B, C starting at AB, the walk turns around A to CA, around C to
        // BC and around B back to AB, giving a hole of three edges with the start edge last.
        TMeshEdge* m = start;
        rMeshHoleEdge* previous = nullptr;
        for (;;) {
            // Turn around h from m to the next unvisited border edge.
            ++stamp;
            // The face just passed through. Leaving it out makes the turn go on to the other side
            // of the edge and not back.
            TMeshFace* left = nullptr;
            TMeshEdge* next = nullptr;
            for (;;) {
                TMeshFace* u = nullptr;
                if (m->Face1 != nullptr && m->Face1 != left && usable(m->Face1))
                    u = m->Face1;
                else if (m->Face2 != left && usable(m->Face2))
                    u = m->Face2;
                // No face to turn through: the border edge met here was
                // traced already from the other loop at a pinched node.
                if (u == nullptr || u->Index < 0 || u->Index >= FFaceCount)
                    break;
                if (turnStamp[static_cast<size_t>(u->Index)] == stamp)
                    break;
                turnStamp[static_cast<size_t>(u->Index)] = stamp;
                TMeshEdge* t = nullptr;
                // Of the two other edges of the face one meets h as well; that is where the turn
                // leaves the face.
                for (int32_t j = 0; j < 3; ++j) {
                    TMeshEdge* c = GetFaceEdge(u, j);
                    if (c != m && EdgeHasNode(c, h)) {
                        t = c;
                        break;
                    }
                }
                if (t == nullptr || !IsEdgeLive(t))
                    break;
                // Tested before crossing: an unvisited border edge ends the turn and becomes the
                // next edge of the hole.
                if (t->Tag == unvisited) {
                    next = t;
                    break;
                }
                left = u;
                m = t;
            }
            // The turn ran out without reaching an open border edge, so the loop ends with what it
            // has.
            if (next == nullptr)
                break;
            // The entry pairs the node with the edge that leaves it. The end node of the edge
            // before is filled in now, since its entry did not exist when that edge was added.
            rMeshHoleNode* nodeEntry = hole->AddNodeEntry(nullptr);
            nodeEntry->Node = h;
            if (previous != nullptr)
                previous->EndNode = nodeEntry;
            rMeshHoleEdge* edgeEntry = hole->AddEdgeEntry(nullptr);
            edgeEntry->StartNode = nodeEntry;
            edgeEntry->Edge = next;
            previous = edgeEntry;
            // The start edge is marked only when the loop comes back to it, so it stays reachable
            // as the closing edge until then.
            next->Tag = visited;
            // Moves to the far end of the edge, around which the next turn is made.
            h = next->Node1 == h ? next->Node2 : next->Node1;
            m = next;
            if (next == start)
                break;
        }
        // The hole just added is the last in the list, and removing it here keeps empty holes from
        // being counted. Past this point previous is set, which the closing step relies on.
        if (hole->GetEdgeCount() == 0) {
            List.DeleteHole(List.GetCount() - 1);
            continue;
        }
        // Closed loops end where they began; a loop cut short at a pinched
        // node is closed the same way, so every hole keeps its ring form.
        previous->EndNode = hole->GetNodeEntry(0);
    }
}

// ---- shells into meshes -------------------------------------------------------

void TQGM_BasicMesh::SplitIntoShells(std::vector<std::unique_ptr<TQGM_BasicMesh>>& Target, const TMMatrix* Matrix,
                                     bool KeepEdgeTags)
{
    // Copies each connected group of faces into a mesh of its own, appended to what Target already
    // holds. The face tags of this mesh are overwritten, with 1 marking faces that were taken.
    SetFaceTags(0);
    std::vector<TMeshNode*> nodeMap(static_cast<size_t>(FNodeCount), nullptr);
    std::vector<TMeshEdge*> edgeMap(static_cast<size_t>(FEdgeCount), nullptr);
    // Only the entries a shell set are cleared for the next one, so the
    // split stays linear in the size of the mesh.
    std::vector<int32_t> touchedNodes, touchedEdges;
    std::vector<TMeshFace*> stack;

    // Turns a node into its index and refuses tags that do not fit, since the result is used
    // directly as a position in nodeMap.
    auto nodeIndex = [this](const TMeshNode* N) -> size_t {
        if (N->Tag < 0 || N->Tag >= FNodeCount)
            throw Exception("node tag does not hold the node index");
        return static_cast<size_t>(N->Tag);
    };

    for (int32_t i = 0; i < FFaceCount; ++i) {
        TMeshFace* seed = Face(i);
        if (!IsFaceLive(seed) || seed->Tag != 0)
            continue;
        Target.push_back(std::make_unique<TQGM_BasicMesh>());
        TQGM_BasicMesh& shell = *Target.back();
        // The channels must exist before the first face arrives, so that they are told of each
        // face and can take its data.
        if (FInformation)
            shell.GetOrCreateInformationHandler()->CreateMissingChannels(*FInformation, 0);
        // An entry left from the shell before would tie this shell to nodes and edges that belong
        // to another mesh.
        for (int32_t n : touchedNodes)
            nodeMap[static_cast<size_t>(n)] = nullptr;
        for (int32_t e : touchedEdges)
            edgeMap[static_cast<size_t>(e)] = nullptr;
        touchedNodes.clear();
        touchedEdges.clear();

        stack.clear();
        stack.push_back(seed);
        while (!stack.empty()) {
            TMeshFace* f = stack.back();
            stack.pop_back();
            f->Tag = 1;
            TMeshEdge* mapped[3];
            for (int32_t j = 0; j < 3; ++j) {
                TMeshEdge* e = GetFaceEdge(f, j);
                if (!IsEdgeLive(e) || e->Index < 0 || e->Index >= FEdgeCount)
                    throw Exception("live face on a deleted edge");
                // A reference into the map, filled below; the map keeps its size during the walk,
                // so the reference stays valid.
                TMeshEdge*& slot = edgeMap[static_cast<size_t>(e->Index)];
                if (slot == nullptr) {
                    TMeshNode* ends[2];
                    const TMeshNode* sourceEnds[2] = {e->Node1, e->Node2};
                    for (int32_t k = 0; k < 2; ++k) {
                        const size_t ni = nodeIndex(sourceEnds[k]);
                        // A node is copied and transformed once per shell, however many edges use
                        // it. Two shells that touch at a single node each get a copy.
                        if (nodeMap[ni] == nullptr) {
                            float x = sourceEnds[k]->X, y = sourceEnds[k]->Y, z = sourceEnds[k]->Z;
                            if (Matrix != nullptr)
                                Matrix->TransformXYZ(x, y, z);
                            nodeMap[ni] = shell.AddNodeXYZ(x, y, z);
                            touchedNodes.push_back(static_cast<int32_t>(ni));
                        }
                        ends[k] = nodeMap[ni];
                    }
                    slot = shell.AddEdge(ends[0], ends[1]);
                    if (KeepEdgeTags)
                        slot->Tag = e->Tag;
                    touchedEdges.push_back(e->Index);
                }
                mapped[j] = slot;
            }
            // The edges are passed in their original order, so the copy keeps the orientation of
            // the face.
            TMeshFace* copy = shell.AddFace(mapped[0], mapped[1], mapped[2]);
            if (FInformation && shell.FInformation)
                shell.FInformation->CopyElement(copy->Index, *FInformation, f->Index);
            for (int32_t j = 0; j < 3; ++j) {
                const TMeshEdge* e = GetFaceEdge(f, j);
                // Both links are followed whatever the number of faces on the edge. The face
                // itself is among them but already carries the tag 1.
                for (TMeshFace* g : {e->Face1, e->Face2}) {
                    if (IsFaceLive(g) && g->Tag == 0) {
                        // Marked when pushed and not when taken, so a face with several neighbours
                        // in the shell enters the stack, and the new mesh, only once.
                        g->Tag = 1;
                        stack.push_back(g);
                    }
                }
            }
        }
    }
}
