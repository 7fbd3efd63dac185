#pragma once

// The KX Super Glitch renderer: one full-screen pass of one of two programs, "Block
// Glitch" (two sideways-shifted slices and one displaced colour channel, a new random
// pattern 36 times per unit of animation time) or "Bad TV" (rows displaced along a sine
// whose band size changes with time, red and blue split sideways, brightened by 1.5).
//
// Contract:
// - One object per plug-in (`glitchRenderer`), made at load without an OpenGL call; both
//   programs and the quad are made at their first use and deleted with the object, which
//   global set-down deletes while the root context is current.
// - The setters store the glitch type (0 Block Glitch, any other value Bad TV) and the
//   speed; `render` draws from the input texture into the render target's current layer
//   with the animation time current time / time scale * speed of the given in_data.
// - Shared by every render thread without a lock of its own: the frame flow serialises
//   frames (Plugins/Common/FrameFlow.h).

#include "Plugins/Common/EffectPass.h"
#include "runtime/gl/OpenglShader.h"
#include "runtime/shell/HostInterface.h"

#include <glbinding/gl/gl.h>

#include <memory>

namespace Vantorel::SuperGlitch {

inline constexpr char kBlockGlitchFragmentSource[] =
    "#version 330\n"
    "in vec2 uv;"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "uniform float iTime;"
    "out vec4 colourOut;"
    "float AMT = 0.2;"
    "float SPEED = 0.6;"
    "float random2d(vec2 n) {return fract(sin(dot(n, vec2(12.9898, 4.1414))) * 43758.5453);}"
    "float randomRange (in vec2 seed, in float min, in float max) {return min + random2d(seed) * (max - min);}"
    "float insideRange(float v, float bottom, float top) {return step(bottom, v) - step(top, v);}"
    "vec4 swapChannel(in vec4 eColor){return vec4(eColor.g, eColor.b, eColor.a, eColor.r);}"
    "void main() {"
    "float time = floor(iTime * SPEED * 60.0);"
    "colourOut = swapChannel(texture(videoTexture, uv));"
    "float maxOffset = AMT/2.0;"
    "for (float i = 0.0; i < 10.0 * AMT; i += 1.0) {"
    "float sliceY = random2d(vec2(time , 2345.0 + float(i)));"
    "float sliceH = random2d(vec2(time , 9035.0 + float(i))) * 0.25;"
    "float hOffset = randomRange(vec2(time , 9625.0 + float(i)), -maxOffset, maxOffset);"
    "vec2 uvOff = uv;"
    "uvOff.x += hOffset;"
    "if (insideRange(uv.y, sliceY, fract(sliceY+sliceH)) == 1.0 ){"
    "colourOut = swapChannel(texture(videoTexture, uvOff));"
    "}"
    "}"
    "float maxColOffset = AMT/6.0;"
    "float rnd = random2d(vec2(time , 9545.0));"
    "vec2 colOffset = vec2(randomRange(vec2(time , 9545.0),-maxColOffset,maxColOffset), "
    "randomRange(vec2(time , 7205.0),-maxColOffset,maxColOffset));"
    "if (rnd < 0.33){"
    "colourOut.r = swapChannel(texture(videoTexture, uv + colOffset)).r;"
    "} else if (rnd < 0.66){"
    "colourOut.g = swapChannel(texture(videoTexture, uv + colOffset)).g;"
    "} else {"
    "colourOut.b = swapChannel(texture(videoTexture, uv + colOffset)).b;"
    "}"
    "colourOut = colourOut * multiplier16bit;"
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a);"
    "}";

// The band test is guarded against a band size of 0 (animation time 0, the first frame of
// every layer): mod(y, 0) and the division by it are undefined in GLSL, so such a frame
// takes the second branch, as IEEE arithmetic would, which samples every pixel in place.
// Each colour is a product of two samples, so each sample is scaled by multiplier16bit
// before the product: scaling the product once would leave a 16-bit frame about half as
// bright as the same picture at 8 bits. The multiplier is 1 at 8 bits and float.
inline constexpr char kBadTvFragmentSource[] =
    "#version 330\n"
    "in vec2 uv;"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "uniform float iTime;"
    "uniform vec2 texSize;"
    "out vec4 colourOut;"
    "vec4 swapChannel(in vec4 eColor){return vec4(eColor.g, eColor.b, eColor.a, eColor.r);}"
    "float rand(vec2 co){return fract(sin(dot(co.xy ,vec2(12.9898,78.233))) * 43758.5453);}"
    "void main() {"
    "vec2 fragCoord = uv * texSize;"
    "float rnd = rand(vec2(iTime)) * 4.0;"
    "if (rnd > 0.0 && mod(fragCoord.y, rnd) > rnd / 8.0) {"
    "float of = sin(fragCoord.y / rnd * iTime) * rnd * 2.0;"
    "vec2 uv2 = vec2(fragCoord.x + of, fragCoord.y + of / 2.0) / texSize;"
    "colourOut = swapChannel(texture(videoTexture, uv2)) * multiplier16bit;"
    "colourOut.r *= swapChannel(texture(videoTexture, uv2 + of * rnd * vec2(0.005, 0.0))).r * multiplier16bit;"
    "colourOut.g *= swapChannel(texture(videoTexture, uv2)).g * multiplier16bit;"
    "colourOut.b *= swapChannel(texture(videoTexture, uv2 - of * rnd * vec2(0.005, 0.0))).b * multiplier16bit;"
    "colourOut *= 1.5;"
    "} else {"
    "vec2 uv2 = vec2(fragCoord.x - rnd * 4.0, fragCoord.y + rnd / 2.0) / texSize;"
    "colourOut = swapChannel(texture(videoTexture, uv2)) * multiplier16bit;"
    "colourOut.r *= swapChannel(texture(videoTexture, uv2 + rnd * vec2(0.05, 0.0))).r * multiplier16bit;"
    "colourOut.g *= swapChannel(texture(videoTexture, uv2)).g * multiplier16bit;"
    "colourOut.b *= swapChannel(texture(videoTexture, uv2 - rnd * vec2(0.05, 0.0))).b * multiplier16bit;"
    "colourOut *= 1.5;"
    "}"
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a);"
    "}";

class GlitchRender {
public:
    GlitchRender();
    virtual ~GlitchRender();
    GlitchRender(const GlitchRender&) = delete;
    GlitchRender& operator=(const GlitchRender&) = delete;

    void setGlitchType(int value) { glitchType = value; }
    void setSpeed(float value) { speed = value; }

    void render(PF_InData* in_data, const PF_EffectWorld* input, gl::GLuint texture, float multiplier16bit);

private:
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    int glitchType = 0;       // written by every frame before its render
    float speed = 0.0f;
    std::unique_ptr<OpenglShader> blockShader;
    std::unique_ptr<OpenglShader> badTvShader;
};

extern GlitchRender* glitchRenderer;

} // namespace Vantorel::SuperGlitch
