/*
 * Compiles and links a GLSL program from two or three source strings, then feeds it uniforms,
 * textures and vertex attributes. `use` runs `build` while `program` is 0, and `build` stores a
 * name there only after a successful link, so a non-zero `program` tells the other methods that a
 * linked program exists. The vector and colour setters narrow to float and forward to the scalar
 * overloads, which look the name up and skip the GL call on -1. The working order is
 * `addAttribute`, `use`, then setters, because glUniform* writes to the program in use.
 */
#include "runtime/gl/OpenglShader.h"

#include "math/Color.h"
#include "math/Matrix4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "runtime/shell/HostInterface.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

using namespace gl;

namespace {

// Equals -1 cast to GLuint, so a failed name lookup can be passed on as it is and
// `enableAttribute` filters it out.
constexpr GLuint kNoLocation = ~GLuint{0};

// 512 characters asked for, so GL writes at most 511 and its terminator.
constexpr GLsizei kLogRequest = 512;

void printShaderLog(GLuint shader, const char* stage)
{
    char buffer[kLogRequest + 1];
    GLsizei length = 0;
    glGetShaderInfoLog(shader, kLogRequest, &length, buffer);
    // Keeps the index below within the 513 elements: `length` stays 0 if GL wrote none, and 512 is
    // the last valid index.
    length = std::clamp<GLsizei>(length, 0, kLogRequest);
    buffer[length] = '\0';
    std::printf("Shader %s error:\n%s\n", stage, buffer);
    std::fflush(stdout);
}

void printProgramLog(GLuint program)
{
    char buffer[kLogRequest + 1];
    GLsizei length = 0;
    glGetProgramInfoLog(program, kLogRequest, &length, buffer);
    length = std::clamp<GLsizei>(length, 0, kLogRequest);
    buffer[length] = '\0';
    std::printf("Program error:\n%s\n", buffer);
    std::fflush(stdout);
}

// On failure the shader object stays alive; `build` deletes it together with the others.
bool compile(GLuint shader, const std::string& source, const char* stage)
{
    const GLchar* text = source.c_str();
    // With a null length array GL reads the string up to its terminator.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != static_cast<GLint>(GL_TRUE)) {
        printShaderLog(shader, stage);
        return false;
    }
    return true;
}

// Callers run this before looking at `program` or the location, so a wrong count throws even when
// nothing would have been sent. The cast fixes the thrown type, since a catch clause matches on
// type without converting integers.
void requireComponents(int components)
{
    if (components < 1 || components > 4) {
        throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
    }
}

} // namespace

OpenglShader::OpenglShader(const std::string& vertexSource_, const std::string& fragmentSource_)
    : vertexSource(vertexSource_), fragmentSource(fragmentSource_)
{
}

OpenglShader::OpenglShader(const std::string& vertexSource_, const std::string& fragmentSource_,
                           const std::string& geometrySource_)
    : vertexSource(vertexSource_), fragmentSource(fragmentSource_), geometrySource(geometrySource_)
{
}

OpenglShader::~OpenglShader()
{
    // An object that was never built makes no GL call here, so it can be destroyed without a
    // context.
    if (program != 0) {
        glDeleteProgram(program);
    }
}

void OpenglShader::addAttribute(const std::string& name, int location)
{
    attributeLocations.emplace(name, location);
}

void OpenglShader::use()
{
    if (program == 0) {
        build();
    }
    // After a failed build this deselects the previous program, so a following draw cannot run
    // with another object's shaders.
    glUseProgram(program);
}

void OpenglShader::build()
{
    const bool hasGeometry = !geometrySource.empty();
    const GLuint vertexShader = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    const GLuint geometryShader = hasGeometry ? glCreateShader(GL_GEOMETRY_SHADER) : 0;

    const auto deleteShaders = [&] {
        glDeleteShader(vertexShader);
        glDeleteShader(fragmentShader);
        if (hasGeometry) {
            glDeleteShader(geometryShader);
        }
    };

    // Evaluation stops at the first stage that fails, so one attempt prints one log, and later
    // stages stay uncompiled until the earlier one is right.
    if (!compile(vertexShader, vertexSource, "vert") || !compile(fragmentShader, fragmentSource, "frag") ||
        (hasGeometry && !compile(geometryShader, geometrySource, "geo"))) {
        deleteShaders();
        return;
    }

    // Held in a local until the link succeeds, so `program` stays 0 on failure and the next `use`
    // starts afresh.
    const GLuint candidate = glCreateProgram();
    glAttachShader(candidate, vertexShader);
    glAttachShader(candidate, fragmentShader);
    if (hasGeometry) {
        glAttachShader(candidate, geometryShader);
    }
    for (const auto& [name, location] : attributeLocations) {
        // A binding takes effect only at the next link, hence its place before glLinkProgram.
        glBindAttribLocation(candidate, static_cast<GLuint>(location), name.c_str());
    }
    glLinkProgram(candidate);
    GLint status = 0;
    glGetProgramiv(candidate, GL_LINK_STATUS, &status);
    if (status != static_cast<GLint>(GL_TRUE)) {
        printProgramLog(candidate);
        glDeleteProgram(candidate);
        deleteShaders();
        return;
    }

    program = candidate;
    // A shader deleted while attached is merely marked and lives on with the program. Detaching
    // first frees it now; the linked program keeps its own executable.
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    if (hasGeometry) {
        glDetachShader(program, geometryShader);
        glDeleteShader(geometryShader);
    }
}

int OpenglShader::uniformLocation(const std::string& name) const
{
    // Querying program 0 would raise a GL error; -1 gives callers the same answer as an unknown
    // name, so one test covers both.
    if (program == 0) {
        return -1;
    }
    return glGetUniformLocation(program, name.c_str());
}

int OpenglShader::attributeLocation(const std::string& name) const
{
    if (program == 0) {
        return -1;
    }
    return glGetAttribLocation(program, name.c_str());
}

// The argument's type picks the GL call: a literal 1 goes to the int overload, which GL refuses
// for a float uniform, so pass 1.0f there.
void OpenglShader::setUniform(const std::string& name, float v)
{
    const int location = uniformLocation(name);
    if (location != -1) {
        glUniform1f(location, v);
    }
}

void OpenglShader::setUniform(const std::string& name, int v)
{
    const int location = uniformLocation(name);
    if (location != -1) {
        glUniform1i(location, v);
    }
}

void OpenglShader::setUniform(const std::string& name, const Vector2& v)
{
    // The casts also choose the overload: two doubles would be ambiguous between the float and int
    // versions.
    setUniform(name, static_cast<float>(v.x), static_cast<float>(v.y));
}

void OpenglShader::setUniform(const std::string& name, float x, float y)
{
    const int location = uniformLocation(name);
    if (location != -1) {
        glUniform2f(location, x, y);
    }
}

void OpenglShader::setUniform(const std::string& name, int x, int y)
{
    const int location = uniformLocation(name);
    if (location != -1) {
        glUniform2i(location, x, y);
    }
}

void OpenglShader::setUniform(const std::string& name, const Vector3& v)
{
    setUniform(name, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

void OpenglShader::setUniform(const std::string& name, float x, float y, float z)
{
    const int location = uniformLocation(name);
    if (location != -1) {
        glUniform3f(location, x, y, z);
    }
}

void OpenglShader::setUniform(const std::string& name, int x, int y, int z)
{
    const int location = uniformLocation(name);
    if (location != -1) {
        glUniform3i(location, x, y, z);
    }
}

void OpenglShader::setUniform(const std::string& name, const Vector4& v)
{
    setUniform(name, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z),
               static_cast<float>(v.w));
}

void OpenglShader::setUniform(const std::string& name, const Color& c)
{
    setUniform(name, static_cast<float>(c.r()), static_cast<float>(c.g()), static_cast<float>(c.b()),
               static_cast<float>(c.a()));
}

void OpenglShader::setUniform(const std::string& name, float x, float y, float z, float w)
{
    const int location = uniformLocation(name);
    if (location != -1) {
        glUniform4f(location, x, y, z, w);
    }
}

void OpenglShader::setUniform(const std::string& name, int x, int y, int z, int w)
{
    const int location = uniformLocation(name);
    if (location != -1) {
        glUniform4i(location, x, y, z, w);
    }
}

// `count` is in elements, not numbers: 3 components with a count of 2 read 6 floats from `values`.
// After the check, the default branch can only mean 4.
void OpenglShader::setUniform(const std::string& name, int components, const float* values, int count)
{
    requireComponents(components);
    const int location = uniformLocation(name);
    if (location == -1) {
        return;
    }
    switch (components) {
    case 1:
        glUniform1fv(location, count, values);
        break;
    case 2:
        glUniform2fv(location, count, values);
        break;
    case 3:
        glUniform3fv(location, count, values);
        break;
    default:
        glUniform4fv(location, count, values);
        break;
    }
}

void OpenglShader::setUniform(const std::string& name, int components, const int* values, int count)
{
    requireComponents(components);
    const int location = uniformLocation(name);
    if (location == -1) {
        return;
    }
    switch (components) {
    case 1:
        glUniform1iv(location, count, values);
        break;
    case 2:
        glUniform2iv(location, count, values);
        break;
    case 3:
        glUniform3iv(location, count, values);
        break;
    default:
        glUniform4iv(location, count, values);
        break;
    }
}

void OpenglShader::setUniform(const std::string& name, const Matrix4& m, int count)
{
    const int location = uniformLocation(name);
    if (location == -1) {
        return;
    }
    GLfloat f[16];
    for (int i = 0; i < 16; ++i) {
        f[i] = static_cast<GLfloat>(m.e[i]);
    }
    // The cap keeps GL from reading past the 16 floats of `f`: a count of 3 becomes 1, while 0
    // stays 0 and sends nothing.
    glUniformMatrix4fv(location, std::min(count, 1), GL_FALSE, f);
}

void OpenglShader::setTexture(const std::string& name, GLenum target, GLuint texture, int unit)
{
    if (program == 0) {
        return;
    }
    // The unit must be selected first, as glBindTexture acts on the active one. For unit 2 this
    // selects GL_TEXTURE0 + 2, but the sampler receives the plain integer 2.
    glActiveTexture(GL_TEXTURE0 + static_cast<unsigned int>(unit));
    glBindTexture(target, texture);
    setUniform(name, unit);
}

void OpenglShader::enableAttribute(GLuint location, int components, GLenum type, std::size_t offset,
                                   int stride)
{
    if (program == 0 || location == kNoLocation) {
        return;
    }
    glEnableVertexAttribArray(location);
    // GL records the buffer bound to GL_ARRAY_BUFFER at this moment, so bind it before the call.
    // The pointer argument carries a byte offset: with offset 12 and stride 20, vertex 2 is read
    // from byte 52.
    glVertexAttribPointer(location, components, type, GL_FALSE, stride,
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)));
}

void OpenglShader::setAttributePointer(GLuint location, int components, std::size_t offset, int stride)
{
    requireComponents(components);
    enableAttribute(location, components, GL_FLOAT, offset, stride);
}

void OpenglShader::setAttributePointer(const std::string& name, int components, std::size_t offset, int stride)
{
    requireComponents(components);
    if (program == 0) {
        return;
    }
    enableAttribute(static_cast<GLuint>(attributeLocation(name)), components, GL_FLOAT, offset, stride);
}

// An integer 7 reaches the shader as 7.0, so the input must be declared as a float there.
void OpenglShader::setIntAttributePointer(GLuint location, std::size_t offset, int stride)
{
    enableAttribute(location, 1, GL_INT, offset, stride);
}

void OpenglShader::disableAttribute(GLuint location)
{
    if (program != 0) {
        glDisableVertexAttribArray(location);
    }
}

void OpenglShader::disableAttribute(const std::string& name)
{
    if (program == 0) {
        return;
    }
    const int location = attributeLocation(name);
    // Without this test -1 would become the index 0xFFFFFFFF, which GL rejects with an error.
    if (location != -1) {
        glDisableVertexAttribArray(static_cast<GLuint>(location));
    }
}
