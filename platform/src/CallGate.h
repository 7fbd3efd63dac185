#pragma once

// Every API function passes its Win32 name through here first: the call is counted and,
// if a fault is armed for it, the last-error code is set and true is returned, after which
// the function returns its failure value without doing anything else.

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace kxplatform::detail {

bool injectedFailure(std::string_view function);
bool procAddressHidden(std::string_view procName);
bool extensionHidden(std::string_view extension);

// Sets the calling thread's last-error code (the value GetLastError reports).
void setLastError(DWORD error);

// The calling thread's token: never handed out again, unlike std::thread::id, which a new
// thread may inherit from one that has ended.
std::uint64_t threadToken();

} // namespace kxplatform::detail
