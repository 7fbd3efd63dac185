// KXFlowProbe: the Gamma renderer driven through the frame flow's other road, the one the
// Super Glitch effect takes: the pixel format asked of the host through "PF World Suite",
// the parameters read after the upload, and parameter errors not returned. It lets the
// tests reach the 16-bit and float transfers and the variant options of the shared flow.

#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "Plugins/Gamma/GammaRender.h"
#include "runtime/shell/PluginDescriptor.h"

namespace {

using namespace Vantorel;

constexpr PropertyListValues kPropertyListValues{
    .name = "KX Flow Probe",
    .matchName = "KX_Flow_Probe",
    .flags = GlobalFlags{.outFlags = PF_OutFlag_DEEP_COLOR_AWARE,
                         .outFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE},
};

[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList = propertyListBytes<kPropertyListValues>();

constexpr Common::ParamDecl kParams[] = {
    {"Gamma Value", Common::FloatSliderParam{.validMin = 0.0f, .validMax = 4.0f, .sliderMin = 0.0f,
                                             .sliderMax = 4.0f, .value = 1.0, .precision = 1}},
};

constexpr Common::FrameOptions kHostFormatFrame{
    .suites = Common::FrameSuites::WorldPixelFormat,
    .paramPlace = Common::ParamPlace::AfterUpload,
    .paramErrors = Common::ParamErrors::Ignored,
};

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    const Common::EffectFrame frame{
        .readParameters =
            [](Common::ParameterSteps& steps, Common::FrameTextures&) {
                steps.step(1, [](const PF_ParamDef& param) {
                    Gamma::gammaRenderer->setGamma(static_cast<float>(param.u.fs_d.value));
                });
            },
        .render = [](const Common::UploadedFrame& uploaded) {
            Gamma::gammaRenderer->render(uploaded.texture, uploaded.multiplier16bit);
        },
    };
    return Common::renderSmartFrame(in_data, extra, kHostFormatFrame, frame);
}

} // namespace

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "Flow Probe",
    .paramsSetup = ParamsSetup,
    .smartRender = SmartRender,
    .createRenderer = createRendererGlobal<Gamma::gammaRenderer>,
    .deleteRenderer = deleteRendererGlobal<Gamma::gammaRenderer>,
    .flags = kPropertyListValues.flags,
};

} // namespace Vantorel
