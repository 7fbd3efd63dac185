#pragma once

// What the effect tests share: a built plug-in started in the stand-in host, synthetic
// frames, and the comparison of a rendered frame with a CPU reference.
//
// - PluginSession loads a plug-in file, sends about, global set-up and parameter set-up,
//   and at the end sends global set-down and checks the host's bookkeeping: no breach of
//   the contract (which covers parameters left checked out), every suite released, every
//   handle disposed. The plug-in's library stays mapped after the host unloads it: its
//   render target is made once per load and by design never freed, and LeakSanitizer
//   should see it held by the plug-in's globals instead of counting it lost at unmapping.
// - patternWorld() fills a frame with colour ramps and a fixed cycle of alpha values
//   (opaque, translucent, nearly transparent and fully transparent pixels).
// - framesNear() compares a frame with a reference given per pixel, in channel units of
//   0..1 (white is 1 at every depth), with a tolerance that may depend on the pixel's
//   reference alpha; on failure it names the worst pixel, its channel and both values.
//   framesNearAt() does the same with a reference given per position, for effects that
//   move pixels.
// - expectFloatSlider() checks a declared float slider field by field.
// - failParameter() arms a failing check-out or check-in of one parameter.

#include "host/Host.h"
#include "host/World.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kxtest {

struct FloatSliderExpect {
    const char* name;
    int32_t id;
    float validMin, validMax, sliderMin, sliderMax;
    double value;
    float dephault;
    int16_t precision;
    int16_t displayFlags = 0;
    float curveTolerance = 0.05f;
    PF_ParamFlags flags = 0;
};

void expectFloatSlider(const PF_ParamDef& def, const FloatSliderExpect& expected);

void failParameter(kxhost::Host& host, PF_ParamIndex id, bool checkout, PF_Err error);

class PluginSession {
public:
    explicit PluginSession(const std::string& pluginPath);
    // Global set-down, then the host's bookkeeping is checked (EXPECT_*).
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    kxhost::Host& host() { return *host_; }
    kxhost::FrameResult render(const kxhost::World& input);
    // A render that must end before its first OpenGL call (EXPECT_*).
    kxhost::FrameResult renderWithoutOpenGl(const kxhost::World& input);

private:
    void* resident_;
    std::unique_ptr<kxhost::Host> host_;
};

kxhost::World patternWorld(int width, int height, kxhost::PixelDepth depth, int rowbytes = 0, int seed = 0);

using PixelReference = std::function<kxhost::Argb(const kxhost::Argb& input)>;
// Largest difference allowed for a pixel whose reference alpha is `alpha` (0..1).
using PixelTolerance = std::function<float(float alpha)>;

::testing::AssertionResult framesNear(const kxhost::World& input, const kxhost::World& actual,
                                      const PixelReference& reference, const PixelTolerance& tolerance);

// The expected output pixel at (x, y).
using PositionReference = std::function<kxhost::Argb(int x, int y)>;

::testing::AssertionResult framesNearAt(const kxhost::World& input, const kxhost::World& actual,
                                        const PositionReference& reference, const PixelTolerance& tolerance);

// Byte-for-byte equality of two frames' pixels (padding ignored).
::testing::AssertionResult framesEqual(const kxhost::World& expected, const kxhost::World& actual);

} // namespace kxtest
