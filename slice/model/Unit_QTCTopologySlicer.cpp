/*
 * Slices a triangle mesh into contours by following crossed edges from face to face, so no loose
 * segments have to be matched by position. Build snaps the nodes to an integer grid in which plane
 * k lies at z = 100 * k, and turns faces into spans naming the two edges a range of planes cuts.
 * RunLayers then takes the sections in turn: Prepare sorts spans into per-layer lists,
 * ComputeLayer chains them into simplified contours, and a callback passes these to the USF, SLI
 * or dump output. Crossing records and the layer stamp are shared by all sections, so layers must
 * be computed one at a time. Layers are enabled or disabled before a run, because the lists and
 * the writers' layer counts depend on it.
 */
#include "slice/model/Unit_QTCTopologySlicer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_USFFile.h"

namespace {

// Layers whose lists are held in memory together. It is also the distance between two cancel
// checks in RunLayers.
constexpr int32_t SectionLayers = 64;
constexpr int32_t SmallSectionLayers = 16;
// Grid values stay this far inside 32 bits, so the nudge off a plane and
// the plane heights themselves never overflow.
constexpr double GridLimit = 2147483647.0 - 256.0;
// More layers than this would put plane heights (100 per layer) past 32 bits.
constexpr double MaxLayerCount = 20000000.0;

const char* const InvalidParameters = "invalid slicing parameters";
const char* const ExceedsGrid = "part exceeds the slicing grid";

// The range test is written in the negative so that NaN, which fails both comparisons, raises as
// well instead of reaching the cast.
int32_t SnapToGrid(float AValue)
{
    const double r = std::nearbyint(static_cast<double>(AValue)); // halves to even
    if (!(r >= -GridLimit && r <= GridLimit)) {
        throw Exception(ExceedsGrid);
    }
    return static_cast<int32_t>(r);
}

// Rounds towards minus infinity, where plain division would round towards zero and put nodes just
// below plane 0 into the slab above it: -1 gives -1, -100 gives -1, -101 gives -2, and 199 gives
// 1.
int32_t FloorDiv100(int32_t V) { return V >= 0 ? V / 100 : -((-V + 99) / 100); }

// One entry of a layer's list: an index into the slicer's Spans. Nodes come from the section's
// ListNodes and are freed together by Release, not one by one.
struct TListNode {
    int32_t Span;
    TListNode* Next;
};

} // namespace

// ---- simplification --------------------------------------------------------------

TRDPAlgorithm_USFPointArray::TRDPAlgorithm_USFPointArray(const int32_t* APoints, int32_t ACount, int32_t* ALabels,
                                                         int32_t AMark, float ATolerance)
    : Points(APoints), Count(ACount), Labels(ALabels), Mark(AMark), Last(ACount - 1), Tolerance(ATolerance)
{
}

// Marks the points to keep and leaves the points themselves alone; the caller compacts them.
// Ranges wait on an explicit stack, so a long contour cannot exhaust the call stack. Points that
// are dropped keep whatever older label they had, which is why each run needs a mark not yet
// present in Labels.
void TRDPAlgorithm_USFPointArray::Execute()
{
    if (Count <= 0) {
        return;
    }
    Labels[First] = Mark;
    Labels[Last] = Mark;
    FStack.clear();
    if (First != Last) {
        FStack.emplace_back(First, Last);
    }
    while (!FStack.empty()) {
        const auto [i, j] = FStack.back();
        FStack.pop_back();
        // Neighbouring points have nothing between them, and m would stay -1 below.
        if (j - i < 2) {
            continue;
        }
        const float ax = static_cast<float>(Points[i * 2]);
        const float ay = static_cast<float>(Points[i * 2 + 1]);
        // The difference is taken in 64 bits because two 32-bit coordinates can lie further apart
        // than 32 bits hold.
        const float dx = static_cast<float>(static_cast<int64_t>(Points[j * 2]) - Points[i * 2]);
        const float dy = static_cast<float>(static_cast<int64_t>(Points[j * 2 + 1]) - Points[i * 2 + 1]);
        const float len = std::sqrt(dx * dx + dy * dy);
        float maximum = -1.0f;
        int32_t m = -1;
        for (int32_t k = i + 1; k < j; ++k) {
            const float px = static_cast<float>(Points[k * 2]) - ax;
            const float py = static_cast<float>(Points[k * 2 + 1]) - ay;
            // A closed contour starts and ends on the same point, so its first chord has length 0.
            // The distance to that point is used then, which splits the loop at its far side and
            // avoids a division by zero.
            const float d = len > 0.0f ? std::fabs(dx * py - dy * px) / len : std::sqrt(px * px + py * py);
            if (d > maximum) {
                maximum = d;
                m = k;
            }
        }
        // A point exactly at the tolerance is kept. For (0,0), (50,3), (100,0) and tolerance 5 the
        // distance is 100 * 3 / 100 = 3, so the middle point goes; at (50,8) it would stay.
        if (Tolerance > maximum) {
            continue;
        }
        Labels[m] = Mark;
        FStack.emplace_back(m, j);
        FStack.emplace_back(i, m);
    }
}

// ---- sections ----------------------------------------------------------------------

TQTCTopologySlicerSection::TQTCTopologySlicerSection(TQTCTopologySlicer* ASlicer, int32_t AFirstLayer, int32_t ACount)
    : Slicer(ASlicer), FirstLayer(AFirstLayer), Count(ACount),
      LayerLists(static_cast<size_t>(ACount), nullptr), ListNodes(static_cast<int32_t>(sizeof(TListNode)), 1024),
      Enabled(static_cast<size_t>(ACount), 1)
{
}

// Puts the section back to its unprepared state. Swapping with an empty vector frees the memory,
// which clear() would not do.
void TQTCTopologySlicerSection::Release()
{
    ListNodes.Clear();
    std::fill(LayerLists.begin(), LayerLists.end(), nullptr);
    // Released sections give their arrays back: only one section holds
    // work memory at a time.
    std::vector<int32_t>().swap(CrossingList);
    std::vector<int32_t>().swap(Points);
    std::vector<int32_t>().swap(ContourSizes);
    std::vector<int32_t>().swap(Labels);
    // The list heads keep their size, unlike the work arrays, because Prepare indexes them without
    // resizing.
    std::vector<void*>(LayerLists.size(), nullptr).swap(LayerLists);
    // Restarting the mark is possible only because Labels was emptied too: new labels are 0, and
    // ComputeLayer raises the mark to 2 before its first use.
    CrossingCount = PointCount = ContourCount = 0;
    LabelMark = 1;
}

// Builds the span lists of the section's enabled layers. It releases first, so a section left
// prepared by a run that raised starts afresh.
void TQTCTopologySlicerSection::Prepare()
{
    Release();
    const int32_t last = FirstLayer + Count - 1;
    const TQTCSpan* spans = Slicer->Spans.data();
    for (int32_t s = 0; s < Slicer->SpanCount; ++s) {
        // Clips the span to this section, which also drops planes below layer 0 or above the last
        // one. With layers 64 to 127, a span of 60 to 70 enters the lists of 64 to 70.
        const int32_t lo = std::max(spans[s].FirstLayer, FirstLayer);
        const int32_t hi = std::min(spans[s].LastLayer, last);
        for (int32_t k = lo; k <= hi; ++k) {
            const size_t j = static_cast<size_t>(k - FirstLayer);
            if (Enabled[j] == 0) {
                continue;
            }
            auto* node = static_cast<TListNode*>(ListNodes.Alloc());
            node->Span = s;
            // Pushing at the head leaves each list in reverse span order, so where several faces
            // link the same edge, the span with the lowest index is linked last and wins.
            node->Next = static_cast<TListNode*>(LayerLists[j]);
            LayerLists[j] = node;
        }
    }
    // The work arrays grow to what the section's layers need: a layer's
    // crossings are a small part of the mesh's edges, and touching arrays of
    // the mesh's size per section would cost more than the layers. They
    // also grow where a non-manifold mesh's chains visit crossings twice.
}

// Appends the point where an edge meets the plane, in output units. The edge must really cross the
// plane: its ends then differ in z and the division is defined.
void TQTCTopologySlicerSection::EmitPoint(int32_t AEdge, double AHeight, double AScale)
{
    const int32_t* ends = Slicer->EdgeLines.data() + static_cast<size_t>(AEdge) * 2;
    const int32_t* p = Slicer->GridNodes.data() + static_cast<size_t>(ends[0]) * 3;
    const int32_t* q = Slicer->GridNodes.data() + static_cast<size_t>(ends[1]) * 3;
    // With ends at z 51 and 251 and plane 1 at height 100, t is 49 / 200 = 0.245, so an x running
    // from 0 to 1000 gives 245 before scaling.
    const double t = (AHeight - p[2]) / (static_cast<double>(q[2]) - p[2]);
    const double x = (p[0] + (static_cast<double>(q[0]) - p[0]) * t) * AScale;
    const double y = (p[1] + (static_cast<double>(q[1]) - p[1]) * t) * AScale;
    const double rx = std::nearbyint(x);
    const double ry = std::nearbyint(y);
    if (!(rx >= -2147483648.0 && rx <= 2147483647.0 && ry >= -2147483648.0 && ry <= 2147483647.0)) {
        throw Exception(ExceedsGrid);
    }
    Points.push_back(static_cast<int32_t>(rx));
    Points.push_back(static_cast<int32_t>(ry));
    ++PointCount;
}

// Computes the contours of the section's layer AJ into Points and ContourSizes, replacing those of
// the layer before; the caller must use them before the next call. Prepare must have run, and
// AUnit must be the unit the output is told.
void TQTCTopologySlicerSection::ComputeLayer(int32_t AJ, float AUnit)
{
    TQTCTopologySlicer& s = *Slicer;
    // Grid steps to output units. With a resolution of 0.002 and a unit of 0.001 the scale is 2,
    // and the tolerance of five grid steps becomes 10 units.
    const float scale = s.Resolution / AUnit;
    const float tolerance = s.SimplifyTolerance / AUnit;
    const int32_t k = FirstLayer + AJ;
    const double height = 100.0 * k;
    // A new stamp makes all crossing records of earlier layers stale at once. Only the edges this
    // layer touches are reset, not one record per mesh edge.
    const int32_t stamp = ++s.LayerStamp;
    CrossingCount = PointCount = ContourCount = 0;
    CrossingList.clear();
    Points.clear();
    ContourSizes.clear();
    TQTCCrossing* c = s.Crossings.data();
    auto touch = [&](int32_t AEdge) {
        TQTCCrossing& r = c[AEdge];
        // The first touch in this layer resets the record and lists the edge, so CrossingList
        // holds each edge once however many faces share it.
        if (r.Stamp != stamp) {
            r.Prev = r.Next = -1;
            r.Mark = 0;
            r.Stamp = stamp;
            CrossingList.push_back(AEdge);
        }
    };
    for (auto* node = static_cast<const TListNode*>(LayerLists[static_cast<size_t>(AJ)]); node != nullptr;
         node = node->Next) {
        const TQTCSpan& span = s.Spans[static_cast<size_t>(node->Span)];
        touch(span.EdgeA);
        touch(span.EdgeB);
        // An edge of more than two faces is linked by each in turn; the
        // last link wins.
        c[span.EdgeA].Next = span.EdgeB;
        // The face's cut runs from EdgeA to EdgeB. The neighbour across EdgeB continues the chain
        // when it names that edge as its own EdgeA.
        c[span.EdgeB].Prev = span.EdgeA;
    }
    CrossingCount = static_cast<int32_t>(CrossingList.size());
    // Each chain uses two marks, one for the walk forward and one for the walk back, so the first
    // chain has 1 and 2 and the next 3 and 4.
    int32_t pass = 1;
    for (int32_t i = 0; i < CrossingCount; ++i) {
        int32_t e = CrossingList[static_cast<size_t>(i)];
        if (c[e].Mark != 0) {
            continue;
        }
        c[e].Mark = pass;
        // Walks forward to the chain's end without emitting. An open chain may be entered in its
        // middle, and starting there would lose the part ahead. On a loop the walk stops before
        // the crossing it began with.
        while (c[e].Next >= 0 && c[c[e].Next].Mark == 0) {
            e = c[e].Next;
            c[e].Mark = pass;
        }
        const int32_t end = e;
        ++pass;
        const int32_t start = PointCount;
        int32_t x = end;
        // Emits from the end backwards along Prev. An open chain A, B, C gives C, B, A and stops
        // where Prev is -1. A closed one finds C already marked after A and emits it again, giving
        // C, B, A, C.
        for (;;) {
            EmitPoint(x, height, scale);
            c[x].Mark = pass;
            const int32_t prev = c[x].Prev;
            if (prev < 0) {
                break;
            }
            // Only the current mark stops the walk, so crossings of earlier chains may be visited
            // again. It still ends, since each step marks one more crossing.
            if (c[prev].Mark == pass) {
                EmitPoint(end, height, scale);
                break;
            }
            x = prev;
        }
        ++pass;
        int32_t n = PointCount - start;
        // Two points are both ends of the line and would be kept anyway.
        if (n >= 3) {
            if (Labels.size() < static_cast<size_t>(n)) {
                Labels.resize(static_cast<size_t>(n), 0);
            }
            // A fresh mark for each contour saves clearing Labels between contours.
            ++LabelMark;
            // Taken only after the last EmitPoint, since appending to Points may move its storage.
            int32_t* pts = Points.data() + static_cast<size_t>(start) * 2;
            TRDPAlgorithm_USFPointArray rdp(pts, n, Labels.data(), LabelMark, tolerance);
            rdp.Execute();
            int32_t kept = 0;
            for (int32_t q = 0; q < n; ++q) {
                if (Labels[static_cast<size_t>(q)] == LabelMark) {
                    // Compacts in place; kept never passes q, so no point is overwritten before it
                    // is read.
                    pts[kept * 2] = pts[q * 2];
                    pts[kept * 2 + 1] = pts[q * 2 + 1];
                    ++kept;
                }
            }
            n = kept;
        }
        if (n < 2) {
            // A lone crossing (left by the last-link rule on non-manifold
            // edges) is no contour: no writer can take a single point.
            n = 0;
        }
        PointCount = start + n;
        // Cuts off the dropped points so that the next contour starts right behind this one, as
        // the writers expect of consecutive polylines.
        Points.resize(static_cast<size_t>(PointCount) * 2);
        if (n > 0) {
            ContourSizes.push_back(n);
            ++ContourCount;
        }
    }
}

// ---- the slicer --------------------------------------------------------------------------

TQTCTopologySlicer::TQTCTopologySlicer(TQGM_VirtualMesh& AMesh, float ALayerSize, float AResolution,
                                       const TMMatrix* AMatrix, float AZStart, float AZEnd)
    : TQTCTopologySlicer(AMesh, ALayerSize, AResolution, AMatrix, AZStart, AZEnd, SectionLayers)
{
}

// A layer is 100 grid steps high, while x and y use the resolution. The simplification tolerance
// is five steps of the x and y grid.
TQTCTopologySlicer::TQTCTopologySlicer(TQGM_VirtualMesh& AMesh, float ALayerSize, float AResolution,
                                       const TMMatrix* AMatrix, float AZStart, float AZEnd, int32_t ASectionSize)
    : Mesh(&AMesh), LayerSize(ALayerSize), ZStep(ALayerSize / 100.0f), Resolution(AResolution),
      SimplifyTolerance(5.0f * AResolution)
{
    Build(AMatrix, AZStart, AZEnd, ASectionSize);
}

// The same slicer with sections of 16 layers: fewer layer lists are held at a time, and cancelling
// is noticed after fewer layers.
std::unique_ptr<TQTCTopologySlicer> TQTCTopologySlicer::CreateWithSmallSections(TQGM_VirtualMesh& AMesh,
                                                                                float ALayerSize, float AResolution,
                                                                                const TMMatrix* AMatrix,
                                                                                float AZStart, float AZEnd)
{
    return std::unique_ptr<TQTCTopologySlicer>(
        new TQTCTopologySlicer(AMesh, ALayerSize, AResolution, AMatrix, AZStart, AZEnd, SmallSectionLayers));
}

TQTCTopologySlicer::~TQTCTopologySlicer() = default;

// Does all the work that does not depend on the output unit, so one slicer can serve several
// outputs. It reads the mesh only here; the runs use the copied grid nodes, edges and spans.
void TQTCTopologySlicer::Build(const TMMatrix* AMatrix, float AZStart, float AZEnd, int32_t ASectionSize)
{
    if (!(std::isfinite(LayerSize) && LayerSize > 0.0f && std::isfinite(Resolution) && Resolution > 0.0f &&
          std::isfinite(AZStart) && std::isfinite(AZEnd) && std::isfinite(ZStep) && ZStep > 0.0f)) {
        throw Exception(InvalidParameters);
    }
    const float layers = std::ceil((AZEnd - AZStart) / LayerSize);
    // Written in the negative so that a NaN or infinite quotient is refused before the cast to an
    // integer.
    if (!(layers <= MaxLayerCount)) {
        throw Exception(InvalidParameters);
    }
    LayerCount = std::max(1, static_cast<int32_t>(layers));
    // Planes lie at whole multiples of the layer size, whatever the start: with a size of 0.1, a
    // start of 0.25 gives a base of 0.2.
    BaseZ = std::floor(AZStart / LayerSize) * LayerSize;
    if (!std::isfinite(BaseZ)) {
        throw Exception(InvalidParameters);
    }

    Mesh->GetBoundingBox(AMatrix, Box);
    // The z range is that of the layer stack, not of the mesh. The writers take this box as it is.
    Box.Min.z = BaseZ;
    Box.Max.z = BaseZ + static_cast<float>(LayerCount) * LayerSize;

    const int32_t nodeCount = Mesh->GetNodeCount();
    EdgeCount = Mesh->GetEdgeCount();
    FaceCount = Mesh->GetFaceCount();
    auto snap = [&](const TMeshNode& N, int32_t* G) {
        float x = N.X, y = N.Y, z = N.Z;
        if (AMatrix != nullptr) {
            AMatrix->TransformXYZ(x, y, z);
        }
        G[0] = SnapToGrid(x / Resolution);
        G[1] = SnapToGrid(y / Resolution);
        G[2] = SnapToGrid((z - BaseZ) / ZStep);
        // No node may lie on a plane, or a plane could pass through a corner and the crossed edges
        // would be ambiguous. Height 200 becomes 201, and -100 becomes -99, as the remainder is 0
        // for negative multiples too.
        if (G[2] % 100 == 0) {
            ++G[2]; // off the plane: one hundredth of a layer above it
        }
    };
    GridNodes.assign(static_cast<size_t>(nodeCount) * 3, 0);
    bool tagsAreIndices = true;
    for (int32_t i = 0; i < nodeCount; ++i) {
        const TMeshNode* n = Mesh->GetNode(i);
        snap(*n, GridNodes.data() + static_cast<size_t>(i) * 3);
        tagsAreIndices = tagsAreIndices && n->Tag == i;
    }
    // A node's tag is its index unless an algorithm reused it; then the
    // index comes from a map of the nodes.
    std::unordered_map<const TMeshNode*, int32_t> nodeIndex;
    // Gives the node's row in GridNodes, or -1 when the map does not know it. The map is built at
    // the first call that needs it.
    auto indexOf = [&](const TMeshNode* N) -> int32_t {
        if (tagsAreIndices) {
            return N->Tag;
        }
        if (nodeIndex.empty()) {
            nodeIndex.reserve(static_cast<size_t>(nodeCount));
            for (int32_t i = 0; i < nodeCount; ++i) {
                nodeIndex.emplace(Mesh->GetNode(i), i);
            }
        }
        const auto it = nodeIndex.find(N);
        return it == nodeIndex.end() ? -1 : it->second;
    };

    EdgeLines.assign(static_cast<size_t>(EdgeCount) * 2, 0);
    for (int32_t i = 0; i < EdgeCount; ++i) {
        const TMeshEdge* e = Mesh->GetEdge(i);
        if (!IsEdgeLive(e)) {
            continue;
        }
        const int32_t a = indexOf(e->Node1);
        const int32_t b = indexOf(e->Node2);
        if (a < 0 || b < 0) {
            continue;
        }
        // The lower end goes first. Edges with both ends at one height are never crossed, so their
        // order does not matter.
        const bool up = GridNodes[static_cast<size_t>(a) * 3 + 2] < GridNodes[static_cast<size_t>(b) * 3 + 2];
        EdgeLines[static_cast<size_t>(i) * 2] = up ? a : b;
        EdgeLines[static_cast<size_t>(i) * 2 + 1] = up ? b : a;
    }

    Spans.clear();
    for (int32_t f = 0; f < FaceCount; ++f) {
        const TMeshFace* face = Mesh->GetFace(f);
        if (!IsFaceLive(face)) {
            continue;
        }
        TMeshNode* v[3];
        GetFaceNodes(face, v[0], v[1], v[2]);
        const TMeshEdge* edges[3] = {face->Edge1, face->Edge2, face->Edge3};
        int32_t L[3];
        int32_t ei[3];
        bool usable = true;
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t n = v[i] != nullptr ? indexOf(v[i]) : -1;
            // The edge's Index is used as its position in EdgeLines and Crossings, so it must
            // agree with the order in which GetEdge numbers the edges.
            ei[i] = edges[i] != nullptr ? edges[i]->Index : -1;
            if (n < 0 || ei[i] < 0 || ei[i] >= EdgeCount) {
                usable = false;
                break;
            }
            // The slab number: the node lies above plane L and below plane L + 1. A face therefore
            // crosses exactly the planes from its lowest L + 1 to its highest L.
            L[i] = FloorDiv100(GridNodes[static_cast<size_t>(n) * 3 + 2]);
        }
        if (!usable) {
            continue;
        }
        int32_t lo = 0, hi = 0;
        for (int32_t i = 1; i < 3; ++i) {
            if (L[i] < L[lo]) {
                lo = i;
            }
            if (L[i] > L[hi]) {
                hi = i;
            }
        }
        if (L[lo] == L[hi]) {
            continue; // horizontal or within one slab
        }
        // The remaining corner, as the three indices add up to 3; lo and hi differ here because
        // their slabs do.
        const int32_t mid = 3 - lo - hi;
        // Up to the middle corner the planes cut the two edges meeting at the lowest corner, edge
        // i being taken to run from corner i to the next. Slabs 0, 1 and 3 give a lower span of
        // layer 1 and an upper span of layers 2 to 3.
        if (L[lo] < L[mid]) {
            Spans.push_back({L[lo] + 1, L[mid], ei[lo], ei[(lo + 2) % 3]});
        }
        if (L[mid] < L[hi]) {
            // Above the middle corner the two edges at the highest corner are cut, named in the
            // opposite order so that both spans run the same way across the face. With lowest,
            // middle and highest at corners 0, 1 and 2, both end on edge 2.
            Spans.push_back({L[mid] + 1, L[hi], ei[(hi + 2) % 3], ei[hi]});
        }
    }
    SpanCount = static_cast<int32_t>(Spans.size());

    Crossings.assign(static_cast<size_t>(EdgeCount), TQTCCrossing{-1, -1, 0, 0});
    // The last section takes what is left: 150 layers in sections of 64 give 64, 64 and 22.
    for (int32_t first = 0; first < LayerCount; first += ASectionSize) {
        Sections.push_back(
            std::make_unique<TQTCTopologySlicerSection>(this, first, std::min(ASectionSize, LayerCount - first)));
    }
}

TQTCTopologySlicerSection* TQTCTopologySlicer::SectionOf(int32_t ALayer) const
{
    if (ALayer < 0 || ALayer >= LayerCount || Sections.empty()) {
        return nullptr;
    }
    // All sections but the last have the size of the first, so a division finds the section. A
    // single short section works too, as the layer is below its count.
    const int32_t size = Sections.front()->Count;
    return Sections[static_cast<size_t>(ALayer / size)].get();
}

// The output's layer count. It must match the layers RunLayers will write, so the flags may not
// change between this call and the end of the run.
int32_t TQTCTopologySlicer::GetEnabledLayerCount() const
{
    int32_t n = 0;
    for (const auto& s : Sections) {
        n += static_cast<int32_t>(std::count(s->Enabled.begin(), s->Enabled.end(), static_cast<uint8_t>(1)));
    }
    return n;
}

void TQTCTopologySlicer::DisableAllLayers()
{
    for (auto& s : Sections) {
        std::fill(s->Enabled.begin(), s->Enabled.end(), static_cast<uint8_t>(0));
    }
}

// Layers outside the stack are ignored. The flag is stored as exactly 0 or 1, because
// GetEnabledLayerCount counts ones.
void TQTCTopologySlicer::SetLayerEnabled(int32_t ALayer, bool AEnabled)
{
    if (TQTCTopologySlicerSection* s = SectionOf(ALayer)) {
        s->Enabled[static_cast<size_t>(ALayer - s->FirstLayer)] = AEnabled ? 1 : 0;
    }
}

// Computes the enabled layers in rising order and calls AWrite with the layer number and the
// section holding its contours. Disabled layers are not written but still advance the progress.
template <typename TWriteLayer>
void TQTCTopologySlicer::RunLayers(TProgressHandler* AProgress, const std::function<bool()>* ACancel,
                                   bool AProgressAfter, float AUnit, TWriteLayer&& AWrite)
{
    for (auto& section : Sections) {
        // Asked once per section, before its lists are built. An empty function counts as no
        // cancel request.
        if (ACancel != nullptr && *ACancel && (*ACancel)()) {
            throw ECalculationTerminated();
        }
        section->Prepare();
        for (int32_t j = 0; j < section->Count; ++j) {
            const int32_t m = section->FirstLayer + j;
            if (section->Enabled[static_cast<size_t>(j)] != 0) {
                section->ComputeLayer(j, AUnit);
                AWrite(m, *section);
            }
            if (AProgress != nullptr) {
                // With 200 layers the last one reports 100 when counted after and 99 when counted
                // before. The 64-bit type keeps the product with 100 from overflowing.
                const int64_t done = AProgressAfter ? m + 1 : m;
                AProgress->SetProgressKeepCaption(static_cast<int32_t>(done * 100 / LayerCount), "");
            }
        }
        section->Release();
    }
}

// Writes the enabled layers as USF. Cancelling or an error leaves by exception before
// FinishExport, so the stream then holds no final header or index.
void TQTCTopologySlicer::SliceToUSF(TStream& AStream, TProgressHandler* AProgress,
                                    const std::function<bool()>& ACancel)
{
    TQGS_SliceExporter_USF writer(&AStream, false, GetEnabledLayerCount(), 0.001f);
    writer.SetOutbox(Box);
    int32_t written = 0;
    RunLayers(AProgress, &ACancel, true, 0.001f, [&](int32_t m, TQTCTopologySlicerSection& s) {
        writer.BeginLayer(GetLayerZ(m));
        // Layers are numbered by the count written, not by m, so the file has no gaps: with only
        // layers 5 and 9 enabled they become 0 and 1 and keep their own heights.
        writer.WriteLayerData(written, s.Points.data(), s.ContourSizes.data(), s.ContourCount, true);
        writer.NextLayer();
        ++written;
    });
    writer.FinishExport(nullptr);
}

// Points are computed in AUnits, the same unit the writer is given, so its integers need no
// further scaling. This run cannot be cancelled.
void TQTCTopologySlicer::SliceToSLI(TStream& AStream, TProgressHandler* AProgress, float AUnits)
{
    TQGS_SliceExporter_SLI writer(&AStream, false, GetEnabledLayerCount(), AUnits);
    writer.SetOutbox(Box);
    RunLayers(AProgress, nullptr, false, AUnits, [&](int32_t m, TQTCTopologySlicerSection& s) {
        writer.BeginLayer(GetLayerZ(m));
        writer.WriteLayerData(s.Points.data(), s.ContourSizes.data(), s.ContourCount);
        writer.EndLayer();
    });
    writer.FinishExport(nullptr);
}

// Adds the enabled layers to the dump, each under its own height, as open polylines or as
// contours. The factor 0.001 passed along must equal the unit given to RunLayers.
void TQTCTopologySlicer::SliceToDump(TQTC_Dump& ADump, bool AOpenContours, TProgressHandler* AProgress)
{
    RunLayers(AProgress, nullptr, false, 0.001f, [&](int32_t m, TQTCTopologySlicerSection& s) {
        ADump.SelectLayerZ(GetLayerZ(m));
        if (AOpenContours) {
            ADump.AddIntPolylines(s.ContourSizes.data(), s.Points.data(), 0.001f, s.PointCount, s.ContourCount);
        } else {
            ADump.AddIntContours(s.ContourSizes.data(), s.Points.data(), 0.001f, s.PointCount, s.ContourCount);
        }
    });
}
