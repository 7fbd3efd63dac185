#pragma once
// The two WGL extension functions the contexts load at run time, and the tokens of
// WGL_ARB_create_context they pass. Declared here rather than taken from Khronos'
// <GL/wglext.h>: that header needs <GL/gl.h>'s types, which glbinding's headers rule out.

#include <windows.h>

namespace wgl {

using GetExtensionsStringARB = const char*(WINAPI*)(HDC hdc);
using CreateContextAttribsARB = HGLRC(WINAPI*)(HDC hDC, HGLRC hShareContext, const int* attribList);

inline constexpr int kContextMajorVersionARB = 0x2091;
inline constexpr int kContextMinorVersionARB = 0x2092;

} // namespace wgl
