#pragma once
// The default snap-in with every hook a module calls, and the scene
// snap-ins drawn into the 3D view: the coordinate-system cross in the lower
// left corner with its clickable elements, and the gradient background.
//
// The cross's elements carry the orientation code of the view they stand
// for, so a click on one can be passed to the view port's SetOrientation:
// 1 the +z half (top), 2 the -z half (bottom), 3 the -x half (left), 4 the
// +x half (right), 5 the -y half (front), 6 the +y half (back), 7 the
// origin (iso); 0 none.

#include <cstdint>
#include <string>

#include "foundation/math/Unit_WindowInput.h"
#include "modules/system/Unit_QMS_ModuleSnapIn.h"
#include "render/Unit_OGLrenderEngine.h"
#include "render/Unit_OGLtextureManager.h"

class TViewPort;
class TOGLscreen;

class TSnapIn_Default : public TQMS_ModuleSnapIn {
public:
    explicit TSnapIn_Default(TObject* AOwner = nullptr) : FOwner(AOwner) {}
    TObject* GetOwner() const { return FOwner; }

    virtual void PartInformationChanged(bool /*Full*/) {}
    virtual void PartStateChanged() {}
    // The three render passes: before the scene, with the scene, over it.
    virtual void RenderBackground(TViewPort& /*View*/) {}
    virtual void RenderScene(TViewPort& /*View*/) {}
    virtual void RenderOverlay(TViewPort& /*View*/) {}
    // True when the snap-in took the event.
    virtual bool MouseDown(TViewPort& /*View*/, int32_t /*X*/, int32_t /*Y*/, TMouseButton /*Button*/,
                           TShiftState /*Shift*/)
    {
        return false;
    }
    virtual bool MouseMove(TViewPort& /*View*/, int32_t /*X*/, int32_t /*Y*/, TShiftState /*Shift*/) { return false; }
    virtual bool MouseUp(TViewPort& /*View*/, int32_t /*X*/, int32_t /*Y*/, TMouseButton /*Button*/) { return false; }
    virtual bool MouseHover(TViewPort& /*View*/, int32_t /*X*/, int32_t /*Y*/) { return false; }
    // Whether the module may go on with its own handling of the event.
    virtual bool ContinueModuleHandling() { return true; }
    virtual void Idle() {}

private:
    TObject* FOwner;
};

// Pixel layout of the cross, relative to the view's lower left corner.
inline constexpr int32_t cCoordSystemOriginX = 50;
inline constexpr int32_t cCoordSystemOriginY = 50;
inline constexpr int32_t cCoordSystemPositive = 36;
inline constexpr int32_t cCoordSystemNegative = 18;
inline constexpr int32_t cCoordSystemHitDistance = 5;
inline constexpr int32_t cCoordSystemOriginRadius = 6;

class TSnapIn_CoordSystem : public TSnapIn_Default {
public:
    explicit TSnapIn_CoordSystem(TObject* AOwner = nullptr) : TSnapIn_Default(AOwner) {}
    std::string GetName() const override { return "coordsystem"; }

    // The three axes turned as the view shows the world, their arrow heads,
    // the origin and the axis letters, in window pixels.
    void RenderAxes(TViewPort& View) const;
    // Remembers the element under the window pixel (X, Y) (0 when none)
    // and answers whether there is one.
    bool MouseHitTest(TViewPort& View, int32_t X, int32_t Y);
    // A left press on the hovered element makes it the clicked one.
    bool MouseDown(TViewPort& View, int32_t X, int32_t Y, TMouseButton Button, TShiftState Shift) override;
    bool MouseHover(TViewPort& View, int32_t X, int32_t Y) override { return MouseHitTest(View, X, Y); }

    int32_t GetHoveredElement() const { return FHovered; }
    void ClearHoveredElement() { FHovered = 0; }
    int32_t GetClickedElement() const { return FClicked; }
    void ResetClickedElement() { FClicked = 0; }

    // Window pixels of the origin and of the end of the half of axis Axis
    // (0 x, 1 y, 2 z) in direction Sign (+1, -1) for the view.
    static void ElementEnds(const TViewPort& View, int32_t Axis, int32_t Sign, float& OX, float& OY, float& EX,
                            float& EY);
    // Window pixel of the centre of the letter of axis Axis ("X", "Y", "Z"),
    // beyond the arrow head of its positive half; false for an axis seen
    // end-on, which has neither arrow head nor letter. The letters are
    // texts of the global text renderer.
    static bool AxisLetterCenter(const TViewPort& View, int32_t Axis, int32_t& X, int32_t& Y);

private:
    int32_t FHovered = 0;
    int32_t FClicked = 0;
};

// Clears the view to a four-colour gradient through the gradient engine
// (the GLSL one where it runs, else the fixed-function one), shared through
// the engine registry while the snap-in lives.
class TSnapIn_Background_Gradient : public TSnapIn_Default {
public:
    explicit TSnapIn_Background_Gradient(TOGLscreen* AScreen);
    ~TSnapIn_Background_Gradient() override;
    std::string GetName() const override { return "logo_background"; }

    void SetColors(const TOGLgradientCorner& TopLeft, const TOGLgradientCorner& TopRight,
                   const TOGLgradientCorner& BottomRight, const TOGLgradientCorner& BottomLeft);
    // Draws the gradient over the view port's rectangle; false when no
    // gradient engine runs on the current context.
    bool Render(TViewPort& View);
    void RenderBackground(TViewPort& View) override { Render(View); }

private:
    TOGLscreen* FScreen;
    const TOGLrenderEngineClass* FEngineClass = nullptr;
    TOGLrenderEngine* FEngine = nullptr;
    TOGLgradientCorner FCorners[4] = {{200, 210, 230}, {200, 210, 230}, {90, 100, 130}, {90, 100, 130}};
};

// A logo image drawn in the lower right corner of the view, 10 pixels in,
// as a blended texture (through the texture manager).
class TSnapIn_Logo : public TSnapIn_Default {
public:
    explicit TSnapIn_Logo(TObject* AOwner = nullptr) : TSnapIn_Default(AOwner) {}
    std::string GetName() const override { return "logo"; }
    // RGBA pixels, rows from the top; false when they cannot be uploaded.
    bool SetImage(int32_t Width, int32_t Height, const uint8_t* RGBA, size_t ByteCount)
    {
        return FTexture.LoadFromImage(Width, Height, RGBA, ByteCount);
    }
    // False without an image.
    bool Render(TViewPort& View);
    void RenderOverlay(TViewPort& View) override { Render(View); }
    const TGLTexture& GetTexture() const { return FTexture; }

private:
    TGLTexture FTexture;
};
