#pragma once

// The OpenGL work of one KX Gamma frame, issued directly: no host, shell or runtime object
// between the benchmark and the driver. It is the yardstick the plug-in's frame is held to,
// so it makes the calls the runtime makes for a frame, in the same order, and nothing more
// (only the uniform locations and the sample count are looked up once, not every frame):
//
// - a fresh multisample RGBA layer (min(8, GL_MAX_SAMPLES) samples) cleared to transparent
//   black;
// - the upload: a new RGBA32F texture, filled from the 8-bit ARGB rows with the unpack row
//   length set to rowbytes / 4;
// - the gamma pass (common vertex program, the effect's fragment program) into the layer;
// - the resolve blit into a new RGBA8 texture made from a zero-filled block, the output
//   pass into the single-sample RGBA renderbuffer, glReadPixels into a packed buffer and
//   the row copy into the output rows.
//
// Contract:
// - Every operation first makes the given context current on the calling thread (the
//   plug-in's frames leave the host's current in between); the context must outlive the
//   object. What the runtime keeps across frames (programs, quads, framebuffers, output
//   renderbuffer) is made by the constructor; what it makes per frame (input texture,
//   layer, layer texture) is made and deleted by render().
// - Failures (a program that does not build, an incomplete framebuffer at construction, a
//   GL error after a frame) throw std::runtime_error.

#include "bench/DirectContext.h"

#include <glbinding/gl/gl.h>

#include <cstdint>
#include <vector>

namespace kxbench {

class DirectFrame {
public:
    DirectFrame(const DirectContext& context, int width, int height);
    ~DirectFrame();
    DirectFrame(const DirectFrame&) = delete;
    DirectFrame& operator=(const DirectFrame&) = delete;

    int samples() const { return samples_; }

    // `input`: 8-bit ARGB rows `rowbytes` apart; `output`: width x height packed ARGB
    // pixels, resized as needed.
    void render(const std::uint8_t* input, int rowbytes, float gamma, std::vector<std::uint8_t>& output);

private:
    void release() noexcept;
    void checkErrors(const char* where) const;

    const DirectContext& context_;
    int width_;
    int height_;
    int samples_ = 0;
    gl::GLuint effectProgram_ = 0;
    gl::GLuint outputProgram_ = 0;
    gl::GLint effectTexture_ = -1;
    gl::GLint effectMultiplier_ = -1;
    gl::GLint effectGamma_ = -1;
    gl::GLint outputTexture_ = -1;
    gl::GLint outputMultiplier_ = -1;
    gl::GLuint effectVao_ = 0;
    gl::GLuint effectVbo_ = 0;
    gl::GLuint outputVao_ = 0;
    gl::GLuint outputVbo_ = 0;
    gl::GLuint multisampleFbo_ = 0;
    gl::GLuint resolveFbo_ = 0;
    gl::GLuint outputFbo_ = 0;
    gl::GLuint outputRenderbuffer_ = 0;
    std::vector<std::uint8_t> readBuffer_;
};

} // namespace kxbench
