#pragma once
// Records of the mesh dissection: what the caller asks for (a record per
// face with the points where cuts meet it and the lines joining them), and
// what the dissection keeps per edge while it splits and retriangulates.
// None of them leaves the process, so nothing depends on their layout.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_Exception.h"

class TEdgeRBTree;
class TIntSLL;

class EMeshDissection : public Exception {
public:
    using Exception::Exception;
};

enum TMeshDissectionMode : uint8_t { mmSubdivide = 0, mmCut = 1 };
enum TMDPrimitiveType : int32_t { prNone = 0, prMeshNode = 1, prMeshEdge = 2 };
enum TMDPointType : int32_t { ptNone = 0, ptMeshNode = 1, ptVector = 2 };

struct rMDPoint {
    TMDPrimitiveType PrimitiveType = prNone;
    int32_t PrimitiveId = 0; // target node (prMeshNode) or edge (prMeshEdge)
    TMDPointType PointType = ptNone;
    // ptVector: the position in target-mesh coordinates.
    struct TVectorPart {
        double X, Y, Z;
    };
    // ptMeshNode: where on the point's edge, and the work-mesh node.
    struct TNodePart {
        double Parameter;
        int32_t Node;
    };
    union {
        TVectorPart Vector;
        TNodePart MeshNode;
    };
    rMDPoint() : Vector{0.0, 0.0, 0.0} {}
};
using PMDPoint = rMDPoint*;
using TMDPoints = std::vector<rMDPoint>;

struct rMDLine {
    int32_t FirstPoint = 0;
    int32_t SecondPoint = 0;
};
using PMDLine = rMDLine*;
using TMDLines = std::vector<rMDLine>;

struct rDissection {
    int32_t FaceIndex = 0;
    bool Active = false;
    int32_t PointCount = 0; // entries of Points in use
    TMDPoints Points;
    int32_t LineCount = 0; // entries of Lines in use
    TMDLines Lines;
};
using PDissection = rDissection*;
using TDissections = std::vector<PDissection>;

// Per target edge bounding a dissected face. Until the edge is split the
// point tree holds the points on it; afterwards the list holds the work
// edges that replace it, from its first node to its second.
struct rMDEdgeData {
    double Direction[3]; // second node minus first node
    double Length;
    double InvSquaredLength;
    bool Done;
    TEdgeRBTree* Points;
    TIntSLL* WorkEdges;
};
using PMDEdgeData = rMDEdgeData*;

// Per work-mesh edge.
struct rMDImEdgeData {
    int32_t TargetEdge; // -1 while the edge stands for no target edge
    bool CutFlag;       // the edge lies on a cut line
};
using PMDImEdgeData = rMDImEdgeData*;

// The records hold vectors, so the pool constructs each record it hands out
// (zero-filled) and destroys them all on Clear; the dissection's own added
// records come from the caller's pool and go with it.
class TDissectionHeap final : public TElementHeap<rDissection> {
public:
    TDissectionHeap() : TElementHeap(256, 32, 85) {}
    ~TDissectionHeap() override { DestroyRecords(); }

    rDissection* NewElement() override
    {
        rDissection* R = TElementHeap::NewElement();
        new (R) rDissection();
        FHandedOut.push_back(R);
        return R;
    }
    void DisposeElement(rDissection* Element) override
    {
        for (size_t i = 0; i < FHandedOut.size(); ++i)
            if (FHandedOut[i] == Element) {
                Element->~rDissection();
                FHandedOut[i] = FHandedOut.back();
                FHandedOut.pop_back();
                TElementHeap::DisposeElement(Element);
                return;
            }
    }
    void Clear() override
    {
        DestroyRecords();
        TElementHeap::Clear();
    }
    int32_t LiveCount() const { return static_cast<int32_t>(FHandedOut.size()); }

private:
    void DestroyRecords()
    {
        for (rDissection* R : FHandedOut)
            R->~rDissection();
        FHandedOut.clear();
    }
    std::vector<rDissection*> FHandedOut;
};
