#pragma once
// Splits parts of the parts tree along a plane into two new parts each,
// optionally closing both cut faces with triangulated caps. Each split part
// is replaced in the tree by its halves, named after it with " (split)".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_VectorTypes.h"

class TProgressHandler;
class TQGM_BasicMesh;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
struct TMeshNode;
struct TMeshEdge;

class EFragError : public Exception {
public:
    using Exception::Exception;
};

class TFragmentation : public TObject {
public:
    struct rNodeInfo {
        float Distance;
        uint8_t InA, InB;
        TMeshNode* NodeA;
        TMeshNode* NodeB;
    };
    struct rEdgeInfo {
        uint8_t InA, InB;
        TMeshEdge* EdgeA;
        TMeshEdge* EdgeB;
        uint8_t Cut;
        TMeshNode* SplitA;
        TMeshNode* SplitB;
    };
    struct rCutSegment {
        TMeshEdge* EdgeA;
        TMeshEdge* EdgeB;
    };

    explicit TFragmentation(TQGM_MeshTree* ATree);
    TFragmentation();
    ~TFragmentation() override;

    void SetTree(TQGM_MeshTree* ATree) { Tree = ATree; }
    void SetPlane(const TVector3f& P0, const TVector3f& P1, const TVector3f& P2);
    void SetCloseCut(bool Value) { CloseCut = Value; }
    bool GetCloseCut() const { return CloseCut; }
    void SetProgress(TProgressHandler* AProgress) { Progress = AProgress; }
    // Only selected parts when OnlySelected (the tree's selection-only
    // setting of the calling command), else all.
    void Execute(bool OnlySelected = false);
    bool GetDone() const { return Done; }

    // Splits one mesh (mesh coordinates, the plane already local) into the
    // two fragments; public for the tests.
    void SplitMesh(TQGM_BasicMesh& Mesh, const TVector3f& ANormal, float AOffset);
    // Test seam: runs in place of the cap triangulation when set.
    std::function<void()> OnTriangulateCaps;

    TQGM_MeshTree* Tree = nullptr;
    std::vector<rNodeInfo> NodeInfo;
    std::vector<rEdgeInfo> EdgeInfo;
    std::unique_ptr<TQGM_BasicMesh> FragmentA;
    std::unique_ptr<TQGM_BasicMesh> FragmentB;
    TQGM_MeshTreeMesh* CurrentPart = nullptr;
    bool Done = false;
    TVector3f PlanePoints[3]{};
    TVector3f LocalPlanePoints[3]{};
    TVector3f Normal{0, 0, 1};
    float Offset = 0.0f;
    bool HasNegative = false, HasPositive = false;
    bool CloseCut = false;
    std::vector<rCutSegment> CutSegments;
    TVector3f FrameU{1, 0, 0}, FrameV{0, 1, 0};
    TUUID PartUUIDs[2]{};
    TProgressHandler* Progress = nullptr;

private:
    void SplitNodes(TQGM_BasicMesh& Mesh);
    void SplitEdges(TQGM_BasicMesh& Mesh);
    void SplitFaces(TQGM_BasicMesh& Mesh);
    void BuildCaps();
    void ReplacePart(TQGM_MeshTreeMesh* Part);
};

// The default module's split command, headless: one Execute per active cut
// plane of the tree's cut-plane record (an axis that hides a half or shows
// its section), on the parts its cut mode names. No menu entry or control
// calls it. True when some part was split.
bool SplitPartsAtCutPlanes(TQGM_MeshTree& Tree, bool CloseCut, TProgressHandler* Progress);
