/*
 * Renders a frame into a stack of multisampled layers and converts the result into one
 * single-sample output renderbuffer. resize settles size, format and storage, begin starts the
 * stack with one cleared layer, and finish resolves the top layer to a texture and draws it
 * through a convert pass. Renderbuffers and textures are shared between contexts, while
 * framebuffers are fetched for the current one. resize only records refused storage, and begin
 * then throws. Apart from the limits cache, these methods take no lock themselves, so callers hold
 * the one from lockFrame.
 */
#include "runtime/gl/OpenglRenderTarget.h"

#include "runtime/gl/OpenglStorageFault.h"
#include "runtime/shell/HostInterface.h"

#include <windows.h>

#include <algorithm>
#include <new>

using namespace gl;

OpenglRenderTarget* OpenglRenderTarget::instance()
{
    // Freed when the plug-in is unloaded. A target that still holds OpenGL objects (no
    // global set-down came) is left alone then: none of our contexts is current to free them.
    struct UnloadOwner {
        OpenglRenderTarget* target = new OpenglRenderTarget();
        ~UnloadOwner()
        {
            if (!target->holdsSharedObjects()) {
                delete target;
            }
        }
    };
    static UnloadOwner owner;
    return owner.target;
}

// Framebuffers are not counted, because they belong to single contexts and are not shared.
bool OpenglRenderTarget::holdsSharedObjects() const
{
    const auto holds = [](const OutputConvertPass& pass) {
        return pass.vertexBuffer() != 0 || pass.program().programName() != 0;
    };
    return outputRenderbuffer != 0 || !layers.empty() || holds(*outputPass) || holds(*floatOutputPass);
}

OpenglRenderTarget::OpenglRenderTarget()
    : outputPass(std::make_unique<OutputConvertPass>()),
      floatOutputPass(std::make_unique<OutputConvertPass>(OutputConvertPass::floatFragmentSource))
{
}

OpenglRenderTarget::~OpenglRenderTarget()
{
    // OpenGL deletes need a current context, so without one they are skipped.
    if (wglGetCurrentContext() != nullptr) {
        release();
    }
}

// The caller owns the returned lock and keeps it for the whole frame. The mutex is not recursive,
// so a thread must not ask again while it holds it.
std::unique_lock<std::mutex> OpenglRenderTarget::lockFrame()
{
    return std::unique_lock<std::mutex>(frameMutex);
}

OpenglRenderTarget::Framebuffers OpenglRenderTarget::framebuffers()
{
    const auto names = contextFramebuffers.acquire();
    return Framebuffers{names[0], names[1], names[2]};
}

// Limits are queried once per context and cached under its handle. The reference must not be kept
// past destroy, which clears the cache.
const OpenglRenderTarget::DriverLimits& OpenglRenderTarget::driverLimits()
{
    const HGLRC context = wglGetCurrentContext();
    const std::lock_guard<std::mutex> lock(limitsMutex);
    const auto found = limitsByContext.find(context);
    if (found != limitsByContext.end()) {
        return found->second;
    }
    GLint maxTexture = 0;
    GLint maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    const int maxSamples = layerSamples();
    // A driver may multisample a format less than GL_MAX_SAMPLES promises; the per-format
    // query needs OpenGL 4.2.
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Versions 4.2 and 4.6 pass, but 3.3 does not and falls back to the general maximum.
    const bool perFormat = major > 4 || (major == 4 && minor >= 2);
    const auto samples = [&](GLenum format) {
        GLint most = maxSamples;
        if (perFormat) {
            GLint counts = 0;
            glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &counts);
            // A format with no listed sample counts ends at 0, which gives plain single-sample
            // storage.
            most = 0;
            if (counts > 0) {
                // Sample counts come in descending order: the first is the largest.
                glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, 1, &most);
            }
        }
        // With maxSamples 8, a driver answer of 32 becomes 8 and an answer of 4 stays 4.
        return std::clamp(static_cast<int>(most), 0, maxSamples);
    };
    // The same size is used for layer textures and renderbuffers, so the smaller limit rules:
    // 16384 and 8192 give 8192.
    const DriverLimits limits{std::min(maxTexture, maxRenderbuffer), samples(GL_RGBA), samples(GL_RGBA16),
                              samples(GL_RGBA32F)};
    return limitsByContext.emplace(context, limits).first->second;
}

int OpenglRenderTarget::samplesFor(const DriverLimits& limits) const
{
    switch (targetFormat) {
    case GL_RGBA16:
        return limits.samplesRgba16;
    case GL_RGBA32F:
        return limits.samplesRgba32f;
    default:
        return limits.samplesRgba;
    }
}

void OpenglRenderTarget::requireComplete(GLenum target) const
{
    if (glCheckFramebufferStatus(target) != GL_FRAMEBUFFER_COMPLETE) {
        throw OpenglStorageFault(targetWidth, targetHeight);
    }
}

// Remakes the storage when size or format changes, and also after a refusal, so a refused size is
// tried again on the next call.
void OpenglRenderTarget::resize(int width, int height, GLenum format)
{
    if (width == targetWidth && height == targetHeight && format == targetFormat && !storageRefused) {
        // Same size: only a context that has not rendered yet needs its framebuffers.
        framebuffers();
        return;
    }
    const GLint maxSide = driverLimits().maxSide;
    // The old storage goes first, so old and new never take up memory together. This also drops
    // the current context's framebuffers, which are fetched again below.
    release();
    targetWidth = width;
    targetHeight = height;
    targetFormat = format;
    // The refused size is already stored, so the fault thrown by begin can report it. With a limit
    // of 8192, a 9000 x 100 target is refused here without asking the driver.
    storageRefused = width > maxSide || height > maxSide;
    if (storageRefused) {
        return;
    }
    framebuffers();
    glGenRenderbuffers(1, &outputRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, outputRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, targetFormat, targetWidth, targetHeight);
    // A renderbuffer whose storage was refused keeps a width of 0.
    GLint storedWidth = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &storedWidth);
    if (storedWidth != targetWidth) {
        release();
        storageRefused = true;
    }
}

void OpenglRenderTarget::begin()
{
    if (storageRefused) {
        throw OpenglStorageFault(targetWidth, targetHeight);
    }
    // On a context's first frame the bound framebuffer is the context's own, which has no
    // colour attachments and can only reject this draw buffer with an error that every
    // plug-in reporting GL errors would print; pushLayer binds ours next.
    GLint drawFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    if (drawFramebuffer != 0) {
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    // Layers can be left over from a frame that ended in an exception.
    dropLayers();
    pushLayer();
    glDisable(GL_BLEND);
    glEnable(GL_MULTISAMPLE);
    glViewport(0, 0, targetWidth, targetHeight);
}

int OpenglRenderTarget::layerSamples()
{
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // The cap of 8 limits memory and fill cost: a driver offering 16 gives 8, one offering 4 gives
    // 4.
    return std::clamp(maxSamples, 0, 8);
}

// The new layer takes over the multisample framebuffer's colour attachment. Layers below keep
// their contents on the stack until popLayer attaches them again.
void OpenglRenderTarget::pushLayer()
{
    const Framebuffers fbos = framebuffers();
    GLuint layer = 0;
    glGenRenderbuffers(1, &layer);
    glBindRenderbuffer(GL_RENDERBUFFER, layer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samplesFor(driverLimits()), targetFormat, targetWidth,
                                     targetHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, fbos.multisample);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, layer);
    // On the stack before the check, so that the frame's clean-up deletes it.
    layers.push_back(layer);
    requireComplete(GL_FRAMEBUFFER);
    // Layers start fully transparent, because new renderbuffer storage has undefined contents.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

GLuint OpenglRenderTarget::makeLayerTexture() const
{
    // Deep layer textures get no data: the resolve overwrites every texel, and a zeroed
    // block of up to 16 bytes a pixel would cost more than the blit.
    const bool deep = targetFormat != GL_RGBA;
    // The max calls keep a negative side from turning into a huge size_t. An RGBA target of 1920 x
    // 1080 needs 8294400 bytes.
    const std::size_t bytes = deep ? 0
                                   : static_cast<std::size_t>(std::max(targetWidth, 0)) *
                                         static_cast<std::size_t>(std::max(targetHeight, 0)) * 4;
    // The trailing parentheses zero the block. With nothrow, a failed allocation yields null,
    // which is reported as the host's out-of-memory code instead of std::bad_alloc.
    const std::unique_ptr<unsigned char[]> zeros(deep ? nullptr : new (std::nothrow) unsigned char[bytes]());
    if (!deep && !zeros) {
        throw static_cast<PF_Err>(PF_Err_OUT_OF_MEMORY);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    // For deep formats the data pointer is null, so the unsigned-byte source type describes no
    // real data and the internal format alone decides the precision.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(targetFormat), targetWidth, targetHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, zeros.get());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Resolves the top layer into a new texture that the caller must delete; returns 0 when the stack
// is empty. If it throws, the layer is still on the stack and dropLayers can delete it.
GLuint OpenglRenderTarget::popLayer()
{
    if (layers.empty()) {
        return 0;
    }
    const GLuint texture = makeLayerTexture();
    const Framebuffers fbos = framebuffers();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos.multisample);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos.resolve);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The texture got no storage.
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glDeleteTextures(1, &texture);
        throw OpenglStorageFault(targetWidth, targetHeight);
    }
    // Blitting from a multisampled to a single-sample framebuffer averages the samples. Source and
    // destination rectangles are equal, as such a resolve requires.
    glBlitFramebuffer(0, 0, targetWidth, targetHeight, 0, 0, targetWidth, targetHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glDeleteRenderbuffers(1, &layers.back());
    layers.pop_back();
    // The layer below becomes the draw target again, so drawing continues on top of what it
    // already held.
    if (!layers.empty()) {
        glBindRenderbuffer(GL_RENDERBUFFER, layers.back());
        glBindFramebuffer(GL_FRAMEBUFFER, fbos.multisample);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, layers.back());
    }
    return texture;
}

void OpenglRenderTarget::finish(float multiplier16bit)
{
    GLuint texture = popLayer();
    if (texture == 0) {
        return;
    }
    const Framebuffers fbos = framebuffers();
    glBindFramebuffer(GL_FRAMEBUFFER, fbos.output);
    // Attached on every frame, because resize may have replaced the renderbuffer and each context
    // has its own output framebuffer.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, outputRenderbuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteTextures(1, &texture);
        throw OpenglStorageFault(targetWidth, targetHeight);
    }
    glDisable(GL_BLEND);
    glDisable(GL_MULTISAMPLE);
    glClear(GL_COLOR_BUFFER_BIT);
    (targetFormat == GL_RGBA32F ? floatOutputPass : outputPass)->draw(texture, multiplier16bit);
    // The pass leaves this texture bound to unit 0; deleting it also unbinds it in the current
    // context.
    glDeleteTextures(1, &texture);
}

void OpenglRenderTarget::dropLayers()
{
    for (GLuint& layer : layers) {
        glDeleteRenderbuffers(1, &layer);
    }
    layers.clear();
}

// Gives the requested width, also when its storage was refused.
std::uint16_t OpenglRenderTarget::width() const
{
    return static_cast<std::uint16_t>(targetWidth);
}

std::uint16_t OpenglRenderTarget::height() const
{
    return static_cast<std::uint16_t>(targetHeight);
}

// Frees the current context's framebuffers, the output and all layers, but keeps size, format and
// convert passes.
void OpenglRenderTarget::release()
{
    contextFramebuffers.releaseCurrent();
    if (outputRenderbuffer != 0) {
        glDeleteRenderbuffers(1, &outputRenderbuffer);
        outputRenderbuffer = 0;
    }
    dropLayers();
}

// Returns the object to its freshly constructed state. The context must be current, as the old
// passes delete their OpenGL objects here.
void OpenglRenderTarget::destroy()
{
    release();
    contextFramebuffers.releaseAll();
    outputPass.reset();
    floatOutputPass.reset();
    targetWidth = 0;
    targetHeight = 0;
    targetFormat = GL_RGBA;
    storageRefused = false;
    {
        const std::lock_guard<std::mutex> lock(limitsMutex);
        // A later context may get the same handle value, and must not inherit the limits of a
        // deleted one.
        limitsByContext.clear();
    }
    // New passes let the single instance serve another global set-up.
    outputPass = std::make_unique<OutputConvertPass>();
    floatOutputPass = std::make_unique<OutputConvertPass>(OutputConvertPass::floatFragmentSource);
}
