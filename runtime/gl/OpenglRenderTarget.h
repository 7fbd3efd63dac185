#pragma once
// The render target of the plug-in: a stack of multisample RGBA layers, resolved by blit
// into RGBA8 textures, and a single-sample RGBA output renderbuffer that receives the
// output conversion and stays bound for the read-back.
//
// Contract:
// - One object for all render threads (`instance`). Its operations take no lock: a frame,
//   from `resize` to the read-back, holds `lockFrame()` so that frames never overlap.
// - Renderbuffers and textures are shared between the plug-in's contexts; framebuffers are
//   kept per context (made in the current context on its first use there), so a frame
//   comes out right on whichever thread's context it is rendered.
// - Layers hold min(8, GL_MAX_SAMPLES) samples.
// - `begin` first drops layers a failed frame left on the stack.
// - `destroy` (global set-down) deletes the objects of the current context, forgets the
//   framebuffers of the others (they end with their contexts), resets the size and makes a
//   fresh output pass, so a later global set-up can use the target again.
// - All operations but `instance`, `lockFrame`, `width`, `height` and `layerCount` call
//   OpenGL in the current context, which the caller has made current.

#include "runtime/gl/OutputConvertPass.h"
#include "runtime/gl/PerContextNames.h"

#include <glbinding/gl/gl.h>

#include <cstddef>
#include <cstdint>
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

    void resize(int width, int height);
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
    // Samples per layer in the current context: min(8, GL_MAX_SAMPLES).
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
    Framebuffers framebuffers();
    gl::GLuint makeLayerTexture() const;

    // Per context, made in this order: outputFbo, resolveFbo, multisampleFbo; deleted as
    // resolveFbo, outputFbo, multisampleFbo.
    PerContextNames<ContextObjectKind::Framebuffer, 3> contextFramebuffers{{1, 0, 2}};
    gl::GLuint outputRenderbuffer = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    std::vector<gl::GLuint> layers;
    std::unique_ptr<OutputConvertPass> outputPass;
    std::mutex frameMutex;
};
