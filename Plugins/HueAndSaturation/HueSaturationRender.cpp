/*
 * Draws the hue and saturation pass with the values last stored by the setters. The program and
 * quad persist between frames, and only the uniforms are set again for each draw.
 */
#include "Plugins/HueAndSaturation/HueSaturationRender.h"

#include "math/MathUtil.h"

namespace Vantorel::HueAndSaturation {

HueSaturationRender* hueSaturationRenderer = new HueSaturationRender();

HueSaturationRender::HueSaturationRender()
    : shader(Common::makeEffectShader(Common::kCommonVertexSource, kHueSaturationFragmentSource)) {}

HueSaturationRender::~HueSaturationRender() {
    // The program goes first, then the quad's vertex array and buffer.
    shader.reset();
}

void HueSaturationRender::render(gl::GLuint texture, float multiplier16bit) {
    Common::drawEffectPass(quad, *shader, texture, multiplier16bit, [this](OpenglShader& program) {
        // A full turn wraps to no rotation: 360 gives the same angle as 0, while 90 gives about
        // 1.5708.
        const double radians = MathUtil::degToRad(MathUtil::fmod(static_cast<double>(hue), 360.0));
        program.setUniform("hueAdjust", static_cast<float>(radians));
        program.setUniform("saturation", saturation);
    });
}

} // namespace Vantorel::HueAndSaturation
