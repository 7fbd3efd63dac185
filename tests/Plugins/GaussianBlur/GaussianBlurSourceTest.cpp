// The Gaussian blur renderer's kernel and the program texts it generates, without OpenGL.

#include "Plugins/GaussianBlur/GaussianBlurRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using Vantorel::GaussianBlur::GaussianBlurRender;
using Vantorel::GaussianBlur::kCopyFragmentSource;

// Checks the blur renderer's kernel and the shader text it writes by comparing numbers and
// strings, without rendering. A test builds a renderer, sets a scale and reads back the rounded
// scale, sigma, radius and the two program texts. Some tests compare these with tables or literal
// programs; the last one compares them with programs built by referencePrograms. Most tests go
// through setScale, because a new renderer keeps its starting kernel until the rounded scale
// changes. This constant is the whole vertex program expected at radius 0.
constexpr char kCommonVertex[] =
    "#version 330\nin vec2 position; in vec2 input_uv; out vec2 uv; void main() {uv = input_uv; gl_Position = "
    "vec4(position, 0.0, 1.0); }";

// Counts matches that do not overlap, since each search resumes after the previous match. piece
// must not be empty: the search position would then never advance and the loop would not end.
long occurrences(const std::string& text, const std::string& piece) {
    long count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

// A renderer whose kernel was last computed from `scale` (leaving the initial 2 first, so
// that 2 itself is computed too).
void setScale(GaussianBlurRender& renderer, double scale) {
    // -1 differs after rounding from the starting 2 and from the scales the tests pass, so the
    // second call counts as a change and computes the kernel.
    renderer.setBlurScale(-1.0);
    renderer.setBlurScale(scale);
}

TEST(GaussianBlurKernel, StartsAtRadiusFourWithSigmaTwoAndKeepsItForAScaleOfTwo) {
    GaussianBlurRender renderer;
    EXPECT_EQ(renderer.kernelRadius(), 4);
    EXPECT_EQ(renderer.kernelSigma(), 2.0);
    EXPECT_EQ(renderer.roundedBlurScale(), 2.0);
    EXPECT_TRUE(renderer.programOutdated());

    // 2.3 rounds to 2, which is already the current scale, so the starting radius of 4 survives.
    renderer.setBlurScale(2.3);
    EXPECT_EQ(renderer.kernelRadius(), 4);
    EXPECT_EQ(renderer.kernelSigma(), 2.0);

    // Moving to 3 and back forces a computation for 2. The reach is then about 5.61, rounded down
    // to 5 and up to the even 6, while the starting kernel had 4.
    renderer.setBlurScale(3.0);
    renderer.setBlurScale(1.6);
    EXPECT_EQ(renderer.kernelRadius(), 6);  // what the rule gives for 2
    EXPECT_EQ(renderer.kernelSigma(), 2.0);
}

struct KernelCase {
    double scale;
    double rounded;
    int radius;
    int vertexPairs;    // coordinates passed from the vertex program, in pairs
    int fragmentPairs;  // pairs fetched at coordinates the fragment program computes
};

TEST(GaussianBlurKernel, RadiusAndPairsFollowTheRoundedScale) {
    // Halves round away from zero, so 0.5 gives 1 and 2.5 gives 3. Half the radius is the number
    // of tap pairs, of which the vertex program carries at most 7: scale 7 has radius 16, so 8
    // pairs, 7 from the vertex program and 1 computed in the fragment program. A negative scale
    // keeps its rounded value as sigma but gets radius 0.
    const std::vector<KernelCase> cases = {
        {0.0, 0, 0, 0, 0},    {0.49, 0, 0, 0, 0},   {-3.0, -3, 0, 0, 0},  {0.5, 1, 4, 2, 0},
        {1.0, 1, 4, 2, 0},    {2.0, 2, 6, 3, 0},    {2.5, 3, 8, 4, 0},    {6.0, 6, 14, 7, 0},
        {7.0, 7, 16, 7, 1},   {12.0, 12, 24, 7, 5}, {30.0, 30, 46, 7, 16}, {60.0, 60, 62, 7, 24},
        {59.6, 60, 62, 7, 24},
    };
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale);
        GaussianBlurRender renderer;
        setScale(renderer, c.scale);
        EXPECT_EQ(renderer.roundedBlurScale(), c.rounded);
        EXPECT_EQ(renderer.kernelSigma(), c.rounded);
        EXPECT_EQ(renderer.kernelRadius(), c.radius);
        const std::string vertex = renderer.vertexShaderSource();
        const std::string fragment = renderer.fragmentShaderSource();
        // Radius 0 has no pairs to count, so both texts are compared whole with the plain copy
        // programs.
        if (c.radius == 0) {
            EXPECT_EQ(vertex, kCommonVertex);
            EXPECT_EQ(fragment, kCopyFragmentSource);
            continue;
        }
        // One entry for the centre and two for each pair: scale 7 gives 2 * 7 + 1 = 15. Both
        // programs must declare the same size, or they would not link.
        const std::string size = "blurCoordinates[" + std::to_string(2 * c.vertexPairs + 1) + "];\n";
        EXPECT_EQ(occurrences(vertex, "out vec2 " + size), 1);
        EXPECT_EQ(occurrences(fragment, "in vec2 " + size), 1);
        EXPECT_EQ(occurrences(vertex, "] = input_uv.xy + singleStepOffset * "), c.vertexPairs);
        EXPECT_EQ(occurrences(vertex, "] = input_uv.xy - singleStepOffset * "), c.vertexPairs);
        // The fragment program spells this variable differently from singleStepOffset in the
        // vertex program, and the search text has to match it letter for letter. It is declared
        // only when some pair is left over for the fragment program.
        EXPECT_EQ(occurrences(fragment, "vec2 singlStepOffset"), c.fragmentPairs > 0 ? 1 : 0);
        EXPECT_EQ(occurrences(fragment, "blurCoordinates[0] + singlStepOffset *"), c.fragmentPairs);
        EXPECT_EQ(occurrences(fragment, "blurCoordinates[0] - singlStepOffset *"), c.fragmentPairs);
        // One fetch for the centre and two for each pair, wherever its coordinate is computed: at
        // scale 7 that is 1 + 2 * 8 = 17.
        EXPECT_EQ(occurrences(fragment, "    sum += "), 1 + 2 * (c.vertexPairs + c.fragmentPairs));
    }
}

TEST(GaussianBlurKernel, ScalesBeyondTheCutoffOrNotANumberGiveTheCopyPass) {
    // Above about 102 the centre density itself is below 1/256, so no tap reaches it.
    for (const double scale : {103.0, 200.0, 1e9, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        GaussianBlurRender renderer;
        setScale(renderer, scale);
        EXPECT_EQ(renderer.kernelRadius(), 0);
        EXPECT_TRUE(renderer.programOutdated());
        EXPECT_EQ(renderer.fragmentShaderSource(), kCopyFragmentSource);
    }
    GaussianBlurRender renderer;
    // The reach at 90 is about 45.3, rounded down to 45 and up to the even 46, the same radius
    // that scale 30 gets.
    setScale(renderer, 90.0);  // still inside: the reach shrinks again beyond about 62
    EXPECT_EQ(renderer.kernelRadius(), 46);
}

TEST(GaussianBlurKernel, ScaleOneWritesTheWholeProgramPair) {
    GaussianBlurRender renderer;
    setScale(renderer, 1.0);
    // Compared as a literal, so every space and line break counts. Radius 4 makes two pairs. The
    // first covers taps 1 and 2 with weights in the ratio 0.60653 to 0.13534, so its offset is
    // (0.60653 + 2 * 0.13534) / 0.74187, or about 1.18243.
    EXPECT_EQ(renderer.vertexShaderSource(),
              "#version 330\n in vec2 position; in vec2 input_uv; out vec2 uv; uniform vec2 texelOffset;\n"
              "uniform vec2 viewSize;\n"
              "out vec2 blurCoordinates[5];\n"
              "void main(){\n"
              "    vec2 singleStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n"
              "    blurCoordinates[0] = input_uv.xy;\n"
              "    blurCoordinates[1] = input_uv.xy + singleStepOffset * 1.18243;\n"
              "    blurCoordinates[2] = input_uv.xy - singleStepOffset * 1.18243;\n"
              "    blurCoordinates[3] = input_uv.xy + singleStepOffset * 3.02931;\n"
              "    blurCoordinates[4] = input_uv.xy - singleStepOffset * 3.02931;\n"
              "uv = input_uv; gl_Position = vec4(position, 0.0, 1.0); }");
    // The centre weight plus twice each pair weight comes to 1 within rounding. In the branch for
    // a positive multiplier, the text scales the sum, moves the first channel to alpha and
    // multiplies the colours by it.
    EXPECT_EQ(renderer.fragmentShaderSource(),
              "#version 330\n in vec2 uv; uniform sampler2D videoTexture; out vec4 colourOut;\n"
              "uniform float multiplier16bit;uniform vec2 texelOffset;\n"
              "uniform vec2 viewSize;\n"
              "in vec2 blurCoordinates[5];\n"
              "void main() {\n"
              "    vec4 sum = vec4(0.0);\n"
              "    sum += texture(videoTexture, blurCoordinates[0]) * 0.398943;\n"
              "    sum += texture(videoTexture, blurCoordinates[1]) * 0.295963;\n"
              "    sum += texture(videoTexture, blurCoordinates[2]) * 0.295963;\n"
              "    sum += texture(videoTexture, blurCoordinates[3]) * 0.00456569;\n"
              "    sum += texture(videoTexture, blurCoordinates[4]) * 0.00456569;\n"
              "    if(multiplier16bit <= 0){colourOut = sum;}else{"
              "\t\tcolourOut = sum * multiplier16bit; \t\tcolourOut = vec4(colourOut.g, colourOut.b, colourOut.a, "
              "colourOut.r);\n \t\tcolourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, "
              "colourOut.a * colourOut.b, colourOut.a);\n     }}\n");
}

TEST(GaussianBlurKernel, ScaleSevenFetchesItsEighthPairInTheFragmentProgram) {
    GaussianBlurRender renderer;
    setScale(renderer, 7.0);
    const std::string vertex = renderer.vertexShaderSource();
    const std::string fragment = renderer.fragmentShaderSource();
    // Entry 14 is the last in the array: the minus side of the seventh pair, whose offset lies
    // between taps 13 and 14.
    EXPECT_NE(vertex.find("    blurCoordinates[14] = input_uv.xy - singleStepOffset * 13.4316;\n"), std::string::npos)
        << vertex;
    // The eighth pair covers taps 15 and 16. Ending the expected text with the start of the
    // multiplier test shows that no further fetch follows.
    EXPECT_NE(fragment.find("    vec2 singlStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n"
                            "    sum += texture(videoTexture, blurCoordinates[0] + singlStepOffset *15.4216) * 0.0101038;\n"
                            "    sum += texture(videoTexture, blurCoordinates[0] - singlStepOffset *15.4216) * 0.0101038;\n"
                            "    if(multiplier16bit"),
              std::string::npos)
        << fragment;
}

TEST(GaussianBlurKernel, WrittenWeightsSumToOneAndOffsetsLieBetweenTheirTaps) {
    for (const double scale : {1.0, 3.0, 7.0, 12.0, 30.0, 60.0}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        GaussianBlurRender renderer;
        setScale(renderer, scale);
        const std::string fragment = renderer.fragmentShaderSource();
        double total = 0;
        // In the fragment text ") * " stands only before a fetch's weight, for both kinds of
        // fetch, and std::stod stops at the semicolon after the number. Each side of a pair has
        // its own line, so the plain total should be 1.
        for (std::size_t at = fragment.find(") * "); at != std::string::npos; at = fragment.find(") * ", at + 1)) {
            total += std::stod(fragment.substr(at + 4));
        }
        // The slack covers weights printed with only six significant digits.
        EXPECT_NEAR(total, 1.0, 1e-5);

        const std::string vertex = renderer.vertexShaderSource();
        const std::string plus = "] = input_uv.xy + singleStepOffset * ";
        int pair = 0;
        // Looks at the plus side alone, as the minus side uses the same offset. Pair 0 must lie in
        // 1 to 2, pair 1 in 3 to 4 and so on, because an offset is a weighted mean of its two tap
        // positions.
        for (std::size_t at = vertex.find(plus); at != std::string::npos; at = vertex.find(plus, at + 1), ++pair) {
            const double offset = std::stod(vertex.substr(at + plus.size()));
            EXPECT_GE(offset, 2 * pair + 1);
            EXPECT_LE(offset, 2 * pair + 2);
        }
    }
}

// The programs written from the kernel rules, independently of the renderer: every weight,
// sum and offset in single precision, step by step, each number printed as "%g" (six
// significant digits). A kernel computed in double precision, or summed in another order,
// changes the sixth digit of some number in 40 of the 60 non-zero scales.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Finds where the density falls to 1/256 (0.00390625), rounds down, then up to even so that the
// taps split into whole pairs. The early return also keeps scale 0 away from the logarithm. It is
// meant for scales up to 60: beyond about 102 the root would be of a negative number, which has no
// integer result.
int referenceRadius(double scale) {
    if (scale < 1) {
        return 0;
    }
    const double s2 = scale * scale;
    const double reach = std::sqrt(-2.0 * s2 * std::log(std::sqrt(2.0 * 3.14159265 * s2) * 0.00390625));
    const int radius = static_cast<int>(std::floor(reach));
    return radius % 2 == 0 ? radius : radius + 1;
}

struct ReferencePrograms {
    std::string vertex;
    std::string fragment;
};

// Takes the radius apart from sigma because the starting kernel pairs radius 4 with sigma 2, a
// combination referenceRadius does not give.
ReferencePrograms referencePrograms(int radius, double sigma) {
    if (radius == 0) {
        return {kCommonVertex, kCopyFragmentSource};
    }
    // The density is computed in double and narrowed once per weight; from here on the arithmetic
    // is in float.
    std::vector<float> w;
    for (int i = 0; i <= radius; ++i) {
        w.push_back(static_cast<float>(1.0 / std::sqrt(2.0 * 3.14159265 * sigma * sigma) *
                                       std::exp(-(i * i) / (sigma * sigma * 2.0))));
    }
    // Taps other than the centre count twice, once for each side. The sum runs outward from the
    // centre, and that order affects the last digits.
    float total = 0.0f;
    for (int i = 0; i <= radius; ++i) {
        const float term = i == 0 ? w[0] : 2.0f * w[i];
        total = total + term;
    }
    for (float& weight : w) {
        weight = weight / total;
    }
    const int pairs = radius / 2;
    // The pairs beyond the seventh are left for the fragment program.
    const int vertexPairs = std::min(pairs, 7);
    std::vector<float> pairWeight;
    std::vector<float> pairOffset;
    // One linear fetch between two texels returns their blend, so a pair needs a single fetch per
    // side, with weight a + b at the weighted mean position. For sigma 1 and k = 0, a is about
    // 0.24197 and b 0.05399: weight 0.29596, offset 0.34995 / 0.29596, about 1.18243.
    for (int k = 0; k < pairs; ++k) {
        const float a = w[2 * k + 1];
        const float b = w[2 * k + 2];
        const float sum = a + b;
        const float nearTap = a * static_cast<float>(2 * k + 1);
        const float farTap = b * static_cast<float>(2 * k + 2);
        const float moment = nearTap + farTap;
        pairWeight.push_back(sum);
        pairOffset.push_back(moment / sum);
    }
    const std::string coordinates = std::to_string(2 * vertexPairs + 1);
    ReferencePrograms programs;
    programs.vertex = "#version 330\n in vec2 position; in vec2 input_uv; out vec2 uv; uniform vec2 texelOffset;\n"
                      "uniform vec2 viewSize;\nout vec2 blurCoordinates[" + coordinates + "];\nvoid main(){\n"
                      "    vec2 singleStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n"
                      "    blurCoordinates[0] = input_uv.xy;\n";
    programs.fragment = "#version 330\n in vec2 uv; uniform sampler2D videoTexture; out vec4 colourOut;\n"
                        "uniform float multiplier16bit;uniform vec2 texelOffset;\nuniform vec2 viewSize;\n"
                        "in vec2 blurCoordinates[" + coordinates + "];\nvoid main() {\n    vec4 sum = vec4(0.0);\n"
                        "    sum += texture(videoTexture, blurCoordinates[0]) * " + number(w[0]) + ";\n";
    for (int k = 0; k < vertexPairs; ++k) {
        // Odd entries lie on the plus side and even ones on the minus side, both with the pair's
        // full weight.
        for (const auto& [index, sign] : {std::pair{2 * k + 1, " + "}, std::pair{2 * k + 2, " - "}}) {
            programs.vertex += "    blurCoordinates[" + std::to_string(index) + "] = input_uv.xy" + sign +
                               "singleStepOffset * " + number(pairOffset[k]) + ";\n";
            programs.fragment += "    sum += texture(videoTexture, blurCoordinates[" + std::to_string(index) +
                                 "]) * " + number(pairWeight[k]) + ";\n";
        }
    }
    programs.vertex += "uv = input_uv; gl_Position = vec4(position, 0.0, 1.0); }";
    if (vertexPairs < pairs) {
        programs.fragment +=
            "    vec2 singlStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n";
        for (int k = vertexPairs; k < pairs; ++k) {
            for (const char* sign : {" + ", " - "}) {
                // Unlike the vertex text, this has no space between the asterisk and the offset,
                // and the comparison is exact.
                programs.fragment += "    sum += texture(videoTexture, blurCoordinates[0]" + std::string(sign) +
                                     "singlStepOffset *" + number(pairOffset[k]) + ") * " +
                                     number(pairWeight[k]) + ";\n";
            }
        }
    }
    programs.fragment +=
        "    if(multiplier16bit <= 0){colourOut = sum;}else{\t\tcolourOut = sum * multiplier16bit; \t\tcolourOut = "
        "vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r);\n \t\tcolourOut = vec4(colourOut.a * colourOut.r, "
        "colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a);\n     }}\n";
    return programs;
}

TEST(GaussianBlurKernel, EveryRoundedScaleWritesTheSinglePrecisionKernelToTheSixthDigit) {
    {
        SCOPED_TRACE("the starting kernel: radius 4, sigma 2");
        const GaussianBlurRender renderer;
        // Passes radius 4 directly, since referenceRadius(2) would give 6.
        const ReferencePrograms expected = referencePrograms(4, 2.0);
        EXPECT_EQ(renderer.vertexShaderSource(), expected.vertex);
        EXPECT_EQ(renderer.fragmentShaderSource(), expected.fragment);
    }
    for (int scale = 0; scale <= 60; ++scale) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        GaussianBlurRender renderer;
        setScale(renderer, scale);
        // Stops at a wrong radius, because the two texts would then differ in length and their
        // mismatch would say little.
        ASSERT_EQ(renderer.kernelRadius(), referenceRadius(scale));
        const ReferencePrograms expected = referencePrograms(referenceRadius(scale), scale);
        EXPECT_EQ(renderer.vertexShaderSource(), expected.vertex);
        EXPECT_EQ(renderer.fragmentShaderSource(), expected.fragment);
    }
}

} // namespace
