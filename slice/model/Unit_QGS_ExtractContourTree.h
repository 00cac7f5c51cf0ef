#pragma once
// Which contour of a slice layer lies inside which: a tree of relations
// under a root, the outermost contours as the root's children, the contours
// directly inside each of them as theirs, and so on; contours at an even
// depth are holes. The contours are assumed not to cross one another.
//
// A sweep over the contours sorted by their smallest x: a contour can only
// contain contours whose x range starts at or after its own and before its
// own ends.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_IntMapRBTree.h"

class TQGS_Slice;

class TContourRelation {
public:
    TContourRelation(int32_t AContourIndex, bool AIsHole) : ContourIndex(AContourIndex), IsHole(AIsHole) {}
    // Frees the subtree without recursing: nestings may be deep.
    ~TContourRelation();
    TContourRelation(const TContourRelation&) = delete;
    TContourRelation& operator=(const TContourRelation&) = delete;

    // The relations at odd distance below this one: each child, then the
    // same collected below each of that child's children. From the root:
    // every contour that is not a hole, each keeping its holes as children.
    void CollectOuterContours(std::vector<TContourRelation*>& List);

    int32_t ContourIndex; // -1 for the root
    bool IsHole;
    std::vector<std::unique_ptr<TContourRelation>> Children;
};

class ContourPolygon {
public:
    explicit ContourPolygon(int32_t AContourIndex) : ContourIndex(AContourIndex) {}
    void AddPoint(float X, float Y);

    std::vector<float> Xs;
    std::vector<float> Ys;
    int32_t ContourIndex;
    float MinX = 2147483648.0f;
    float MaxX = -2147483648.0f;
    float MinY = 2147483648.0f;
    float MaxY = -2147483648.0f;
    int32_t Count = 0;
};

// Owns its polygons.
class PolygonCluster {
public:
    PolygonCluster() = default;
    ~PolygonCluster();
    PolygonCluster(const PolygonCluster&) = delete;
    PolygonCluster& operator=(const PolygonCluster&) = delete;

    ContourPolygon* Get(int32_t I) const { return static_cast<ContourPolygon*>(Polygons.Get(I)); }

    TFastPointerList Polygons{64};
};

class TSweepLayer {
public:
    explicit TSweepLayer(const TQGS_Slice& Slice);
    TSweepLayer(const TSweepLayer&) = delete;
    TSweepLayer& operator=(const TSweepLayer&) = delete;

    // The root (contour index -1); the caller owns the tree.
    std::unique_ptr<TContourRelation> BuildTree();

    std::vector<ContourPolygon*> Polygons; // by contour index; the cluster owns them
    PolygonCluster Cluster;                // sorted by MinX
    int32_t Depth = 0;
    TIntMapRBTree Placed;
    TIntMapRBTree OnPath;

private:
    std::unique_ptr<TContourRelation> Visit(ContourPolygon* Q);
    bool Flag(TIntMapRBTree& Map, int32_t Index);
};
