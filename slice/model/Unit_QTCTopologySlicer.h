#pragma once
// Cuts a triangle mesh into horizontal layers through its topology rather
// than triangle by triangle: vertices are snapped to an integer grid (x, y
// in units of the resolution, z in hundredths of a layer) and nudged off the
// cutting planes, every face records which planes cross it between which
// two of its edges, and each plane's crossings are chained through the
// shared edges. A closed part therefore always gives closed contours, which
// run counter-clockwise around material seen from above.
//
// Layers are worked in sections of consecutive layers; only one section
// holds its per-layer lists at a time, which bounds memory for tall parts.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "slice/model/Unit_QTC_Dump.h"

class TQGM_VirtualMesh;
class TMMatrix;
class TProgressHandler;
class TQTCTopologySlicer;

// The crossing of one edge with the current plane, linked to the crossings
// before and after it along the cut; stale when its stamp is old.
struct TQTCCrossing {
    int32_t Prev;
    int32_t Next;
    int32_t Mark;
    int32_t Stamp;
};

// Planes FirstLayer .. LastLayer cross the face, from EdgeA's crossing to
// EdgeB's.
struct TQTCSpan {
    int32_t FirstLayer;
    int32_t LastLayer;
    int32_t EdgeA;
    int32_t EdgeB;
};

// Ramer-Douglas-Peucker thinning of one chain of integer points, with an
// explicit stack: chains of millions of points must not exhaust a thread's
// stack. Marks the kept points in Labels with Mark.
class TRDPAlgorithm_USFPointArray : public TObject {
public:
    TRDPAlgorithm_USFPointArray(const int32_t* APoints, int32_t ACount, int32_t* ALabels, int32_t AMark,
                                float ATolerance);
    void Execute();

    const int32_t* Points;
    int32_t Count;
    int32_t* Labels;
    int32_t Mark;
    int32_t First = 0;
    int32_t Last;
    float Tolerance;

private:
    std::vector<std::pair<int32_t, int32_t>> FStack;
};

class TQTCTopologySlicerSection : public TObject {
public:
    TQTCTopologySlicerSection(TQTCTopologySlicer* ASlicer, int32_t AFirstLayer, int32_t ACount);

    void Prepare();
    void Release();
    // Layer AJ of the section (0-based) in output integers of AUnit mm:
    // Points, ContourSizes, ContourCount.
    void ComputeLayer(int32_t AJ, float AUnit);

    TQTCTopologySlicer* Slicer;
    int32_t FirstLayer;
    int32_t Count;
    std::vector<void*> LayerLists; // list heads of layer nodes
    TGenericRecordDump ListNodes;
    std::vector<int32_t> CrossingList;
    std::vector<int32_t> Points;
    std::vector<int32_t> ContourSizes;
    std::vector<int32_t> Labels;
    std::vector<uint8_t> Enabled;
    int32_t CrossingCount = 0;
    int32_t PointCount = 0;
    int32_t ContourCount = 0;
    int32_t LabelMark = 1;

private:
    void EmitPoint(int32_t AEdge, double AHeight, double AScale);
};

class TQTCTopologySlicer : public TObject {
public:
    // Raises "invalid slicing parameters" for a layer size or resolution
    // that is not positive and finite, a start or end that is not finite,
    // or more layers than the grid can hold, and "part exceeds the slicing
    // grid" when a snapped coordinate does not fit 32 bits. AMatrix may be
    // nil. The mesh and matrix must stay unchanged while the slicer lives.
    TQTCTopologySlicer(TQGM_VirtualMesh& AMesh, float ALayerSize, float AResolution, const TMMatrix* AMatrix,
                       float AZStart, float AZEnd);
    // Sections of 16 layers instead of 64.
    static std::unique_ptr<TQTCTopologySlicer> CreateWithSmallSections(TQGM_VirtualMesh& AMesh, float ALayerSize,
                                                                       float AResolution, const TMMatrix* AMatrix,
                                                                       float AZStart, float AZEnd);
    ~TQTCTopologySlicer() override;
    TQTCTopologySlicer(const TQTCTopologySlicer&) = delete;
    TQTCTopologySlicer& operator=(const TQTCTopologySlicer&) = delete;

    // The enabled layers through a USF writer on AStream (not owned), at
    // 1 um. ACancel (may be empty) is asked before each section; true raises
    // ECalculationTerminated. AProgress may be nil.
    void SliceToUSF(TStream& AStream, TProgressHandler* AProgress, const std::function<bool()>& ACancel);
    void SliceToSLI(TStream& AStream, TProgressHandler* AProgress, float AUnits);
    void SliceToDump(TQTC_Dump& ADump, bool AOpenContours, TProgressHandler* AProgress);

    int32_t GetEnabledLayerCount() const;
    void DisableAllLayers();
    void SetLayerEnabled(int32_t ALayer, bool AEnabled);

    int32_t GetLayerCount() const { return LayerCount; }
    float GetLayerSize() const { return LayerSize; }
    float GetBaseZ() const { return BaseZ; }
    float GetLayerZ(int32_t ALayer) const { return static_cast<float>(ALayer) * LayerSize + BaseZ; }
    const TOutbox& GetBox() const { return Box; }
    int32_t GetSectionCount() const { return static_cast<int32_t>(Sections.size()); }

    // ---- working state, shared with the sections
    TQGM_VirtualMesh* Mesh;
    int32_t LayerCount = 1;
    float LayerSize;
    float BaseZ = 0.0f;
    std::vector<std::unique_ptr<TQTCTopologySlicerSection>> Sections;
    int32_t SubSteps = 100;
    float ZStep;
    float Resolution;
    std::vector<int32_t> GridNodes; // ix, iy, iz per vertex
    std::vector<TQTCSpan> Spans;
    int32_t SpanCount = 0;
    // The vertex indices of each edge, the lower first: a crossing is
    // computed from the exact grid nodes wherever the edge lies, not from a
    // line extrapolated to height 0, which loses digits far up.
    std::vector<int32_t> EdgeLines;
    TOutbox Box{};
    std::vector<TQTCCrossing> Crossings;
    int32_t LayerStamp = 0;
    float SimplifyTolerance;
    int32_t EdgeCount = 0;
    int32_t FaceCount = 0;

private:
    TQTCTopologySlicer(TQGM_VirtualMesh& AMesh, float ALayerSize, float AResolution, const TMMatrix* AMatrix,
                       float AZStart, float AZEnd, int32_t ASectionSize);
    void Build(const TMMatrix* AMatrix, float AZStart, float AZEnd, int32_t ASectionSize);
    TQTCTopologySlicerSection* SectionOf(int32_t ALayer) const;
    template <typename TWriteLayer>
    void RunLayers(TProgressHandler* AProgress, const std::function<bool()>* ACancel, bool AProgressAfter,
                   float AUnit, TWriteLayer&& AWrite);
};
