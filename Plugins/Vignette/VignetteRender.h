#pragma once

// The KX Vignette renderer: one full-screen pass blending every pixel toward an opaque
// colour by smoothstep(start, end, distance from the centre), distances in texture
// coordinates (0 to 1 across the frame's width and height).
//
// Contract:
// - One object per plug-in (`vignetteRenderer`), made at load without an OpenGL call; its
//   program and quad are made at the first render and deleted with the object, which
//   global set-down deletes while the root context is current.
// - The setters copy the values; `render` draws from the input texture into the render
//   target's current layer. Shared by every render thread without a lock of its own: the
//   frame flow serialises frames (Plugins/Common/FrameFlow.h).
// - An end at or below the start gives a hard edge at the start: the blend is complete as
//   soon as it begins.

#include "Plugins/Common/EffectPass.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "runtime/gl/OpenglShader.h"

#include <glbinding/gl/gl.h>

#include <memory>

namespace Vantorel::Vignette {

inline constexpr char kVignetteFragmentSource[] =
    "#version 330\n"
    "in vec2 uv;"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "uniform vec2 vignetteCenter;"
    "uniform vec3 vignetteColor;"
    "uniform float vignetteStart;"
    "uniform float vignetteEnd;"
    "out vec4 colourOut;"
    "void main() {"
    "colourOut = texture(videoTexture, uv); "
    "float d = distance(uv, vignetteCenter); "
    "float percent = smoothstep(vignetteStart, vignetteEnd, d); "
    "colourOut = mix(colourOut.rgba, vec4(1.0, vignetteColor.r, vignetteColor.g, vignetteColor.b), percent); "
    "colourOut = colourOut * multiplier16bit; "
    "colourOut = vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); "
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); "
    "}";

// Width of the blend when the end does not lie beyond the start (smoothstep needs
// start < end to be defined).
inline constexpr float kHardEdgeWidth = 1e-6f;

class VignetteRender {
public:
    VignetteRender();
    ~VignetteRender();
    VignetteRender(const VignetteRender&) = delete;
    VignetteRender& operator=(const VignetteRender&) = delete;

    void setCenter(const Vector2& value) { center = value; }
    void setColor(const Color& value) { color = value; }
    void setStart(double value) { start = value; }
    void setEnd(double value) { end = value; }

    void render(gl::GLuint texture, float multiplier16bit);

private:
    std::unique_ptr<OpenglShader> shader;
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    Vector2 center{0.5, 0.5};
    Color color{0.0, 0.0, 0.0, 1.0};
    double start = 0.3f;
    double end = 0.75;
};

extern VignetteRender* vignetteRenderer;

} // namespace Vantorel::Vignette
