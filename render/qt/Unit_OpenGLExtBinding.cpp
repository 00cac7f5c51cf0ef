/*
 * Ties the GLExt table to the current GL context through one shared Binding object holding load
 * and unload callbacks.
 */
#include "render/qt/Unit_OpenGLExtBinding.h"

#include "render/Unit_OpenGLExt.h"
#include "render/qt/Unit_GLContextBinding.h"

namespace {

constinit TGLContextBinding Binding([](TOpenGLResolver Resolve) { return GLExt.Load(Resolve); },
                                    [] { GLExt.Unload(); });

} // namespace

bool BindOpenGLExtToCurrentContext() { return Binding.BindToCurrentContext(); }
