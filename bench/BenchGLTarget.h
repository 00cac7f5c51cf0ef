#pragma once
// What both drawing benchmarks draw into: an OpenGL 3.3 compatibility
// context of the Qt platform layer on an off-screen surface, with a
// 1280 x 1024 framebuffer object (colour and depth) bound and the GL
// tables bound to the context. On a machine without a GPU this is Mesa's
// software renderer under Xvfb (started when DISPLAY is unset).

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <memory>

#include "bench/BenchHeightField.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_OpenGLExtBinding.h"
#include "tests/render/qt/GLTestDisplay.h"

namespace benchfield {

class TBenchGLTarget {
public:
    // WithShaderEntryPoints also binds the shader and texture table.
    explicit TBenchGLTarget(bool WithShaderEntryPoints)
    {
        if (FApp == nullptr)
            return;
        FContext = std::make_unique<QOpenGLContext>();
        FContext->setFormat(OGLscreenSurfaceFormat());
        if (!FContext->create())
            return;
        FSurface = std::make_unique<QOffscreenSurface>();
        FSurface->setFormat(FContext->format());
        FSurface->create();
        if (!FContext->makeCurrent(FSurface.get()) || !BindOpenGLToCurrentContext())
            return;
        if (WithShaderEntryPoints && !BindOpenGLExtToCurrentContext())
            return;
        QOpenGLFramebufferObjectFormat f;
        f.setAttachment(QOpenGLFramebufferObject::Depth);
        FTarget = std::make_unique<QOpenGLFramebufferObject>(cWidth, cHeight, f);
        Ready = FTarget->isValid() && FTarget->bind();
    }
    // The framebuffer goes while its context is current, the context before
    // the surface it was current on.
    ~TBenchGLTarget()
    {
        MakeCurrent();
        FTarget.reset();
        FContext.reset();
        FSurface.reset();
    }
    TBenchGLTarget(const TBenchGLTarget&) = delete;
    TBenchGLTarget& operator=(const TBenchGLTarget&) = delete;

    // For freeing GL objects of the scene before the context ends.
    void MakeCurrent()
    {
        if (FContext != nullptr && FSurface != nullptr)
            FContext->makeCurrent(FSurface.get());
    }

    bool Ready = false;

private:
    // The application object comes first: the context and the surface need
    // it.
    QApplication* FApp = gltest::GLApplication();
    std::unique_ptr<QOpenGLContext> FContext;
    std::unique_ptr<QOffscreenSurface> FSurface;
    std::unique_ptr<QOpenGLFramebufferObject> FTarget;
};

} // namespace benchfield
