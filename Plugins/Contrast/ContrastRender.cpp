/*
 * Draws the contrast pass with the values the setters stored last, handing them to the shader as
 * uniforms on each render.
 */
#include "Plugins/Contrast/ContrastRender.h"

namespace Vantorel::Contrast {

ContrastRender* contrastRenderer = new ContrastRender();

ContrastRender::ContrastRender()
    : shader(Common::makeEffectShader(Common::kCommonVertexSource, kContrastFragmentSource)) {}

ContrastRender::~ContrastRender() {
    // The program goes first, then the quad's vertex array and buffer.
    shader.reset();
}

void ContrastRender::render(gl::GLuint texture, float multiplier16bit) {
    Common::drawEffectPass(quad, *shader, texture, multiplier16bit, [this](OpenglShader& program) {
        program.setUniform("contrast", contrast);
        // The shader adds a fraction of full scale: 25 percent becomes 0.25, lifting mid-grey from
        // 0.5 to 0.75.
        program.setUniform("brightness", static_cast<float>(static_cast<double>(brightness) / 100.0));
    });
}

} // namespace Vantorel::Contrast
