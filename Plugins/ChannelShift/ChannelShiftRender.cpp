/*
 * Turns the stored settings into one affine map per channel and draws a single pass with them.
 * Each render rebuilds the maps first, from the current size of the render target, so a new frame
 * size or setting takes effect at once. The maps work in pixels and the shader divides their
 * result by viewSize, so both must come from the same target.
 */
#include "Plugins/ChannelShift/ChannelShiftRender.h"

#include "math/Vector2.h"
#include "runtime/gl/OpenglRenderTarget.h"

#include <array>

namespace Vantorel::ChannelShift {

namespace {

// Multipliers of the shift distance for each channel: 0 leaves it in place, -1 and +1 move it
// opposite ways.
struct ChannelFactors {
    int red;
    int green;
    int blue;
};

// By channel order; the popup item names the channels in the order -1, 0, +1.
constexpr std::array<ChannelFactors, 6> kDirections = {{
    {-1, 0, +1},  // RGB
    {-1, +1, 0},  // RBG
    {0, -1, +1},  // GRB
    {+1, -1, 0},  // GBR
    {0, +1, -1},  // BRG
    {+1, 0, -1},  // BGR
}};
constexpr ChannelFactors kOtherOrder = {+1, +1, +1};

// Both results refer to constants that live as long as the program. The range is tested before the
// cast, which would turn a negative code into a huge index.
const ChannelFactors& directionFactors(int channelOrder) {
    if (channelOrder < 0 || channelOrder >= static_cast<int>(kDirections.size())) {
        return kOtherOrder;
    }
    return kDirections[static_cast<std::size_t>(channelOrder)];
}

// The output pixel at p samples the channel at centre + offset + s * (p - centre).
void setChannelTransform(Transform2D& out, const Vector2& centre, float distance, float angle, int factor,
                         double scale) {
    Vector2 offset(static_cast<double>(distance * static_cast<float>(factor)), 0.0);
    offset.rotate(static_cast<double>(angle));
    // The map leads from output to source, so the scale is inverted: at scale 2, s is 0.5, and a
    // pixel 200 right of the centre samples 100 right of it, which doubles the channel's size.
    // Scale 0 would divide by zero; s = 0 instead makes every pixel sample centre + offset.
    const double inverse = scale == 0.0 ? 0.0 : 1.0 / scale;
    const double s = static_cast<double>(static_cast<float>(inverse));
    out.fromLayer(centre, centre + offset, Vector2(s, s), 0.0);
}

void setTransformUniform(OpenglShader& program, const char* name, const Transform2D& t) {
    // The order matches the shader's transform(): x = a * x + c * y + tx and y = b * x + d * y +
    // ty.
    const float values[6] = {static_cast<float>(t.a), static_cast<float>(t.b),  static_cast<float>(t.c),
                             static_cast<float>(t.d), static_cast<float>(t.tx), static_cast<float>(t.ty)};
    program.setUniform(name, 1, values, 6);
}

} // namespace

ChannelShiftRender* channelShiftRenderer = new ChannelShiftRender();

ChannelShiftRender::ChannelShiftRender()
    : shader(Common::makeEffectShader(Common::kCommonVertexSource, kChannelShiftFragmentSource)) {}

ChannelShiftRender::~ChannelShiftRender() {
    // The program goes first, then the quad's vertex array and buffer.
    shader.reset();
}

void ChannelShiftRender::updateTransforms() {
    const OpenglRenderTarget& target = *OpenglRenderTarget::instance();
    const Vector2 centre(static_cast<double>(static_cast<float>(target.width()) * 0.5f),
                         static_cast<double>(static_cast<float>(target.height()) * 0.5f));
    const ChannelFactors& factors = directionFactors(channelOrder);
    setChannelTransform(rTransform, centre, distance, angle, factors.red, scaleR);
    setChannelTransform(gTransform, centre, distance, angle, factors.green, scaleG);
    setChannelTransform(bTransform, centre, distance, angle, factors.blue, scaleB);
}

void ChannelShiftRender::render(gl::GLuint texture, float multiplier16bit) {
    updateTransforms();
    const OpenglRenderTarget& target = *OpenglRenderTarget::instance();
    const float width = static_cast<float>(target.width());
    const float height = static_cast<float>(target.height());
    Common::drawEffectPass(quad, *shader, texture, multiplier16bit, [&](OpenglShader& program) {
        // A positive value mixes toward 1 and a negative one toward 0: a channel at 0.4 becomes
        // 0.55 with 0.25, and 0.3 with -0.25.
        program.setUniform("channelOpacity", static_cast<float>(lightnessR), static_cast<float>(lightnessG),
                           static_cast<float>(lightnessB));
        program.setUniform("viewSize", width, height);
        setTransformUniform(program, "rTransform", rTransform);
        setTransformUniform(program, "gTransform", gTransform);
        setTransformUniform(program, "bTransform", bTransform);
    });
}

} // namespace Vantorel::ChannelShift
