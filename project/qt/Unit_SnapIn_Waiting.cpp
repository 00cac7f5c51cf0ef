/*
 * Draws a picture at the middle of a viewport, turned in steps by the time passed, and can also
 * paint such a picture as PNG data. Render loads the texture when none exists, takes the angle
 * from AngleAt and draws one textured quad in pixel coordinates. Loading happens at most once per
 * object, whether it succeeds or not. Render needs a current OpenGL context.
 */
#include "project/qt/Unit_SnapIn_Waiting.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/services/Unit_PNGWrapper.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ViewPort.h"
#include "modules/system/Unit_QMS_IconCanvas.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_OpenGLExt.h"

// Step counts below 2 are raised to 2: with 0 AngleAt would divide by zero, and with 1 the picture
// would never turn.
TSnapIn_Waiting::TSnapIn_Waiting(TObject* AOwner, const std::string& AResourceName, int32_t AStepsPerTurn,
                                 float ATurnsPerSecond)
    : TSnapIn_Logo(AOwner), FResourceName(AResourceName), FStepsPerTurn(AStepsPerTurn < 2 ? 2 : AStepsPerTurn),
      FTurnsPerSecond(ATurnsPerSecond)
{
    const auto Start = std::chrono::steady_clock::now();
    // Start is captured by value, because the function outlives the constructor.
    ElapsedSeconds = [Start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    };
}

double TSnapIn_Waiting::AngleAt(double Seconds) const
{
    const double Turns = Seconds * static_cast<double>(FTurnsPerSecond);
    const double F = Turns - std::floor(Turns);
    const double K = std::floor(static_cast<double>(FStepsPerTurn) * F);
    return K / static_cast<double>(FStepsPerTurn) * 2.0 * std::numbers::pi;
}

void TSnapIn_Waiting::LoadTexture(const std::string& Name)
{
    if (FLoadAttempted)
        return;
    // Set before the work starts, so a failure is not repeated on every frame.
    FLoadAttempted = true;
    FTexture = std::make_unique<TGLTexture>();
    try {
        std::unique_ptr<TStream> S = TResourceLoader::GetResourceStream(Name, "PNG");
        TPNGImage Image;
        Image.LoadFromStream(*S);
        const int32_t W = Image.GetWidth(), H = Image.GetHeight();
        if (W <= 0 || H <= 0)
            throw Exception("empty picture");
        std::vector<uint8_t> RGBA;
        RGBA.reserve(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
        // 16-bit channels keep their high byte, so 0xABCD becomes 0xAB.
        const int Shift = Image.BitDepth() == 16 ? 8 : 0;
        for (const TPNGPixel& P : Image.Pixels())
            for (uint16_t C : {P.R, P.G, P.B, P.A})
                RGBA.push_back(static_cast<uint8_t>(C >> Shift));
        if (!FTexture->LoadFromImage(W, H, RGBA.data(), RGBA.size()))
            throw Exception("texture not made");
        // The size is stored only once the texture exists, so the two always match.
        FWidth = W;
        FHeight = H;
    } catch (const std::exception&) {
        // No picture: an empty texture, so nothing is drawn and nothing is
        // tried again.
        FTexture = std::make_unique<TGLTexture>();
        FWidth = 0;
        FHeight = 0;
    }
}

void TSnapIn_Waiting::Render(TViewPort& View)
{
    if (!GL.glBegin)
        return;
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    GL.glEnable(GL_TEXTURE_2D);
    GL.glEnable(GL_BLEND);
    GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With the depth test off, the picture covers whatever the scene has already drawn.
    GL.glDisable(GL_DEPTH_TEST);
    GL.glDisable(GL_CULL_FACE);
    if (!FTexture)
        LoadTexture(FResourceName);
    if (FTexture && FTexture->GetManagerID() != 0 && GLExt.HasTextures()) {
        FTexture->GetTextureID();
        // Both matrix stacks are saved because the pixel projection, the shift and the turn alter
        // them. The pops after the quad must match these pushes.
        GL.glMatrixMode(GL_PROJECTION);
        GL.glPushMatrix();
        GL.glMatrixMode(GL_MODELVIEW);
        GL.glPushMatrix();
        View.SetPixelProjection();
        GL.glDisable(GL_LIGHTING);
        GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        // The shift comes before the turn, so the picture turns about its own centre, which is the
        // quad's origin.
        GL.glTranslatef(static_cast<float>(View.GetWidth() / 2), static_cast<float>(View.GetHeight() / 2), 0.0f);
        const double A = AngleAt(ElapsedSeconds ? ElapsedSeconds() : 0.0);
        // The pixel projection's y axis points down: a positive turn about z
        // is clockwise on the screen.
        const float C = static_cast<float>(std::cos(A)), S = static_cast<float>(std::sin(A));
        // OpenGL reads matrices column by column: C, S, 0, 0 is the first column.
        const float Turn[16] = {C, S, 0, 0, -S, C, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GL.glMultMatrixf(Turn);
        const float W2 = static_cast<float>(FWidth) / 2.0f, H2 = static_cast<float>(FHeight) / 2.0f;
        const float U = FTexture->GetUsedX(), V = FTexture->GetUsedY();
        GL.glBegin(GL_QUADS);
        // With y pointing down, -H2 is the upper edge, so the upper corners take V and the lower
        // ones 0.
        GLExt.glTexCoord2f(0.0f, V);
        GL.glVertex3f(-W2, -H2, 0.0f);
        GLExt.glTexCoord2f(U, V);
        GL.glVertex3f(W2, -H2, 0.0f);
        GLExt.glTexCoord2f(U, 0.0f);
        GL.glVertex3f(W2, H2, 0.0f);
        GLExt.glTexCoord2f(0.0f, 0.0f);
        GL.glVertex3f(-W2, H2, 0.0f);
        GL.glEnd();
        GL.glMatrixMode(GL_PROJECTION);
        GL.glPopMatrix();
        GL.glMatrixMode(GL_MODELVIEW);
        GL.glPopMatrix();
    }
    GL.glDisable(GL_BLEND);
    GL.glDisable(GL_TEXTURE_2D);
}

std::string DrawWaitingPicture(int32_t Size)
{
    TIconCanvas C(Size);
    // Twelve dots round the centre, darkening towards the leading one, and
    // a bar from the centre to it: no turn but a full one maps it on itself.
    for (int I = 0; I < 12; ++I) {
        // Sine for x and minus cosine for y start at the top and run clockwise in steps of 30
        // degrees: dot 3 sits at the right, at (0.86, 0.5).
        const double A = I * std::numbers::pi / 6.0;
        // Grey falls from 0xE0 at dot 0 to 0x40 at dot 10. Dot 11 is blue, so its grey goes
        // unused.
        const uint32_t Grey = static_cast<uint32_t>(0xE0 - I * 0x10);
        C.Disc(0.5 + 0.36 * std::sin(A), 0.5 - 0.36 * std::cos(A), 0.05 + 0.004 * I,
               I == 11 ? cBlue : (Grey << 16) | (Grey << 8) | Grey);
    }
    // The same angle as dot 11, so the bar points at the blue dot. Its centre line ends at 0.3,
    // short of the ring's 0.36.
    const double A = 11 * std::numbers::pi / 6.0;
    C.Line(0.5, 0.5, 0.5 + 0.3 * std::sin(A), 0.5 - 0.3 * std::cos(A), 0.08, cBlue);
    return C.PNG();
}
