/*
 * Gives each thread its own OpenGL context and puts the host's current pair back after plug-in
 * work. The root has to be made first, because getThreadContext passes it as the share partner.
 * destroyAllContexts stops the window thread last, since deleting a context still runs work there.
 */
#include "runtime/gl/ContextRegistry.h"

#include "runtime/gl/AEOpenGLContext.h"
#include "runtime/gl/WindowThread.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace {

AEOpenGLContext* rootContext = nullptr;
std::map<int32_t, AEOpenGLContext*> contextMap;
std::recursive_mutex contextMapMutex;
std::atomic<int32_t> nextThreadId{0};
thread_local int32_t threadContextId = -1;

// Per thread: the host renders from several threads, and each command saves and restores
// on the thread that runs it.
thread_local HGLRC savedHostContext = nullptr;
thread_local HDC savedHostDC = nullptr;

}  // namespace

void createRootContext() {
  if (rootContext != nullptr) {
    return;
  }
  rootContext = new AEOpenGLContext(nullptr);
}

AEOpenGLContext* getRootContext() { return rootContext; }

AEOpenGLContext* getThreadContext() {
  const std::lock_guard lock(contextMapMutex);
  if (threadContextId == -1) {
    threadContextId = nextThreadId++;
  }
  const auto found = contextMap.find(threadContextId);
  if (found != contextMap.end() && found->second != nullptr) {
    return found->second;
  }
  // The constructor runs before the map is touched, so a throw leaves no entry and the next call
  // tries again. The unique_ptr deletes the context should the map insertion throw.
  auto context = std::make_unique<AEOpenGLContext>(rootContext);
  contextMap[threadContextId] = context.get();
  return context.release();
}

int32_t getThreadContextId() { return threadContextId; }

void destroyAllContexts() {
  for (auto& [id, context] : contextMap) {
    delete context;
    context = nullptr;
  }
  contextMap.clear();
  delete rootContext;
  rootContext = nullptr;
  // Every window is gone; the next context starts the thread again.
  WindowThread::stop();
}

void saveHostContext() {
  savedHostContext = wglGetCurrentContext();
  savedHostDC = wglGetCurrentDC();
}

void restoreHostContext() {
  // An unchanged pair is left alone, since wglMakeCurrent would flush the context even then.
  if (wglGetCurrentContext() == savedHostContext && wglGetCurrentDC() == savedHostDC) {
    return;
  }
  wglMakeCurrent(savedHostDC, savedHostContext);
}
