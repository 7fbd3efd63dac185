#pragma once

// The host's state behind the C callbacks and suites (internal to the host library).
//
// The callbacks carry no pointer to the host except the effect reference, and suite
// entries carry none at all, so each command (or ServiceScope) publishes a CommandState
// for its thread; the services find the host and the frame through it.

#include "host/HandleTable.h"
#include "host/Host.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kxhost {
class HostCore;
}

// The effect reference the host hands out; plug-ins only pass it back.
struct PF_EffectInstance {
    kxhost::HostCore* core;
};

namespace kxhost {

using SuiteKey = std::pair<std::string, int32_t>;

// A frame between pre-render and render: the worlds handed out and the layers checked out.
struct FrameWorlds {
    PF_EffectWorld input{};
    PF_EffectWorld* output = nullptr;
    std::map<int32_t, PF_EffectWorld> checkouts;  // by checkout id; nodes stay put
    std::vector<std::shared_ptr<const World>> layers;
};

struct CommandState {
    HostCore* core = nullptr;
    PF_Cmd command = 0;
    std::string name;  // for messages: "global set-up", "smart render", ...
    FrameWorlds* frame = nullptr;
    PF_InData* inData = nullptr;
    std::map<SuiteKey, long> suites;     // acquisitions not yet released
    std::vector<int32_t> checkedOut;     // parameter ids not yet checked in
    std::vector<std::shared_ptr<const World>> heldLayers;  // layer parameters checked out
};

// Publishes `state` for the calling thread for its lifetime; at the end, records every
// suite not released and every parameter not checked in.
// A command may run inside another on the same thread only while the host serves a layer
// check-out by rendering that layer (Host::setLayerRenderer); the outer command's state is
// published again when the inner one ends.
class CommandScope {
public:
    explicit CommandScope(CommandState& state);
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    CommandState& state_;
    CommandState* outer_;
    bool outerServingLayer_;
};

CommandState* currentCommand();

class HostCore {
public:
    HostCore() { effect.core = this; }
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    void violation(const std::string& what);

    PF_EffectInstance effect{};
    HostFaults faults;
    ParameterStore params;
    HandleTable handles;
    HandleTable memHandles;

    mutable std::mutex mutex;  // guards everything below
    std::map<SuiteKey, SuiteCount> suites;
    std::vector<std::string> violations;
    std::vector<std::string> registrations;
    std::map<PF_Cmd, long> commands;
    ScriptHandler scriptHandler;
    LayerRenderer layerRenderer;
    std::string aboutText;
    GlobalOutput globalOutput;
    int reportedParamCount = 0;
    PF_Handle globalData = nullptr;
    PF_Handle sequenceData = nullptr;
    FrameTime time;

    std::atomic<long> paramCheckouts{0};
    std::atomic<long> paramCheckins{0};
    std::atomic<int32_t> nextPluginId{1};
};

// The callback tables every command's records point at.
SPBasicSuite* basicSuite();
PF_InteractCallbacks interactCallbacks();
PF_UtilCallbacks* utilCallbacks();
PF_PreRenderCallbacks* preRenderCallbacks();
PF_SmartRenderCallbacks* smartRenderCallbacks();

std::string commandName(PF_Cmd command);

} // namespace kxhost
