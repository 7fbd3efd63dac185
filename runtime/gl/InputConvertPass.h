#pragma once
// Full-screen pass from the host's layout to the effects' one: the sample times
// multiplier16bit, reordered from ARGB to RGBA, premultiplied. Complete, though no command
// uses it (every effect program makes the same conversion itself).
//
// Contract: as OutputConvertPass (no OpenGL call at construction, vertex array per
// context, one thread at a time, the destructor deletes what the current context holds).

#include "runtime/gl/OpenglShader.h"
#include "runtime/gl/PerContextNames.h"

#include <glbinding/gl/gl.h>

class InputConvertPass {
public:
    InputConvertPass();
    ~InputConvertPass();
    InputConvertPass(const InputConvertPass&) = delete;
    InputConvertPass& operator=(const InputConvertPass&) = delete;

    void draw(gl::GLuint texture, float multiplier16bit);

    gl::GLuint vertexBuffer() const { return vbo; }
    const OpenglShader& program() const { return shader; }

    static const char* const vertexSource;
    static const char* const fragmentSource;

private:
    OpenglShader shader;
    PerContextVertexArray vao;
    gl::GLuint vbo = 0;
};
