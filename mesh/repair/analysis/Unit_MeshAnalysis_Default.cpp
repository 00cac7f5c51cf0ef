/*
 * Fills one set of result fields in two ways: Execute computes them from the analyzer's mesh
 * container, and the XML constructor reads back what SaveToXML wrote. GetResultValue then serves
 * the fields by text key as floats, whichever way they were filled. An object made through Create
 * holds zeros until Execute has run. Execute splits its work between a second thread and the
 * calling one, and joins them before it fills the box, volume and area fields. The XML names and
 * the result keys are separate lists that differ in places, such as "surfaceisclosed" and
 * "isclosed", so a new figure needs its line in each.
 */
#include "mesh/repair/analysis/Unit_MeshAnalysis_Default.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <limits>
#include <thread>

#include "foundation/math/Unit_XmlNode.h"

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which a plain char above 127 can be.
std::string Lower(const std::string& S)
{
    std::string r = S;
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

// Counts above what an int32 holds are clamped rather than wrapped.
int32_t Clamp32(int64_t N)
{
    // Only the upper end is limited: 3,000,000,000 becomes 2,147,483,647, while 12 passes
    // unchanged.
    return static_cast<int32_t>(std::min<int64_t>(N, std::numeric_limits<int32_t>::max()));
}

// Expects the suffix in lower case, as the caller cuts it from a lowered key. On false, Value
// keeps what it held.
bool StatValue(const TSimpleStat& Stat, const std::string& Suffix, float& Value)
{
    if (Suffix == "min") {
        Value = static_cast<float>(Stat.Min);
    } else if (Suffix == "max") {
        Value = static_cast<float>(Stat.Max);
    } else if (Suffix == "mean") {
        Value = static_cast<float>(Stat.Mean);
    } else if (Suffix == "stddev") {
        Value = static_cast<float>(Stat.StdDev);
    } else {
        return false;
    }
    return true;
}

} // namespace

// The base class keeps a reference to this descriptor, so it has to outlive every analysis of the
// kind; a function-local static does, and is built once on the first call. Both factories return
// an object that refers to the same descriptor.
const TMeshAnalysisClass& TMeshAnalysis_Default::AnalysisClass()
{
    static const TMeshAnalysisClass cls = [] {
        TMeshAnalysisClass c;
        c.TypeID = TypeID;
        c.Description = "MESHANALYSIS_DESCRIPTION_DEFAULT";
        c.Offered = true;
        c.IconName = "analysis_general";
        c.TreeIconName = "bttree_analysis_general";
        c.Create = [](TMeshAnalyzer* A) {
            return std::unique_ptr<TMeshAnalysis>(std::make_unique<TMeshAnalysis_Default>(A));
        };
        c.CreateFromXML = [](TMeshAnalyzer* A, const TXMLNode& N) {
            return std::unique_ptr<TMeshAnalysis>(std::make_unique<TMeshAnalysis_Default>(A, N));
        };
        return c;
    }();
    return cls;
}

TMeshAnalysis_Default::TMeshAnalysis_Default(TMeshAnalyzer* AAnalyzer) : TMeshAnalysis(AnalysisClass(), AAnalyzer) {}

// Each name must match the one SaveToXML writes. The sizes are read as stored, not derived again
// from the box, and the flags come back from integers, where any non-zero value means true.
TMeshAnalysis_Default::TMeshAnalysis_Default(TMeshAnalyzer* AAnalyzer, const TXMLNode& Node)
    : TMeshAnalysis(AnalysisClass(), AAnalyzer)
{
    NodeCount = Node.GetIntValue("nodecount");
    EdgeCount = Node.GetIntValue("edgecount");
    FaceCount = Node.GetIntValue("facecount");
    ShellCount = Node.GetIntValue("shellcount");
    MinX = static_cast<float>(Node.GetFloatValue("minx"));
    MinY = static_cast<float>(Node.GetFloatValue("miny"));
    MinZ = static_cast<float>(Node.GetFloatValue("minz"));
    MaxX = static_cast<float>(Node.GetFloatValue("maxx"));
    MaxY = static_cast<float>(Node.GetFloatValue("maxy"));
    MaxZ = static_cast<float>(Node.GetFloatValue("maxz"));
    SizeX = static_cast<float>(Node.GetFloatValue("sizex"));
    SizeY = static_cast<float>(Node.GetFloatValue("sizey"));
    SizeZ = static_cast<float>(Node.GetFloatValue("sizez"));
    Volume = static_cast<float>(Node.GetFloatValue("volume"));
    Area = static_cast<float>(Node.GetFloatValue("area"));
    HoleCount = Node.GetIntValue("holecount");
    InvalidEdges = Node.GetIntValue("invalidedges");
    BoundaryEdges = Node.GetIntValue("boundaryedges");
    BoundaryLength = static_cast<float>(Node.GetFloatValue("boundarylength"));
    FlippedTriangleCount = Node.GetIntValue("flippedtrianglecount");
    IsOrientable = Node.GetIntValue("surfaceisorientable") != 0;
    IsClosed = Node.GetIntValue("surfaceisclosed") != 0;
    // A missing statistic element reads as an empty one, which then lacks
    // its values and fails the read.
    const TXMLNode empty;
    // Returns a reference to the child or to the local empty node, so no element is copied and the
    // result is valid only within this constructor.
    auto stat = [&](const char* Name) -> const TXMLNode& {
        const TXMLNode* n = Node.FindChild(Name, false);
        return n != nullptr ? *n : empty;
    };
    EdgesPerPoint.LoadFromXML(stat("edgesperpoint"));
    TrianglesPerEdge.LoadFromXML(stat("trianglesperedge"));
    TriangleQuality.LoadFromXML(stat("trianglequality"));
}

// Plain figures are matched first, then the statistic keys. Found starts as true and is cleared
// only when both fail. Counts are exact as floats up to 16,777,216; above that they may be
// rounded.
float TMeshAnalysis_Default::GetResultValue(const std::string& Key, bool RaiseIfMissing, bool& Found) const
{
    const std::string k = Lower(Key);
    Found = true;
    if (k == "nodecount") return static_cast<float>(NodeCount);
    if (k == "edgecount") return static_cast<float>(EdgeCount);
    if (k == "facecount") return static_cast<float>(FaceCount);
    if (k == "minx") return MinX;
    if (k == "miny") return MinY;
    if (k == "minz") return MinZ;
    if (k == "maxx") return MaxX;
    if (k == "maxy") return MaxY;
    if (k == "maxz") return MaxZ;
    if (k == "sizex") return SizeX;
    if (k == "sizey") return SizeY;
    if (k == "sizez") return SizeZ;
    if (k == "volume") return Volume;
    if (k == "area") return Area;
    if (k == "shellcount") return static_cast<float>(ShellCount);
    if (k == "holecount") return static_cast<float>(HoleCount);
    if (k == "invalidedges") return static_cast<float>(InvalidEdges);
    if (k == "boundaryedges") return static_cast<float>(BoundaryEdges);
    if (k == "boundarylength") return BoundaryLength;
    if (k == "flippedtrianglecount") return static_cast<float>(FlippedTriangleCount);
    if (k == "isorientable") return IsOrientable ? 1.0f : 0.0f;
    if (k == "isclosed") return IsClosed ? 1.0f : 0.0f;
    const struct {
        const char* Prefix;
        const TSimpleStat* Stat;
    } stats[] = {{"edgesperpoint_", &EdgesPerPoint},
                 {"trianglesperedge_", &TrianglesPerEdge},
                 {"trianglequality_", &TriangleQuality},
                 {"edgelength_", &EdgeLength}};
    for (const auto& s : stats) {
        const std::string prefix = s.Prefix;
        float v = 0.0f;
        // A key is a prefix plus a suffix: "edgelength_max" matches the 11 characters of
        // "edgelength_", and the remaining "max" picks Stat.Max. A key shorter than the prefix
        // simply compares unequal, and a known prefix with an unknown suffix ends in the not-found
        // branch below.
        if (k.compare(0, prefix.size(), prefix) == 0 && StatValue(*s.Stat, k.substr(prefix.size()), v)) {
            return v;
        }
    }
    Found = false;
    if (RaiseIfMissing) {
        throw Exception("invalid property: " + k);
    }
    return 0.0f;
}

void TMeshAnalysis_Default::Execute(const std::function<void(const std::string&)>& /*Progress*/)
{
    const TModuleOptionMeshContainer& c = GetAnalyzer()->GetMeshContainer();
    NodeCount = Clamp32(c.GetNodeCount());
    EdgeCount = Clamp32(c.GetEdgeCount());
    FaceCount = Clamp32(c.GetFaceCount());
    // Box, volume and area read only the coordinates; they run beside the
    // passes that use the node, face and edge tags.
    TOutbox box{};
    double volume = 0.0, area = 0.0;
    // An exception that leaves a thread's function ends the program, so the worker parks it here
    // and the calling thread raises it again after the join.
    std::exception_ptr failure;
    std::thread geometry([&] {
        try {
            c.GetOutbox(box);
            c.GetVolumeAndArea(volume, area);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // If a pass below throws, this joins the worker while the stack unwinds. It is declared last
    // so that it is destroyed first: the worker writes to box, volume, area and failure by
    // reference, and destroying a thread that is still joinable calls std::terminate.
    struct TJoin {
        std::thread& T;
        ~TJoin()
        {
            if (T.joinable()) {
                T.join();
            }
        }
    } join{geometry};
    c.GetMeshStatistics(EdgesPerPoint, TrianglesPerEdge, TriangleQuality, EdgeLength);
    // The shells are walked once: the recomputed statistics leave them for
    // the count, which the mesh then answers from them.
    int32_t majority = 0, minority = 0;
    IsOrientable = c.GetShellStatistics(majority, minority, true);
    FlippedTriangleCount = minority;
    ShellCount = Clamp32(c.GetShellCount());
    IsClosed = c.IsClosed();
    c.GetBoundaryStatistics(BoundaryEdges, InvalidEdges, BoundaryLength);
    HoleCount = Clamp32(c.GetHoleCount());
    // The worker's results and its failure may be read only from here on. When it failed, the
    // fields set above keep their new values, while box, size, volume and area stay as they were.
    geometry.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
    MinX = box.Min[0];
    MinY = box.Min[1];
    MinZ = box.Min[2];
    MaxX = box.Max[0];
    MaxY = box.Max[1];
    MaxZ = box.Max[2];
    Volume = static_cast<float>(volume);
    Area = static_cast<float>(area);
    // The size is the box extent: from -2.5 to 7.5 gives 10.
    SizeX = MaxX - MinX;
    SizeY = MaxY - MinY;
    SizeZ = MaxZ - MinZ;
}

// The base call comes first because it writes the type number by which the analyzer picks the
// class on loading. The three statistics go into child elements of their own, under the names the
// constructor looks up.
void TMeshAnalysis_Default::SaveToXML(TXMLNode& Node) const
{
    TMeshAnalysis::SaveToXML(Node);
    Node.SetIntValue("nodecount", NodeCount);
    Node.SetIntValue("edgecount", EdgeCount);
    Node.SetIntValue("facecount", FaceCount);
    Node.SetIntValue("shellcount", ShellCount);
    Node.SetFloatValue("minx", MinX);
    Node.SetFloatValue("miny", MinY);
    Node.SetFloatValue("minz", MinZ);
    Node.SetFloatValue("maxx", MaxX);
    Node.SetFloatValue("maxy", MaxY);
    Node.SetFloatValue("maxz", MaxZ);
    Node.SetFloatValue("sizex", SizeX);
    Node.SetFloatValue("sizey", SizeY);
    Node.SetFloatValue("sizez", SizeZ);
    Node.SetFloatValue("volume", Volume);
    Node.SetFloatValue("area", Area);
    Node.SetIntValue("holecount", HoleCount);
    Node.SetIntValue("invalidedges", InvalidEdges);
    Node.SetIntValue("boundaryedges", BoundaryEdges);
    Node.SetFloatValue("boundarylength", BoundaryLength);
    Node.SetIntValue("flippedtrianglecount", FlippedTriangleCount);
    Node.SetIntValue("surfaceisorientable", IsOrientable ? 1 : 0);
    Node.SetIntValue("surfaceisclosed", IsClosed ? 1 : 0);
    EdgesPerPoint.SaveToXML(*Node.AddChild("edgesperpoint"));
    TrianglesPerEdge.SaveToXML(*Node.AddChild("trianglesperedge"));
    TriangleQuality.SaveToXML(*Node.AddChild("trianglequality"));
}
