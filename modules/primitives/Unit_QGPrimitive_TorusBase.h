#pragma once
// What the torus and the elliptical torus share: the two edge counts (around
// the axis and around the profile) that follow from chord tolerances, the
// tolerance setting and the edge-count row that turn one into the other, the
// diameter row, the solid/hollow type, and the generator of the ring of
// profiles both shapes are built from. The helix reuses the two edge rules.

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"

// Edge counts stay within this range.
inline constexpr int32_t QGTorusMinEdges = 3;
inline constexpr int32_t QGTorusMaxEdges = 1500;

// The number of chords of a circle of radius R whose sagitta is T; 3 when T
// is the tolerance's maximum (half the radius) or above. c is computed in
// single precision, the arcsine in double, rounded half to even.
int32_t QGPrimitiveEdgesFromTolerance(float R, float T, float Maximum);
// The sagitta of one of N chords of a circle of radius R, N limited to the
// edge range first.
float QGPrimitiveToleranceFromEdges(float R, int32_t N);

class TQGPrimitive_TorusBase : public TQGPrimitive_Entity {
public:
    TQGPrimitive_TorusBase(TQGPrimitive_Handler* AHandler, const std::string& AName, const std::string& ACaptionKey,
                           const std::string& ADescriptionKey, int32_t AColor);

    void SetTorusEdges(int32_t N);
    void SetProfileEdges(int32_t N);
    int32_t GetTorusEdges() const { return TorusEdges; }
    int32_t GetProfileEdges() const { return ProfileEdges; }

protected:
    // Derived from the tolerances, not stored: 3 until a tolerance is set.
    int32_t TorusEdges = 3;
    int32_t ProfileEdges = 3;
};

class TQGPrimitive_ESF_Tolerance_Torus : public TQGPrimitive_EntitySetting_Float {
public:
    // The maximum argument is not used: the maximum is half the mean of the
    // linked radii, which the entity's name and the key select.
    TQGPrimitive_ESF_Tolerance_Torus(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                     float AMinimum, float AMaximum, int32_t ADecimals);

    // Clamps, stores, then sets the edge count of its kind.
    void SetValue(float AValue) override;
    float Clamp(float AValue) override;
    float GetMaximum() override;

    float MeanRadius();
    int32_t GetEdgeKind() const { return EdgeKind; }

private:
    float SmallestRadiusMinimum();
    std::vector<std::string> RadiusKeys;
    int32_t EdgeKind = -1; // 0 torus edges, 1 profile edges, -1 none
};

class TQGPrimitive_EDII_Edges_TorusBase : public TQGPrimitive_EntityDisplayItem_Integer {
public:
    // "edges_torus" is kind 0, "edges_profil" kind 1, any other key -1.
    TQGPrimitive_EDII_Edges_TorusBase(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                      const std::string& AParentKey, const std::string& ACaptionKey);
    int32_t GetValue() override;
    // Sets the tolerance that gives N edges; its own rules then set the count.
    void SetValue(int32_t N) override;
    virtual float KindRadius() = 0;

protected:
    int32_t EdgeKind;
};

class TQGPrimitive_EDIF_Diameter_Torus : public TQGPrimitive_EntityDisplayItem_Float {
public:
    TQGPrimitive_EDIF_Diameter_Torus(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                     const std::string& AParentKey, const std::string& ACaptionKey,
                                     int32_t ADecimals);
    float GetValue() override;
    // A diameter outside twice the radius's range changes nothing.
    void SetValue(float AValue) override;

private:
    std::string RadiusKey;
};

class TQGPrimitive_ESSL_Type_Torus : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    // Shows the wall thickness row for "hollow" only, then lets the wall's
    // rules run again.
    void SetValue(int32_t Index) override;
};

// The ring of profiles: an elliptical profile (half-axes Px radially, Pz
// vertically) carried around the ellipse Rx, Ry, centred at (Ry, Rx, Pz).
struct TQGPrimitive_TorusShape {
    float Rx, Ry, Px, Pz;
    float Wall;
    float ProfileAngle; // radians; the hollow variant does not apply it
    bool Hollow;
    int32_t TorusEdges, ProfileEdges;
};

// Nodes hold floats. V rounded to the float next to it on the far side from
// Centre (away), or on the near side (towards); the distance between two
// floats next to X.
float QGPrimitiveRoundAway(double V, double Centre);
float QGPrimitiveRoundTowards(double V, double Centre);
double QGPrimitiveFloatStep(double X);

int64_t TorusTriangleCount(const TQGPrimitive_TorusShape& S);
// Checks the triangle limit and refuses a torus whose wall or neighbouring
// profiles would lie closer than two float steps at its size
// ("QGPRIMITIVE_MESSAGE_TORUSPRECISION"), both before the first node; a
// hollow shape whose wall leaves no cavity is built solid. Every edge of the
// result lies on two faces.
void BuildTorusMesh(TQGPrimitive_Entity& Entity, TQGM_VirtualMesh& Mesh, const TQGPrimitive_TorusShape& S);

// Puts a setting's current value through its SetValue again, so that its
// bounds and side effects follow values that changed around it.
void ReassignFloatSetting(TQGPrimitive_Entity* Entity, const std::string& Key);
