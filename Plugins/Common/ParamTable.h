#pragma once

// An effect's parameters as one table of plain data, walked by parameter set-up.
//
// Contract:
// - A table lists the effect's parameters in declaration order; row i carries id i + 1
//   (the host's index 0 is the input layer). `declareParams` reports the parameter count,
//   table size + 1, before the first add, then for each row: clears the whole definition
//   record, sets flags, kind, name (copied with the host's ANSI strcpy; a row without a
//   name gets none), the kind's fields and the id, and appends it with add_param at -1.
// - The first non-zero result of an add is returned at once; later rows are not added.
//   A name longer than the record's 31 characters throws PF_Err_BAD_CALLBACK_PARAM (516)
//   before its row is added; so do missing host records or callbacks, before anything is
//   written.
// - Value and default are the same number in every kind: a float slider's double value and
//   its single-precision default, a popup's value and default choice, and so on.
// - Tables are constant data with static storage; nothing here keeps state or locks.

#include "runtime/shell/HostInterface.h"

#include <cstdint>
#include <span>
#include <variant>

namespace Vantorel::Common {

struct FloatSliderParam {
    float validMin = 0.0f;
    float validMax = 0.0f;
    float sliderMin = 0.0f;
    float sliderMax = 0.0f;
    double value = 0.0;  // the default is this value narrowed to single precision
    std::int16_t precision = 0;
    // What every effect's float sliders declare; a table states them only to differ.
    std::int16_t displayFlags = 0;
    float curveTolerance = 0.05f;
};

struct IntSliderParam {
    std::int32_t validMin = 0;
    std::int32_t validMax = 0;
    std::int32_t sliderMin = 0;
    std::int32_t sliderMax = 0;
    std::int32_t value = 0;
};

struct PopupParam {
    std::int16_t numChoices = 0;
    std::int32_t value = 1;     // 1-based choice, also the default
    const char* items = "";     // choices separated by '|'
};

struct AngleParam {
    PF_Fixed value = 0;  // degrees, 16.16
};

struct LayerParam {};  // default: no layer

struct ColorParam {
    PF_Pixel value{};
};

struct PointParam {
    PF_Fixed x = 0;  // 16.16, value and default
    PF_Fixed y = 0;
    bool restrictBounds = false;
};

struct GroupStartParam {};
struct GroupEndParam {};

using ParamKind = std::variant<FloatSliderParam, IntSliderParam, PopupParam, AngleParam,
                               LayerParam, ColorParam, PointParam, GroupStartParam,
                               GroupEndParam>;

struct ParamDecl {
    const char* name = nullptr;  // null: the record gets no name (group ends)
    ParamKind kind;
    PF_ParamFlags flags = 0;
};

PF_Err declareParams(PF_InData* in_data, PF_OutData* out_data, std::span<const ParamDecl> table);

} // namespace Vantorel::Common
