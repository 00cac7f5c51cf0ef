#include "render/qt/Unit_OGLscreenWidget.h"

#include <QOpenGLContext>

#include <cmath>

#include "render/Unit_OpenGL.h"
#include "render/qt/Unit_OpenGLExtBinding.h"

namespace {

// The context the table was last bound to; a context that goes away clears
// it, so the next one binds again.
QOpenGLContext* BoundContext = nullptr;
bool BoundComplete = false;

void* ResolveFromCurrentContext(const char* Name)
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    return c != nullptr ? reinterpret_cast<void*>(c->getProcAddress(Name)) : nullptr;
}

} // namespace

QSurfaceFormat OGLscreenSurfaceFormat()
{
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    // Without it the platform asks for a forward-compatible context, which
    // drops the fixed-function calls (Mesa then hands out a core profile).
    f.setOption(QSurfaceFormat::DeprecatedFunctions);
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(8);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return f;
}

void InstallOGLscreenSurfaceFormat() { QSurfaceFormat::setDefaultFormat(OGLscreenSurfaceFormat()); }

bool BindOpenGLToCurrentContext()
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    if (c == nullptr)
        return false;
    if (c == BoundContext)
        return BoundComplete;
    BoundComplete = GL.Load(&ResolveFromCurrentContext);
    BoundContext = c;
    QObject::connect(c, &QOpenGLContext::aboutToBeDestroyed, c, [c] {
        if (BoundContext == c) {
            BoundContext = nullptr;
            BoundComplete = false;
            GL.Unload();
        }
    });
    return BoundComplete;
}

TOGLscreenWidget::TOGLscreenWidget(QWidget* Parent) : QOpenGLWidget(Parent)
{
    setFormat(OGLscreenSurfaceFormat());
}

// The context announces its end (aboutToBeDestroyed) while the widget goes,
// which unbinds the table.
TOGLscreenWidget::~TOGLscreenWidget() = default;

void TOGLscreenWidget::MakeCurrent()
{
    makeCurrent();
    Bind();
}

void TOGLscreenWidget::Bind()
{
    FComplete = BindOpenGLToCurrentContext();
    // Shader and texture entry points are optional: the fixed-function engine
    // draws without them, so they do not count for completeness.
    BindOpenGLExtToCurrentContext();
}

void TOGLscreenWidget::UpdateRenderTarget()
{
    const qreal r = devicePixelRatioF();
    SetRenderTarget(0, 0, static_cast<int32_t>(std::lround(width() * r)), static_cast<int32_t>(std::lround(height() * r)));
}

void TOGLscreenWidget::initializeGL()
{
    Bind();
    UpdateRenderTarget();
    if (OnInitialize)
        OnInitialize(*this);
}

void TOGLscreenWidget::resizeGL(int W, int H)
{
    Bind();
    SetRenderTarget(0, 0, W, H);
}

void TOGLscreenWidget::paintGL()
{
    Bind();
    UpdateRenderTarget();
    if (OnRender)
        OnRender(*this);
}
