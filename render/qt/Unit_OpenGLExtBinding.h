#pragma once
// Binds the shader and texture entry points (render/Unit_OpenGLExt.h) to the
// context current on this thread, as BindOpenGLToCurrentContext does for
// the main table; false without a current context or when one is missing.
bool BindOpenGLExtToCurrentContext();
