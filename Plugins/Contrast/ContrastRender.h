#pragma once

// The KX Contrast renderer: one full-screen pass scaling red, green and blue away from
// mid-grey by `contrast`, then offsetting them by `brightness` percent of full scale.
//
// Contract:
// - One object per plug-in (`contrastRenderer`), made at load without an OpenGL call; its
//   program and quad are made at the first render and deleted with the object, which
//   global set-down deletes while the root context is current.
// - The setters store the values; `render` draws from the input texture into the render
//   target's current layer. Shared by every render thread without a lock of its own: the
//   frame flow serialises frames (Plugins/Common/FrameFlow.h).
// - Nothing is clamped here; the render target's 8-bit layers clamp the result.

#include "Plugins/Common/EffectPass.h"
#include "runtime/gl/OpenglShader.h"

#include <glbinding/gl/gl.h>

#include <memory>

namespace Vantorel::Contrast {

inline constexpr char kContrastFragmentSource[] =
    "#version 330\n"
    "in vec2 uv;"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "uniform float contrast;"
    "uniform float brightness;"
    "out vec4 colourOut;"
    "void main() {"
    "colourOut = texture(videoTexture, uv); "
    "colourOut = vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); "
    "colourOut = vec4(((colourOut.rgb - vec3(0.5)) * contrast + vec3(0.5)), colourOut.w); "
    "colourOut = vec4((colourOut.rgb + vec3(brightness)), colourOut.w); "
    "colourOut = colourOut * multiplier16bit; "
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); "
    "}";

class ContrastRender {
public:
    ContrastRender();
    ~ContrastRender();
    ContrastRender(const ContrastRender&) = delete;
    ContrastRender& operator=(const ContrastRender&) = delete;

    void setContrast(float value) { contrast = value; }
    // Percent of full scale: 100 adds 1.0 to every colour channel.
    void setBrightness(float value) { brightness = value; }

    void render(gl::GLuint texture, float multiplier16bit);

private:
    std::unique_ptr<OpenglShader> shader;
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    float contrast = 1.0f;
    float brightness = 0.0f;
};

extern ContrastRender* contrastRenderer;

} // namespace Vantorel::Contrast
