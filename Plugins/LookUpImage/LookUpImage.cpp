// KX Look Up Image: colour grading through a look-up table taken from another layer, mixed
// with the frame by "Intensity". Without a table layer the frame passes through unchanged.

#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "Plugins/LookUpImage/LookUpImagePropertyList.h"
#include "Plugins/LookUpImage/LookUpImageRender.h"
#include "runtime/gl/PixelTransfer.h"
#include "runtime/shell/PluginDescriptor.h"

#include <cstddef>
#include <cstdint>

namespace Vantorel::LookUpImage {

namespace {

// These follow the order of kParams, counted from 1 because After Effects keeps index 0 for the
// input layer. SmartRender reads the parameters in another order, which works because each step
// names its index.
constexpr PF_ParamIndex kLookUpType = 1;
constexpr PF_ParamIndex kLookUpLayer = 2;
constexpr PF_ParamIndex kIntensity = 3;

// Popup values count from 1, so 1 means 8x8 and 2 means 4x4, the same numbers that
// fragmentSourceFor switches on. Reordering the items would pick the wrong tile layout. 0 is no
// popup choice, which leaves it free to mean "no table".
constexpr Common::ParamDecl kParams[] = {
    {"Look Up Type", Common::PopupParam{.numChoices = 2, .value = 1, .items = "8x8|4x4"},
     PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_INTERP | PF_ParamFlag_CANNOT_TIME_VARY},
    {"Look Up Layer", Common::LayerParam{}},
    {"Intensity", Common::FloatSliderParam{.validMin = 0.0f,
                                           .validMax = 100.0f,
                                           .sliderMin = 0.0f,
                                           .sliderMax = 100.0f,
                                           .value = 100.0,
                                           .precision = 1}},
};

[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
    propertyListBytes<kPropertyListValues>();

// The table layer of one frame, uploaded while it is checked out.
struct LookUpTable {
    // Stays 0 when the frame has no table layer; the struct itself never deletes the texture.
    gl::GLuint texture = 0;
    float multiplier16bit = 0.0f;
    bool present = false;
};

} // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

// The table and its type are locals of this call, filled by the parameter steps and read by the
// render callback. Both lambdas hold them by reference, so they must live until renderSmartFrame
// returns. Only the intensity goes into the shared renderer.
PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    LookUpTable table;
    std::int32_t lookUpType = 0;
    const Common::EffectFrame frame{
        .readParameters =
            [&](Common::ParameterSteps& steps, Common::FrameTextures& textures) {
                steps.step(kLookUpLayer, [&](PF_ParamDef& param) {
                    PF_LayerDef& layer = param.u.ld;
                    // A layer without pixels in either direction counts as no table, and then
                    // nothing is uploaded.
                    table.present = layer.width >= 1 && layer.height >= 1;
                    if (table.present) {
                        // Four channels of one byte each, matching the PF_PixelFormat_ARGB32
                        // passed below.
                        std::size_t bytesPerPixel = 4;
                        gl::GLenum glType = gl::GL_UNSIGNED_BYTE;
                        table.texture = textures.adopt(uploadWorldToTexture(PF_PixelFormat_ARGB32, &layer, nullptr,
                                                                            in_data, bytesPerPixel, glType,
                                                                            table.multiplier16bit));
                    }
                });
                steps.step(kIntensity, [](const PF_ParamDef& param) {
                    lookUpImageRenderer->setIntensity(static_cast<float>(param.u.fs_d.value));
                });
                steps.step(kLookUpType, [&](const PF_ParamDef& param) { lookUpType = param.u.pd.value; });
            },
        .render =
            [&](const Common::UploadedFrame& uploaded) {
                // A missing table overrides the popup: with 4x4 chosen (2) but no layer, type 0 is
                // passed, which selects the copy program and leaves texture 0 unused.
                lookUpImageRenderer->render(uploaded.texture, uploaded.multiplier16bit, table.texture,
                                            table.multiplier16bit, table.present ? lookUpType : 0);
            },
    };
    return Common::renderSmartFrame(in_data, extra, Common::FrameOptions{}, frame);
}

} // namespace Vantorel::LookUpImage

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "KX Look Up Image",
    .paramsSetup = LookUpImage::ParamsSetup,
    .smartRender = LookUpImage::SmartRender,
    .createRenderer = createRendererGlobal<LookUpImage::lookUpImageRenderer>,
    .deleteRenderer = deleteRendererGlobal<LookUpImage::lookUpImageRenderer>,
    .flags = LookUpImage::kPropertyListValues.flags,
};

} // namespace Vantorel
