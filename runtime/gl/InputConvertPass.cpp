/*
 * Holds the shader text and OpenGL names of the input conversion and leaves the drawing to
 * drawConvertQuad.
 */
#include "runtime/gl/InputConvertPass.h"

#include "runtime/gl/ConvertQuad.h"

using namespace gl;

const char* const InputConvertPass::vertexSource =
    "#version 330\nin vec3 position; in vec2 input_uv; out vec2 uv; void main() {uv = input_uv; gl_Position = "
    "vec4(position, 1.0); }";

// With multiplier 1, the ARGB sample (0.5, 1, 0, 0) is reordered to (1, 0, 0, 0.5), then
// premultiplied to (0.5, 0, 0, 0.5).
const char* const InputConvertPass::fragmentSource =
    "#version 330\nin vec2 uv;uniform sampler2D videoTexture;uniform float multiplier16bit;out vec4 colourOut;\n"
    "void main() {colourOut = texture( videoTexture, uv );colourOut = colourOut * multiplier16bit; colourOut = "
    "vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); colourOut = vec4(colourOut.a * colourOut.r, "
    "colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); }";

InputConvertPass::InputConvertPass() : shader(vertexSource, fragmentSource)
{
    // These slots must match the attribute pointers 0 and 1 set in drawConvertQuad.
    shader.addAttribute("position", 0);
    shader.addAttribute("input_uv", 1);
}

InputConvertPass::~InputConvertPass()
{
    vao.releaseAll();
    if (vbo != 0) {
        glDeleteBuffers(1, &vbo);
    }
}

void InputConvertPass::draw(GLuint texture, float multiplier16bit)
{
    drawConvertQuad(shader, vao, vbo, texture, multiplier16bit);
}
