#pragma once

// What every effect renderer shares: the common vertex program, the full-screen quad and
// the draw sequence of one pass.
//
// Contract:
// - An `EffectQuad` makes no OpenGL call until its first pass. The first pass in a context
//   makes that context's vertex array (vertex arrays are never shared between contexts);
//   the first pass of the object's life also makes the shared 96-byte vertex buffer. Later
//   passes make nothing.
// - `drawEffectPass` runs one pass: `use` on the program (built on first use), the quad's
//   vertex array and buffer bound, `position` (location 0, two floats at byte 0) and
//   `input_uv` (location 1, two floats at byte 8) with stride 16, `videoTexture` on unit 0,
//   `multiplier16bit`, then the effect's own uniforms, six vertices into whatever the render
//   target has bound, the attributes disabled and the vertex array and buffer unbound. No
//   clear, blend or viewport call is made here (the render target's `begin` did them).
// - The destructor deletes the buffer and the current context's vertex array; vertex arrays
//   of other contexts are forgotten (they end with their contexts). Destroy the quad while
//   one of the plug-in's contexts is current (global set-down makes the root current).
// - No lock: frames that draw through one quad are serialised by the render target's frame
//   lock (FrameFlow.h).

#include "runtime/gl/OpenglShader.h"
#include "runtime/gl/PerContextNames.h"

#include <glbinding/gl/gl.h>

#include <memory>
#include <string>

namespace Vantorel::Common {

inline constexpr char kCommonVertexSource[] =
    "#version 330\nin vec2 position; in vec2 input_uv; out vec2 uv; void main() {uv = input_uv; "
    "gl_Position = vec4(position, 0.0, 1.0); }";

// Six vertices of (x, y, u, v), two triangles over clip space; (u, v) = (0, 0) at (-1, -1).
inline constexpr float kEffectQuadVertices[24] = {
    1.0f,  -1.0f, 1.0f, 0.0f,
    1.0f,  1.0f,  1.0f, 1.0f,
    -1.0f, 1.0f,  0.0f, 1.0f,
    -1.0f, 1.0f,  0.0f, 1.0f,
    -1.0f, -1.0f, 0.0f, 0.0f,
    1.0f,  -1.0f, 1.0f, 0.0f,
};
static_assert(sizeof(kEffectQuadVertices) == 96);

// A program from the given sources with "position" at location 0 and "input_uv" at 1.
std::unique_ptr<OpenglShader> makeEffectShader(const std::string& vertexSource,
                                               const std::string& fragmentSource);

class EffectQuad {
public:
    EffectQuad() = default;
    ~EffectQuad();
    EffectQuad(const EffectQuad&) = delete;
    EffectQuad& operator=(const EffectQuad&) = delete;

    // Steps before the effect's uniforms: lazy quad, use, bind, attribute pointers,
    // videoTexture on unit 0, multiplier16bit.
    void begin(OpenglShader& shader, gl::GLuint texture, float multiplier16bit);
    // Steps after them: draw, then `unbind`.
    void end(OpenglShader& shader);
    // Disables the two attributes and unbinds the vertex array and buffer.
    void unbind(OpenglShader& shader);

    gl::GLuint vertexBuffer() const { return vbo; }
    // The current context's vertex array, 0 while it has none.
    gl::GLuint currentVertexArray() const { return vao.find()[0]; }

private:
    PerContextVertexArray vao;
    gl::GLuint vbo = 0;
};

// One full-screen pass; `uniforms(shader)` sets the effect's own uniforms and textures
// (units 1 and up) between the common ones and the draw.
template <typename Uniforms>
void drawEffectPass(EffectQuad& quad, OpenglShader& shader, gl::GLuint texture, float multiplier16bit,
                    Uniforms&& uniforms) {
    quad.begin(shader, texture, multiplier16bit);
    try {
        uniforms(shader);
    } catch (...) {
        quad.unbind(shader);
        throw;
    }
    quad.end(shader);
}

inline void drawEffectPass(EffectQuad& quad, OpenglShader& shader, gl::GLuint texture, float multiplier16bit) {
    quad.begin(shader, texture, multiplier16bit);
    quad.end(shader);
}

} // namespace Vantorel::Common
