/*
 * Connects a Qt OpenGL widget to the renderer and to hooks set by its user. The GL callbacks first
 * bind the entry-point tables to the current context and set the render target, then initializeGL
 * and paintGL call their hooks. Input handlers turn Qt buttons, modifiers and logical positions
 * into the program's own types and target pixels, call the matching hook, and accept the event or
 * pass it to QOpenGLWidget.
 */
#include "render/qt/Unit_OGLscreenWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

#include "app/services/qt/Unit_KeyboardShortcutsQt.h"
#include "render/Unit_OpenGL.h"
#include "render/qt/Unit_GLContextBinding.h"
#include "render/qt/Unit_OpenGLExtBinding.h"

namespace {

// One binding serves all widgets because the GL table is global. A widget with another context
// makes it load again, which is why each GL callback calls Bind first.
constinit TGLContextBinding Binding([](TOpenGLResolver Resolve) { return GL.Load(Resolve); },
                                    [] { GL.Unload(); });

TShiftState ShiftStateOf(Qt::KeyboardModifiers M)
{
    TShiftState S;
    if (M & Qt::ShiftModifier)
        S.Include(ssShift);
    if (M & Qt::AltModifier)
        S.Include(ssAlt);
    if (M & Qt::ControlModifier)
        S.Include(ssCtrl);
    return S;
}

bool MouseButtonOf(Qt::MouseButton B, TMouseButton& Button)
{
    switch (B) {
    case Qt::LeftButton: Button = mbLeft; return true;
    case Qt::RightButton: Button = mbRight; return true;
    case Qt::MiddleButton: Button = mbMiddle; return true;
    // Other buttons leave Button untouched, and their events go on to the base class.
    default: return false;
    }
}

// A position far outside the widget (a drag that left the screen) stays in
// the 32-bit range.
int32_t ClampedPixel(double V)
{
    // Written as a negation so that NaN, for which every comparison is false, also ends here and
    // does not reach lround.
    if (!(V > -1.0e9))
        return -1000000000;
    if (V > 1.0e9)
        return 1000000000;
    return static_cast<int32_t>(std::lround(V));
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

// Affects only contexts and surfaces created afterwards, so it has to run before the first of
// them.
void InstallOGLscreenSurfaceFormat() { QSurfaceFormat::setDefaultFormat(OGLscreenSurfaceFormat()); }

bool BindOpenGLToCurrentContext() { return Binding.BindToCurrentContext(); }

TOGLscreenWidget::TOGLscreenWidget(QWidget* Parent) : QOpenGLWidget(Parent)
{
    // The format must be in place before Qt creates the widget's context, which has not happened
    // yet in the constructor.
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
    // Qt sizes are logical: 800 x 600 at a ratio of 1.5 is a target of 1200 x 900. The ratio can
    // change when the window moves to another screen, so paintGL asks again every time.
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
    // Takes the size as Qt passes it; paintGL sets the target again from the widget's size and
    // pixel ratio before anything is drawn there.
    SetRenderTarget(0, 0, W, H);
}

void TOGLscreenWidget::paintGL()
{
    Bind();
    UpdateRenderTarget();
    if (OnRender)
        OnRender(*this);
}

TWindowPoint TOGLscreenWidget::ToTargetPixels(const QPointF& P) const
{
    const qreal r = devicePixelRatioF();
    return TWindowPoint{ClampedPixel(P.x() * r), ClampedPixel(P.y() * r)};
}

QPoint TOGLscreenWidget::FromTargetPixels(int32_t X, int32_t Y) const
{
    // Both directions round, so a round trip can be off by one: at 1.5 a logical 100.4 becomes
    // 151, which comes back as 101.
    const qreal r = devicePixelRatioF();
    return QPoint(static_cast<int>(std::lround(X / r)), static_cast<int>(std::lround(Y / r)));
}

bool TOGLscreenWidget::PassMouseButton(QMouseEvent* Event, bool Press)
{
    TMouseButton Button = mbLeft;
    if (!MouseButtonOf(Event->button(), Button))
        return false;
    const TShiftState Shift = ShiftStateOf(Event->modifiers());
    const TWindowPoint P = ToTargetPixels(Event->position());
    // Stored before the hook is looked up, so the state is current inside the hook and also when
    // no hook is set.
    ShiftState = Shift;
    const auto& Hook = Press ? OnMouseDown : OnMouseUp;
    if (!Hook)
        return false;
    Hook(Button, Shift, P.X, P.Y);
    return true;
}

void TOGLscreenWidget::mousePressEvent(QMouseEvent* Event)
{
    if (PassMouseButton(Event, true))
        Event->accept();
    else
        QOpenGLWidget::mousePressEvent(Event);
}

void TOGLscreenWidget::mouseReleaseEvent(QMouseEvent* Event)
{
    if (PassMouseButton(Event, false))
        Event->accept();
    else
        QOpenGLWidget::mouseReleaseEvent(Event);
}

void TOGLscreenWidget::mouseMoveEvent(QMouseEvent* Event)
{
    const TShiftState Shift = ShiftStateOf(Event->modifiers());
    ShiftState = Shift;
    if (!OnMouseMove) {
        QOpenGLWidget::mouseMoveEvent(Event);
        return;
    }
    const TWindowPoint P = ToTargetPixels(Event->position());
    OnMouseMove(Shift, P.X, P.Y);
    Event->accept();
}

void TOGLscreenWidget::mouseDoubleClickEvent(QMouseEvent* Event)
{
    // The second press of the double click is a press as well; the double
    // click itself is the left button's.
    const bool Pressed = PassMouseButton(Event, true);
    // Runs after the press hook. A left double click thus gives down, up, down, double click, up;
    // with another button the double-click hook stays silent.
    if (OnDoubleClick && Event->button() == Qt::LeftButton) {
        const TWindowPoint P = ToTargetPixels(Event->position());
        OnDoubleClick(P.X, P.Y);
        Event->accept();
        return;
    }
    if (Pressed)
        Event->accept();
    else
        QOpenGLWidget::mouseDoubleClickEvent(Event);
}

void TOGLscreenWidget::wheelEvent(QWheelEvent* Event)
{
    const TShiftState Shift = ShiftStateOf(Event->modifiers());
    ShiftState = Shift;
    // With Alt held the X11 platform turns the wheel into a horizontal one;
    // the modules still read it as the wheel (Alt steps layers, say).
    int Delta = Event->angleDelta().y();
    // Only Alt makes the sideways movement count; without it a purely horizontal turn leaves Delta
    // at 0 and goes to the base class.
    if (Delta == 0 && (Event->modifiers() & Qt::AltModifier))
        Delta = Event->angleDelta().x();
    if (OnMouseWheel && Delta != 0) {
        const TWindowPoint P = ToTargetPixels(Event->position());
        // The hook's answer decides: false lets the event go on to the base class.
        if (OnMouseWheel(Shift, Delta, P.X, P.Y)) {
            Event->accept();
            return;
        }
    }
    QOpenGLWidget::wheelEvent(Event);
}

bool TOGLscreenWidget::PassKey(QKeyEvent* Event, bool Down)
{
    return PassOGLscreenKey(*Event, Down, ShiftStateOf(Event->modifiers()), Down ? OnKeyDown : OnKeyUp);
}

void TOGLscreenWidget::keyPressEvent(QKeyEvent* Event)
{
    if (PassKey(Event, true))
        Event->accept();
    else
        QOpenGLWidget::keyPressEvent(Event);
}

void TOGLscreenWidget::keyReleaseEvent(QKeyEvent* Event)
{
    if (PassKey(Event, false))
        Event->accept();
    else
        QOpenGLWidget::keyReleaseEvent(Event);
}

bool PassOGLscreenKey(const QKeyEvent& Event, bool Down, TShiftState Shift, const TOGLscreenKeyHook& Hook)
{
    // While a key is held, Qt may send releases between the repeated presses. Those are dropped,
    // so the hook sees repeated downs and one final up.
    if (!Hook || (!Down && Event.isAutoRepeat()))
        return false;
    int32_t Key = OGLscreenKeyCode(Event.key(), (Event.modifiers() & Qt::KeypadModifier) != 0);
    if (Key == 0)
        return false;
    const bool Used = Hook(Key, Shift);
    // Key was not 0 before the call, so 0 here means the hook cleared it, which counts as handled
    // just like a true result.
    return Used || Key == 0;
}

int32_t OGLscreenKeyCode(int QtKey, bool Keypad)
{
    // The shortcut table's answer wins; the switch is reached only when it gives 0. A key unknown
    // to both ends as 0, which PassOGLscreenKey leaves unhandled without calling the hook.
    if (const int32_t V = QtKeyToVirtualKey(QtKey); V != 0)
        return V;
    switch (QtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Plus: return Keypad ? 0x6B : 0xBB;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Minus: return Keypad ? 0x6D : 0xBD;
    default: return 0;
    }
}
