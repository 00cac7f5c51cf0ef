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
//
// Mouse, wheel and key input of the widget goes to the input hooks in the
// forms the modules take: positions in the render target's pixels (device
// pixels, origin top left, the rectangle the view ports use), the modifier
// keys as a window-input shift state, key codes as the platform's virtual
// key codes (OGLscreenKeyCode). A double click of the left button comes
// as a press followed by the double click, so presses and releases stay
// paired.

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <functional>

#include "foundation/math/Unit_WindowInput.h"
#include "render/Unit_OGLscreen.h"

class QKeyEvent;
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

// The key codes the modules get from the 3D view: the platform's virtual key
// codes, as the shortcut table uses them. Letters are their upper-case
// character codes, digits theirs, F1 to F24 are 112 to 135 (the shortcut
// table's own conversion); the editing and cursor keys have their usual
// codes (Backspace 8, Tab 9, Return 13, Escape 27, Space 32, Page Up 33 ...
// Down 40, Insert 45, Delete 46), the modifier keys 16 (Shift), 17 (Ctrl)
// and 18 (Alt), and + and - 187 and 189 (107 and 109 on the keypad). Any
// other key is 0, which no module handles.
int32_t OGLscreenKeyCode(int QtKey, bool Keypad);

// The key hook of the GL screen and of the views that pass their keys on
// like it: Key is the OGLscreenKeyCode, and the hook may set it to 0 to mark
// it handled.
using TOGLscreenKeyHook = std::function<bool(int32_t& Key, TShiftState Shift)>;

// Hands a key press (Down) or release to the hook with the given shift
// state; true when the hook took it: it answered true or set Key to 0.
// Keys without a code, repeated releases and an empty hook are not passed
// on (false).
bool PassOGLscreenKey(const QKeyEvent& Event, bool Down, TShiftState Shift, const TOGLscreenKeyHook& Hook);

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

    // Input hooks. Only the left, right and middle buttons are passed on.
    // The wheel's delta is 120 a notch (positive away from the user); the
    // wheel and key hooks answer whether they used the input, and input
    // not used goes on to the parent widgets. A key hook may change Key (0
    // marks it handled). Keys without a code (0) and repeated key releases
    // are not passed on.
    std::function<void(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)> OnMouseDown;
    std::function<void(TShiftState Shift, int32_t X, int32_t Y)> OnMouseMove;
    std::function<void(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)> OnMouseUp;
    std::function<bool(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y)> OnMouseWheel;
    std::function<void(int32_t X, int32_t Y)> OnDoubleClick;
    TOGLscreenKeyHook OnKeyDown;
    TOGLscreenKeyHook OnKeyUp;

    // A widget position (logical pixels) in render target pixels, and back.
    TWindowPoint ToTargetPixels(const QPointF& P) const;
    QPoint FromTargetPixels(int32_t X, int32_t Y) const;

protected:
    void initializeGL() override;
    void resizeGL(int W, int H) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;

private:
    void Bind();
    void UpdateRenderTarget();
    bool PassMouseButton(QMouseEvent* Event, bool Press);
    bool PassKey(QKeyEvent* Event, bool Down);

    bool FComplete = false;
};
