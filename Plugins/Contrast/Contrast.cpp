// KX Contrast: every colour channel's distance from mid-grey scaled by "Contrast Value",
// then "Brightness Value" percent of full scale added.

#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "Plugins/Contrast/ContrastPropertyList.h"
#include "Plugins/Contrast/ContrastRender.h"
#include "runtime/shell/PluginDescriptor.h"

namespace Vantorel::Contrast {

namespace {

// These indices follow the row order of kParams, where row 0 becomes parameter 1. Moving or
// inserting a row means changing them too, or a step reads another parameter's value.
constexpr PF_ParamIndex kContrastValue = 1;
constexpr PF_ParamIndex kBrightnessValue = 2;

// The defaults leave colours as they are: (c - 0.5) * 1 + 0.5 + 0 = c. At contrast 2 a channel of
// 0.75 becomes 1.0; at contrast 0 every colour channel becomes 0.5 before brightness is added.
constexpr Common::ParamDecl kParams[] = {
    {"Contrast Value", Common::FloatSliderParam{.validMin = 0.0f,
                                                .validMax = 10.0f,
                                                .sliderMin = 0.0f,
                                                .sliderMax = 10.0f,
                                                .value = 1.0,
                                                .precision = 2}},
    {"Brightness Value", Common::FloatSliderParam{.validMin = -100.0f,
                                                  .validMax = 100.0f,
                                                  .sliderMin = -100.0f,
                                                  .sliderMax = 100.0f,
                                                  .value = 0.0,
                                                  .precision = 1}},
};

// No code here refers to this constant, so gnu::used is what keeps the compiler from dropping it.
[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
    propertyListBytes<kPropertyListValues>();

} // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

// The two lambdas capture nothing and meet in contrastRenderer: the steps store the values there
// and the render call turns them into uniforms. With the default options a parameter error is
// returned, yet the frame is still drawn.
PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    const Common::EffectFrame frame{
        .readParameters =
            [](Common::ParameterSteps& steps, Common::FrameTextures&) {
                steps.step(kContrastValue, [](const PF_ParamDef& param) {
                    contrastRenderer->setContrast(static_cast<float>(param.u.fs_d.value));
                });
                // If the contrast step failed, this check-out is skipped and the cleared record
                // gives brightness 0.
                steps.step(kBrightnessValue, [](const PF_ParamDef& param) {
                    contrastRenderer->setBrightness(static_cast<float>(param.u.fs_d.value));
                });
            },
        .render = [](const Common::UploadedFrame& uploaded) {
            contrastRenderer->render(uploaded.texture, uploaded.multiplier16bit);
        },
    };
    return Common::renderSmartFrame(in_data, extra, Common::FrameOptions{}, frame);
}

} // namespace Vantorel::Contrast

namespace Vantorel {

// The renderer pointer itself is the template argument, so creation and deletion act on the same
// global that SmartRender uses.
const PluginDescriptor pluginDescriptor{
    .aboutName = "KX Contrast",
    .paramsSetup = Contrast::ParamsSetup,
    .smartRender = Contrast::SmartRender,
    .createRenderer = createRendererGlobal<Contrast::contrastRenderer>,
    .deleteRenderer = deleteRendererGlobal<Contrast::contrastRenderer>,
    .flags = Contrast::kPropertyListValues.flags,
};

} // namespace Vantorel
