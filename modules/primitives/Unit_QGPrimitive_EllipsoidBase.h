#pragma once
// What the sphere and the ellipsoid share: the two tessellations of an
// ellipsoid surface and the settings that tie radii, wall, tolerance and
// the derived ring and edge counts together.
//  - The latitude/longitude grid has R segments from pole to pole and E
//    around a latitude circle; both follow from the chord tolerance (or,
//    typed into their rows, set the tolerance).
//  - The icosahedral tessellation ("good triangles") divides every face of
//    an icosahedron into n² triangles projected onto the sphere, then
//    scales the sphere into the ellipsoid. Every icosahedron edge's arc is
//    computed once and handed to the second face reversed: two separate
//    computations from either end drift apart by more than the merge
//    tolerance at high subdivision and would leave cracks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"

class TQGPrimitive_EllipsoidBase : public TQGPrimitive_Entity {
public:
    TQGPrimitive_EllipsoidBase(TQGPrimitive_Handler* AHandler, const std::string& AName,
                               const std::string& ACaptionKey, const std::string& ADescriptionKey, int32_t AColor);
    ~TQGPrimitive_EllipsoidBase() override;

    // Latitude/longitude grid around Centre: 2 + E·(R − 1) nodes.
    virtual void BuildShellMesh(TQGM_VirtualMesh& Mesh, const TVector3f& Centre, float RX, float RY, float RZ);
    // The subdivided icosahedron at the current tolerance.
    virtual void BuildToleranceMesh(TQGM_VirtualMesh& Mesh, const TVector3f& Centre, float RX, float RY, float RZ);
    // The n² triangles of one icosahedron face; needs a running tessellation.
    virtual void SubdivideFace(const TVector3f& A, const TVector3f& B, const TVector3f& C, int32_t N);
    // N + 1 curator nodes along the great-circle arc from A to B.
    virtual std::vector<PMeshNode> SubdivideArc(const TVector3f& A, const TVector3f& B, int32_t N);
    // The arc of an icosahedron edge: computed on first use, the stored
    // nodes in reverse order when asked from the other end.
    std::vector<PMeshNode> EdgeArc(const TVector3f& A, const TVector3f& B, int32_t N);

    virtual void SetEdges(int32_t N);
    virtual void SetRings(int32_t N);
    int32_t GetEdges() const { return Edges; }
    int32_t GetRings() const { return Rings; }

    // The subdivision count of the icosahedral tessellation for mean radius
    // R at tolerance T.
    static int32_t SubdivisionCount(float R, float T);
    // Triangles one surface of these semi-axes will have with the chosen
    // tessellation (0: grid, 1: icosahedral, other: none).
    int64_t SurfaceTriangleCount(int32_t GoodTriangles, float RX, float RY, float RZ);

protected:
    // Builds an ellipsoid shape: the hollow inner shell (reversed) first,
    // then the outer one; the triangle limit is checked before any node.
    void BuildEllipsoidMesh(TQGM_VirtualMesh& Mesh, float RX, float RY, float RZ);

    // The tessellation's scratch state; set only while one runs.
    float M[9] = {};
    std::unique_ptr<TQGPrimitive_NodeCurator> Curator;
    std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
    std::map<std::pair<PMeshNode, PMeshNode>, std::vector<PMeshNode>> EdgeArcs;

    // Test access: runs F with a curator and builder on Mesh.
    template <typename F>
    void WithTessellation(TQGM_VirtualMesh& Mesh, F&& Body)
    {
        Curator = std::make_unique<TQGPrimitive_NodeCurator>(&Mesh, 0.0001f);
        Builder = std::make_unique<TQGPrimitive_SimpleBuilder>(&Mesh, &BuildControl);
        EdgeArcs.clear();
        try {
            Body();
        } catch (...) {
            EndTessellation();
            throw;
        }
        EndTessellation();
    }
    void EndTessellation();

private:
    int32_t Rings = 2;
    int32_t Edges = 3;
};

class TQGPrimitive_ESF_Radius_Ellipsoid : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_Radius_Ellipsoid(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                      float AMinimum, float AMaximum, int32_t ADecimals);
    float Clamp(float AValue) override;
    float GetMinimum() override;
    // Keeps the wall inside the new radius and re-derives the counts.
    void SetValue(float AValue) override;

private:
    float BaseMinimum;
    int32_t Mode; // 1 for "radius"
};

class TQGPrimitive_ESF_WallThickness_Ellipsoid : public TQGPrimitive_EntitySetting_Float {
public:
    // The maximum argument is not used: the maximum follows the radii.
    TQGPrimitive_ESF_WallThickness_Ellipsoid(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                             float AMinimum, float AMaximum, int32_t ADecimals);
    float Clamp(float AValue) override;
    float GetMaximum() override;
    float WallMaximum();
    static float WallMaximumFor(TQGPrimitive_Entity* AEntity, int32_t AMode, float AMinimum);

private:
    int32_t Mode; // 0 for the ellipsoid
};

class TQGPrimitive_ESF_Tolerance_Ellipsoid : public TQGPrimitive_EntitySetting_Float {
public:
    // The maximum argument is not used: the maximum follows the radii.
    TQGPrimitive_ESF_Tolerance_Ellipsoid(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                         float AMinimum, float AMaximum, int32_t ADecimals);
    ~TQGPrimitive_ESF_Tolerance_Ellipsoid() override;
    // Stores the tolerance, then derives the ring and edge counts from it.
    void SetValue(float AValue) override;
    float Clamp(float AValue) override;
    float GetMaximum() override;
    float ToleranceMaximum();
    float MeanRadius();
    float RingRadius();

private:
    void ApplyCountRule();
    std::vector<std::string> RadiusKeys;
    int32_t RadiusCount = 0;
};

class TQGPrimitive_ESSL_Type_Ellipsoid : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    void SetValue(int32_t Index) override;
};

class TQGPrimitive_ESSL_GoodTriangles_Ellipsoid : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    void SetValue(int32_t Index) override;
};

class TQGPrimitive_EDIF_Diameter_Ellipsoid : public TQGPrimitive_EntityDisplayItem_Float {
public:
    TQGPrimitive_EDIF_Diameter_Ellipsoid(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                         const std::string& AParentKey, const std::string& ACaptionKey,
                                         int32_t ADecimals);
    float GetValue() override;
    // Ignored outside twice the radius bounds.
    void SetValue(float AValue) override;

private:
    std::string RadiusKey;
};

class TQGPrimitive_EDII_Edges_Ellipsoid : public TQGPrimitive_EntityDisplayItem_Integer {
public:
    TQGPrimitive_EDII_Edges_Ellipsoid(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                      const std::string& AParentKey, const std::string& ACaptionKey);
    int32_t GetValue() override;
    // Sets the tolerance that gives about N segments.
    void SetValue(int32_t AValue) override;
    float Radius();

private:
    int32_t EdgeKind;
    int32_t SphereFlag;
};
