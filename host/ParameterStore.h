#pragma once

// The effect parameters a plug-in declared, with the values the user (or a test) set.
//
// - declare() takes definitions in order during parameter set-up: the first gets index 1
//   (index 0 is the input layer). It refuses definitions the host cannot serve (unknown
//   kind, unterminated name, repeated id, inconsistent range or popup) with a sentence.
// - A parameter's value is its declared default until set. Setting checks the kind;
//   setFromText() also checks the declared valid range, as a host's editor would.
// - A point declared restricted to the layer (restrict_bounds) is refused by setFromText()
//   outside 0..width, 0..height of the layer size given by setLayerSize(), edges included;
//   without a layer size only the fixed-point range holds.
// - checkout() hands out the definition with the current value; a point's default (a
//   percentage of the layer) becomes pixels of the layer's size, a layer parameter's
//   world is the one set for it or an empty one.
// - Thread-safe; popup item texts stay valid while the declarations do.

#include "host/World.h"
#include "runtime/shell/HostInterface.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kxhost {

struct ParamPoint {
    double x = 0;  // pixels
    double y = 0;
};

using ParamValue = std::variant<double, PF_Pixel8, ParamPoint, std::shared_ptr<const World>>;

struct ParamInfo {
    int index = 0;
    PF_ParamDef def{};  // as declared, with the current value
    std::string popupItems;
};

std::string kindName(PF_ParamType type);
std::string rangeText(const ParamInfo& param);
std::string defaultText(const ParamInfo& param);

class ParameterStore {
public:
    void clear();
    std::optional<std::string> declare(const PF_ParamDef& def);
    void resetValues();

    int count() const;
    std::vector<ParamInfo> list() const;
    std::optional<ParamInfo> byIndex(int index) const;
    // The index of the parameter with this id; none when no such parameter exists.
    std::optional<int> indexOfId(int32_t id) const;
    // Index by id number, by name, or by "group/name"; throws HostError when there is
    // none or the name is ambiguous.
    int resolve(std::string_view reference) const;

    void set(int32_t id, const ParamValue& value);
    void setFromText(std::string_view reference, std::string_view text);
    // The input layer's size, which bounds the points restricted to it.
    void setLayerSize(int width, int height);

    bool checkout(int index, int layerWidth, int layerHeight, PF_ParamDef& out,
                  std::shared_ptr<const World>& layer) const;

private:
    struct Declared {
        ParamInfo info;
        std::string group;  // name of the enclosing group, if any
        bool pointSet = false;
        std::shared_ptr<const World> layer;
    };

    Declared& byId(int32_t id);
    void setLocked(Declared& param, const ParamValue& value);
    std::string label(const Declared& param) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Declared>> params_;
    std::vector<std::string> openGroups_;
    std::optional<std::pair<int, int>> layerSize_;
};

} // namespace kxhost
