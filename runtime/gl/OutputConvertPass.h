#pragma once
// Full-screen pass that turns the frame's last resolved layer (premultiplied RGBA) back
// into the host's layout: un-premultiplied, alpha first, divided by multiplier16bit.
//
// Contract:
// - Construction makes no OpenGL call; the first `draw` in a context makes that context's
//   vertex array (and, once for all contexts, the buffer and the program).
// - `draw` needs one of the plug-in's contexts current and must not run on two threads at
//   once (it runs inside the render target's frame lock).
// - The destructor deletes the current context's vertex array, the buffer and the program,
//   and forgets the vertex arrays of other contexts (they end with their contexts).

#include "runtime/gl/OpenglShader.h"
#include "runtime/gl/PerContextNames.h"

#include <glbinding/gl/gl.h>

class OutputConvertPass {
public:
    // `fragment`: `fragmentSource`, or `floatFragmentSource` for a float render target.
    explicit OutputConvertPass(const char* fragment = fragmentSource);
    ~OutputConvertPass();
    OutputConvertPass(const OutputConvertPass&) = delete;
    OutputConvertPass& operator=(const OutputConvertPass&) = delete;

    void draw(gl::GLuint texture, float multiplier16bit);

    gl::GLuint vertexBuffer() const { return vbo; }
    const OpenglShader& program() const { return shader; }

    static const char* const vertexSource;
    static const char* const fragmentSource;
    // The same conversion for layers that do not clamp: alpha is held to 0..1 first, as
    // every integer layer's storage holds it, so that an effect that lifts alpha past 1
    // (Bad TV brightens it by 1.5) looks the same in float frames as in 8-bit ones, while
    // colour keeps its range.
    static const char* const floatFragmentSource;

private:
    PerContextVertexArray vao;
    gl::GLuint vbo = 0;
    OpenglShader shader;
};
