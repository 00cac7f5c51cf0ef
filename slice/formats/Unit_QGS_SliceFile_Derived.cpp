/*
 * Computes slice layers on request from the layers of member files. A boolean or intersection load
 * finds each member's layer by height, places it and gathers its closed contours in graphs; a
 * selection on a graph leaves the outline that is traced into the caller's slice, while open
 * contours and hatches are copied across. Point reduction and offset pass a loaded layer to a
 * separate calculation instead. An object is built from a stream or from a member list, and either
 * way the init call has to follow the deferred base constructor.
 */
#include "slice/formats/Unit_QGS_SliceFile_Derived.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/formats/Unit_QGS_SingleSliceOffset2D.h"
#include "slice/formats/Unit_QGS_SingleSlicePointReduction.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

// One member's progress sub-interval, closed also when the member throws.
class TMemberInterval {
public:
    // AState may be null, and so may its Progress; the interval then does nothing. The end mark is
    // an integer percentage: three members give 33, 66 and 100.
    TMemberInterval(TQGS_CalculationState* AState, int32_t AIndex, int32_t ACount)
        : FProgress(AState != nullptr ? AState->Progress : nullptr)
    {
        if (FProgress != nullptr)
            FProgress->PushInterval(static_cast<float>((AIndex + 1) * 100 / ACount));
    }
    // Tests the same pointer as the constructor, so pushes and pops stay paired, also when a loop
    // leaves its body by continue.
    ~TMemberInterval()
    {
        if (FProgress != nullptr)
            FProgress->PopInterval();
    }
    // A copy would pop the same interval a second time.
    TMemberInterval(const TMemberInterval&) = delete;
    TMemberInterval& operator=(const TMemberInterval&) = delete;

private:
    TProgressHandler* FProgress;
};

// The member's layer at height Z of the derived file into ASlice, placed by
// the member's position and then AExtra; false when the member has no layer
// there.
bool LoadMemberLayer(TQGS_SliceFileListEntry& AEntry, float AZ, TQGS_Slice& ASlice, bool ACalculate,
                     const TQGS_Position* AExtra, TQGS_CalculationState* AState)
{
    TQGS_LayerMap& map = AEntry.GetLayerMap();
    // The height is taken back into the member's own frame: with a ZOffset of 2 mm, height 5 of
    // the derived file is looked up at 3 in the member.
    const int32_t li = map.FindLayer(AZ - AEntry.Position.ZOffset);
    if (li < 0 || li >= map.GetCount())
        return false;
    TQGS_Position place;
    // Append works on a copy, so the entry's stored position stays as it is from load to load.
    place.Assign(AEntry.Position);
    if (AExtra != nullptr)
        place.Append(*AExtra);
    AEntry.GetManagerEntry()->GetSliceFile()->LoadLayer(li, ASlice, ACalculate, &place, AState);
    return true;
}

// Serves as the node estimate for the difference graph, since a closed contour has as many nodes
// as edges. Dead edges stay in the edge list and must be skipped.
int64_t LiveEdgeCount(const TBooleanGraph& AGraph)
{
    int64_t n = 0;
    for (int32_t i = 0; i < AGraph.GetEdgeCount(); ++i)
        n += AGraph.GetEdge(i)->Alive ? 1 : 0;
    return n;
}

// Tells whether a graph still holds any outline; it stops at the first live edge, where
// LiveEdgeCount has to walk them all.
bool HasLiveEdge(const TBooleanGraph& AGraph)
{
    for (int32_t i = 0; i < AGraph.GetEdgeCount(); ++i) {
        if (AGraph.GetEdge(i)->Alive)
            return true;
    }
    return false;
}

// The union outline of what was entered.
void KeepUnion(TBooleanGraph& AGraph)
{
    AGraph.CalculateIntersections(false);
    AGraph.KeepUnionBoundary();
}

// The rounded value has to fit 32 bits, because the cast does not check it.
int32_t NodeToGrid(const TMixedNumber& V)
{
    return static_cast<int32_t>(PascalRound(MixedToDouble(V)));
}

// The traced contours of ASource (after a selection) as contour segments of
// ATarget, reversed when asked. Crossing nodes lie between grid points and
// go to the nearest one: half a grid unit, far below what a layer shows.
void EnterTraced(TBooleanGraph& ASource, TBooleanGraph& ATarget, bool AReversed)
{
    // A nonzero mark is read below as already traced, so marks left from earlier work would make
    // contours go missing.
    ASource.ClearMarks();
    TFastPointerList list(1024);
    for (int32_t i = 0; i < ASource.GetEdgeCount(); ++i) {
        PBooleanGraphEdge e = ASource.GetEdge(i);
        if (!e->Alive || e->Mark != 0)
            continue;
        list.Clear();
        // The mark handed over is i + 1, because edge 0 would otherwise pass 0, the value that
        // stands for not yet traced.
        ASource.TraceContour(e, list, i + 1);
        TIntPoint prev{};
        for (int32_t k = 0; k < list.Count(); ++k) {
            const auto* n = static_cast<PBooleanGraphNode>(list.Get(k));
            const TIntPoint p{NodeToGrid(n->Point.x), NodeToGrid(n->Point.y)};
            // Segments join neighbours in the list only: nodes A, B, C, A give AB, BC and CA.
            // Nothing is added from the last node to the first, so a closed outline needs its
            // start node repeated at the end.
            if (k > 0) {
                // Swapping the ends of each segment turns the contour's winding round, so the
                // region it encloses counts -1 instead of +1.
                if (AReversed)
                    ATarget.AddSegment(p, prev, bgkContour, true, true);
                else
                    ATarget.AddSegment(prev, p, bgkContour, true, true);
            }
            prev = p;
        }
    }
}

} // namespace

// ------------------------------------------------------------------ boolean

TQGS_SliceFile_Boolean::TQGS_SliceFile_Boolean(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, TDeferInit{})
{
    // Runs here and not in the base constructor, where virtual calls would not yet reach this
    // class's overrides.
    InitFromStream();
}

std::unique_ptr<TQGS_SliceFile_Boolean> TQGS_SliceFile_Boolean::CreateFromList(const TQGS_SliceFileList& AList)
{
    // The deferring constructor is private, so std::make_unique could not call it. The new object
    // owns its memory stream, and the pointer frees both if InitFromList throws.
    std::unique_ptr<TQGS_SliceFile_Boolean> f(
        new TQGS_SliceFile_Boolean(new TMemoryStream(), true, nullptr, TDeferInit{}));
    f->InitFromList(AList);
    return f;
}

void TQGS_SliceFile_Boolean::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo,
                                       const TQGS_Position* APosition, TQGS_CalculationState* AState)
{
    if (!ACollectInfo) {
        TQGS_SliceFile_Grouped::LoadLayer(AIndex, ASlice, ACollectInfo, APosition, AState);
        return;
    }
    // An index outside the file leaves ASlice untouched.
    if (AIndex < 0 || AIndex >= GetLayerCount())
        return;
    // Members are matched by height, not by index, as their layers may be spaced differently.
    const float z = GetLayerZ(AIndex);
    TQGS_SliceFileList& members = GetMembers();
    const int32_t n = members.GetCount();
    // A subtract member that overlaps two overlapping add members must take
    // both away; in one graph the doubly covered region would keep count
    // 2 - 1 = 1. So each side is united first and the difference is a
    // second, clean step.
    TBooleanGraph add;
    TBooleanGraph subtract;
    for (int32_t i = 0; i < n; ++i) {
        TMemberInterval interval(AState, i, n);
        TQGS_SliceFileListEntry* e = members.GetEntry(i);
        TQGS_Slice temp;
        // A member without a layer here adds nothing to its side; the others still count.
        if (!LoadMemberLayer(*e, z, temp, true, APosition, AState))
            continue;
        TBooleanGraph& side = e->Invert ? subtract : add;
        // The sum is formed in 64 bits so that two large 32-bit counts cannot overflow.
        side.ReserveNodes(static_cast<int64_t>(side.GetNodeCount()) + temp.GetPointCount());
        // ASlice is passed along to receive the contours that are not closed; only closed ones
        // enter the graph.
        temp.AddClosedContoursToGraph(side, &ASlice, DERIVED_SLICE_RESOLUTION, false);
        ASlice.AddHatchesFrom(temp);
    }
    // Without add material there is nothing to subtract from. Open contours and hatches copied in
    // the loop stay in ASlice.
    if (!HasLiveEdge(add))
        return;
    KeepUnion(add);
    // With nothing to take away the add union is already the result, and the second graph is
    // spared.
    if (!HasLiveEdge(subtract)) {
        TraceGraphIntoSlice(add, ASlice, DERIVED_SLICE_RESOLUTION);
        return;
    }
    KeepUnion(subtract);
    TBooleanGraph difference;
    difference.ReserveNodes(LiveEdgeCount(add) + LiveEdgeCount(subtract));
    EnterTraced(add, difference, false);
    // Each union covers a point at most once, so the reversed entry gives a count of 1 where only
    // add material lies, 1 - 1 = 0 where both lie and -1 under subtract alone. The union selection
    // then keeps the first region only.
    EnterTraced(subtract, difference, true);
    KeepUnion(difference);
    TraceGraphIntoSlice(difference, ASlice, DERIVED_SLICE_RESOLUTION);
}

// ------------------------------------------------------------- intersection

TQGS_SliceFile_Intersection::TQGS_SliceFile_Intersection(TStream* AStream, bool AOwnsStream,
                                                         TProgressHandler* AProgress)
    : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, TDeferInit{})
{
    InitFromStream();
}

std::unique_ptr<TQGS_SliceFile_Intersection>
TQGS_SliceFile_Intersection::CreateFromList(const TQGS_SliceFileList& AList)
{
    std::unique_ptr<TQGS_SliceFile_Intersection> f(
        new TQGS_SliceFile_Intersection(new TMemoryStream(), true, nullptr, TDeferInit{}));
    f->InitFromList(AList);
    return f;
}

void TQGS_SliceFile_Intersection::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo,
                                            const TQGS_Position* APosition, TQGS_CalculationState* AState)
{
    if (!ACollectInfo) {
        TQGS_SliceFile_Grouped::LoadLayer(AIndex, ASlice, ACollectInfo, APosition, AState);
        return;
    }
    if (AIndex < 0 || AIndex >= GetLayerCount())
        return;
    const float z = GetLayerZ(AIndex);
    TQGS_SliceFileList& members = GetMembers();
    const int32_t n = members.GetCount();
    // Level n counts coverings; a member whose own contours overlap (a
    // merged group) would count twice, so each member is reduced to the
    // union of its closed contours first.
    std::vector<std::unique_ptr<TBooleanGraph>> unions;
    // Starts false for an empty member list, which also keeps unions.front() below from being
    // reached with no element.
    bool allCover = n > 0;
    for (int32_t i = 0; i < n; ++i) {
        TMemberInterval interval(AState, i, n);
        TQGS_SliceFileListEntry* e = members.GetEntry(i);
        TQGS_Slice temp;
        if (!LoadMemberLayer(*e, z, temp, true, APosition, AState)) {
            allCover = false;
            // The loop goes on although the result is already empty, because the remaining
            // members' open contours and hatches still have to reach ASlice.
            continue;
        }
        auto g = std::make_unique<TBooleanGraph>();
        temp.AddClosedContoursToGraph(*g, &ASlice, DERIVED_SLICE_RESOLUTION, false);
        ASlice.AddHatchesFrom(temp);
        // A member with a layer but no closed contour covers no area, so it empties the
        // intersection too.
        if (!HasLiveEdge(*g)) {
            allCover = false;
            continue;
        }
        // Graphs are kept only while every member so far covers something; if allCover survives
        // the loop, unions holds exactly n graphs.
        if (allCover)
            unions.push_back(std::move(g));
    }
    if (!allCover)
        return;
    // Left until all members are known to cover something, so no union is computed for a layer
    // that ends up empty.
    for (auto& g : unions)
        KeepUnion(*g);
    if (n == 1) {
        TraceGraphIntoSlice(*unions.front(), ASlice, DERIVED_SLICE_RESOLUTION);
        return;
    }
    TBooleanGraph level;
    for (auto& g : unions)
        EnterTraced(*g, level, false);
    level.CalculateIntersections(false);
    // Each union adds 1 to the count inside it. With three members, a region under all three
    // reaches level 3 and stays, while one under two reaches only 2 and is dropped.
    level.KeepWindingBoundary(n);
    TraceGraphIntoSlice(level, ASlice, DERIVED_SLICE_RESOLUTION);
}

// ----------------------------------------------------------- reduced points

TQGS_SliceFile_ReducedPoints::TQGS_SliceFile_ReducedPoints(TStream* AStream, bool AOwnsStream,
                                                           TProgressHandler* AProgress)
    : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, TDeferInit{})
{
    // Tolerance has a default initializer that runs after the base constructor. Parameters loaded
    // any earlier than here would be overwritten by 1.0.
    InitFromStream();
}

std::unique_ptr<TQGS_SliceFile_ReducedPoints>
TQGS_SliceFile_ReducedPoints::CreateFromSliceFile(TQGS_SliceManagerEntry* AEntry, const std::string& AName,
                                                  const TQGS_Position* APosition, float ATolerance)
{
    std::unique_ptr<TQGS_SliceFile_ReducedPoints> f(
        new TQGS_SliceFile_ReducedPoints(new TMemoryStream(), true, nullptr, TDeferInit{}));
    // Set ahead of InitFromList, so the init sees the caller's tolerance and not the default.
    f->Tolerance = ATolerance;
    TQGS_SliceFileList list;
    list.AddEntry(AEntry, AName, APosition);
    f->InitFromList(list);
    return f;
}

void TQGS_SliceFile_ReducedPoints::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo,
                                             const TQGS_Position* APosition, TQGS_CalculationState* AState)
{
    if (!ACollectInfo) {
        TQGS_SliceFile_Grouped::LoadLayer(AIndex, ASlice, ACollectInfo, APosition, AState);
        return;
    }
    // The member count is tested as well, because entry 0 is fetched directly and not through a
    // loop.
    if (AIndex < 0 || AIndex >= GetLayerCount() || GetMembers().GetCount() == 0)
        return;
    TQGS_Slice temp;
    if (!LoadMemberLayer(*GetMembers().GetEntry(0), GetLayerZ(AIndex), temp, true, APosition, AState))
        return;
    TQGS_SingleSlicePointReduction reduction(&temp, false, &ASlice, false, Tolerance);
    reduction.Execute(AState);
    ASlice.AddHatchesFrom(temp);
}

void TQGS_SliceFile_ReducedPoints::LoadParameters(const TXMLNode& ARoot)
{
    // The result is dropped on purpose: this call makes the value required, whereas
    // GetFloatValueDef alone would settle for 0.0.
    ARoot.GetValue("tolerance");
    Tolerance = static_cast<float>(ARoot.GetFloatValueDef("tolerance", 0.0));
}

void TQGS_SliceFile_ReducedPoints::SaveParameters(TXMLNode& ARoot) const
{
    ARoot.SetFloatValue("tolerance", static_cast<double>(Tolerance));
}

// ------------------------------------------------------------------- offset

TQGS_SliceFile_Offset::TQGS_SliceFile_Offset(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress)
    : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, TDeferInit{})
{
    InitFromStream();
}

std::unique_ptr<TQGS_SliceFile_Offset>
TQGS_SliceFile_Offset::CreateFromSliceFile(TQGS_SliceManagerEntry* AEntry, const std::string& AName,
                                           const TQGS_Position* APosition, float AOffset, float ARoundnessDegrees,
                                           bool AIsInnerOffset)
{
    std::unique_ptr<TQGS_SliceFile_Offset> f(
        new TQGS_SliceFile_Offset(new TMemoryStream(), true, nullptr, TDeferInit{}));
    f->IsInnerOffset = AIsInnerOffset;
    // The sign is discarded, so -0.5 and 0.5 give the same file; the direction comes from
    // IsInnerOffset alone.
    f->Offset = std::fabs(AOffset);
    // Degrees become radians in double precision before narrowing: 45 turns into about 0.7854.
    f->Roundness = static_cast<float>(std::fabs(static_cast<double>(ARoundnessDegrees) * std::numbers::pi / 180.0));
    TQGS_SliceFileList list;
    list.AddEntry(AEntry, AName, APosition);
    f->InitFromList(list);
    return f;
}

void TQGS_SliceFile_Offset::LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo,
                                      const TQGS_Position* APosition, TQGS_CalculationState* AState)
{
    if (AIndex < 0 || AIndex >= GetLayerCount())
        return;
    TQGS_Slice temp;
    // The base loads in both modes here, and the flag is handed on to it; temp keeps the unoffset
    // layer apart from the result.
    TQGS_SliceFile_Grouped::LoadLayer(AIndex, temp, ACollectInfo, APosition, AState);
    if (ACollectInfo) {
        TQGS_SingleSliceOffset2D offset(&temp, false, &ASlice, false, Offset, Roundness, IsInnerOffset);
        offset.Execute(AState);
    } else {
        TRawOffset2D raw(temp, DERIVED_SLICE_RESOLUTION, Offset, Roundness, IsInnerOffset);
        raw.WriteRaw(ASlice);
    }
    // An open contour has no inside to grow or shrink, so it is copied where it lies, as are the
    // hatches.
    temp.CopyOpenContours(&ASlice, DERIVED_SLICE_RESOLUTION);
    ASlice.AddHatchesFrom(temp);
}

void TQGS_SliceFile_Offset::GetOutbox(TOutbox& Box)
{
    TQGS_SliceFile_Grouped::GetOutbox(Box);
    // A members' box from 0 to 10 becomes -0.5 to 10.5 at an offset of 0.5. An inner offset only
    // shrinks material, so the members' box still encloses it.
    if (!IsInnerOffset) {
        Box.Min.x -= Offset;
        Box.Min.y -= Offset;
        Box.Max.x += Offset;
        Box.Max.y += Offset;
    }
}

void TQGS_SliceFile_Offset::LoadParameters(const TXMLNode& ARoot)
{
    ARoot.GetValue("offset");
    ARoot.GetValue("roundness");
    // Values go into locals first, so a refused file leaves the fields unchanged.
    const double offset = ARoot.GetFloatValueDef("offset", 0.0);
    const double roundness = ARoot.GetFloatValueDef("roundness", 0.0);
    const int32_t inner = ARoot.GetIntValue("isinneroffset");
    const float o = static_cast<float>(offset);
    const float r = static_cast<float>(roundness);
    // Written as a negated conjunction because comparisons with NaN are false, so a NaN offset is
    // refused too. The test is on the narrowed floats: a roundness so small that it becomes 0 as a
    // float fails as well.
    if (!(o >= 0.0f && o <= MaxOffset && std::isfinite(r) && r > 0.0f))
        throw Exception("invalid offset parameters");
    Offset = o;
    Roundness = r;
    IsInnerOffset = inner != 0;
}

void TQGS_SliceFile_Offset::SaveParameters(TXMLNode& ARoot) const
{
    ARoot.SetFloatValue("offset", static_cast<double>(Offset));
    ARoot.SetFloatValue("roundness", static_cast<double>(Roundness));
    // Stored as 1 or 0, though loading takes any nonzero number as true.
    ARoot.SetIntValue("isinneroffset", IsInnerOffset ? 1 : 0);
}

// -------------------------------------------------------------- registration

void RegisterDerivedSliceFileClasses(TQGS_SliceFileClassRegistrator& Registrator)
{
    // The name is plain text beside the type, so renaming a class does not change it.
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SliceFile_Boolean>("TQGS_SliceFile_Boolean"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SliceFile_Intersection>("TQGS_SliceFile_Intersection"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SliceFile_ReducedPoints>("TQGS_SliceFile_ReducedPoints"));
    Registrator.RegisterClass(QGS_SliceFileClassOf<TQGS_SliceFile_Offset>("TQGS_SliceFile_Offset"));
}
