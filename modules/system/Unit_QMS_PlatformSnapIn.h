#pragma once
// The build platform drawn into the scene: a plate in the z = 0 plane from
// the origin to the platform's x and y extent, with its outline and a floor
// grid. The outline and grid are drawn before the parts (opaque, depth
// tested), the plate after them, translucent, so parts standing on it stay
// visible and parts reaching below it are seen through it.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"

// The colour "platform" of the colour table: 204, 204, 0.
inline constexpr uint32_t cPlatformDefaultColor = 0x0000CCCC;
inline constexpr float cPlatformGridSpacing = 50.0f;
inline constexpr float cPlatformPlateAlpha = 0.25f;
// A platform size far beyond any machine (or a tiny spacing) must not make
// the grid endless.
inline constexpr int32_t cPlatformMaxGridLines = 1000;

class TSnapIn_Platform : public TSnapIn_Default {
public:
    explicit TSnapIn_Platform(TObject* AOwner = nullptr) : TSnapIn_Default(AOwner) {}
    std::string GetName() const override { return "platform"; }

    // Asked at every frame: the platform's extent (x, y, z from the origin)
    // and its colour. Without them the fields below stand.
    std::function<TVector3f()> SizeSource;
    std::function<uint32_t()> ColorSource;
    TVector3f Size{100.0f, 100.0f, 100.0f};
    uint32_t Color = cPlatformDefaultColor;
    float GridSpacing = cPlatformGridSpacing;

    TVector3f GetSize() const { return SizeSource ? SizeSource() : Size; }
    uint32_t GetColor() const { return ColorSource ? ColorSource() : Color; }

    // The grid lines across one axis of that extent: one at every multiple
    // of the spacing strictly inside it (at most cPlatformMaxGridLines);
    // none for an extent or spacing that is not a positive number.
    static int32_t GridLineCount(float Extent, float Spacing);

    // Outline and grid in the platform colour, in the current model-view
    // matrix (the scene's). False when nothing was drawn (no GL, or an
    // extent in x or y that is not positive).
    bool RenderLines(TViewPort& View) const;
    // The translucent plate, pushed slightly behind the lines and the
    // parts' bottom faces. False as above.
    bool RenderPlate(TViewPort& View) const;

    // Before the parts: the lines; after them: the plate.
    void RenderBackground(TViewPort& View) override { RenderLines(View); }
    void RenderScene(TViewPort& View) override { RenderPlate(View); }

private:
    bool CanDraw(float& X, float& Y) const;
};
