#pragma once
// The common base of the rotationally regular primitives (pyramid, frustum
// of pyramid, cone, frustum of cone, cylinder) and the settings of the
// two-radius shapes. The base remembers which way up the solid is (apex at
// the top, at the bottom, or a true frustum), the key of the shape's
// solid/hollow/shell setting and the edge count that the round shapes derive
// from their chord tolerance. The volume and surface rows report the
// polygonal solid the mesh generator builds, not the ideal round one.

#include <cstdint>
#include <memory>
#include <string>

#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/Unit_QGPrimitive_Settings.h"

// Forms of a frustum-like solid.
enum : int32_t {
    QGFrustumApexTop = 0,
    QGFrustumApexBottom = 1,
    QGFrustumTrue = 2,
};

// Types of the solid/hollow/shell settings.
enum : int32_t {
    QGFrustumSolid = 0,
    QGFrustumHollow = 1,
    QGFrustumShell = 2,
};

inline constexpr int32_t QGFrustumMaxEdges = 1500;

class TQGPrimitive_Entity_Frustum : public TQGPrimitive_Entity {
public:
    TQGPrimitive_Entity_Frustum(TQGPrimitive_Handler* AHandler, const std::string& AName,
                                const std::string& ACaptionKey, const std::string& ADescriptionKey, int32_t AColor);

    virtual int32_t GetForm() { return Form; }
    virtual const std::string& GetTypeKey() { return TypeKey; }
    virtual void SetForm(int32_t AForm) { Form = AForm; }
    virtual void SetTypeKey(const std::string& AKey) { TypeKey = AKey; }
    // Kept within 3 .. 1500.
    virtual void SetEdgeCount(int32_t N);
    int32_t GetEdgeCount() const { return EdgeCount; }

private:
    int32_t Form = QGFrustumTrue;
    std::string TypeKey = "type";
    int32_t EdgeCount = 3;
};

// Geometry of a regular n-gon of circumradius r, in extended precision.
struct TQGFrustumPolygon {
    long double N;
    long double Area(long double R) const;     // n r^2 sin(2 pi / n) / 2
    long double HalfSide(long double R) const; // r sin(pi / n)
};

// Volume and surface of the solid the generator builds for the given form,
// type and wall (see the mesh assembly of TQGPrimitive_FrustumPyramid).
float QGFrustumVolume(int32_t N, int32_t Form, int32_t Type, float H, float Rb, float Rt, float W);
float QGFrustumSurface(int32_t N, int32_t Form, int32_t Type, float H, float Rb, float Rt, float W);
// r (1 - cos(pi / n)): the chord tolerance of n edges on radius r.
float QGChordTolerance(float R, int32_t N);

class TQGPrimitive_ESF_Height_Frustum : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    // Re-applies the wall thickness against the new height.
    void SetValue(float AValue) override;
};

class TQGPrimitive_ESF_Radius_Frustum : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_Radius_Frustum(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                    float AMinimum, float AMaximum, int32_t ADecimals);
    // 0 is allowed while the other radius is larger, so one end may be an
    // apex; both radii are never 0 at once.
    float LowerBound(float AValue);
    float Clamp(float AValue) override;
    float GetMinimum() override { return LowerBound(Value); }
    void SetValue(float AValue) override;
    int32_t GetRadiusKind() const { return RadiusKind; }

private:
    const char* OtherKey() const { return RadiusKind == 1 ? "radius_top" : "radius_bottom"; }
    int32_t RadiusKind;
};

class TQGPrimitive_ESF_WallThickness_Frustum : public TQGPrimitive_EntitySetting_Float {
public:
    TQGPrimitive_ESF_WallThickness_Frustum(TQGPrimitive_Entity* AEntity, const std::string& AKey, float ADefault,
                                           float AMinimum, float AMaximum, int32_t ADecimals);
    float Clamp(float AValue) override;
    float GetMaximum() override;
    // Stores the wall, then raises the minima of height and radii to what
    // the wall needs.
    void SetValue(float AValue) override;
    float WallMaximum();
};

class TQGPrimitive_ESSL_Type_Frustum : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    void SetValue(int32_t Index) override;
};

class TQGPrimitive_ESSL_GoodTriangles_Frustum : public TQGPrimitive_EntitySetting_StringList {
public:
    // Key "good_triangles" with its four items.
    TQGPrimitive_ESSL_GoodTriangles_Frustum(TQGPrimitive_Entity* AEntity, const std::string& AKey, int32_t ADefault);
    // Even side rows leave no room for a row count: its rows are hidden
    // and locked.
    void SetValue(int32_t Index) override;
};

class TQGPrimitive_EDIF_Diameter_Frustum : public TQGPrimitive_EntityDisplayItem_Float {
public:
    TQGPrimitive_EDIF_Diameter_Frustum(TQGPrimitive_Entity* AEntity, const std::string& AKey,
                                       const std::string& AParentKey, const std::string& ACaptionKey,
                                       int32_t ADecimals);
    float GetValue() override;
    void SetValue(float AValue) override;

private:
    const char* RadiusKey() const { return DiameterKind == 1 ? "radius_bottom" : "radius_top"; }
    int32_t DiameterKind;
};

class TQGPrimitive_EDIF_EdgeLength_Frustum : public TQGPrimitive_EntityDisplayItem_Float {
public:
    TQGPrimitive_EDIF_EdgeLength_Frustum(TQGPrimitive_Entity* AEntity, const std::string& AParentKey,
                                         int32_t ADecimals);
    float GetValue() override;
    void SetValue(float AValue) override;
    virtual float SideLength();
};

class TQGPrimitive_EDIF_Volume_Frustum : public TQGPrimitive_EDIF_Volume {
public:
    using TQGPrimitive_EDIF_Volume::TQGPrimitive_EDIF_Volume;
    float GetValue() override;
    void SetValue(float AValue) override;
    virtual int32_t EdgeCount() = 0;
};

class TQGPrimitive_EDIF_Surface_Frustum : public TQGPrimitive_EDIF_Surface {
public:
    using TQGPrimitive_EDIF_Surface::TQGPrimitive_EDIF_Surface;
    float GetValue() override;
    void SetValue(float AValue) override;
    virtual int32_t EdgeCount() = 0;
};

// Multiplies height, radii and (when not solid) the wall of a two-radius
// shape by F, in the order that keeps every write inside the range the
// earlier ones left.
void QGFrustumScaleBy(TQGPrimitive_Entity_Frustum* E, float F);

// Registers a setting and its row under "entity": "option_length" rows get
// the length unit, integer rows the count unit, string lists none.
TQGPrimitive_EntityDisplayItem* QGFrustumSettingRow(TQGPrimitive_Entity* E,
                                                    std::unique_ptr<TQGPrimitive_EntitySetting> S,
                                                    const char* CaptionKey, const char* OptionKey);
// Registers a row without a setting.
TQGPrimitive_EntityDisplayItem* QGFrustumItemRow(TQGPrimitive_Entity* E,
                                                 std::unique_ptr<TQGPrimitive_EntityDisplayItem> Item,
                                                 const char* OptionKey, uint8_t UnitKind, const char* UnitText,
                                                 bool Enabled);
// The volume, surface and triangle rows that end every table.
void QGFrustumComputedRows(TQGPrimitive_Entity* E, std::unique_ptr<TQGPrimitive_EntityDisplayItem> Volume,
                           std::unique_ptr<TQGPrimitive_EntityDisplayItem> Surface);
