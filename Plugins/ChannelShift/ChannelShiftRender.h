#pragma once

// The KX Channel Shift renderer: one full-screen pass that samples red, green and blue
// each through its own affine map of the output pixel's position (shifted along the
// angle, scaled about the frame centre, wrapped at the edges), pushes each toward white or
// black, and keeps the pixel's own alpha.
//
// Contract:
// - One object per plug-in (`channelShiftRenderer`), made at load without an OpenGL call;
//   its program and quad are made at the first render and deleted with the object, which
//   global set-down deletes while the root context is current.
// - The setters store the frame's values; `render` recomputes the three channel transforms
//   from them and the render target's current size, then draws from the input texture into
//   the render target's current layer. Shared by every render thread without a lock of its
//   own: the frame flow serialises frames (Plugins/Common/FrameFlow.h).

#include "Plugins/Common/EffectPass.h"
#include "math/Transform2D.h"
#include "runtime/gl/OpenglShader.h"

#include <glbinding/gl/gl.h>

#include <memory>

namespace Vantorel::ChannelShift {

inline constexpr char kChannelShiftFragmentSource[] =
    "#version 330\n"
    "in vec2 uv;"
    "uniform vec2 viewSize;"
    "uniform vec3 channelOpacity;"
    "uniform float rTransform[6];"
    "uniform float gTransform[6];"
    "uniform float bTransform[6];"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "out vec4 colourOut;"
    "vec4 readTexture(sampler2D tex, vec2 coords) {"
    "coords = mod(coords, vec2(1.0,1.0)); "
    "vec4 color = texture(tex, coords); "
    "return vec4(color.g, color.b, color.a, color.r); "
    "}"
    "vec2 transform(float affine[6], vec2 pos) {"
    "float x = affine[0] * pos.x + affine[2] * pos.y + affine[4]; "
    "float y = affine[1] * pos.x + affine[3] * pos.y + affine[5]; "
    "return vec2(x, y); "
    "}"
    "void main() {"
    "float r = readTexture(videoTexture, transform(rTransform, gl_FragCoord.xy)/viewSize).r; "
    "r = mix(mix(r, 0, abs(channelOpacity.r)), mix(r, 1.0, abs(channelOpacity.r)), step(0, channelOpacity.r)); "
    "float g = readTexture(videoTexture, transform(gTransform, gl_FragCoord.xy)/viewSize).g; "
    "g = mix(mix(g, 0, abs(channelOpacity.g)), mix(g, 1.0, abs(channelOpacity.g)), step(0, channelOpacity.g)); "
    "float b = readTexture(videoTexture, transform(bTransform, gl_FragCoord.xy)/viewSize).b; "
    "b = mix(mix(b, 0, abs(channelOpacity.b)), mix(b, 1.0, abs(channelOpacity.b)), step(0, channelOpacity.b)); "
    "float a = readTexture(videoTexture, uv).a; "
    "colourOut = vec4(r, g, b, a) * multiplier16bit; "
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); "
    "}";

class ChannelShiftRender {
public:
    ChannelShiftRender();
    ~ChannelShiftRender();
    ChannelShiftRender(const ChannelShiftRender&) = delete;
    ChannelShiftRender& operator=(const ChannelShiftRender&) = delete;

    // A row of the direction table; codes outside 0..5 move every channel the same way.
    void setChannelOrder(int value) { channelOrder = value; }
    void setDistance(float pixels) { distance = pixels; }
    void setAngle(float degrees) { angle = degrees; }
    // -1 (black) .. 1 (white).
    void setLightnessR(double value) { lightnessR = value; }
    void setLightnessG(double value) { lightnessG = value; }
    void setLightnessB(double value) { lightnessB = value; }
    // 1 leaves the channel's size; 0 makes it one sampled value.
    void setScaleR(double value) { scaleR = value; }
    void setScaleG(double value) { scaleG = value; }
    void setScaleB(double value) { scaleB = value; }

    // Maps of an output pixel's position to each channel's sampling position, in pixels.
    void updateTransforms();
    void render(gl::GLuint texture, float multiplier16bit);

private:
    std::unique_ptr<OpenglShader> shader;
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    int channelOrder = 0;
    float distance = 0.0f;
    float angle = 0.0f;
    double lightnessR = 0.0;
    double lightnessG = 0.0;
    double lightnessB = 0.0;
    double scaleR = 1.0;
    double scaleG = 1.0;
    double scaleB = 1.0;
    Transform2D rTransform{true};
    Transform2D gTransform{true};
    Transform2D bTransform{true};
};

extern ChannelShiftRender* channelShiftRenderer;

} // namespace Vantorel::ChannelShift
