#pragma once

// The KX Hue And Saturation renderer: one full-screen pass that rotates each pixel's hue
// in YIQ space by minus `hue` degrees, then mixes it with the grey of its luminance by
// `saturation` (0 grey, 1 unchanged).
//
// Contract:
// - One object per plug-in (`hueSaturationRenderer`), made at load without an OpenGL call;
//   its program and quad are made at the first render and deleted with the object, which
//   global set-down deletes while the root context is current.
// - The setters store their values; `render` draws from the input texture into the render
//   target's current layer. Shared by every render thread without a lock of its own: the
//   frame flow serialises frames (Plugins/Common/FrameFlow.h).

#include "Plugins/Common/EffectPass.h"
#include "runtime/gl/OpenglShader.h"

#include <glbinding/gl/gl.h>

#include <memory>

namespace Vantorel::HueAndSaturation {

// GLSL leaves atan(0, 0) undefined: a pixel without chroma takes the angle 0, which its
// chroma of 0 cancels, so no driver's NaN can reach the colour.
inline constexpr char kHueSaturationFragmentSource[] =
    "#version 330\n"
    "in vec2 uv;"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "uniform float saturation;"
    "uniform float hueAdjust;"
    "out vec4 colourOut;"
    "const vec4 kRGBToYPrime = vec4(0.299, 0.587, 0.114, 0.0);"
    "const vec4 kRGBToI = vec4(0.595716, -0.274453, -0.321263, 0.0);"
    "const vec4 kRGBToQ = vec4(0.211456, -0.522591, 0.31135, 0.0);"
    "const vec4 kYIQToR = vec4(1.0, 0.9563, 0.6210, 0.0);"
    "const vec4 kYIQToG = vec4(1.0, -0.2721, -0.6474, 0.0);"
    "const vec4 kYIQToB = vec4(1.0, -1.1070, 1.7046, 0.0);"
    "const vec3 luminanceWeighting = vec3(0.2125, 0.7154, 0.0721);"
    "void main() {"
    "colourOut = texture(videoTexture, uv); "
    "colourOut = vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); "
    "float YPrime = dot(colourOut, kRGBToYPrime); "
    "float I = dot(colourOut, kRGBToI); "
    "float Q = dot(colourOut, kRGBToQ); "
    "float hue = atan(Q, I); "
    "float chroma = sqrt(I * I + Q * Q); "
    "if (chroma == 0.0) { hue = 0.0; } "
    "hue += (-hueAdjust); "
    "Q = chroma * sin(hue); "
    "I = chroma * cos(hue); "
    "vec4 yIQ = vec4(YPrime, I, Q, 0.0); "
    "colourOut.r = dot(yIQ, kYIQToR); "
    "colourOut.g = dot(yIQ, kYIQToG); "
    "colourOut.b = dot(yIQ, kYIQToB); "
    "float luminance = dot(colourOut.rgb, luminanceWeighting); "
    "vec3 greyScaleColor = vec3(luminance); "
    "colourOut = vec4(mix(greyScaleColor, colourOut.rgb, saturation), colourOut.a); "
    "colourOut = colourOut * multiplier16bit; "
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); "
    "}";

class HueSaturationRender {
public:
    HueSaturationRender();
    ~HueSaturationRender();
    HueSaturationRender(const HueSaturationRender&) = delete;
    HueSaturationRender& operator=(const HueSaturationRender&) = delete;

    void setHue(float degrees) { hue = degrees; }
    void setSaturation(float factor) { saturation = factor; }

    void render(gl::GLuint texture, float multiplier16bit);

private:
    std::unique_ptr<OpenglShader> shader;
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    float hue = 0.0f;
    float saturation = 1.0f;
};

extern HueSaturationRender* hueSaturationRenderer;

} // namespace Vantorel::HueAndSaturation
