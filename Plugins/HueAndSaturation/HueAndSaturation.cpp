// KX Hue And Saturation: hue rotation in YIQ space by "Hue Value" degrees, then saturation
// scaled by mixing with the grey of the same luminance.

#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "Plugins/HueAndSaturation/HueAndSaturationPropertyList.h"
#include "Plugins/HueAndSaturation/HueSaturationRender.h"
#include "runtime/shell/PluginDescriptor.h"

namespace Vantorel::HueAndSaturation {

namespace {

// Position in kParams plus 1, because After Effects reserves index 0 for the effect's input layer.
// Moving an entry in the table means changing these numbers too.
constexpr PF_ParamIndex kHueValue = 1;
constexpr PF_ParamIndex kSaturation = 2;

// The order of the entries fixes the parameter indices above. The defaults, 0 degrees and a factor
// of 1.00, equal the values that a new HueSaturationRender starts with.
constexpr Common::ParamDecl kParams[] = {
    {"Hue Value", Common::FloatSliderParam{.validMin = 0.0f,
                                           .validMax = 360.0f,
                                           .sliderMin = 0.0f,
                                           .sliderMax = 360.0f,
                                           .value = 0.0,
                                           .precision = 1}},
    {"Saturation", Common::FloatSliderParam{.validMin = 0.0f,
                                            .validMax = 1.0f,
                                            .sliderMin = 0.0f,
                                            .sliderMax = 1.0f,
                                            .value = 1.0,
                                            .precision = 2}},
};

// Nothing in the code refers to this constant, so the used attribute keeps it in the object file,
// where the host finds the property list by its section.
[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
    propertyListBytes<kPropertyListValues>();

} // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

// The steps store both values in the shared renderer and the render callback passes only the
// texture and its multiplier, so the values must be set before the draw. Neither lambda captures
// anything.
PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    const Common::EffectFrame frame{
        .readParameters =
            [](Common::ParameterSteps& steps, Common::FrameTextures&) {
                // The value stays in degrees here; the renderer wraps it and turns it into radians
                // when it draws.
                steps.step(kHueValue, [](const PF_ParamDef& param) {
                    hueSaturationRenderer->setHue(static_cast<float>(param.u.fs_d.value));
                });
                steps.step(kSaturation, [](const PF_ParamDef& param) {
                    hueSaturationRenderer->setSaturation(static_cast<float>(param.u.fs_d.value));
                });
            },
        .render =
            [](const Common::UploadedFrame& uploaded) {
                hueSaturationRenderer->render(uploaded.texture, uploaded.multiplier16bit);
            },
    };
    // The record is cleared before the first step only: a skipped check-out of
    // "Saturation" reads what "Hue Value" left in it.
    Common::FrameOptions options;
    options.recordClearing = Common::RecordClearing::FirstStepOnly;
    return Common::renderSmartFrame(in_data, extra, options, frame);
}

} // namespace Vantorel::HueAndSaturation

namespace Vantorel {

// The flags come from the same constant as the bytes in the .pipl section, because After Effects
// expects the flags given at global set-up to agree with the property list.
const PluginDescriptor pluginDescriptor{
    .aboutName = "KX Hue And Saturation",
    .paramsSetup = HueAndSaturation::ParamsSetup,
    .smartRender = HueAndSaturation::SmartRender,
    .createRenderer = createRendererGlobal<HueAndSaturation::hueSaturationRenderer>,
    .deleteRenderer = deleteRendererGlobal<HueAndSaturation::hueSaturationRenderer>,
    .flags = HueAndSaturation::kPropertyListValues.flags,
};

} // namespace Vantorel
