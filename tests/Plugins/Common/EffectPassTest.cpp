// The renderer pattern's quad and pass on the real renderer: what it makes and when, that
// the common vertex program maps texture row 0 to framebuffer row 0, and that the effect's
// uniforms land between the common ones and the draw.

#include "Plugins/Common/EffectPass.h"

#include "tests/support/GlTestSupport.h"

#include <glbinding/gl/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace gl;

namespace {

using Vantorel::Common::drawEffectPass;
using Vantorel::Common::EffectQuad;
using Vantorel::Common::kCommonVertexSource;
using Vantorel::Common::makeEffectShader;

constexpr char kScaleAndOffset[] =
    "#version 330\nin vec2 uv;uniform sampler2D videoTexture;uniform float multiplier16bit;uniform vec4 offset;"
    "out vec4 colourOut;void main() {colourOut = texture(videoTexture, uv) * multiplier16bit + offset; }";

constexpr int kWidth = 5;
constexpr int kHeight = 3;

// An RGBA32F colour target of the test's size, bound for drawing and reading.
class FloatTarget {
public:
    FloatTarget() {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(GL_RGBA32F), kWidth, kHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glViewport(0, 0, kWidth, kHeight);
    }
    ~FloatTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    FloatTarget(const FloatTarget&) = delete;
    FloatTarget& operator=(const FloatTarget&) = delete;

private:
    GLuint texture = 0;
    GLuint framebuffer = 0;
};

// A pass leaves neither its vertex array nor the quad's buffer bound.
void expectNothingBound() {
    GLint vertexArray = -1;
    GLint arrayBuffer = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    EXPECT_EQ(vertexArray, 0);
    EXPECT_EQ(arrayBuffer, 0);
}

// A distinct value in every channel of every pixel, row 0 first.
std::vector<float> rampPixels() {
    std::vector<float> pixels;
    for (int i = 0; i < kWidth * kHeight * 4; ++i) {
        pixels.push_back(static_cast<float>(i) / 64.0f);
    }
    return pixels;
}

class EffectPassTest : public kxtest::GlTest {};

TEST_F(EffectPassTest, MakesNothingBeforeTheFirstPass) {
    kxtest::GlCallLog calls;
    {
        const auto shader = makeEffectShader(kCommonVertexSource, kScaleAndOffset);
        const EffectQuad quad;
    }
    EXPECT_EQ(calls.total(), 0) << ::testing::PrintToString(calls.calls());
}

TEST_F(EffectPassTest, DrawsTheTextureRowForRowWithTheEffectsUniforms) {
    const std::vector<float> input = rampPixels();
    const GLuint texture = kxtest::makeFloatTexture(kWidth, kHeight, input);
    const FloatTarget target;
    const auto shader = makeEffectShader(kCommonVertexSource, kScaleAndOffset);
    EffectQuad quad;

    drawEffectPass(quad, *shader, texture, 0.5f,
                   [](OpenglShader& program) { program.setUniform("offset", 0.25f, 0.0f, -0.125f, 1.0f); });

    std::vector<float> expected;
    for (std::size_t i = 0; i < input.size(); ++i) {
        static constexpr float kOffset[] = {0.25f, 0.0f, -0.125f, 1.0f};
        expected.push_back(input[i] * 0.5f + kOffset[i % 4]);
    }
    // Nearest sampling at texel centres of a float texture into a float target: exact.
    EXPECT_TRUE(kxtest::pixelsNear(expected, kxtest::readFramebuffer(kWidth, kHeight), kWidth, 0.0f));

    expectNothingBound();
    glDeleteTextures(1, &texture);
}

TEST_F(EffectPassTest, TheFirstPassOfEachContextMakesItsVertexArrayOnly) {
    const GLuint texture = kxtest::makeFloatTexture(kWidth, kHeight, rampPixels());
    const auto shader = makeEffectShader(kCommonVertexSource, kScaleAndOffset);
    EffectQuad quad;
    kxtest::GlContext second(&context());  // made before the log and before any worker thread
    context().makeCurrent();

    std::vector<float> firstOutput;
    {
        const FloatTarget target;
        kxtest::GlCallLog calls;
        drawEffectPass(quad, *shader, texture, 1.0f);
        EXPECT_EQ(calls.count("glGenVertexArrays"), 1);
        EXPECT_EQ(calls.count("glGenBuffers"), 1);
        EXPECT_EQ(calls.count("glBufferData"), 1);
        calls.clear();
        drawEffectPass(quad, *shader, texture, 1.0f);
        EXPECT_EQ(calls.count("glGenVertexArrays"), 0);
        EXPECT_EQ(calls.count("glGenBuffers"), 0);
        EXPECT_EQ(calls.count("glBufferData"), 0);
        EXPECT_EQ(calls.count("glVertexAttribPointer"), 2);  // set on every pass
        firstOutput = kxtest::readFramebuffer(kWidth, kHeight);
    }
    const GLuint firstArray = quad.currentVertexArray();
    EXPECT_NE(firstArray, 0u);
    kxtest::GlContext::releaseCurrent();

    // The shared buffer and program serve the other context; its vertex array is its own.
    std::vector<float> secondOutput;
    std::thread worker([&] {
        second.makeCurrent();
        {
            const FloatTarget target;
            kxtest::GlCallLog calls;
            drawEffectPass(quad, *shader, texture, 1.0f);
            EXPECT_EQ(calls.count("glGenVertexArrays"), 1);
            EXPECT_EQ(calls.count("glGenBuffers"), 0);
            secondOutput = kxtest::readFramebuffer(kWidth, kHeight);
        }
        kxtest::GlContext::releaseCurrent();
    });
    worker.join();
    context().makeCurrent();
    EXPECT_EQ(secondOutput, firstOutput);
    EXPECT_EQ(quad.currentVertexArray(), firstArray);
    glDeleteTextures(1, &texture);
}

// A program that does not build leaves program 0: the pass sets no attribute, texture or
// uniform, still draws and unbinds, so the frame goes on to its finish.
TEST_F(EffectPassTest, AProgramThatDoesNotBuildStillDrawsAndUnbinds) {
    const GLuint texture = kxtest::makeFloatTexture(kWidth, kHeight, rampPixels());
    const FloatTarget target;
    const auto shader = makeEffectShader(kCommonVertexSource, "#version 330\nnot a shader");
    EffectQuad quad;

    testing::internal::CaptureStdout();
    std::vector<std::string> calls;
    {
        const kxtest::GlCallLog log;
        drawEffectPass(quad, *shader, texture, 1.0f,
                       [](OpenglShader& program) { program.setUniform("offset", 1.0f, 1.0f, 1.0f, 1.0f); });
        calls = log.calls();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Shader frag error:"), std::string::npos) << printed;

    EXPECT_EQ(shader->programName(), 0u);
    const auto count = [&calls](const std::string& prefix) {
        return std::count_if(calls.begin(), calls.end(),
                             [&prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("glUniform"), 0) << ::testing::PrintToString(calls);
    EXPECT_EQ(count("glVertexAttribPointer"), 0);
    EXPECT_EQ(count("glEnableVertexAttribArray"), 0);
    EXPECT_EQ(count("glDisableVertexAttribArray"), 0);
    EXPECT_EQ(count("glActiveTexture"), 0);
    EXPECT_EQ(count("glUseProgram"), 1);
    EXPECT_EQ(count("glDrawArrays"), 1);

    expectNothingBound();
    glDeleteTextures(1, &texture);
}

} // namespace
