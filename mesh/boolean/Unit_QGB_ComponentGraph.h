#pragma once
// The components of the boolean mesh, the links where they meet at crossing
// edges and the shells they form, with the propagation that carries the
// winding numbers of one classified component to every component reachable
// through links. The turn around a crossing edge is decided exactly: the
// faces are ordered by the directions of their normals seen along the edge,
// which are integer vectors.
//
// Also the hit list of one ray: the exact ray parameter of every face the
// ray passes strictly inside, ordered along the ray.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_BooleanMeshTypes.h"
#include "mesh/boolean/Unit_QGB_PlanarPatches.h"

class TQGB_ComponentGraph {
public:
    static constexpr int32_t RecordsPerPage = 128;

    // Nothing is owned; the patching may be nil when the arrangement has no
    // coplanar patch.
    TQGB_ComponentGraph(TGMPLibrary* AGMP, TIntegerMesh* AMesh, TQGB_PlanarPatching* APatching);
    ~TQGB_ComponentGraph();
    TQGB_ComponentGraph(const TQGB_ComponentGraph&) = delete;
    TQGB_ComponentGraph& operator=(const TQGB_ComponentGraph&) = delete;

    TQGB_Shell* AddShell(TQGB_BooleanFace* SeedFace);
    // Raises Exception "invalid shell index" outside 0 .. count - 1.
    TQGB_Shell* GetShell(int32_t Index) const;
    int32_t ShellCount() const { return FShells.Count(); }
    TQGB_Component* AddComponent(TQGB_BooleanFace* SeedFace, TQGB_Shell* Shell);
    // nil outside 0 .. count - 1.
    TQGB_Component* GetComponent(int32_t Index) const
    {
        return static_cast<TQGB_Component*>(FComponents.GetRecord(Index));
    }
    int32_t ComponentCount() const { return FComponents.Count(); }
    // A link to C2 on C1's list and its twin to C1 on C2's list.
    void AddLink(TQGB_Component* C1, TQGB_Component* C2, TQGB_BooleanEdge* Edge);
    // Link records: every link and its twin.
    int32_t LinkCount() const { return FLinks.Count(); }

    // Classifies every component reachable from Start through links.
    // Raises "invalid mesh topology" and "invalid quadrant" (below).
    void PropagateWindingNumbers(TQGB_Component* Start, int32_t Front, int32_t Back);

    // +1 when the face runs from A to B in its cyclic order, -1 when from B
    // to A; raises Exception "invalid mesh topology" when it has neither.
    static int32_t FaceEdgeDirection(const TQGB_BooleanFace* Face, const TQGB_BooleanPoint* A,
                                     const TQGB_BooleanPoint* B);
    // The order of two directions around an edge: by octant (0 on the
    // positive first axis, counter-clockwise to 7), inside one open quadrant
    // counter-clockwise; negated for a negative Direction. Raises Exception
    // "invalid quadrant" for a zero vector.
    static int32_t CompareAroundEdge(int64_t X1, int64_t Y1, int64_t X2, int64_t Y2, int32_t Direction);

    TQGB_PlanarPatching* Patching() const { return FPatching; }

private:
    struct TTurnEntry {
        TQGB_BooleanFace* Face;
        int64_t X, Y;
        int32_t Weight;
        int32_t Orientation;
    };
    struct TWorkItem {
        TQGB_Component* Component;
        int32_t Front, Back;
    };

    // The normal and the weight of a face's source.
    void SourceNormal(const TQGB_BooleanFace* Face, int64_t Normal[3], int32_t& Weight) const;
    void TurnAroundEdge(TQGB_Component* Component, TQGB_BooleanEdge* Edge);

    TGMPLibrary* FGMP;
    TExactPredicates FPredicates;
    TIntegerMesh* FMesh;
    TQGB_PlanarPatching* FPatching;
    TGenericRecordBuffer FComponents;
    TGenericRecordBuffer FLinks;
    TGenericRecordBuffer FShells;
    std::vector<TWorkItem> FWork;
    std::vector<TTurnEntry> FTurn;
};

// One hit of a ray: the face and where the ray meets its plane, t =
// Numerator / Denominator with Denominator > 0.
struct TBooleanMeshRayEntry {
    __int128 Numerator;
    int64_t Denominator;
    TIntegerFace* Face;
    TQGB_BooleanFace* SubFace; // left empty by the ray cast
    uint8_t LookupState;       // left empty by the ray cast
    // The sign of the face normal's component along the ray axis.
    int8_t Sign;
    int32_t Order; // insertion count
};

class TBooleanMeshRayBuffer {
public:
    static constexpr int32_t EntriesPerPage = 128;

    TBooleanMeshRayBuffer();
    TBooleanMeshRayBuffer(const TBooleanMeshRayBuffer&) = delete;
    TBooleanMeshRayBuffer& operator=(const TBooleanMeshRayBuffer&) = delete;

    // Denominator must not be 0; a negative one is moved to the numerator.
    void Add(__int128 Numerator, int64_t Denominator, TIntegerFace* Face, int8_t Sign);
    // Ascending t; equal t in insertion order.
    void Sort();
    // The sorted entry after Sort, else the entry in insertion order.
    // Raises Exception "invalid entry index" outside 0 .. count - 1.
    TBooleanMeshRayEntry* GetEntry(int32_t Index) const;
    int32_t Count() const { return FEntries.Count(); }
    void Clear();

    // -1, 0 or +1 as t of A is below, equal to or above t of B.
    static int32_t CompareParameters(const TBooleanMeshRayEntry& A, const TBooleanMeshRayEntry& B);

private:
    TGenericRecordBuffer FEntries;
    std::vector<TBooleanMeshRayEntry*> FSorted;
};
