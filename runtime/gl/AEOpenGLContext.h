#pragma once
// One off-screen OpenGL context of the plug-in: a hidden 8x8 window that exists only to
// supply a device context with an OpenGL pixel format, and one WGL context on it.
//
// Contract:
// - The first context a plug-in makes (no share partner) is the legacy root; it also loads
//   wglGetExtensionsStringARB and wglCreateContextAttribsARB, which every further context
//   (OpenGL 3.3, sharing objects with its partner through wglShareLists) needs.
// - The constructor leaves the new context current on the calling thread, binds glbinding to
//   it and prints the version banner; every failure throws AESDK_OpenGL_Fault (code 1) after
//   releasing whatever the constructor had already made.
// - A context is used by one thread at a time. The destructor leaves the calling thread with
//   no current context, releases the device context, destroys the window and unregisters
//   its class. Windows are made and destroyed on the plug-in's window thread
//   (WindowThread.h), so a context can be destroyed from any thread, as global set-down
//   destroys the render threads'.
// - Class names are "AEOpenGL_Win_Class" + address + "_" + counter; should a class of that
//   name exist (left behind by an earlier load), the next counter value is taken.
// - Construction and destruction call WGL and glbinding: callers hold the process's GL
//   lock (ProcessGlLock.h).
// - Owned by the context registry (ContextRegistry.h), created with new, deleted through the
//   virtual destructor.

#include <windows.h>

#include <glbinding/gl/extension.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

namespace glbinding {
class FunctionCall;
}

class AESDK_OpenGL_Fault {
 public:
  explicit AESDK_OpenGL_Fault(int32_t code) : faultCode(code) {}
  int32_t code() const { return faultCode; }

 private:
  int32_t faultCode;
};

class AEOpenGLContext {
 public:
  // shareWith null: the legacy root; otherwise a 3.3 context sharing shareWith's objects.
  explicit AEOpenGLContext(const AEOpenGLContext* shareWith);
  virtual ~AEOpenGLContext();

  AEOpenGLContext(const AEOpenGLContext&) = delete;
  AEOpenGLContext& operator=(const AEOpenGLContext&) = delete;

  // Makes this context current on the calling thread, points glbinding at it and claims the
  // GL error report (claimGlErrorReport).
  void makeCurrent() const;

  HDC getDeviceContext() const { return deviceContext; }
  HGLRC getRenderContext() const { return glContext; }
  HWND getWindow() const { return window; }
  const std::string& getWindowClassName() const { return windowClassName; }
  const std::set<gl::GLextension>& getExtensions() const { return extensions; }

 private:
  void release() noexcept;

  HDC deviceContext = nullptr;
  HGLRC glContext = nullptr;
  HWND window = nullptr;
  std::string windowClassName;
  std::set<gl::GLextension> extensions;
};

// Registers the window class named "AEOpenGL_Win_Class" + windowClassName + "_" + counter
// (stored back into windowClassName) and creates the hidden window of that class.
HWND createHiddenWindow(std::string& windowClassName);

// Sets the pixel format on deviceContext and creates the context: legacy when shareWith is
// null (left current), otherwise 3.3 and joined to shareWith's objects.
HGLRC createRenderContext(HDC deviceContext, HGLRC shareWith);

// glbinding set-up for the current context (lazy function resolution), the GL error report
// where the plug-in has it, and the banner.
void initBinding(HGLRC glContext);

// After-callback of glbinding: prints "error: <name>" for any pending GL error.
void glErrorAfterCallback(const glbinding::FunctionCall& call);

// Whether contexts made from now on install glErrorAfterCallback (on by default; two
// plug-ins go without). Set by global set-up from the plug-in's descriptor.
void setGlErrorReport(bool enabled);
bool glErrorReportEnabled();

// glbinding's after-callback is one for the whole process while each plug-in has its own.
// A reporting plug-in claims it at each switch to one of its contexts when none is installed (the
// plug-in that installed it last may have released it at set-down); set-down and unload
// release it if it is this plug-in's, so it never points into unloaded code. Both under
// the GL lock.
void claimGlErrorReport();
void releaseGlErrorReport();

// Counter used in every window-class name; incremented after each use, never reset.
int32_t peekWindowClassCounter();
