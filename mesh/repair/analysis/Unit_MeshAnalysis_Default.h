#pragma once
// The standard analysis of a part: counts, box and size, volume and area,
// shells, holes and defective edges, closedness and orientability, flipped
// triangles and four distributions (edges per point, triangles per edge,
// triangle quality, edge length), over all meshes of its analyzer.
#include <cstdint>
#include <string>

#include "foundation/math/Unit_Statistics.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"

class TMeshAnalysis_Default : public TMeshAnalysis {
public:
    static constexpr int32_t TypeID = 1;
    static const TMeshAnalysisClass& AnalysisClass();

    explicit TMeshAnalysis_Default(TMeshAnalyzer* AAnalyzer);
    // The stored values of one "analysis" element; the edge-length
    // statistic is not stored and stays empty.
    TMeshAnalysis_Default(TMeshAnalyzer* AAnalyzer, const TXMLNode& Node);

    // Keys are lower-cased first; unknown ones raise "invalid property: "
    // and the lower-cased key when RaiseIfMissing.
    float GetResultValue(const std::string& Key, bool RaiseIfMissing, bool& Found) const override;
    // Adds to the statistics: a second run would count every value twice.
    void Execute(const std::function<void(const std::string&)>& Progress) override;
    void SaveToXML(TXMLNode& Node) const override;

    int32_t NodeCount = 0;
    int32_t EdgeCount = 0;
    int32_t FaceCount = 0;
    float MinX = 0, MinY = 0, MinZ = 0;
    float MaxX = 0, MaxY = 0, MaxZ = 0;
    float SizeX = 0, SizeY = 0, SizeZ = 0;
    float Volume = 0;
    float Area = 0;
    int32_t ShellCount = 0;
    int32_t HoleCount = 0;
    int32_t InvalidEdges = 0;
    int32_t BoundaryEdges = 0;
    float BoundaryLength = 0;
    int32_t FlippedTriangleCount = 0;
    TSimpleStat EdgesPerPoint;
    TSimpleStat TrianglesPerEdge;
    TSimpleStat TriangleQuality;
    TSimpleStat EdgeLength;
    bool IsOrientable = false;
    bool IsClosed = false;
};
