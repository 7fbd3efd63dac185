// KX Gaussian Blur: a separable Gaussian blur whose standard deviation follows "Blur Scale".

#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "Plugins/GaussianBlur/GaussianBlurPropertyList.h"
#include "Plugins/GaussianBlur/GaussianBlurRender.h"
#include "runtime/shell/PluginDescriptor.h"

namespace Vantorel::GaussianBlur {

namespace {

constexpr PF_ParamIndex kBlurScale = 1;

// The upper limit keeps the kernel valid: at 60 the cutoff formula reaches 61 texels, made even as
// radius 62, while above about 102 the radius would fall to 0 and the blur vanish. A scale that
// rounds to 0 gives radius 0, which draws one plain copy pass.
constexpr Common::ParamDecl kParams[] = {
    {"Blur Scale", Common::FloatSliderParam{.validMin = 0.0f,
                                            .validMax = 60.0f,
                                            .sliderMin = 0.0f,
                                            .sliderMax = 60.0f,
                                            .value = 0.0,
                                            .precision = 0}},
};

[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
    propertyListBytes<kPropertyListValues>();

} // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    const Common::EffectFrame frame{
        .readParameters =
            [](Common::ParameterSteps& steps, Common::FrameTextures&) {
                // The setter makes no OpenGL call. It compares the rounded scale with the stored
                // one and marks the shaders dirty only on a change, so frames with a steady scale
                // reuse the program.
                steps.step(kBlurScale, [](const PF_ParamDef& param) {
                    gaussianBlurRenderer->setBlurScale(param.u.fs_d.value);
                });
            },
        .render = [](const Common::UploadedFrame& uploaded) {
            // Shaders marked dirty are rebuilt in this call, so it must follow the parameter step.
            // A radius of 1 or more draws twice, vertically into a pushed layer and then
            // horizontally from that layer's texture.
            gaussianBlurRenderer->render(uploaded.texture, uploaded.multiplier16bit);
        },
    };
    return Common::renderSmartFrame(in_data, extra, Common::FrameOptions{}, frame);
}

} // namespace Vantorel::GaussianBlur

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "Gaussian Blur",
    .paramsSetup = GaussianBlur::ParamsSetup,
    .smartRender = GaussianBlur::SmartRender,
    .createRenderer = createRendererGlobal<GaussianBlur::gaussianBlurRenderer>,
    .deleteRenderer = deleteRendererGlobal<GaussianBlur::gaussianBlurRenderer>,
    .flags = GaussianBlur::kPropertyListValues.flags,
};

} // namespace Vantorel
