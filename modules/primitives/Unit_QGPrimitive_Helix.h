#pragma once
// The helix: a round tube swept along a helix, solid or as a shell, turning
// either way, with one to five parallel starts around the same axis, closed
// at both ends by flat caps (a plain fan, or rings that keep the triangles
// close to equilateral). Its edge counts follow chord tolerances by the
// torus's rules.

#include <vector>

#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_TorusBase.h"

class TQGPrimitive_ESF_Tolerance_Helix : public TQGPrimitive_EntitySetting_Float {
public:
    // "tolerance_helix" follows "radius_helix", "tolerance_profil"
    // "radius_profil"; the maximum argument is not used.
    TQGPrimitive_ESF_Tolerance_Helix(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                     float AMinimum, float AMaximum, int32_t ADecimals);
    void SetValue(float AValue) override;
    float Clamp(float AValue) override;
    float GetMaximum() override;

private:
    std::string RadiusKey;
    int32_t EdgeKind = -1;
};

class TQGPrimitive_EDII_Edges_Helix : public TQGPrimitive_EntityDisplayItem_Integer {
public:
    TQGPrimitive_EDII_Edges_Helix(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                  const std::string& AParentKey, const std::string& ACaptionKey);
    int32_t GetValue() override;
    void SetValue(int32_t N) override;

private:
    int32_t EdgeKind;
};

class TQGPrimitive_EDIF_Diameter_Helix : public TQGPrimitive_EntityDisplayItem_Float {
public:
    TQGPrimitive_EDIF_Diameter_Helix(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                     const std::string& AParentKey, const std::string& ACaptionKey,
                                     int32_t ADecimals);
    float GetValue() override;
    void SetValue(float AValue) override;

private:
    std::string RadiusKey;
};

class TQGPrimitive_EDIF_Height_Helix : public TQGPrimitive_EntityDisplayItem_Float {
public:
    using TQGPrimitive_EntityDisplayItem_Float::TQGPrimitive_EntityDisplayItem_Float;
    // lead x turns + the profile's diameter.
    float GetValue() override;
    // Sets the turns; with a lead of 0 there are none to set and nothing
    // changes.
    void SetValue(float AValue) override;
};

class TQGPrimitive_ESF_Lead_Helix : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    // A lead of 0 limits the turns to one.
    void SetValue(float AValue) override;
};

class TQGPrimitive_ESF_Radius_Helix : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_Radius_Helix(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                  float AMinimum, float AMaximum, int32_t ADecimals);
    float GetMinimum() override;
    void SetValue(float AValue) override;

private:
    float AbsoluteMinimum;
};

class TQGPrimitive_ESF_RadiusP_Helix : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    float Clamp(float AValue) override;
    float GetMinimum() override;
    float GetMaximum() override;
    void SetValue(float AValue) override;
};

class TQGPrimitive_ESSL_Type_Helix : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    void SetValue(int32_t Index) override;
};

class TQGPrimitive_Helix : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_Helix(TQGPrimitive_Handler* AHandler);
    // Counts every triangle first, so that a tube beyond the triangle limit
    // is refused before its first node.
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;

    void SetHelixEdges(int32_t N) { HelixEdges = std::clamp(N, QGTorusMinEdges, QGTorusMaxEdges); }
    void SetProfileEdges(int32_t N) { ProfileEdges = std::clamp(N, QGTorusMinEdges, QGTorusMaxEdges); }
    int32_t GetHelixEdges() const { return HelixEdges; }
    int32_t GetProfileEdges() const { return ProfileEdges; }

    // The triangles a build with the current settings makes.
    double CountTriangles();

private:
    struct TFrame {
        double Cx, Cy, Cz, Ux, Uy; // centre and radial direction of a station
    };
    PMeshNode ProfileNode(const TFrame& F, double Rho, double Phi, const TMeshNode* Outer = nullptr);
    void Triangle(PMeshNode A, PMeshNode B, PMeshNode C, bool Reversed);
    void Quad(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D, bool Reversed);
    void PlainDiskCap(const std::vector<PMeshNode>& Q, const TFrame& F, bool Reversed);
    void GoodDiskCap(const std::vector<PMeshNode>& Q, const TFrame& F, double Rho, double Angle, bool Reversed);
    void AnnulusCap(const std::vector<PMeshNode>& O, const std::vector<PMeshNode>& I, bool Reversed, bool Good);
    void BuildStart(double Alpha0);

    std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
    int32_t HelixEdges = 3;
    int32_t ProfileEdges = 3;
    TQGM_VirtualMesh* Mesh = nullptr;
    bool Mirrored = false; // "left": every face is written the other way round
};
