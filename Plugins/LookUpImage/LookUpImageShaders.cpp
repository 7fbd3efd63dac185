/*
 * Builds the GLSL text for the look-up pass as plain strings, without an OpenGL call. A type
 * number selects either the copy text or the table text, into which a layout's literals are
 * pasted. Blue selects two neighbouring tiles, red and green a place inside each, and the two
 * samples are blended.
 */
#include "Plugins/LookUpImage/LookUpImageShaders.h"

namespace Vantorel::LookUpImage {

// The texture holds ARGB in its RGBA channels, hence the reordering. The multiplier comes before
// the alpha product, so that both factors are scaled.
const char kCopyFragmentSource[] =
    "#version 330\n"
    "in vec2 uv;"
    "uniform sampler2D videoTexture;"
    "uniform float multiplier16bit;"
    "out vec4 colourOut;"
    "void main() {"
    "colourOut = texture(videoTexture, uv); "
    "colourOut = vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); "
    "colourOut = colourOut * multiplier16bit; "
    "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, colourOut.a); "
    "}";

std::string tableFragmentSource(const TableLayout& layout) {
    const std::string levels = layout.lastLevel;
    const std::string tiles = layout.tilesPerSide;
    const std::string span = layout.tileSpan;
    const std::string side = layout.imageSide;
    // Finds the column and row of a blue level's tile. With 8 tiles per side, blue 0.5 gives 31.5:
    // floor picks level 31 (column 7, row 3), ceil picks 32 (column 0, row 4).
    const auto tile = [&](const std::string& quad, const char* rounding) {
        return "vec2 " + quad + "; " + quad + ".y = floor(" + rounding + "(blueColor) / " + tiles + "); " + quad +
               ".x = " + rounding + "(blueColor) - (" + quad + ".y * " + tiles + "); ";
    };
    // From the centre of the tile's first texel to the centre of its last.
    const auto position = [&](const std::string& texPos, const std::string& quad) {
        // In the 512-pixel layout, red 0 to 1 covers texels 0.5 to 63.5 of a 64-pixel tile, so
        // linear filtering does not blend in the neighbouring tile.
        const std::string inset = " + 0.5/" + side + " + ((" + span + " - 1.0/" + side + ") * colourOut.";
        return "vec2 " + texPos + "; " + texPos + ".x = (" + quad + ".x * " + span + ")" + inset + "r); " + texPos +
               ".y = (" + quad + ".y * " + span + ")" + inset + "g); ";
    };
    // The fraction of the blue level weights the two tiles: 31.5 mixes them equally. The mix with
    // the frame keeps the frame's own alpha.
    return "#version 330\n"
           "in vec2 uv;"
           "uniform sampler2D videoTexture;"
           "uniform float multiplier16bit;"
           "uniform sampler2D lookUpTexture;"
           "uniform float lookUpMultiplier16bit;"
           "uniform float intensity;"
           "out vec4 colourOut;"
           "void main() {"
           "colourOut = texture(videoTexture, uv); "
           "colourOut = vec4(colourOut.g, colourOut.b, colourOut.a, colourOut.r); "
           "float blueColor = colourOut.b * " +
           levels + "; " + tile("quad1", "floor") + tile("quad2", "ceil") + position("texPos1", "quad1") +
           position("texPos2", "quad2") +
           "vec4 newColor1 = texture(lookUpTexture, texPos1); "
           "vec4 newColor2 = texture(lookUpTexture, texPos2); "
           "vec4 newColor = mix(newColor1, newColor2, fract(blueColor)); "
           "newColor = vec4(newColor.g, newColor.b, newColor.a, newColor.r); "
           "colourOut = mix(colourOut, vec4(newColor.rgb, colourOut.w), intensity); "
           "colourOut = colourOut * multiplier16bit; "
           "colourOut = vec4(colourOut.a * colourOut.r, colourOut.a * colourOut.g, colourOut.a * colourOut.b, "
           "colourOut.a); "
           "}";
}

std::string fragmentSourceFor(int lookUpType) {
    switch (lookUpType) {
    case 1:
        return tableFragmentSource(kTable8x8);
    case 2:
        return tableFragmentSource(kTable4x4);
    default:
        return kCopyFragmentSource;
    }
}

} // namespace Vantorel::LookUpImage
