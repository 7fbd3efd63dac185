// A small effect for the host's tests, loaded from its .aex file as a host loads one.
// Parameter "Mode" picks what its smart render does: copy the input to the output in the
// input's own depth, fill the output with "Fill Colour", or copy after dropping the
// thread's current OpenGL context (a plug-in that forgets to give the host its context).

#include "runtime/shell/HostInterface.h"
#include "runtime/shell/ScopedSuite.h"
#include "tests/host/PiplWriter.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#ifndef PROBE_ENTRY_NAME
// Changes just the name written in the effect list. The exported function keeps its name, so
// another value makes the list point at an entry this source does not define.
#define PROBE_ENTRY_NAME "EntryPointFunc"
#endif

namespace {

// Deep and float colour, unless built as an 8-bit or a 16-bit effect.
#ifdef PROBE_EIGHT_BIT_ONLY
constexpr int32_t kOutFlags = 0;
// The flags are used twice, in the embedded list and in the reply to global setup. Both read these
// constants, so the two declarations cannot drift apart in a build variant.
constexpr int32_t kOutFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER;
#elif defined(PROBE_DEEP_ONLY)
constexpr int32_t kOutFlags = PF_OutFlag_DEEP_COLOR_AWARE;
constexpr int32_t kOutFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER;
#else
constexpr int32_t kOutFlags = PF_OutFlag_DEEP_COLOR_AWARE;
constexpr int32_t kOutFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
#endif

#ifndef PROBE_NO_PIPL
// Evaluated at compile time, because the list has to be finished bytes in the binary before any
// code of the effect runs.
constexpr kxtest::EffectListValues probeValues()
{
    kxtest::EffectListValues values = kxtest::effectValues("KX Host Probe", "KX_Host_Probe");
    values.entry = PROBE_ENTRY_NAME;
    values.outFlags = kOutFlags;
    values.outFlags2 = kOutFlags2;
    return values;
}
// The writer's final size is needed as a template argument below, so the list must stay a constant
// expression.
constexpr kxtest::PiplWriter kList = kxtest::effectList(probeValues());
// Cuts the list to the bytes actually written and places it in its own section. No code refers to
// the array, so without the used attribute it could be dropped from the binary.
[[gnu::section(".pipl"), gnu::used]] constexpr std::array<uint8_t, kList.size> kPipl =
    kxtest::trimmed<kList.size>(kList);
#endif

// These values serve as parameter ids and also as indexes when smartRender checks parameters out.
// Index 0 is the input layer, so they start at 1 and must follow the order in which paramsSetup
// adds them.
enum ParamId : int32_t { kMode = 1, kFillColour, kGain, kCount, kAngle, kCentre, kGroup, kInner, kGroupEnd, kLayer };
// Popup values count from 1, so these must match the order of the choices in the "Mode" popup.
enum Mode : int32_t { kCopy = 1, kFill = 2, kLoseContext = 3 };

// Appends one parameter, after the caller has filled the part of the union that belongs to its
// type. The name is copied without a length check, so it must fit def.name.
PF_Err addParam(PF_InData* in, PF_ParamDef& def, PF_ParamType type, int32_t id, const char* name)
{
    def.param_type = type;
    def.uu.id = id;
    in->utils->ansi.strcpy(def.name, name);
    return in->inter.add_param(in->effect_ref, PF_ADD_PARAM_APPEND, &def);
}

PF_Err paramsSetup(PF_InData* in, PF_OutData* out)
{
    // The highest index is 10, and the input layer at index 0 counts too, giving 11. A parameter
    // added after kLayer has to move this along.
    out->num_params = kLayer + 1;
    PF_Err error = PF_Err_NONE;
    // Once one addition fails the later ones do nothing, so the first error is what paramsSetup
    // returns. Each parameter starts from a zeroed definition, and fields a filler leaves alone
    // stay 0.
    const auto add = [&](PF_ParamType type, int32_t id, const char* name, auto fill) {
        if (error != PF_Err_NONE) {
            return;
        }
        PF_ParamDef def{};
        fill(def.u);
        error = addParam(in, def, type, id, name);
    };
    add(PF_Param_POPUP, kMode, "Mode", [](PF_ParamDefUnion& u) {
        // Must equal the number of names between the bars below.
        u.pd.num_choices = 3;
        u.pd.dephault = u.pd.value = kCopy;
        u.pd.u.namesptr = "Copy|Fill|Lose Context";
    });
    add(PF_Param_COLOR, kFillColour, "Fill Colour",
        [](PF_ParamDefUnion& u) { u.cd.dephault = u.cd.value = PF_Pixel8{255, 255, 0, 0}; });
    add(PF_Param_FLOAT_SLIDER, kGain, "Gain", [](PF_ParamDefUnion& u) {
        u.fs_d.valid_min = u.fs_d.slider_min = 0;
        u.fs_d.valid_max = u.fs_d.slider_max = 200;
        u.fs_d.dephault = 100;
        u.fs_d.value = 100;
        u.fs_d.precision = 1;
    });
    add(PF_Param_SLIDER, kCount, "Count", [](PF_ParamDefUnion& u) {
        u.sd.valid_min = u.sd.slider_min = 0;
        u.sd.valid_max = u.sd.slider_max = 10;
        u.sd.dephault = u.sd.value = 3;
    });
    // Angles are 16.16 fixed point, so 45 degrees is 45 * 65536 = 2949120. The point below uses
    // the same format.
    add(PF_Param_ANGLE, kAngle, "Angle", [](PF_ParamDefUnion& u) { u.ad.dephault = u.ad.value = 45 << 16; });
    add(PF_Param_POINT, kCentre, "Centre", [](PF_ParamDefUnion& u) {
        u.td.x_dephault = u.td.x_value = 50 << 16;
        u.td.y_dephault = u.td.y_value = 25 << 16;
        u.td.restrict_bounds = 1;
    });
    add(PF_Param_GROUP_START, kGroup, "Group", [](PF_ParamDefUnion&) {});
    // Shares its name with kGain on purpose of lookup by id: 8 here against 3 there. Its default
    // is not set and so stays 0, inside the range of -1 to 1.
    add(PF_Param_FLOAT_SLIDER, kInner, "Gain", [](PF_ParamDefUnion& u) {
        u.fs_d.valid_min = u.fs_d.slider_min = -1;
        u.fs_d.valid_max = u.fs_d.slider_max = 1;
    });
    add(PF_Param_GROUP_END, kGroupEnd, "", [](PF_ParamDefUnion&) {});
    add(PF_Param_LAYER, kLayer, "Layer", [](PF_ParamDefUnion&) {});
    return error;
}

// Asks for the input layer over the area the host requested and passes the resulting rectangles on
// unchanged, since neither a copy nor a fill needs more. If the checkout fails, the output
// rectangles are left as they were.
PF_Err preRender(PF_InData* in, PF_PreRenderExtra* extra)
{
    PF_CheckoutResult result{};
    // The first 0 is the layer's index and the second is the checkout id. smartRender must use the
    // same id to get the pixels.
    const PF_Err error = extra->cb->checkout_layer(in->effect_ref, 0, 0, &extra->input->output_request,
                                                   in->current_time, in->time_step, in->time_scale, &result);
    if (error == PF_Err_NONE) {
        extra->output->result_rect = result.result_rect;
        extra->output->max_result_rect = result.max_result_rect;
    }
    return error;
}

PF_Err copyFloatPixel(void*, int32_t, int32_t, PF_PixelFloat* in, PF_PixelFloat* out)
{
    *out = *in;
    return PF_Err_NONE;
}

// Float pixels go through the host's iteration suite; the other depths fetch both base addresses
// from the host and copy row by row. The probe thus exercises either kind of service, depending on
// the depth it is given.
PF_Err copyWorld(PF_InData* in, PF_EffectWorld* input, PF_EffectWorld* output, PF_PixelFormat format)
{
    if (format == PF_PixelFormat_ARGB128) {
        const ScopedSuite<PF_iterateFloatSuite1> iterate(in->pica_basicP, kPFIterateFloatSuite, 1);
        return iterate->iterate(in, 0, input->height, input, nullptr, nullptr, &copyFloatPixel, output);
    }
    std::byte* from = nullptr;
    std::byte* to = nullptr;
    std::size_t pixelSize = 4;
    if (format == PF_PixelFormat_ARGB64) {
        PF_Pixel16* a = nullptr;
        PF_Pixel16* b = nullptr;
        // The status of these calls is not kept. Both pointers start null, and a missing address
        // is caught by the null check before the copy.
        in->utils->get_pixel_data16(input, nullptr, &a);
        in->utils->get_pixel_data16(output, nullptr, &b);
        from = reinterpret_cast<std::byte*>(a);
        to = reinterpret_cast<std::byte*>(b);
        pixelSize = 8;
    } else {
        PF_Pixel8* a = nullptr;
        PF_Pixel8* b = nullptr;
        in->utils->get_pixel_data8(input, nullptr, &a);
        in->utils->get_pixel_data8(output, nullptr, &b);
        from = reinterpret_cast<std::byte*>(a);
        to = reinterpret_cast<std::byte*>(b);
    }
    if (from == nullptr || to == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The worlds may differ in size, so just the shared part is copied. A 4 x 3 input and a 3 x 2
    // output at 16 bits give 2 rows of 3 * 8 = 24 bytes.
    const int rows = std::min(input->height, output->height);
    const std::size_t bytes = static_cast<std::size_t>(std::min(input->width, output->width)) * pixelSize;
    for (int y = 0; y < rows; ++y) {
        // Each side steps by its own rowbytes, as the padding of the two worlds need not match.
        std::memcpy(to + static_cast<std::size_t>(y) * output->rowbytes,
                    from + static_cast<std::size_t>(y) * input->rowbytes, bytes);
    }
    return PF_Err_NONE;
}

// Spreads an 8-bit colour over the whole output, converting it to the depth in format. That format
// must be the output's real one, since it decides how wide each write is.
void fillWorld(PF_EffectWorld* output, PF_PixelFormat format, PF_Pixel8 colour)
{
    for (int y = 0; y < output->height; ++y) {
        std::byte* row = static_cast<std::byte*>(output->data) + static_cast<std::size_t>(y) * output->rowbytes;
        for (int x = 0; x < output->width; ++x) {
            if (format == PF_PixelFormat_ARGB128) {
                reinterpret_cast<PF_PixelFloat*>(row)[x] = {colour.alpha / 255.0f, colour.red / 255.0f,
                                                            colour.green / 255.0f, colour.blue / 255.0f};
            } else if (format == PF_PixelFormat_ARGB64) {
                // White is 32768 here, not 65535. Adding 127 before the division rounds to
                // nearest: 255 gives 32768, and 128 gives 4194431 / 255 = 16448.
                const auto deep = [](uint8_t v) { return static_cast<uint16_t>((v * 32768 + 127) / 255); };
                reinterpret_cast<PF_Pixel16*>(row)[x] = {deep(colour.alpha), deep(colour.red), deep(colour.green),
                                                         deep(colour.blue)};
            } else {
                reinterpret_cast<PF_Pixel8*>(row)[x] = colour;
            }
        }
    }
}

// Fetches both worlds and the two parameters, finds the pixel format, and then acts on the mode. A
// failed step ends the render before a pixel is written.
PF_Err smartRender(PF_InData* in, PF_SmartRenderExtra* extra)
{
#ifdef PROBE_RENDER_ERROR
    // Frames from one second on fail, so that a sequence fails part way.
    if (in->current_time >= static_cast<int32_t>(in->time_scale)) {
        // Returning here comes before the checkouts, so a failing frame holds no layer or
        // parameter.
        return PROBE_RENDER_ERROR;
    }
#endif
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    PF_Err error = extra->cb->checkout_layer_pixels(in->effect_ref, 0, &input);
    if (error == PF_Err_NONE) {
        error = extra->cb->checkout_output(in->effect_ref, &output);
    }
    if (error != PF_Err_NONE) {
        return error;
    }
    PF_ParamDef mode{};
    PF_ParamDef colour{};
    error = in->inter.checkout_param(in->effect_ref, kMode, in->current_time, in->time_step, in->time_scale, &mode);
    if (error == PF_Err_NONE) {
        error = in->inter.checkout_param(in->effect_ref, kFillColour, in->current_time, in->time_step,
                                         in->time_scale, &colour);
    }
    // Both parameters are checked in even if a checkout failed, so an early error does not skip
    // the release. The values used further down are read from these local structs.
    const PF_Err checkinMode = in->inter.checkin_param(in->effect_ref, &mode);
    const PF_Err checkinColour = in->inter.checkin_param(in->effect_ref, &colour);
    if (error == PF_Err_NONE) {
        // A checkout error takes precedence; otherwise the first failing checkin is reported.
        error = checkinMode != PF_Err_NONE ? checkinMode : checkinColour;
    }
    if (error != PF_Err_NONE) {
        return error;
    }

    // Remains 8-bit unless the suite writes another format, because the status of the query is not
    // looked at. The format is asked of the input and then used for the output as well.
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    {
        const ScopedSuite<PF_WorldSuite2> worlds(in->pica_basicP, kPFWorldSuite, 2);
        worlds->PF_GetPixelFormat(input, &format);
    }
    switch (mode.u.pd.value) {
    case kFill:
        fillWorld(output, format, colour.u.cd.value);
        return PF_Err_NONE;
    case kLoseContext:
        // Runs before the copy, so the host callbacks the copy makes on this thread also find no
        // current context. The result is the copy's own, and tells the host nothing about the lost
        // context.
        wglMakeCurrent(nullptr, nullptr);
        return copyWorld(in, input, output, format);
    default:
        return copyWorld(in, input, output, format);
    }
}

// Casts extra according to the command, so it must really be the struct that belongs to that
// command. Commands without a case succeed and change nothing.
PF_Err dispatch(PF_Cmd command, PF_InData* in, PF_OutData* out, void* extra)
{
    switch (command) {
    case PF_Cmd_ABOUT: {
        const ScopedSuite<PF_ANSISuite1> ansi(in->pica_basicP, kPFANSISuite, 1);
        // The formatting goes through the host's suite, which puts that service to use too. The
        // message reads "Host Probe v1.0", a carriage return and "Host Probe".
        ansi->sprintf(out->return_msg, "%s v%d.%d\r%s", "Host Probe", 1, 0, "Host Probe");
        return PF_Err_NONE;
    }
    case PF_Cmd_GLOBAL_SETUP:
        out->my_version = 0x80001;
        out->out_flags = kOutFlags;
        out->out_flags2 = kOutFlags2;
        return PF_Err_NONE;
    case PF_Cmd_PARAMS_SETUP:
        return paramsSetup(in, out);
    case PF_Cmd_SMART_PRE_RENDER:
        return preRender(in, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
        return smartRender(in, static_cast<PF_SmartRenderExtra*>(extra));
    default:
        return PF_Err_NONE;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) PF_Err EntryPointFunc(PF_Cmd command, PF_InData* in,
                                                                        PF_OutData* out, PF_ParamDef*[],
                                                                        PF_LayerDef*, void* extra)
{
    // No exception may leave through this C interface into the host. A thrown PF_Err becomes the
    // return value; anything else becomes a general callback error.
    try {
        return dispatch(command, in, out, extra);
    } catch (PF_Err error) {
        return error;
    } catch (...) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
}
