// KX Vignette: every pixel blended toward an opaque colour with its distance from
// "Center", from no change inside "Start" to the full colour beyond "End".

#include "Plugins/Common/FrameFlow.h"
#include "Plugins/Common/ParamTable.h"
#include "Plugins/Vignette/VignettePropertyList.h"
#include "Plugins/Vignette/VignetteRender.h"
#include "runtime/shell/PluginDescriptor.h"

namespace Vantorel::Vignette {

namespace {

constexpr PF_ParamIndex kCenter = 1;
constexpr PF_ParamIndex kColor = 2;
constexpr PF_ParamIndex kStart = 3;
constexpr PF_ParamIndex kEnd = 4;

// The host reads a point's default as a percentage of the layer: the frame's centre.
constexpr PF_Fixed kHalfWay = 50 << 16;

constexpr Common::ParamDecl kParams[] = {
    {"Center", Common::PointParam{.x = kHalfWay, .y = kHalfWay, .restrictBounds = true}},
    {"Color", Common::ColorParam{.value = PF_Pixel{.alpha = 255, .red = 0, .green = 0, .blue = 0}}},
    {"Start", Common::IntSliderParam{.validMin = 0, .validMax = 100, .sliderMin = 0, .sliderMax = 100, .value = 30}},
    {"End", Common::IntSliderParam{.validMin = 0, .validMax = 100, .sliderMin = 0, .sliderMax = 100, .value = 75}},
};

[[gnu::section(".pipl"), gnu::used]] constexpr auto kPropertyList =
    propertyListBytes<kPropertyListValues>();

double percentOf(std::int32_t sliderValue) {
    return static_cast<double>(static_cast<float>(sliderValue) / 100.0f);
}

double unitOf(std::uint8_t channel) {
    return static_cast<double>(static_cast<float>(channel) / 255.0f);
}

} // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return Common::declareParams(in_data, out_data, kParams);
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData*, PF_SmartRenderExtra* extra) {
    // The centre's pixel position, normalised by the input frame's size once the flow hands
    // the frame over (the render target keeps its size only modulo 65536).
    Vector2 centerPixels;
    const Common::EffectFrame frame{
        .readParameters =
            [&centerPixels](Common::ParameterSteps& steps, Common::FrameTextures&) {
                steps.step(kStart, [](const PF_ParamDef& param) {
                    vignetteRenderer->setStart(percentOf(param.u.sd.value));
                });
                steps.step(kEnd, [](const PF_ParamDef& param) {
                    vignetteRenderer->setEnd(percentOf(param.u.sd.value));
                });
                steps.step(kColor, [](const PF_ParamDef& param) {
                    // The colour's own alpha is not read: the vignette is always opaque.
                    const PF_Pixel& colour = param.u.cd.value;
                    vignetteRenderer->setColor(
                        Color(unitOf(colour.red), unitOf(colour.green), unitOf(colour.blue), 1.0));
                });
                steps.step(kCenter, [&centerPixels](const PF_ParamDef& param) {
                    centerPixels = Vector2(param.u.td.x_value / 65536.0, param.u.td.y_value / 65536.0);
                });
            },
        .render =
            [&centerPixels](const Common::UploadedFrame& uploaded) {
                const double width = uploaded.input->width;
                const double height = uploaded.input->height;
                vignetteRenderer->setCenter(Vector2(centerPixels.x / width, centerPixels.y / height));
                vignetteRenderer->render(uploaded.texture, uploaded.multiplier16bit);
            },
    };
    return Common::renderSmartFrame(in_data, extra, Common::FrameOptions{}, frame);
}

} // namespace Vantorel::Vignette

namespace Vantorel {

const PluginDescriptor pluginDescriptor{
    .aboutName = "Vignette",
    .paramsSetup = Vignette::ParamsSetup,
    .smartRender = Vignette::SmartRender,
    .createRenderer = createRendererGlobal<Vignette::vignetteRenderer>,
    .deleteRenderer = deleteRendererGlobal<Vignette::vignetteRenderer>,
    .flags = Vignette::kPropertyListValues.flags,
};

} // namespace Vantorel
