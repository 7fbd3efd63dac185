// KX Super Glitch: an animated glitch in two styles, "Block Glitch" and "Bad TV", whose
// animation time is the layer time in seconds times "Speed". It renders the host's 8-bit,
// 16-bit and float frames each in their own format, registers with the host's plug-in
// services, and draws with whatever parameter values it could read.

#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "Plugins/SuperGlitch/GlitchRender.h"
#include "Plugins/SuperGlitch/SuperGlitchPropertyList.h"
#include "runtime/shell/PluginDescriptor.h"

namespace Vantorel::SuperGlitch {

// Written by the host at registration; nothing reads it.
AEGP_PluginID aegpPluginId = 0;

namespace {

constexpr PF_ParamIndex kGlitchType = 1;
constexpr PF_ParamIndex kSpeed = 2;

constexpr Common::ParamDecl kParams[] = {
    {"Glitch Type", Common::PopupParam{.numChoices = 2, .value = 1, .items = "Block Glitch|Bad TV"}},
    {"Speed", Common::FloatSliderParam{.validMin = 0.0f,
                                       .validMax = 3.0f,
                                       .sliderMin = 0.0f,
                                       .sliderMax = 3.0f,
                                       .value = 1.0,
                                       .precision = 1}},
};

[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
    propertyListBytes<kPropertyListValues>();

// The pixel format the host reports, the parameters read after the upload, and parameter
// errors never returned: the frame is drawn with the values read.
constexpr Common::FrameOptions kFrameOptions{
    .suites = Common::FrameSuites::WorldPixelFormat,
    .paramPlace = Common::ParamPlace::AfterUpload,
    .paramErrors = Common::ParamErrors::Ignored,
};

} // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    const Common::EffectFrame frame{
        .readParameters =
            [](Common::ParameterSteps& steps, Common::FrameTextures&) {
                // A failed check-out reads the cleared record: type -1 (Bad TV), speed 0.
                steps.step(kGlitchType,
                           [](const PF_ParamDef& param) { glitchRenderer->setGlitchType(param.u.pd.value - 1); });
                steps.step(kSpeed, [](const PF_ParamDef& param) {
                    glitchRenderer->setSpeed(static_cast<float>(param.u.fs_d.value));
                });
            },
        .render = [](const Common::UploadedFrame& uploaded) {
            glitchRenderer->render(uploaded.in_data, uploaded.input, uploaded.texture, uploaded.multiplier16bit);
        },
    };
    return Common::renderSmartFrame(in_data, extra, kFrameOptions, frame);
}

} // namespace Vantorel::SuperGlitch

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "Super Glitch",
    .paramsSetup = SuperGlitch::ParamsSetup,
    .smartRender = SuperGlitch::SmartRender,
    .createRenderer = createRendererGlobal<SuperGlitch::glitchRenderer>,
    .deleteRenderer = deleteRendererGlobal<SuperGlitch::glitchRenderer>,
    .flags = SuperGlitch::kPropertyListValues.flags,
    .keepHostOutFlags = true,
    .glErrorReport = false,
    .registration = {.name = "Super Glitch", .pluginId = &SuperGlitch::aegpPluginId},
    .disposeHostHandles = true,
};

} // namespace Vantorel
