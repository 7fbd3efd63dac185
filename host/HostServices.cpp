// The C callbacks and suites the host serves. Each finds its host through the command
// published for the calling thread (CommandScope).

#include "host/HostCore.h"
#include "host/HostError.h"
#include "host/PropertyList.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kxhost {

namespace {

// The innermost command running on this thread, or null outside a command. It points at a state
// owned by whoever made the CommandScope, and because it is per thread the services read it
// without a lock.
thread_local CommandState* tCommand = nullptr;
// Set while a layer check-out is served by the layer renderer on this thread.
thread_local bool tServingLayer = false;

// Returned both for a suite that is not in the table and for one refused by a fault, so a plug-in
// cannot tell the two apart.
constexpr SPErr kSuiteNotFound = static_cast<SPErr>(fourCC("S!Fd"));
constexpr SPErr kBadParameter = static_cast<SPErr>(fourCC("Parm"));

std::string suiteLabel(const SuiteKey& key)
{
    return "\"" + key.first + "\" version " + std::to_string(key.second);
}

// The command of this thread, checked against the effect reference the callback got.
CommandState* commandFor(PF_ProgPtr effectRef, const char* callback)
{
    CommandState* state = tCommand;
    if (state == nullptr) {
        return nullptr;
    }
    // The address of the effect member identifies the host. With nested commands it must be the
    // host of the innermost one. Callers turn the null result into PF_Err_BAD_CALLBACK_PARAM.
    if (effectRef != &state->core->effect) {
        state->core->violation(std::string(callback) + " was called with an effect reference the host did not give");
        return nullptr;
    }
    return state;
}

void unservedEntry()
{
    if (tCommand != nullptr) {
        tCommand->core->violation(tCommand->name + " called a suite entry the stand-in host does not serve");
    }
}

// A call through a filled slot records a violation instead of jumping through a null pointer. Fill
// the slots before using a table, since a value-initialized one holds nulls.
template <std::size_t N>
void fillUnserved(AEGP_UnusedEntry (&entries)[N])
{
    std::fill(std::begin(entries), std::end(entries), &unservedEntry);
}

// ---- ANSI ----

int ansiSprintf(char* buffer, const char* format, ...)
{
    if (buffer == nullptr || format == nullptr) {
        return -1;
    }
    // The only buffer the interface gives plug-ins to print into is return_msg.
    va_list arguments;
    va_start(arguments, format);
    // The limit counts the terminating zero, so longer text is cut to PF_MAX_EFFECT_MSG_LEN
    // characters. The return value is the length the whole text would have had, which can be more
    // than was stored.
    const int written = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, arguments);
    va_end(arguments);
    return written;
}

char* ansiStrcpy(char* destination, const char* source)
{
    // A null on either side copies nothing and hands the destination back.
    if (destination == nullptr || source == nullptr) {
        return destination;
    }
    return std::strcpy(destination, source);
}

// ---- PF handles ----

PF_Handle newHandle(uint64_t size)
{
    CommandState* state = tCommand;
    // The command is tested first, so a call outside a command does not use up a step of the fault
    // countdown. An armed failure looks to the plug-in like a real allocation failure: a null
    // handle and no violation.
    if (state == nullptr || state->core->faults.nextHandleFails()) {
        return nullptr;
    }
    return state->core->handles.allocate(size);
}

void* lockHandle(PF_Handle handle)
{
    CommandState* state = tCommand;
    if (state == nullptr) {
        return nullptr;
    }
    void* address = state->core->handles.lock(handle);
    if (address == nullptr) {
        state->core->violation(state->name + " locked a PF handle that is not live");
    }
    return address;
}

void unlockHandle(PF_Handle handle)
{
    CommandState* state = tCommand;
    if (state != nullptr && !state->core->handles.unlock(handle)) {
        state->core->violation(state->name + " unlocked a PF handle that is not live");
    }
}

void disposeHandle(PF_Handle handle)
{
    CommandState* state = tCommand;
    // Disposing of null is accepted silently; only a handle the table does not know is a breach.
    if (state == nullptr || handle == nullptr) {
        return;
    }
    if (!state->core->handles.release(handle)) {
        state->core->violation(state->name + " disposed of a PF handle that is not live (freed twice?)");
    }
}

uint64_t handleSize(PF_Handle handle)
{
    CommandState* state = tCommand;
    if (state == nullptr) {
        return 0;
    }
    // The table gives an optional, which keeps a live handle of size 0 apart from a dead one. The
    // plug-in gets 0 in both cases, but only the dead one is recorded.
    const auto size = state->core->handles.size(handle);
    if (!size) {
        state->core->violation(state->name + " asked the size of a PF handle that is not live");
    }
    return size.value_or(0);
}

// ---- Pixels ----

template <typename Pixel>
PF_Err pixelData(PF_EffectWorld* world, Pixel* pixels0, Pixel** pixPP, PixelDepth depth)
{
    if (pixPP == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *pixPP = nullptr;
    // The world must have the depth this entry serves: asking for 8-bit pixels of a float world
    // fails and leaves the result null, so a plug-in can probe the depth by trying the entries in
    // turn.
    if (world == nullptr || world->data == nullptr || depthOfWorld(*world) != depth) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A given address is handed back only if a whole pixel fits inside the world's memory; a null
    // one means the first pixel. With 4-byte pixels, 32 row bytes and 2 rows the block is 64
    // bytes: offset 60 passes because 60 + 4 is not beyond 64, and offset 61 is refused. Row
    // padding counts as inside.
    if (pixels0 != nullptr) {
        const auto* begin = static_cast<const std::byte*>(world->data);
        const auto* end = begin + static_cast<std::size_t>(world->rowbytes) * static_cast<std::size_t>(world->height);
        const auto* at = reinterpret_cast<const std::byte*>(pixels0);
        if (at < begin || at + sizeof(Pixel) > end) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *pixPP = pixels0;
        return PF_Err_NONE;
    }
    *pixPP = static_cast<Pixel*>(world->data);
    return PF_Err_NONE;
}

PF_Err pixelData8(PF_EffectWorld* world, PF_Pixel8* pixels0, PF_Pixel8** pixPP)
{
    return pixelData(world, pixels0, pixPP, PixelDepth::Eight);
}

PF_Err pixelData16(PF_EffectWorld* world, PF_Pixel16* pixels0, PF_Pixel16** pixPP)
{
    return pixelData(world, pixels0, pixPP, PixelDepth::Sixteen);
}

PF_Err pixelDataFloat(PF_EffectWorld* world, PF_PixelFloat* pixels0, PF_PixelFloat** pixPP)
{
    return pixelData(world, pixels0, pixPP, PixelDepth::Float);
}

bool holdsFloatPixels(const PF_EffectWorld& world)
{
    // The row test also refuses negative row bytes, which the row arithmetic in iterateFloat
    // relies on. A null data pointer is accepted only when the world has no pixels, so it is never
    // read.
    return depthOfWorld(world) == PixelDepth::Float && world.width >= 0 && world.height >= 0 &&
           (world.data != nullptr || world.width == 0 || world.height == 0) &&
           world.rowbytes >= world.width * static_cast<int32_t>(sizeof(PF_PixelFloat));
}

// Every pixel of src inside area; out is dst's pixel at the same place, or a scratch pixel
// where dst has none, so neither world is ever passed.
PF_Err iterateFloat(PF_InData*, int32_t, int32_t, PF_EffectWorld* src, const PF_LRect* area, void* refcon,
                    PF_IteratePixelFloatFunc function, PF_EffectWorld* dst)
{
    if (src == nullptr || function == nullptr || !holdsFloatPixels(*src) ||
        (dst != nullptr && !holdsFloatPixels(*dst))) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Clips the area to the source. For a 100 by 50 source, left -10, top 20, right 30, bottom 60
    // becomes 0, 20, 30, 50, which is 900 calls. An area entirely outside leaves the loops nothing
    // to do and still succeeds.
    PF_LRect rect{0, 0, src->width, src->height};
    if (area != nullptr) {
        rect = PF_LRect{std::max(rect.left, area->left), std::max(rect.top, area->top),
                        std::min(rect.right, area->right), std::min(rect.bottom, area->bottom)};
    }
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        auto* in = reinterpret_cast<PF_PixelFloat*>(static_cast<std::byte*>(src->data) +
                                                    static_cast<std::size_t>(y) * src->rowbytes);
        PF_PixelFloat* out = nullptr;
        // Rows below the destination's last one have no output row, so their pixels go to the
        // scratch pixel.
        if (dst != nullptr && y < dst->height) {
            out = reinterpret_cast<PF_PixelFloat*>(static_cast<std::byte*>(dst->data) +
                                                   static_cast<std::size_t>(y) * dst->rowbytes);
        }
        for (int32_t x = rect.left; x < rect.right; ++x) {
            // Made anew for each pixel, so the function never finds the previous pixel's output in
            // it.
            PF_PixelFloat scratch{};
            PF_PixelFloat* target = out != nullptr && x < dst->width ? out + x : &scratch;
            // The coordinates are the source's own, not relative to the area. The first error ends
            // the walk and is returned; pixels written before it keep their new values.
            const PF_Err error = function(refcon, x, y, in + x, target);
            if (error != PF_Err_NONE) {
                return error;
            }
        }
    }
    return PF_Err_NONE;
}

// ---- World suite ----

PF_Err newWorld(PF_ProgPtr, int32_t, int32_t, bool, PF_PixelFormat, PF_EffectWorld*)
{
    // This entry and disposeWorld have typed slots that return an error, so the plug-in gets a
    // failure code as well as the host recording the call.
    unservedEntry();
    return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err disposeWorld(PF_ProgPtr, PF_EffectWorld*)
{
    unservedEntry();
    return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err pixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format)
{
    if (world == nullptr || format == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const auto depth = depthOfWorld(*world);
    // A world whose depth cannot be determined is an error, and the caller's format is left as it
    // was.
    if (!depth) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *format = pixelFormatOf(*depth);
    return PF_Err_NONE;
}

// ---- AEGP memory ----

AEGP_MemHandle toMemHandle(void** handle) { return reinterpret_cast<AEGP_MemHandle>(handle); }
// The exact reverse of toMemHandle: a plug-in's memory handle is the table's own handle under
// another type, so no mapping between them is kept.
void** fromMemHandle(AEGP_MemHandle handle) { return reinterpret_cast<void**>(handle); }

// A memory handle holding `text` and its terminating zero; null when allocation fails.
AEGP_MemHandle textHandle(HostCore& core, const std::string& text)
{
    // Texts for script replies draw on the same countdown as the plug-in's own memory allocations,
    // so a test that sets skip must count both.
    if (core.faults.nextMemHandleFails()) {
        return nullptr;
    }
    void** handle = core.memHandles.allocate(text.size() + 1);
    if (handle != nullptr) {
        // The extra byte copies the terminating zero along with the text: "abc" takes 4 bytes.
        std::memcpy(*handle, text.c_str(), text.size() + 1);
    }
    return toMemHandle(handle);
}

SPErr newMemHandle(AEGP_PluginID, const char*, uint64_t size, int32_t, AEGP_MemHandle* handle)
{
    CommandState* state = tCommand;
    if (state == nullptr || handle == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *handle = nullptr;
    // Asked only after the argument checks, so a malformed call leaves the countdown alone. An
    // armed failure and a real one give the same result: a null handle and PF_Err_OUT_OF_MEMORY.
    if (state->core->faults.nextMemHandleFails()) {
        return PF_Err_OUT_OF_MEMORY;
    }
    void** block = state->core->memHandles.allocate(size);
    if (block == nullptr) {
        return PF_Err_OUT_OF_MEMORY;
    }
    *handle = toMemHandle(block);
    return PF_Err_NONE;
}

SPErr freeMemHandle(AEGP_MemHandle handle)
{
    CommandState* state = tCommand;
    if (state == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Null gets no early exit here, unlike in disposeHandle; the table judges it like any other
    // value. The plug-in is also told of the failure, which the PF handle entry cannot do because
    // it returns nothing.
    if (!state->core->memHandles.release(fromMemHandle(handle))) {
        state->core->violation(state->name + " freed an AEGP memory handle that is not live (freed twice?)");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

SPErr lockMemHandle(AEGP_MemHandle handle, void** pointer)
{
    CommandState* state = tCommand;
    if (state == nullptr || pointer == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *pointer = state->core->memHandles.lock(fromMemHandle(handle));
    // The caller's pointer is already null at this point, so after a failed lock it holds no stale
    // address.
    if (*pointer == nullptr) {
        state->core->violation(state->name + " locked an AEGP memory handle that is not live");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

SPErr unlockMemHandle(AEGP_MemHandle handle)
{
    CommandState* state = tCommand;
    if (state == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (!state->core->memHandles.unlock(fromMemHandle(handle))) {
        state->core->violation(state->name + " unlocked an AEGP memory handle that is not live");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

SPErr memHandleSize(AEGP_MemHandle handle, uint64_t* size)
{
    CommandState* state = tCommand;
    if (state == nullptr || size == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const auto found = state->core->memHandles.size(fromMemHandle(handle));
    // On failure the caller's size is not written; the error code is the only signal.
    if (!found) {
        state->core->violation(state->name + " asked the size of an AEGP memory handle that is not live");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *size = *found;
    return PF_Err_NONE;
}

// ---- AEGP utility ----

SPErr registerWithAegp(AEGP_GlobalRefcon, const char* pluginName, AEGP_PluginID* pluginId)
{
    CommandState* state = tCommand;
    if (state == nullptr || pluginName == nullptr || pluginId == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *pluginId = state->core->nextPluginId++;
    // Only the list needs the lock, since the id came from an atomic counter that starts at 1.
    // Registering the same name twice gives two ids and two list entries.
    const std::lock_guard lock(state->core->mutex);
    state->core->registrations.emplace_back(pluginName);
    return PF_Err_NONE;
}

SPErr executeScript(AEGP_PluginID, const char* script, bool, AEGP_MemHandle* result, AEGP_MemHandle* error)
{
    CommandState* state = tCommand;
    // Both results are cleared before any check, so a plug-in that tests only the handles sees
    // null on each early return below.
    if (result != nullptr) {
        *result = nullptr;
    }
    if (error != nullptr) {
        *error = nullptr;
    }
    if (state == nullptr || script == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    HostCore& core = *state->core;
    ScriptHandler handler;
    {
        // The handler is copied under the lock and run without it. The mutex is not recursive, so
        // a handler that called back into a host function taking it would otherwise deadlock.
        const std::lock_guard lock(core.mutex);
        handler = core.scriptHandler;
    }
    // Without a handler the script fails with an error text, which takes the same path to a memory
    // handle as a real reply.
    const ScriptReply reply = handler ? handler(script)
                                      : ScriptReply{std::nullopt, "The stand-in host runs no scripts.",
                                                    PF_Err_BAD_CALLBACK_PARAM};
    AEGP_MemHandle resultHandle = nullptr;
    AEGP_MemHandle errorHandle = nullptr;
    // A handle is made only when the plug-in gave a place for it; otherwise nobody could free it
    // and it would stay live in the table.
    if (reply.result && result != nullptr && (resultHandle = textHandle(core, *reply.result)) == nullptr) {
        return PF_Err_OUT_OF_MEMORY;
    }
    if (reply.error && error != nullptr && (errorHandle = textHandle(core, *reply.error)) == nullptr) {
        // The plug-in has not been given the result handle yet, so it must be released here when
        // the error text cannot be allocated.
        if (resultHandle != nullptr) {
            core.memHandles.release(fromMemHandle(resultHandle));
        }
        return PF_Err_OUT_OF_MEMORY;
    }
    if (result != nullptr) {
        *result = resultHandle;
    }
    if (error != nullptr) {
        *error = errorHandle;
    }
    // The handler's status is passed on even when handles were handed out, so a failure can arrive
    // together with its error text. The plug-in now has to free both handles.
    return reply.status;
}

// ---- Suite tables ----

const PF_ANSISuite1 kAnsiSuite{&ansiSprintf, &ansiStrcpy};
const PF_HandleSuite2 kHandleSuite{&newHandle, &lockHandle, &unlockHandle, &disposeHandle, &handleSize};
const PF_iterateFloatSuite1 kIterateFloatSuite{&iterateFloat};
const PF_WorldSuite2 kWorldSuite{&newWorld, &disposeWorld, &pixelFormat};
const AEGP_MemorySuite1 kMemorySuite{&newMemHandle, &freeMemHandle, &lockMemHandle, &unlockMemHandle,
                                     &memHandleSize};

// The two utility suite versions lay out their entries differently, so each has a table of its
// own. Version 13 serves registration only; version 11 also runs scripts.
const AEGP_UtilitySuite13 kUtilitySuite13 = [] {
    AEGP_UtilitySuite13 suite{};
    fillUnserved(suite.unused0);
    fillUnserved(suite.unused10);
    suite.AEGP_RegisterWithAEGP = &registerWithAegp;
    return suite;
}();

const AEGP_UtilitySuite11 kUtilitySuite11 = [] {
    AEGP_UtilitySuite11 suite{};
    fillUnserved(suite.unused0);
    fillUnserved(suite.unused10);
    fillUnserved(suite.unused28);
    suite.AEGP_RegisterWithAEGP = &registerWithAegp;
    suite.AEGP_ExecuteScript = &executeScript;
    return suite;
}();

// This suite and the two after it can be acquired, but a call through one of their filled slots
// only records a violation.
const AEGP_PFInterfaceSuite1 kPFInterfaceSuite = [] {
    AEGP_PFInterfaceSuite1 suite{};
    fillUnserved(suite.unused);
    return suite;
}();

const AEGP_LayerSuite11 kLayerSuite = [] {
    AEGP_LayerSuite11 suite{};
    fillUnserved(suite.unused);
    return suite;
}();

const AEGP_ItemSuite10 kItemSuite = [] {
    AEGP_ItemSuite10 suite{};
    fillUnserved(suite.unused);
    return suite;
}();

// Ties a name and version to its table. The table's type is dropped here, so a row with the wrong
// pairing would compile and make the plug-in call through the wrong layout.
struct ServedSuite {
    const char* name;
    int32_t version;
    const void* table;
};

const ServedSuite kServedSuites[] = {
    {kPFANSISuite, 1, &kAnsiSuite},
    {kPFHandleSuite, 2, &kHandleSuite},
    {kPFIterateFloatSuite, 1, &kIterateFloatSuite},
    {kPFWorldSuite, 2, &kWorldSuite},
    {kAEGPUtilitySuite, 13, &kUtilitySuite13},
    {kAEGPUtilitySuite, 11, &kUtilitySuite11},
    {kAEGPMemorySuite, 1, &kMemorySuite},
    {kAEGPPFInterfaceSuite, 1, &kPFInterfaceSuite},
    {kAEGPLayerSuite, 11, &kLayerSuite},
    {kAEGPItemSuite, 10, &kItemSuite},
};

// ---- Basic suite ----

SPErr acquireSuite(const char* name, int32_t version, const void** suite)
{
    CommandState* state = tCommand;
    if (suite != nullptr) {
        *suite = nullptr;
    }
    if (state == nullptr || name == nullptr || suite == nullptr) {
        return kBadParameter;
    }
    HostCore& core = *state->core;
    // Refusal comes before the lookup and the counting, so a refused suite needs no release.
    if (core.faults.suiteRefused(name, version)) {
        return kSuiteNotFound;
    }
    for (const ServedSuite& served : kServedSuites) {
        // The version must match exactly, with no fallback to a near one: the utility suite is
        // found as 13 or 11, while 12 is not found.
        if (std::strcmp(served.name, name) == 0 && served.version == version) {
            const SuiteKey key{name, version};
            {
                // Two counts are kept. The host's total is shared between threads and needs the
                // lock; the command's own count below belongs to this thread and shows what is
                // still owed when the command ends.
                const std::lock_guard lock(core.mutex);
                ++core.suites[key].acquired;
            }
            ++state->suites[key];
            *suite = served.table;
            return 0;
        }
    }
    return kSuiteNotFound;
}

SPErr releaseSuite(const char* name, int32_t version)
{
    CommandState* state = tCommand;
    if (state == nullptr || name == nullptr) {
        return kBadParameter;
    }
    const SuiteKey key{name, version};
    // Only the command that acquired a suite can release it. Acquiring in one command and
    // releasing in the next gives two violations: one when the first command ends and one here.
    const auto held = state->suites.find(key);
    if (held == state->suites.end() || held->second == 0) {
        state->core->violation(state->name + " released " + suiteLabel(key) + " without having acquired it");
        return kBadParameter;
    }
    // Releases pair one to one with acquisitions: after two acquisitions and one release the count
    // is 1, and the end of the command reports it.
    if (--held->second == 0) {
        state->suites.erase(held);
    }
    const std::lock_guard lock(state->core->mutex);
    ++state->core->suites[key].released;
    return 0;
}

int32_t isEqual(const char* first, const char* second)
{
    // Null equals nothing, not even another null.
    return first != nullptr && second != nullptr && std::strcmp(first, second) == 0 ? 1 : 0;
}

SPErr allocateBlock(size_t size, void** block)
{
    if (block == nullptr) {
        return kBadParameter;
    }
    *block = std::malloc(size == 0 ? 1 : size);
    // A request for 0 bytes was raised to 1, because malloc may return null for 0; a null here
    // therefore means that allocation failed.
    return *block != nullptr ? 0 : PF_Err_OUT_OF_MEMORY;
}

SPErr freeBlock(void* block)
{
    // These blocks come straight from malloc and are in neither handle table, so a leaked or twice
    // freed one is not reported.
    std::free(block);
    return 0;
}

// One table serves every host and thread, because its entries find their host through tCommand and
// hold no state themselves.
SPBasicSuite gBasicSuite{&acquireSuite, &releaseSuite, &isEqual, &allocateBlock, &freeBlock};

// ---- Parameters ----

PF_Err checkoutParam(PF_ProgPtr effectRef, PF_ParamIndex index, int32_t, int32_t, uint32_t, PF_ParamDef* param)
{
    CommandState* state = commandFor(effectRef, "checkout_param");
    if (state == nullptr || param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    HostCore& core = *state->core;
    // Check-outs are tracked by parameter id, not by index, because a check-in brings back only
    // the record. The input layer, index 0, is tracked as id 0.
    int32_t id = 0;
    if (index == 0) {
        if (auto error = core.faults.paramCheckout(0)) {
            return *error;
        }
        *param = PF_ParamDef{};
        param->param_type = PF_Param_LAYER;
        // Outside a frame, such as in a set-up command, the check-out still succeeds but the input
        // layer is empty.
        if (state->frame != nullptr) {
            param->u.ld = state->frame->input;
        }
    } else {
        const auto info = core.params.byIndex(index);
        if (!info) {
            return PF_Err_INVALID_INDEX;
        }
        id = info->def.uu.id;
        // Faults are keyed by id although the plug-in asks by index. A failed check-out returns
        // before it is recorded, so no check-in is owed for it.
        if (auto error = core.faults.paramCheckout(id)) {
            return *error;
        }
        const int width = state->frame != nullptr ? state->frame->input.width : 0;
        const int height = state->frame != nullptr ? state->frame->input.height : 0;
        std::shared_ptr<const World> layer;
        core.params.checkout(index, width, height, *param, layer);
        // In other commands the stored layer is handed out as it is, without calling the layer
        // renderer.
        if (param->param_type == PF_Param_LAYER && state->command == PF_Cmd_SMART_RENDER) {
            LayerRenderer render;
            {
                // Copied so that the renderer runs without the lock: it may send frames to this
                // same host, which need the mutex.
                const std::lock_guard lock(core.mutex);
                render = core.layerRenderer;
            }
            if (render) {
                // Lets CommandScope accept a command nested in this one. The flag must be cleared
                // on both ways out, or a later command sent in the middle of this one would be let
                // through.
                tServingLayer = true;
                try {
                    layer = render(index, std::move(layer));
                } catch (...) {
                    tServingLayer = false;
                    // The exception stops here because the caller is the plug-in's code behind a C
                    // callback. The check-out fails and is not recorded, so no check-in is owed.
                    core.violation("the layer renderer failed while serving a check-out of parameter " +
                                   std::to_string(index));
                    return PF_Err_BAD_CALLBACK_PARAM;
                }
                tServingLayer = false;
                // The record still describes the stored layer, so it is pointed at the rendered
                // one. A renderer that returns null gives the plug-in an empty layer.
                param->u.ld = layer ? layer->def() : PF_EffectWorld{};
            }
        }
        // The record refers to the layer's pixels without owning them. Holding the layer in the
        // command state keeps them valid until the command ends, even after the check-in.
        if (layer) {
            state->heldLayers.push_back(std::move(layer));
        }
    }
    // The same parameter checked out twice is listed twice and needs two check-ins.
    state->checkedOut.push_back(id);
    ++core.paramCheckouts;
    return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr effectRef, PF_ParamDef* param)
{
    CommandState* state = commandFor(effectRef, "checkin_param");
    if (state == nullptr || param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Counted before any matching, so records that were never checked out also raise this total
    // and it can exceed the number of check-outs.
    ++state->core->paramCheckins;
    const int32_t id = param->uu.id;
    // A record that was never checked out (a skipped check-out) is accepted as it is.
    const auto found = std::find(state->checkedOut.begin(), state->checkedOut.end(), id);
    if (found != state->checkedOut.end()) {
        // Removes one entry only: with 5 checked out twice, one check-in leaves one 5 to be
        // reported when the command ends.
        state->checkedOut.erase(found);
    }
    // The fault comes after the bookkeeping, so a check-in that is made to fail still counts as
    // done and adds no violation.
    if (auto error = state->core->faults.paramCheckin(id)) {
        return *error;
    }
    return PF_Err_NONE;
}

PF_Err addParam(PF_ProgPtr effectRef, PF_ParamIndex index, PF_ParamDef* def)
{
    CommandState* state = commandFor(effectRef, "add_param");
    if (state == nullptr || def == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    HostCore& core = *state->core;
    if (state->command != PF_Cmd_PARAMS_SETUP) {
        core.violation(state->name + " called add_param outside parameter set-up");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // An armed failure leaves the parameter undeclared and records no violation, since the host
    // and not the plug-in caused it.
    if (auto error = core.faults.addParam(def->uu.id)) {
        return *error;
    }
    if (index != PF_ADD_PARAM_APPEND) {
        core.violation("add_param was given index " + std::to_string(index) + "; the host only appends (-1)");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // declare() returns a text only when it refuses the definition, so entering this branch means
    // failure.
    if (const auto problem = core.params.declare(*def)) {
        core.violation("add_param refused parameter id " + std::to_string(def->uu.id) + ": " + *problem);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

// ---- Layers and output ----

PF_LRect intersection(const PF_LRect& a, const PF_LRect& b)
{
    const PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    // Rectangles that do not overlap give all zeros instead of inverted edges. Against 0, 0, 40,
    // 30, a request of 10, 10, 50, 50 gives 10, 10, 40, 30, while 50, 0, 60, 10 has its left at 50
    // and right at 40 and becomes zeros.
    return r.left < r.right && r.top < r.bottom ? r : PF_LRect{};
}

PF_Err checkoutLayer(PF_ProgPtr effectRef, int32_t index, int32_t checkoutId, const PF_RenderRequest* request,
                     int32_t, int32_t, uint32_t, PF_CheckoutResult* result)
{
    CommandState* state = commandFor(effectRef, "checkout_layer");
    if (state == nullptr || request == nullptr || result == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    HostCore& core = *state->core;
    if (state->command != PF_Cmd_SMART_PRE_RENDER || state->frame == nullptr) {
        core.violation(state->name + " called checkout_layer outside a smart pre-render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Keyed by layer index, unlike the parameter faults, which go by id.
    if (auto error = core.faults.layerCheckout(index)) {
        return *error;
    }
    FrameWorlds& frame = *state->frame;
    PF_EffectWorld world{};
    if (index == 0) {
        world = frame.input;
    } else {
        const auto info = core.params.byIndex(index);
        if (!info || info->def.param_type != PF_Param_LAYER) {
            return PF_Err_INVALID_INDEX;
        }
        PF_ParamDef def{};
        std::shared_ptr<const World> layer;
        core.params.checkout(index, 0, 0, def, layer);
        world = def.u.ld;
        // Held by the frame and not by the command: the pixels are fetched in the smart render,
        // after the pre-render's command state has ended.
        if (layer) {
            frame.layers.push_back(std::move(layer));
        }
    }
    // A checkout id can be used once per frame. emplace keeps the first world when the id is
    // taken, so the earlier check-out stays valid.
    if (!frame.checkouts.emplace(checkoutId, world).second) {
        core.violation("checkout_layer was called twice with checkout id " + std::to_string(checkoutId));
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *result = PF_CheckoutResult{};
    // The layer's own size bounds what it can deliver, and the request is cut to it. An empty
    // layer or a request beside it still succeeds, with a zero result rectangle.
    result->max_result_rect = PF_LRect{0, 0, world.width, world.height};
    result->result_rect = intersection(request->rect, result->max_result_rect);
    result->ref_width = world.width;
    result->ref_height = world.height;
    return PF_Err_NONE;
}

PF_Err checkoutLayerPixels(PF_ProgPtr effectRef, int32_t checkoutId, PF_EffectWorld** pixels)
{
    CommandState* state = commandFor(effectRef, "checkout_layer_pixels");
    if (state == nullptr || pixels == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *pixels = nullptr;
    HostCore& core = *state->core;
    if (state->command != PF_Cmd_SMART_RENDER || state->frame == nullptr) {
        core.violation(state->name + " called checkout_layer_pixels outside a smart render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (auto error = core.faults.layerPixels()) {
        return *error;
    }
    // Only ids registered by checkoutLayer for this same frame are known. The address handed out
    // is that of the map's node, so asking again for an id gives the same world.
    const auto found = state->frame->checkouts.find(checkoutId);
    if (found == state->frame->checkouts.end()) {
        core.violation("checkout_layer_pixels asked for checkout id " + std::to_string(checkoutId) +
                       ", which the pre-render did not check out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *pixels = &found->second;
    return PF_Err_NONE;
}

PF_Err checkinLayerPixels(PF_ProgPtr effectRef, int32_t checkoutId)
{
    CommandState* state = commandFor(effectRef, "checkin_layer_pixels");
    // Checks only that the id is known. Nothing is marked as returned, so layer pixels left
    // without a check-in are not reported and repeated check-ins succeed.
    if (state == nullptr || state->frame == nullptr || state->frame->checkouts.count(checkoutId) == 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

PF_Err checkoutOutput(PF_ProgPtr effectRef, PF_EffectWorld** output)
{
    CommandState* state = commandFor(effectRef, "checkout_output");
    if (state == nullptr || output == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *output = nullptr;
    HostCore& core = *state->core;
    // The frame's output is tested too, because a frame can exist before an output world has been
    // attached to it.
    if (state->command != PF_Cmd_SMART_RENDER || state->frame == nullptr || state->frame->output == nullptr) {
        core.violation(state->name + " called checkout_output outside a smart render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Asked only after the misuse checks, so an armed fault does not hide a call made in the wrong
    // command.
    if (auto error = core.faults.outputCheckout()) {
        return *error;
    }
    *output = state->frame->output;
    return PF_Err_NONE;
}

// Shares newHandle and disposeHandle with the handle suite, so a handle made through one can be
// disposed of through the other and both use the same fault countdown.
PF_UtilCallbacks gUtilCallbacks{{&ansiStrcpy, &ansiSprintf}, &pixelData8,   &pixelData16, &pixelDataFloat,
                                &newHandle,                 &disposeHandle};
PF_PreRenderCallbacks gPreRenderCallbacks{&checkoutLayer};
PF_SmartRenderCallbacks gSmartRenderCallbacks{&checkoutLayerPixels, &checkinLayerPixels, &checkoutOutput};

} // namespace

CommandScope::CommandScope(CommandState& state) : state_(state), outer_(tCommand), outerServingLayer_(tServingLayer)
{
    // Throws before the thread's state is touched. The destructor does not run after a throwing
    // constructor, so the running command stays published as it was.
    if (tCommand != nullptr && !tServingLayer) {
        throw HostError("A command was sent while " + tCommand->name + " was still running on the same thread.");
    }
    tCommand = &state_;
    // The inner command starts with nesting closed; it opens again only if that command serves a
    // layer check-out of its own.
    tServingLayer = false;
}

CommandScope::~CommandScope()
{
    // Restored before the reports, which go through state_ and so do not depend on the published
    // command. A nested scope puts back the outer command together with its serving flag, which
    // was true.
    tCommand = outer_;
    tServingLayer = outerServingLayer_;
    for (const auto& [key, count] : state_.suites) {
        if (count > 0) {
            // Names the suite once with its count, so two acquisitions left open end in "(2
            // times)" and a single one has no suffix.
            state_.core->violation(state_.name + " did not release " + suiteLabel(key) +
                                   (count > 1 ? " (" + std::to_string(count) + " times)" : std::string()));
        }
    }
    if (!state_.checkedOut.empty()) {
        std::string ids;
        // Outstanding ids 3 and 7 become the single message text "3, 7"; an id still owed twice
        // appears twice.
        for (const int32_t id : state_.checkedOut) {
            ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        }
        state_.core->violation(state_.name + " did not check in parameter id " + ids);
    }
}

CommandState* currentCommand() { return tCommand; }

// Takes the host's mutex, which is not recursive, so callers must not hold it. That is why the
// services record breaches before locking or after their locked block has ended.
void HostCore::violation(const std::string& what)
{
    const std::lock_guard lock(mutex);
    violations.push_back(what);
}

SPBasicSuite* basicSuite() { return &gBasicSuite; }

// Returned by value, unlike the other tables, so a caller can change its copy, for instance to
// leave an entry null, without affecting other commands.
PF_InteractCallbacks interactCallbacks() { return PF_InteractCallbacks{&checkoutParam, &checkinParam, &addParam}; }

PF_UtilCallbacks* utilCallbacks() { return &gUtilCallbacks; }

PF_PreRenderCallbacks* preRenderCallbacks() { return &gPreRenderCallbacks; }

PF_SmartRenderCallbacks* smartRenderCallbacks() { return &gSmartRenderCallbacks; }

// These names begin many violation messages, so changing one changes recorded text. A selector not
// listed falls back to its number.
std::string commandName(PF_Cmd command)
{
    switch (command) {
    case PF_Cmd_ABOUT:
        return "about";
    case PF_Cmd_GLOBAL_SETUP:
        return "global set-up";
    case PF_Cmd_RENDER:
        return "render";
    case PF_Cmd_GLOBAL_SETDOWN:
        return "global set-down";
    case PF_Cmd_PARAMS_SETUP:
        return "parameter set-up";
    case PF_Cmd_SMART_PRE_RENDER:
        return "smart pre-render";
    case PF_Cmd_SMART_RENDER:
        return "smart render";
    default:
        return "command " + std::to_string(command);
    }
}

} // namespace kxhost
