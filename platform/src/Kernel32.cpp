#include "CallGate.h"
#include "Handles.h"
#include "SemaphoreTable.h"

using kxplatform::detail::HandleKind;
using kxplatform::detail::injectedFailure;
using kxplatform::detail::makeHandle;
using kxplatform::detail::SemaphoreTable;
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
    return makeHandle<HMODULE>(HandleKind::Module, 1);
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                               LPCSTR lpName)
{
    if (injectedFailure("CreateSemaphoreA")) {
        return nullptr;
    }
    return SemaphoreTable::instance().create(lInitialCount, lMaximumCount, lpName);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    if (injectedFailure("ReleaseSemaphore")) {
        return FALSE;
    }
    return SemaphoreTable::instance().release(hSemaphore, lReleaseCount, lpPreviousCount);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    if (injectedFailure("WaitForSingleObject")) {
        return WAIT_FAILED;
    }
    return SemaphoreTable::instance().wait(hHandle, dwMilliseconds);
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    if (injectedFailure("CloseHandle")) {
        return FALSE;
    }
    return SemaphoreTable::instance().close(hObject);
}

} // extern "C"
