#pragma once
// The turning picture a view shows while it waits for something (the
// companion module: a file on its way from the phone). It turns in
// discrete steps from the moment it was made, so where it stands depends
// only on the clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "render/Unit_OGLtextureManager.h"

class TSnapIn_Waiting : public TSnapIn_Logo {
public:
    // StepsPerTurn is at least 2.
    TSnapIn_Waiting(TObject* AOwner, const std::string& AResourceName, int32_t AStepsPerTurn,
                    float ATurnsPerSecond);
    std::string GetName() const override { return "waiting"; }
    static std::string GetSnapInName() { return "waiting"; }

    // Draws the picture at the centre of the view, turned by the angle of
    // the clock; loads the texture on the first call.
    void Render(TViewPort& View);
    void RenderOverlay(TViewPort& View) override { Render(View); }
    // Once per snap-in: the program's PNG resource of the name; anything
    // that fails leaves an empty texture (nothing is drawn then).
    void LoadTexture(const std::string& Name);
    // The angle in radians after Seconds since the start.
    double AngleAt(double Seconds) const;

    const TGLTexture* GetWaitingTexture() const { return FTexture.get(); }
    int32_t GetPictureWidth() const { return FWidth; }
    int32_t GetPictureHeight() const { return FHeight; }
    bool LoadAttempted() const { return FLoadAttempted; }

    // Seconds since the start; the steady clock from the constructor on
    // (tests may set their own).
    std::function<double()> ElapsedSeconds;

private:
    std::unique_ptr<TGLTexture> FTexture;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FLoadAttempted = false;
    std::string FResourceName;
    int32_t FStepsPerTurn;
    float FTurnsPerSecond;
};

// The module's waiting picture as PNG data: a ring of dots fading round,
// with one long mark, so a quarter turn shows. Size pixels square.
std::string DrawWaitingPicture(int32_t Size);
