/*
 * Exports the KERNEL32 calls for the process's own module handle and id and for semaphores and
 * mutexes. Each function first asks injectedFailure under its own name; all but
 * GetCurrentProcessId return their failure value on a yes, before any kernel object is touched.
 * The semaphore, mutex, wait and close calls then hand over to the one KernelObjects instance,
 * which does the work and reports errors through the last error.
 */
#include "CallGate.h"
#include "Handles.h"
#include "KernelObjects.h"

#include <unistd.h>

using kxplatform::detail::HandleKind;
using kxplatform::detail::injectedFailure;
using kxplatform::detail::makeHandle;
using kxplatform::detail::KernelObjects;
using kxplatform::detail::setLastError;

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    if (injectedFailure("GetModuleHandleA")) {
        return nullptr;
    }
    // Only the process's own module is known; shared objects are not modules here.
    if (lpModuleName != nullptr) {
        setLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The id is the constant 1, so repeated calls name the same module.
    return makeHandle<HMODULE>(HandleKind::Module, 1);
}

// The security attributes are ignored. The counts are checked further on, in
// KernelObjects::createSemaphore.
HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                               LPCSTR lpName)
{
    if (injectedFailure("CreateSemaphoreA")) {
        return nullptr;
    }
    return KernelObjects::instance().createSemaphore(lInitialCount, lMaximumCount, lpName);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName)
{
    if (injectedFailure("CreateMutexA")) {
        return nullptr;
    }
    return KernelObjects::instance().createMutex(bInitialOwner, lpName);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex)
{
    if (injectedFailure("ReleaseMutex")) {
        return FALSE;
    }
    return KernelObjects::instance().releaseMutex(hMutex);
}

DWORD WINAPI GetCurrentProcessId()
{
    injectedFailure("GetCurrentProcessId");  // counted; it cannot fail
    return static_cast<DWORD>(getpid());
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    if (injectedFailure("ReleaseSemaphore")) {
        return FALSE;
    }
    return KernelObjects::instance().releaseSemaphore(hSemaphore, lReleaseCount, lpPreviousCount);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    if (injectedFailure("WaitForSingleObject")) {
        // Zero would not do as a failure value here: WAIT_OBJECT_0 is 0 and means success.
        return WAIT_FAILED;
    }
    return KernelObjects::instance().wait(hHandle, dwMilliseconds);
}

// Takes semaphore and mutex handles alike, because both live in one table.
BOOL WINAPI CloseHandle(HANDLE hObject)
{
    if (injectedFailure("CloseHandle")) {
        return FALSE;
    }
    return KernelObjects::instance().close(hObject);
}

} // extern "C"
