#pragma once

// Fault injection and call counting for tests of code that runs on the platform stand-in.
//
// Contract:
// - Process-wide and thread-safe: a fault armed on one thread applies to calls on every
//   thread, and counters count calls from every thread.
// - Functions are named as in Win32/WGL ("RegisterClassExA", "wglMakeCurrent",
//   "wglCreateContextAttribsARB", "wglGetExtensionsStringARB", ...). Every function of
//   <windows.h> except GetLastError and SetLastError is counted and can be made to fail.
// - An injected failure behaves as the real failure would: the call returns its failure
//   value, sets the last-error code and has the side effects Win32 documents for a failure
//   (a failed wglMakeCurrent leaves the thread with no current context). Nothing else
//   happens: no object is created, changed or released.
// - A call is counted whether it succeeds, fails or is made to fail.

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace kxplatform {

// Lets the next `skip` calls of `function` through, then makes `count` calls fail with
// `error`; a negative count fails every call from then on. Replaces an earlier fault of
// the same function. Skipping and failing counts from the moment the fault is armed.
void failCall(std::string_view function, int skip, int count = 1, DWORD error = ERROR_NOT_ENOUGH_MEMORY);

// wglGetProcAddress returns null (ERROR_PROC_NOT_FOUND) for this name.
void hideProcAddress(std::string_view procName);

// The extension is left out of the text wglGetExtensionsStringARB returns (the function
// itself still works: this models a driver that does not offer it).
void hideExtension(std::string_view extension);

// Removes every fault, hidden name and hidden extension.
void resetFaults();

// Number of calls of `function` since the last reset of the counters.
long callCount(std::string_view function);
void resetCallCounts();

// Resets faults and counters on construction and faults again on destruction, so a test
// starts clean and leaves nothing armed behind it, also when it fails.
class FaultGuard {
public:
    FaultGuard();
    ~FaultGuard();
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;
};

// What exists right now, for tests that check cleanup.
struct LiveObjects {
    int windowClasses = 0;
    int windows = 0;
    int renderingContexts = 0;
    int semaphores = 0;  // open handles
    int mutexes = 0;     // open handles
};
LiveObjects liveObjects();

// Attribute list of the last successful wglCreateContextAttribsARB call in the process, up
// to and including its terminating 0; empty before the first one.
std::vector<int> lastContextAttribs();

} // namespace kxplatform

#pragma GCC visibility pop
