#pragma once

// The KX Bilateral Blur renderer: one full-screen pass averaging a square neighbourhood of
// (2 kSize + 1)^2 pixels, kSize = (blurSize - 1) / 2, each weighted by a Gaussian of its
// offset (sigma 10 pixels) and of its colour difference from the centre (sigma 0.1).
//
// Contract:
// - One object per plug-in (`bilateralBlurRenderer`), made at load without an OpenGL call;
//   its program and quad are made at the first render and deleted with the object, which
//   global set-down deletes while the root context is current.
// - `setBlurSize` stores the size; `render` draws from the input texture into the render
//   target's current layer, whose size is the frame's. Sizes outside 0 to kMaxBlurSize are
//   drawn as the nearest of the two. Shared by every render thread without a lock of its
//   own: the frame flow serialises frames (Plugins/Common/FrameFlow.h).
// - Alpha is never averaged; samples beyond the frame repeat its edge pixels.

#include "Plugins/Common/EffectPass.h"
#include "runtime/gl/OpenglShader.h"

#include <glbinding/gl/gl.h>

#include <memory>

namespace Vantorel::BilateralBlur {

// The slider's largest value: kSize 29, so the kernel holds 2 * 29 + 1 = 59 weights.
inline constexpr int kMaxBlurSize = 60;

inline constexpr char kBilateralFragmentSource[] =
    "#version 330\n"
    "#define SIGMA 10.0\n"
    "#define BSIGMA 0.1\n"
    "in vec2 uv;"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "float kernel[59];"
    "uniform int blurSize;"
    "uniform vec2 viewSize;"
    "out vec4 colourOut;"
    "float normpdf(in float x, in float sigma) {"
    "return 0.39894 * exp(-0.5 * x * x / (sigma * sigma)) / sigma; "
    "}"
    "float normpdf3(in vec3 v, in float sigma) {"
    "return 0.39894 * exp(-0.5 * dot(v, v) / (sigma * sigma)) / sigma; "
    "}"
    "void main() {"
    "colourOut = texture(videoTexture, uv); "
    "colourOut = vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); "
    "vec3 c = colourOut.rgb; "
    "int kSize = (blurSize - 1) / 2; "
    "vec3 final_colour = vec3(0.0); "
    "float Z = 0.0; "
    "for (int j = 0; j <= kSize; ++j) { "
    "kernel[kSize+j] = kernel[kSize-j] = normpdf(float(j), SIGMA); "
    "} "
    "vec3 cc; "
    "float factor; "
    "float bZ = 1.0 / normpdf(0.0, BSIGMA); "
    "for (int i = -kSize; i <= kSize; ++i) { "
    "for (int j = -kSize; j <= kSize; ++j) { "
    "cc = texture(videoTexture, (gl_FragCoord.xy + vec2(float(i), float(j))) / viewSize.xy).gba; "
    "factor = normpdf3(cc - c, BSIGMA) * bZ * kernel[kSize+j] * kernel[kSize+i]; "
    "Z += factor; "
    "final_colour += factor * cc; "
    "} "
    "} "
    "colourOut = vec4(final_colour / Z, colourOut.a) * multiplier16bit; "
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); "
    "}";

class BilateralBlurRender {
public:
    BilateralBlurRender();
    ~BilateralBlurRender();
    BilateralBlurRender(const BilateralBlurRender&) = delete;
    BilateralBlurRender& operator=(const BilateralBlurRender&) = delete;

    void setBlurSize(int value) { blurSize = value; }

    void render(gl::GLuint texture, float multiplier16bit);

private:
    std::unique_ptr<OpenglShader> shader;
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    int blurSize = 10;
};

extern BilateralBlurRender* bilateralBlurRenderer;

} // namespace Vantorel::BilateralBlur
