/*
 * Implements the GDI calls for stock objects and pixel formats. Each first asks injectedFailure
 * whether to fail, then checks its arguments and passes the work to WindowRegistry, which holds
 * the format of each DC, or to the pixel format functions. Failures return 0, null or FALSE, in
 * most cases with a last-error code.
 */
#include "CallGate.h"
#include "Handles.h"
#include "PixelFormats.h"
#include "WindowRegistry.h"

#include <algorithm>
#include <cstring>

using kxplatform::detail::HandleKind;
using kxplatform::detail::injectedFailure;
using kxplatform::detail::makeHandle;
using kxplatform::detail::setLastError;
using kxplatform::detail::WindowRegistry;

namespace {

constexpr int kLastStockObject = 19;
constexpr int kUnusedStockObject = 9;

} // namespace

extern "C" {

HGDIOBJ WINAPI GetStockObject(int i)
{
    if (injectedFailure("GetStockObject")) {
        return nullptr;
    }
    if (i < 0 || i > kLastStockObject || i == kUnusedStockObject) {
        return nullptr;
    }
    // Id 0 marks an invalid handle, so stock object i gets id i + 1.
    return makeHandle<HGDIOBJ>(HandleKind::StockObject, static_cast<std::uint64_t>(i) + 1);
}

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd)
{
    if (injectedFailure("ChoosePixelFormat")) {
        return 0;
    }
    // Only the presence of a value matters here: a DC whose format is still unset yields 0, which
    // is a value, and passes.
    if (!WindowRegistry::instance().pixelFormat(hdc)) {
        setLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (ppfd == nullptr || ppfd->nSize != sizeof(PIXELFORMATDESCRIPTOR) || ppfd->nVersion != 1) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int format = kxplatform::detail::choosePixelFormat(*ppfd);
    if (format == 0) {
        setLastError(ERROR_INVALID_PIXEL_FORMAT);
    }
    return format;
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd)
{
    if (injectedFailure("SetPixelFormat")) {
        return FALSE;
    }
    // The descriptor is not used; the format number alone decides, and WindowRegistry's result is
    // returned as it is.
    return WindowRegistry::instance().setPixelFormat(hdc, format);
}

int WINAPI GetPixelFormat(HDC hdc)
{
    if (injectedFailure("GetPixelFormat")) {
        return 0;
    }
    const auto format = WindowRegistry::instance().pixelFormat(hdc);
    if (!format) {
        setLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A known DC without a format also returns 0, so only the last-error code tells it from an
    // invalid handle.
    if (*format == 0) {
        setLastError(ERROR_INVALID_PIXEL_FORMAT);
    }
    return *format;
}

int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes, LPPIXELFORMATDESCRIPTOR ppfd)
{
    if (injectedFailure("DescribePixelFormat")) {
        return 0;
    }
    if (!WindowRegistry::instance().pixelFormat(hdc)) {
        setLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const int count = kxplatform::detail::pixelFormatCount();
    // A null descriptor asks just for the number of formats, so the index is not checked.
    if (ppfd == nullptr) {
        return count;
    }
    if (iPixelFormat < 1 || iPixelFormat > count) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const PIXELFORMATDESCRIPTOR descriptor = kxplatform::detail::describePixelFormat(iPixelFormat);
    // Copies no more than the caller's buffer holds: nBytes of 10 writes the first 10 bytes, and a
    // larger value stops at the descriptor's size. The return value is the number of formats, not
    // of bytes.
    std::memcpy(ppfd, &descriptor, std::min<std::size_t>(nBytes, sizeof descriptor));
    return count;
}

} // extern "C"
