// KX Channel Shift: red, green and blue displaced against each other along "Shift Angle"
// by "Shift Distance" in one of six channel orders, each also scaled about the frame
// centre and pushed toward white or black; alpha stays where it is.

#include "Plugins/ChannelShift/ChannelShiftPropertyList.h"
#include "Plugins/ChannelShift/ChannelShiftRender.h"
#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "runtime/shell/PluginDescriptor.h"

namespace Vantorel::ChannelShift {

namespace {

// Indexes count the entries of kParams from 1, group starts and ends included. "Channel Scale"
// opens at 4, so its sliders are 5 to 7; 8 closes it and 9 opens "Channel Lightness", which puts
// those sliders at 10 to 12. An entry added or moved in kParams shifts the ones after it, and
// these constants must follow.
constexpr PF_ParamIndex kChannelOrder = 1;
constexpr PF_ParamIndex kShiftAngle = 2;
constexpr PF_ParamIndex kShiftDistance = 3;
constexpr PF_ParamIndex kScaleR = 5;
constexpr PF_ParamIndex kScaleG = 6;
constexpr PF_ParamIndex kScaleB = 7;
constexpr PF_ParamIndex kLightnessR = 10;
constexpr PF_ParamIndex kLightnessG = 11;
constexpr PF_ParamIndex kLightnessB = 12;

// PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_INTERP | PF_ParamFlag_CANNOT_TIME_VARY
constexpr PF_ParamFlags kChannelOrderFlags = 0x46;

// The valid range equals the slider range, so a typed value can go no further than a dragged one.
constexpr Common::FloatSliderParam slider(float min, float max, double value) {
    return Common::FloatSliderParam{.validMin = min,
                                    .validMax = max,
                                    .sliderMin = min,
                                    .sliderMax = max,
                                    .value = value,
                                    .precision = 2};
}

// In percent: 100 keeps a channel's size and 200 doubles it.
constexpr Common::FloatSliderParam kScaleSlider = slider(0.0f, 200.0f, 100.0);
// In percent: 0 leaves a channel unchanged, -100 makes it black and 100 white.
constexpr Common::FloatSliderParam kLightnessSlider = slider(-100.0f, 100.0f, 0.0);

// The order here fixes the parameter indexes above. The popup's items must stay in the order of
// the renderer's direction table, because the chosen position is used as its row.
constexpr Common::ParamDecl kParams[] = {
    {"Channel Order",
     Common::PopupParam{.numChoices = 6, .value = 1, .items = "RGB|RBG|GRB|GBR|BRG|BGR"},
     kChannelOrderFlags},
    {"Shift Angle", Common::AngleParam{.value = 0}},
    {"Shift Distance", slider(-1000.0f, 1000.0f, 0.0)},
    {"Channel Scale", Common::GroupStartParam{}},
    {"R Channel", kScaleSlider},
    {"G Channel", kScaleSlider},
    {"B Channel", kScaleSlider},
    {nullptr, Common::GroupEndParam{}},
    {"Channel Lightness", Common::GroupStartParam{}},
    {"R Channel", kLightnessSlider},
    {"G Channel", kLightnessSlider},
    {"B Channel", kLightnessSlider},
    {nullptr, Common::GroupEndParam{}},
};

// Lightness and scale sliders are percentages, stored as fractions in single precision.
struct PercentStep {
    PF_ParamIndex index;
    // A pointer to the setter lets one loop serve all six sliders.
    void (ChannelShiftRender::*store)(double);
};

// Each index must stand beside the setter of the same channel and property; a wrong pair would
// still compile, as the setters share one signature. The loop in SmartRender reads the parameters
// in this order, lightness before scale.
constexpr PercentStep kPercentSteps[] = {
    {kLightnessR, &ChannelShiftRender::setLightnessR}, {kLightnessG, &ChannelShiftRender::setLightnessG},
    {kLightnessB, &ChannelShiftRender::setLightnessB}, {kScaleR, &ChannelShiftRender::setScaleR},
    {kScaleG, &ChannelShiftRender::setScaleG},         {kScaleB, &ChannelShiftRender::setScaleB},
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
                ChannelShiftRender& renderer = *channelShiftRenderer;
                steps.step(kShiftAngle, [&](const PF_ParamDef& param) {
                    // The host gives the angle as 16.16 fixed-point degrees: 5898240 / 65536 = 90.
                    // The division is done in double so that the fraction is kept until the final
                    // narrowing.
                    renderer.setAngle(static_cast<float>(static_cast<double>(param.u.ad.value) / 65536));
                });
                // A negative distance shifts each channel the opposite way along the same angle.
                steps.step(kShiftDistance, [&](const PF_ParamDef& param) {
                    renderer.setDistance(static_cast<float>(param.u.fs_d.value));
                });
                for (const PercentStep& percent : kPercentSteps) {
                    // 50 percent is stored as 0.5 and -25 as -0.25. The value is rounded to float
                    // before it is widened again for the setter.
                    steps.step(percent.index, [&](const PF_ParamDef& param) {
                        (renderer.*percent.store)(static_cast<double>(static_cast<float>(param.u.fs_d.value / 100.0)));
                    });
                }
                // Popup values start at 1 and table rows at 0: "GBR" is item 4, so it becomes row
                // 3, {+1, -1, 0}.
                steps.step(kChannelOrder,
                           [&](const PF_ParamDef& param) { renderer.setChannelOrder(param.u.pd.value - 1); });
            },
        .render = [](const Common::UploadedFrame& uploaded) {
            channelShiftRenderer->render(uploaded.texture, uploaded.multiplier16bit);
        },
    };
    // With no suites acquired, the frame flow does not ask the host for the pixel format and keeps
    // its initial ARGB32.
    return Common::renderSmartFrame(in_data, extra, Common::FrameOptions{.suites = Common::FrameSuites::None},
                                    frame);
}

} // namespace Vantorel::ChannelShift

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "Channel Shift",
    .paramsSetup = ChannelShift::ParamsSetup,
    .smartRender = ChannelShift::SmartRender,
    .createRenderer = createRendererGlobal<ChannelShift::channelShiftRenderer>,
    .deleteRenderer = deleteRendererGlobal<ChannelShift::channelShiftRenderer>,
    .flags = ChannelShift::kPropertyListValues.flags,
    .glErrorReport = false,
};

} // namespace Vantorel
