#pragma once
// The GL screen on a Qt OpenGL widget: the widget owns the context the
// scene is drawn in, keeps the screen's render-target rectangle at its size
// in device pixels, and binds the process-wide GL table (render/Unit_OpenGL.h)
// to its context whenever Qt makes it current for initialising, resizing or
// painting, and when MakeCurrent is called. Drawing code outside this folder
// calls GL only through that table.
//
// The context is OpenGL 3.3 in the compatibility profile, so the GLSL
// "#version 330" engines and the fixed-function drawing both run in it.

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <functional>

#include "render/Unit_OGLscreen.h"

class QOpenGLContext;

// The format of every GL screen: OpenGL 3.3, compatibility profile with the
// deprecated (fixed-function) calls, 24-bit depth and 8-bit stencil
// buffers, double buffered.
QSurfaceFormat OGLscreenSurfaceFormat();
// Makes that format the application's default. Call it before the first
// GL widget is created (before the application object where possible).
void InstallOGLscreenSurfaceFormat();
// Binds the GL table to the context current on this thread (a no-op when it
// is bound to it already); false without a current context or when an entry
// point is missing.
bool BindOpenGLToCurrentContext();

class TOGLscreenWidget : public QOpenGLWidget, public TOGLscreen {
    Q_OBJECT
public:
    explicit TOGLscreenWidget(QWidget* Parent = nullptr);
    ~TOGLscreenWidget() override;

    // Makes the widget's context current and binds the GL table to it.
    void MakeCurrent();
    // Whether the last binding found every entry point.
    bool IsOpenGLComplete() const { return FComplete; }

    // Called with the context current and the table bound: once after the
    // context was made, and for every paint.
    std::function<void(TOGLscreenWidget&)> OnInitialize;
    std::function<void(TOGLscreenWidget&)> OnRender;

protected:
    void initializeGL() override;
    void resizeGL(int W, int H) override;
    void paintGL() override;

private:
    void Bind();
    void UpdateRenderTarget();

    bool FComplete = false;
};
