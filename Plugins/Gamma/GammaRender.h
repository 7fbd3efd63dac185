#pragma once

// The KX Gamma renderer: one full-screen pass raising red, green and blue to `gamma`.
//
// Contract:
// - One object per plug-in (`gammaRenderer`), made at load without an OpenGL call; its
//   program and quad are made at the first render and deleted with the object, which
//   global set-down deletes while the root context is current.
// - `setGamma` stores the exponent; `render` draws from the input texture into the render
//   target's current layer. Shared by every render thread without a lock of its own: the
//   frame flow serialises frames (Plugins/Common/FrameFlow.h).

#include "Plugins/Common/EffectPass.h"
#include "runtime/gl/OpenglShader.h"

#include <glbinding/gl/gl.h>

#include <memory>

namespace Vantorel::Gamma {

inline constexpr char kGammaFragmentSource[] =
    "#version 330\n"
    "in vec2 uv;"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "uniform float gamma;"
    "out vec4 colourOut;"
    "void main() {"
    "colourOut = texture(videoTexture, uv); "
    "colourOut = vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); "
    "colourOut = vec4(pow(colourOut.rgb, vec3(gamma)), colourOut.w); "
    "colourOut = colourOut * multiplier16bit; "
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); "
    "}";

class GammaRender {
public:
    GammaRender();
    ~GammaRender();
    GammaRender(const GammaRender&) = delete;
    GammaRender& operator=(const GammaRender&) = delete;

    void setGamma(float value) { gamma = value; }

    void render(gl::GLuint texture, float multiplier16bit);

private:
    std::unique_ptr<OpenglShader> shader;
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    float gamma = 1.0f;
};

extern GammaRender* gammaRenderer;

} // namespace Vantorel::Gamma
