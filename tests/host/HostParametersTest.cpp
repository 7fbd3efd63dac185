/*
 * Drives the host's parameter handling from the effect's side: a scripted entry point plays an
 * effect that adds parameters during set-up and checks them out and in during a frame. The
 * builders make definitions, declare() passes them through add_param, and checkoutAll() renders
 * one frame and returns the records the effect received. Both helpers install their own script, so
 * a declaration has to be complete before a frame script takes its place. The declared parameters
 * stay in host.parameters() between those steps, which is where tests change values from one frame
 * to the next. Several tests finish on host.violations(), the host's list of broken call rules.
 */
#include "host/Host.h"
#include "host/HostError.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kxhost::FrameRequest;
using kxhost::Host;
using kxhost::HostError;
using kxhost::PixelDepth;
using kxhost::World;

// Parameter definitions as the effects write them.
PF_ParamDef definition(PF_ParamType type, int32_t id, const char* name)
{
    // Value-initialisation zeroes the whole record, so the builders set just the fields their kind
    // needs and the rest reads as zero.
    PF_ParamDef def{};
    def.param_type = type;
    def.uu.id = id;
    // The copy includes the terminator, so a name may have at most 31 characters in the
    // 32-character field.
    std::strcpy(def.name, name);
    return def;
}

// One pair of bounds serves as both the valid range and the slider range. The default is not
// checked here, so a test can build a definition the host has to refuse.
PF_ParamDef floatSlider(int32_t id, const char* name, float low, float high, float dephault)
{
    PF_ParamDef def = definition(PF_Param_FLOAT_SLIDER, id, name);
    def.u.fs_d.valid_min = def.u.fs_d.slider_min = low;
    def.u.fs_d.valid_max = def.u.fs_d.slider_max = high;
    def.u.fs_d.dephault = dephault;
    // The current value starts equal to the default, as it would before anyone moves the control.
    def.u.fs_d.value = dephault;
    def.u.fs_d.precision = 1;
    def.u.fs_d.curve_tolerance = 0.05f;
    return def;
}

PF_ParamDef slider(int32_t id, const char* name, int low, int high, int dephault)
{
    PF_ParamDef def = definition(PF_Param_SLIDER, id, name);
    def.u.sd.valid_min = def.u.sd.slider_min = low;
    def.u.sd.valid_max = def.u.sd.slider_max = high;
    def.u.sd.value = def.u.sd.dephault = dephault;
    return def;
}

// Choices count from 1, so a default of 1 means the first item. The count is passed separately
// from the item text so that a test can make the two disagree.
PF_ParamDef popup(int32_t id, const char* name, const char* items, int16_t choices, int16_t dephault)
{
    PF_ParamDef def = definition(PF_Param_POPUP, id, name);
    def.u.pd.num_choices = choices;
    def.u.pd.dephault = dephault;
    def.u.pd.value = dephault;
    // Only the pointer is stored, so the item text has to outlive the definition; the string
    // literals used here do.
    def.u.pd.u.namesptr = items;
    def.flags = PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_INTERP | PF_ParamFlag_CANNOT_TIME_VARY;
    return def;
}

// Twelve definitions with ids 1 to 12 in order, so an id equals the parameter's index and sits at
// position id - 1 in a list. Two sliders share the name "R Channel" in different groups, which the
// lookup by name depends on to test ambiguity.
std::vector<PF_ParamDef> channelShiftLike()
{
    std::vector<PF_ParamDef> defs;
    defs.push_back(popup(1, "Channel Order", "RGB|RBG|GRB|GBR|BRG|BGR", 6, 1));
    PF_ParamDef angle = definition(PF_Param_ANGLE, 2, "Shift Angle");
    // Angles are 16.16 fixed point: 30 degrees is 30 << 16 = 1966080.
    angle.u.ad.dephault = angle.u.ad.value = 30 << 16;
    defs.push_back(angle);
    // Group markers are parameters too: start and end each take an id and an index, although
    // neither holds a value.
    defs.push_back(definition(PF_Param_GROUP_START, 3, "Channel Scale"));
    defs.push_back(floatSlider(4, "R Channel", 0, 200, 100));
    defs.push_back(definition(PF_Param_GROUP_END, 5, ""));
    defs.push_back(definition(PF_Param_GROUP_START, 6, "Channel Lightness"));
    defs.push_back(floatSlider(7, "R Channel", -100, 100, 0));
    defs.push_back(definition(PF_Param_GROUP_END, 8, ""));
    PF_ParamDef centre = definition(PF_Param_POINT, 9, "Center");
    // A point's default is a fixed-point percentage of the layer, here 50% across and 25% down,
    // and becomes pixels only when a frame supplies the layer's size.
    centre.u.td.x_dephault = centre.u.td.x_value = 50 << 16;
    centre.u.td.y_dephault = centre.u.td.y_value = 25 << 16;
    centre.u.td.restrict_bounds = 1;
    defs.push_back(centre);
    PF_ParamDef colour = definition(PF_Param_COLOR, 10, "Color");
    // Alpha comes first in the pixel, so this is opaque black, shown as #FF000000 in the text
    // test.
    colour.u.cd.dephault = colour.u.cd.value = PF_Pixel8{255, 0, 0, 0};
    defs.push_back(colour);
    defs.push_back(slider(11, "Start", 0, 100, 30));
    defs.push_back(definition(PF_Param_LAYER, 12, "Look Up Layer"));
    return defs;
}

class ParametersTest : public kxtest::ScriptedHostTest {
protected:
    // Parameter set-up adds `defs` in order and reports their count plus the input.
    PF_Err declare(const std::vector<PF_ParamDef>& defs)
    {
        // The script keeps its own copy of the definitions, because it stays installed after
        // declare() returns and the argument is often a temporary.
        script([defs](PF_Cmd command, PF_InData* in, PF_OutData* out, PF_ParamDef**, void*) -> PF_Err {
            if (command != PF_Cmd_PARAMS_SETUP) {
                return PF_Err_NONE;
            }
            // The reported count includes the input layer at index 0, so twelve definitions report
            // 13.
            out->num_params = static_cast<int32_t>(defs.size()) + 1;
            // Each definition is copied because add_param takes a pointer to a mutable record and
            // the captured vector is const.
            for (PF_ParamDef def : defs) {
                // The first refusal ends the set-up and becomes its result, so later definitions
                // are not offered to the host.
                if (const PF_Err error = in->inter.add_param(in->effect_ref, PF_ADD_PARAM_APPEND, &def)) {
                    return error;
                }
            }
            return PF_Err_NONE;
        });
        return host.paramsSetup();
    }

    // Checks every parameter out during a frame of `input` and in again.
    std::vector<PF_ParamDef> checkoutAll(const World& input, std::vector<PF_Err>* errors = nullptr)
    {
        std::vector<PF_ParamDef> values;
        script([&](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void* extra) -> PF_Err {
            // The pre-render has to ask for the input layer; parameters are left for the render
            // call that follows.
            if (command == PF_Cmd_SMART_PRE_RENDER) {
                PF_CheckoutResult result{};
                auto* pre = static_cast<PF_PreRenderExtra*>(extra);
                return pre->cb->checkout_layer(in->effect_ref, 0, 0, &pre->input->output_request, 0, 1, 30, &result);
            }
            // Index 0 is the input layer, so the loop starts at 1 and, with num_params 13, ends at
            // 12. It runs once per frame, which is why callers can expect exactly one record per
            // parameter.
            for (int index = 1; index < in->num_params; ++index) {
                PF_ParamDef def{};
                const PF_Err out = in->inter.checkout_param(in->effect_ref, index, in->current_time, in->time_step,
                                                            in->time_scale, &def);
                // The record is kept even when the check-out failed, so values[i] belongs to index
                // i + 1. It is copied before the check-in, which therefore cannot alter what the
                // test sees.
                values.push_back(def);
                const PF_Err back = in->inter.checkin_param(in->effect_ref, &def);
                if (errors != nullptr) {
                    // One entry per parameter: a check-out error takes precedence over whatever
                    // the check-in then returned.
                    errors->push_back(out != PF_Err_NONE ? out : back);
                }
            }
            return PF_Err_NONE;
        });
        // Errors of single parameters are collected and not returned by the script, so the frame
        // itself is expected to succeed even with faults set.
        EXPECT_EQ(host.renderFrame(FrameRequest(input)).error(), PF_Err_NONE);
        return values;
    }
};

TEST_F(ParametersTest, KeepsTheDeclaredDefinitionsInOrder)
{
    ASSERT_EQ(declare(channelShiftLike()), PF_Err_NONE);
    // The list leaves out the input layer: position 0 holds index 1, and the size is 12 while the
    // reported count is 13.
    const auto params = host.parameters().list();
    ASSERT_EQ(params.size(), 12u);
    EXPECT_EQ(params[0].index, 1);
    EXPECT_STREQ(params[0].def.name, "Channel Order");
    EXPECT_EQ(params[0].popupItems, "RGB|RBG|GRB|GBR|BRG|BGR");
    EXPECT_EQ(params[11].index, 12);
    EXPECT_EQ(params[11].def.param_type, PF_Param_LAYER);
    EXPECT_EQ(host.reportedParamCount(), 13);

    // Here param is a position in the list, one less than the parameter's index.
    struct Text {
        std::size_t param;
        std::string kind, range, dephault;
    };
    // One row per kind. The point shows its default as percentages while its range is in pixels,
    // because only the default is relative to the layer.
    for (const Text& t : std::vector<Text>{
             {0, "popup", "6 choices: RGB|RBG|GRB|GBR|BRG|BGR", "1 (RGB)"},
             {1, "angle", "degrees", "30 degrees"},
             {2, "group start", "-", "-"},
             {3, "float slider", "0 to 200", "100"},
             {8, "point", "pixels, within the layer", "50%, 25%"},
             {9, "colour", "ARGB 0 to 255", "#FF000000"},
             {10, "slider", "0 to 100", "30"},
             {11, "layer", "a layer or none", "none"},
         }) {
        EXPECT_EQ(kxhost::kindName(params[t.param].def.param_type), t.kind) << t.param;
        EXPECT_EQ(kxhost::rangeText(params[t.param]), t.range) << t.param;
        EXPECT_EQ(kxhost::defaultText(params[t.param]), t.dephault) << t.param;
    }
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

// Renders three frames on one declaration: with defaults, with values set, and after a reset. This
// shows that stored values last until resetValues() and that no frame leaves a check-out open.
TEST_F(ParametersTest, ChecksOutDefaultsUntilValuesAreSet)
{
    ASSERT_EQ(declare(channelShiftLike()), PF_Err_NONE);
    const World input(200, 80, PixelDepth::Eight);
    auto values = checkoutAll(input);
    ASSERT_EQ(values.size(), 12u);
    EXPECT_EQ(values[0].u.pd.value, 1);
    EXPECT_STREQ(values[0].u.pd.u.namesptr, "RGB|RBG|GRB|GBR|BRG|BGR");
    EXPECT_EQ(values[1].u.ad.value, 30 << 16);
    EXPECT_EQ(values[3].u.fs_d.value, 100.0);
    EXPECT_EQ(values[3].uu.id, 4);
    // A point's default is a percentage of the layer: 50% of 200 and 25% of 80 pixels.
    EXPECT_EQ(values[8].u.td.x_value, 100 << 16);
    EXPECT_EQ(values[8].u.td.y_value, 20 << 16);
    EXPECT_EQ(values[9].u.cd.value.alpha, 255);
    EXPECT_EQ(values[10].u.sd.value, 30);
    EXPECT_EQ(values[11].u.ld.width, 0) << "a layer parameter without a layer gives an empty world";
    EXPECT_EQ(values[11].u.ld.data, nullptr);

    kxhost::ParameterStore& store = host.parameters();
    // Numeric kinds all take a double, which the store converts to the field of the kind: 4.0
    // becomes choice 4, and -90.5 degrees becomes -90.5 * 65536 = -5931008.
    store.set(1, 4.0);
    store.set(2, -90.5);
    store.set(4, 150.25);
    // A point that has been set is in pixels, unlike the default, so it does not scale with the
    // layer: 12.5 arrives as 12.5 * 65536 = 819200.
    store.set(9, kxhost::ParamPoint{12.5, 7});
    store.set(10, PF_Pixel8{128, 1, 2, 3});
    store.set(11, 99.0);
    auto layer = std::make_shared<World>(16, 16, PixelDepth::Eight);
    // The explicit conversion to a pointer to const World gives the store the exact type it holds
    // for layers.
    store.set(12, std::shared_ptr<const World>(layer));
    values = checkoutAll(input);
    EXPECT_EQ(values[0].u.pd.value, 4);
    EXPECT_EQ(values[1].u.ad.value, static_cast<PF_Fixed>(-90.5 * 65536));
    EXPECT_EQ(values[3].u.fs_d.value, 150.25);
    EXPECT_EQ(values[8].u.td.x_value, static_cast<PF_Fixed>(12.5 * 65536));
    EXPECT_EQ(values[8].u.td.y_value, 7 << 16);
    EXPECT_EQ(values[9].u.cd.value.red, 1);
    EXPECT_EQ(values[10].u.sd.value, 99);
    EXPECT_EQ(values[11].u.ld.width, 16);
    // The same data pointer means the effect reads the layer's own pixels and not a copy.
    EXPECT_EQ(values[11].u.ld.data, layer->def().data);

    store.resetValues();
    EXPECT_EQ(checkoutAll(input)[3].u.fs_d.value, 100.0);
    EXPECT_EQ(host.paramCheckouts(), host.paramCheckins());
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

// Setting a value from code checks the type against the declared kind. A popup also refuses a
// fraction such as 1.5, and an unknown index such as 99 throws instead of being ignored.
TEST_F(ParametersTest, ValuesMustFitTheKind)
{
    ASSERT_EQ(declare(channelShiftLike()), PF_Err_NONE);
    kxhost::ParameterStore& store = host.parameters();
    EXPECT_THROW(store.set(1, 1.5), HostError);
    EXPECT_THROW(store.set(4, PF_Pixel8{}), HostError);
    EXPECT_THROW(store.set(3, 1.0), HostError) << "a group takes no value";
    EXPECT_THROW(store.set(10, kxhost::ParamPoint{}), HostError);
    EXPECT_THROW(store.set(12, 1.0), HostError);
    EXPECT_THROW(store.set(99, 1.0), HostError);
}

TEST_F(ParametersTest, TextValuesAreCheckedAgainstTheDeclaredRanges)
{
    ASSERT_EQ(declare(channelShiftLike()), PF_Err_NONE);
    kxhost::ParameterStore& store = host.parameters();
    // A name can be the plain name, the group and name joined by a slash, or the id written as
    // digits.
    struct Good {
        const char* name;
        const char* text;
    };
    // Rows run in order on one store and later rows overwrite earlier ones. The popup therefore
    // ends on choice 6 and not on GBR, which is choice 4, and the colour ends on the eight-digit
    // form.
    for (const Good& good : std::vector<Good>{{"Channel Order", "GBR"},
                                              {"Channel Order", "6"},
                                              {"Shift Angle", "-45.5"},
                                              {"Channel Scale/R Channel", "200"},
                                              {"7", "-12.5"},
                                              {"Center", "10,20.5"},
                                              {"Color", "#102030"},
                                              {"Color", "#80102030"},
                                              {"Start", "0"}}) {
        EXPECT_NO_THROW(store.setFromText(good.name, good.text)) << good.name << "=" << good.text;
    }
    EXPECT_EQ(store.byIndex(1)->def.u.pd.value, 6);
    EXPECT_EQ(store.byIndex(7)->def.u.fs_d.value, -12.5);
    // With eight digits the first pair is alpha, so #80102030 gives 0x80. The six-digit form has
    // no alpha digits.
    EXPECT_EQ(store.byIndex(10)->def.u.cd.value.alpha, 0x80);

    // The message is matched as a part of the error text, so a row can give just the wording that
    // matters.
    struct Bad {
        const char* name;
        const char* text;
        const char* message;
    };
    // The angle limits are the whole degrees a signed 16.16 number can hold, so 40000 would
    // overflow. "nan" has its own row because it compares false with both bounds, and a check
    // written as "below low or above high" would let it through.
    for (const Bad& bad : std::vector<Bad>{
             {"Start", "101", "takes a whole number from 0 to 100, not \"101\""},
             {"Start", "2.5", "takes a whole number from 0 to 100"},
             {"Channel Scale/R Channel", "-1", "takes a number from 0 to 200"},
             {"Channel Scale/R Channel", "abc", "takes a number from 0 to 200"},
             {"Channel Scale/R Channel", "nan", "takes a number"},
             {"Channel Order", "7", "one of its items (RGB|RBG|GRB|GBR|BRG|BGR) or a choice from 1 to 6"},
             {"Shift Angle", "40000", "\"Shift Angle\" takes an angle in degrees from -32768 to 32767"},
             {"Shift Angle", "-32769", "takes an angle in degrees from -32768 to 32767"},
             {"Color", "red", "a colour as #RRGGBB or #AARRGGBB"},
             {"Center", "10", "a point as X,Y in pixels"},
             {"Center", "30001,0", "a point as X,Y in pixels, each from -30000 to 30000"},
             {"Look Up Layer", "x.png", "is a layer; give it an image with --layer"},
             {"Channel Scale", "1", "takes no value"},
             {"R Channel", "1", "fits several parameters (id 4 \"Channel Scale/R Channel\", id 7 \"Channel "
                                "Lightness/R Channel\")"},
             {"Opacity", "1", "has no parameter named \"Opacity\""},
             {"42", "1", "has no parameter with id 42"},
         }) {
        try {
            store.setFromText(bad.name, bad.text);
            // Reached only when setFromText() did not throw; without it, an accepted bad value
            // would pass unnoticed.
            ADD_FAILURE() << bad.name << "=" << bad.text << " was taken";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(bad.message), std::string::npos) << error.what();
        }
    }
}

// Each row breaks one rule of a definition. The refusal has to show in three places: the result of
// the set-up, an empty parameter list and one exactly worded violation.
TEST_F(ParametersTest, RefusesDefinitionsItCannotServe)
{
    struct Case {
        const char* what;
        PF_ParamDef def;
        const char* problem;
    };
    PF_ParamDef unterminated = slider(1, "x", 0, 1, 0);
    // Filling the whole field leaves no terminator, which definition() cannot produce itself.
    std::memset(unterminated.name, 'a', sizeof unterminated.name);
    PF_ParamDef unknown = definition(42, 1, "Odd");
    const std::vector<Case> cases = {
        {"unterminated name", unterminated, "its name is not terminated within 32 characters"},
        {"unknown kind", unknown, "its kind 42 is not one the host knows"},
        {"popup count", popup(1, "P", "a|b|c", 2, 1), "it declares 2 choices but its item text holds 3"},
        {"popup default", popup(1, "P", "a|b", 2, 3), "its default choice 3 does not exist"},
        {"popup text", popup(1, "P", nullptr, 2, 1), "it has no item text"},
        {"slider default", slider(1, "S", 0, 10, 11), "its default 11 lies outside its valid range"},
        {"slider range", slider(1, "S", 5, 1, 3), "its range is empty"},
        {"float default", floatSlider(1, "F", 0, 1, 2), "its default 2 lies outside its valid range"},
        {"stray group end", definition(PF_Param_GROUP_END, 1, ""), "it ends a group that was never started"},
    };
    for (const Case& c : cases) {
        // A new host for each row keeps the parameter list and the violations of one case out of
        // the next.
        Host fresh(kxtest::scriptedPlugin());
        const std::vector<PF_ParamDef> defs{c.def};
        script([&defs](PF_Cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, void*) -> PF_Err {
            out->num_params = 1;
            // add_param needs a mutable record, so the script passes a copy and leaves the row as
            // it was.
            PF_ParamDef def = defs[0];
            return in->inter.add_param(in->effect_ref, PF_ADD_PARAM_APPEND, &def);
        });
        EXPECT_EQ(fresh.paramsSetup(), PF_Err_BAD_CALLBACK_PARAM) << c.what;
        EXPECT_EQ(fresh.parameters().count(), 0) << c.what;
        EXPECT_EQ(fresh.violations(),
                  std::vector<std::string>{std::string("add_param refused parameter id 1: ") + c.problem})
            << c.what;
    }

    // Uses the fixture's host because it needs two definitions: the first is accepted and takes id
    // 1, and the second is refused for repeating it.
    ASSERT_EQ(declare({slider(1, "A", 0, 1, 0), slider(1, "B", 0, 1, 0)}), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.violations(), std::vector<std::string>{
                                     "add_param refused parameter id 1: its id 1 is already taken by parameter 1"});
}

TEST_F(ParametersTest, FaultsFailTheChosenParameter)
{
    // The fault hits the second parameter. The first has already been added and stays, hence the
    // count of 1 below.
    host.faults().failAddParam(2, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(declare({slider(1, "A", 0, 9, 1), slider(2, "B", 0, 9, 2), slider(3, "C", 0, 9, 3)}),
              PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.parameters().count(), 1);

    host.faults().clear();
    // Declaring id 1 again succeeds although the failed attempt had stored it, so a new set-up
    // starts from an empty list and not from the leftovers.
    ASSERT_EQ(declare({slider(1, "A", 0, 9, 1), slider(2, "B", 0, 9, 2), slider(3, "C", 0, 9, 3)}), PF_Err_NONE);
    host.faults().failParamCheckout(2, PF_Err_INVALID_INDEX);
    host.faults().failParamCheckin(3, PF_Err_OUT_OF_MEMORY);
    const World input(2, 2, PixelDepth::Eight);
    std::vector<PF_Err> errors;
    const auto values = checkoutAll(input, &errors);
    // Parameter 2 fails on the way out and parameter 3 on the way in. Parameter 3 still delivers
    // its value of 3, since its check-out had worked.
    EXPECT_EQ(errors, (std::vector<PF_Err>{PF_Err_NONE, PF_Err_INVALID_INDEX, PF_Err_OUT_OF_MEMORY}));
    EXPECT_EQ(values[0].u.sd.value, 1);
    EXPECT_EQ(values[1].u.sd.value, 0) << "a failed check-out leaves the record as it was";
    EXPECT_EQ(values[2].u.sd.value, 3);
    // Injected faults are the host's doing, so neither the failed check-out nor the failed
    // check-in counts against the effect.
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ParametersTest, ServesTheInputLayerAtIndexZeroAndRefusesIndicesPastTheEnd)
{
    ASSERT_EQ(declare({slider(1, "A", 0, 9, 1)}), PF_Err_NONE);
    const World input(5, 3, PixelDepth::Sixteen);
    PF_ParamDef layer{};
    PF_Err pastTheEnd = PF_Err_NONE;
    script([&](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void* extra) -> PF_Err {
        if (command == PF_Cmd_SMART_PRE_RENDER) {
            PF_CheckoutResult result{};
            auto* pre = static_cast<PF_PreRenderExtra*>(extra);
            return pre->cb->checkout_layer(in->effect_ref, 0, 0, &pre->input->output_request, 0, 1, 30, &result);
        }
        // The record belongs to the test and is filled by the call, so it can still be read after
        // the check-in and after the frame has ended.
        in->inter.checkout_param(in->effect_ref, 0, 0, 1, 30, &layer);
        in->inter.checkin_param(in->effect_ref, &layer);
        PF_ParamDef def{};
        // With one declared parameter the valid indices are 0 and 1, so 2 is the first one past
        // the end.
        pastTheEnd = in->inter.checkout_param(in->effect_ref, 2, 0, 1, 30, &def);
        // Checking in a record whose check-out was refused is allowed: the test expects no
        // violation from it.
        in->inter.checkin_param(in->effect_ref, &def);
        return PF_Err_NONE;
    });
    host.renderFrame(FrameRequest(input));
    EXPECT_EQ(layer.param_type, PF_Param_LAYER);
    EXPECT_EQ(layer.u.ld.width, 5);
    // A sixteen-bit input has to carry the deep flag, which is how the effect learns the pixel
    // size.
    EXPECT_EQ(layer.u.ld.world_flags, PF_WorldFlag_DEEP);
    EXPECT_EQ(layer.u.ld.data, input.def().data);
    EXPECT_EQ(pastTheEnd, PF_Err_INVALID_INDEX);
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ParametersTest, ACheckOutLeftOpenOrAnAddOutsideSetUpIsAViolation)
{
    ASSERT_EQ(declare({slider(1, "A", 0, 9, 1), slider(2, "B", 0, 9, 1)}), PF_Err_NONE);
    // Both parameters are checked out but only the first goes back, and then a parameter is added
    // outside set-up. The script returns no error, so only the violations show what went wrong.
    script([](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, void*) -> PF_Err {
        PF_ParamDef first{};
        PF_ParamDef second{};
        in->inter.checkout_param(in->effect_ref, 1, 0, 1, 30, &first);
        in->inter.checkout_param(in->effect_ref, 2, 0, 1, 30, &second);
        in->inter.checkin_param(in->effect_ref, &first);
        PF_ParamDef added = slider(9, "Late", 0, 1, 0);
        EXPECT_EQ(in->inter.add_param(in->effect_ref, PF_ADD_PARAM_APPEND, &added), PF_Err_BAD_CALLBACK_PARAM);
        return PF_Err_NONE;
    });
    host.about();
    // The late add is listed first because it is noted when the call is made, whereas a check-out
    // can only be judged left open once the command has returned.
    EXPECT_EQ(host.violations(), (std::vector<std::string>{"about called add_param outside parameter set-up",
                                                          "about did not check in parameter id 2"}));
    EXPECT_EQ(host.parameters().count(), 2);
}

TEST_F(ParametersTest, ALayerParameterIsCheckedOutForThePreRender)
{
    ASSERT_EQ(declare({slider(1, "A", 0, 9, 1), definition(PF_Param_LAYER, 2, "Other")}), PF_Err_NONE);
    auto layer = std::make_shared<World>(9, 4, PixelDepth::Eight);
    host.parameters().set(2, std::shared_ptr<const World>(layer));
    PF_CheckoutResult other{};
    PF_EffectWorld pixels{};
    script([&](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void* extra) -> PF_Err {
        if (command == PF_Cmd_SMART_PRE_RENDER) {
            auto* pre = static_cast<PF_PreRenderExtra*>(extra);
            PF_CheckoutResult input{};
            // The second argument is the parameter index and the third the check-out id that the
            // render call uses later. The input takes id 0.
            pre->cb->checkout_layer(in->effect_ref, 0, 0, &pre->input->output_request, 0, 1, 30, &input);
            EXPECT_EQ(pre->cb->checkout_layer(in->effect_ref, 1, 1, &pre->input->output_request, 0, 1, 30, &other),
                      PF_Err_INVALID_INDEX)
                << "parameter 1 is no layer";
            // Id 1 can be used here because the refused attempt on the slider did not claim it.
            return pre->cb->checkout_layer(in->effect_ref, 2, 1, &pre->input->output_request, 0, 1, 30, &other);
        }
        PF_EffectWorld* world = nullptr;
        // Pixels are fetched by check-out id, so 1 means the layer of parameter 2 and not
        // parameter 1.
        const PF_Err error = static_cast<PF_SmartRenderExtra*>(extra)->cb->checkout_layer_pixels(in->effect_ref, 1,
                                                                                                 &world);
        if (world != nullptr) {
            // Copies the description of the world, including its data pointer, but not the pixels,
            // so the pointer can be compared after the frame.
            pixels = *world;
        }
        return error;
    });
    const World input(3, 3, PixelDepth::Eight);
    EXPECT_EQ(host.renderFrame(FrameRequest(input)).error(), PF_Err_NONE);
    // The largest rectangle is the layer's full width of 9, while the result is limited to the 3
    // requested columns. The pixels handed over still cover the whole layer.
    EXPECT_EQ(other.max_result_rect.right, 9);
    EXPECT_EQ(other.result_rect.right, 3) << "the request was the input's rectangle";
    EXPECT_EQ(pixels.width, 9);
    EXPECT_EQ(pixels.data, layer->def().data);
}

} // namespace
