#pragma once
// The Sierpinski pyramid on a triangular base (four half-size copies per
// step) or a square base (five). The copies of the last step are emitted as
// whole pyramids; corners that coincide are merged. Volume, surface,
// triangle count and the longest edge follow from the parameters, and
// typing a volume or a surface scales the shape.

#include <memory>

#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/Unit_QGPrimitive_Settings.h"

class TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_BaseLength_Heigth_SierpinskiPyramid(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                                         float ADefault, float AMinimum, float AMaximum,
                                                         int32_t ADecimals);
    // Never below 2^steps × 0.0002: a last-step edge stays above twice
    // the merge tolerance.
    float Clamp(float AValue) override;
    float GetMinimum() override;

private:
    float BaseMinimum;
};

class TQGPrimitive_ESSL_Steps_SierpinskiPyramid : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    void SetValue(int32_t Index) override;
};

class TQGPrimitive_EDIF_Volume_SierpinskiPyramid : public TQGPrimitive_EDIF_Volume {
public:
    using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_EDIF_Surface_SierpinskiPyramid : public TQGPrimitive_EDIF_Surface {
public:
    using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_EDII_Triangles_SierpinskiPyramid : public TQGPrimitive_EDII_Triangles {
public:
    using TQGPrimitive_EDII_Triangles::TQGPrimitive_EDII_Triangles;
    int32_t GetValue() override;
};

class TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid : public TQGPrimitive_EntityDisplayItem_Float {
public:
    TQGPrimitive_EDIF_TriangleLength_SierpinskiPyramid(TQGPrimitive_Entity* AEntity, const std::string& AParentKey,
                                                       int32_t ADecimals);
    float GetValue() override;
    void SetValue(float) override {}
};

class TQGPrimitive_SierpinskiPyramid : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_SierpinskiPyramid(TQGPrimitive_Handler* AHandler);
    ~TQGPrimitive_SierpinskiPyramid() override;
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;

    double ComputeVolume();
    double ComputeSurface();
    int32_t ComputeTriangles();
    double ComputeTriangleLength();
    // "sizez" then "baselength" multiplied by F.
    void ScaleBy(double F);

private:
    void TriangleStep(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D, int32_t N);
    void SquareStep(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D, PMeshNode E, int32_t N);
    PMeshNode Mid(PMeshNode P, PMeshNode Q);

    std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
    std::unique_ptr<TQGPrimitive_NodeCurator> Curator;
};
