#pragma once
// One GLSL program of the plug-in, built on its first use.
//
// Contract:
// - Making the object issues no OpenGL call, so owners create it at load time, before any
//   context exists. The program is compiled and linked by the first `use` with one of the
//   plug-in's contexts current; while no build has succeeded every `use` tries again (and
//   prints the log again) and selects program 0.
// - Compile and link failures are printed to standard output ("Shader %s error:\n%s\n"
//   with "vert", "frag" or "geo", or "Program error:\n%s\n"), never thrown or returned.
// - While `program` is 0 only `use` calls OpenGL: every setter, `setTexture`,
//   `setAttributePointer` and `disableAttribute` does nothing.
// - Setters act on the program in use (they never select it): call `use` first. Uniform
//   and attribute locations are looked up by name on every call; a name the linked
//   program lacks (-1) makes the call do nothing, silently.
// - Attribute locations given to `addAttribute` are bound before linking, in ascending
//   name order; the first location given for a name wins; a built program is never
//   re-linked.
// - No lock: programs are shared between the plug-in's contexts, but one object must not
//   be used by two threads at once (frames are serialised by the render target's lock).
// - Owned by one object and deleted through this class; the destructor deletes a built
//   program in the current context.

#include <glbinding/gl/gl.h>

#include <cstddef>
#include <map>
#include <string>

struct Vector2;
struct Vector3;
struct Vector4;
struct Color;
struct Matrix4;

class OpenglShader {
public:
    OpenglShader(const std::string& vertexSource, const std::string& fragmentSource);
    OpenglShader(const std::string& vertexSource, const std::string& fragmentSource,
                 const std::string& geometrySource);
    virtual ~OpenglShader();

    OpenglShader(const OpenglShader&) = delete;
    OpenglShader& operator=(const OpenglShader&) = delete;

    void addAttribute(const std::string& name, int location);
    void use();

    // 0 until a build has succeeded.
    gl::GLuint programName() const { return program; }
    // -1 while no program is built.
    int uniformLocation(const std::string& name) const;
    int attributeLocation(const std::string& name) const;

    // Doubles are sent as floats, fields in declaration order.
    void setUniform(const std::string& name, float v);
    void setUniform(const std::string& name, int v);
    void setUniform(const std::string& name, const Vector2& v);
    void setUniform(const std::string& name, float x, float y);
    void setUniform(const std::string& name, int x, int y);
    void setUniform(const std::string& name, const Vector3& v);
    void setUniform(const std::string& name, float x, float y, float z);
    void setUniform(const std::string& name, int x, int y, int z);
    void setUniform(const std::string& name, const Vector4& v);
    void setUniform(const std::string& name, const Color& c);
    void setUniform(const std::string& name, float x, float y, float z, float w);
    void setUniform(const std::string& name, int x, int y, int z, int w);
    // Arrays of `count` elements of `components` (1 to 4) numbers each: glUniform{1..4}fv
    // and glUniform{1..4}iv. Any other component count throws PF_Err_BAD_CALLBACK_PARAM.
    void setUniform(const std::string& name, int components, const float* values, int count);
    void setUniform(const std::string& name, int components, const int* values, int count);
    // One matrix, column-major, not transposed: a count above 1 is sent as 1, since only
    // one matrix of data exists.
    void setUniform(const std::string& name, const Matrix4& m, int count);

    // Binds the texture to the unit (also when the program lacks the sampler), then sets
    // the sampler to the unit. Unit and binding stay active afterwards.
    void setTexture(const std::string& name, gl::GLenum target, gl::GLuint texture, int unit);

    // Float attribute of `components` (1 to 4) floats, not normalised; `offset` is a byte
    // offset into the buffer bound to GL_ARRAY_BUFFER, `stride` in bytes. Any other
    // component count throws PF_Err_BAD_CALLBACK_PARAM. A location of -1 (all bits set)
    // does nothing.
    void setAttributePointer(gl::GLuint location, int components, std::size_t offset, int stride);
    void setAttributePointer(const std::string& name, int components, std::size_t offset, int stride);
    // One GL_INT component through glVertexAttribPointer (converted to float, not normalised).
    void setIntAttributePointer(gl::GLuint location, std::size_t offset, int stride);

    void disableAttribute(gl::GLuint location);
    void disableAttribute(const std::string& name);

private:
    void build();
    void enableAttribute(gl::GLuint location, int components, gl::GLenum type, std::size_t offset,
                         int stride);

    std::string vertexSource;
    std::string fragmentSource;
    std::string geometrySource;
    gl::GLuint program = 0;
    std::map<std::string, int> attributeLocations;
};
