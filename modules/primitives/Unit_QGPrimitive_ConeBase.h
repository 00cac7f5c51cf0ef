#pragma once
// The round shapes of the cone family (cone, frustum of cone, cylinder) take
// their number of sides from a chord tolerance: the largest distance between
// the ideal circle and a side of the polygon. The edge count is shown as a
// row that can be edited too, which sets the tolerance back. This unit also
// holds the settings and rows of the one-radius shapes (pyramid, cone,
// cylinder) and the delegation by which the four shapes other than the
// frustum of pyramid build their mesh.

#include <cstdint>
#include <string>

#include "modules/primitives/Unit_QGPrimitive_Frustum.h"

// The edge count of a chord tolerance V on radius R: 3 when V is the
// tolerance's maximum, else pi / arcsin(sqrt(R^2 - (R - V)^2) / R) rounded
// half to even, within 3 .. 1500.
int32_t QGEdgesOfTolerance(float R, float V, float Maximum);

class TQGPrimitive_ESF_Tolerance_ConeBase : public TQGPrimitive_EntitySetting_Float {
public:
    // The maximum argument is not used; the most-derived class calls
    // Initialise at the end of its constructor, when the radius hooks can run.
    TQGPrimitive_ESF_Tolerance_ConeBase(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                        float AMinimum, float AMaximum, int32_t ADecimals);
    virtual float RangeRadius() = 0;
    virtual float EdgeRadius() = 0;

    float ToleranceMaximum();
    float ToleranceMinimum();
    float Clamp(float AValue) override;
    float GetMinimum() override;
    float GetMaximum() override;
    // Stores the tolerance, then the entity's edge count follows it.
    void SetValue(float AValue) override;

protected:
    void Initialise();
    float RegisteredMinimum;
};

class TQGPrimitive_ESF_Tolerance_ConeSPF : public TQGPrimitive_ESF_Tolerance_ConeBase {
public:
    TQGPrimitive_ESF_Tolerance_ConeSPF(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                       float AMinimum, float AMaximum, int32_t ADecimals);
    float RangeRadius() override;
    float EdgeRadius() override;
};

class TQGPrimitive_EDII_Edges_ConeBase : public TQGPrimitive_EntityDisplayItem_Integer {
public:
    // Key "edges" under "tolerance".
    explicit TQGPrimitive_EDII_Edges_ConeBase(TQGPrimitive_Entity* AEntity);
    virtual float Radius() = 0;
    int32_t GetValue() override;
    // Sets the tolerance of K edges, which stores the edge count back.
    void SetValue(int32_t K) override;
};

class TQGPrimitive_EDII_Edges_ConeSPF : public TQGPrimitive_EDII_Edges_ConeBase {
public:
    using TQGPrimitive_EDII_Edges_ConeBase::TQGPrimitive_EDII_Edges_ConeBase;
    float Radius() override;
};

class TQGPrimitive_ESF_Radius_ConeSPF : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    // The tolerance's range and the edge count follow the new radius.
    void SetValue(float AValue) override;
};

class TQGPrimitive_EDIF_Diameter_ConeSPF : public TQGPrimitive_EntityDisplayItem_Float {
public:
    // Key "diameter" under "radius".
    TQGPrimitive_EDIF_Diameter_ConeSPF(TQGPrimitive_Entity* AEntity, int32_t ADecimals);
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_EDIF_EdgeLength_ConeSPF : public TQGPrimitive_EntityDisplayItem_Float {
public:
    // Key "lateral_edgelength" under "height_partitions".
    TQGPrimitive_EDIF_EdgeLength_ConeSPF(TQGPrimitive_Entity* AEntity, int32_t ADecimals);
    // sqrt(R^2 + H^2): a side edge of the cone.
    virtual float SideLength();
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_ESSL_Type_ConeSPF : public TQGPrimitive_ESSL_Type_Frustum {
public:
    using TQGPrimitive_ESSL_Type_Frustum::TQGPrimitive_ESSL_Type_Frustum;
};

class TQGPrimitive_ESF_WallThickness_ConeSPF : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_WallThickness_ConeSPF(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                           float AMinimum, float AMaximum, int32_t ADecimals);
    virtual float WallMaximum();
    // Height and radius minima for the wall W of type T.
    virtual void SizeMinima(int32_t T, float W, float& MinH, float& MinR);
    float Clamp(float AValue) override;
    float GetMaximum() override;
    void SetValue(float AValue) override;

protected:
    // Only for subclasses whose wall maximum cannot run yet.
    struct TDeferred {};
    TQGPrimitive_ESF_WallThickness_ConeSPF(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                           float AMinimum, float AMaximum, int32_t ADecimals, TDeferred);
};

class TQGPrimitive_EDIF_Volume_ConeSPF : public TQGPrimitive_EDIF_Volume {
public:
    using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
    float GetValue() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_EDIF_Surface_ConeSPF : public TQGPrimitive_EDIF_Surface {
public:
    using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
    float GetValue() override;
    void SetValue(float AValue) override;
};

// Multiplies height, radius and (when not solid) the wall of a one-radius
// shape by F.
void QGConeScaleBy(TQGPrimitive_Entity* E, float F);

// Which shape hands its parameters to the generator.
enum class TQGConeDelegate { Pyramid, Cone, FrustumCone, Cylinder };

// Builds E's mesh through a temporary frustum of pyramid that receives E's
// parameters, and sets E's triangle count.
void QGConeFamilyDelegate(TQGPrimitive_Entity_Frustum* E, TQGConeDelegate Kind, TQGM_VirtualMesh& Mesh);

// The rows every cone family shape starts with: height (with the given
// minimum), height partitions, lateral edge length, good triangles.
void QGConeFamilyCommonRows(TQGPrimitive_Entity* E, float HeightMinimum,
                            std::unique_ptr<TQGPrimitive_EntityDisplayItem> EdgeLength);
