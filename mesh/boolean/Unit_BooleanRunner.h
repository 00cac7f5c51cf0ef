#pragma once
// A boolean operation over operand parts without a window: the parts are
// merged the way the boolean module merges them (subtracted parts inverted,
// long edges split, shells oriented), the calculation thread runs on the
// merged mesh, and the caller's thread serves its hand-overs until it ends.
// The module, the tests, the fuzz target and the benchmarks all run this.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_CalculationThread.h"

class TQGM_BasicMesh;
class TQGM_VirtualMesh;
class TMMatrix;
class TXMLNode;
class TCalculationThread_Boolean;

// Role 1 adds, role 2 subtracts; other roles take no part.
struct TBooleanOperand {
    TQGM_VirtualMesh* Mesh;
    const TMMatrix* Matrix; // nil for none
    uint8_t Role;
};

struct TBooleanRunOptions {
    std::string GMPLibraryName = "libgmp.so.10";
    float GridUnit = 0.001f;
    // Called on the caller's thread with every progress report.
    std::function<void(TCalculationThread_Boolean& Thread, int32_t Percent, const std::string& Caption)> OnProgress;
    TXMLNode* DebugElement = nullptr;
    // Off for the cleaning runs themselves (see RunBooleanOperation).
    bool CleanOperands = true;
    // On, the operation's work stays on the caller's thread and its one
    // calculation thread: passes over large meshes, looks and pages taken
    // ahead that would go to helper threads run inline instead.
    bool OneThread = false;
    // The thread's result step (TCalculationThread_Boolean::ResultStep) of
    // the final run; the operand cleaning runs go without it.
    std::function<std::unique_ptr<TQGM_BasicMesh>(std::unique_ptr<TQGM_BasicMesh>)> ResultStep;
    // On, the final run stops once it knows the exact volume of its result
    // (TBooleanRunResult::ExactVolume) and hands over no mesh: it never
    // writes the result in singles, so the rounding cannot refuse it. The
    // operand cleaning runs, whose results are needed, go without it.
    bool ExactVolumeOnly = false;
    // Set, each thread of the operation runs through it in place of the
    // runner's own wait: it starts the thread (Run) and returns once the
    // thread has ended (WaitFor). The threads then hand over through
    // Dispatcher (the process-wide one when nil), and OnProgress is not
    // called. The window runs them under their progress dialogs this way.
    std::function<void(TCalculationThread_Boolean& Thread)> RunThread;
    IMainThreadDispatcher* Dispatcher = nullptr;
};

struct TBooleanRunResult {
    TCalculationThreadFinishResult Status = frUnknown;
    std::string Message;
    std::unique_ptr<TQGM_BasicMesh> Mesh; // set for frSuccess only, but with ExactVolumeOnly
    int32_t PartCount = 0;
    // See TCalculationThread_Boolean::ExactVolume.
    std::string ExactVolume;
};

// Whether the exact search finds two faces of the merged parts crossing or
// overlapping each other, in a search of their own. (The operation does not
// run it: its own search tells.)
bool BooleanOperandCrossesItself(const std::vector<TBooleanOperand>& Parts, const TBooleanRunOptions& Options);

// Whether two shells of the merged parts have world boxes that overlap or
// touch. A shell nested inside another crosses nothing, yet the winding
// inside it is 2. The parts are read in place, not merged.
bool BooleanOperandShellBoxesOverlap(const std::vector<TBooleanOperand>& Parts, float GridUnit);

// The merged operand mesh of Operation (0 add, 1 subtract, 2 intersect) and
// the number of parts in it. A part whose signed volume under its matrix is
// negative (an inside-out part) is appended the other way round.
std::unique_ptr<TQGM_BasicMesh> MergeBooleanOperands(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                                     float GridUnit, int32_t& PartCount);

// Merges, runs the thread and waits. Integer-mesh constructor errors
// propagate as exceptions, as they do to the module. A thread asked to stop
// ends as frAborted even when it finished past its last check.
//
// The winding rule counts each operand once only where the operand's own
// winding is 0 or 1. An operand is each part of an intersection or a
// union, the added and the subtracted side of a difference as one each.
// Each operand two of whose shells have overlapping world boxes is first
// replaced by the result of a union run on it alone (also in a union of
// that operand alone, so that its exact volume is the one every other
// operation on it counts): there a shell may be nested in another (a
// winding of 2) or, a sliver turned over on the grid, inside out (-1),
// which a subtraction counts as +1. Then the operation runs with the
// faces numbered by operand: when its search finds two faces of one
// operand crossing or overlapping, it stops there, each such operand is
// replaced by its union alone, and it starts again. A cleaned form is
// written as grid nodes and mended on the grid, so that read back it is
// what was mended. A cleaned operand that still crosses itself on the grid
// is cleaned again, up to twelve cleanings in all, fewer where a cleaning
// gives back the form it was given or leaves no fewer faces crossing than
// the one before (more than a few). One that then still crosses itself,
// other than where it only touches itself (an exact winding check tells),
// has the knots where it crosses contracted onto the operand's own grid
// nodes before each further cleaning, within the twelve; one that still
// crosses itself after those, with a winding other than 0 or 1, ends the
// operation with frException and no result. A cancel or any other failure of a cleaning run
// ends the operation with its status.
TBooleanRunResult RunBooleanOperation(const std::vector<TBooleanOperand>& Operands, uint8_t Operation,
                                      const TBooleanRunOptions& Options = {});
