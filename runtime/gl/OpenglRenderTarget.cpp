#include "runtime/gl/OpenglRenderTarget.h"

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

bool OpenglRenderTarget::holdsSharedObjects() const
{
    return outputRenderbuffer != 0 || !layers.empty() || outputPass->vertexBuffer() != 0 || outputPass->program().programName() != 0;
}

OpenglRenderTarget::OpenglRenderTarget() : outputPass(std::make_unique<OutputConvertPass>()) {}

OpenglRenderTarget::~OpenglRenderTarget()
{
    if (wglGetCurrentContext() != nullptr) {
        release();
    }
}

std::unique_lock<std::mutex> OpenglRenderTarget::lockFrame()
{
    return std::unique_lock<std::mutex>(frameMutex);
}

OpenglRenderTarget::Framebuffers OpenglRenderTarget::framebuffers()
{
    const auto names = contextFramebuffers.acquire();
    return Framebuffers{names[0], names[1], names[2]};
}

void OpenglRenderTarget::resize(int width, int height)
{
    if (width == targetWidth && height == targetHeight) {
        // Same size: only a context that has not rendered yet needs its framebuffers.
        framebuffers();
        return;
    }
    release();
    targetWidth = width;
    targetHeight = height;
    framebuffers();
    glGenRenderbuffers(1, &outputRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, outputRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA, targetWidth, targetHeight);
}

void OpenglRenderTarget::begin()
{
    // On a context's first frame the bound framebuffer is the context's own, which has no
    // colour attachments and can only reject this draw buffer with an error that every
    // plug-in reporting GL errors would print; pushLayer binds ours next.
    GLint drawFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    if (drawFramebuffer != 0) {
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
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
    return std::clamp(maxSamples, 0, 8);
}

void OpenglRenderTarget::pushLayer()
{
    const Framebuffers fbos = framebuffers();
    GLuint layer = 0;
    glGenRenderbuffers(1, &layer);
    glBindRenderbuffer(GL_RENDERBUFFER, layer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, layerSamples(), GL_RGBA, targetWidth, targetHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, fbos.multisample);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, layer);
    layers.push_back(layer);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

GLuint OpenglRenderTarget::makeLayerTexture() const
{
    const std::size_t bytes =
        static_cast<std::size_t>(std::max(targetWidth, 0)) * static_cast<std::size_t>(std::max(targetHeight, 0)) * 4;
    const std::unique_ptr<unsigned char[]> zeros(new (std::nothrow) unsigned char[bytes]());
    if (!zeros) {
        throw static_cast<PF_Err>(PF_Err_OUT_OF_MEMORY);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA), targetWidth, targetHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, zeros.get());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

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
    glBlitFramebuffer(0, 0, targetWidth, targetHeight, 0, 0, targetWidth, targetHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glDeleteRenderbuffers(1, &layers.back());
    layers.pop_back();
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
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, outputRenderbuffer);
    glDisable(GL_BLEND);
    glDisable(GL_MULTISAMPLE);
    glClear(GL_COLOR_BUFFER_BIT);
    outputPass->draw(texture, multiplier16bit);
    glDeleteTextures(1, &texture);
}

void OpenglRenderTarget::dropLayers()
{
    for (GLuint& layer : layers) {
        glDeleteRenderbuffers(1, &layer);
    }
    layers.clear();
}

std::uint16_t OpenglRenderTarget::width() const
{
    return static_cast<std::uint16_t>(targetWidth);
}

std::uint16_t OpenglRenderTarget::height() const
{
    return static_cast<std::uint16_t>(targetHeight);
}

void OpenglRenderTarget::release()
{
    contextFramebuffers.releaseCurrent();
    if (outputRenderbuffer != 0) {
        glDeleteRenderbuffers(1, &outputRenderbuffer);
        outputRenderbuffer = 0;
    }
    dropLayers();
}

void OpenglRenderTarget::destroy()
{
    release();
    contextFramebuffers.releaseAll();
    outputPass.reset();
    targetWidth = 0;
    targetHeight = 0;
    outputPass = std::make_unique<OutputConvertPass>();
}
