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
//   eightBitLayersAnd() and eightBitLayersAt() are the tolerances of a frame that passes
//   through the render target's 8-bit layers once.
// - expectPropertyList() and expectGlobalWords() check what an effect says of itself;
//   expectFloatSlider() checks a declared float slider field by field.
// - failParameter() arms a failing check-out or check-in of one parameter;
//   expectParameterFaults() runs a table of them, one frame each.
// - expectThreadedFramesMatch() sends frames from several threads at once and compares
//   each with the frame rendered alone.

#include "host/Host.h"
#include "host/PropertyList.h"
#include "host/World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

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

// Also checks that the slider has no UI flags, no slider flags and no value description.
void expectFloatSlider(const PF_ParamDef& def, const FloatSliderExpect& expected);

// The words of the property list that global set-up reports again.
struct EffectWords {
    uint32_t version = 0x80001;
    uint32_t flags = 0;
    uint32_t flags2 = 0x400;
};

// Name, match name, category "Orvane", entry point "EntryPointFunc" and the words.
void expectPropertyList(const kxhost::PropertyList& list, const char* name, const char* matchName,
                        const EffectWords& words = {});
void expectGlobalWords(const kxhost::Host& host, const EffectWords& words = {});

void failParameter(kxhost::Host& host, PF_ParamIndex id, bool checkout, PF_Err error);

// Whether this process sees the plug-in's OpenGL calls and glbinding callbacks: on Linux
// glbinding is one shared library for the process, while each Windows DLL links its own.
#ifdef _WIN32
inline constexpr bool kPluginGlCallsVisible = false;
#else
inline constexpr bool kPluginGlCallsVisible = true;
#endif
inline constexpr const char kPluginGlCallsHidden[] =
    "each Windows DLL links its own glbinding, so the test cannot see the plug-in's OpenGL calls";

// Keeps a plug-in mapped for the rest of the process (RTLD_NODELETE, or a pinned DLL on
// Windows): what its globals hold at the end, such as the render target set-down makes,
// stays reachable for the leak checker.
class ResidentPlugin {
public:
    explicit ResidentPlugin(const std::string& pluginPath);
    ~ResidentPlugin();
    ResidentPlugin(const ResidentPlugin&) = delete;
    ResidentPlugin& operator=(const ResidentPlugin&) = delete;

    bool loaded() const { return handle_ != nullptr && error_.empty(); }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

class PluginSession {
public:
    explicit PluginSession(const std::string& pluginPath);
    // Global set-down, then the host's bookkeeping is checked (EXPECT_*).
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    kxhost::Host& host() { return *host_; }
    kxhost::FrameResult render(const kxhost::World& input);
    // A render that must end before its first OpenGL call (EXPECT_*); where the plug-in's
    // calls cannot be seen (kPluginGlCallsVisible), only a render.
    kxhost::FrameResult renderWithoutOpenGl(const kxhost::World& input);

private:
    ResidentPlugin resident_;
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

// Two 8-bit roundings: the premultiplied layer (half a level, magnified by 1/alpha when the
// output pass divides by alpha) and the output itself (half a level), plus `slack` levels
// that the effect states; alpha 0 must come out exact.
PixelTolerance eightBitLayersAnd(float slack);
// The same for a frame of `depth`: at 16 bits the output's 8-bit level reads back as
// 65535/255 host levels of a 32768 white, which doubles its half level.
PixelTolerance eightBitLayersAt(kxhost::PixelDepth depth, float slack);

// One row of a table of parameter faults: the check-out (or check-in) of parameter `id`
// fails with `error`, and the frame must be drawn with `drawn`, the values the renderer
// receives then.
template <typename Drawn>
struct ParameterFault {
    const char* name;
    PF_ParamIndex id;
    bool checkout;  // else the check-in fails
    PF_Err error;
    Drawn drawn;
    std::optional<long> checkouts = std::nullopt;  // the successful ones, where the row counts them
};

// What every frame of a fault table shares.
struct FaultedFrame {
    std::function<kxhost::FrameResult()> render;  // sets the chosen values, then renders
    long checkins;                                // one a parameter read, whatever fails
    bool errorReturned = true;                    // else the frame returns PF_Err_NONE
};

template <typename Drawn>
using DrawnCheck = std::function<::testing::AssertionResult(const kxhost::World& output, const Drawn& drawn)>;

// The frame of one fault (its faults cleared, then armed): it is rendered, returns the
// row's error (or none), makes the row's check-outs and the frame's check-ins (EXPECT_*).
kxhost::FrameResult renderFaulted(kxhost::Host& host, PF_ParamIndex id, bool checkout, PF_Err error,
                                  std::optional<long> checkouts, const FaultedFrame& frame);

// Every row's frame, as renderFaulted() checks it, drawn as `drawnWith` says for the row's
// values; the host's faults are cleared at the end.
template <typename Drawn>
void expectParameterFaults(kxhost::Host& host, const std::vector<ParameterFault<Drawn>>& faults,
                           const FaultedFrame& frame, const std::type_identity_t<DrawnCheck<Drawn>>& drawnWith) {
    for (const ParameterFault<Drawn>& fault : faults) {
        SCOPED_TRACE(fault.name);
        const kxhost::FrameResult result =
            renderFaulted(host, fault.id, fault.checkout, fault.error, fault.checkouts, frame);
        EXPECT_TRUE(drawnWith(result.output, fault.drawn));
    }
    host.faults().clear();
}

// Each input sent `rounds` times, interleaved, from `threads` threads: every frame must
// succeed and equal, byte for byte, `alone[i]`, the frame of `inputs[i]` rendered alone.
void expectThreadedFramesMatch(kxhost::Host& host, const std::vector<kxhost::World>& inputs,
                               const std::vector<kxhost::World>& alone, int rounds, int threads);

} // namespace kxtest
