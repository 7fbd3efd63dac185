/*
 * Keeps window classes and windows in maps guarded by one mutex. Public methods take the lock; the
 * helpers findClassKey, findWindow, findWindowOfDC and destroyTree expect it to be held, as
 * locking again would deadlock. A window stores its class key and the class counts its windows, so
 * a class in use cannot be removed. Device contexts have no record of their own: their handle
 * carries the window's id. Creating a window also arms a per-thread watcher that destroys the
 * thread's windows when it ends.
 */
#include "WindowRegistry.h"

#include "CallGate.h"
#include "Handles.h"
#include "PixelFormats.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kxplatform::detail {
namespace {

constexpr ATOM kFirstClassAtom = 0xC000;
// Counts the terminator, so the longest accepted name has 255 characters.
constexpr std::size_t kMaxClassNameLength = 256;

// Win32 passes an atom as a pointer whose value fits in 16 bits. Null also passes this test, so
// findClassKey deals with null first.
bool isAtom(LPCSTR nameOrAtom)
{
    return reinterpret_cast<std::uintptr_t>(nameOrAtom) <= 0xFFFF;
}

// Class names compare without regard to ASCII case, as Win32's do.
std::string classKey(std::string_view name)
{
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return key;
}

// As in Win32, a thread's windows end with it; their classes stay registered.
struct ThreadWindows {
    ~ThreadWindows() { WindowRegistry::instance().destroyThreadWindows(threadToken()); }
};

// The first call in a thread constructs the watcher, and later calls do nothing. It has to run on
// the thread that creates the window, since the destructor acts for the thread it runs on.
void watchThreadWindows()
{
    thread_local ThreadWindows watch;
    (void)watch;
}

} // namespace

WindowRegistry& WindowRegistry::instance()
{
    static auto* registry = new WindowRegistry;
    return *registry;
}

// Accepts a class name or an atom and returns the lower-case key of the map. Atoms need a walk
// through the classes, as the map is ordered by name.
std::optional<std::string> WindowRegistry::findClassKey(LPCSTR nameOrAtom) const
{
    if (nameOrAtom == nullptr) {
        return std::nullopt;
    }
    if (isAtom(nameOrAtom)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(nameOrAtom));
        for (const auto& [key, windowClass] : classes_) {
            if (windowClass.atom == atom) {
                return key;
            }
        }
        return std::nullopt;
    }
    auto key = classKey(nameOrAtom);
    if (classes_.find(key) == classes_.end()) {
        return std::nullopt;
    }
    return key;
}

ATOM WindowRegistry::registerClass(const WNDCLASSEXA* description)
{
    // The isAtom test has to come before strlen, which would otherwise read from a small number
    // taken as an address.
    if (description == nullptr || description->cbSize != sizeof(WNDCLASSEXA) || description->cbClsExtra < 0 ||
        description->cbWndExtra < 0 || description->lpszClassName == nullptr || isAtom(description->lpszClassName)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = std::strlen(description->lpszClassName);
    if (length == 0 || length >= kMaxClassNameLength) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }

    const std::lock_guard lock(mutex_);
    auto key = classKey(description->lpszClassName);
    if (classes_.find(key) != classes_.end()) {
        setLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Marks the atoms in use, one flag for each of the 16384 values from 0xC000 to 0xFFFF, and
    // takes the lowest free one. With 0xC000 and 0xC002 taken, slot 1 is free and the class gets
    // 0xC001. Atoms of unregistered classes are therefore reused.
    std::vector<bool> used(0x10000 - kFirstClassAtom, false);
    for (const auto& [name, windowClass] : classes_) {
        used[windowClass.atom - kFirstClassAtom] = true;
    }
    const auto freeSlot = std::find(used.begin(), used.end(), false);
    if (freeSlot == used.end()) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    WindowClass windowClass;
    windowClass.name = description->lpszClassName;
    windowClass.atom = static_cast<ATOM>(kFirstClassAtom + (freeSlot - used.begin()));
    windowClass.style = description->style;
    windowClass.procedure = description->lpfnWndProc;
    windowClass.instance = description->hInstance;
    // Copied out first, because the class is moved into the map before the return.
    const ATOM atom = windowClass.atom;
    classes_.emplace(std::move(key), std::move(windowClass));
    return atom;
}

BOOL WindowRegistry::unregisterClass(LPCSTR name)
{
    const std::lock_guard lock(mutex_);
    const auto key = findClassKey(name);
    if (!key) {
        setLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const auto it = classes_.find(*key);
    // Windows refer to their class by key, and destroyTree looks it up with at(), which would
    // throw if the class had gone first.
    if (it->second.windows > 0) {
        setLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    classes_.erase(it);
    return TRUE;
}

HWND WindowRegistry::createWindow(LPCSTR className, LPCSTR title, HWND parent)
{
    const std::lock_guard lock(mutex_);
    const auto key = findClassKey(className);
    if (!key) {
        setLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // Zero stands for a window without a parent. A parent must exist when the child is created,
    // but it may belong to another thread.
    std::uint64_t parentId = 0;
    if (parent != nullptr) {
        const auto id = handleId(parent, HandleKind::Window);
        if (!id || windows_.find(*id) == windows_.end()) {
            setLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        parentId = *id;
    }
    Window window;
    window.classKey = *key;
    window.title = title != nullptr ? title : "";
    window.parent = parentId;
    window.creator = threadToken();
    watchThreadWindows();
    const std::uint64_t id = nextWindowId_++;
    windows_.emplace(id, std::move(window));
    // Balanced by the decrement in destroyTree; unregisterClass relies on this count.
    ++classes_.at(*key).windows;
    return makeHandle<HWND>(HandleKind::Window, id);
}

// Removes the window and all its descendants, deepest first. For window 1 with child 2 and
// grandchild 3 the order is 3, 2, 1. Children go with their parent even if another thread created
// them. The id must exist, since the iterator is used unchecked.
void WindowRegistry::destroyTree(std::uint64_t id)
{
    // The ids are collected first because the recursion erases from the map being walked.
    std::vector<std::uint64_t> children;
    for (const auto& [childId, child] : windows_) {
        if (child.parent == id) {
            children.push_back(childId);
        }
    }
    for (const auto childId : children) {
        destroyTree(childId);
    }
    const auto it = windows_.find(id);
    --classes_.at(it->second.classKey).windows;
    windows_.erase(it);
}

BOOL WindowRegistry::destroyWindow(HWND window)
{
    const std::lock_guard lock(mutex_);
    const Window* record = findWindow(window);
    if (record == nullptr) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window can be destroyed directly only by its creating thread.
    if (record->creator != threadToken()) {
        setLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // findWindow has already decoded this handle, so the id is present.
    destroyTree(*handleId(window, HandleKind::Window));
    return TRUE;
}

HDC WindowRegistry::getDC(HWND window)
{
    const std::lock_guard lock(mutex_);
    Window* record = findWindow(window);
    if (record == nullptr) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Counts the outstanding gets, so that releaseDC can turn down a release without a matching
    // get. Repeated gets on one window carry the same id.
    ++record->dcGets;
    return makeHandle<HDC>(HandleKind::DeviceContext, *handleId(window, HandleKind::Window));
}

int WindowRegistry::releaseDC(HWND window, HDC dc)
{
    const std::lock_guard lock(mutex_);
    Window* record = findWindow(window);
    // The device context must belong to this very window and have a get left to undo. A mismatch
    // returns 0 and leaves the last error alone.
    if (record == nullptr || findWindowOfDC(dc) != record || record->dcGets == 0) {
        return 0;
    }
    --record->dcGets;
    return 1;
}

// An empty result means the device context has no window; 0 means the window has no format set
// yet.
std::optional<int> WindowRegistry::pixelFormat(HDC dc)
{
    const std::lock_guard lock(mutex_);
    const Window* record = findWindowOfDC(dc);
    if (record == nullptr) {
        return std::nullopt;
    }
    return record->pixelFormat;
}

BOOL WindowRegistry::setPixelFormat(HDC dc, int format)
{
    const std::lock_guard lock(mutex_);
    Window* record = findWindowOfDC(dc);
    if (record == nullptr) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (format < 1 || format > pixelFormatCount()) {
        setLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    // A window takes its pixel format once; setting the same one again is harmless.
    if (record->pixelFormat != 0 && record->pixelFormat != format) {
        setLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    record->pixelFormat = format;
    return TRUE;
}

void WindowRegistry::destroyThreadWindows(std::uint64_t creator)
{
    const std::lock_guard lock(mutex_);
    // Ids are gathered before anything is destroyed, because destroyTree may erase several windows
    // at once and would invalidate the loop's iterator.
    std::vector<std::uint64_t> owned;
    for (const auto& [id, window] : windows_) {
        if (window.creator == creator) {
            owned.push_back(id);
        }
    }
    for (const auto id : owned) {
        // A child may have gone with its parent already.
        if (windows_.find(id) != windows_.end()) {
            destroyTree(id);
        }
    }
}

int WindowRegistry::classCount()
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(classes_.size());
}

int WindowRegistry::windowCount()
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(windows_.size());
}

// The pointer leads into the map, so it is good only while the lock is held and the window has not
// been erased.
WindowRegistry::Window* WindowRegistry::findWindow(HWND window)
{
    const auto id = handleId(window, HandleKind::Window);
    if (!id) {
        return nullptr;
    }
    const auto it = windows_.find(*id);
    return it == windows_.end() ? nullptr : &it->second;
}

// The lookup goes by the window's id, so a device context stops resolving as soon as its window is
// destroyed.
WindowRegistry::Window* WindowRegistry::findWindowOfDC(HDC dc)
{
    const auto id = handleId(dc, HandleKind::DeviceContext);
    if (!id) {
        return nullptr;
    }
    const auto it = windows_.find(*id);
    return it == windows_.end() ? nullptr : &it->second;
}

} // namespace kxplatform::detail
