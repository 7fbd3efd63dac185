#include "runtime/gl/AEOpenGLContext.h"

#include "runtime/gl/WindowThread.h"
#include "runtime/gl/WglExtensions.h"

#include <glbinding/Binding.h>
#include <glbinding/CallbackMask.h>
#include <glbinding/ContextHandle.h>
#include <glbinding/ContextInfo.h>
#include <glbinding/FunctionCall.h>
#include <glbinding/Meta.h>
#include <glbinding/Version.h>
#include <glbinding/callbacks.h>
#include <glbinding/gl/gl.h>

#include <cstdio>
#include <string_view>
#include <utility>

namespace {

constexpr int32_t kFaultCode = 1;
constexpr DWORD kHiddenWindowExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;  // 0x40100
constexpr int kHiddenWindowSize = 8;
constexpr int kClassNameAttempts = 1000;
constexpr int kContext33Attributes[] = {wgl::kContextMajorVersionARB, 3, wgl::kContextMinorVersionARB, 3, 0};

std::atomic<int32_t> windowClassCounter{0};
std::atomic<bool> glErrorReport{true};

wgl::GetExtensionsStringARB wglGetExtensionsStringARB = nullptr;
wgl::CreateContextAttribsARB wglCreateContextAttribsARB = nullptr;

[[noreturn]] void fault() { throw AESDK_OpenGL_Fault(kFaultCode); }

glbinding::ContextHandle bindingHandle(HGLRC context) {
  return reinterpret_cast<glbinding::ContextHandle>(context);
}

// A context that is deleted again unless construction gets as far as handing it out.
class PendingContext {
 public:
  explicit PendingContext(HGLRC context) : context_(context) {}
  ~PendingContext() {
    if (context_ == nullptr) {
      return;
    }
    if (wglGetCurrentContext() == context_) {
      wglMakeCurrent(nullptr, nullptr);
    }
    wglDeleteContext(context_);
  }
  PendingContext(const PendingContext&) = delete;
  PendingContext& operator=(const PendingContext&) = delete;

  HGLRC get() const { return context_; }
  HGLRC release() { return std::exchange(context_, nullptr); }

 private:
  HGLRC context_;
};

PIXELFORMATDESCRIPTOR contextPixelFormat() {
  PIXELFORMATDESCRIPTOR descriptor{};
  descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  descriptor.nVersion = 1;
  descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  descriptor.iPixelType = PFD_TYPE_RGBA;
  descriptor.cColorBits = 32;
  descriptor.cDepthBits = 8;
  descriptor.iLayerType = PFD_MAIN_PLANE;
  return descriptor;
}

template <typename Function>
Function loadProc(const char* name) {
  // Through void (*)(), which matches any function type, since PROC itself is INT_PTR (*)().
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

// Whole names only: "WGL_ARB_create_context_profile" does not stand for the extension itself.
bool hasExtension(const char* extensionText, std::string_view name) {
  if (extensionText == nullptr) {
    return false;
  }
  const std::string_view text(extensionText);
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const bool startsName = at == 0 || text[at - 1] == ' ';
    const bool endsName = at + name.size() == text.size() || text[at + name.size()] == ' ';
    if (startsName && endsName) {
      return true;
    }
  }
  return false;
}

HGLRC createRootRenderContext(HDC deviceContext) {
  PendingContext context(wglCreateContext(deviceContext));
  if (context.get() == nullptr || wglMakeCurrent(deviceContext, context.get()) == FALSE) {
    fault();
  }
  wglGetExtensionsStringARB = loadProc<wgl::GetExtensionsStringARB>("wglGetExtensionsStringARB");
  if (wglGetExtensionsStringARB == nullptr) {
    fault();
  }
  if (hasExtension(wglGetExtensionsStringARB(deviceContext), "WGL_ARB_create_context")) {
    wglCreateContextAttribsARB = loadProc<wgl::CreateContextAttribsARB>("wglCreateContextAttribsARB");
  }
  if (wglCreateContextAttribsARB == nullptr) {
    fault();
  }
  return context.release();
}

HGLRC createSharingRenderContext(HDC deviceContext, HGLRC shareWith) {
  if (wglCreateContextAttribsARB == nullptr) {
    fault();
  }
  // Sharing is joined afterwards through wglShareLists, not through the creation call, and
  // before the context is first made current: Wine's WGL refuses to share a context that has
  // ever been current, and a context never current cannot have made objects of its own.
  PendingContext context(wglCreateContextAttribsARB(deviceContext, nullptr, kContext33Attributes));
  if (context.get() == nullptr || wglShareLists(shareWith, context.get()) == FALSE ||
      wglMakeCurrent(deviceContext, context.get()) == FALSE) {
    fault();
  }
  return context.release();
}

// On the window thread: a window and its class go together (unregistering fails while a
// window of the class exists).
void destroyWindowAndClass(HWND window, const std::string& className) {
  if (DestroyWindow(window) != FALSE) {
    UnregisterClassA(className.c_str(), nullptr);
  }
}

using AfterCallbackTarget = void (*)(const glbinding::FunctionCall&);

bool afterCallbackIsOurs() {
  const glbinding::FunctionCallback installed = glbinding::afterCallback();
  const AfterCallbackTarget* target = installed.target<AfterCallbackTarget>();
  return target != nullptr && *target == &glErrorAfterCallback;
}

// Restores the after-callback to none when this plug-in is unloaded while glbinding, which
// outlives it, still holds the callback: calling or even destroying it then would run code
// that is gone.
// Global set-down removes it first, under the process's GL lock; this is for a host that
// unloads without set-down, and takes no lock because it runs while the module is unloaded.
struct ErrorReportUnhook {
  ~ErrorReportUnhook() { releaseGlErrorReport(); }
} errorReportUnhook;

}  // namespace

AEOpenGLContext::AEOpenGLContext(const AEOpenGLContext* shareWith) {
  try {
    windowClassName = std::to_string(reinterpret_cast<std::uintptr_t>(this));
    WindowThread::run([this] {
      window = createHiddenWindow(windowClassName);
      deviceContext = GetDC(window);
    });
    glContext = createRenderContext(deviceContext, shareWith != nullptr ? shareWith->glContext : nullptr);
    wglMakeCurrent(deviceContext, glContext);
    initBinding(glContext);
    extensions = glbinding::ContextInfo::extensions();
  } catch (...) {
    release();
    throw;
  }
}

AEOpenGLContext::~AEOpenGLContext() { release(); }

void AEOpenGLContext::release() noexcept {
  if (glContext != nullptr) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(glContext);
    glContext = nullptr;
  }
  if (deviceContext == nullptr && window == nullptr) {
    return;
  }
  try {
    WindowThread::run([this] {
      if (deviceContext != nullptr) {
        ReleaseDC(window, deviceContext);
      }
      if (window != nullptr) {
        destroyWindowAndClass(window, windowClassName);
      }
    });
  } catch (...) {
    // Without a window thread to run on, the window stays until the plug-in's is gone.
  }
  deviceContext = nullptr;
  window = nullptr;
}

void AEOpenGLContext::makeCurrent() const {
  wglMakeCurrent(deviceContext, glContext);
  glbinding::Binding::useContext(bindingHandle(glContext));
  claimGlErrorReport();
}

HWND createHiddenWindow(std::string& windowClassName) {
  const std::string address = windowClassName;
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(WNDCLASSEXA);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // A class of the same name can exist only if some module left it behind (the counter
  // starts again with each load and addresses recur): the next counter value is tried.
  for (int attempt = 0;; ++attempt) {
    const int32_t counter = windowClassCounter++;
    windowClassName = "AEOpenGL_Win_Class" + address + "_" + std::to_string(counter);
    windowClass.lpszClassName = windowClassName.c_str();
    if (RegisterClassExA(&windowClass) != 0) {
      break;
    }
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS || attempt == kClassNameAttempts) {
      fault();
    }
  }
  HWND window = CreateWindowExA(kHiddenWindowExStyle, windowClassName.c_str(), "OpenGL-using FBOs in AE", 0, 0, 0,
                                kHiddenWindowSize, kHiddenWindowSize, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) {
    UnregisterClassA(windowClassName.c_str(), nullptr);
    fault();
  }
  return window;
}

HGLRC createRenderContext(HDC deviceContext, HGLRC shareWith) {
  const PIXELFORMATDESCRIPTOR descriptor = contextPixelFormat();
  const int format = ChoosePixelFormat(deviceContext, &descriptor);
  if (format == 0 || SetPixelFormat(deviceContext, format, &descriptor) == FALSE) {
    fault();
  }
  return shareWith == nullptr ? createRootRenderContext(deviceContext)
                              : createSharingRenderContext(deviceContext, shareWith);
}

void initBinding(HGLRC glContext) {
  glbinding::Binding::initialize(bindingHandle(glContext), true, false);
  if (glErrorReport) {
    glbinding::setCallbackMaskExcept(glbinding::CallbackMask::After, {"glGetError"});
    glbinding::setAfterCallback(glErrorAfterCallback);
  }
  const glbinding::Version version = glbinding::ContextInfo::version();
  std::printf("\n");
  std::printf("OpenGL Version:  %d.%d\n", version.majorVersion(), version.minorVersion());
  std::printf("OpenGL Vendor:   %s\n", glbinding::ContextInfo::vendor().c_str());
  std::printf("OpenGL Renderer: %s\n", glbinding::ContextInfo::renderer().c_str());
  std::printf("OpenGL Revision: %d (gl.xml)\n", glbinding::Meta::glRevision());
  std::printf("\n");
  std::fflush(stdout);
}

void glErrorAfterCallback(const glbinding::FunctionCall&) {
  const gl::GLenum error = gl::glGetError();
  if (error != gl::GL_NO_ERROR) {
    std::printf("error: %s\n", glbinding::Meta::getString(error).c_str());
    std::fflush(stdout);
  }
}

void setGlErrorReport(bool enabled) { glErrorReport = enabled; }

void claimGlErrorReport() {
  // Any callback already there reports (another plug-in's, which is still loaded: unloads
  // release theirs first) or was put there by the host, and is left alone.
  if (glErrorReport && !glbinding::afterCallback()) {
    glbinding::setAfterCallback(glErrorAfterCallback);
  }
}

void releaseGlErrorReport() {
  if (afterCallbackIsOurs()) {
    glbinding::setAfterCallback(nullptr);
  }
}

bool glErrorReportEnabled() { return glErrorReport; }

int32_t peekWindowClassCounter() { return windowClassCounter; }
