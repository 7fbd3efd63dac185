#pragma once
// How a texture made by the runtime is sampled: effects sample with linear filtering and
// taps past an edge must repeat the edge pixel, never wrap to the opposite side.

#include <glbinding/gl/gl.h>

#include <array>

namespace kxtest {

// MAG_FILTER, MIN_FILTER, WRAP_S, WRAP_T of a 2D texture; leaves GL_TEXTURE_2D unbound.
inline std::array<gl::GLint, 4> textureSampling(gl::GLuint texture)
{
    using namespace gl;
    std::array<GLint, 4> values{};
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &values[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &values[1]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &values[2]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &values[3]);
    glBindTexture(GL_TEXTURE_2D, 0);
    return values;
}

inline std::array<gl::GLint, 4> linearClampedSampling()
{
    using namespace gl;
    return {static_cast<GLint>(GL_LINEAR), static_cast<GLint>(GL_LINEAR), static_cast<GLint>(GL_CLAMP_TO_EDGE),
            static_cast<GLint>(GL_CLAMP_TO_EDGE)};
}

} // namespace kxtest
