#pragma once
// Binds one entry-point table (the fixed-function one of render/Unit_OpenGL.h
// or the shader and texture one of render/Unit_OpenGLExt.h) to the context
// current on this thread, once per context: the same context answers the
// result of its binding, another context binds again. When the bound context
// announces its end (aboutToBeDestroyed) the table is unloaded, so no call
// goes to a context that is gone and the next one binds afresh.

#include "render/Unit_OpenGL.h"

class QOpenGLContext;

class TGLContextBinding {
public:
    using TLoadFunc = bool (*)(TOpenGLResolver Resolve);
    using TUnloadFunc = void (*)();

    // Load fills the table from the resolver and answers whether every entry
    // point was found; Unload empties it.
    constexpr TGLContextBinding(TLoadFunc Load, TUnloadFunc Unload) : FLoad(Load), FUnload(Unload) {}
    TGLContextBinding(const TGLContextBinding&) = delete;
    TGLContextBinding& operator=(const TGLContextBinding&) = delete;

    // False without a current context or when an entry point is missing.
    bool BindToCurrentContext();

private:
    TLoadFunc FLoad;
    TUnloadFunc FUnload;
    QOpenGLContext* FContext = nullptr;
    bool FComplete = false;
};
