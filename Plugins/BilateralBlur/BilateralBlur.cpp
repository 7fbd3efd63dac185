// KX Bilateral Blur: an edge-preserving blur over a neighbourhood that follows
// "Blur Scale".

#include "Plugins/BilateralBlur/BilateralBlurPropertyList.h"
#include "Plugins/BilateralBlur/BilateralBlurRender.h"
#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "runtime/shell/PluginDescriptor.h"

namespace Vantorel::BilateralBlur {

namespace {

// Parameter indexes follow the order of kParams and start at 1, since index 0 is the input layer.
constexpr PF_ParamIndex kBlurScale = 1;

// The slider ends where the renderer clamps. At 60 the shader gets kSize (60 - 1) / 2 = 29 and
// fills all 59 weights, so a larger maximum needs a longer kernel array.
constexpr Common::ParamDecl kParams[] = {
    {"Blur Scale", Common::IntSliderParam{.validMin = 0,
                                          .validMax = kMaxBlurSize,
                                          .sliderMin = 0,
                                          .sliderMax = kMaxBlurSize,
                                          .value = 0}},
};

// Nothing in the code refers to this constant, so `used` keeps the compiler from dropping it.
[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
    propertyListBytes<kPropertyListValues>();

} // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

// Only hands two callbacks to the frame flow, which runs readParameters before render while it
// holds the frame lock. The shared renderer therefore draws with the size stored for this same
// frame.
PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    const Common::EffectFrame frame{
        .readParameters =
            [](Common::ParameterSteps& steps, Common::FrameTextures&) {
                steps.step(kBlurScale, [](const PF_ParamDef& param) {
                    bilateralBlurRenderer->setBlurSize(param.u.sd.value);
                });
            },
        .render = [](const Common::UploadedFrame& uploaded) {
            bilateralBlurRenderer->render(uploaded.texture, uploaded.multiplier16bit);
        },
    };
    return Common::renderSmartFrame(in_data, extra, Common::FrameOptions{}, frame);
}

} // namespace Vantorel::BilateralBlur

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "Bilateral Blur",
    .paramsSetup = BilateralBlur::ParamsSetup,
    .smartRender = BilateralBlur::SmartRender,
    .createRenderer = createRendererGlobal<BilateralBlur::bilateralBlurRenderer>,
    .deleteRenderer = deleteRendererGlobal<BilateralBlur::bilateralBlurRenderer>,
    .flags = BilateralBlur::kPropertyListValues.flags,
};

} // namespace Vantorel
