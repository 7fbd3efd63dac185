/*
 * Copies a host frame into a new OpenGL texture and a rendered framebuffer back into a host world.
 * Going in, integer worlds are read straight from host memory, while float worlds are first packed
 * into a staging array by the host's float iteration. Coming out, glReadPixels fills a locked host
 * handle, from which integer rows are copied one by one and float pixels pass through the
 * iteration again. The upload reports pixel size and GL type, and the read-back checks that the
 * values it is given agree. Scoped owners hold the texture, handle and staging memory, so a thrown
 * error code frees them.
 */
#include "runtime/gl/PixelTransfer.h"

#include "runtime/gl/OpenglStorageFault.h"
#include "runtime/shell/ScopedSuite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

using namespace gl;

namespace {

// Host white in 16-bit is 32768, which OpenGL normalises to 32768/65535, about 0.5; multiplying by
// this factor of about 2 brings it to 1.0.
constexpr float kMultiplier16bit = 65535.0f / 32768.0f;

// The parameter converts an enumerator to PF_Err before the throw, so the thrown type is the same
// for each caller.
[[noreturn]] void fail(PF_Err error)
{
    throw error;
}

// A negative size counts as 0; cast directly, -1 would wrap to the largest size_t and defeat the
// size checks.
std::size_t extent(int32_t value)
{
    return static_cast<std::size_t>(std::max<int32_t>(value, 0));
}

// Rows at least width pixels long, or the host's memory would be read or written past.
void requireWorld(const PF_EffectWorld* world, std::size_t bytesPerPixel)
{
    // The sign is tested before the cast, since a negative rowbytes would turn into a huge value
    // and pass. A world 100 pixels wide at 4 bytes needs rowbytes of at least 400.
    if (world == nullptr || world->rowbytes < 0 ||
        static_cast<std::size_t>(world->rowbytes) < extent(world->width) * bytesPerPixel) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
}

PF_UtilCallbacks& utilities(PF_InData* in_data)
{
    if (in_data == nullptr || in_data->utils == nullptr) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
    return *in_data->utils;
}

// Asks the host for the address of the world's first pixel. Formats other than ARGB64 take the
// 8-bit callback, so callers come here with the two integer formats only. A missing callback and a
// null address both count as a bad parameter, while the host's own error is passed on.
void* firstPixel(PF_InData* in_data, PF_EffectWorld* world, PF_PixelFormat pixelFormat)
{
    PF_UtilCallbacks& utils = utilities(in_data);
    void* address = nullptr;
    PF_Err error = PF_Err_NONE;
    if (pixelFormat == PF_PixelFormat_ARGB64) {
        PF_Pixel16* pixel = nullptr;
        error = utils.get_pixel_data16 != nullptr ? utils.get_pixel_data16(world, nullptr, &pixel)
                                                  : PF_Err_BAD_CALLBACK_PARAM;
        address = pixel;
    } else {
        PF_Pixel8* pixel = nullptr;
        error = utils.get_pixel_data8 != nullptr ? utils.get_pixel_data8(world, nullptr, &pixel)
                                                 : PF_Err_BAD_CALLBACK_PARAM;
        address = pixel;
    }
    if (error != PF_Err_NONE) {
        fail(error);
    }
    if (address == nullptr) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
    return address;
}

// The result 0 marks a format that cannot be transferred; callers test for it before using the
// size.
std::size_t bytesPerPixelOf(PF_PixelFormat pixelFormat)
{
    switch (pixelFormat) {
    case PF_PixelFormat_ARGB32:
        return 4;
    case PF_PixelFormat_ARGB64:
        return 8;
    case PF_PixelFormat_ARGB128:
        return 16;
    default:
        return 0;
    }
}

// Bytes of a four-channel pixel whose channels have this GL type, or 0 for a type the transfers do
// not use.
std::size_t bytesPerPixelOf(GLenum glType)
{
    switch (glType) {
    case GL_UNSIGNED_BYTE:
        return 4;
    case GL_UNSIGNED_SHORT:
        return 8;
    case GL_FLOAT:
        return 16;
    default:
        return 0;
    }
}

// A texture that is deleted unless it is handed to the caller.
class PendingTexture {
public:
    PendingTexture() { glGenTextures(1, &name); }
    ~PendingTexture()
    {
        if (name != 0) {
            glDeleteTextures(1, &name);
        }
    }
    PendingTexture(const PendingTexture&) = delete;
    PendingTexture& operator=(const PendingTexture&) = delete;

    GLuint get() const { return name; }
    // Leaves 0 behind, so the destructor skips the delete and the caller becomes the owner.
    GLuint release() { return std::exchange(name, 0); }

private:
    GLuint name = 0;
};

// A host handle, locked while it lives, unlocked and disposed of on every exit.
class LockedHandle {
public:
    LockedHandle(const PF_HandleSuite2& suite, std::uint64_t size) : suite_(suite)
    {
        handle_ = suite_.host_new_handle(size);
        if (handle_ == nullptr) {
            fail(PF_Err_OUT_OF_MEMORY);
        }
        memory_ = suite_.host_lock_handle(handle_);
        if (memory_ == nullptr) {
            // The destructor does not run when a constructor throws, so the handle must be
            // disposed of here.
            suite_.host_dispose_handle(handle_);
            fail(PF_Err_OUT_OF_MEMORY);
        }
    }
    ~LockedHandle()
    {
        suite_.host_unlock_handle(handle_);
        suite_.host_dispose_handle(handle_);
    }
    LockedHandle(const LockedHandle&) = delete;
    LockedHandle& operator=(const LockedHandle&) = delete;

    void* memory() const { return memory_; }

private:
    // Held by reference: the suite must outlive this object, because the destructor still calls
    // through it.
    const PF_HandleSuite2& suite_;
    PF_Handle handle_ = nullptr;
    void* memory_ = nullptr;
};

// Runs `copy` over the source through the host's float suite, with the buffer description as
// refcon, and turns a failed result into a throw.
void iterateFloat(PF_InData* in_data, PF_EffectWorld* source, PixelBufferRef& reference,
                  PF_IteratePixelFloatFunc copy, PF_EffectWorld* destination)
{
    ScopedSuite<PF_iterateFloatSuite1> suite(in_data->pica_basicP, kPFIterateFloatSuite, 1);
    const PF_Err error = suite->iterate(in_data, 0, source->height, source, nullptr, &reference, copy, destination);
    if (error != PF_Err_NONE) {
        fail(error);
    }
}

} // namespace

GLenum renderTargetFormat(PF_PixelFormat pixelFormat)
{
    switch (pixelFormat) {
    case PF_PixelFormat_ARGB64:
        return GL_RGBA16;
    case PF_PixelFormat_ARGB128:
        return GL_RGBA32F;
    default:
        return GL_RGBA;
    }
}

void requireUploadableWorld(PF_PixelFormat pixelFormat, const PF_EffectWorld* world)
{
    // Float worlds are not read through the row length, so the rule does not apply to them.
    // Unknown codes pass here too and are refused in the upload's switch.
    if (pixelFormat != PF_PixelFormat_ARGB32 && pixelFormat != PF_PixelFormat_ARGB64) {
        return;
    }
    const std::size_t bytesPerPixel = bytesPerPixelOf(pixelFormat);
    requireWorld(world, bytesPerPixel);
    // OpenGL's row length counts whole pixels: a remainder would shift every later row.
    if (static_cast<std::size_t>(world->rowbytes) % bytesPerPixel != 0) {
        // At 8 bytes a pixel, rowbytes of 408 is 51 whole pixels and passes; 404 leaves a
        // remainder of 4 and fails.
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
}

GLuint uploadWorldToTexture(PF_PixelFormat pixelFormat, PF_EffectWorld* world, PF_EffectWorld* destinationWorld,
                            PF_InData* in_data, std::size_t& bytesPerPixel, GLenum& glType, float& multiplier16bit)
{
    if (world == nullptr || in_data == nullptr) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
    requireUploadableWorld(pixelFormat, world);
    // Owns the name until the final release, so a throw from any step below deletes the texture.
    PendingTexture texture;
    glBindTexture(GL_TEXTURE_2D, texture.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    // Allocates storage without data; the pixels follow through glTexSubImage2D once the size is
    // known to have been accepted.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA32F), world->width, world->height, 0, GL_RGBA, GL_FLOAT,
                 nullptr);
    // A texture whose storage was refused keeps a width of 0.
    GLint storedWidth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &storedWidth);
    if (storedWidth != world->width) {
        glBindTexture(GL_TEXTURE_2D, 0);
        throw OpenglStorageFault(world->width, world->height);
    }
    // Stays 1 for 8-bit and float frames, whose white already arrives as 1.0.
    multiplier16bit = 1.0f;

    switch (pixelFormat) {
    case PF_PixelFormat_ARGB128: {
        glType = GL_FLOAT;
        bytesPerPixel = 16;
        const std::size_t count = extent(world->width) * extent(world->height);
        // The trailing parentheses zero the array, so pixels the iteration does not deliver upload
        // as 0. An empty world gives a non-null array of no elements and is not mistaken for lack
        // of memory.
        const std::unique_ptr<PF_PixelFloat[]> staging(new (std::nothrow) PF_PixelFloat[count]());
        if (!staging) {
            fail(PF_Err_OUT_OF_MEMORY);
        }
        PixelBufferRef reference{staging.get(), world, world->width, world->height};
        // The iteration is given a destination, but copyPixelToBuffer ignores its output pixel, so
        // passing the source world itself is harmless to its contents.
        iterateFloat(in_data, world, reference, copyPixelToBuffer,
                     destinationWorld != nullptr ? destinationWorld : world);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, world->width);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, world->width, world->height, GL_RGBA, GL_FLOAT, staging.get());
        break;
    }
    case PF_PixelFormat_ARGB64:
    case PF_PixelFormat_ARGB32: {
        const bool deep = pixelFormat == PF_PixelFormat_ARGB64;
        glType = deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
        bytesPerPixel = deep ? 8 : 4;
        if (deep) {
            multiplier16bit = kMultiplier16bit;
        }
        requireWorld(world, bytesPerPixel);
        // Fetched before the row length is changed, so a throw here leaves the unpack state as it
        // was.
        const void* pixels = firstPixel(in_data, world, pixelFormat);
        // Lets OpenGL step over the padding at the end of host rows: a 16-bit world 1920 pixels
        // wide with rowbytes of 15424 gives 1928, so 8 pixels are skipped after each row.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, world->rowbytes / static_cast<int32_t>(bytesPerPixel));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, world->width, world->height, GL_RGBA, glType, pixels);
        break;
    }
    default:
        glBindTexture(GL_TEXTURE_2D, 0);
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }

    // The row length is context state; left set, it would skew later uploads in this context that
    // expect tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture.release();
}

namespace {

// The output pass divides un-premultiplied colour by multiplier16bit, so white lands on
// the host's 16-bit white of 32768; colour an effect left above its alpha (brightened
// past white) reads back above it, up to 65535. Through an 8-bit target, 1/multiplier16bit
// itself comes back as 128/255, which reads as 32896.
void clampDeepRow(unsigned char* row, std::size_t channels)
{
    // Channels above white are cut to it and the rest stay: 40000 becomes 32768, while 32768 and
    // 1200 are unchanged. Alpha is treated like colour.
    constexpr std::uint16_t deepWhite = 32768;
    for (std::size_t i = 0; i < channels; ++i) {
        std::uint16_t value;
        // Copying through memcpy makes no assumption about the alignment or type of the row's
        // bytes.
        std::memcpy(&value, row + i * sizeof value, sizeof value);
        if (value > deepWhite) {
            std::memcpy(row + i * sizeof value, &deepWhite, sizeof value);
        }
    }
}

} // namespace

void readPixelsToWorld(int width, int height, PF_EffectWorld* world, PF_EffectWorld* outputWorld, PF_InData* in_data,
                       PF_PixelFormat pixelFormat, std::size_t bytesPerPixel, GLenum glType)
{
    if (outputWorld == nullptr || in_data == nullptr) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
    // glReadPixels writes what glType says; a different bytesPerPixel would overrun the handle.
    if (bytesPerPixel == 0 || bytesPerPixelOf(glType) != bytesPerPixel) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }
    ScopedSuite<PF_HandleSuite2> handleSuite(in_data->pica_basicP, kPFHandleSuite, 2);
    const std::uint64_t size = static_cast<std::uint64_t>(extent(width)) * extent(height) * bytesPerPixel;
    // Declared after the suite, so it is destroyed first and can still unlock and dispose of the
    // handle through it.
    const LockedHandle handle(handleSuite.get(), size);

    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Pixels are 4, 8 or 16 bytes, so the default pack alignment of 4 adds no padding. The copies
    // below count on rows of exactly width pixels, hence on the pack row length being unset.
    glReadPixels(0, 0, width, height, GL_RGBA, glType, handle.memory());

    // The buffer holds pixels of bytesPerPixel; the format must agree before it is copied.
    const std::size_t formatBytes = bytesPerPixelOf(pixelFormat);
    // Catches a mismatch the first check lets through: 16 bytes with GL_FLOAT agree with each
    // other, but not with ARGB32, which has 4.
    if (formatBytes == 0 || formatBytes != bytesPerPixel) {
        fail(PF_Err_BAD_CALLBACK_PARAM);
    }

    if (pixelFormat == PF_PixelFormat_ARGB128) {
        // The source only drives the iteration, as copyPixelFromBuffer ignores its input pixel;
        // the output world can therefore stand in for a missing one.
        PF_EffectWorld* source = world != nullptr ? world : outputWorld;
        PixelBufferRef reference{static_cast<PF_PixelFloat*>(handle.memory()), source, width, height};
        iterateFloat(in_data, source, reference, copyPixelFromBuffer, outputWorld);
        return;
    }

    requireWorld(outputWorld, bytesPerPixel);
    // A 100 by 50 frame read into an 80 by 60 world copies 50 rows of 80 pixels. The frame is
    // still stepped by its full 100 pixels, and the world's other pixels are left untouched.
    const std::size_t rows = std::min(extent(outputWorld->height), extent(height));
    const std::size_t rowBytes = std::min(extent(outputWorld->width), extent(width)) * bytesPerPixel;
    const std::size_t frameRowBytes = extent(width) * bytesPerPixel;
    const auto* frame = static_cast<const unsigned char*>(handle.memory());
    for (std::size_t j = 0; j < rows; ++j) {
        auto* target = static_cast<unsigned char*>(firstPixel(in_data, outputWorld, pixelFormat));
        unsigned char* row = target + j * static_cast<std::size_t>(outputWorld->rowbytes);
        std::memcpy(row, frame + j * frameRowBytes, rowBytes);
        if (pixelFormat == PF_PixelFormat_ARGB64) {
            // Counts channels in the copied part only: 80 pixels are 640 bytes, hence 320
            // channels, so row padding is not altered.
            clampDeepRow(row, rowBytes / sizeof(std::uint16_t));
        }
    }
}

// The default also covers the 0 that glCheckFramebufferStatus returns when the query itself fails.
std::string framebufferStatusText()
{
    switch (glCheckFramebufferStatus(GL_FRAMEBUFFER)) {
    case GL_FRAMEBUFFER_COMPLETE:
        return "OK";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "Framebuffer incomplete, incomplete attachment!";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "Framebuffer incomplete, missing attachment!";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "Framebuffer incomplete, missing draw buffer!";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "Framebuffer incomplete, missing read buffer!";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "Unsupported framebuffer format!";
    default:
        return "Unknown error!";
    }
}

// Returns PF_Err_NONE for skipped pixels as well, so a world larger than the buffer does not make
// the iteration fail.
PF_Err copyPixelToBuffer(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out)
{
    const auto* reference = static_cast<const PixelBufferRef*>(refcon);
    if (reference == nullptr || in == nullptr || x < 0 || y < 0 || x >= reference->columns || y >= reference->rows) {
        return PF_Err_NONE;
    }
    // With 100 columns, pixel (5, 2) goes to element 205. Distinct coordinates use distinct
    // elements, so calls do not overwrite each other.
    reference->pixels[static_cast<std::size_t>(y) * extent(reference->columns) + static_cast<std::size_t>(x)] = *in;
    return PF_Err_NONE;
}

PF_Err copyPixelFromBuffer(void* refcon, int32_t x, int32_t y, PF_PixelFloat* in, PF_PixelFloat* out)
{
    const auto* reference = static_cast<const PixelBufferRef*>(refcon);
    if (reference == nullptr || out == nullptr || x < 0 || y < 0 || x >= reference->columns ||
        y >= reference->rows) {
        return PF_Err_NONE;
    }
    *out = reference->pixels[static_cast<std::size_t>(y) * extent(reference->columns) + static_cast<std::size_t>(x)];
    return PF_Err_NONE;
}
