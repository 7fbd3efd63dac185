/*
 * Turns an effect's constant table into the host's parameter list: declareParams walks the rows,
 * fillParamDef builds each one in a single reused record with the help of KindFiller, and the
 * host's add_param appends it. Row order thus becomes the parameter order that the effects' index
 * constants count on. Failures leave in two ways, so a caller has to handle both: a refusal by the
 * host is returned, while missing callbacks and over-long names are thrown.
 */
#include "Plugins/Common/ParamTable.h"

#include <cstring>

namespace Vantorel::Common {

namespace {

// std::visit needs an overload for every alternative of ParamKind, so a new kind without one does
// not compile. Fields an overload leaves alone keep the zeros of the cleared record.
struct KindFiller {
    PF_ParamDef& def;

    void operator()(const FloatSliderParam& p) const {
        def.param_type = PF_Param_FLOAT_SLIDER;
        PF_FloatSliderDef& fs = def.u.fs_d;
        fs.valid_min = p.validMin;
        fs.valid_max = p.validMax;
        fs.slider_min = p.sliderMin;
        fs.slider_max = p.sliderMax;
        fs.value = p.value;
        // The value keeps double precision but the default does not: 0.1 becomes the nearest
        // float, so the two can differ in the last digits.
        fs.dephault = static_cast<float>(p.value);
        fs.precision = p.precision;
        fs.display_flags = p.displayFlags;
        fs.curve_tolerance = p.curveTolerance;
    }
    void operator()(const IntSliderParam& p) const {
        def.param_type = PF_Param_SLIDER;
        PF_SliderDef& sd = def.u.sd;
        sd.valid_min = p.validMin;
        sd.valid_max = p.validMax;
        sd.slider_min = p.sliderMin;
        sd.slider_max = p.sliderMax;
        sd.value = p.value;
        sd.dephault = p.value;
    }
    void operator()(const PopupParam& p) const {
        def.param_type = PF_Param_POPUP;
        PF_PopupDef& pd = def.u.pd;
        pd.num_choices = p.numChoices;
        pd.value = p.value;
        pd.dephault = static_cast<std::int16_t>(p.value);
        // Only the pointer is stored, so the item text must outlive the record; string literals
        // do.
        pd.u.namesptr = p.items;
    }
    void operator()(const AngleParam& p) const {
        def.param_type = PF_Param_ANGLE;
        def.u.ad.value = p.value;
        def.u.ad.dephault = p.value;
    }
    void operator()(const LayerParam&) const { def.param_type = PF_Param_LAYER; }
    void operator()(const ColorParam& p) const {
        def.param_type = PF_Param_COLOR;
        def.u.cd.value = p.value;
        def.u.cd.dephault = p.value;
    }
    void operator()(const PointParam& p) const {
        def.param_type = PF_Param_POINT;
        PF_PointDef& td = def.u.td;
        td.x_value = p.x;
        td.y_value = p.y;
        td.x_dephault = p.x;
        td.y_dephault = p.y;
        td.restrict_bounds = p.restrictBounds ? 1 : 0;
    }
    void operator()(const GroupStartParam&) const { def.param_type = PF_Param_GROUP_START; }
    void operator()(const GroupEndParam&) const { def.param_type = PF_Param_GROUP_END; }
};

void fillParamDef(const ParamDecl& decl, std::int32_t index, PF_InData* in_data, PF_ParamDef& def) {
    // The record still holds the previous row here; without clearing, a group end would carry the
    // name of the row before it.
    std::memset(&def, 0, sizeof def);
    def.flags = decl.flags;
    std::visit(KindFiller{def}, decl.kind);
    if (decl.name != nullptr) {
        // The host's strcpy would write past the record's name field.
        if (std::strlen(decl.name) > static_cast<std::size_t>(PF_MAX_EFFECT_PARAM_NAME_LEN)) {
            throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
        }
        in_data->utils->ansi.strcpy(def.name, decl.name);
    }
    def.uu.id = index + 1;
}

} // namespace

PF_Err declareParams(PF_InData* in_data, PF_OutData* out_data, std::span<const ParamDecl> table) {
    if (in_data == nullptr || out_data == nullptr || in_data->inter.add_param == nullptr ||
        in_data->utils == nullptr || in_data->utils->ansi.strcpy == nullptr) {
        throw static_cast<PF_Err>(PF_Err_BAD_CALLBACK_PARAM);
    }
    // The extra one is the input layer: a table of two rows reports 3.
    out_data->num_params = static_cast<std::int32_t>(table.size()) + 1;
    PF_ParamDef def;
    for (std::size_t i = 0; i < table.size(); ++i) {
        fillParamDef(table[i], static_cast<std::int32_t>(i), in_data, def);
        if (const PF_Err err = in_data->inter.add_param(in_data->effect_ref, PF_ADD_PARAM_APPEND, &def)) {
            return err;
        }
    }
    return PF_Err_NONE;
}

} // namespace Vantorel::Common
