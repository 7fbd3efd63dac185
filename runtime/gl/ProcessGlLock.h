#pragma once
// One lock for the OpenGL work of every KX plug-in in the process.
//
// Contract:
// - The plug-ins are separate modules with nothing of their own in common, so the lock is
//   a named Win32 mutex, opened by each plug-in under one name that includes the process
//   id: every plug-in of this process shares it, no other process sees it.
// - Taken around everything that calls OpenGL, WGL context creation or glbinding: a
//   frame from before the thread's context is fetched (its first creation initialises
//   glbinding, whose tables every other thread reads) to the read-back, and the GL work
//   of global set-up and set-down. The driver itself is not safe with several threads
//   rendering in separate contexts at once, and glbinding's tables and after-callback
//   are shared by all plug-ins.
// - Recursive for the owning thread (a Win32 mutex is), so a host may serve a host
//   callback made inside a frame by rendering through another KX plug-in on the same
//   thread. A lock whose owner ended without releasing it is taken over.
// - Never held while waiting for another thread that may want it.
// - A failure to open or take the lock throws PF_Err_OUT_OF_MEMORY (4).

#include <windows.h>

class ScopedProcessGlLock {
 public:
  ScopedProcessGlLock();
  ~ScopedProcessGlLock();
  ScopedProcessGlLock(const ScopedProcessGlLock&) = delete;
  ScopedProcessGlLock& operator=(const ScopedProcessGlLock&) = delete;

 private:
  HANDLE mutex;
};

// The lock's name in this process: "KX_OpenGL_Lock_" and the decimal process id.
const char* processGlLockName();
