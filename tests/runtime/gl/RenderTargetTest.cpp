/*
 * Drives the off-screen target that frames are rendered into: a stack of multisampled layers above
 * one output renderbuffer. A frame goes through resize, begin, drawing and finish, or popLayer
 * when a test wants a single layer as a texture, and the pixels read back are compared with values
 * computed on the CPU. Call logs around single steps check which GL objects are created and
 * deleted, and when no GL call may happen at all. The later tests cover recovery after abandoned
 * or refused frames, one target shared by two threads with their own contexts, and deeper pixel
 * formats.
 */
#include "runtime/gl/OpenglRenderTarget.h"

#include "runtime/gl/InputConvertPass.h"
#include "runtime/gl/OpenglStorageFault.h"
#include "tests/runtime/gl/RoundTrip.h"
#include "tests/runtime/gl/TextureSampling.h"
#include "tests/support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace gl;
using kxtest::GlCallLog;
using kxtest::GlContext;
using kxtest::pixelsNear;
using kxtest::quantize8;

namespace {

// One step of an 8-bit channel, about 0.0039. The extra 1e-6 in the tolerance below keeps float
// error in a subtraction from failing a difference of exactly one step.
constexpr float kLevel = 1.0f / 255.0f;
// Clears and resolves store round(c * 255); a driver may round a half level the other way.
constexpr float kOneLevel = kLevel + 1e-6f;

// Works on whatever framebuffer is bound to the given target, so a framebuffer object has to be
// bound there: the default framebuffer has no GL_COLOR_ATTACHMENT0. The name stays 0 if the query
// fails, which the callers' comparisons then catch.
GLuint attachedRenderbuffer(GLenum target)
{
    GLint name = 0;
    glGetFramebufferAttachmentParameteriv(target, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return static_cast<GLuint>(name);
}

// Leaves the renderbuffer bound. The preset -1 survives a failed query and can't be mistaken for a
// real size, sample count or format.
GLint renderbufferParameter(GLuint renderbuffer, GLenum parameter)
{
    GLint value = -1;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, parameter, &value);
    return value;
}

GLint integer(GLenum what)
{
    GLint value = -1;
    glGetIntegerv(what, &value);
    return value;
}

// Clears one rectangle of the layer bound for drawing to a colour (scissored).
void fill(int x, int y, int width, int height, const std::array<float, 4>& colour)
{
    // glClear ignores the viewport but obeys the scissor box, so the box is what limits the
    // rectangle. The test is switched off again because it would also cut later clears and
    // framebuffer blits.
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Expected pixels for a cleared area, four channels per pixel in the order of the colour. Each
// channel is rounded to its 8-bit value first: 0.2 is level 51 exactly, while 0.1 falls at 25.5,
// which is where a driver may differ by one level.
std::vector<float> solid(int width, int height, const std::array<float, 4>& colour)
{
    std::vector<float> pixels;
    for (int i = 0; i < width * height; ++i) {
        for (float c : colour) {
            pixels.push_back(quantize8(c));
        }
    }
    return pixels;
}

// A host-like ARGB frame with distinct rows and columns; alpha is 1 or 0.5, so the
// un-premultiplied output keeps its precision within a few 8-bit levels.
std::vector<float> hostFrame(int width, int height, int seed)
{
    std::vector<float> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With seed 1, pixel (1, 1) gets alpha 0.5 because 1 + 1 + 1 divides by 3, then 48, 60
            // and 18 levels for the colours. The modulo by 256 keeps each colour within 0 to 255
            // levels before the division.
            const float alpha = (x + y + seed) % 3 == 0 ? 0.5f : 1.0f;
            pixels.push_back(alpha);
            pixels.push_back(static_cast<float>((x * 37 + seed * 11) % 256) / 255.0f);
            pixels.push_back(static_cast<float>((y * 53 + seed * 7) % 256) / 255.0f);
            pixels.push_back(static_cast<float>((x * y * 17 + seed) % 256) / 255.0f);
        }
    }
    return pixels;
}

// Runs each group of four floats through the CPU model, with the same multiplier of 1 that
// renderFrame gives to draw and finish. For alpha 0.5 and a colour of 48 levels, the layer holds
// alpha 128 (127.5 rounded up) and colour 24; dividing gives 24 / 128 * 255 = 47.8, stored as 48
// again.
std::vector<float> roundTripReference(const std::vector<float>& host)
{
    std::vector<float> out;
    for (std::size_t i = 0; i < host.size(); i += 4) {
        const kxtest::Argb pixel = kxtest::roundTrip({host[i], host[i + 1], host[i + 2], host[i + 3]}, 1.0f);
        out.insert(out.end(), pixel.begin(), pixel.end());
    }
    return out;
}
using kxtest::kRoundTripTolerance;

// One frame as the frame flow runs it, with the input pass standing in for an effect.
std::vector<float> renderFrame(OpenglRenderTarget& target, InputConvertPass& effect, int width, int height,
                               const std::vector<float>& host)
{
    // Held until the function returns, so resizing, drawing and reading back form one unit.
    // Without it, another thread could resize the shared target between this thread's draw and its
    // readback.
    const auto frame = target.lockFrame();
    target.resize(width, height);
    target.begin();
    const GLuint texture = kxtest::makeFloatTexture(width, height, host);
    effect.draw(texture, 1.0f);
    // The draw has already been issued, so GL still completes it with the texture's contents; the
    // name is no longer needed.
    glDeleteTextures(1, &texture);
    target.finish(1.0f);
    // Relies on finish leaving the output framebuffer bound for reading; only the attachment to
    // read from is selected here.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return kxtest::readFramebuffer(width, height);
}

class RenderTargetTest : public kxtest::GlTest {
protected:
    // gtest destroys the fixture object after TearDown, so the members would otherwise outlive the
    // base class's TearDown. Both are released first, while the base has not yet done its own
    // cleanup.
    void TearDown() override
    {
        target.reset();
        effect.reset();
        kxtest::GlTest::TearDown();
    }

    std::unique_ptr<OpenglRenderTarget> target = std::make_unique<OpenglRenderTarget>();
    std::unique_ptr<InputConvertPass> effect = std::make_unique<InputConvertPass>();
};

TEST_F(RenderTargetTest, SameSizeResizeMakesNoGlCallAndASizeChangeReplacesEverything)
{
    EXPECT_EQ(target->width(), 0);
    EXPECT_EQ(target->height(), 0);
    {
        GlCallLog log;
        target->resize(8, 6);
        // Only the output renderbuffer is made by resize. The layers' renderbuffers come later,
        // from begin and pushLayer, so they are absent from these counts.
        EXPECT_EQ(log.count("glGenFramebuffers"), 3);
        EXPECT_EQ(log.count("glGenRenderbuffers"), 1);
        EXPECT_EQ(log.count("glRenderbufferStorage"), 1);
    }
    {
        GlCallLog log;
        target->resize(8, 6);
        EXPECT_EQ(log.total(), 0);
    }
    const GLuint oldOutput = target->outputRenderbufferName();
    const GLuint oldFramebuffer = target->outputFramebuffer();
    // Opens two layers so that the size change below has a stack to discard as well as the output.
    target->begin();
    target->pushLayer();
    ASSERT_EQ(target->layerCount(), 2u);

    GlCallLog log;
    target->resize(5, 7);
    const std::vector<std::string> calls = log.calls();
    // Finds the first call whose name starts with glGen. Counting deletions only up to that point
    // proves the order: a target that created the new objects first and deleted the old ones
    // afterwards would count 0 here.
    const auto firstGen = std::find_if(calls.begin(), calls.end(),
                                       [](const std::string& c) { return c.rfind("glGen", 0) == 0; });
    const auto deletes = [&](const char* name) { return std::count(calls.begin(), firstGen, name); };
    EXPECT_EQ(deletes("glDeleteFramebuffers"), 3) << "old framebuffers are deleted before new ones are made";
    EXPECT_EQ(deletes("glDeleteRenderbuffers"), 3) << "the output renderbuffer and both layers";
    EXPECT_EQ(target->layerCount(), 0u);
    EXPECT_EQ(glIsRenderbuffer(oldOutput), GL_FALSE);
    EXPECT_EQ(glIsFramebuffer(oldFramebuffer), GL_FALSE);
    EXPECT_EQ(target->width(), 5);
    EXPECT_EQ(target->height(), 7);
    EXPECT_EQ(renderbufferParameter(target->outputRenderbufferName(), GL_RENDERBUFFER_WIDTH), 5);
    EXPECT_EQ(renderbufferParameter(target->outputRenderbufferName(), GL_RENDERBUFFER_HEIGHT), 7);
}

TEST_F(RenderTargetTest, SizeReadsBackModulo65536)
{
    // The widths and heights keep only their low 16 bits: 65543 reads back as 7 and 131075 as 3.
    // Only the accessors are checked; no frame is begun at this size.
    target->resize(65536 + 7, 2 * 65536 + 3);
    EXPECT_EQ(target->width(), 7);
    EXPECT_EQ(target->height(), 3);
}

TEST_F(RenderTargetTest, BeginPushesOneTransparentLayerWithTheSamplesTheDriverAllows)
{
    const int maxSamples = integer(GL_MAX_SAMPLES);
    ASSERT_GT(maxSamples, 0);
    target->resize(6, 4);
    // The context's own framebuffer is bound on its first frame: no error may come of it.
    ASSERT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    // Reading the error also clears it, so the check after begin reports only what begin itself
    // raised.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    target->begin();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(target->layerCount(), 1u);
    const GLuint layer = attachedRenderbuffer(GL_DRAW_FRAMEBUFFER);
    ASSERT_NE(layer, 0u);
    // The sample count is 8, lowered to the driver's limit: a limit of 4 gives 4, a limit of 16
    // still gives 8. The width check that follows matters because a renderbuffer without storage
    // reports 0.
    EXPECT_EQ(renderbufferParameter(layer, GL_RENDERBUFFER_SAMPLES), std::min(8, maxSamples));
    EXPECT_EQ(renderbufferParameter(layer, GL_RENDERBUFFER_WIDTH), 6) << "the layer has no storage";
    EXPECT_EQ(OpenglRenderTarget::layerSamples(), std::min(8, maxSamples));
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_MULTISAMPLE), GL_TRUE);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{0, 0, 6, 4}));

    // The texture belongs to the caller, which is why each test deletes what it pops. Nothing was
    // drawn since begin, so its contents show that begin cleared the new layer to transparent
    // black.
    const GLuint texture = target->popLayer();
    EXPECT_TRUE(pixelsNear(solid(6, 4, {0, 0, 0, 0}), kxtest::readTexture(texture, 6, 4), 6, kOneLevel));
    // The next pass samples the resolved layer: 8 bits a channel, linear, clamped at the edges.
    EXPECT_EQ(kxtest::textureSampling(texture), kxtest::linearClampedSampling());
    glBindTexture(GL_TEXTURE_2D, texture);
    for (const GLenum size : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE}) {
        GLint bits = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, size, &bits);
        EXPECT_EQ(bits, 8);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
}

TEST_F(RenderTargetTest, PushAndPopResolveTheTopLayerAndDrawingContinuesOnTheLayerBelow)
{
    constexpr int w = 4;
    constexpr int h = 3;
    target->resize(w, h);
    target->begin();
    std::vector<float> bottom;
    for (int y = 0; y < h; ++y) {
        // Red rises 0, 0.2, 0.4 and green falls 0.9, 0.6, 0.3 from row to row, so a resolve that
        // flips the image vertically can't pass.
        const std::array<float, 4> row = {0.2f * y, 0.9f - 0.3f * y, 0.5f, 1.0f};
        fill(0, y, w, 1, row);
        const std::vector<float> line = solid(w, 1, row);
        bottom.insert(bottom.end(), line.begin(), line.end());
    }

    target->pushLayer();
    EXPECT_EQ(target->layerCount(), 2u);
    // Covers the whole upper layer. If both layers shared storage, this colour would overwrite the
    // rows below and fail the last comparison.
    fill(0, 0, w, h, {0.1f, 0.2f, 0.3f, 0.4f});
    const GLuint top = target->popLayer();
    EXPECT_EQ(target->layerCount(), 1u);
    EXPECT_TRUE(pixelsNear(solid(w, h, {0.1f, 0.2f, 0.3f, 0.4f}), kxtest::readTexture(top, w, h), w, kOneLevel));

    // Drawn with no binding call in between, so it lands correctly only if popLayer has bound the
    // layer below for drawing. The pixel is the last of the 4x3 image: (2 * 4 + 3) * 4 = 44 is its
    // first float, and only channel 2, blue, becomes 0.
    fill(3, 2, 1, 1, {1.0f, 1.0f, 0.0f, 1.0f});
    for (std::size_t c = 0; c < 4; ++c) {
        bottom[(2 * w + 3) * 4 + c] = c == 2 ? 0.0f : 1.0f;
    }
    const GLuint below = target->popLayer();
    EXPECT_EQ(target->layerCount(), 0u);
    EXPECT_TRUE(pixelsNear(bottom, kxtest::readTexture(below, w, h), w, kOneLevel)) << "row order or contents lost";
    glDeleteTextures(1, &top);
    glDeleteTextures(1, &below);

    GlCallLog log;
    EXPECT_EQ(target->popLayer(), 0u);
    target->finish(1.0f);
    EXPECT_EQ(log.total(), 0) << "pop and finish on an empty stack call no GL";
}

TEST_F(RenderTargetTest, FinishConvertsTheFrameIntoTheOutputRenderbufferLeftBoundForReading)
{
    // Width and height differ so that swapping them anywhere on the way would show up in the
    // pixels.
    constexpr int w = 5;
    constexpr int h = 3;
    const std::vector<float> host = hostFrame(w, h, 1);
    const std::vector<float> output = renderFrame(*target, *effect, w, h, host);
    EXPECT_TRUE(pixelsNear(roundTripReference(host), output, w, kRoundTripTolerance));
    EXPECT_EQ(target->layerCount(), 0u);
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(target->outputFramebuffer()));
    EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(target->outputFramebuffer()));
    EXPECT_EQ(attachedRenderbuffer(GL_READ_FRAMEBUFFER), target->outputRenderbufferName());
    EXPECT_EQ(glIsEnabled(GL_MULTISAMPLE), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
}

TEST_F(RenderTargetTest, BeginDropsLayersThatAFailedFrameLeftBehind)
{
    target->resize(4, 4);
    target->begin();
    target->pushLayer();
    target->pushLayer();  // the frame fails here
    {
        GlCallLog log;
        target->begin();
        // The first begin's layer and the two pushed ones are deleted, then the new begin adds its
        // own, which leaves a count of 1 instead of 4.
        EXPECT_EQ(log.count("glDeleteRenderbuffers"), 3);
        EXPECT_EQ(target->layerCount(), 1u);
    }
    // A full frame after the abandoned one must match the reference, so no contents or bindings of
    // the dropped layers may carry over.
    const std::vector<float> host = hostFrame(4, 4, 2);
    EXPECT_TRUE(pixelsNear(roundTripReference(host), renderFrame(*target, *effect, 4, 4, host), 4,
                           kRoundTripTolerance));

    target->begin();
    target->pushLayer();
    GlCallLog log;
    // Empties the stack without handing out textures: the layer from begin and the pushed one are
    // deleted, so the caller has nothing to free.
    target->dropLayers();
    EXPECT_EQ(log.count("glDeleteRenderbuffers"), 2);
    EXPECT_EQ(target->layerCount(), 0u);
}

TEST_F(RenderTargetTest, DestroyLeavesATargetThatALaterSetUpCanUseAgain)
{
    const std::vector<float> host = hostFrame(4, 4, 3);
    renderFrame(*target, *effect, 4, 4, host);
    const GLuint output = target->outputRenderbufferName();
    target->destroy();
    EXPECT_EQ(target->width(), 0);
    EXPECT_EQ(target->height(), 0);
    EXPECT_EQ(target->layerCount(), 0u);
    EXPECT_EQ(glIsRenderbuffer(output), GL_FALSE);

    // Uses the same 4x4 size on purpose. A resize to the current size makes no GL call, so if
    // destroy kept the old size, this frame would have no output to render into.
    EXPECT_TRUE(pixelsNear(roundTripReference(host), renderFrame(*target, *effect, 4, 4, host), 4,
                           kRoundTripTolerance));
}

TEST_F(RenderTargetTest, FramesOnTwoThreadsContextsComeOutAsOnOneThread)
{
    struct Job {
        int width;
        int height;
        std::vector<float> host;
        std::vector<float> expected;  // rendered on the test's own context
    };
    std::vector<Job> jobs = {{8, 5, hostFrame(8, 5, 4), {}}, {6, 7, hostFrame(6, 7, 5), {}},
                             {8, 5, hostFrame(8, 5, 6), {}}};
    for (Job& job : jobs) {
        // The expected pixels come from the same code on a single thread, and are first checked
        // against the CPU model so that the threads aren't compared with a wrong picture.
        job.expected = renderFrame(*target, *effect, job.width, job.height, job.host);
        ASSERT_TRUE(pixelsNear(roundTripReference(job.host), job.expected, job.width, kRoundTripTolerance));
    }

    // Contexts are made on this thread (glbinding must not meet them while others draw).
    std::vector<std::unique_ptr<GlContext>> contexts;
    for (int t = 0; t < 2; ++t) {
        contexts.push_back(std::make_unique<GlContext>(&context()));
    }
    // A context can be current on only one thread at a time. Making the test's own context current
    // here ensures that neither new one is still held by this thread when its worker takes it; the
    // cleanup at the end also needs this context.
    context().makeCurrent();

    constexpr int kFrames = 12;
    // One slot per thread, written only by that thread and read by the test after both joins, so
    // no lock is needed. An empty string means no failure so far.
    std::vector<std::string> failures(2);
    const auto renderOnThread = [&](int t) {
        contexts[t]->makeCurrent();
        for (int frame = 0; frame < kFrames && failures[t].empty(); ++frame) {
            // Thread 0 alternates sizes; thread 1 keeps one, met by thread 0 every other frame.
            const Job& job = jobs[t == 0 ? static_cast<std::size_t>(frame % 2) : 2];
            const std::vector<float> output = renderFrame(*target, *effect, job.width, job.height, job.host);
            // Demands exact equality, since the same frame rendered by one driver should not vary
            // with the thread. pixelsNear is called only for its message, with a tolerance of 0.
            if (output != job.expected) {
                failures[t] = "frame " + std::to_string(frame) + " of " + std::to_string(job.width) + "x" +
                              std::to_string(job.height) + ": " +
                              std::string(pixelsNear(job.expected, output, job.width, 0.0f).message());
            }
            // Gives the other thread a chance to take the target between two frames, so that
            // frames of different contexts are mixed.
            std::this_thread::yield();
        }
        // The context has to be current nowhere before the thread ends, because the main thread
        // deletes it later.
        GlContext::releaseCurrent();
    };
    std::thread first(renderOnThread, 0);
    std::thread second(renderOnThread, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");

    // Destroyed here: only this context's objects are deleted, the threads' framebuffers
    // and vertex arrays go with their contexts.
    target->destroy();
    effect.reset();
    contexts.clear();
}

// Reads level 0 and leaves GL_TEXTURE_2D unbound. A failed query returns the preset 0, which
// matches none of the formats tested here.
GLint textureInternalFormat(GLuint texture)
{
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

TEST_F(RenderTargetTest, EveryLayerTextureAndTheOutputTakeTheFramesFormatAndAChangeReplacesThem)
{
    // GL_RGBA is what 8-bit frames have always had; the deep formats must keep the values a
    // 16-bit or float frame holds, which an 8-bit layer rounds to 1/255 and clamps to 0..1.
    struct Case {
        GLenum format;
        float value;      // a premultiplied value the layer must keep
        float tolerance;  // the format's own rounding
    };
    // The values are picked so that an 8-bit layer would fail: 1234 / 65535 is 4.8 levels of 255
    // and would come back as 5, about 0.0008 off against a tolerance of 0.000008, and 3.75 would
    // be clamped to 1. The second GL_RGBA case covers the way back from a deep format.
    const std::vector<Case> cases = {
        {GL_RGBA, 0.5f, kOneLevel}, {GL_RGBA16, 1234.0f / 65535.0f, 0.5f / 65535.0f}, {GL_RGBA32F, 3.75f, 0.0f},
        {GL_RGBA, 0.25f, kOneLevel}};
    GLuint previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format 0x" << std::hex << static_cast<unsigned>(c.format));
        // The size stays 5x3 throughout, so only the format can cause the replacement checked
        // below.
        target->resize(5, 3, c.format);
        EXPECT_EQ(target->format(), c.format);
        if (previous != 0) {
            EXPECT_EQ(glIsRenderbuffer(previous), GL_FALSE) << "a change of format keeps the old output";
        }
        previous = target->outputRenderbufferName();
        // What the driver reports for the output becomes the expected value for the layer and the
        // popped texture, so the check holds whichever name it uses for GL_RGBA.
        const GLint internal = renderbufferParameter(previous, GL_RENDERBUFFER_INTERNAL_FORMAT);
        // The driver may name GL_RGBA by its sized form.
        EXPECT_TRUE(internal == static_cast<GLint>(c.format) || (c.format == GL_RGBA && internal == GL_RGBA8))
            << internal;
        target->begin();
        const GLuint layer = attachedRenderbuffer(GL_DRAW_FRAMEBUFFER);
        EXPECT_EQ(renderbufferParameter(layer, GL_RENDERBUFFER_INTERNAL_FORMAT), internal);
        EXPECT_EQ(renderbufferParameter(layer, GL_RENDERBUFFER_SAMPLES), OpenglRenderTarget::layerSamples());
        fill(0, 0, 5, 3, {c.value, c.value, c.value, 1.0f});
        const GLuint texture = target->popLayer();
        EXPECT_EQ(textureInternalFormat(texture), internal);
        // Compares differences with zero: the lambda subtracts 1 from every fourth float, alpha,
        // and the case's value from the other three, leaving just the error to hold against the
        // tolerance.
        EXPECT_TRUE(pixelsNear(std::vector<float>(5 * 3 * 4, 0.0f), [&] {
            std::vector<float> read = kxtest::readTexture(texture, 5, 3);
            for (std::size_t i = 0; i < read.size(); ++i) {
                read[i] -= i % 4 == 3 ? 1.0f : c.value;
            }
            return read;
        }(), 5, c.tolerance));
        glDeleteTextures(1, &texture);
    }
}

TEST_F(RenderTargetTest, AFrameTheDriverCannotHoldIsRefusedAtBeginAndTheNextFrameRenders)
{
    GLint maxTexture = 0;
    GLint maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // One more than the smaller limit, since a frame needs both a renderbuffer and textures of its
    // size. Limits of 16384 and 8192 would give 8193.
    const int beyond = std::min(maxTexture, maxRenderbuffer) + 1;
    struct Case {
        const char* name;
        int width;
        int height;
        GLenum format;
    };
    // The last needs about 2.3 GB for its output alone, which llvmpipe refuses at once
    // without taking any of it; a driver that stored it would fail this test.
    const std::vector<Case> cases = {
        {"wider than the limits", beyond, 4, GL_RGBA},
        {"taller than the limits", 4, beyond, GL_RGBA16},
        {"storage refused", 12000, 12000, GL_RGBA32F},
    };
    const std::vector<float> host = hostFrame(4, 4, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Renders a normal frame first so that there are live objects whose release can be
        // observed after the refused resize.
        renderFrame(*target, *effect, 4, 4, host);
        const GLuint previous = target->outputRenderbufferName();
        // The second round repeats the same refused size. It must throw again: the shortcut for an
        // unchanged size may not turn a refusal into a usable target.
        for (int attempt = 0; attempt < 2; ++attempt) {
            target->resize(c.width, c.height, c.format);
            EXPECT_EQ(target->outputRenderbufferName(), 0u);
            EXPECT_EQ(glIsRenderbuffer(previous), GL_FALSE) << "the last size's objects are released";
            // Starts after resize, so it records begin alone. The fault has to come from what
            // resize found out, without asking the driver again.
            GlCallLog log;
            EXPECT_THROW(target->begin(), OpenglStorageFault);
            EXPECT_EQ(log.total(), 0) << "begin makes no GL call for a refused frame";
            EXPECT_EQ(target->layerCount(), 0u);
        }
        EXPECT_TRUE(pixelsNear(roundTripReference(host), renderFrame(*target, *effect, 4, 4, host), 4,
                               kRoundTripTolerance));
    }
    {
        // Limits are asked once per context, not once per frame.
        GlCallLog log;
        // The frames above already made the target learn this context's limits, so both a size
        // beyond them and one within them must be judged without a new query.
        target->resize(beyond, 2);
        target->resize(6, 2);
        EXPECT_EQ(log.count("glGetIntegerv"), 0);
        EXPECT_EQ(log.count("glGetInternalformativ"), 0);
    }
}

} // namespace
