#pragma once
// The block-stored mesh that files are read into, that the mesh manager keeps
// and that every exporter writes. Nodes, edges and faces live in zero-filled
// blocks of 512 records that never move; elements are only appended, so
// indices are dense 0 .. count - 1 and every record keeps its index. The mesh
// caches its shells and their orientation figures until the face structure
// changes, traces border loops into hole lists and may carry an information
// handler with per-face channels.
//
// Plain mesh stream (the undo files), little-endian 32-bit integers:
//   0 "MESH", 4 version 1, 8 node data offset (384), 12 node count N,
//   16 edge data offset (384 + 12 N), 20 edge count E,
//   24 face data offset (edge offset + 8 E), 28 face count F, 32..383 zero;
//   N x (X, Y, Z floats), E x (node index 1, node index 2),
//   F x (edge index 1, 2, 3). Offsets count from the header's first byte.
// Deleted edges are written with node indices -1, deleted faces with edge
// indices -1; the reader takes them back as deleted records.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_RecordChunks.h"

class TMeshBuilder;
class TMeshHoleList;

// A plain or compressed mesh stream that is cut short or contradicts itself,
// or a mesh that the compressed stream cannot hold.
class EMeshStreamError : public Exception {
public:
    using Exception::Exception;
};

// The records of a mesh as CloneKeepingIndices keeps them, by index instead
// of by pointer and without the face links, which follow from the faces: a
// third of a copy's memory, for a copy that is read back only when a
// command fails. Information channels are not held. The arrays are kept
// for the next snapshot.
class TMeshRecordSnapshot {
public:
    TMeshRecordSnapshot() = default;
    TMeshRecordSnapshot(const TMeshRecordSnapshot&) = delete;
    TMeshRecordSnapshot& operator=(const TMeshRecordSnapshot&) = delete;

    int32_t NodeCount() const { return FNodeCount; }
    int32_t EdgeCount() const { return FEdgeCount; }
    int32_t FaceCount() const { return FFaceCount; }

private:
    friend class TQGM_BasicMesh;
    // Uninitialised storage that grows only (mapped for large arrays).
    template <class T>
    struct TArray {
        T* Data = nullptr;
        size_t Capacity = 0;
        TArray() = default;
        TArray(const TArray&) = delete;
        TArray& operator=(const TArray&) = delete;
        ~TArray()
        {
            if (Data != nullptr)
                FreeMappedArray(Data, Capacity * sizeof(T));
        }
        T* Reserve(size_t N)
        {
            if (N > Capacity) {
                if (N > SIZE_MAX / sizeof(T))
                    throw std::bad_alloc();
                T* p = static_cast<T*>(AllocateMappedArray(N * sizeof(T)));
                if (Data != nullptr)
                    FreeMappedArray(Data, Capacity * sizeof(T));
                Data = p;
                Capacity = N;
            }
            return Data;
        }
    };
    // X, Y, Z per node; Node1, Node2 (-1 for a deleted edge) and Tag per
    // edge; Edge1, Edge2, Edge3 (-1 for a deleted face) and Tag per face.
    TArray<float> FNodes;
    TArray<int32_t> FEdges;
    TArray<int32_t> FFaces;
    int32_t FNodeCount = 0;
    int32_t FEdgeCount = 0;
    int32_t FFaceCount = 0;
};

class TQGM_BasicMesh : public TQGM_VirtualMesh {
public:
    static constexpr int32_t BlockSize = 512;
    static constexpr int32_t BlockShift = 9;
    static constexpr int32_t PlainHeaderSize = 384;

    // Create: an empty mesh (Modified set).
    TQGM_BasicMesh();
    ~TQGM_BasicMesh() override;

    // The plain mesh stream from the stream's position. Raises
    // "Invalid Mesh File" / "Invalid Mesh Version" and EMeshStreamError for a
    // stream that is cut short or holds an index outside its counts.
    static std::unique_ptr<TQGM_BasicMesh> CreateFromStream(TStream& Stream);
    // The compressed mesh stream: one zlib stream from the stream's position.
    // Raises "Invalid STL File" for a wrong signature or version, "Invalid
    // additional header" / "Invalid additional version" for a damaged
    // additional block, zlib's error for damaged data, and EMeshStreamError
    // for data that is cut short or holds a count, index or position that
    // does not fit what was read. The information block is not read back.
    // Where the zlib data ends, the source is left right behind it.
    static std::unique_ptr<TQGM_BasicMesh> CreateFromCompressedStream(TStream& Stream);
    // The plain mesh stream of a file, opened for reading with writers shut out.
    static std::unique_ptr<TQGM_BasicMesh> CreateFromFile(const std::string& FileName);
    // STL facets through the mesh builder (vertices merged, edges paired).
    // Units 1 = millimetres (no scaling), 2 = inches (x 25.4), anything else
    // = the unit the user currently works in (the length display factor).
    static std::unique_ptr<TQGM_BasicMesh> CreateFromSTLFacets(const TSTLFacetRecord* Facets, int32_t Count,
                                                               uint8_t Units, const TProgressCallback& OnProgress);
    // Live faces, live edges and the nodes they use, renumbered densely; the
    // copy always has an information handler.
    static std::unique_ptr<TQGM_BasicMesh> Clone(TQGM_VirtualMesh& Source);
    // Every record in index order, deleted ones as deleted records, tags
    // copied; the copy always has an information handler.
    static std::unique_ptr<TQGM_BasicMesh> CloneKeepingIndices(TQGM_VirtualMesh& Source);
    // The same copy written into Target, which is emptied first but keeps
    // its element blocks: a mesh copied again and again takes its memory
    // from the kernel once. Target ends as CloneKeepingIndices' result.
    static void CopyKeepingIndices(TQGM_VirtualMesh& Source, TQGM_BasicMesh& Target);
    // Source's records into Snapshot (its arrays reused), in shares on
    // threads for a large mesh; raises where CopyKeepingIndices raises.
    // Answers false, holding nothing, for a source with information
    // channels or without record blocks: only a copy keeps those.
    static bool TakeSnapshot(TQGM_VirtualMesh& Source, TMeshRecordSnapshot& Snapshot);
    // The mesh CloneKeepingIndices made of the source when the snapshot was
    // taken.
    static std::unique_ptr<TQGM_BasicMesh> FromSnapshot(const TMeshRecordSnapshot& Snapshot);
    // The abstract mesh's append, node for node, edge for edge and face for
    // face; the records of a large block-stored source are written on
    // threads.
    void AddMesh(TQGM_VirtualMesh& Source, const TMMatrix* Matrix, bool Flip) override;

    // ---- storage --------------------------------------------------------
    TMeshNode* GetNode(int32_t Index) final { return Node(Index); }
    TMeshEdge* GetEdge(int32_t Index) final { return Edge(Index); }
    TMeshFace* GetFace(int32_t Index) final { return Face(Index); }
    int32_t GetNodeCount() final { return FNodeCount; }
    int32_t GetEdgeCount() final { return FEdgeCount; }
    int32_t GetFaceCount() final { return FFaceCount; }

    // Non-virtual forms for the hot loops.
    TMeshNode* Node(int32_t Index) const { return &FNodeBlocks[Index >> BlockShift][Index & (BlockSize - 1)]; }
    TMeshEdge* Edge(int32_t Index) const { return &FEdgeBlocks[Index >> BlockShift][Index & (BlockSize - 1)]; }
    TMeshFace* Face(int32_t Index) const { return &FFaceBlocks[Index >> BlockShift][Index & (BlockSize - 1)]; }
    int32_t NodeCount() const { return FNodeCount; }
    int32_t EdgeCount() const { return FEdgeCount; }
    int32_t FaceCount() const { return FFaceCount; }

    // Tag := the new index; coordinates 0. Modified is not touched.
    TMeshNode* AddNode() final
    {
        if (FNodeCount == FNodeCapacity)
            AddNodeBlock();
        TMeshNode* n = Node(FNodeCount);
        n->Tag = FNodeCount++;
        return n;
    }
    // Index := the new index, Tag 0. Modified is not touched.
    TMeshEdge* AddEdge(TMeshNode* Node1, TMeshNode* Node2) final
    {
        if (FEdgeCount == FEdgeCapacity)
            AddEdgeBlock();
        TMeshEdge* e = Edge(FEdgeCount);
        e->Node1 = Node1;
        e->Node2 = Node2;
        e->Index = FEdgeCount++;
        return e;
    }
    // Index := the new index; the information channels get a record; the
    // face is linked into its three edges; Modified set.
    TMeshFace* AddFace(TMeshEdge* Edge1, TMeshEdge* Edge2, TMeshEdge* Edge3) final;

    // A node at (X, Y, Z) in one step.
    TMeshNode* AddNodeXYZ(float X, float Y, float Z)
    {
        TMeshNode* n = AddNode();
        n->X = X;
        n->Y = Y;
        n->Z = Z;
        return n;
    }

    // ---- streams, digest, information ------------------------------------
    void SaveToStream(TStream& Stream, const TMMatrix* Matrix) override;
    // Appends the compressed mesh stream. Raises EMeshStreamError, before
    // anything is written, for a coordinate outside the stream's fixed-point
    // range (+-21474.83647 mm after Matrix) and for a mesh the reader could
    // not rebuild (deleted or malformed faces, faces not linked into their
    // edges, node tags other than the node indices). Edge tags are reused.
    void SaveToCompressedStream(TStream& Stream, const TMMatrix* Matrix) override;
    // Reads the plain mesh stream from the stream's position and appends it;
    // the stored indices refer to the stream's own nodes and edges. Every
    // count, offset and index is checked against what the stream holds.
    void LoadFromStream(TStream& Stream);
    // MD5 over every edge in index order: for Node1 then Node2 the three
    // coordinates times 100000, rounded, as little-endian 32-bit integers.
    // 16 zero bytes for a mesh that never had a face.
    void GetHash(TMeshDigest& Digest) override;

    TQGM_MeshInformation* GetInformation(const TQGM_MeshInformationClass& ChannelClass) override;
    TQGM_MeshInformationHandler* GetInformationHandler() override;
    TQGM_MeshInformationHandler* GetOrCreateInformationHandler() override;
    void FreeInformation() override;
    // Creates the handler when missing and gives it the channel (owned).
    void AddInformation(std::unique_ptr<TQGM_MeshInformation> Channel);

    // ---- face links -------------------------------------------------------
    // Face1 when free, else Face2 (a third face overwrites Face2); Modified.
    void LinkFaceToEdge(TMeshFace* Face, TMeshEdge* Edge)
    {
        if (Edge->Face1 != nullptr)
            Edge->Face2 = Face;
        else
            Edge->Face1 = Face;
        FModified = true;
    }
    void UnlinkFaceFromEdge(TMeshFace* Face, TMeshEdge* Edge);
    // Puts FaceB onto FaceA's edge at their shared single-face node pair.
    void GlueFaces(TMeshFace* FaceA, TMeshFace* FaceB);
    // Swaps Edge1 and Edge3; Modified.
    void FlipFace(TMeshFace* Face);

    // The builder's merged vertices become nodes (Matrix transforms them),
    // its triangles faces; node pairs used by one or two triangle sides share
    // one edge, over-used pairs get one edge per side.
    void AddTriangleSoup(TMeshBuilder& Builder, const TMMatrix* Matrix);
    // Unit scaling and the mesh of a block of STL facets, node for node,
    // edge for edge and face for face what a TMeshBuilder filled with them
    // and AddTriangleSoup make (Units as for CreateFromSTLFacets).
    void AddSTLFacets(const TSTLFacetRecord* Facets, int32_t Count, uint8_t Units,
                      const TProgressCallback& OnProgress);
    // Gives Buffer up to N facet records and answers how many it gave. For a
    // mesh of more than 4096 records it may be called on other threads, one
    // call at a time and in order; what it raises reaches the caller.
    using TSTLFacetSource = std::function<int32_t(TSTLFacetRecord* Buffer, int32_t N)>;
    // The same for Count records taken from Source piece by piece, Matrix
    // (may be nullptr) applied to the merged vertices, with the progress of
    // TMeshBuilder::AddFacets. An empty mesh without information channels
    // is built straight in its blocks: no triangle soup, no pair lists and
    // no zero-filling beside the records, so reading takes little more than
    // the finished mesh. Answers false, leaving the mesh as it was, when
    // Source gives fewer records than asked for.
    bool AddSTLFacetsFrom(const TSTLFacetSource& Source, int32_t Count, const TMMatrix* Matrix,
                          const TProgressCallback& OnProgress);

    // ---- shells, borders, holes ------------------------------------------
    int32_t GetShellCount();
    // Answers whether every shell could be oriented consistently, and the
    // numbers of faces on the majority and the minority side.
    bool GetShellStatistics(int32_t& MajorityFaceCount, int32_t& MinorityFaceCount, bool Force);
    // The seed face of shell I of the last computation (GetShellCount first).
    TMeshFace* GetShellSeed(int32_t I) const { return FShells[static_cast<size_t>(I)]; }
    bool IsClosedMesh();
    void GetBorderStatistics(int32_t& BorderEdgeCount, int32_t& BadEdgeCount, float& BorderLength);
    // Border loops traced into a new hole list (the caller owns it).
    std::unique_ptr<TMeshHoleList> GetHoles();
    int32_t GetHoleCount();
    // The same over the given edges, turning only through faces tagged Key.
    std::unique_ptr<TMeshHoleList> GetHolesOfEdges(int32_t Key, const std::vector<TMeshEdge*>& Edges);
    // Flips the smaller-area side of every consistent shell.
    void OrientShellsByMajorityArea();
    // Whether every live face is listed by each of its edges, each one of
    // the mesh's own, and every live face an edge lists is one of the
    // mesh's own and lists the edge: then stepping from face to face over
    // the edges' face slots can always step back, and the faces a walk
    // reaches from a face are exactly those that reach it.
    bool HasMutualFaceLinks();
    // Every shell becomes a new mesh appended to Target.
    void SplitIntoShells(std::vector<std::unique_ptr<TQGM_BasicMesh>>& Target, const TMMatrix* Matrix,
                         bool KeepEdgeTags);

    // Bytes held in element blocks.
    int64_t GetMemoryUsage() const;
    // 1 when E1 is shorter, -1 when longer, 0 when equal (longest first).
    static int32_t CompareEdgeLengthsDescending(const TMeshEdge* E1, const TMeshEdge* E2);

    bool IsModified() const { return FModified; }
    int32_t NodeBlockCount() const { return static_cast<int32_t>(FNodeBlocks.size()); }
    int32_t EdgeBlockCount() const { return static_cast<int32_t>(FEdgeBlocks.size()); }
    int32_t FaceBlockCount() const { return static_cast<int32_t>(FFaceBlocks.size()); }

private:
    // Zero-filled blocks, or with Zero false blocks whose records the
    // caller writes whole.
    void AddNodeBlock(bool Zero = true);
    void AddEdgeBlock(bool Zero = true);
    void AddFaceBlock(bool Zero = true);
    // The direct path of AddSTLFacetsFrom and its steps.
    bool BuildFromFacets(const TSTLFacetSource& Source, int32_t Count, const TMMatrix* Matrix,
                         const TProgressCallback& OnProgress);
    // The thread forms of CopyKeepingIndices (into an emptied mesh) and
    // AddMesh: the same records, written in four shares of the index range
    // and linked into their edges in face order. They answer false, before
    // anything that the plain form would not have written, where that form
    // raises or copies information channels.
    bool CopyRecordsOnThreads(TQGM_BasicMesh& Records, TQGM_VirtualMesh& Source);
    bool AppendRecordsOnThreads(TQGM_BasicMesh& Records, TQGM_VirtualMesh& Source, const TMMatrix* Matrix, bool Flip);
    // Blocks for the counts given, none of their records written (the
    // caller writes them whole; the tails are zeroed after).
    void ReserveBlocksUntouched(int32_t Nodes, int32_t Edges, int32_t Faces, bool ForThreads);
    // Links every live face from First on into its three edges, in index
    // order, as AddFace does.
    void LinkFacesFrom(int32_t First);
    void PairFaceSides();
    void SplitOverUsedPairs(std::vector<uint8_t>& OverUsed);
    void EmptyAfterFailedBuild();
    // No records, shells or information channels; the blocks stay,
    // zero-filled, for the records added next.
    void EmptyKeepingBlocks();
    void ZeroBlockTails();
    // A face slot holding a deleted face (not linked into any edge).
    TMeshFace* AddDeletedFace();
    void LoadFromCompressedStream(TStream& Stream);
    void ComputeShells();
    void TraceHoles(TMeshHoleList& List, const std::vector<TMeshEdge*>* Edges, int32_t Key);

    // The element blocks live in large chunks (huge pages for big meshes)
    // owned by FBlockMemory, which frees them with the mesh.
    TRecordChunkAllocator FBlockMemory;
    std::vector<TMeshNode*> FNodeBlocks;
    std::vector<TMeshEdge*> FEdgeBlocks;
    std::vector<TMeshFace*> FFaceBlocks;
    int32_t FNodeCount = 0;
    int32_t FNodeCapacity = 0;
    int32_t FEdgeCount = 0;
    int32_t FEdgeCapacity = 0;
    int32_t FFaceCount = 0;
    int32_t FFaceCapacity = 0;
    std::vector<TMeshFace*> FShells;
    int32_t FMajorityFaceCount = 0;
    int32_t FMinorityFaceCount = 0;
    bool FShellsConsistent = true;
    bool FModified = true;
    std::unique_ptr<TQGM_MeshInformationHandler> FInformation;
};
