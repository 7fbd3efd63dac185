#pragma once

// The KX Gaussian Blur renderer: a separable Gaussian blur in two passes (vertical into a
// layer of its own, then horizontal into the frame's layer), or one copy pass when the
// kernel radius comes out as 0.
//
// Contract:
// - One object per plug-in (`gaussianBlurRenderer`), made at load without an OpenGL call
//   and without a program; deleted by global set-down while the root context is current,
//   which deletes its program, buffer and the current context's vertex array.
// - `setBlurScale` takes the slider's value; the kernel (radius, sigma) changes only when
//   the rounded scale does, and then the program is made again at the next `render` from
//   generated sources that hold the kernel's weights and offsets as constants. The object
//   starts at radius 4 with sigma 2, not the radius the rule gives for 2.
// - The generated texts depend only on the kernel: `vertexShaderSource` and
//   `fragmentShaderSource` make no OpenGL call.
// - `render` draws from the input texture into the render target's current layer; it
//   pushes and pops one layer of its own for a non-zero radius. Shared by every render
//   thread without a lock: the frame flow serialises frames (Plugins/Common/FrameFlow.h).

#include "Plugins/Common/EffectPass.h"
#include "runtime/gl/OpenglShader.h"

#include <glbinding/gl/gl.h>

#include <memory>
#include <string>

namespace Vantorel::GaussianBlur {

inline constexpr char kCopyFragmentSource[] =
    "#version 330\nin vec2 uv;uniform sampler2D videoTexture;uniform float multiplier16bit;out vec4 colourOut;\n"
    "void main() {colourOut = texture(videoTexture, uv);colourOut = colourOut * multiplier16bit; colourOut = "
    "vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); colourOut = vec4(colourOut.a * colourOut.r, "
    "colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); }";

class GaussianBlurRender {
public:
    GaussianBlurRender() = default;
    ~GaussianBlurRender();
    GaussianBlurRender(const GaussianBlurRender&) = delete;
    GaussianBlurRender& operator=(const GaussianBlurRender&) = delete;

    void setBlurScale(double value);
    void updateKernelRadius(float scale);

    std::string vertexShaderSource() const;
    std::string fragmentShaderSource() const;

    void render(gl::GLuint texture, float multiplier16bit);

    int kernelRadius() const { return radius; }
    double kernelSigma() const { return sigma; }
    double roundedBlurScale() const { return blurScale; }
    bool programOutdated() const { return dirty; }

private:
    void blurPass(gl::GLuint texture, float texelX, float texelY, float multiplier16bit);

    std::unique_ptr<OpenglShader> shader;
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    int radius = 4;
    double sigma = 2.0;
    double blurScale = 2.0;
    bool dirty = true;
};

extern GaussianBlurRender* gaussianBlurRenderer;

} // namespace Vantorel::GaussianBlur
