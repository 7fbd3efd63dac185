/*
 * Draws the look-up pass with a program chosen anew for each call. The type given to render
 * selects both the fragment text and whether the table's uniforms are set, so the two decisions
 * must stay in step.
 */
#include "Plugins/LookUpImage/LookUpImageRender.h"

using namespace gl;

namespace Vantorel::LookUpImage {

LookUpImageRender* lookUpImageRenderer = new LookUpImageRender();

LookUpImageRender::LookUpImageRender()
    : shader(Common::makeEffectShader(Common::kCommonVertexSource, tableFragmentSource(kTable8x8))) {}

LookUpImageRender::~LookUpImageRender() {
    // The program goes first, then the quad's vertex array and buffer.
    shader.reset();
}

void LookUpImageRender::render(GLuint texture, float multiplier16bit, GLuint lookUpTexture,
                               float lookUpMultiplier16bit, int lookUpType) {
    shader.reset();
    shader = Common::makeEffectShader(Common::kCommonVertexSource, fragmentSourceFor(lookUpType));
    Common::drawEffectPass(quad, *shader, texture, multiplier16bit, [&](OpenglShader& program) {
        // The copy program declares none of the uniforms below.
        if (lookUpType == 0) {
            return;
        }
        program.setTexture("lookUpTexture", GL_TEXTURE_2D, lookUpTexture, 1);
        program.setUniform("lookUpMultiplier16bit", lookUpMultiplier16bit);
        // Percent becomes the shader's mix factor: 25 gives 0.25, a quarter graded colour.
        program.setUniform("intensity", static_cast<float>(static_cast<double>(intensity) / 100.0));
    });
}

} // namespace Vantorel::LookUpImage
