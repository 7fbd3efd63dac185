#include "PluginTestSupport.h"

#include "host/Plugin.h"
#include "tests/support/GlTestSupport.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace kxtest {

using kxhost::Argb;
using kxhost::World;

PluginSession::PluginSession(const std::string& pluginPath)
    : resident_(dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)),
      host_(std::make_unique<kxhost::Host>(kxhost::Plugin::load(pluginPath))) {
    EXPECT_NE(resident_, nullptr) << dlerror();
    EXPECT_EQ(host_->startUp(), PF_Err_NONE);
}

PluginSession::~PluginSession() {
    EXPECT_EQ(host_->globalSetdown(), PF_Err_NONE);
    EXPECT_TRUE(host_->violations().empty()) << ::testing::PrintToString(host_->violations());
    EXPECT_EQ(host_->unreleasedSuites(), 0);
    EXPECT_EQ(host_->liveHandles(), 0);
    EXPECT_EQ(host_->liveMemHandles(), 0);
    host_.reset();
    if (resident_ != nullptr) {
        dlclose(resident_);
    }
}

kxhost::FrameResult PluginSession::render(const World& input) {
    kxhost::FrameRequest request;
    request.input = &input;
    return host_->renderFrame(request);
}

kxhost::FrameResult PluginSession::renderWithoutOpenGl(const World& input) {
    const kxtest::GlCallLog glCalls;
    kxhost::FrameResult result = render(input);
    EXPECT_EQ(glCalls.total(), 0) << ::testing::PrintToString(glCalls.calls());
    return result;
}

World patternWorld(int width, int height, kxhost::PixelDepth depth, int rowbytes, int seed) {
    static constexpr float kAlphas[] = {1.0f, 1.0f, 200.0f / 255, 128.0f / 255, 64.0f / 255, 16.0f / 255,
                                        3.0f / 255, 0.0f};
    World world(width, height, depth, rowbytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = x + y * width + seed;
            const float alpha = kAlphas[(x + 3 * y + seed) % 8];
            world.setArgb(x, y,
                          Argb{alpha, static_cast<float>((i * 37) % 256) / 255, static_cast<float>((i * 11 + 64) % 256) / 255,
                               static_cast<float>((255 - x * 13 - y * 7 + seed * 5) & 255) / 255});
        }
    }
    return world;
}

::testing::AssertionResult framesNear(const World& input, const World& actual, const PixelReference& reference,
                                      const PixelTolerance& tolerance) {
    return framesNearAt(
        input, actual, [&](int x, int y) { return reference(input.argb(x, y)); }, tolerance);
}

::testing::AssertionResult framesNearAt(const World& input, const World& actual, const PositionReference& reference,
                                        const PixelTolerance& tolerance) {
    if (input.width() != actual.width() || input.height() != actual.height()) {
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", expected "
                                             << input.width() << "x" << input.height();
    }
    static constexpr const char* kChannels[] = {"alpha", "red", "green", "blue"};
    double worstRatio = 0;
    std::ostringstream worst;
    int failing = 0;
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            const Argb expected = reference(x, y);
            const Argb got = actual.argb(x, y);
            const float allowed = tolerance(expected[0]);
            bool pixelFails = false;
            for (int c = 0; c < 4; ++c) {
                const double difference = std::fabs(static_cast<double>(got[c]) - expected[c]);
                if (difference > allowed) {
                    pixelFails = true;
                }
                const double ratio = allowed > 0 ? difference / allowed : (difference > 0 ? 1e30 : 0);
                if (ratio > worstRatio) {
                    worstRatio = ratio;
                    worst.str("");
                    worst << "pixel (" << x << ", " << y << ") " << kChannels[c] << ": expected " << expected[c]
                          << ", got " << got[c] << " (difference " << difference << ", allowed " << allowed << ")";
                }
            }
            failing += pixelFails ? 1 : 0;
        }
    }
    if (failing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << failing << " pixel(s) out of tolerance; worst " << worst.str();
}

::testing::AssertionResult framesEqual(const World& expected, const World& actual) {
    if (expected.width() != actual.width() || expected.height() != actual.height() ||
        expected.depth() != actual.depth()) {
        return ::testing::AssertionFailure() << "frames differ in size or depth";
    }
    const std::size_t pixelBytes = static_cast<std::size_t>(kxhost::bytesPerPixel(expected.depth()));
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (std::memcmp(expected.row(y) + x * pixelBytes, actual.row(y) + x * pixelBytes, pixelBytes) != 0) {
                return ::testing::AssertionFailure() << "first difference at pixel (" << x << ", " << y << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void failParameter(kxhost::Host& host, PF_ParamIndex id, bool checkout, PF_Err error) {
    if (checkout) {
        host.faults().failParamCheckout(id, error);
    } else {
        host.faults().failParamCheckin(id, error);
    }
}

void expectFloatSlider(const PF_ParamDef& def, const FloatSliderExpect& expected) {
    SCOPED_TRACE(expected.name);
    EXPECT_STREQ(def.name, expected.name);
    EXPECT_EQ(def.param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_EQ(def.uu.id, expected.id);
    EXPECT_EQ(def.flags, expected.flags);
    EXPECT_EQ(def.u.fs_d.valid_min, expected.validMin);
    EXPECT_EQ(def.u.fs_d.valid_max, expected.validMax);
    EXPECT_EQ(def.u.fs_d.slider_min, expected.sliderMin);
    EXPECT_EQ(def.u.fs_d.slider_max, expected.sliderMax);
    EXPECT_EQ(def.u.fs_d.value, expected.value);
    EXPECT_EQ(def.u.fs_d.dephault, expected.dephault);
    EXPECT_EQ(def.u.fs_d.precision, expected.precision);
    EXPECT_EQ(def.u.fs_d.display_flags, expected.displayFlags);
    EXPECT_EQ(def.u.fs_d.curve_tolerance, expected.curveTolerance);
}

} // namespace kxtest
