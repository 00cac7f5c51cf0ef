#pragma once
// The Menger sponge: an axis-aligned box from the origin, refined to a
// chosen depth (0 … 7). Only the faces of the finest cubes that are visible
// are emitted; coincident corners share one node through an index of grid
// positions (the node curator merges them only if grid lines ever came
// closer than its tolerance) and shared edges are joined by the simple
// builder into one closed mesh.
//
// Every corner is computed from its integer position on the finest grid
// (size × g / 3^depth in double, rounded once to single), so all copies of
// one corner are the same float at every size: sums of sub-sizes taken
// along different paths would differ in the last place, which beyond about
// 1000 mm exceeds the merge tolerance and leaves cracks.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"

class TQGPrimitive_ESF_Side_MengerSponge : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_Side_MengerSponge(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                       float AMinimum, float AMaximum, int32_t ADecimals);
    float Clamp(float AValue) override;
    float GetMinimum() override;
    // The larger of M and 0.0002 · 3^steps.
    float MinimumForSteps(float M);

private:
    float RequestedMinimum;
};

class TQGPrimitive_ESSL_Steps_MengerSponge : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    // A depth whose finest cube would not be larger than 0.0002 on the
    // smallest side is refused; the old depth stays.
    void SetValue(int32_t Index) override;
};

// Bottom (z = 0), top, front (y = 0), right (x = size), back (y = size),
// left (x = 0).
using TQGPrimitive_MengerFaceFlags = std::array<bool, 6>;

class TQGPrimitive_MengerSponge : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_MengerSponge(TQGPrimitive_Handler* AHandler);
    ~TQGPrimitive_MengerSponge() override;
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;

    static TQGPrimitive_MengerFaceFlags MakeFaceFlags(bool Bottom, bool Top, bool Front, bool Right, bool Back,
                                                      bool Left);
    // Triangles of a full build at depth D, as a double so that no depth
    // overflows it.
    static double TriangleCountForDepth(int32_t D);

private:
    // The cube of depth D whose lowest corner is at grid position G (in
    // units of the finest cube).
    void GenerateCube(int32_t D, const TQGPrimitive_MengerFaceFlags& F, const std::array<int64_t, 3>& G);

    std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
    std::unique_ptr<TQGPrimitive_NodeCurator> Curator;
    TQGM_VirtualMesh* Target = nullptr; // during a build; not owned
    // Nodes go straight into the mesh when no two grid positions are within
    // the curator's tolerance, through the curator otherwise.
    bool DirectNodes = false;
    // During a build: the coordinate of every grid line per axis, and the
    // node at every grid position (3^depth + 1 per axis, x fastest), null
    // until a face first needs it.
    std::vector<float> Lines[3];
    int64_t Points = 0; // grid positions per axis
    struct TFree {
        void operator()(PMeshNode* P) const { std::free(P); }
    };
    std::unique_ptr<PMeshNode[], TFree> GridNodes;
};
