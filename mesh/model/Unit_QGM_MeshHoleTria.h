#pragma once
// Triangulates one hole loop as a polygon in space: among all triangulations
// that use only the loop's nodes it chooses one of smallest total triangle
// area, nearly degenerate triangles costing a fixed penalty. The classic
// dynamic programme over sub-polygons: cubic time, quadratic memory.
//
// The result is a list of index triples into the hole's node entries (entry
// order); each triple is ascending, a loop of n nodes gives n - 2 triangles,
// listed left sub-polygon first, then the splitting triangle, then the right
// sub-polygon. Making faces of them is the caller's business.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TMeshHole;
class TProgressHandler;

// Answers true to stop the triangulation (it then raises
// ECalculationTerminated).
using TMeshHoleTriaCancel = std::function<bool()>;

struct TMeshHoleTriangle {
    int32_t A, B, C;
};

class TMeshHoleTria : public TObject {
public:
    // Weight of a triangle whose doubled area is below DegenerateLimit.
    static constexpr float DegenerateWeight = 10000.0f;
    static constexpr float DegenerateLimit = 0.0001f;
    // Inner steps between two questions to Cancel.
    static constexpr int64_t CancelWorkBudget = 400000;
    // Table rows set up between two questions to Cancel.
    static constexpr int32_t CancelRowInterval = 1000;

    TMeshHoleTria() = default;
    // The hole is not owned and must outlive its use here.
    explicit TMeshHoleTria(TMeshHole* AHole) : FHole(AHole) {}

    // Weight added for every side of a triangle that is a blocked chord.
    static constexpr float BlockedChordWeight = 1.0e7f;

    // Empties the result, forgets the blocked chords and takes another hole.
    void Reset(TMeshHole* AHole);
    // Chords (pairs of entry numbers) that a triangulation should not use:
    // the caller blocks those an edge of the mesh already joins, since a
    // triangle on one would double that edge. They are used only where no
    // other triangulation is left.
    void SetBlockedChords(const std::vector<std::pair<int32_t, int32_t>>& Chords);
    // Appends the triangles of the hole (nothing for fewer than three
    // nodes). Cancel and Progress may be empty / nullptr. When Cancel
    // answers true, ECalculationTerminated is raised and nothing is added.
    void Triangulate(const TMeshHoleTriaCancel& Cancel, TProgressHandler* Progress);

    int32_t GetTriangleCount() const { return static_cast<int32_t>(FTriangles.size()); }
    // Raises EListError "List index out of bounds (%d)" outside the list.
    void GetTriangle(int32_t I, int32_t& A, int32_t& B, int32_t& C) const;
    void AddTriangle(int32_t A, int32_t B, int32_t C);
    // Half of |(Q - R) x (P - R)| for the positions P, Q, R of node entries
    // A, B, C, in single precision; DegenerateWeight when the doubled area
    // is below DegenerateLimit.
    float TriangleWeight(int32_t A, int32_t B, int32_t C) const;

    TMeshHole* GetHole() const { return FHole; }

private:
    void Traceback(const std::vector<std::vector<int32_t>>& SplitTable, int32_t Last);

    bool IsBlocked(int32_t A, int32_t B) const;

    TMeshHole* FHole = nullptr;
    std::vector<TMeshHoleTriangle> FTriangles;
    // Per entry the sorted higher entries it may not be joined to.
    std::vector<std::vector<int32_t>> FBlocked;
};
