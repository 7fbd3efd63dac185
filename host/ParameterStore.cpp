/*
 * Keeps an effect's declared parameters with their current values and hands out copies of them.
 * declare() checks each definition and gives it the next index, counting from 1; later calls find
 * it by index, id or name. Text goes through setFromText(), which resolves the name and checks the
 * range, then through setLocked(), which set() also uses for typed values. checkout() fills in
 * what depends on the layer, such as default points and attached images. One mutex guards the
 * state, so helpers that take no lock rely on their callers holding it.
 */
#include "host/ParameterStore.h"

#include "host/HostError.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace kxhost {

namespace {

// Bounds the search for the terminator of an item text. The longest text accepted is one character
// shorter, 4095.
constexpr std::size_t kMaxPopupText = 4096;

// Gives the shortest text that reads back as the same double, whatever the locale: 0.1 stays
// "0.1". std::to_chars() writes no terminator, so the length comes from result.ptr.
std::string number(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Fixed-point values carry 16 fraction bits: 98304 is 1.5.
double fromFixed(PF_Fixed value) { return value / 65536.0; }

// Rounds exactly as toFixed() does, so the two agree at the edges: -32768 fits, 32768 does not.
// NaN fails both comparisons and is refused.
bool fitsFixed(double value)
{
    const double scaled = std::round(value * 65536.0);
    return scaled >= INT32_MIN && scaled <= INT32_MAX;
}

PF_Fixed toFixed(double value)
{
    const double scaled = std::round(value * 65536.0);
    // Checked before the cast, because converting an out-of-range double to an integer is
    // undefined.
    if (!fitsFixed(value)) {
        throw HostError("The value " + number(value) + " does not fit the host's fixed-point numbers.");
    }
    return static_cast<PF_Fixed>(scaled);
}

// Splits at each bar and keeps empty items: "A|B|" gives three, and an empty text gives one. The
// result therefore has at least one entry.
std::vector<std::string> popupItems(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        // For the last item bar is npos, and substr() cuts the oversized count down to what is
        // left.
        items.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) {
            return items;
        }
        start = bar + 1;
    }
}

// The length is bounded by the array, so a name without a terminator cannot run past it.
std::string paramName(const PF_ParamDef& def) { return std::string(def.name, strnlen(def.name, sizeof def.name)); }

// Accepts a number only if it takes up the whole text: "12px", " 12" and "+12" give nothing. The
// words "inf" and "nan" do parse, so the finite check turns them away.
std::optional<double> parseNumber(std::string_view text)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string hexByte(unsigned value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string{kDigits[(value >> 4) & 0xf], kDigits[value & 0xf]};
}

// Returns nothing when the definition is acceptable, otherwise a complaint worded to follow the
// parameter's name, as in "its range is empty". For a popup it also copies the item text into
// popupText.
std::optional<std::string> checkDefinition(const PF_ParamDef& def, std::string& popupText)
{
    if (std::memchr(def.name, 0, sizeof def.name) == nullptr) {
        return "its name is not terminated within " + std::to_string(sizeof def.name) + " characters";
    }
    switch (def.param_type) {
    case PF_Param_LAYER:
    case PF_Param_ANGLE:
    case PF_Param_COLOR:
    case PF_Param_POINT:
    case PF_Param_GROUP_START:
    case PF_Param_GROUP_END:
        return std::nullopt;
    case PF_Param_SLIDER: {
        const PF_SliderDef& s = def.u.sd;
        if (s.valid_min > s.valid_max || s.slider_min > s.slider_max) {
            return "its range is empty";
        }
        if (s.dephault < s.valid_min || s.dephault > s.valid_max) {
            return "its default " + std::to_string(s.dephault) + " lies outside its valid range";
        }
        return std::nullopt;
    }
    case PF_Param_FLOAT_SLIDER: {
        const PF_FloatSliderDef& s = def.u.fs_d;
        // Written as negated comparisons so that a NaN bound is refused too: NaN <= x is false,
        // whereas a test like the integer slider's would let it pass.
        if (!(s.valid_min <= s.valid_max) || !(s.slider_min <= s.slider_max)) {
            return "its range is empty";
        }
        // The default is held to the valid range, not to the slider range, which may be narrower.
        if (!(s.dephault >= s.valid_min && s.dephault <= s.valid_max)) {
            return "its default " + number(s.dephault) + " lies outside its valid range";
        }
        if (s.precision < 0) {
            return "its precision is negative";
        }
        return std::nullopt;
    }
    case PF_Param_POPUP: {
        const PF_PopupDef& p = def.u.pd;
        if (p.u.namesptr == nullptr) {
            return "it has no item text";
        }
        const std::size_t length = strnlen(p.u.namesptr, kMaxPopupText);
        if (length == kMaxPopupText) {
            return "its item text is longer than " + std::to_string(kMaxPopupText) + " characters";
        }
        // Copied so the store can keep the text without depending on the effect's memory.
        popupText.assign(p.u.namesptr, length);
        const auto items = popupItems(popupText);
        // The count must match the text, since choices are later used to index the split items:
        // "A|B|C" needs num_choices 3. Testing for less than 1 first keeps a negative count away
        // from the unsigned cast.
        if (p.num_choices < 1 || static_cast<std::size_t>(p.num_choices) != items.size()) {
            return "it declares " + std::to_string(p.num_choices) + " choices but its item text holds " +
                   std::to_string(items.size());
        }
        // Choices count from 1, so 0 is not a valid default.
        if (p.dephault < 1 || p.dephault > p.num_choices) {
            return "its default choice " + std::to_string(p.dephault) + " does not exist";
        }
        return std::nullopt;
    }
    default:
        return "its kind " + std::to_string(def.param_type) + " is not one the host knows";
    }
}

// Points have no case here because their defaults are percentages of a layer whose size is not
// known yet; checkout() works them out. Group markers carry no value.
void setToDefault(PF_ParamDef& def)
{
    switch (def.param_type) {
    case PF_Param_SLIDER:
        def.u.sd.value = def.u.sd.dephault;
        break;
    case PF_Param_FLOAT_SLIDER:
        def.u.fs_d.value = def.u.fs_d.dephault;
        break;
    case PF_Param_POPUP:
        def.u.pd.value = def.u.pd.dephault;
        break;
    case PF_Param_ANGLE:
        def.u.ad.value = def.u.ad.dephault;
        break;
    case PF_Param_COLOR:
        def.u.cd.value = def.u.cd.dephault;
        break;
    case PF_Param_LAYER:
        def.u.ld = PF_EffectWorld{};
        break;
    default:
        break;
    }
}

} // namespace

std::string kindName(PF_ParamType type)
{
    switch (type) {
    case PF_Param_LAYER:
        return "layer";
    case PF_Param_SLIDER:
        return "slider";
    case PF_Param_ANGLE:
        return "angle";
    case PF_Param_COLOR:
        return "colour";
    case PF_Param_POINT:
        return "point";
    case PF_Param_POPUP:
        return "popup";
    case PF_Param_FLOAT_SLIDER:
        return "float slider";
    case PF_Param_GROUP_START:
        return "group start";
    case PF_Param_GROUP_END:
        return "group end";
    default:
        return "kind " + std::to_string(type);
    }
}

// Shows the slider range only where it differs from the valid one: valid 0 to 1000 with a slider
// up to 100 reads "0 to 1000 (slider 0 to 100)".
std::string rangeText(const ParamInfo& param)
{
    const PF_ParamDef& def = param.def;
    switch (def.param_type) {
    case PF_Param_SLIDER: {
        std::string text = std::to_string(def.u.sd.valid_min) + " to " + std::to_string(def.u.sd.valid_max);
        if (def.u.sd.slider_min != def.u.sd.valid_min || def.u.sd.slider_max != def.u.sd.valid_max) {
            text += " (slider " + std::to_string(def.u.sd.slider_min) + " to " + std::to_string(def.u.sd.slider_max) +
                    ")";
        }
        return text;
    }
    case PF_Param_FLOAT_SLIDER: {
        const PF_FloatSliderDef& s = def.u.fs_d;
        std::string text = number(s.valid_min) + " to " + number(s.valid_max);
        if (s.slider_min != s.valid_min || s.slider_max != s.valid_max) {
            text += " (slider " + number(s.slider_min) + " to " + number(s.slider_max) + ")";
        }
        return text;
    }
    case PF_Param_POPUP:
        return std::to_string(def.u.pd.num_choices) + " choices: " + param.popupItems;
    case PF_Param_ANGLE:
        return "degrees";
    case PF_Param_COLOR:
        return "ARGB 0 to 255";
    case PF_Param_POINT:
        return def.u.td.restrict_bounds != 0 ? "pixels, within the layer" : "pixels";
    case PF_Param_LAYER:
        return "a layer or none";
    default:
        return "-";
    }
}

std::string defaultText(const ParamInfo& param)
{
    const PF_ParamDef& def = param.def;
    switch (def.param_type) {
    case PF_Param_SLIDER:
        return std::to_string(def.u.sd.dephault);
    case PF_Param_FLOAT_SLIDER:
        return number(def.u.fs_d.dephault);
    case PF_Param_POPUP: {
        const auto items = popupItems(param.popupItems);
        const int choice = def.u.pd.dephault;
        // Choices count from 1 and items from 0. The index stays in range because declare()
        // accepted the default only after matching it against the item count.
        return std::to_string(choice) + " (" + items[static_cast<std::size_t>(choice - 1)] + ")";
    }
    case PF_Param_ANGLE:
        return number(fromFixed(def.u.ad.dephault)) + " degrees";
    case PF_Param_COLOR: {
        const PF_Pixel8& c = def.u.cd.dephault;
        // Uses the #AARRGGBB form that setFromText() reads: alpha 255, red 255, green 128, blue 0
        // gives "#FFFF8000".
        return "#" + hexByte(c.alpha) + hexByte(c.red) + hexByte(c.green) + hexByte(c.blue);
    }
    case PF_Param_POINT:
        // Point defaults are fixed-point percentages of the layer: 3276800 is 50%.
        return number(fromFixed(def.u.td.x_dephault)) + "%, " + number(fromFixed(def.u.td.y_dephault)) + "%";
    case PF_Param_LAYER:
        return "none";
    default:
        return "-";
    }
}

// The open groups go too, so the next declarations start at index 1 and outside any group.
void ParameterStore::clear()
{
    const std::lock_guard lock(mutex_);
    params_.clear();
    openGroups_.clear();
}

// Returns a complaint on refusal, nothing on success. The entry is built aside and added last, so
// a refused definition leaves the list and the open groups as they were.
std::optional<std::string> ParameterStore::declare(const PF_ParamDef& def)
{
    const std::lock_guard lock(mutex_);
    auto param = std::make_unique<Declared>();
    if (auto problem = checkDefinition(def, param->info.popupItems)) {
        return problem;
    }
    // Ids must be unique because byId() and indexOfId() stop at the first match.
    for (const auto& other : params_) {
        if (other->info.def.uu.id == def.uu.id) {
            return "its id " + std::to_string(def.uu.id) + " is already taken by parameter " +
                   std::to_string(other->info.index);
        }
    }
    if (def.param_type == PF_Param_GROUP_END) {
        if (openGroups_.empty()) {
            return "it ends a group that was never started";
        }
        // Closed before the group is read below, so the end marker belongs to the enclosing group,
        // as its start marker does.
        openGroups_.pop_back();
    }
    param->info.index = static_cast<int>(params_.size()) + 1;
    param->info.def = def;
    if (def.param_type == PF_Param_POPUP) {
        // The copied definition still points at the caller's text, so it is turned to the entry's
        // own copy. That address stays good as the list grows, because the list holds pointers and
        // the entries themselves do not move.
        param->info.def.u.pd.u.namesptr = param->info.popupItems.c_str();
    }
    setToDefault(param->info.def);
    // Only the innermost group is recorded. A start marker opens its group after this line: for
    // start "Blur", a slider and an end, just the slider gets "Blur".
    param->group = openGroups_.empty() ? std::string() : openGroups_.back();
    if (def.param_type == PF_Param_GROUP_START) {
        openGroups_.push_back(paramName(def));
    }
    params_.push_back(std::move(param));
    return std::nullopt;
}

// Declarations stay; only values go back. Clearing pointSet makes a point follow the layer size
// again, and dropping the layer gives up the store's share of that image.
void ParameterStore::resetValues()
{
    const std::lock_guard lock(mutex_);
    for (auto& param : params_) {
        setToDefault(param->info.def);
        param->pointSet = false;
        param->layer.reset();
    }
}

int ParameterStore::count() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(params_.size());
}

// The entries are copies, but a copied popup's namesptr still points at the text in the store's
// entry, which lasts until clear() or the end of the store. The copy's own popupItems has no such
// limit.
std::vector<ParamInfo> ParameterStore::list() const
{
    const std::lock_guard lock(mutex_);
    std::vector<ParamInfo> infos;
    for (const auto& param : params_) {
        infos.push_back(param->info);
    }
    return infos;
}

// Indices count from 1; 0, negative numbers and anything past the last parameter give nothing.
std::optional<ParamInfo> ParameterStore::byIndex(int index) const
{
    const std::lock_guard lock(mutex_);
    if (index < 1 || index > static_cast<int>(params_.size())) {
        return std::nullopt;
    }
    return params_[static_cast<std::size_t>(index - 1)]->info;
}

std::optional<int> ParameterStore::indexOfId(int32_t id) const
{
    const std::lock_guard lock(mutex_);
    for (const auto& param : params_) {
        if (param->info.def.uu.id == id) {
            return param->info.index;
        }
    }
    return std::nullopt;
}

// Turns an id, a name or "group/name" into an index, and throws unless exactly one parameter fits.
int ParameterStore::resolve(std::string_view reference) const
{
    const std::lock_guard lock(mutex_);
    int32_t id = 0;
    const auto parsed = std::from_chars(reference.data(), reference.data() + reference.size(), id);
    // A reference that is wholly an integer is taken as an id and does not fall back to names. A
    // parameter named "7" is thus reached by its id or as "group/7".
    if (parsed.ec == std::errc() && parsed.ptr == reference.data() + reference.size()) {
        for (const auto& param : params_) {
            if (param->info.def.uu.id == id) {
                return param->info.index;
            }
        }
        throw HostError("The effect has no parameter with id " + std::string(reference) + ".");
    }
    std::vector<const Declared*> matches;
    for (const auto& param : params_) {
        const std::string name = paramName(param->info.def);
        // Unnamed parameters are skipped, or an empty reference would match them.
        if (name.empty()) {
            continue;
        }
        // With "Size" in both "Blur" and "Glow", the bare name collects two matches and is refused
        // below, while "Blur/Size" collects one.
        if (reference == name || (!param->group.empty() && reference == param->group + "/" + name)) {
            matches.push_back(param.get());
        }
    }
    if (matches.empty()) {
        throw HostError("The effect has no parameter named \"" + std::string(reference) + "\".");
    }
    if (matches.size() > 1) {
        std::string choices;
        for (const Declared* match : matches) {
            choices += (choices.empty() ? "" : ", ") + label(*match);
        }
        throw HostError("The name \"" + std::string(reference) + "\" fits several parameters (" + choices +
                        "); name one by \"group/name\" or by id.");
    }
    return matches.front()->info.index;
}

// Takes no lock, and the reference it returns points into the store, so the caller must hold
// mutex_ for as long as it uses it.
ParameterStore::Declared& ParameterStore::byId(int32_t id)
{
    for (auto& param : params_) {
        if (param->info.def.uu.id == id) {
            return *param;
        }
    }
    throw HostError("The effect has no parameter with id " + std::to_string(id) + ".");
}

std::string ParameterStore::label(const Declared& param) const
{
    const std::string name = paramName(param.info.def);
    return "id " + std::to_string(param.info.def.uu.id) + " \"" +
           (param.group.empty() ? name : param.group + "/" + name) + "\"";
}

// Lookup and change happen under one lock, so the entry cannot be removed in between.
void ParameterStore::set(int32_t id, const ParamValue& value)
{
    const std::lock_guard lock(mutex_);
    setLocked(byId(id), value);
}

// Stores a typed value if its type suits the parameter's kind, otherwise throws. Both callers
// already hold mutex_. The declared ranges are checked in setFromText(), not here.
void ParameterStore::setLocked(Declared& param, const ParamValue& value)
{
    PF_ParamDef& def = param.info.def;
    const auto wrongKind = [&](const char* wanted) {
        return HostError("Parameter " + label(param) + " is a " + kindName(def.param_type) + "; it does not take " +
                         wanted + ".");
    };
    if (const double* numeric = std::get_if<double>(&value)) {
        switch (def.param_type) {
        case PF_Param_SLIDER:
        case PF_Param_POPUP:
            // The cast below needs a whole number within 32 bits. NaN fails the first test, as it
            // differs even from itself; infinity equals its own floor and is caught by the limits.
            if (*numeric != std::floor(*numeric) || *numeric < INT32_MIN || *numeric > INT32_MAX) {
                throw HostError("Parameter " + label(param) + " takes a whole number, not " + number(*numeric) + ".");
            }
            (def.param_type == PF_Param_SLIDER ? def.u.sd.value : def.u.pd.value) = static_cast<int32_t>(*numeric);
            return;
        case PF_Param_FLOAT_SLIDER:
            def.u.fs_d.value = *numeric;
            return;
        case PF_Param_ANGLE:
            def.u.ad.value = toFixed(*numeric);
            return;
        default:
            throw wrongKind("a number");
        }
    }
    if (const PF_Pixel8* colour = std::get_if<PF_Pixel8>(&value)) {
        if (def.param_type != PF_Param_COLOR) {
            throw wrongKind("a colour");
        }
        def.u.cd.value = *colour;
        return;
    }
    if (const ParamPoint* point = std::get_if<ParamPoint>(&value)) {
        if (def.param_type != PF_Param_POINT) {
            throw wrongKind("a point");
        }
        def.u.td.x_value = toFixed(point->x);
        def.u.td.y_value = toFixed(point->y);
        // Tells checkout() to use the stored pixels instead of the percentage defaults.
        param.pointSet = true;
        return;
    }
    if (def.param_type != PF_Param_LAYER) {
        throw wrongKind("a layer");
    }
    // The remaining alternative is a layer. The store shares ownership of the image, and a null
    // pointer stands for no layer.
    param.layer = std::get<std::shared_ptr<const World>>(value);
}

void ParameterStore::setFromText(std::string_view reference, std::string_view text)
{
    // resolve() locks mutex_ itself, so it is called before this method takes the lock.
    const int index = resolve(reference);
    const std::lock_guard lock(mutex_);
    Declared& param = *params_[static_cast<std::size_t>(index - 1)];
    const PF_ParamDef& def = param.info.def;
    const std::string quoted = "\"" + std::string(text) + "\"";
    const auto invalid = [&](const std::string& wanted) {
        return HostError("Parameter " + label(param) + " takes " + wanted + ", not " + quoted + ".");
    };
    switch (def.param_type) {
    case PF_Param_SLIDER:
    case PF_Param_FLOAT_SLIDER: {
        const auto value = parseNumber(text);
        const bool whole = def.param_type == PF_Param_SLIDER;
        // The bounds of both slider kinds are compared as doubles, which hold any 32-bit integer
        // exactly.
        const double low = whole ? def.u.sd.valid_min : def.u.fs_d.valid_min;
        const double high = whole ? def.u.sd.valid_max : def.u.fs_d.valid_max;
        const std::string wanted = std::string(whole ? "a whole number" : "a number") + " from " + number(low) +
                                   " to " + number(high);
        if (!value || *value < low || *value > high || (whole && *value != std::floor(*value))) {
            throw invalid(wanted);
        }
        setLocked(param, *value);
        return;
    }
    case PF_Param_POPUP: {
        const auto items = popupItems(param.info.popupItems);
        // Item texts are tried before numbers, so with "2|4|8" the text "2" sets choice 1, not
        // choice 2.
        for (std::size_t item = 0; item < items.size(); ++item) {
            if (text == items[item]) {
                setLocked(param, static_cast<double>(item + 1));
                return;
            }
        }
        const auto value = parseNumber(text);
        if (!value || *value < 1 || *value > static_cast<double>(items.size()) || *value != std::floor(*value)) {
            throw invalid("one of its items (" + param.info.popupItems + ") or a choice from 1 to " +
                          std::to_string(items.size()));
        }
        setLocked(param, *value);
        return;
    }
    case PF_Param_ANGLE: {
        const auto value = parseNumber(text);
        // Named here rather than left to toFixed, so the message says which parameter.
        if (!value || !fitsFixed(*value)) {
            throw invalid("an angle in degrees from -32768 to 32767");
        }
        setLocked(param, *value);
        return;
    }
    case PF_Param_COLOR: {
        unsigned long packed = 0;
        const bool hex = text.size() == 7 || text.size() == 9;
        // The length test comes first, so text[0] is not read from an empty text. The digits are
        // parsed after the "#".
        const auto parsed = hex && text[0] == '#'
                                ? std::from_chars(text.data() + 1, text.data() + text.size(), packed, 16)
                                : std::from_chars_result{text.data(), std::errc::invalid_argument};
        // Comparing the end pointer refuses text that stops being hexadecimal partway, such as
        // "#12345G".
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
            throw invalid("a colour as #RRGGBB or #AARRGGBB");
        }
        // Six digits carry no alpha, so the colour is made opaque: "#FF8000" becomes 0xFFFF8000.
        // Each cast below then keeps the low eight bits of its shift, from alpha down to blue.
        if (text.size() == 7) {
            packed |= 0xFF000000ul;
        }
        setLocked(param, PF_Pixel8{static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 16),
                                   static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)});
        return;
    }
    case PF_Param_POINT: {
        const std::size_t comma = text.find(',');
        // Both halves must be plain numbers, so "10,20" is accepted while "10, 20" and "1,2,3" are
        // not.
        const auto x = comma == std::string_view::npos ? std::nullopt : parseNumber(text.substr(0, comma));
        const auto y = comma == std::string_view::npos ? std::nullopt : parseNumber(text.substr(comma + 1));
        // The limit of 30000 lies inside the fixed-point range, so toFixed() cannot throw for a
        // point that passes.
        if (!x || !y || std::fabs(*x) > 30000 || std::fabs(*y) > 30000) {
            throw invalid("a point as X,Y in pixels, each from -30000 to 30000");
        }
        // The layer check applies only once setLayerSize() has been called. The edges count as
        // inside: on a layer 1920 wide, X may be 1920.
        if (def.u.td.restrict_bounds != 0 && layerSize_) {
            const auto [width, height] = *layerSize_;
            if (*x < 0 || *x > width || *y < 0 || *y > height) {
                throw invalid("a point within the layer, X from 0 to " + std::to_string(width) + " and Y from 0 to " +
                              std::to_string(height));
            }
        }
        setLocked(param, ParamPoint{*x, *y});
        return;
    }
    case PF_Param_LAYER:
        throw HostError("Parameter " + label(param) + " is a layer; give it an image with --layer.");
    default:
        throw HostError("Parameter " + label(param) + " is a " + kindName(def.param_type) + "; it takes no value.");
    }
}

// Call this before setFromText() if restricted points are to be checked against the layer. Points
// already stored are not checked again, and checkout() uses the size passed to it instead.
void ParameterStore::setLayerSize(int width, int height)
{
    const std::lock_guard lock(mutex_);
    layerSize_ = std::make_pair(width, height);
}

// Copies the parameter into out, so later changes to the store do not alter its value. An unknown
// index returns false and leaves out and layer untouched; layer is written only for a layer
// parameter.
bool ParameterStore::checkout(int index, int layerWidth, int layerHeight, PF_ParamDef& out,
                              std::shared_ptr<const World>& layer) const
{
    const std::lock_guard lock(mutex_);
    if (index < 1 || index > static_cast<int>(params_.size())) {
        return false;
    }
    const Declared& param = *params_[static_cast<std::size_t>(index - 1)];
    out = param.info.def;
    switch (out.param_type) {
    case PF_Param_POINT:
        if (!param.pointSet) {
            // A default of 50% is 3276800, and on a layer 1920 wide 3276800 * 1920 / 100 is
            // 62914560, which is 960 pixels in fixed point. The product passes 32 bits before the
            // division, hence the 64-bit step.
            out.u.td.x_value = static_cast<PF_Fixed>(static_cast<int64_t>(out.u.td.x_dephault) * layerWidth / 100);
            out.u.td.y_value = static_cast<PF_Fixed>(static_cast<int64_t>(out.u.td.y_dephault) * layerHeight / 100);
        }
        break;
    case PF_Param_LAYER:
        // The caller receives a share of the world that out.u.ld describes, which keeps it alive
        // even if resetValues() drops the store's own share.
        layer = param.layer;
        out.u.ld = layer ? layer->def() : PF_EffectWorld{};
        break;
    default:
        break;
    }
    return true;
}

} // namespace kxhost
