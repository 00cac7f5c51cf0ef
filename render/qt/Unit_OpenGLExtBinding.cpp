#include "render/qt/Unit_OpenGLExtBinding.h"

#include <QOpenGLContext>

#include "render/Unit_OpenGLExt.h"

namespace {

QOpenGLContext* BoundContext = nullptr;
bool BoundComplete = false;

void* Resolve(const char* Name)
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    return c != nullptr ? reinterpret_cast<void*>(c->getProcAddress(Name)) : nullptr;
}

} // namespace

bool BindOpenGLExtToCurrentContext()
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    if (c == nullptr)
        return false;
    if (c == BoundContext)
        return BoundComplete;
    BoundComplete = GLExt.Load(&Resolve);
    BoundContext = c;
    QObject::connect(c, &QOpenGLContext::aboutToBeDestroyed, c, [c] {
        if (BoundContext == c) {
            BoundContext = nullptr;
            BoundComplete = false;
            GLExt.Unload();
        }
    });
    return BoundComplete;
}
