#pragma once
// The plug-in's OpenGL contexts and the host's own context around them.
//
// Contract:
// - One root context (global set-up to global set-down) and one context per host thread that
//   renders, found by a thread-local id drawn in order 0, 1, 2... from an atomic counter. Ids
//   are never reused or reset within a load; a thread keeps its id across set-down and set-up
//   and gets a new context under it.
// - getThreadContext may be called from several render threads at once: a recursive mutex
//   serialises look-up and creation and is released on every exit. A thread's first call
//   builds a context, which sets glbinding up for it: that must not overlap GL calls of other
//   threads (glbinding grows shared tables), so callers hold the process's GL lock
//   (ProcessGlLock.h).
// - createRootContext, destroyAllContexts and the root's use in set-down take no lock: they
//   run within global set-up and set-down, while no render is in flight.
// - The registry owns every context it hands out; destroyAllContexts deletes them all.
// - The saved host pair is per thread: saveHostContext and restoreHostContext of one command
//   pair up on the thread that runs it, whatever other threads do meanwhile. ScopedHostContext
//   does both, so the host's context is current again on every exit, also by exception.

#include <windows.h>

#include <cstdint>

class AEOpenGLContext;

// Creates the legacy root, left current on the calling thread. A root that already exists
// is kept (a second global set-up without set-down). Throws AESDK_OpenGL_Fault.
void createRootContext();

// The root context; null before global set-up and after global set-down.
AEOpenGLContext* getRootContext();

// The calling thread's own context, created on first use (3.3, sharing with the root; made
// like a root when there is none). The caller makes it current. Throws AESDK_OpenGL_Fault.
AEOpenGLContext* getThreadContext();

// The calling thread's id in the registry; -1 until its first getThreadContext.
int32_t getThreadContextId();

// Deletes every per-thread context in ascending id order, then the root, then ends the
// window thread that made their windows.
void destroyAllContexts();

// Remembers the calling thread's current context and device context (either may be null).
void saveHostContext();

// Makes the remembered pair current again unless it already is; failure is ignored.
void restoreHostContext();

class ScopedHostContext {
 public:
  ScopedHostContext() { saveHostContext(); }
  ~ScopedHostContext() { restoreHostContext(); }
  ScopedHostContext(const ScopedHostContext&) = delete;
  ScopedHostContext& operator=(const ScopedHostContext&) = delete;
};
