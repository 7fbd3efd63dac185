#pragma once
// The render target of the plug-in: a stack of multisample layers, resolved by blit into
// textures, and a single-sample output renderbuffer that receives the output conversion
// and stays bound for the read-back. All of them share one internal format, chosen by the
// frame flow for the frame's depth (GL_RGBA for 8-bit frames, deeper ones for 16-bit and
// float frames, so that a deep frame keeps its precision and range).
//
// Contract:
// - One object for all render threads (`instance`). Its operations take no lock: a frame,
//   from `resize` to the read-back, holds `lockFrame()` so that frames never overlap.
// - Renderbuffers and textures are shared between the plug-in's contexts; framebuffers are
//   kept per context (made in the current context on its first use there), so a frame
//   comes out right on whichever thread's context it is rendered.
// - Layers hold min(8, GL_MAX_SAMPLES, the format's own maximum) samples.
// - A frame the driver cannot hold throws OpenglStorageFault, and what the failing call
//   made is deleted first. `resize` to a size whose side exceeds GL_MAX_TEXTURE_SIZE or
//   GL_MAX_RENDERBUFFER_SIZE (queried once per context) makes nothing, and neither does one
//   whose output renderbuffer got no storage; `begin` then throws before any GL call, and
//   the next `resize` tries again. `pushLayer`, `popLayer` and `finish` throw when a
//   framebuffer is incomplete after its attachment (storage refused). glGetError is never
//   read: the plug-ins' error reports consume it.
// - `begin` first drops layers a failed frame left on the stack.
// - `destroy` (global set-down) deletes the objects of the current context, forgets the
//   framebuffers of the others (they end with their contexts), resets the size and makes a
//   fresh output pass, so a later global set-up can use the target again.
// - All operations but `instance`, `lockFrame`, `width`, `height` and `layerCount` call
//   OpenGL in the current context, which the caller has made current.

#include "runtime/gl/OutputConvertPass.h"
#include "runtime/gl/PerContextNames.h"

#include <windows.h>

#include <glbinding/gl/gl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class OpenglRenderTarget {
public:
    // Created on the first call, safely against simultaneous first calls; freed at unload
    // once global set-down has released its OpenGL objects.
    static OpenglRenderTarget* instance();
    // Whether any shared OpenGL object (renderbuffer, layer, the pass's buffer or program) exists.
    bool holdsSharedObjects() const;

    OpenglRenderTarget();
    // Releases what the current context holds (see `destroy`).
    ~OpenglRenderTarget();
    OpenglRenderTarget(const OpenglRenderTarget&) = delete;
    OpenglRenderTarget& operator=(const OpenglRenderTarget&) = delete;

    // Held by the frame flow from `resize` to the read-back.
    [[nodiscard]] std::unique_lock<std::mutex> lockFrame();

    // A change of format is handled like a change of size.
    void resize(int width, int height, gl::GLenum format = gl::GL_RGBA);
    void begin();
    void pushLayer();
    // 0 without a GL call when the stack is empty; otherwise a new texture the caller owns.
    gl::GLuint popLayer();
    void finish(float multiplier16bit);
    // Deletes every layer left on the stack (a frame that failed after `begin`).
    void dropLayers();

    // The stored size modulo 65536.
    std::uint16_t width() const;
    std::uint16_t height() const;
    std::size_t layerCount() const { return layers.size(); }
    gl::GLenum format() const { return targetFormat; }
    // min(8, GL_MAX_SAMPLES) in the current context.
    static int layerSamples();

    void release();
    void destroy();

    // The current context's output framebuffer, made there on first use.
    gl::GLuint outputFramebuffer() { return framebuffers().output; }
    gl::GLuint outputRenderbufferName() const { return outputRenderbuffer; }

private:
    struct Framebuffers {
        gl::GLuint output;
        gl::GLuint resolve;
        gl::GLuint multisample;
    };
    // What the driver of one context allows, queried on the context's first frame.
    struct DriverLimits {
        gl::GLint maxSide;  // the smaller of the texture and renderbuffer limits
        int samplesRgba;
        int samplesRgba16;
        int samplesRgba32f;
    };
    Framebuffers framebuffers();
    const DriverLimits& driverLimits();
    int samplesFor(const DriverLimits& limits) const;
    gl::GLuint makeLayerTexture() const;
    // Throws OpenglStorageFault unless the framebuffer bound to `target` is complete.
    void requireComplete(gl::GLenum target) const;

    // Per context, made in this order: outputFbo, resolveFbo, multisampleFbo; deleted as
    // resolveFbo, outputFbo, multisampleFbo.
    PerContextNames<ContextObjectKind::Framebuffer, 3> contextFramebuffers{{1, 0, 2}};
    gl::GLuint outputRenderbuffer = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    gl::GLenum targetFormat = gl::GL_RGBA;
    bool storageRefused = false;  // nothing made for the stored size
    std::vector<gl::GLuint> layers;
    std::unique_ptr<OutputConvertPass> outputPass;
    std::unique_ptr<OutputConvertPass> floatOutputPass;  // for GL_RGBA32F, which does not clamp
    std::mutex frameMutex;
    std::mutex limitsMutex;
    std::map<HGLRC, DriverLimits> limitsByContext;
};
