#pragma once
// The full-screen quad and the draw shared by the two conversion passes.
//
// Six vertices of (x, y, z, u, v), two triangles; texture coordinate (0, 0) lies at clip
// position (-1, -1), so texture row 0 lands in framebuffer row 0. The buffer is shared
// between the plug-in's contexts and made once; the vertex array is per context.

#include "runtime/gl/OpenglShader.h"
#include "runtime/gl/PerContextNames.h"

#include <glbinding/gl/gl.h>

inline constexpr float kConvertQuadVertices[30] = {
    1.0f,  -1.0f, 0.0f, 1.0f, 0.0f,
    1.0f,  1.0f,  0.0f, 1.0f, 1.0f,
    -1.0f, 1.0f,  0.0f, 0.0f, 1.0f,
    -1.0f, 1.0f,  0.0f, 0.0f, 1.0f,
    -1.0f, -1.0f, 0.0f, 0.0f, 0.0f,
    1.0f,  -1.0f, 0.0f, 1.0f, 0.0f,
};
static_assert(sizeof(kConvertQuadVertices) == 120);

// Draws `texture` on unit 0 through `shader` (attributes position at 0, input_uv at 1),
// making the current context's vertex array and, once, the shared buffer `vbo`.
// Afterwards the program stays in use and the texture stays bound to unit 0.
void drawConvertQuad(OpenglShader& shader, PerContextVertexArray& vao, gl::GLuint& vbo, gl::GLuint texture,
                     float multiplier16bit);
