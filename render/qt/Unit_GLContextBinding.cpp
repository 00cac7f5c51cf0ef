/*
 * Reloads the table through the current context's getProcAddress when that context differs from
 * the bound one, and otherwise answers the stored result.
 */
#include "render/qt/Unit_GLContextBinding.h"

#include <QOpenGLContext>

namespace {

void* ResolveFromCurrentContext(const char* Name)
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    return c != nullptr ? reinterpret_cast<void*>(c->getProcAddress(Name)) : nullptr;
}

} // namespace

bool TGLContextBinding::BindToCurrentContext()
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    if (c == nullptr)
        return false;
    if (c == FContext)
        return FComplete;
    FComplete = FLoad(&ResolveFromCurrentContext);
    FContext = c;
    QObject::connect(c, &QOpenGLContext::aboutToBeDestroyed, c, [this, c] {
        // An earlier context may end after another was bound; its end must not empty the newer
        // table.
        if (FContext == c) {
            FContext = nullptr;
            FComplete = false;
            FUnload();
        }
    });
    return FComplete;
}
