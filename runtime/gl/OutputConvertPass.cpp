/*
 * Draws a texture through a small shader that divides colour by alpha, moves alpha to the first
 * channel and divides the result by `multiplier16bit`. The constructor's argument picks the
 * fragment source, and `draw` hands the shader and geometry names to `drawConvertQuad`.
 */
#include "runtime/gl/OutputConvertPass.h"

#include "runtime/gl/ConvertQuad.h"

using namespace gl;

const char* const OutputConvertPass::vertexSource =
    "#version 330\nin vec3 position;\nin vec2 input_uv;\nout vec2 uv;\nvoid main() {\n   uv = input_uv;\n"
    "   gl_Position = vec4(position, 1.0);\n}";

// With a multiplier of 1, (0.2, 0.1, 0, 0.5) becomes (0.5, 0.4, 0.2, 0). Zero alpha gives all
// zeros, avoiding a division by zero.
const char* const OutputConvertPass::fragmentSource =
    "#version 330\nin vec2 uv;\nout vec4 colourOut;\nuniform sampler2D videoTexture;\nuniform float "
    "multiplier16bit;\nvoid main() {\n   colourOut = texture( videoTexture, uv );\n   if (colourOut.a == 0) {\n"
    "       colourOut = vec4(0); \n   } else {\n       colourOut = vec4(colourOut.a, colourOut.r / colourOut.a, "
    "colourOut.g / colourOut.a, colourOut.b / colourOut.a);\n   }\n   colourOut = colourOut / multiplier16bit;\n}";

// Only alpha is clamped, before it divides: (3, 0, 0, 1.5) gives (1, 3, 0, 0), so colours above 1
// survive.
const char* const OutputConvertPass::floatFragmentSource =
    "#version 330\nin vec2 uv;\nout vec4 colourOut;\nuniform sampler2D videoTexture;\nuniform float "
    "multiplier16bit;\nvoid main() {\n   colourOut = texture( videoTexture, uv );\n"
    "   colourOut.a = clamp(colourOut.a, 0.0, 1.0);\n   if (colourOut.a == 0) {\n"
    "       colourOut = vec4(0); \n   } else {\n       colourOut = vec4(colourOut.a, colourOut.r / colourOut.a, "
    "colourOut.g / colourOut.a, colourOut.b / colourOut.a);\n   }\n   colourOut = colourOut / multiplier16bit;\n}";

OutputConvertPass::OutputConvertPass(const char* fragment) : shader(vertexSource, fragment)
{
    shader.addAttribute("position", 0);
    shader.addAttribute("input_uv", 1);
}

OutputConvertPass::~OutputConvertPass()
{
    vao.releaseAll();
    if (vbo != 0) {
        glDeleteBuffers(1, &vbo);
    }
}

void OutputConvertPass::draw(GLuint texture, float multiplier16bit)
{
    drawConvertQuad(shader, vao, vbo, texture, multiplier16bit);
}
