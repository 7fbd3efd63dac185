#include "Plugins/GaussianBlur/GaussianBlurRender.h"

#include "math/MathUtil.h"
#include "runtime/gl/OpenglRenderTarget.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <vector>

using namespace gl;

namespace Vantorel::GaussianBlur {

GaussianBlurRender* gaussianBlurRenderer = new GaussianBlurRender();

namespace {

constexpr double kTwoPi = 2.0 * 3.14159265;
// The density at which the kernel ends: 1/256, below an 8-bit level.
constexpr float kCutoff = 0.00390625f;
// Tap pairs whose coordinates the vertex program passes on; further pairs are fetched at
// coordinates the fragment program computes.
constexpr int kVertexPairs = 7;

// The linear-sampling form of the kernel: the centre weight, then per pair of neighbouring
// taps one fetch between them at their weighted centre.
struct Kernel {
    float centre = 0.0f;
    std::vector<float> pairWeights;  // S[k]
    std::vector<float> pairOffsets;  // O[k], texels from the centre
    int vertexPairs = 0;             // n

    int pairs() const { return static_cast<int>(pairWeights.size()); }  // T
};

Kernel makeKernel(int radius, double sigma) {
    std::vector<float> w(static_cast<std::size_t>(radius) + 1);
    for (int i = 0; i <= radius; ++i) {
        w[i] = static_cast<float>(1.0 / MathUtil::sqrt(kTwoPi * (sigma * sigma)) *
                                  MathUtil::exp(-static_cast<double>(i * i) / (sigma * sigma * 2.0)));
    }
    float total = 0.0f;
    for (int i = 0; i <= radius; ++i) {
        total += i == 0 ? w[0] : 2.0f * w[i];
    }
    for (float& weight : w) {
        weight = weight / total;
    }

    Kernel kernel;
    kernel.centre = w[0];
    const int pairs = radius / 2 + radius % 2;
    kernel.vertexPairs = std::min(pairs, kVertexPairs);
    // An odd radius would pair its last tap with one past the kernel, which weighs nothing.
    w.push_back(0.0f);
    for (int k = 0; k < pairs; ++k) {
        const float a = w[2 * k + 1];
        const float b = w[2 * k + 2];
        kernel.pairWeights.push_back(a + b);
        kernel.pairOffsets.push_back((a * static_cast<float>(2 * k + 1) + b * static_cast<float>(2 * k + 2)) / (a + b));
    }
    return kernel;
}

// A text stream's default writing of a double: six significant digits, shortest form.
class SourceText {
public:
    SourceText() { text.imbue(std::locale::classic()); }

    template <typename T>
    SourceText& operator<<(const T& piece) {
        text << piece;
        return *this;
    }
    SourceText& operator<<(float number) {
        text << static_cast<double>(number);
        return *this;
    }

    std::string str() const { return text.str(); }

private:
    std::ostringstream text;
};

// Deletes the vertical pass's layer texture on every exit.
class LayerTexture {
public:
    explicit LayerTexture(GLuint texture) : name(texture) {}
    ~LayerTexture() {
        if (name != 0) {
            glDeleteTextures(1, &name);
        }
    }
    LayerTexture(const LayerTexture&) = delete;
    LayerTexture& operator=(const LayerTexture&) = delete;

    GLuint get() const { return name; }

private:
    GLuint name;
};

} // namespace

GaussianBlurRender::~GaussianBlurRender() {
    // The program goes first, then the quad's vertex array and buffer.
    shader.reset();
}

void GaussianBlurRender::setBlurScale(double value) {
    if (!(MathUtil::round(value) == blurScale)) {
        updateKernelRadius(static_cast<float>(value));
        dirty = true;
    }
}

void GaussianBlurRender::updateKernelRadius(float scale) {
    blurScale = MathUtil::round(static_cast<double>(scale));
    if (blurScale < 1) {
        radius = 0;
    } else {
        const double s2 = blurScale * blurScale;
        const double a = MathUtil::sqrt(kTwoPi * s2);
        const double b = MathUtil::log(a * static_cast<double>(kCutoff));
        const double c = -2.0 * s2 * b;
        const double reach = MathUtil::floor(MathUtil::sqrt(c));
        // Above a scale of about 102 (or for a NaN) even the centre density is below the
        // cutoff and c < 0: no taps rather than an int made from a NaN.
        radius = reach >= 0.0 ? static_cast<int>(reach) : 0;
        if (radius % 2 != 0) {
            radius += 1;
        }
    }
    sigma = blurScale;
}

std::string GaussianBlurRender::vertexShaderSource() const {
    if (radius < 1) {
        return Common::kCommonVertexSource;
    }
    const Kernel kernel = makeKernel(radius, sigma);
    SourceText source;
    source << "#version 330\n in vec2 position; in vec2 input_uv; out vec2 uv; "
           << "uniform vec2 texelOffset;\n"
           << "uniform vec2 viewSize;\n"
           << "out vec2 blurCoordinates[" << 2 * kernel.vertexPairs + 1 << "];\n"
           << "void main(){\n"
           << "    vec2 singleStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n"
           << "    blurCoordinates[0] = input_uv.xy;\n";
    for (int k = 0; k < kernel.vertexPairs; ++k) {
        source << "    blurCoordinates[" << 2 * k + 1 << "] = input_uv.xy + singleStepOffset * "
               << kernel.pairOffsets[k] << ";\n"
               << "    blurCoordinates[" << 2 * k + 2 << "] = input_uv.xy - singleStepOffset * "
               << kernel.pairOffsets[k] << ";\n";
    }
    source << "uv = input_uv; gl_Position = vec4(position, 0.0, 1.0); }";
    return source.str();
}

std::string GaussianBlurRender::fragmentShaderSource() const {
    if (radius < 1) {
        return kCopyFragmentSource;
    }
    const Kernel kernel = makeKernel(radius, sigma);
    SourceText source;
    source << "#version 330\n in vec2 uv; uniform sampler2D videoTexture; out vec4 colourOut;\n"
           << "uniform float multiplier16bit;"
           << "uniform vec2 texelOffset;\n"
           << "uniform vec2 viewSize;\n"
           << "in vec2 blurCoordinates[" << 2 * kernel.vertexPairs + 1 << "];\n"
           << "void main() {\n    vec4 sum = vec4(0.0);\n"
           << "    sum += texture(videoTexture, blurCoordinates[0]) * " << kernel.centre << ";\n";
    for (int k = 0; k < kernel.vertexPairs; ++k) {
        source << "    sum += texture(videoTexture, blurCoordinates[" << 2 * k + 1 << "]) * "
               << kernel.pairWeights[k] << ";\n"
               << "    sum += texture(videoTexture, blurCoordinates[" << 2 * k + 2 << "]) * "
               << kernel.pairWeights[k] << ";\n";
    }
    if (kernel.vertexPairs < kernel.pairs()) {
        source << "    vec2 singlStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n";
        for (int k = kernel.vertexPairs; k < kernel.pairs(); ++k) {
            source << "    sum += texture(videoTexture, blurCoordinates[0] + singlStepOffset *"
                   << kernel.pairOffsets[k] << ") * " << kernel.pairWeights[k] << ";\n"
                   << "    sum += texture(videoTexture, blurCoordinates[0] - singlStepOffset *"
                   << kernel.pairOffsets[k] << ") * " << kernel.pairWeights[k] << ";\n";
        }
    }
    source << "    if(multiplier16bit <= 0){colourOut = sum;}else{"
           << "\t\tcolourOut = sum * multiplier16bit; \t\tcolourOut = vec4(colourOut.g, colourOut.b, colourOut.a, "
              "colourOut.r);\n \t\tcolourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, "
              "colourOut.a * colourOut.b, colourOut.a);\n "
           << "    }}\n";
    return source.str();
}

void GaussianBlurRender::render(GLuint texture, float multiplier16bit) {
    if (dirty) {
        const std::string fragmentSource = fragmentShaderSource();
        const std::string vertexSource = vertexShaderSource();
        shader.reset();
        shader = Common::makeEffectShader(vertexSource, fragmentSource);
        dirty = false;
    }
    if (radius < 1) {
        Common::drawEffectPass(quad, *shader, texture, multiplier16bit);
        return;
    }
    OpenglRenderTarget& target = *OpenglRenderTarget::instance();
    target.pushLayer();
    // A negative multiplier keeps the vertical result unscaled and in the host's order.
    blurPass(texture, 0.0f, 1.0f, -1.0f);
    const LayerTexture vertical(target.popLayer());
    blurPass(vertical.get(), 1.0f, 0.0f, multiplier16bit);
}

void GaussianBlurRender::blurPass(GLuint texture, float texelX, float texelY, float multiplier16bit) {
    const OpenglRenderTarget& target = *OpenglRenderTarget::instance();
    const float viewWidth = static_cast<float>(target.width());
    const float viewHeight = static_cast<float>(target.height());
    Common::drawEffectPass(quad, *shader, texture, multiplier16bit, [&](OpenglShader& program) {
        program.setUniform("viewSize", viewWidth, viewHeight);
        program.setUniform("texelOffset", texelX, texelY);
    });
}

} // namespace Vantorel::GaussianBlur
