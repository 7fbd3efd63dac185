#include "Plugins/BilateralBlur/BilateralBlurRender.h"

#include "runtime/gl/OpenglRenderTarget.h"

#include <algorithm>

namespace Vantorel::BilateralBlur {

BilateralBlurRender* bilateralBlurRenderer = new BilateralBlurRender();

BilateralBlurRender::BilateralBlurRender()
    : shader(Common::makeEffectShader(Common::kCommonVertexSource, kBilateralFragmentSource)) {}

BilateralBlurRender::~BilateralBlurRender() {
    // The program goes first, then the quad's vertex array and buffer.
    shader.reset();
}

void BilateralBlurRender::render(gl::GLuint texture, float multiplier16bit) {
    // Beyond the slider's range the kernel would be indexed past its end, and below 0 no
    // sample would be taken at all.
    const int drawnSize = std::clamp(blurSize, 0, kMaxBlurSize);
    const OpenglRenderTarget& target = *OpenglRenderTarget::instance();
    const float width = target.width();
    const float height = target.height();
    Common::drawEffectPass(quad, *shader, texture, multiplier16bit, [&](OpenglShader& program) {
        program.setUniform("blurSize", drawnSize);
        program.setUniform("viewSize", width, height);
    });
}

} // namespace Vantorel::BilateralBlur
