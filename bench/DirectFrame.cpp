/*
 * Draws one gamma-corrected frame with direct OpenGL calls, using the plug-in's and the runtime's
 * own shader sources and quads. The constructor builds what lasts between frames: two programs,
 * two quads, three framebuffers, the output renderbuffer and the read-back buffer. Each render
 * uploads the input, draws the gamma pass into a multisampled layer, resolves that into a plain
 * texture, draws the output pass from it and reads the pixels back. The layer and both textures
 * are made anew for each frame and dropped as soon as they have been used. The frame uses the
 * caller's context, which must outlive it.
 */
#include "bench/DirectFrame.h"

#include "Plugins/Common/EffectPass.h"
#include "Plugins/Gamma/GammaRender.h"
#include "runtime/gl/ConvertQuad.h"
#include "runtime/gl/OutputConvertPass.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

using namespace gl;

namespace kxbench {

namespace {

// A name of the frame's own, deleted on every exit of the frame.
template <void (*Make)(GLsizei, GLuint*), void (*Destroy)(GLsizei, const GLuint*)>
class FrameName {
public:
    FrameName() { Make(1, &name_); }
    ~FrameName() { reset(); }
    FrameName(const FrameName&) = delete;
    FrameName& operator=(const FrameName&) = delete;

    GLuint get() const { return name_; }
    // Zeroing the name makes a second call harmless: the frame resets early to free the object,
    // and the destructor then finds nothing to delete.
    void reset()
    {
        if (name_ != 0) {
            Destroy(1, &name_);
            name_ = 0;
        }
    }

private:
    GLuint name_ = 0;
};

void genTextures(GLsizei count, GLuint* names) { glGenTextures(count, names); }
void deleteTextures(GLsizei count, const GLuint* names) { glDeleteTextures(count, names); }
void genRenderbuffers(GLsizei count, GLuint* names) { glGenRenderbuffers(count, names); }
void deleteRenderbuffers(GLsizei count, const GLuint* names) { glDeleteRenderbuffers(count, names); }

using FrameTexture = FrameName<genTextures, deleteTextures>;
using FrameRenderbuffer = FrameName<genRenderbuffers, deleteRenderbuffers>;

// Returns a shader the caller must delete; on failure the shader is deleted here and the driver's
// log goes into the exception.
GLuint compile(GLenum type, const char* source, const char* label)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == 0) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // A driver may report a log length of 0; the string still gets one character, so there is
        // a valid buffer to pass.
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        glDeleteShader(shader);
        throw std::runtime_error(std::string("The ") + label + " does not compile:\n" + log);
    }
    return shader;
}

GLuint link(const char* vertexSource, const char* fragmentSource, const char* label)
{
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource, label);
    GLuint fragment = 0;
    try {
        fragment = compile(GL_FRAGMENT_SHADER, fragmentSource, label);
    } catch (...) {
        // The vertex shader is a bare name with no owner object, so a failing fragment shader must
        // not leave it behind.
        glDeleteShader(vertex);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute locations take effect at the next link, so they are bound before it. Fixing them
    // at 0 and 1 lets drawPass serve both programs without looking them up.
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "input_uv");
    glLinkProgram(program);
    // A shader that is still attached is only marked for deletion; detaching first lets the two
    // deletes below free them whether or not the link succeeded.
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, log.data());
        glDeleteProgram(program);
        throw std::runtime_error(std::string("The ") + label + " does not link:\n" + log);
    }
    return program;
}

// Returns the vertex array and the buffer, both owned by the caller. The vertex array records no
// attributes here; drawPass sets them for each pass.
std::pair<GLuint, GLuint> makeQuad(const void* vertices, GLsizeiptr bytes)
{
    GLuint vao = 0;
    GLuint vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, bytes, vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return {vao, vbo};
}

// Acts on the texture bound to GL_TEXTURE_2D, so the caller binds first. The minifying filter has
// to be set: its default expects mipmaps, and these textures have level 0 alone, so they would be
// incomplete when sampled.
void setLinearClamp()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(GL_LINEAR));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GL_CLAMP_TO_EDGE));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GL_CLAMP_TO_EDGE));
}

// A full-screen pass: attributes 0 and 1 from the bound buffer, the texture on unit 0.
void drawPass(GLuint program, GLuint vao, GLuint vbo, GLint positionComponents, GLsizei stride, GLint textureLocation,
              GLuint texture)
{
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, positionComponents, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    // The texture coordinates follow the position in each vertex. Two position floats put them at
    // byte 8 of a 16-byte stride, three put them at byte 12 of a 20-byte stride.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(static_cast<std::uintptr_t>(positionComponents) * sizeof(float)));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // glUniform1i writes to the program in use, hence after glUseProgram. The program stays in use
    // on return, so the caller sets its remaining uniforms between this call and endPass.
    glUniform1i(textureLocation, 0);
}

// Draws the quad as two triangles, six vertices, with the state drawPass left, then unbinds the
// vertex array and buffer so that later calls cannot change them by accident.
void endPass()
{
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

} // namespace

DirectFrame::DirectFrame(const DirectContext& context, int width, int height)
    : context_(context), width_(width), height_(height)
{
    if (width <= 0 || height <= 0) {
        throw std::runtime_error("The direct frame needs a size of at least 1 by 1.");
    }
    // Everything below creates objects in whichever context is current, so the switch comes before
    // the first GL call.
    context_.makeCurrent();
    try {
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // Takes as many samples as the driver offers, up to 8: a limit of 4 gives 4, a limit of 16
        // gives 8.
        samples_ = std::clamp(maxSamples, 0, 8);

        effectProgram_ = link(Vantorel::Common::kCommonVertexSource, Vantorel::Gamma::kGammaFragmentSource,
                              "gamma program");
        // Locations are fixed once the program is linked, so they are looked up once here and
        // reused by each frame.
        effectTexture_ = glGetUniformLocation(effectProgram_, "videoTexture");
        effectMultiplier_ = glGetUniformLocation(effectProgram_, "multiplier16bit");
        effectGamma_ = glGetUniformLocation(effectProgram_, "gamma");
        outputProgram_ = link(OutputConvertPass::vertexSource, OutputConvertPass::fragmentSource, "output program");
        outputTexture_ = glGetUniformLocation(outputProgram_, "videoTexture");
        outputMultiplier_ = glGetUniformLocation(outputProgram_, "multiplier16bit");

        std::tie(effectVao_, effectVbo_) =
            makeQuad(Vantorel::Common::kEffectQuadVertices, sizeof Vantorel::Common::kEffectQuadVertices);
        std::tie(outputVao_, outputVbo_) = makeQuad(kConvertQuadVertices, sizeof kConvertQuadVertices);

        glGenFramebuffers(1, &outputFbo_);
        glGenFramebuffers(1, &resolveFbo_);
        glGenFramebuffers(1, &multisampleFbo_);
        glGenRenderbuffers(1, &outputRenderbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, outputRenderbuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA, width_, height_);
        // A frame starts on the framebuffer the previous one left bound, as the runtime's do.
        glBindFramebuffer(GL_FRAMEBUFFER, outputFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, outputRenderbuffer_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            throw std::runtime_error("The direct frame's output framebuffer is incomplete.");
        }
        // Four bytes for each RGBA pixel, widened before multiplying so that the product is not
        // computed in int.
        readBuffer_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
        checkErrors("set-up");
    } catch (...) {
        // The destructor does not run after a throw here. Names not yet made are still 0, which
        // release() skips, so it can follow a failure at any step.
        release();
        throw;
    }
}

DirectFrame::~DirectFrame()
{
    release();
}

// Serves both the destructor and a failed constructor. Being noexcept, it must catch the exception
// makeCurrent can throw; names are zeroed after deletion.
void DirectFrame::release() noexcept
{
    try {
        context_.makeCurrent();
    } catch (const std::exception& error) {
        // Without our context current these names would reach another context's objects;
        // they end with the context instead.
        std::fprintf(stderr, "kx_bench: the direct frame's objects are left to its context: %s\n", error.what());
        return;
    }
    for (GLuint* program : {&effectProgram_, &outputProgram_}) {
        if (*program != 0) {
            glDeleteProgram(*program);
            *program = 0;
        }
    }
    for (GLuint* vao : {&effectVao_, &outputVao_}) {
        if (*vao != 0) {
            glDeleteVertexArrays(1, vao);
            *vao = 0;
        }
    }
    for (GLuint* vbo : {&effectVbo_, &outputVbo_}) {
        if (*vbo != 0) {
            glDeleteBuffers(1, vbo);
            *vbo = 0;
        }
    }
    for (GLuint* fbo : {&outputFbo_, &resolveFbo_, &multisampleFbo_}) {
        if (*fbo != 0) {
            glDeleteFramebuffers(1, fbo);
            *fbo = 0;
        }
    }
    if (outputRenderbuffer_ != 0) {
        glDeleteRenderbuffers(1, &outputRenderbuffer_);
        outputRenderbuffer_ = 0;
    }
}

void DirectFrame::render(const std::uint8_t* input, int rowbytes, float gamma, std::vector<std::uint8_t>& output)
{
    // The row length is later given to OpenGL in whole pixels, which is why it must divide by 4.
    // At width 100, 400 and 416 bytes pass, 396 is too short and 402 is not whole pixels.
    if (input == nullptr || rowbytes < width_ * 4 || rowbytes % 4 != 0) {
        throw std::runtime_error("The direct frame was given rows shorter than its width or not whole pixels.");
    }
    context_.makeCurrent();

    // The frame's layer.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // Owned by this call, so an exception further down still deletes it.
    FrameRenderbuffer layer;
    glBindRenderbuffer(GL_RENDERBUFFER, layer.get());
    // The storage is new for each frame and its contents are undefined until the clear below.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA, width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, multisampleFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, layer.get());
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_MULTISAMPLE);
    glViewport(0, 0, width_, height_);

    // Upload.
    FrameTexture inputTexture;
    glBindTexture(GL_TEXTURE_2D, inputTexture.get());
    setLinearClamp();
    // Allocates float storage without data; the 8-bit rows are written by the next upload, which
    // converts 0 to 255 into 0.0 to 1.0.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA32F), width_, height_, 0, GL_RGBA, GL_FLOAT, nullptr);
    // Lets the upload step over padding at the end of the rows: 416 bytes make a row length of 104
    // pixels, of which 100 are read at width 100. It is context state, so it goes back to 0
    // afterwards, or the tightly packed zero upload below would be read with the wrong stride.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowbytes / 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, input);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);

    // The gamma pass.
    drawPass(effectProgram_, effectVao_, effectVbo_, 2, 16, effectTexture_, inputTexture.get());
    // The multiplier is 1 because the input is 8-bit and needs no rescaling. Both uniforms go to
    // the effect program that drawPass left in use.
    glUniform1f(effectMultiplier_, 1.0f);
    glUniform1f(effectGamma_, gamma);
    endPass();
    // The draw has been issued, and OpenGL keeps the storage until it has finished with it, so the
    // name can go now.
    inputTexture.reset();

    // Resolve into a zero-filled RGBA8 texture.
    const std::size_t layerBytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
    FrameTexture layerTexture;
    {
        // The trailing parentheses zero the array. The block frees it right after the upload, as
        // glTexImage2D has copied the data by the time it returns.
        const std::unique_ptr<unsigned char[]> zeros(new unsigned char[layerBytes]());
        glBindTexture(GL_TEXTURE_2D, layerTexture.get());
        setLinearClamp();
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA), width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     zeros.get());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampleFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, layerTexture.get(), 0);
    // Blitting from a multisampled framebuffer to a single-sampled one averages the samples; the
    // rectangles have the same size, as such a resolve requires. With samples_ at 0 it is a plain
    // copy.
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    layer.reset();

    // The output pass.
    glBindFramebuffer(GL_FRAMEBUFFER, outputFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, outputRenderbuffer_);
    glDisable(GL_BLEND);
    glDisable(GL_MULTISAMPLE);
    // Uses the transparent black clear colour set for the layer earlier in the frame.
    glClear(GL_COLOR_BUFFER_BIT);
    // The layer texture is still attached to resolveFbo_, but drawing now goes to outputFbo_, so
    // the pass does not read from its own target.
    drawPass(outputProgram_, outputVao_, outputVbo_, 3, 20, outputTexture_, layerTexture.get());
    glUniform1f(outputMultiplier_, 1.0f);
    endPass();
    layerTexture.reset();

    // Read-back and the copy into the output rows.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Rows of 4-byte pixels are multiples of 4 bytes, so the default pack alignment adds no
    // padding and the buffer size from the constructor fits exactly.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, readBuffer_.data());
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    output.resize(rowBytes * static_cast<std::size_t>(height_));
    // Rows keep the order glReadPixels gave them; nothing is flipped. The output is tightly
    // packed, whatever padding the input rows had.
    for (int y = 0; y < height_; ++y) {
        const std::size_t offset = static_cast<std::size_t>(y) * rowBytes;
        std::memcpy(output.data() + offset, readBuffer_.data() + offset, rowBytes);
    }
    checkErrors("a frame");
}

// Reads one error flag, which glGetError also clears. OpenGL keeps errors until they are read, so
// the message names the stage that noticed the error, not the call that raised it.
void DirectFrame::checkErrors(const char* where) const
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        throw std::runtime_error(std::string("The direct frame met GL error ") +
                                 std::to_string(static_cast<unsigned>(error)) + " in " + where + ".");
    }
}

} // namespace kxbench
