/*
 * Draws small float textures through the two conversion passes and compares the pixels read back
 * with the same formulas computed on the CPU. The output pass turns premultiplied RGBA into
 * straight ARGB divided by a multiplier; the input pass scales ARGB by the multiplier and turns it
 * into premultiplied RGBA. Expected values go through stored() because the target keeps 8 bits per
 * channel, and one level of difference is tolerated. The last two tests count GL calls to check
 * when the passes create, reuse and delete their GL objects, including across two contexts that
 * share objects.
 */
#include "runtime/gl/InputConvertPass.h"
#include "runtime/gl/OutputConvertPass.h"

#include "tests/support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace gl;
using kxtest::GlCallLog;
using kxtest::GlContext;
using kxtest::pixelsNear;
using kxtest::quantize8;

namespace {

// Just under 2, about 1.99997.
constexpr float kMultiplier16bit = 65535.0f / 32768.0f;
// The passes draw into an 8-bit target: the GPU may round the other way at a half level.
constexpr float kOneLevel = 1.0f / 255.0f + 1e-6f;

using Pixel = std::array<float, 4>;

// Takes premultiplied RGBA and returns (A, R/A, G/A, B/A), each divided by m. Zero alpha gives all
// zeros instead of a division by zero, even where colour is present.
Pixel outputFormula(const Pixel& c, float m)
{
    Pixel out = c[3] == 0.0f ? Pixel{0, 0, 0, 0} : Pixel{c[3], c[0] / c[3], c[1] / c[3], c[2] / c[3]};
    for (float& v : out) {
        v /= m;
    }
    return out;
}

// Takes ARGB and returns premultiplied RGBA. Scaling comes before the multiplication by alpha, so
// colour carries m twice and alpha once.
Pixel inputFormula(const Pixel& c, float m)
{
    const Pixel scaled = {c[0] * m, c[1] * m, c[2] * m, c[3] * m};
    const Pixel rgba = {scaled[1], scaled[2], scaled[3], scaled[0]};
    return {rgba[3] * rgba[0], rgba[3] * rgba[1], rgba[3] * rgba[2], rgba[3]};
}

// What an 8-bit target stores of a pass's result.
Pixel stored(Pixel p)
{
    for (float& v : p) {
        v = quantize8(v);
    }
    return p;
}


// Keeps the pixel order: 8 pixels become 32 floats, four per pixel, the layout used for both the
// texture data and the comparison.
std::vector<float> flatten(const std::vector<Pixel>& pixels)
{
    std::vector<float> values;
    for (const Pixel& p : pixels) {
        values.insert(values.end(), p.begin(), p.end());
    }
    return values;
}

// An RGBA8 framebuffer of the current context, bound for drawing and reading.
class EightBitTarget {
public:
    EightBitTarget(int width, int height) : width_(width), height_(height)
    {
        glGenRenderbuffers(1, &renderbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glGenFramebuffers(1, &framebuffer_);
        // The framebuffer must be bound before the renderbuffer is attached, because attachment
        // acts on the bound framebuffer.
        bind();
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
        // Grey instead of black, so that a pass that draws nothing is not mistaken for one that
        // wrote zeros.
        glClearColor(0.3f, 0.3f, 0.3f, 0.3f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Needs the context that made the framebuffer to be current, since framebuffer names are not
    // shared between contexts.
    ~EightBitTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteRenderbuffers(1, &renderbuffer_);
    }
    void bind() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, width_, height_);
    }
    // Binds its own framebuffer first, so the result doesn't depend on what was bound since the
    // draw.
    std::vector<float> read() const
    {
        bind();
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        return kxtest::readFramebuffer(width_, height_);
    }

private:
    int width_;
    int height_;
    GLuint renderbuffer_ = 0;
    GLuint framebuffer_ = 0;
};

// Eight pixels over two rows (4 x 2), stored as the host's ARGB would be: a half-covered
// colour, zero alpha over colour, opaque, and colours that leave 0..1 when divided.
const std::vector<Pixel> kResolved = {
    {0.25f, 0.5f, 0.125f, 0.5f}, {0.7f, 0.3f, 0.9f, 0.0f}, {0.2f, 0.4f, 0.6f, 1.0f}, {0.1f, 0.05f, 0.3f, 0.3f},
    {0.5f, 0.2f, 0.1f, 0.25f},   {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 1.0f}, {0.03f, 0.02f, 0.01f, 0.04f},
};
// Width times height must equal the number of pixels in kResolved and in the input test's samples,
// 8 each.
constexpr int kWidth = 4;
constexpr int kHeight = 2;

class ConvertPassTest : public kxtest::GlTest {};

TEST_F(ConvertPassTest, OutputPassUnpremultipliesPutsAlphaFirstAndDividesByTheMultiplier)
{
    // Worked from the first pixel, (0.25, 0.5, 0.125, 0.5): alpha 0.5 moves to the front and the
    // colours double to 0.5, 1 and 0.25.
    const Pixel example = {0.5f, 0.5f, 1.0f, 0.25f};
    EXPECT_EQ(outputFormula(kResolved[0], 1.0f), example);
    const Pixel example16 = outputFormula(kResolved[0], kMultiplier16bit);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(example16[c], example[c] * 32768.0f / 65535.0f);
    }

    const GLuint texture = kxtest::makeFloatTexture(kWidth, kHeight, flatten(kResolved));
    OutputConvertPass pass;
    for (const float m : {1.0f, kMultiplier16bit}) {
        SCOPED_TRACE(m);
        // A new, freshly cleared target for each multiplier, so the second comparison can't pass
        // on pixels of the first draw.
        EightBitTarget target(kWidth, kHeight);
        pass.draw(texture, m);
        std::vector<Pixel> expected;
        for (const Pixel& c : kResolved) {
            expected.push_back(stored(outputFormula(c, m)));
        }
        EXPECT_TRUE(pixelsNear(flatten(expected), target.read(), kWidth, kOneLevel));
    }

    // The pass leaves its program, texture unit 0 and the source texture bound; this pins that
    // state down for code that draws afterwards.
    GLint program = 0;
    GLint active = 0;
    GLint bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(program, static_cast<GLint>(pass.program().programName()));
    EXPECT_EQ(active, static_cast<GLint>(GL_TEXTURE0));
    EXPECT_EQ(bound, static_cast<GLint>(texture));
    glDeleteTextures(1, &texture);
}

TEST_F(ConvertPassTest, InputPassScalesReordersToRgbaAndPremultiplies)
{
    // Host ARGB samples; the first, worked by hand: (0.5, 1, 0.5, 0) -> (0.5, 0.25, 0, 0.5).
    const std::vector<Pixel> host = {
        {0.5f, 1.0f, 0.5f, 0.0f}, {1.0f, 0.2f, 0.4f, 0.6f}, {0.0f, 0.9f, 0.8f, 0.7f}, {0.25f, 0.1f, 0.3f, 0.45f},
        {0.4f, 0.5f, 0.25f, 0.125f}, {0.3f, 0.0f, 0.35f, 0.2f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.1f, 0.4f, 0.2f, 0.3f},
    };
    EXPECT_EQ(inputFormula(host[0], 1.0f), (Pixel{0.5f, 0.25f, 0.0f, 0.5f}));

    const GLuint texture = kxtest::makeFloatTexture(kWidth, kHeight, flatten(host));
    InputConvertPass pass;
    // With the larger multiplier some results exceed 1: the first sample has alpha near 1 and red
    // near 2, which the 8-bit target clamps to 1.
    for (const float m : {1.0f, kMultiplier16bit}) {
        SCOPED_TRACE(m);
        EightBitTarget target(kWidth, kHeight);
        pass.draw(texture, m);
        std::vector<Pixel> expected;
        for (const Pixel& c : host) {
            expected.push_back(stored(inputFormula(c, m)));
        }
        EXPECT_TRUE(pixelsNear(flatten(expected), target.read(), kWidth, kOneLevel));
    }
    glDeleteTextures(1, &texture);
}

TEST_F(ConvertPassTest, FirstDrawMakesTheQuadLaterDrawsAndOtherContextsReuseTheBuffer)
{
    const GLuint texture = kxtest::makeFloatTexture(kWidth, kHeight, flatten(kResolved));
    std::vector<Pixel> expected;
    for (const Pixel& c : kResolved) {
        expected.push_back(stored(outputFormula(c, 1.0f)));
    }
    // Held by pointer so that the test can choose which context is current when the pass is
    // destroyed.
    auto pass = std::make_unique<OutputConvertPass>();
    EightBitTarget target(kWidth, kHeight);
    {
        GlCallLog log;
        pass->draw(texture, 1.0f);
        EXPECT_EQ(log.count("glGenVertexArrays"), 1);
        EXPECT_EQ(log.count("glGenBuffers"), 1);
        EXPECT_EQ(log.count("glBufferData"), 1);
        EXPECT_EQ(log.count("glLinkProgram"), 1);
    }
    const GLuint buffer = pass->vertexBuffer();
    {
        GlCallLog log;
        pass->draw(texture, 1.0f);
        EXPECT_EQ(log.count("glGenVertexArrays") + log.count("glGenBuffers") + log.count("glBufferData") +
                      log.count("glLinkProgram"),
                  0);
    }
    EXPECT_TRUE(pixelsNear(flatten(expected), target.read(), kWidth, kOneLevel));

    // Another context that shares objects: a vertex array of its own, the same buffer and program.
    auto other = std::make_unique<GlContext>(&context());
    {
        // Framebuffers, like vertex arrays, are not shared between contexts, so this one needs its
        // own target.
        EightBitTarget otherTarget(kWidth, kHeight);
        GlCallLog log;
        pass->draw(texture, 1.0f);
        EXPECT_EQ(log.count("glGenVertexArrays"), 1);
        EXPECT_EQ(log.count("glGenBuffers") + log.count("glBufferData") + log.count("glLinkProgram"), 0);
        EXPECT_EQ(pass->vertexBuffer(), buffer);
        EXPECT_TRUE(pixelsNear(flatten(expected), otherTarget.read(), kWidth, kOneLevel));
    }

    // Destroyed with the first context current: its vertex array, the buffer and the
    // program go; the other context's vertex array is left to that context.
    context().makeCurrent();
    {
        GlCallLog log;
        pass.reset();
        EXPECT_EQ(log.count("glDeleteVertexArrays"), 1);
        EXPECT_EQ(log.count("glDeleteBuffers"), 1);
        EXPECT_EQ(log.count("glDeleteProgram"), 1);
    }
    EXPECT_EQ(glIsBuffer(buffer), GL_FALSE);
    glDeleteTextures(1, &texture);
}

// The log spans construction and destruction, so a pass made without being drawn must touch GL in
// neither.
TEST_F(ConvertPassTest, PassThatNeverDrewDeletesNothing)
{
    GlCallLog log;
    { InputConvertPass input; }
    { OutputConvertPass output; }
    EXPECT_EQ(log.total(), 0);
}

} // namespace
