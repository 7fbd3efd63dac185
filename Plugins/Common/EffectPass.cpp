/*
 * Draws a textured full-screen quad with an effect's program. The caller sets its own uniforms
 * between `begin`, which puts the program in use and binds the quad, and `end`, which draws and
 * unbinds.
 */
#include "Plugins/Common/EffectPass.h"

using namespace gl;

namespace Vantorel::Common {

namespace {
constexpr int kStride = 4 * sizeof(float);
constexpr std::size_t kUvOffset = 2 * sizeof(float);
} // namespace

std::unique_ptr<OpenglShader> makeEffectShader(const std::string& vertexSource,
                                               const std::string& fragmentSource) {
    auto shader = std::make_unique<OpenglShader>(vertexSource, fragmentSource);
    // These locations must match the indexes that `begin` and `unbind` use.
    shader->addAttribute("position", 0);
    shader->addAttribute("input_uv", 1);
    return shader;
}

EffectQuad::~EffectQuad() {
    vao.releaseAll();
    // Zero means no pass was ever begun, so there is no buffer to delete.
    if (vbo != 0) {
        glDeleteBuffers(1, &vbo);
    }
}

void EffectQuad::begin(OpenglShader& shader, GLuint texture, float multiplier16bit) {
    const GLuint array = vao.acquire()[0];
    if (vbo == 0) {
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(kEffectQuadVertices), kEffectQuadVertices, GL_STATIC_DRAW);
    }
    shader.use();
    glBindVertexArray(array);
    // The attribute pointers below take their data from the buffer bound at this moment.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    shader.setAttributePointer(0u, 2, 0, kStride);
    shader.setAttributePointer(1u, 2, kUvOffset, kStride);
    shader.setTexture("videoTexture", GL_TEXTURE_2D, texture, 0);
    shader.setUniform("multiplier16bit", multiplier16bit);
}

void EffectQuad::end(OpenglShader& shader) {
    glDrawArrays(GL_TRIANGLES, 0, 6);
    unbind(shader);
}

void EffectQuad::unbind(OpenglShader& shader) {
    // Attribute switches belong to the bound vertex array, so they are turned off before it is
    // unbound.
    shader.disableAttribute(0u);
    shader.disableAttribute(1u);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace Vantorel::Common
