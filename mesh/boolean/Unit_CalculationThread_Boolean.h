#pragma once
// One boolean operation (union, difference or intersection of closed
// triangle meshes) on a worker thread: the merged operand mesh is moved onto
// the integer grid in the constructor, and Execute runs the exact pipeline
// (degenerate faces, intersection search, retriangulation, classification,
// evaluation) into the result mesh.
//
// A failure is never handed over as a result: a face or region that could
// not be triangulated, a face that rounding to singles left flat or folded
// over its neighbour, or a result that is not a closed consistently
// oriented solid while the operands were closed, ends with frException.
// A cancel at any point ends with frAborted and an empty message.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_CalculationThread.h"
#include "mesh/boolean/Unit_IntegerMesh.h"

class TQGM_BasicMesh;
class TXMLNode;

class TCalculationThread_Boolean : public TCalculationThread {
public:
    enum : uint8_t { opAdd = 0, opSubtract = 1, opIntersect = 2 };

    // Runs on the main thread; integer-mesh errors ("invalid edge length",
    // "topology is not sane", "coordinate out of range") reach the caller.
    // The thread keeps no reference to Mesh.
    TCalculationThread_Boolean(TQGM_BasicMesh& Mesh, int32_t APartCount, uint8_t AOperation,
                               const std::string& AGMPLibraryName, float AGridUnit,
                               IMainThreadDispatcher* ADispatcher = nullptr);
    // With the integer mesh already made.
    TCalculationThread_Boolean(std::unique_ptr<TIntegerMesh> AIntegerMesh, int32_t APartCount, uint8_t AOperation,
                               const std::string& AGMPLibraryName, float AGridUnit,
                               IMainThreadDispatcher* ADispatcher = nullptr);
    ~TCalculationThread_Boolean() override;

    // The result after frSuccess; nil before, or once taken.
    std::unique_ptr<TQGM_BasicMesh> ExtractResult();
    // Worker: stores Key, translates it on the main thread, returns the text.
    void SetStatus(const std::string& Key, std::string& Text);
    const std::string& StatusText() const { return FStatusText; }

    // The retriangulation's dump of failing faces and regions when set.
    TXMLNode* DebugElement = nullptr;
    // Runs on the worker after the result is checked, with the cancel test
    // of the thread; what it returns becomes the result, and its exceptions
    // end the run with frException. The boolean module's cleaning (which
    // lives in later code) comes in through it.
    std::function<std::unique_ptr<TQGM_BasicMesh>(std::unique_ptr<TQGM_BasicMesh>)> ResultStep;
    // The exact volume the kept faces enclose, in grid units cubed, as
    // "num/den" or "num"; empty unless the run reached the evaluation.
    const std::string& ExactVolume() const { return FExactVolume; }
    // Set, the run ends after the classification with ExactVolume and no
    // result: nothing is written in singles, so no rounding can fail it.
    bool ExactVolumeOnly = false;
    // Set, a result whose singles the mend leaves crossing each other is
    // handed over all the same, for a caller that reads it back onto the
    // grid and searches it again before it is used (the operand cleaning).
    bool CrossingSinglesKept = false;
    // Set, the result is written as grid nodes and mended on the grid (see
    // TQGB_BooleanMesh::SetResultOnGrid): for the operand cleaning, whose
    // result only later runs read, onto the grid.
    bool ResultOnGrid = false;
    // Whether the last run closed two-edge holes after the evaluation.
    bool ClosedTrivialHoles() const { return FClosedTrivialHoles; }
    // What the rounding mend of the last run left: faces not positive and
    // pairs of faces crossing, both on the grid for ResultOnGrid.
    int32_t MendLeft() const { return FMendLeft; }

    // The operand (a number from 1, 0 for none) of each node of the mesh
    // given to the constructor, by index; a node left at 0 that an edge
    // joins to a numbered node takes its number. Set, the faces carry their
    // operand's number in Group during the search, and a run in which two
    // faces of one numbered operand cross or overlap (see
    // TQGB_SelfIntersectionContainer::SelfCrossingGroups) ends after the
    // search with frSuccess and no result: SelfCrossingGroups then names
    // those operands, which are cleaned before the run starts again.
    std::vector<int32_t> NodeGroups;
    const std::vector<int32_t>& SelfCrossingGroups() const { return FSelfCrossingGroups; }

protected:
    void Execute() override;

private:
    void TranslateStatus();
    void RunStages();

    IMainThreadDispatcher* FDispatcher;
    std::unique_ptr<TIntegerMesh> FIntegerMesh;
    std::unique_ptr<TQGM_BasicMesh> FResultMesh;
    std::string FGMPLibraryName;
    int32_t FPartCount;
    uint8_t FOperation;
    // The creating thread's meshshares::OneThreadOnly: a thread made for an
    // operation kept to one thread keeps its own work to itself as well.
    bool FOneThread;
    float FGridUnit;
    std::string FStatusText;
    bool FClosedTrivialHoles = false;
    int32_t FMendLeft = 0;
    std::string FExactVolume;
    std::vector<int32_t> FSelfCrossingGroups;
};
