#include "Plugins/SuperGlitch/GlitchRender.h"

namespace Vantorel::SuperGlitch {

GlitchRender* glitchRenderer = new GlitchRender();

GlitchRender::GlitchRender()
    : blockShader(Common::makeEffectShader(Common::kCommonVertexSource, kBlockGlitchFragmentSource)),
      badTvShader(Common::makeEffectShader(Common::kCommonVertexSource, kBadTvFragmentSource)) {}

GlitchRender::~GlitchRender() {
    // Both programs go first, then the quad's vertex array and buffer.
    blockShader.reset();
    badTvShader.reset();
}

void GlitchRender::render(PF_InData* in_data, const PF_EffectWorld* input, gl::GLuint texture,
                          float multiplier16bit) {
    OpenglShader& program = glitchType != 0 ? *badTvShader : *blockShader;
    const float animationTime =
        static_cast<float>(in_data->current_time) / static_cast<float>(in_data->time_scale) * speed;
    const float width = static_cast<float>(input->width);
    const float height = static_cast<float>(input->height);
    Common::drawEffectPass(quad, program, texture, multiplier16bit, [&](OpenglShader& shader) {
        shader.setUniform("iTime", animationTime);
        // The Block Glitch program has no texSize: the setter does nothing there.
        shader.setUniform("texSize", width, height);
    });
}

} // namespace Vantorel::SuperGlitch
