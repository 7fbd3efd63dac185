#include "Plugins/Gamma/GammaRender.h"

namespace Vantorel::Gamma {

GammaRender* gammaRenderer = new GammaRender();

GammaRender::GammaRender() : shader(Common::makeEffectShader(Common::kCommonVertexSource, kGammaFragmentSource)) {}

GammaRender::~GammaRender() {
    // The program goes first, then the quad's vertex array and buffer.
    shader.reset();
}

void GammaRender::render(gl::GLuint texture, float multiplier16bit) {
    Common::drawEffectPass(quad, *shader, texture, multiplier16bit,
                           [this](OpenglShader& program) { program.setUniform("gamma", gamma); });
}

} // namespace Vantorel::Gamma
