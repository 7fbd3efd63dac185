#include "runtime/gl/ProcessGlLock.h"

#include "runtime/shell/HostInterface.h"

#include <string>

namespace {

[[noreturn]] void fail() { throw static_cast<PF_Err>(PF_Err_OUT_OF_MEMORY); }

// This plug-in's handle, opened at first use and closed when the plug-in is unloaded; the
// mutex itself lives while any plug-in of the process holds a handle. A failed open is
// tried again at the next use.
class LockHandle {
 public:
  LockHandle() : handle(CreateMutexA(nullptr, FALSE, processGlLockName())) {
    if (handle == nullptr) {
      fail();
    }
  }
  ~LockHandle() { CloseHandle(handle); }
  LockHandle(const LockHandle&) = delete;
  LockHandle& operator=(const LockHandle&) = delete;

  HANDLE get() const { return handle; }

 private:
  HANDLE handle;
};

HANDLE lockHandle() {
  static const LockHandle handle;
  return handle.get();
}

}  // namespace

const char* processGlLockName() {
  static const std::string name = "KX_OpenGL_Lock_" + std::to_string(GetCurrentProcessId());
  return name.c_str();
}

ScopedProcessGlLock::ScopedProcessGlLock() : mutex(lockHandle()) {
  // WAIT_ABANDONED hands the lock over as well: a thread that ended inside GL work left
  // only its own context's state behind.
  const DWORD result = WaitForSingleObject(mutex, INFINITE);
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    fail();
  }
}

ScopedProcessGlLock::~ScopedProcessGlLock() { ReleaseMutex(mutex); }
