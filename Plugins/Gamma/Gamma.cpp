// KX Gamma: every colour channel raised to the power of "Gamma Value".

#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "Plugins/Gamma/GammaPropertyList.h"
#include "Plugins/Gamma/GammaRender.h"
#include "runtime/shell/PluginDescriptor.h"

namespace Vantorel::Gamma {

namespace {

// Row 0 of kParams is parameter 1, because the host counts the input layer as 0; a row inserted
// before it would shift this index.
constexpr PF_ParamIndex kGammaValue = 1;

// The value is used directly as the exponent, so the default 1.0 changes nothing. At 2.0 a channel
// of 0.5 becomes 0.25, and at 0.5 a channel of 0.25 becomes 0.5.
constexpr Common::ParamDecl kParams[] = {
    {"Gamma Value", Common::FloatSliderParam{.validMin = 0.0f,
                                             .validMax = 4.0f,
                                             .sliderMin = 0.0f,
                                             .sliderMax = 4.0f,
                                             .value = 1.0,
                                             .precision = 1}},
};

[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
    propertyListBytes<kPropertyListValues>();

} // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

// The exponent travels through gammaRenderer, not through the frame: the step has to store it
// before the render call reads it, which holds for either parameter place in the options.
PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    const Common::EffectFrame frame{
        .readParameters =
            [](Common::ParameterSteps& steps, Common::FrameTextures&) {
                steps.step(kGammaValue, [](const PF_ParamDef& param) {
                    gammaRenderer->setGamma(static_cast<float>(param.u.fs_d.value));
                });
            },
        .render = [](const Common::UploadedFrame& uploaded) {
            gammaRenderer->render(uploaded.texture, uploaded.multiplier16bit);
        },
    };
    return Common::renderSmartFrame(in_data, extra, Common::FrameOptions{}, frame);
}

} // namespace Vantorel::Gamma

namespace Vantorel {

// Both templates take the pointer gammaRenderer itself, so the object they create or delete is the
// one the lambdas above use.
const PluginDescriptor pluginDescriptor{
    .aboutName = "KX Gamma",
    .paramsSetup = Gamma::ParamsSetup,
    .smartRender = Gamma::SmartRender,
    .createRenderer = createRendererGlobal<Gamma::gammaRenderer>,
    .deleteRenderer = deleteRendererGlobal<Gamma::gammaRenderer>,
    .flags = Gamma::kPropertyListValues.flags,
};

} // namespace Vantorel
