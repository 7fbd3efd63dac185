#include "GlitchReference.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <sstream>

namespace glitchref {

using kxhost::Argb;
using kxhost::PixelDepth;
using kxhost::World;

namespace {

constexpr int kAlpha = 0;
constexpr int kRed = 1;
constexpr int kGreen = 2;
constexpr int kBlue = 3;

// Positions may differ from the reference's by the GPU's interpolation and rounding.
constexpr double kPositionMargin = 1e-3;  // pixels

// Sub-intervals of the band size's spread, each covered by the box of its positions.
constexpr int kBandSteps = 32;

float fract(float x) {
    return x - std::floor(x);
}

// fract(sin(dot(n, k)) * 43758.5453) in single precision, step by step as the GPU does it
// (two products and a sum, no fused multiply-add).
float hash(float x, float y, float kx, float ky) {
    const float px = x * kx;
    const float py = y * ky;
    const float dot = px + py;
    const float product = std::sin(dot) * 43758.5453f;
    return fract(product);
}

bool clearOfWrap(float random) {
    return random > kHashSpread && random < 1.0f - kHashSpread;
}

// The 16-bit transfer holds white as 32768/65535; the multiplier 65535/32768 undoes it.
double textureScale(PixelDepth depth) {
    return depth == PixelDepth::Sixteen ? 32768.0 / 65535.0 : 1.0;
}

// The input texture as the programs sample it: bilinear, clamped to the edge.
class Texture {
public:
    explicit Texture(const World& world) : width_(world.width()), height_(world.height()) {
        texels_.reserve(static_cast<std::size_t>(width_ * height_));
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                texels_.push_back(world.argb(x, y));
            }
        }
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // Every sample over the box of texture coordinates [u0, u1] x [v0, v1], widened by the
    // position margin. Within a texel cell the filter is bilinear, so its extremes lie on
    // the cell corners of the box's grid: the box's edges and the texel centres inside.
    PixelRange box(double u0, double u1, double v0, double v1) const {
        const std::vector<double> xs = grid(std::min(u0, u1) * width_ - 0.5 - kPositionMargin,
                                            std::max(u0, u1) * width_ - 0.5 + kPositionMargin);
        const std::vector<double> ys = grid(std::min(v0, v1) * height_ - 0.5 - kPositionMargin,
                                            std::max(v0, v1) * height_ - 0.5 + kPositionMargin);
        PixelRange range;
        for (double y : ys) {
            for (double x : xs) {
                const std::array<double, 4> sample = bilinear(x, y);
                for (int c = 0; c < 4; ++c) {
                    range[c].include(sample[c]);
                }
            }
        }
        return range;
    }

private:
    static std::vector<double> grid(double from, double to) {
        std::vector<double> points{from};
        for (double centre = std::floor(from) + 1; centre < to; centre += 1) {
            points.push_back(centre);
        }
        points.push_back(to);
        return points;
    }

    const Argb& texel(int x, int y) const {
        x = std::clamp(x, 0, width_ - 1);
        y = std::clamp(y, 0, height_ - 1);
        return texels_[static_cast<std::size_t>(y * width_ + x)];
    }

    // At texel-space position (x, y): texel centres at integers.
    std::array<double, 4> bilinear(double x, double y) const {
        const double fx = std::floor(x);
        const double fy = std::floor(y);
        const double wx = x - fx;
        const double wy = y - fy;
        const int ix = static_cast<int>(fx);
        const int iy = static_cast<int>(fy);
        std::array<double, 4> out{};
        for (int c = 0; c < 4; ++c) {
            const double top = texel(ix, iy)[c] * (1 - wx) + texel(ix + 1, iy)[c] * wx;
            const double bottom = texel(ix, iy + 1)[c] * (1 - wx) + texel(ix + 1, iy + 1)[c] * wx;
            out[c] = top * (1 - wy) + bottom * wy;
        }
        return out;
    }

    int width_;
    int height_;
    std::vector<Argb> texels_;
};

// What the host receives for a program colour c and alpha a, both after the multiplier:
// premultiplied in the render target's layer (clamped to 0..1 by 8-bit and 16-bit layers;
// a float layer keeps colour as it is and the output pass holds its alpha to 0..1), divided
// by the layer's alpha in the output pass and held to the host's white by an integer
// read-back. Non-decreasing in both, so ranges map end to end.
double hostColour(double colour, double alpha, PixelDepth depth) {
    if (alpha <= 0) {
        return 0;
    }
    const double layerAlpha = std::min(alpha, 1.0);
    if (depth == PixelDepth::Float) {
        return alpha * colour / layerAlpha;
    }
    const double layerColour = std::clamp(alpha * colour, 0.0, 1.0);
    return std::min(layerColour / layerAlpha, 1.0);
}

// Adds the host's view of one candidate: alpha range and colour ranges after the multiplier.
void includeCandidate(PixelRange& out, const Range& alpha, const std::array<Range, 3>& colours, PixelDepth depth) {
    out[kAlpha].include(std::clamp(alpha.lo, 0.0, 1.0));
    out[kAlpha].include(std::clamp(alpha.hi, 0.0, 1.0));
    for (int c = 0; c < 3; ++c) {
        if (!colours[c].empty()) {
            out[c + 1].include(hostColour(colours[c].lo, alpha.lo, depth));
            out[c + 1].include(hostColour(colours[c].hi, alpha.hi, depth));
        }
    }
}

Range scaled(const Range& range, double factor) {
    return Range{range.lo * factor, range.hi * factor};
}

// Both factors are samples, never negative.
Range product(const Range& a, const Range& b) {
    return Range{a.lo * b.lo, a.hi * b.hi};
}

// step(bottom, v) - step(top, v) == 1.0
bool insideRange(float v, float bottom, float top) {
    return v >= bottom && v < top;
}

// GLSL mod in single precision.
float glslMod(float x, float y) {
    return x - y * std::floor(x / y);
}

} // namespace

void Range::include(double value) {
    lo = std::min(lo, value);
    hi = std::max(hi, value);
}

void Range::include(const Range& other) {
    if (!other.empty()) {
        include(other.lo);
        include(other.hi);
    }
}

float animationTime(int32_t time, uint32_t scale, float speed) {
    const float seconds = static_cast<float>(time) / static_cast<float>(scale);
    return seconds * speed;
}

BlockRandoms::BlockRandoms(float iTime) {
    const float scaled = iTime * 0.6f;
    const float time = std::floor(scaled * 60.0f);
    for (int i = 0; i < 2; ++i) {
        const auto slice = static_cast<float>(i);
        sliceY[i] = hash(time, 2345.0f + slice, 12.9898f, 4.1414f);
        sliceH[i] = hash(time, 9035.0f + slice, 12.9898f, 4.1414f);
        hOffset[i] = hash(time, 9625.0f + slice, 12.9898f, 4.1414f);
    }
    rnd = hash(time, 9545.0f, 12.9898f, 4.1414f);
    colourY = hash(time, 7205.0f, 12.9898f, 4.1414f);
}

bool BlockRandoms::wellConditioned() const {
    return std::ranges::all_of(std::initializer_list<float>{sliceY[0], sliceY[1], sliceH[0], sliceH[1], hOffset[0],
                                                            hOffset[1], rnd, colourY},
                               clearOfWrap);
}

BadTvRandom::BadTvRandom(float animation)
    : iTime(animation), rnd(hash(animation, animation, 12.9898f, 78.233f) * 4.0f) {}

bool BadTvRandom::wellConditioned() const {
    // Compilers may fold dot(vec2(t), k) into t * (k.x + k.y), or fuse it: the hash is
    // only predictable where every such form gives the same sum (powers of two do).
    const float separate = iTime * 12.9898f + iTime * 78.233f;
    const float folded = iTime * (12.9898f + 78.233f);
    const float fused = std::fma(iTime, 12.9898f, iTime * 78.233f);
    return iTime == 0.0f || (separate == folded && separate == fused && clearOfWrap(rnd / 4.0f));
}

FrameRange blockGlitchFrame(const World& input, const BlockRandoms& randoms) {
    const Texture texture(input);
    const int width = input.width();
    const int height = input.height();
    const float spread = kHashSpread;

    constexpr float maxOffset = 0.2f / 2.0f;
    constexpr float maxColourOffset = 0.2f / 6.0f;
    const auto offsetRange = [&](float random, float maxValue) {
        const double full = 2.0 * maxValue;
        return Range{-maxValue + (random - spread) * full, -maxValue + (random + spread) * full};
    };
    const Range colourX = offsetRange(randoms.rnd, maxColourOffset);
    const Range colourY = offsetRange(randoms.colourY, maxColourOffset);
    const Range shift[2] = {offsetRange(randoms.hOffset[0], maxOffset), offsetRange(randoms.hOffset[1], maxOffset)};

    // The channel the colour offset replaces: red below 0.33, green below 0.66, else blue.
    std::set<int> replaced;
    for (float r : {randoms.rnd - spread, randoms.rnd, randoms.rnd + spread}) {
        replaced.insert(r < 0.33f ? kRed : (r < 0.66f ? kGreen : kBlue));
    }

    FrameRange frame{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width;
            const float v = static_cast<float>((y + 0.5) / height);

            // Whether each slice covers the row, over its spread of start and height.
            std::set<bool> covers[2];
            for (int i = 0; i < 2; ++i) {
                for (float bottom : {randoms.sliceY[i] - spread, randoms.sliceY[i] + spread}) {
                    for (float h : {randoms.sliceH[i] - spread, randoms.sliceH[i] + spread}) {
                        covers[i].insert(insideRange(v, bottom, fract(bottom + h * 0.25f)));
                    }
                }
            }
            // The later slice overrides the earlier one; -1: none covers the row.
            std::set<int> sources;
            for (bool second : covers[1]) {
                for (bool first : covers[0]) {
                    sources.insert(second ? 1 : (first ? 0 : -1));
                }
            }

            const PixelRange displaced = texture.box(u + colourX.lo, u + colourX.hi, v + colourY.lo, v + colourY.hi);
            PixelRange out;
            for (int source : sources) {
                const PixelRange base = source < 0 ? texture.box(u, u, v, v)
                                                   : texture.box(u + shift[source].lo, u + shift[source].hi, v, v);
                std::array<Range, 3> colours;
                for (int c = kRed; c <= kBlue; ++c) {
                    if (replaced.contains(c)) {
                        colours[c - 1].include(displaced[c]);
                    }
                    if (replaced.size() > 1 || !replaced.contains(c)) {
                        colours[c - 1].include(base[c]);
                    }
                }
                includeCandidate(out, base[kAlpha], colours, input.depth());
            }
            frame.pixels.push_back(out);
        }
    }
    return frame;
}

FrameRange badTvFrame(const World& input, const BadTvRandom& random) {
    const Texture texture(input);
    const int width = input.width();
    const int height = input.height();
    const float iTime = random.iTime;
    const float spread = random.spread();
    const int steps = spread > 0 ? kBandSteps : 1;

    // The positions of the base sample and of the red and blue samples, in pixels.
    struct Positions {
        double x, y, redShift;  // redShift: of the red sample, the blue one goes the other way
    };
    const auto positions = [&](bool waved, double fragX, double fragY, float rnd) {
        if (waved) {
            const double of = std::sin(fragY / rnd * iTime) * rnd * 2.0;
            return Positions{fragX + of, fragY + of / 2.0, of * rnd * 0.005 * width};
        }
        return Positions{fragX - rnd * 4.0, fragY + rnd / 2.0, rnd * 0.05 * width};
    };

    FrameRange frame{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fragX = x + 0.5;
            const double fragY = y + 0.5;
            PixelRange out;
            for (int step = 0; step < steps; ++step) {
                const float from = random.rnd - spread + 2.0f * spread * static_cast<float>(step) / steps;
                const float to = random.rnd - spread + 2.0f * spread * static_cast<float>(step + 1) / steps;
                const float rnds[3] = {from, (from + to) / 2.0f, to};

                std::set<bool> branches;
                for (float rnd : rnds) {
                    for (double band : {fragY - kPositionMargin, fragY + kPositionMargin}) {
                        const auto row = static_cast<float>(band);
                        // A band size of 0 takes the second branch.
                        branches.insert(rnd > 0.0f && glslMod(row, rnd) > rnd / 8.0f);
                    }
                }
                for (bool waved : branches) {
                    Range baseX, baseY, redX, blueX;
                    for (float rnd : rnds) {
                        const Positions p = positions(waved, fragX, fragY, rnd);
                        baseX.include(p.x);
                        baseY.include(p.y);
                        redX.include(p.x + p.redShift);
                        blueX.include(p.x - p.redShift);
                    }
                    const PixelRange base = texture.box(baseX.lo / width, baseX.hi / width, baseY.lo / height,
                                                        baseY.hi / height);
                    const PixelRange red = texture.box(redX.lo / width, redX.hi / width, baseY.lo / height,
                                                       baseY.hi / height);
                    const PixelRange blue = texture.box(blueX.lo / width, blueX.hi / width, baseY.lo / height,
                                                        baseY.hi / height);
                    const double brighten = 1.5;
                    const std::array<Range, 3> colours = {
                        scaled(product(base[kRed], red[kRed]), brighten),
                        scaled(product(base[kGreen], base[kGreen]), brighten),
                        scaled(product(base[kBlue], blue[kBlue]), brighten),
                    };
                    includeCandidate(out, scaled(base[kAlpha], 1.5), colours, input.depth());
                }
            }
            frame.pixels.push_back(out);
        }
    }
    return frame;
}

::testing::AssertionResult framesWithin(const FrameRange& expected, const World& actual) {
    if (actual.width() != expected.width || actual.height() != expected.height) {
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", expected "
                                             << expected.width << "x" << expected.height;
    }
    static constexpr const char* kChannels[] = {"alpha", "red", "green", "blue"};
    const double multiplier = 1.0 / textureScale(actual.depth());
    const bool exactZero = actual.depth() != PixelDepth::Sixteen;
    // Half a level for the layer and half an output level (65535/32768 host levels at 16
    // bits), with a little slack for the GPU's filter arithmetic.
    const double alphaTolerance = (0.5 + 0.5 * multiplier + 0.1) / 255.0;

    int failing = 0;
    double worstRatio = 0;
    std::ostringstream worst;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const PixelRange& range = expected.at(x, y);
            const Argb got = actual.argb(x, y);
            // Colour is divided by the layer's 8-bit alpha: its half level of error grows by
            // 1/alpha, on colours up to 1.5 before the output's clamp.
            const double alpha = std::max(got[kAlpha] - 0.5 * multiplier / 255.0, 0.5 / 255.0);
            const double colourTolerance = (1.25 / alpha + 0.5 * multiplier + 0.1) / 255.0;
            bool pixelFails = false;
            for (int c = 0; c < 4; ++c) {
                // Hidden colour under zero alpha never reaches the output.
                const bool zero = c != kAlpha && exactZero && got[kAlpha] == 0.0f;
                const double tolerance = zero ? 0.0 : (c == kAlpha ? alphaTolerance : colourTolerance);
                const double lo = zero ? 0.0 : range[c].lo;
                const double hi = zero ? 0.0 : range[c].hi;
                const double excess = std::max(lo - got[c], got[c] - hi);
                if (excess > tolerance) {
                    pixelFails = true;
                }
                const double ratio = tolerance > 0 ? excess / tolerance : (excess > 0 ? 1e30 : 0);
                if (ratio > worstRatio) {
                    worstRatio = ratio;
                    worst.str("");
                    worst << "pixel (" << x << ", " << y << ") " << kChannels[c] << ": expected " << lo << " to " << hi
                          << ", got " << got[c] << " (allowed " << tolerance << " beyond)";
                }
            }
            failing += pixelFails ? 1 : 0;
        }
    }
    if (failing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << failing << " pixel(s) out of range; worst " << worst.str();
}

} // namespace glitchref
