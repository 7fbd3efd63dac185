/*
 * Hands the stored vignette settings to a full-screen shader pass over the quad, narrowed to
 * floats, after making sure the blend's end lies beyond its start.
 */
#include "Plugins/Vignette/VignetteRender.h"

namespace Vantorel::Vignette {

VignetteRender* vignetteRenderer = new VignetteRender();

VignetteRender::VignetteRender()
    : shader(Common::makeEffectShader(Common::kCommonVertexSource, kVignetteFragmentSource)) {}

VignetteRender::~VignetteRender() {
    // The program goes first, then the quad's vertex array and buffer.
    shader.reset();
}

void VignetteRender::render(gl::GLuint texture, float multiplier16bit) {
    const float vignetteStart = static_cast<float>(start);
    float vignetteEnd = static_cast<float>(end);
    // Written as a negation so that a NaN end also lands here. With start 0.8 and end 0.3 the end
    // becomes 0.800001, so the shader gets an ordered pair.
    if (!(vignetteEnd > vignetteStart)) {
        vignetteEnd = vignetteStart + kHardEdgeWidth;
    }
    Common::drawEffectPass(quad, *shader, texture, multiplier16bit, [&](OpenglShader& program) {
        program.setUniform("vignetteStart", vignetteStart);
        program.setUniform("vignetteEnd", vignetteEnd);
        program.setUniform("vignetteCenter", center);
        program.setUniform("vignetteColor", static_cast<float>(color.r()), static_cast<float>(color.g()),
                           static_cast<float>(color.b()));
    });
}

} // namespace Vantorel::Vignette
