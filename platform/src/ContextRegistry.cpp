/*
 * Keeps a table of rendering contexts, each backed by an EGL context, and tracks which thread has
 * which one current. Creation checks the request, builds an EGL attribute list and stores the
 * entry under a fresh id, which the returned handle carries. Later calls look that handle up again
 * under the one mutex and report a refusal through the thread's last-error code. An entry's owner
 * and the owning thread's ThreadCurrent record the same fact from two sides, so they must change
 * together. A DC needs its pixel format set before a context can be created on it.
 */
#include "ContextRegistry.h"

#include "CallGate.h"
#include "Handles.h"
#include "WindowRegistry.h"

#include <GL/wglext.h>

namespace kxplatform::detail {
namespace {

// Accepts only version numbers that OpenGL has released: 3.3 passes, while 3.4, 1.6 and 5.0 are
// refused before EGL sees them.
bool validVersion(int major, int minor)
{
    switch (major) {
    case 1:
        return minor >= 0 && minor <= 5;
    case 2:
        return minor >= 0 && minor <= 1;
    case 3:
        return minor >= 0 && minor <= 3;
    case 4:
        return minor >= 0 && minor <= 6;
    default:
        return false;
    }
}

bool makeEglCurrent(EGLContext context)
{
    // Binding comes first because eglMakeCurrent with EGL_NO_CONTEXT releases the context of
    // whichever API is bound on this thread. Passing no surfaces relies on
    // EGL_KHR_surfaceless_context, which EglDisplay requires before it reports ready.
    EglDisplay::bindOpenglApi();
    return eglMakeCurrent(EglDisplay::instance().display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

EGLContext createEglContext(EGLContext shareWith, const std::vector<EGLint>& attributes)
{
    const EglDisplay& display = EglDisplay::instance();
    // eglCreateContext works for the API bound on the calling thread, and a thread that has bound
    // nothing starts with OpenGL ES.
    EglDisplay::bindOpenglApi();
    return eglCreateContext(display.display(), display.config(), shareWith, attributes.data());
}

} // namespace

ContextRegistry& ContextRegistry::instance()
{
    // Never destroyed: threads still running at exit release their contexts through it.
    static auto* registry = new ContextRegistry;
    return *registry;
}

ContextRegistry::ThreadCurrent& ContextRegistry::threadCurrent()
{
    // Built on a thread's first use; its destructor gives the context back at thread end, so that
    // another thread can take it.
    thread_local ThreadCurrent current;
    return current;
}

ContextRegistry::ThreadCurrent::~ThreadCurrent()
{
    ContextRegistry& registry = instance();
    // The owner is cleared under the lock because another thread may be testing it in makeCurrent
    // or destroy at that moment.
    const std::lock_guard lock(registry.mutex_);
    registry.releaseCurrentLocked(*this);
    eglReleaseThread();
}

// Needs mutex_ held by the caller. The pointer survives the insertion and removal of other
// entries, since std::map does not move its nodes, but not the erasure of its own. A null handle,
// one of another kind or one already destroyed gives nullptr.
ContextRegistry::Context* ContextRegistry::find(HGLRC context)
{
    const auto id = handleId(context, HandleKind::RenderingContext);
    if (!id) {
        return nullptr;
    }
    const auto it = contexts_.find(*id);
    return it == contexts_.end() ? nullptr : &it->second;
}

// Tells apart a DC without a pixel format entry (no value), a DC whose format is still unset (0)
// and an EGL display that failed to start, each with its own error code.
int ContextRegistry::usablePixelFormat(HDC dc)
{
    const auto format = WindowRegistry::instance().pixelFormat(dc);
    if (!format) {
        setLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (*format == 0) {
        setLastError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    if (!EglDisplay::instance().ready()) {
        setLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    return *format;
}

// Needs mutex_ held. The first context gets id 1 and so the handle 0x30000000001: kind 3 above bit
// 40, the id below. Ids start at 1, which leaves 0 free to mean "nothing current" in
// ThreadCurrent.
HGLRC ContextRegistry::add(Context context)
{
    const std::uint64_t id = nextId_++;
    contexts_.emplace(id, std::move(context));
    return makeHandle<HGLRC>(HandleKind::RenderingContext, id);
}

HGLRC ContextRegistry::createLegacy(HDC dc)
{
    const int format = usablePixelFormat(dc);
    if (format == 0) {
        return nullptr;
    }
    Context context;
    context.pixelFormat = format;
    // Only the compatibility profile is requested, no version. EGL_NONE is stored with the list,
    // so shareLists can hand it to EGL again as it is.
    context.eglAttributes = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};

    const std::lock_guard lock(mutex_);
    context.egl = createEglContext(EGL_NO_CONTEXT, context.eglAttributes);
    if (context.egl == EGL_NO_CONTEXT) {
        setLastError(ERROR_INVALID_OPERATION);
        return nullptr;
    }
    // A legacy context starts alone in a new share group; the number is taken only once EGL has
    // succeeded.
    context.shareGroup = nextShareGroup_++;
    return add(std::move(context));
}

HGLRC ContextRegistry::createWithAttributes(HDC dc, HGLRC shareWith, const int* attributes)
{
    // Values for attributes the caller leaves out. A null list gives the same result as an empty
    // one: version 1.0, no flags.
    int major = 1;
    int minor = 0;
    int flags = 0;
    int profile = WGL_CONTEXT_CORE_PROFILE_BIT_ARB;
    std::vector<int> given;
    // Walks name and value pairs until a name of 0. A list of major 3, minor 3, then 0 takes two
    // rounds and leaves the same five numbers in given. If a name is repeated the last value wins,
    // though given keeps both pairs.
    for (const int* attribute = attributes; attribute != nullptr && *attribute != 0; attribute += 2) {
        const int value = attribute[1];
        given.insert(given.end(), {attribute[0], value});
        switch (attribute[0]) {
        case WGL_CONTEXT_MAJOR_VERSION_ARB:
            major = value;
            break;
        case WGL_CONTEXT_MINOR_VERSION_ARB:
            minor = value;
            break;
        case WGL_CONTEXT_FLAGS_ARB:
            flags = value;
            break;
        case WGL_CONTEXT_PROFILE_MASK_ARB:
            profile = value;
            break;
        case WGL_CONTEXT_LAYER_PLANE_ARB:
            if (value != 0) {
                setLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            break;
        default:
            setLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    given.push_back(0);

    constexpr int kKnownFlags = WGL_CONTEXT_DEBUG_BIT_ARB | WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB;
    const bool forwardCompatible = (flags & WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB) != 0;
    // An unknown flag bit, or forward compatibility below version 3, is reported as a version
    // error just like an unreleased version.
    if (!validVersion(major, minor) || (flags & ~kKnownFlags) != 0 || (forwardCompatible && major < 3)) {
        setLastError(ERROR_INVALID_VERSION_ARB);
        return nullptr;
    }
    // Profiles apply from 3.2 on. For 3.1 and below the mask is neither checked nor passed to EGL,
    // so the core default has no effect there.
    const bool profiled = major > 3 || (major == 3 && minor >= 2);
    if (profiled && profile != WGL_CONTEXT_CORE_PROFILE_BIT_ARB && profile != WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB) {
        setLastError(ERROR_INVALID_PROFILE_ARB);
        return nullptr;
    }
    const int format = usablePixelFormat(dc);
    if (format == 0) {
        return nullptr;
    }

    Context context;
    context.pixelFormat = format;
    context.eglAttributes = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor};
    if (profiled) {
        context.eglAttributes.insert(context.eglAttributes.end(),
                                     {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      profile == WGL_CONTEXT_CORE_PROFILE_BIT_ARB
                                          ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                          : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT});
    }
    if (flags != 0) {
        // WGL and EGL_KHR_create_context give the debug and forward-compatible bits the same values.
        context.eglAttributes.insert(context.eglAttributes.end(), {EGL_CONTEXT_FLAGS_KHR, flags});
    }
    context.eglAttributes.push_back(EGL_NONE);

    // Held from the partner's lookup to the insertion, so no other thread can destroy the partner
    // while EGL is sharing with it.
    const std::lock_guard lock(mutex_);
    const Context* partner = nullptr;
    if (shareWith != nullptr) {
        partner = find(shareWith);
        if (partner == nullptr) {
            setLastError(ERROR_INVALID_OPERATION);
            return nullptr;
        }
    }
    context.egl = createEglContext(partner != nullptr ? partner->egl : EGL_NO_CONTEXT, context.eglAttributes);
    if (context.egl == EGL_NO_CONTEXT) {
        // EGL's own error is not consulted: the profile is blamed if a compatibility profile was
        // requested for 3.2 or later, the version otherwise.
        setLastError(profile == WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB && profiled ? ERROR_INVALID_PROFILE_ARB
                                                                                       : ERROR_INVALID_VERSION_ARB);
        return nullptr;
    }
    context.shareGroup = partner != nullptr ? partner->shareGroup : nextShareGroup_++;
    // Recorded only on success, so after a refused call lastAttributes still returns the list of
    // the last one that worked.
    lastAttributes_ = std::move(given);
    return add(std::move(context));
}

// Needs mutex_ held, and current must be the calling thread's own, because EGL releases only what
// is current on the thread that calls it. Calling it with nothing current does nothing.
void ContextRegistry::releaseCurrentLocked(ThreadCurrent& current)
{
    if (current.context == 0) {
        return;
    }
    const auto it = contexts_.find(current.context);
    if (it != contexts_.end()) {
        it->second.owner.reset();
    }
    makeEglCurrent(EGL_NO_CONTEXT);
    current.context = 0;
    current.dc = nullptr;
}

BOOL ContextRegistry::destroy(HGLRC handle)
{
    const std::lock_guard lock(mutex_);
    Context* context = find(handle);
    if (context == nullptr) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Erasing a context that is current elsewhere would leave that thread's ThreadCurrent naming
    // an entry that no longer exists.
    if (context->owner && *context->owner != std::this_thread::get_id()) {
        setLastError(ERROR_BUSY);
        return FALSE;
    }
    // An owner that passed the check above is this thread, so its own current context is the one
    // to release before EGL destroys it.
    if (context->owner) {
        releaseCurrentLocked(threadCurrent());
    }
    eglDestroyContext(EglDisplay::instance().display(), context->egl);
    contexts_.erase(*handleId(handle, HandleKind::RenderingContext));
    return TRUE;
}

BOOL ContextRegistry::makeCurrent(HDC dc, HGLRC handle)
{
    const std::lock_guard lock(mutex_);
    if (handle == nullptr) {
        releaseCurrentLocked(threadCurrent());
        return TRUE;
    }
    // Win32: whatever the error, the thread's current context is released first.
    const auto fail = [this](DWORD error) {
        // The lambda runs with mutex_ already held; failMakeCurrent would lock the non-recursive
        // mutex a second time.
        releaseCurrentLocked(threadCurrent());
        setLastError(error);
        return FALSE;
    };
    Context* context = find(handle);
    if (context == nullptr) {
        return fail(ERROR_INVALID_HANDLE);
    }
    const auto format = WindowRegistry::instance().pixelFormat(dc);
    if (!format) {
        return fail(ERROR_INVALID_HANDLE);
    }
    // A stored context never has format 0, so a DC whose format was never set is refused here too.
    if (*format != context->pixelFormat) {
        return fail(ERROR_INVALID_PIXEL_FORMAT);
    }
    const auto self = std::this_thread::get_id();
    if (context->owner && *context->owner != self) {
        return fail(ERROR_BUSY);
    }
    ThreadCurrent& current = threadCurrent();
    const std::uint64_t id = *handleId(handle, HandleKind::RenderingContext);
    // If the context is already current on this thread, EGL is left alone and only the DC changes.
    if (current.context != id) {
        if (!makeEglCurrent(context->egl)) {
            return fail(ERROR_INVALID_OPERATION);
        }
        // Ownership moves only after EGL has accepted the switch. With nothing current before, the
        // id is 0, which no entry has, so the lookup finds nothing to reset.
        const auto previous = contexts_.find(current.context);
        if (previous != contexts_.end()) {
            previous->second.owner.reset();
        }
        context->owner = self;
        // Stays true after the context is released, which is what shareLists relies on.
        context->beenCurrent = true;
        current.context = id;
    }
    current.dc = dc;
    return TRUE;
}

void ContextRegistry::failMakeCurrent()
{
    const std::lock_guard lock(mutex_);
    releaseCurrentLocked(threadCurrent());
}

HGLRC ContextRegistry::currentContext()
{
    // No lock is needed, since only the calling thread touches its own ThreadCurrent.
    const ThreadCurrent& current = threadCurrent();
    return current.context == 0 ? nullptr : makeHandle<HGLRC>(HandleKind::RenderingContext, current.context);
}

HDC ContextRegistry::currentDC()
{
    return threadCurrent().dc;
}

// Moves the target into the source's share group. With A in group 1 and B alone in group 2,
// shareLists(A, B) puts B in group 1, and a repeat returns TRUE at once. A later shareLists(C, B),
// with C in group 3, is refused because A is still in B's group.
BOOL ContextRegistry::shareLists(HGLRC sourceHandle, HGLRC targetHandle)
{
    const std::lock_guard lock(mutex_);
    const Context* source = find(sourceHandle);
    Context* target = find(targetHandle);
    if (source == nullptr || target == nullptr) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (source->shareGroup == target->shareGroup) {
        return TRUE;
    }
    for (const auto& [id, other] : contexts_) {
        if (&other != target && other.shareGroup == target->shareGroup) {
            // The target already shares with others; two share groups cannot be merged.
            setLastError(ERROR_INVALID_OPERATION);
            return FALSE;
        }
    }
    if (target->owner && *target->owner != std::this_thread::get_id()) {
        setLastError(ERROR_BUSY);
        return FALSE;
    }
    // As Wine's WGL: a context that has ever been current may have objects of its own, which
    // sharing would lose, so it is refused (Windows only asks that it has made none).
    if (target->beenCurrent) {
        setLastError(ERROR_INVALID_OPERATION);
        return FALSE;
    }
    // EGL fixes sharing at creation: the target's context is made anew inside the source's group.
    const EGLContext replacement = createEglContext(source->egl, target->eglAttributes);
    if (replacement == EGL_NO_CONTEXT) {
        setLastError(ERROR_INVALID_OPERATION);
        return FALSE;
    }
    // The old EGL context goes only once its replacement exists, so a failure leaves the target as
    // it was. The entry keeps its id, and the caller's handle stays valid.
    eglDestroyContext(EglDisplay::instance().display(), target->egl);
    target->egl = replacement;
    target->shareGroup = source->shareGroup;
    return TRUE;
}

int ContextRegistry::count()
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(contexts_.size());
}

std::vector<int> ContextRegistry::lastAttributes()
{
    const std::lock_guard lock(mutex_);
    return lastAttributes_;
}

} // namespace kxplatform::detail
