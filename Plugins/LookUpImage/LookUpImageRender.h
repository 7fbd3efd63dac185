#pragma once

// The KX Look Up Image renderer: one full-screen pass that grades the input through a
// look-up table image (8 by 8 tiles of 64 blue levels, or 4 by 4 of 16) and mixes the
// result with the input by `intensity`.
//
// Contract:
// - One object per plug-in (`lookUpImageRenderer`), made at load without an OpenGL call
//   and deleted by global set-down while the root context is current.
// - `render` replaces the program on every call with the one of the look-up type
//   (1: 8 by 8 tiles, 2: 4 by 4 tiles, anything else: a plain copy) and builds it in the
//   same call; the table's uniforms are set for every type but 0. The table texture is
//   sampled on unit 1 and stays owned by the caller.
// - Shared by every render thread without a lock of its own: the frame flow serialises
//   frames (Plugins/Common/FrameFlow.h).

#include "Plugins/Common/EffectPass.h"
#include "Plugins/LookUpImage/LookUpImageShaders.h"
#include "runtime/gl/OpenglShader.h"

#include <glbinding/gl/gl.h>

#include <memory>

namespace Vantorel::LookUpImage {

class LookUpImageRender {
public:
    LookUpImageRender();
    ~LookUpImageRender();
    LookUpImageRender(const LookUpImageRender&) = delete;
    LookUpImageRender& operator=(const LookUpImageRender&) = delete;

    // Percent, 0 to 100.
    void setIntensity(float value) { intensity = value; }

    void render(gl::GLuint texture, float multiplier16bit, gl::GLuint lookUpTexture, float lookUpMultiplier16bit,
                int lookUpType);

private:
    std::unique_ptr<OpenglShader> shader;
    Common::EffectQuad quad;  // the vertex array (one per context) and buffer
    float intensity = 100.0f;
};

extern LookUpImageRender* lookUpImageRenderer;

} // namespace Vantorel::LookUpImage
