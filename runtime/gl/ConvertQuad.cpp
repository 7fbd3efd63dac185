/*
 * Draws the quad of both conversion passes, setting buffer and attribute state again on each call.
 */
#include "runtime/gl/ConvertQuad.h"

using namespace gl;

void drawConvertQuad(OpenglShader& shader, PerContextVertexArray& vao, GLuint& vbo, GLuint texture,
                     float multiplier16bit)
{
    bool created = false;
    const GLuint array = vao.acquire(&created)[0];
    if (created) {
        glBindVertexArray(array);
        // A second context finds vbo already set and makes only its vertex array.
        if (vbo == 0) {
            glGenBuffers(1, &vbo);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glBufferData(GL_ARRAY_BUFFER, sizeof(kConvertQuadVertices), kConvertQuadVertices, GL_STATIC_DRAW);
        }
    }
    shader.use();
    glBindVertexArray(array);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // The stride of 20 bytes is five floats; the texture coordinates start at byte 12, after three
    // position floats.
    shader.setAttributePointer(0u, 3, 0, 20);
    shader.setAttributePointer(1u, 2, 12, 20);
    shader.setTexture("videoTexture", GL_TEXTURE_2D, texture, 0);
    shader.setUniform("multiplier16bit", multiplier16bit);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    shader.disableAttribute(0u);
    shader.disableAttribute(1u);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
